#include "game/krv.h"

#include "audio/audioclc.h"
#include "physics/newton.h"
#include "physics/racerules.h"
#include "physics/timing.h"
#include "audio/audiocmn.h"
#include "audio/audio.h"
#include "audio/audioann.h"
#include "audio/brindle.h"
#include "platform/math.h"
#include "audio/tunes.h"
#include "cars/carload.h"
#include "cars/aislice.h"
#include "cars/driver.h"
#include "cars/aidebug.h"
#include "cars/aivehicl.h"
#include "cars/carforce.h"
#include "cars/interim.h"
#include "cars/parts.h"
#include "cars/r3dcar.h"
#include "cars/r3dcar.h"
#include "catalog/dbcatevents.h"
#include "db/dbquery.h"
#include "db/dbrace.h"
#include "db/interim.h"
#include "frontend/fei.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/ginetio.h"
#include "gui/gview.h"
#include "host/msgbox.h"
#include "shell/krvpc.h"
#include "host/system.h"
#include "host/window.h"
#include "mesh/mrcbuf.h"
#include "platform/graph.h"
#include "platform/interim.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/timer.h"
#include "physics/psimsuspension.h"
#include "race/hudpasses.h"
#include "race/cockpit.h"
#include "race/interim.h"
#include "race/packet.h"
#include "race/racerules.h"
#include "race/results.h"
#include "race/ring.h"
#include "race/sched.h"
#include "track/copter.h"
#include "track/sceneanim.h"
#include "race/simcom.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "race/timing.h"
#include "graphics/set3d.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/spray.h"
#include "render/interim.h"
#include "render/lightfx.h"
#include "render/racemarkers.h"
#include "render/litning.h"
#include "render/weather.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/trackcam.h"
#include "game/menucom.h"
#include "screens/auction.h"
#include "screens/interim.h"
#include "screens/pitready.h"
#include "shell/amf.h"
#include "shell/channel.h"
#include "shell/clock.h"
#include "shell/fastrand.h"
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/force.h"
#include "shell/interim.h"
#include "game/demorace.h"
#include "game/fetools.h"
#include "game/gmesetup.h"
#include "game/loading.h"
#include "shell/krvabortmsg.h"
#include "game/krvpc.h"
#include "shell/ozinput.h"
#include "game/platform.h"
#include "shell/textsys.h"
#include "track/boom.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/collide.h"
#include "track/interim.h"
#include "track/track.h"
#include "render/render.h"
#include "render/texture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

AMF_MODULE();

void (*gKrvTrace)(const char* step) = nullptr;
// The internal-error number that the out-of-memory report prints; nothing sets another.
constexpr int kInternalError = 0;

namespace {

// The results run over the replay of the race just run: the last race's file.
int PrepareLastRaceReplay() { return Replay_PrepareView(nullptr); }

const tKrvServices kRealServices = {
    PlatformInit, PlatformShutdown,
    DbStart, DbThreadAlive, DbIsReady, DbStartFailed, Quelm_CreateCaches, FeRunPages, Simcom_SyncSetup,
    TrkLoad_LoadTrack, Sim_Run, Race_RequestReport, PrepareLastRaceReplay, Cars_RaceInit,
    FeStartup, FeShutdown, SimGUI_Create,
};

void Trace(const char* step) {
  if (gKrvTrace) gKrvTrace(step);
}

// Runs a call after naming it to the trace.
#define STEP(call) (Trace(#call), call)
#define SERVICE(name, ...) (Trace(#name "()"), gKrvServices.name(__VA_ARGS__))

bool OnMainThread() { return host::CurrentThreadId() == gMainThreadId; }

void ShowProgress(float p) {
  if (!(p > 0.0f && p < 110.0f)) return;
  if (gKrvTrace) {
    char text[32];
    std::snprintf(text, sizeof text, "progress %g", static_cast<double>(p));
    gKrvTrace(text);
  }
  Loading_Refresh(p);
  Loading_SetProgress(0, p);
  Loading_SendProgress(0, p);
}

// One step of the race loading: its work (a non-zero answer ends the loading at once), the
// progress it reaches and whether the abort test follows it.
struct tLoadStep {
  const char* name;
  int (*run)();
  int8_t weights;  // -1: no progress point
  int8_t k;        // 23rds of the last weight, with all other weights done
  bool test;
};

int RunOnlineHandshake() {
  if (!GmeSetup_IsOnline() || gReplayRace) return 0;
  ProfTimer_Start(29);
  if (!SERVICE(SyncSetup)) {
    Krv_AbortLoad(TextSys_Get(2129));
    return 1;
  }
  ProfTimer_Stop(29);
  return 0;
}

// The race's cameras start on the cars the set-up block names: view 0 follows the watched car
// and knows the local player's own. Without them every camera follows no car and stays at the
// world's origin.
void InitCameras() {
  auto car = [](uint32_t index) {
    return index < static_cast<uint32_t>(gRaceCars.count) ? gRaceCars.cars[index] : nullptr;
  };
  Cars_tCar* own = car(GmeSetup_Get32(kRsOwnCar));
  Cars_tCar* watched = car(GmeSetup_Get32(kRsWatchedCar));
  Camera_SetViewCars(0, watched ? watched : own, own);
  Camera_Init();
}

int LoadTrack() {
  if (SERVICE(LoadTrack) != 0) {
    // A track that failed to load without an abort being recorded must still stop the race:
    // racing without a track is not possible.
    if (!gLoadAbortKind) Krv_AbortLoad(nullptr);
    return 1;
  }
  STEP(TrackWorld_Setup());
  return 0;
}

const tLoadStep kLoadSteps[] = {
    {"Draw_SetRenderState(13, 1)", [] { Draw_SetRenderState(13, 1); return 0; }, -1, 0, false},
    {"ProfTimer_Start(28)", [] { ProfTimer_Reset(); ProfTimer_Start(28); return 0; }, -1, 0, false},
    {"Screen_SetVideoMode", [] { Screen_SetVideoMode(GfxMode_CurrentId(), 0); return 0; }, -1, 0, false},
    {"Screen_SetupViewports",
     [] {
       Screen_SetupViewports();
       int x = 0, y = 0, w = 0, h = 0;
       Screen_GetViewRect(&x, &y, &w, &h);
       OzInput_SetMouseRange(0, 0, w - 1, h - 1);  // the view's last pixels
       return 0;
     },
     -1, 0, false},
    {"GmeSetup_PrepareRace",
     [] {
       Loading_Show();
       KEY_flush();
       if (int result = GmeSetup_PrepareRace()) {
         const char* text = TextSys_FindText(GmeSetup_PrepareFailureKey(result), nullptr);
         Krv_AbortLoad(text ? text : "");
       }
       Input_Setup();
       return 0;
     },
     -1, 0, false},
    {"Simcom_SyncSetup", RunOnlineHandshake, -1, 0, false},
    {"Loading_ShowPlayers",
     [] {
       Loading_ClearProgress(GmeSetup_CarCount());
       Loading_ShowPlayers();
       Draw_EndFrame();
       return 0;
     },
     2, 0, true},
    {"RaceRulesCreate", [] { RaceRulesCreate(); Texture_LoadEffects(); return 0; }, 4, 0, true},
    {"TrkLoad_LoadTrack", LoadTrack, kLoadStepTrack + 1, 0, true},
    {"Weather_LoadShapes", [] { Weather_LoadShapes(); return 0; }, 6, 0, true},
    {"R3dCar_RaceStart",
     [] {
       Camera_LoadTrackCameras();
       BWorldSm_BuildCoverHeights();
       Loading_ShowReady(1);
       R3dCar_RaceStart();
       return 0;
     },
     -1, 0, true},
    {"Cars_RaceInit", [] { STEP(Driver_ClearTable()); SERVICE(LoadCars); return 0; }, 7, 0, true},
    {"Smack_Reset", [] { Smack_Reset(); return 0; }, 8, 0, true},
    {"Camera_Init", [] { InitCameras(); return 0; }, 9, 0, true},
    {"Render_ResetRace", [] { Render_ResetRace(); return 0; }, 10, 0, true},
    {"AudioCmn_LoadRaceBanks", [] { AudioCmn_LoadRaceBanks(); return 0; }, 11, 0, true},
    {"Sim_ClearTicks",
     [] {
       Sim_ClearTicks();
       FastRand_Seed(GmeSetup_RaceSeed());
       return 0;
     },
     12, 1, true},
    {"Force_Setup", [] { Force_Setup(); return 0; }, 12, 5, true},
    {"Ai_SetupOpponents", [] { AiDriver_InitPools(); return 0; }, 12, 6, true},
    {"Ai_SetTuning", [] { Ai_SetTuning(); return 0; }, 12, 7, true},
    {"AiSlice_Load", [] { AiSlice_Load(); return 0; }, 12, 8, true},
    {"(AI vehicles)", [] { return 0; }, 12, 10, true},
    {"(lightning)", [] { return 0; }, 12, 16, true},
    {"Race_ResetStandings", [] { Race_ResetStandings(); return 0; }, 12, 17, true},
    {"AudioClc_Reset", [] { AudioClc_Reset(); return 0; }, 12, 18, true},
    {"RoadSurface_Reset", [] { RoadSurface_Reset(); return 0; }, 12, 20, true},
    {"Collide_Reset", [] { Collide_Reset(); return 0; }, 12, 22, true},
    {"Render_LoadRaceEffects", [] { Render_LoadRaceEffects(); return 0; }, 12, 23, true},
    {"Clock_Start", [] { Clock_Start(); return 0; }, -1, 0, true},
    {"Ring_Init",
     [] {
       ProfTimer_Start(29);
       if (!gReplayRace) Ring_Init();
       ProfTimer_Stop(29);
       return 0;
     },
     -1, 0, true},
    {"RaceMarkers_Create", [] { SceneAnim_RaceLoad(); RaceMarkers_Create(); return 0; }, -1, 0, true},
    {"SimGUI_Create", [] { gKrvServices.CreateRaceInterface(); return 0; }, -1, 0, true},
    {"SimBuildSchedules", [] { SimBuildSchedules(); ProfTimer_Stop(28); return 0; }, -1, 0, false},
};

int OnlineReadyPoll() {
  ShowProgress(100.0f);
  return Krv_CheckLoadAbort();
}

// The start of an online race once everything is loaded.
void StartOnlineRace() {
  if (!GmeSetup_IsOnline() || gReplayRace || gLoadAbortKind) return;
  ProfTimer_Start(30);
  ProfTimer_Start(29);
  if (gOnlineAbortPending) {
    gLoadAbortKind = 2;
  } else if ((Trace("EscapeDown()"), gKrvEscapeDown())) {
    gLoadAbortKind = 2;
    gOnlineAbortPending = 1;
  } else {
    ShowProgress(100.0f);
    STEP(Simcom_DrawSyncing());
    cSimStartWait ready(OnlineReadyPoll);
    Packet_WaitStage(5, &ready);
  }
  ProfTimer_Stop(29);
  ProfTimer_Stop(30);
}

void PerRaceResets() {
  STEP(Car3D_Reset());
  STEP(Cars_RaceStart());
  STEP(Carload_RaceRun());
  STEP(Driver_ResetAll());
  STEP(Smack_Reset());
  STEP(Boom_InitAll());
  STEP(AiSlice_ClearTravel());
  STEP(AiVehicles_Reset());
  Trace("AiOpponents_Reset()");
  AiDriver_InitPools();
  STEP(AiOpponents_ResetGrid());
  STEP(RoadSurface_Reset());
  STEP(Litning_Reset());
  STEP(Render_StartRace());
  STEP(Race_ResetTiming());
  STEP(AudioClc_Reset());
  STEP(AudioCmn_ResetWorld());
  STEP(Force_StartRaceEffects());
  STEP(BWorld_ResetTrackState());
  STEP(InitCameras());
  STEP(SceneAnim_RaceStart());
  STEP(RaceMarkers_Start());
}

// Waits on the race report's status word as every main-thread wait does.
int WaitRaceReport() {
  DbStatusWord status{DB_TASK_EXECUTING};
  SERVICE(RequestRaceReport, &status);
  while (status.load() == DB_TASK_EXECUTING) {
    if (OnMainThread()) TIMER_service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return static_cast<int>(status.load());
}

void Shutdown() {
  STEP(Quelm_DestroyCaches());
  STEP(Trade_Unsubscribe());
  STEP(DbAsyncUnsubscribe(316));
  STEP(Quelm_FreeSkinList());
  STEP(Quelm_FreeVehicleList());
  STEP(Parts_FreeVehicleList());
  STEP(Track_FreeList());
  STEP(Tunes_Free());
  STEP(Parts_CacheDestroy());
  STEP(DbStop());
  STEP(Packet_Shutdown());
  STEP(TextSys_Free());
  STEP(ASYNCFILE_shutdown());
  STEP(TexFont_Shutdown());
  // A black screen to end on.
  STEP(Display_SelectWindow(2));
  STEP(Draw_SetRenderState(3, 0xFF000000u));
  STEP(Display_ClearWindow());
  // Through the driver layer; there may be no driver left by now.
  Trace("PELTRO_pageflip()");
  if (PELTRO_pageflip) PELTRO_pageflip();
  STEP(KrvPc_RestoreCdAutoplay());
  STEP(Mrc_FreeBuffer());
  STEP(Render_Shutdown());
  SERVICE(PlatformShutdown);
}

// The cursor message's handler it replaced, and the arrow cursor.
GraphMsgHandler gPreviousCursorHandler = nullptr;
host::HostCursor gArrowCursor = 0;

void InstallCursorHandler() {
  // A game main run again in the same window finds its own handler there: chaining to it would
  // recurse for ever, so the handler it chained to the first time stays.
  const GraphMsgHandler previous = GRAPH_getmsghandler(host::kWmSetCursor);
  if (previous != Krv_SetCursorHandler) gPreviousCursorHandler = previous;
  GRAPH_addmsghandler(host::kWmSetCursor, Krv_SetCursorHandler);
  gArrowCursor = host::LoadArrowCursor();
}

// An exception that left the game main's body ends the process through the platform's report;
// only a report hook that cancels it lets the game main return.
int FatalException(const char* text, int line) {
  PLATFORM_REPORT(__FILE__, line, "%s", text ? text : "");
  return 0;
}

// The layers below call up only through hooks: each library that serves one below it puts its
// services in place here, before anything runs.
void InstallHooks() {
  Loading_Install();
  AudioCmn_Install();
  static const tAudioRaceHooks kAudioRace{Race_CarHasFinished, Race_GetCarCountdownTime, Race_GetCarStartTime,
                                          Race_GetPreStartTime, nullptr, nullptr};
  AudioClc_SetRaceHooks(&kAudioRace);
  Screen_Install();
  FePages_Install();
  Screens_Install();
  // The auction's detail rows write spans and dates as the rest of the front end does.
  static const tAuctionTimeTexts kAuctionTimes{FeTools_FormatDuration, FeTools_FormatDateTime};
  Auction_SetTimeTexts(&kAuctionTimes);
  DbCatEvents_Install();
  FeMsgBox_Install();
  Quelm_Install();
  GInetIO_Install();
  GView_Install();
  AiDriver_Install();
  Carload_Install();
  CarForce_Install();
  PSimSuspension_Install();
  Spray_InstallWorldFx();
  GmeSetup_Install();
  Tunes_Install();
  DbServer_Install();
  Ring_Install();
  Replay_Install();
  Cockpit_Install();
  Hud_Install();
  RaceRules_Install();
  // The helicopter's services from the layers above the track world.
  static const tCopterHooks kCopter = {Newton_ResetObject,  Newton_PlaceOnSlice,  Newton_ClampSpin,
                                       Newton_LowestClearance, AiSlice_GetDefaultStart, R3dCar_SetupLighting,
                                       LightFx_DrawGlow,    LightFx_DrawLightCone};
  Copter_SetHooks(&kCopter);
  Packet_Install();
  SimGUI_Install();
}

// The window's close button during a race leaves it through the race's own exit, so that the
// race is torn down and the game shuts down as from the pause menu's "leave"; outside a race it
// ends the game as before. The window thread asks; the main thread acts at its next timer service.
void (*gOutsideRaceQuit)() = nullptr;

uint32_t LeaveRaceFromTimer(uint32_t, uint32_t) {
  // Between the race's steps (the run starting, the teardown) the request waits for the next.
  if (gGameState == 2 || gGameState == 7) return 0;
  TIMER_removecallback(LeaveRaceFromTimer);
  if (gGameState == 1) {
    Krv_RequestAbort(1);  // the loading stops and the game ends
  } else if (gGameState >= 3 && gGameState <= 6) {
    Sim_RequestLeave();
  } else if (gGameState == 0 && gOutsideRaceQuit) {
    gOutsideRaceQuit();
  }
  return 0;
}

void QuitRequested() {
  if (gGameState == 0 && gOutsideRaceQuit) {
    gOutsideRaceQuit();
    return;
  }
  TIMER_addcallback(LeaveRaceFromTimer, 1, 1);
}

void InstallQuitRoutine() {
  void (*current)() = GRAPH_getquitroutine();
  if (current != QuitRequested) gOutsideRaceQuit = current;
  GRAPH_setquitroutine(QuitRequested);
}

// The race without the front end: the set-up block from the demo race's settings, then the race
// steps once. The client's exit status: 1 only when the race could not be set up.
int RunDemoRace() {
  const tDemoRace race = DemoRace_ReadSettings();
  if (const char* reason = DemoRace_Fill(race)) {
    // The box goes to the client log as well.
    STEP(host::MessageBox(reason, kClientCaption, host::kMbIconWarning));
    return 1;
  }
  if (const char* ticks = std::getenv("CALDREVO_DEMO_RACE_TICKS")) gSimLeaveAtTick = std::atoi(ticks);
  if (const char* ticks = std::getenv("CALDREVO_DEMO_RACE_HOLD")) gSimHoldAtTick = std::atoi(ticks);
  if (const char* rate = std::getenv("CALDREVO_DEMO_RACE_RATE")) Clock_SetRate(std::atoi(rate));
  if (!DemoRace_ScriptKeys(std::getenv("CALDREVO_DEMO_RACE_KEYS")))
    KrvPc_LogLine("CALDREVO_DEMO_RACE_KEYS is no key script: no keys are scripted.");
  if (!DemoRace_ScriptRoof(std::getenv("CALDREVO_DEMO_RACE_ROOF")))
    KrvPc_LogLine("CALDREVO_DEMO_RACE_ROOF is no tick and car: no car is turned over.");
  DemoRace_UseCamera(race);
  int result = STEP(RaceSetup());
  std::string reason;
  if (result == 0 && gLoadAbortKind == 1) {
    KrvPc_LogLine("The demo race was left with Escape while it loaded.");
  } else if (result == 0) {
    reason = "The race could not be set up";
    if (gLoadAbortText[0]) reason += std::string(": ") + gLoadAbortText;
    reason += ".";
  }
  if (result == 1) {
    DemoRace_StartTally();
    result = STEP(RaceRun(1));
    DemoRace_StopTally();
    STEP(DemoRace_LogEnd());
  }
  // The race's shutdown writes the options file: the player's own camera goes back first.
  DemoRace_RestoreCamera();
  STEP(RaceShutdown(1));
  DemoRace_LogWheel();
  gSimLeaveAtTick = gSimHoldAtTick = 0;
  Clock_SetRate(1);
  GmeSetup_UnfixRaceSeed();
  if (reason.empty()) return 0;
  STEP(host::MessageBox(reason, kClientCaption, host::kMbIconWarning));
  return 1;
}

int GameMainBody() {
  gMainThreadId = host::CurrentThreadId();
  InstallHooks();
  STEP(std::set_terminate([] {
    term_func();
    std::abort();
  }));
  STEP(Krv_SetNewHandler(Krv_NewHandler));
  STEP(DbRemoveLog());
  if (STEP(KrvArgs_PreStart())) return 0;
  DemoRace_InstallWheel(std::getenv("CALDREVO_DEMO_RACE_WHEEL"));
  SERVICE(PlatformInit);
  STEP(Krv_ReadNoFrontEnd());
  STEP(InstallQuitRoutine());
  STEP(InstallCursorHandler());
  STEP(Render_Init());
  STEP(Mrc_AllocBuffer());
  STEP(TexFont_Init());
  STEP(KrvPc_DisableCdAutoplay());
  STEP(KrvPc_InstallCrashHooks());
  STEP(KrvAbortMsg_ClearLogSwitches());
  STEP(Krv_SetWindowIcon());
  STEP(Audio_FadeOutMusic());
  STEP(playmad("ozlogo.mad", 0));
  STEP(playmad("QLtitle.mad", 1));
  gGameState = 0;
  STEP(Loading_ShowTitle("back"));
  STEP(FeTools_SetWaitKey(0));

  // A game that does not get as far as its loop ends as a failure, saying why in the client log.
  bool started = false;
  int status = 0;
  const char* failure = "The game could not start its database service.";
  // The race requests ask the front end's lobby list for a lobby's race type.
  DbSetLobbyTypeSource(Lobby_GetType);
  Pit_SetConnQueueService(MenuCom_ServiceConnQueue);
  {
    PitReadyHooks ready = Pit_ReadyHooks();
    ready.menuReady = MenuCom_ReadyToRace;
    Pit_SetReadyHooks(ready);
  }
  if (SERVICE(DbStart) == 1) {
    STEP(Parts_CacheInit());
    STEP(Track_BuildList());
    STEP(Parts_ClearVehicleList());
    Trace("DbIsReady()");
    // A start event that failed (no local database, say) means the service will never be
    // ready: that ends the wait as the thread's end does.
    while (gKrvServices.DbThreadAlive() && !gKrvServices.DbIsReady() && !gKrvServices.DbStartFailed())
      std::this_thread::yield();
    if (gKrvServices.DbIsReady() && gKrvServices.DbThreadAlive()) {
      STEP(Quelm_LoadSkinList());
      STEP(Quelm_LoadVehicleList());
      STEP(Parts_LoadStockVehicles());
      if (!SERVICE(CreateCaches)) {
        failure = "The game's data caches could not be made.";
      } else {
        started = true;
        STEP(Trade_Subscribe());
        STEP(FeTools_SetWaitKey(13));
        if (gNoFrontEnd) status = RunDemoRace();
        for (; !gNoFrontEnd;) {
          SERVICE(FeStartup);
          STEP(Audio_StartFrontEndMusic());
          int pages = SERVICE(RunPages, nullptr);
          STEP(FeEnd());
          if (pages == 13) break;
          int result = STEP(RaceSetup());
          if (result == 1) result = STEP(RaceRun(1));
          STEP(RaceShutdown(result == 2));
          if (result == 1 || result == 2) break;
        }
      }
    }
  }
  if (!started) {
    KrvPc_LogLine(failure);
    // The player is told too, with the database's own reason when it has one (the box goes to
    // the log as well).
    const std::string reason = DbOpenFailureText();
    STEP(host::MessageBox(reason.empty() ? failure : reason, kClientCaption, host::kMbIconWarning));
  }
  Shutdown();
  return started ? status : 1;
}

}  // namespace

tKrvServices gKrvServices = kRealServices;

void Krv_ResetServices() { gKrvServices = kRealServices; }

int Krv_SetCursorHandler(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam, intptr_t* result) {
  intptr_t previousResult = 0;
  const int previousTook = gPreviousCursorHandler
                               ? gPreviousCursorHandler(context, window, message, wParam, lParam, &previousResult)
                               : 0;
  host::WindowThread* host = GRAPH_host();
  if ((lParam & 0xFFFF) == host::kHtClient) {
    // The game draws its own cursor in the client area.
    if (host) host->SetCursor(0);
    *result = 1;
    return 1;
  }
  if (!gArrowCursor) {
    *result = previousResult;
    return previousTook;
  }
  if (host) host->SetCursor(gArrowCursor);
  *result = 1;
  return 1;
}

int GameMain() {
  try {
    return GameMainBody();
  } catch (const std::exception& e) {
    return FatalException(e.what(), __LINE__);
  } catch (const char* text) {
    return FatalException(text, __LINE__);
  }
}

int FeEnd() {
  SERVICE(FeShutdown);
  STEP(Audio_StopAll());
  STEP(ReadyViv_CloseAll());
  STEP(GmeSetup_WriteOptionsFile());
  return 1;
}

void RaceInit() {
  for (const tLoadStep& s : kLoadSteps) {
    Trace(s.name);
    if (s.run()) return;
    float p = (s.weights >= 0) ? Krv_LoadProgress(s.weights, s.k) : -1.0f;
    if (s.test && Krv_CheckLoadAbort()) return;
    if (s.weights >= 0) ShowProgress(p);
  }
  StartOnlineRace();
  Report_RaceStatistics(ProfTimer_Value(28), ProfTimer_Value(29), ProfTimer_Value(30), Lobby_PlayerValue(),
                        Pit_IsHost());
}

int RaceSetup() {
  gLoadAbortKind = 0;
  gLoadAbortText[0] = 0;
  static uint8_t saved[kRaceSetupSize];
  {
    GmeSetupGuard guard;
    std::memcpy(saved, gRaceSetup, sizeof saved);
  }
  gGameState = 1;
  KrvPc_LogLine("Race state 1: set-up");
  MATH_srand(GmeSetup_RaceSeed());
  STEP(Results_ClearContest());

  // Loading draws a letterboxed view at the nearest draw distance.
  auto& graphics = gGameOptions.graphics;
  const teViewDist keepDistance = graphics.viewDistance;
  const int32_t keepWidescreen = graphics.widescreen;
  const float keepReduction = graphics.screenSizeReduction;
  graphics.viewDistance = static_cast<teViewDist>(1);
  graphics.widescreen = 1;
  graphics.screenSizeReduction = 0.0f;
  RaceInit();
  graphics.viewDistance = keepDistance;
  graphics.widescreen = keepWidescreen;
  graphics.screenSizeReduction = keepReduction;

  STEP(Screen_SetupViewports());
  STEP(Screen_SetEnvMapFlag(1));
  if (!gLoadAbortKind) {
    STEP(Audio_StartRaceMusic());
    return 1;
  }
  int result = gLoadAbortKind == 4 ? 2 : 0;
  if (GmeSetup_IsOnline() && !gReplayRace && GmeSetup_RaceId()) {
    STEP(DbLeaveRace(GmeSetup_RaceId()));
    STEP(Pit_LeaveRoom(0));
  }
  {
    GmeSetupGuard guard;
    std::memcpy(gRaceSetup, saved, sizeof saved);
  }
  gRaceSetupRestored = 1;
  return result;
}

int RaceRun(int) {
  // The tests' frame hold (as the demo race reads it) holds a replay or a room's race run from the
  // front end too, so that its frame can be compared; the demo race has set its own by now.
  struct HoldForReplay {
    bool set = false;
    HoldForReplay() {
      if (const char* ticks = std::getenv("CALDREVO_DEMO_RACE_HOLD");
          ticks && (gReplayRace || GmeSetup_IsOnline()) && gSimHoldAtTick == 0) {
        gSimHoldAtTick = std::atoi(ticks);
        set = true;
      }
    }
    ~HoldForReplay() {
      if (set) gSimHoldAtTick = 0;
    }
  } hold;
  for (int run = 1;; ++run) {
    gGameState = 2;
    KrvPc_LogLine("Race state 2: the run starts");
    STEP(Screen_ResetState());
    STEP(Replay_InitRace());
    STEP(Sim_ResetForRun());
    STEP(RaceRules_ResetForRun());
    if (!gReplayRace) GmeSetup_SetRaceSeed(host::TickCount());
    // Every machine of an online race draws the same numbers from the same seed.
    FastRand_Seed(GmeSetup_RaceSeed());
    PerRaceResets();
    if (run == 1 && !gReplayRace) {
      if (GmeSetup_IsOnline()) {
        STEP(Race_OnlineStart(1));
      } else if (WaitRaceReport() != 1) {
        // Without the front end nobody logged in, so no database server takes the report: the
        // demo race runs unreported rather than not at all.
        if (!gNoFrontEnd) return 0;
        KrvPc_LogLine("The race start report was not accepted (no login without the front end); the race runs.");
      }
    }
    TIMER_service(0);
    STEP(SimGUI_RaceRunStart());
    int code = SERVICE(RunRaceInterface);
    if (!gReplayRace) {
      if (GmeSetup_IsOnline()) STEP(Cars_PostRace());
      STEP(Replay_FinishRecording());
    }
    switch (code) {
      case kSimExitRaceOver:  // the results, over the last race's replay
        STEP(Ring_SetHalted(1));
        STEP(RaceRules_EndRace(0));
        STEP(Results_Fill());
        if (!SERVICE(PrepareReplayRestart)) return 0;
        STEP(Replay_StartView(1));
        STEP(SimGUI_FillResults(0));
        break;
      case kSimExitLeave:  // quit the game
        STEP(RaceRules_EndRace(1));
        return 2;
      case kSimExitNoInterface:
        return 2;
      case kSimExitQuit:  // leave the race
        STEP(RaceRules_EndRace(1));
        return 0;
      default:  // race again, replay again and the rest: the next run
        break;
    }
  }
}

int RaceShutdown(int leaving) {
  gGameState = 7;
  STEP(SimGUI_Destroy());
  STEP(Render_EndRace());
  STEP(AudioCmn_UnloadRace());
  STEP(SceneAnim_RaceUnload());
  STEP(Clock_Stop());
  STEP(Sim_FreeSchedules());
  STEP(Force_Free());
  STEP(Ring_Shutdown());
  STEP(Cars_RaceShutdown());
  STEP(R3dCar_RaceEnd());
  STEP(Smack_Reset());
  STEP(AiSlice_Free());
  STEP(RaceMarkers_Destroy());
  STEP(Replay_EndView());
  STEP(RaceRulesDestroy());
  STEP(GmeSetup_WriteOptionsFile());
  STEP(SkyHorizon_Free());
  STEP(BWorld_FreeTrack());
  STEP(Screen_SetEnvMapFlag(0));
  STEP(Loading_ShowTitle("post"));
  gGameState = 0;
  if (!leaving) STEP(Quelm_InvalidateCaches());
  STEP(Draw_ResetRenderStates());
  STEP(Screen_SetViewFromRecord(&gScreenFrontEndView));
  STEP(Draw_SetRenderState(3, 0xFF000000u));
  STEP(Display_SelectWindow(2));
  STEP(Display_ClearWindow());
  STEP(Display_SelectWindow(1));
  STEP(Display_ClearWindow());
  STEP(Display_SelectWindow(0));
  STEP(ReadyViv_CloseAll());
  return 1;
}

void term_func() {
  host::DebugOutput("term_func() was called by terminate().\n");
  std::fputs("term_func() was called by terminate().\n", stdout);
}

int Krv_NewHandler(size_t size) {
  if (gDebuggerPresent) host::DebugBreak();
  host::DebugOutput("Allocation failed\n");
  // The C library keeps no heap check to ask: its text is the empty one.
  const char* heapText = "";
  gReportFile = "Krv";
  gReportLine = 1342;
  SYS_abort("Internal Error#%d %s(%d) Allocation failed on %zu bytes. _heapchk: '%s'", kInternalError, "Krv", 1342,
            size, heapText);
  gReportLine = 1343;
  SYS_abort("Allocation failed on %zu bytes. _heapchk: '%s'", size, heapText);
  return 0;
}

void Krv_SetWindowIcon() {
  host::WindowThread* window = GRAPH_host();
  if (window && gGameIcon) window->SetIcon(*gGameIcon);
}
