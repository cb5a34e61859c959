// The window thread on SDL's dummy video driver: the cursor message that comes before the mouse's.
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Seen {
  uint32_t message;
  intptr_t lParam;
};

TEST(WindowThread, EachMouseMoveAsksForTheCursorFirstAndAnUnansweredAskGivesTheArrow) {
  std::mutex lock;
  std::vector<Seen> seen;
  bool hideInClient = true;
  // Pointer events other tests of this program pushed may still be queued.
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  host::WindowThread window;
  ASSERT_TRUE(window.Start({}, [&](uint32_t message, uintptr_t, intptr_t lParam) {
    std::lock_guard<std::mutex> g(lock);
    if (message != host::kWmSetCursor && message != host::kWmMouseMove && message != host::kWmLButtonDown)
      return false;
    seen.push_back({message, lParam});
    if (message != host::kWmSetCursor || !hideInClient) return false;
    window.SetCursor(0);  // the game draws its own cursor there
    return true;
  }));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!window.Ready() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(window.Ready());
  EXPECT_EQ(window.Cursor(), host::kCursorArrow);

  auto send = [&](uint32_t type, size_t expected) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEBUTTONDOWN) e.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (seen.size() >= expected) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  send(SDL_MOUSEMOTION, 2);
  send(SDL_MOUSEBUTTONDOWN, 4);
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, host::kWmSetCursor);
    EXPECT_EQ(seen[0].lParam, static_cast<intptr_t>(host::kHtClient | host::kWmMouseMove << 16));
    EXPECT_EQ(seen[1].message, host::kWmMouseMove);
    EXPECT_EQ(seen[2].lParam, static_cast<intptr_t>(host::kHtClient | host::kWmLButtonDown << 16));
    EXPECT_EQ(seen[3].message, host::kWmLButtonDown);
  }
  EXPECT_EQ(window.Cursor(), 0u);
  {
    std::lock_guard<std::mutex> g(lock);
    hideInClient = false;
  }
  send(SDL_MOUSEMOTION, 6);
  EXPECT_EQ(window.Cursor(), host::kCursorArrow);
  window.RequestDestroy();
  window.Join();
}

}  // namespace
