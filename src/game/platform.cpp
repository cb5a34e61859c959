/*
 * Brings the machine layer up for the game and takes it down again. PlatformInit checks the
 * connection and desktop, reads the options, makes the memory pool, and hands the car code its
 * links to the camera and scene code. It then proves that the display driver loads and calls
 * Platform_InitGraphics, after which screen, timer, options, audio, packet handlers and input
 * thread follow. Later steps rely on earlier ones through gPlatform, gGameOptions and
 * gScreenModeWords. PlatformShutdown releases the audio, input, car records and parts, and stops
 * the driver last.
 */
#include "game/platform.h"

#include "audio/audio.h"
#include "audio/audioann.h"
#include "audio/audiocmn.h"
#include "platform/math.h"
#include "audio/tunes.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/interim.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/loadshp.h"
#include "graphics/gfxstart.h"
#include "graphics/realsteps.h"
#include "graphics/set3d.h"
#include "graphics/winstate.h"
#include "host/display.h"
#include "host/dirs.h"
#include "host/library.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "host/registry.h"
#include "host/system.h"
#include "host/window.h"
#include "mesh/mrc.h"
#include "platform/graph.h"
#include "platform/hlafile.h"
#include "platform/init.h"
#include "platform/interim.h"
#include "platform/mem.h"
#include "platform/realsteps.h"
#include "platform/settings.h"
#include "race/packet.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/hrz.h"
#include "render/interim.h"
#include "render/render.h"
#include "render/spray.h"
#include "render/renderlist.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/amf.h"
#include "shell/clock.h"
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/force.h"
#include "shell/interim.h"
#include "game/loading.h"
#include "game/menucom.h"
#include "shell/mouse.h"
#include "game/krv.h"
#include "game/krvpc.h"
#include "shell/ozinput.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "track/anim.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

AMF_MODULE();

namespace {

const char* const kLowDepth = "Caldrevo cannot run if desktop bitdepth is less than 8.";

// Also the name REAL_singleinstance is given, so changing it changes what counts as the same
// program.
constexpr const char* kTitle = "Caldrevo Online";
const char* const kNoInternet =
    "Could not connect to the internet. Please make sure you are connected to your Internet Service Provider, and "
    "that your provider grants web access.";
const char* const kDesktopDepth =
    "Could not initialize graphics, please change your desktop settings to 16 bit color or higher then restart "
    "Caldrevo. ";
const char* const kNoAcceleration =
    "Caldrevo has detected that video card based hardware acceleration is either not present or has been "
    "disabled.  To fix, reconfigure the DirectX property allowing hardware acceleration or install a 3D hardware "
    "accelerated video card.";
const char* const kHardwareProblem =
    "Caldrevo has detected a problem with the hardware configuration. A typical cause of this problem is the "
    "configuration of the video card.  It is possible that 3d video card hardware acceleration is not present or "
    "has been disabled.  To fix this type of problem, reconfigure the DirectX property allowing hardware "
    "acceleration or install a 3D hardware accelerated video card.";
// Begins in mid-sentence because the byte count is printed just before it.
const char* const kLowTextureRam =
    "bytes, your texture RAM resources are too low to run Caldrevo.\nIf you encounter problems please refer to "
    "the system requirements.";

tThread gInputThread;  // the game clock's input thread

// The driver's state values are 32-bit words; a float state carries its bits.
intptr_t FloatState(float f) {
  uint32_t bits;
  // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1. Going
  // through an unsigned word keeps a negative float's sign bit from spreading into the upper half
  // of a 64-bit intptr_t.
  std::memcpy(&bits, &f, sizeof bits);
  return static_cast<intptr_t>(bits);
}

// A trial load: the library is opened and closed again, and only the answer is kept. A name that
// does not resolve or a file that cannot be read gives false without a log line; a failed open
// logs the loader's reason.
bool DriverLibraryLoads(const char* dll) {
  char file[260], path[4096];
  REAL_driverfile(dll, file, sizeof file);
  if (!PELTRO_resolvename(file, false, path, sizeof path) || ::access(path, R_OK) != 0) return false;
  std::string why;
  // RTLD_NOW resolves every function symbol at once, so a library with a missing one fails here
  // and not at its first call.
  void* module = host::OpenLibrary(path, RTLD_NOW | RTLD_LOCAL, &why);
  if (!module) {
    KrvPc_LogLine(("The display driver " + std::string(path) + " does not load: " + why).c_str());
    return false;
  }
  ::dlclose(module);
  return true;
}

void StartPlatformGuarded() {
  // Only exceptions derived from std::exception become the hardware message; others pass through
  // to the caller.
  try {
    REAL_init();
  } catch (const std::exception&) {
    Platform_WarnAndExit(kHardwareProblem, kTitle, host::kMbSystemModal | host::kMbIconError);
  }
}

}  // namespace

int32_t gPlatformDirect3D[2] = {};
// Both entries get the same value: a plain 1 for driver kind 1, otherwise whether the driver
// accepted the fog state.
int32_t gPlatformFogQuery[2] = {};
int32_t gPlatformVoodoo = 0;

// Kind 1 takes a short path with fixed capability flags and returns without choosing a video mode;
// the other kinds go through the desktop and hardware checks, select the display and set the mode
// here.
void Platform_InitGraphics(int kind, int language) {
  // The start steps, title, icon and background are all given before REAL_init runs in
  // StartPlatformGuarded.
  REAL_installsteps();
  REAL_installgraphicssteps();
  GRAPH_settitle(kTitle);
  GRAPH_seticon(gGameIcon);
  GRAPH_setbackground(0xFF000000u);
  // Text goes through the texture font driver, whose glyph pages are managed textures.
  FONT_setdriver(FONT_dtexdriver());
  TexFont_InstallDriver();
  DTEX_enable();
  gPlatformVoodoo = 0;
  gMemDefaultFlags = 16;
  // The platform start loads the driver library that the checks above found.
  std::snprintf(gRealDriverPath, sizeof gRealDriverPath, "%s", Platform_GetDriverDll());
  if (kind == 1) {
    Platform_SetGlideEnvironment();
    StartPlatformGuarded();
    // REAL_init can come back without a window, so the handle is tested before the icon is set on
    // it.
    if (!gPlatform.windowHandle) SYS_exitstatus(kSysExitFailure);
    Krv_SetWindowIcon();
    for (const char* v : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA", "SSTV2_RGAMMA", "SSTV2_GGAMMA",
                          "SSTV2_BGAMMA", "SSTV2_GAMMA"})
      SYS_setenv(v, "");
    PELTRO_setstate(kStateShading, 2);
    PELTRO_setstate(kStateDepthMode, 1);
    PELTRO_setstate(2, 0);
    PELTRO_setstate(kStateFog, 4);
    // Fog is taken as present here, whatever the driver answered to the fog state above.
    gPlatformDirect3D[0] = gPlatformDirect3D[1] = 1;
    gPlatformFogQuery[0] = gPlatformFogQuery[1] = 1;
    gPlatformVoodoo = 0;
    return;
  }
  // Kind 1 has already returned, so this concerns kinds other than 0 and 1.
  if (kind != 0) Platform_CriticalFilesMessage(language, 5);
  if (Platform_GetDesktopBpp() < 8) Platform_WarnAndExit(kLowDepth, "", host::kMbIconWarning);
  Platform_SetGlideEnvironment();
  if (Platform_CheckHardware(Platform_GetDevice()))
    Platform_WarnAndExit(kNoAcceleration, "Hardware acceleration unable to initialize", host::kMbIconError);
  StartPlatformGuarded();
  if (!gPlatform.windowHandle) SYS_exitstatus(kSysExitFailure);
  Krv_SetWindowIcon();
  PELTRO_selectdisplay(Platform_GetDevice());
  PELTRO_setvideomode(Platform_CheckDisplayMode(800, 600, Platform_GetDesktopBpp()), 2, 1);
  PELTRO_setstate(kStateShading, 2);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_setstate(kStateDepthMode, 1);
  // This state holds a float, so it is passed as its bits.
  PELTRO_setstate(67, FloatState(1.0f));
  PELTRO_clearwindow();
  gPlatformDirect3D[0] = gPlatformDirect3D[1] = 1;
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_setstate(2, 0);
  // The driver's answer is used: non-zero means fog is available, and the same flag switches it in
  // the scene drawing.
  int fog = PELTRO_setstate(kStateFog, 4) ? 1 : 0;
  gPlatformFogQuery[0] = gPlatformFogQuery[1] = fog;
  gDrawSceneFog = fog;
  gDrawSceneDepthMode = 1;
  // Compares the first four characters only, case included, so any longer card name with this
  // beginning gets the quirk as well.
  if (std::strncmp(Platform_GetCardName(), "Kyro", 4) == 0) Platform_SetCardQuirk(1);
  // The renderer's first list puts its own starting states: the clipper's vertex type, and the
  // 32-bit index entries that every index array of the game holds.
  static tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
  DrawAcc_ExecuteList(&first.head);
}

// ---------------------------------------------------------------- the set-up

void PlatformInit() {
  const int language = Paths_LanguageIndex();
  if (!Platform_InternetReachable()) Platform_WarnAndExit(kNoInternet, kTitle, host::kMbIconWarning);
  // The limit is 15, so a 15-bit desktop passes although the text speaks of 16.
  if (Platform_GetDesktopBpp() < 15) Platform_WarnAndExit(kDesktopDepth, kTitle, host::kMbIconWarning);
  REAL_singleinstance(kTitle);

  gPlatform.depth = Platform_GetDesktopBpp();
  // Reset first, so an option the file does not set keeps its default.
  gGameOptions = tGameOptions{};
  GmeSetup_ReadOptionsFile();
  gPlatform.width = 800;
  gPlatform.height = 600;
  // Remembers the player's answer, because the options are loaded a second time further down and
  // that could overwrite it.
  bool windowChosen = false;
  if (!gGameOptions.graphics.windowed &&
      host::MessageBox(Platform_FullScreenQuestion(), kTitle, host::kMbYesNo) == host::kIdNo) {
    gGameOptions.graphics.windowed = 1;
    windowChosen = true;
  }
  Platform_SetWindowedState(gGameOptions.graphics.windowed);

  gPlatform.modeFlags = 1;
  // First values only: requested and current are replaced once a display mode has been found.
  gScreenModeWords = {2, 2, 1, 800};

  Platform_ReadDriverSetup(language);

  // The memory manager's pool is made once; a pool made earlier in the run is kept.
  uint32_t obtained = MEM_pool(0) ? kPlatformMemory : MEM_init(kPlatformMemory);
  // A pool kept from earlier counts as the full kPlatformMemory; a new one counts as what MEM_init
  // obtained.
  if (obtained < kPlatformMemoryNeeded) PLATFORM_REPORT(__FILE__, __LINE__, "Out of memory! %d", static_cast<int>(obtained));

  // Needs the memory manager's pool made above.
  Parts_InitPool();
  Parts_SetTextureMaker(Texture_CreateFromFileShape);
  Parts_SetBodyTextureMaker(Texture_CreateFromFileShapeAs);
  // The 3D cars see the race through the cameras and the frame rate of the layers above them.
  gR3dCarViewServices.targetCar = Camera_GetTargetCar;
  // A current camera must exist whenever this is called, as its pointer is used untested.
  gR3dCarViewServices.targetShown = [] { return (Camera_GetCurrent()->flags & kCamBodyDrawn) ? 1 : 0; };
  gR3dCarViewServices.cameraType = Camera_GetType;
  gR3dCarViewServices.cameraCut = [](int32_t view) { return Camera_WasCut(view); };
  gR3dCarViewServices.frameRate = Render_GetFps;
  gR3dCarViewServices.sceneLight = [] { return gHrzLightDirection; };
  // Packs the three bytes under a full top byte, entry 2 highest: {10, 20, 30} gives 0xFF1E140A.
  gR3dCarViewServices.skyColour = [] {
    return 0xFF000000u | static_cast<uint32_t>(gHrzSkyColour[2]) << 16 | static_cast<uint32_t>(gHrzSkyColour[1]) << 8 |
           gHrzSkyColour[0];
  };
  // Read at each call and not copied here, so the settings of a track loaded later take effect
  // without installing the service again.
  gR3dCarViewServices.headlightsLightScene = [] { return gHrzCarLights.allowHeadLights != 0 ? 1 : 0; };
  // The headlight beam the world projects: the track's car-light settings and the option.
  gCarEffectServices.lightProjection = [] { return gHrzCarLights.allowHeadLights != 0 ? 1 : 0; };
  gCarEffectServices.lightingOption = [] { return gGameOptions.graphics.projtex != 0 ? 1 : 0; };
  gCarEffectServices.beamBrightness = [](int32_t fullBeam) {
    return fullBeam ? gHrzCarLights.headLightHighBeamBright : gHrzCarLights.headLightLowBeamBright;
  };
  // What the cars throw up goes to the scene's sprays: the engine bay's kinds 14 to 16 are smoke
  // and steam at the engine, 17 and up the exhaust's smoke, flames and nitro at the pipes.
  gCarEffectServices.sprayFromEffect = Spray_EmitFromEffect;
  gCarEffectServices.sprayAtPoint = [](int32_t kind, const tVector3* point, const tVector3* velocity, float strength) {
    Spray_EmitAtPoint(kind, point, velocity, strength);
  };
  gCarEffectServices.wheelEffect = [](Cars_tCar* car, int32_t wheel, int32_t kind, float intensity) {
    Spray_EmitFromWheel(car, wheel, kind, intensity);
  };
  gCarEffectServices.engineEffect = [](Cars_tCar* car, int32_t kind, float intensity) {
    // kSprayPipeSmokeBlack is the first of the pipe kinds, so by the numbers above 16 goes to the
    // engine and 17 to the pipes.
    if (kind >= kSprayPipeSmokeBlack)
      Spray_EmitPipeSmoke(car, kind, intensity);
    else
      Spray_EmitEngineSmoke(car, kind, intensity);
  };
  gCarEffectServices.fireAt = Spray_EmitCarFire;
  gCarEffectServices.debris = [](Cars_tCar* car, const tVector3* at, int32_t kind, float strength,
                                 const tVector3* direction) {
    Spray_EmitFromBox(&car->body, at, kind, strength, direction);
  };
  Cars_AllocRecords();

  if (Platform_GetDirectXLevel() < 5) Platform_WarnAndExit(Platform_DirectXText(language), "", host::kMbIconWarning);
  // Tried before the graphics start, so that a driver that cannot be loaded is reported by its
  // file name.
  if (!DriverLibraryLoads(Platform_GetDriverDll())) {
    char file[260], text[512];
    REAL_driverfile(Platform_GetDriverDll(), file, sizeof file);
    // The language's text is itself the format string: each translation must hold exactly one %s,
    // for the file name.
    std::snprintf(text, sizeof text, Platform_DllMissingText(language), file);
    Platform_WarnAndExit(text, "", host::kMbIconWarning);
  }

  Platform_InitGraphics(Platform_GetDriverKind(), language);

  // Looked up and set again here because the kind 1 path of Platform_InitGraphics sets no mode.
  int mode = Platform_CheckDisplayMode(800, 600, Platform_GetDesktopBpp());
  gScreenModeWords.requested = gScreenModeWords.current = mode;
  PELTRO_setvideomode(mode, 2, 1);

  ReadyViv_Init();
  Anim_LoadCanFiles();
  CLIP_settype(3);

  uint32_t video = Platform_GetVideoMemory();
  // Below 2 MB (2,097,152 bytes) only a line is printed; the start goes on.
  if (video < 2u * 1024u * 1024u)
    std::printf("%s: At %ld %s\n\n", Platform_ResourceCaption(), static_cast<long>(video),
                language == 0 ? kLowTextureRam : Platform_LowMemoryText());
  // Both the driver's entry and its answer may be null; the capabilities then count as 0.
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  Platform_SetDetailLevel(Platform_DetailLevel(info ? info->caps : 0, video));

  Screen_SetVideoMode(gScreenModeWords.current, 1);
  // From here current holds what Screen_FindMode answers for 800 and 16, while requested keeps the
  // display mode. Screen_SetVideoMode above has to see the old value first.
  gScreenModeWords.current = Screen_FindMode(800, 16);
  Screen_SetupViewports();
  Screen_SetProjection(&gScreenFrontEndView, 60.0f, 0);
  Screen_SetViewFromRecord(&gScreenFrontEndView);
  // The source has to be in place before the refresh that follows.
  GfxMode_SetSource(Screen_GfxModeSource);
  GfxMode_Refresh();

  GRAPH_addmsghandler(host::kWmPowerBroadcast, Platform_DenySuspend);

  TIMER_init(128);
  // Must match the rate given to TIMER_init: 128 ticks a second, or 7.8125 ms each.
  gPlatform.timerFrequency = 128;
  GRAPH_setactivatecallback(1, nullptr);
  ASYNCFILE_init(20, 0);

  // What the options need to know of this machine.
  gGmeMachine.driverKind = Platform_GetDriverKind();
  Platform_GetAdapterName(Platform_GetDevice(), gGmeMachine.videoCardName, sizeof gGmeMachine.videoCardName);
  gGmeMachine.desktopBpp = Platform_GetDesktopBpp();
  // Hertz to whole megahertz, rounded down: 2,399,999,999 gives 2399.
  gGmeMachine.cpuMHz = gPlatform.clock / 1000000u;
  gGmeMachine.specularOnePass = Draw_CanState6Mode2() != 0;
  gGmeMachine.chromeTest1 = FrameRender_CapabilityA() != 0;
  gGmeMachine.chromeTest2 = FrameRender_CapabilityB() != 0;

  OzInput_Startup();
  // Comes before the options are loaded, so that loaded settings replace the defaults and not the
  // reverse.
  Audio_SetDefaults();
  GmeSetup_LoadOptions();
  // Puts back the answer given at the start, whatever the second load brought.
  if (windowChosen) gGameOptions.graphics.windowed = 1;
  Tunes_Scan();
  // Has to follow the load, since it limits the options just read.
  GmeSetup_LimitChrome(Platform_GetDevice());
  Audio_CheckEaxMode();
  Audio_Init();
  Audio_OpenMusicStream();
  // The module volumes of the channels, once: nothing else reads the file.
  AudioCmn_LoadVolumes();

  // Button messages of the window's mouse become the front end's pending clicks.
  gPlatform.mouseCallback = Mouse_OnClick;
  // The reset comes before the handlers are registered. Both handlers run on the network delivery
  // thread, so they may only store values.
  Packet_Reset(1);
  Packet_SetHandler(PKT_PLAYER, MenuCom_OnPlayerRecord);
  Packet_SetHandler(PKT_LOADING, Loading_OnProgress);
  MenuCom_ResetRecords();
  Clock_StartInputThread(&gInputThread);
  Mesh_SetDrawRoutine(Mesh_Draw);
  // Races run in single precision with rounding to nearest; floats here are single already.
  std::fesetround(FE_TONEAREST);
  // Passed by address: both are globals, so the pointers stay valid for the whole run.
  Window_SetOptionWords(&gGameOptions.graphics.windowed, &gScreenModeWords.requested);
  Window_InstallHandlers();
}

void PlatformShutdown() {
  // The stream is closed before the audio system it plays through.
  Audio_CloseMusicStream();
  Audio_Shutdown();
  ReadyViv_Shutdown();
  Anim_FreeCanFiles();
  // Ended between two samples: stopped anywhere else it could hold a lock of the devices.
  Clock_EndInputThread(&gInputThread);
  GRAPH_clearactivatecallback();
  // The devices are shut down only after the input thread has ended.
  Force_Shutdown();
  OzInput_Shutdown();
  FONT_shutdowndefault();
  Cars_FreeRecords();
  Parts_ClosePool();
  Window_ConfineCursor(nullptr);
  // Comes last, after the fonts, car records and parts have been released.
  REAL_stopdriver(0);
}
