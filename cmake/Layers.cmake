# The libraries in layers, bottom first (see cmake/Caldrevo.cmake for the rule):
#
#   host       the platform substitutes: SDL, SQLite, libcurl and EGL are called here only
#   platform   the platform services, with the program's operator new and delete beside the
#              memory manager they serve
#   tables commlib netplay imagelib graphics
#              libraries on the platform alone, none calling another (the 3D driver libraries,
#              src/drivers, stand beside them and link nothing of ours)
#   shell      the game's services every subsystem uses: paths, the set-up block and ini files,
#              texts, the client log line, channels, clock, random numbers, game maths, archives,
#              the module registry, controls and key maps, the game-state words, and the
#              loading-abort and progress services
#   the game world, each calling the ones before it: the audio above the track world it hears
#              and below the physics and the cars that sound through it; the renderer last, as
#              its frame and cameras draw and follow all the others
#   gui        the widget toolkit
#   the front end's services below the pages that call them
#   game       the game main and its steps, the game's platform set-up, the loading screen and
#              the front-end tools; the program stands on it
caldrevo_layers(
  "host"
  "platform"
  "tables commlib netplay imagelib graphics"
  "shell"
  "db < catalog < mesh < track < audio < physics < cars < render"
  "gui"
  "online < frontend < race < screens"
  "game")

# Inside the game world, the calls that run against its order, each pair with why it stays. The
# renderer stands last because its frame and its cameras draw and follow the mesh, the track world
# and the cars (far more calls than all of these), while the same library also holds the scene
# services below them: the calls into it are a fault of where the renderer stands, not services
# to hook.
caldrevo_upward(mesh track
  WHY "the mesh renderer hands its mirror switch on to the scene animations, which draw through it"
  SYMBOLS SceneAnim_SetMirror)
caldrevo_upward(mesh track
  WHY "a dented triangle marks its group for the optional geometry by the decal kind and number
       that the track's decal flags define"
  SYMBOLS DecalSg_IsDecal DecalSg_GetNumber)
caldrevo_upward(mesh render
  WHY "a full mesh buffer is drawn by the renderer's list executor, the one that draws every list;
       the reflection coordinates follow the frame's hardware decision, which the executor's
       reflection passes follow too"
  SYMBOLS Render_ExecuteAndEmpty Render_GetHardwareMode)
caldrevo_upward(track audio
  WHY "the world's sound objects place, play and stop their sounds; the audio reads the track list
       and the car table that stand in the track, so below the track it would call up four times;
       the animated figures' steps and screams are world-sound events"
  SYMBOLS AudioClc_SourceGeometry AudioCmn_PlaySoundScaled AudioCmn_StopChannel AudioClc_PlayObjectSound
          AudioClc_NewEventId)
caldrevo_upward(track render
  WHY "the world is loaded and drawn with the renderer's scene services: its arena, textures, light
       effects, skid marks, fog, track environment, frame count and camera table; the animated figures
       face the current camera, follow the world animation detail and switch the driver's states"
  SYMBOLS Camera_GetSliceGroup Draw_DestroyTexture Hrz_FogOff Hrz_LoadTrackEnvironment
          LightFx_DrawObjectLights LightFx_DrawSectionLights Render_GetTm Render_LoadForRace SkidMark_Add
          Texture_CreateFromShape Texture_PowerOfTwoBelow gCameraTable gCameraTableCount gDrawFrameCount
          gHrzAmbient gRenderArena Camera_GetCurrent Render_AnimationsAllowed Draw_SetRenderState)
caldrevo_upward(audio render
  WHY "the sound code takes the renderer's driver lock around its own driver work (the frame takes the
       sound library's lock in turn), and its listener is the frame's main-view camera"
  SYMBOLS Draw_GetLock Draw_Lock Draw_Unlock gRenderViewCameras Camera_GetCurrent)
caldrevo_upward(audio render
  WHY "the movie player switches the display to the movie's mode and back, and draws its frames on the
       renderer's pages, as the game main's start-up calls it before the front end"
  SYMBOLS Draw_SetRenderState Draw_EndFrame gDrawSceneDepthMode Screen_SetVideoMode gScreenModeWords gScreenRect
          Display_SelectWindow Display_ClearWindow Display_FlushWindow)
caldrevo_upward(audio render
  WHY "the rain and thunder of the track's ambience follow the weather's wet kind, a scene service"
  SYMBOLS Weather_GetWetKind)
caldrevo_upward(physics render
  WHY "the brakes' air temperature reads the weather kind, a scene service of the renderer"
  SYMBOLS Weather_GetWetKind)
caldrevo_upward(cars render
  WHY "the car reflection map asks the frame for the driver's device and which maps it wants, draws the
       scene's environment faces into its face target (clearing it as the frame clears a window) and
       clears its first map to the sky's colour"
  SYMBOLS Render_GetD3DDevice Render_ReflectionPassA Render_ReflectionPassB Render_DrawEnvFace
          Render_DrawEnvFaceNoSky Display_ClearWindow gHrzClearColour)
caldrevo_upward(cars render
  WHY "an assembled car makes and frees its textures under the renderer's driver lock (a loader thread
       may assemble while a race draws) and frees them through the renderer's texture release; a
       car's shadow takes its quad from the frame's render arena, as every node of the scene does"
  SYMBOLS Draw_DestroyTexture Draw_Lock Draw_Unlock Render_GetTm gRenderArena)
caldrevo_upward(cars render
  WHY "an assembled car's skin and dashboard pictures are repainted in the skin's colours by the
       renderer's paint, the texture module's, before they become textures; its body colour is what
       that paint gives the brightest texel"
  SYMBOLS Texture_TintPicture Texture_TintColour)

