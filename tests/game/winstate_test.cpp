// The game's window-state operations on a headless window: the close and system-command
// handlers' events, the full-screen switch, and when the game may draw.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/audiocmn.h"
#include "frontend/gameevents.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "gui/gmanager.h"
#include "gui/gui.h"
#include "graphics_driver/softgfx.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/screen.h"
#include "graphics/winstate.h"
#include "render/screen.h"
#include "shell/platform.h"
#include "platform/graph.h"
#include "platform/mem.h"
#include "platform/thread.h"

namespace {

// Stands for the current page: what the window posts lands in its queue.
class Page : public GUI {
 public:
  Page() : GUI(nullptr) {}
  const char* GetClassName() const override { return "Page"; }
};

struct tPosted {
  int32_t event;
  GEventParam a, b;
};

class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start());
    ASSERT_NE(GRAPH_host(), nullptr);
    // The game's libraries take the window's state changes, as the game main installs them.
    AudioCmn_Install();
    Screen_Install();
    FePages_Install();
    Window_SetOptionWords(&runInWindow_, &requestedMode_);
    // The toolkit pool comes from the main pool.
    if (!MEM_pool(0)) {
      ASSERT_TRUE(MEM_init(64u * 1024u * 1024u));
    }
    ASSERT_EQ(GStartup(1u << 20), 0);
    page_ = new Page;
    gFePageId = page_->mID;
  }
  void TearDown() override {
    gFePageId = 0;
    delete page_;
    EXPECT_EQ(GShutdown(), 0);
    SYS_setdriverlocked(0);
    softgfx::Stop();
  }
  // Hands the window thread a window event as SDL would deliver it and waits for it to land.
  template <typename Landed>
  void SendWindowEvent(uint8_t event, Landed landed) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!landed() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(landed());
  }
  // Takes the events queued for the page, oldest first.
  std::vector<tPosted> Take() {
    std::vector<tPosted> taken;
    tPosted e{};
    while (page_->PeekEvent(e.event, e.a, e.b, 0, 0x7FFFFFFF, 1)) taken.push_back(e);
    return taken;
  }
  int32_t runInWindow_ = 0;
  int32_t requestedMode_ = 4;
  Page* page_ = nullptr;
};

TEST_F(WindowState, CloseLeavesTheGameAndStillReachesThePreviousHandler) {
  Window_InstallHandlers();
  Window_InstallHandlers();  // a second call keeps the first previous handlers
  intptr_t result = -1;
  EXPECT_EQ(GRAPH_dispatch(host::kWmClose, 0, 0, &result), 1);  // the window's own close took it too
  auto posted = Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event, GEVENT_EXIT);
  EXPECT_EQ(posted[0].a, kFeLeaveGame);
}

TEST_F(WindowState, SystemCommandsOfTheGameWindow) {
  Window_InstallHandlers();
  intptr_t result = -1;
  // Close from the system menu: the front end leaves the game; the window stays.
  EXPECT_EQ(GRAPH_dispatch(host::kWmSysCommand, 0xF060, 0, &result), 1);
  EXPECT_EQ(result, 0);
  auto posted = Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event, GEVENT_EXIT);
  // Restore: the front end hears of it, and the command goes on to the default.
  EXPECT_EQ(GRAPH_dispatch(host::kWmSysCommand, 0xF120, 0, nullptr), 0);
  posted = Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event, kFeEventRestore);
  // Anything else is the previous handler's: in a window, not handled, nothing posted.
  EXPECT_EQ(GRAPH_dispatch(host::kWmSysCommand, 0xF140, 0, nullptr), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(WindowState, ToggleFlipsTheOptionToWhatTheScreenRuns) {
  // The graphics started in a window, in the software driver's 800 x 600 x 32 mode (4), on a
  // desktop it fits.
  Platform_SetDesktop(1280, 1024, 32);
  gScreenModeWords.current = 4;
  runInWindow_ = 1;
  ASSERT_EQ(Screen_IsWindowed(), 1);
  EXPECT_EQ(Window_ToggleFullScreen(), 1);
  EXPECT_EQ(runInWindow_, 0);
  EXPECT_EQ(Screen_IsWindowed(), 0);
  EXPECT_EQ(Window_ToggleFullScreen(), 1);
  EXPECT_EQ(runInWindow_, 1);
  EXPECT_EQ(Screen_IsWindowed(), 1);
  // A desktop the mode does not fit keeps it full screen.
  Window_ToggleFullScreen();
  Platform_SetDesktop(640, 480, 32);
  EXPECT_EQ(Window_ToggleFullScreen(), 0);
  EXPECT_EQ(runInWindow_, 0);
  Platform_SetDesktop(-1, 0, 0);  // read again from the display
}

TEST_F(WindowState, DrawingWaitsForAVisibleWindowAndAFreeDriver) {
  host::WindowThread* w = GRAPH_host();
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, [&] { return w->Focused(); });
  EXPECT_EQ(Window_CanDraw(), 1);
  EXPECT_EQ(Window_AudioPaused(), 0);
  // Losing the foreground pauses the audio once; drawing goes on.
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, [&] { return !w->Focused(); });
  EXPECT_EQ(Window_CanDraw(), 1);
  EXPECT_EQ(Window_AudioPaused(), 1);
  EXPECT_EQ(Window_CanDraw(), 1);
  // Minimised: nothing to draw into.
  SendWindowEvent(SDL_WINDOWEVENT_MINIMIZED, [&] { return w->Minimised(); });
  EXPECT_EQ(Window_CanDraw(), 0);
  SendWindowEvent(SDL_WINDOWEVENT_RESTORED, [&] { return !w->Minimised(); });
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, [&] { return w->Focused(); });
  EXPECT_EQ(Window_CanDraw(), 1);
  EXPECT_EQ(Window_AudioPaused(), 0);
  // The driver holding the global lock keeps the game from drawing.
  SYS_setdriverlocked(1);
  EXPECT_EQ(Window_CanDraw(), 0);
  SYS_setdriverlocked(0);
  EXPECT_EQ(Window_CanDraw(), 1);
}

// The audio hears of each change of the foreground once, however often the game asks to draw.
TEST_F(WindowState, TheAudioIsAskedOncePerForegroundChange) {
  static int pauses, resumes;
  pauses = resumes = 0;
  tWindowHooks hooks{};
  hooks.pauseAudio = [] { ++pauses; };
  hooks.resumeAudio = [] { ++resumes; };
  Window_SetHooks(&hooks);
  host::WindowThread* w = GRAPH_host();
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, [&] { return w->Focused(); });
  Window_CanDraw();
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, [&] { return !w->Focused(); });
  Window_CanDraw();
  Window_CanDraw();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 0);
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, [&] { return w->Focused(); });
  Window_CanDraw();
  Window_CanDraw();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 1);
}

// With nothing installed above the graphics, the window's state changes reach no one: nothing is
// posted, and the screen can neither go into a window nor leave one.
TEST_F(WindowState, WithoutTheLayersAboveNothingIsAskedOfThem) {
  Window_SetHooks(nullptr);
  Window_InstallHandlers();
  intptr_t result = -1;
  GRAPH_dispatch(host::kWmClose, 0, 0, &result);
  GRAPH_dispatch(host::kWmSysCommand, 0xF120, 0, nullptr);
  EXPECT_TRUE(Take().empty());
  // The driver runs in a window here, and without the screen nothing can switch it: the toggle
  // leaves the option word alone and the restore fails.
  ASSERT_EQ(Screen_IsWindowed(), 1);
  EXPECT_EQ(Window_ToggleFullScreen(), 0);
  EXPECT_EQ(runInWindow_, 0);
  EXPECT_EQ(Window_RestoreFullScreen(), 0);
  EXPECT_EQ(Window_CanDraw(), 1);
}

TEST_F(WindowState, MinimiseNeedsAWindow) {
  EXPECT_EQ(Window_Minimise(), 1);
  REAL_shutdowngraphics();
  EXPECT_EQ(Window_Minimise(), 0);
}

}  // namespace
