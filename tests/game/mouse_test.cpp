// The front-end mouse over the platform's window-mode mouse (a scripted input backend), and the
// front-end particle table.
#include <gtest/gtest.h>

#include <vector>

#include "host/inputtest.h"
#include "platform/input.h"
#include "platform/key.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "shell/fepartcl.h"
#include "game/fetools.h"
#include "shell/mouse.h"

namespace {

// Feeds scripted window events to the platform mouse and checks what the front-end mouse makes of
// them, then checks the particle table on a tick count the test sets. An event goes in through At,
// Input_ReadMouse turns it into down and release bits, and Mouse_OnClick, installed as the
// platform's callback, gathers the clicks that the key functions later consume. The devices must
// be in the backend before MOUSE_init and KEY_init run, and both are shut down before the backend
// goes.
class FrontEndMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    host::SetInputBackend(&input_);
    gPlatform.width = 800;
    gPlatform.height = 600;
    input_.Add(host::DeviceClass::Mouse, "Mouse");
    input_.Add(host::DeviceClass::Keyboard, "Keyboard");
    ASSERT_EQ(MOUSE_init(), 1);
    ASSERT_EQ(KEY_init(), 1);
    gPlatform.mouseCallback = Mouse_OnClick;
    Mouse_Clear();
  }
  void TearDown() override {
    KEY_shutdown();
    MOUSE_shutdown();
    host::SetInputBackend(nullptr);
    gPlatform.mouseCallback = nullptr;
    Mouse_Clear();
  }
  // The window's mouse at (x, y) with the buttons (bit 0 left, 1 right, 2 middle) held.
  static void At(int x, int y, int buttons = 0) { MOUSE_windowevent(x, y, buttons, 0); }
  static int32_t Read() {
    int32_t buttons = 0;
    Input_ReadMouse(&buttons, nullptr, nullptr);
    return buttons;
  }

  host::TestInput input_;
};

TEST_F(FrontEndMouse, AReleaseIsReportedByOneReadAndPendsAsAClick) {
  At(10, 10, 1);
  EXPECT_EQ(Read(), kMouseLeft);
  EXPECT_EQ(Mouse_PendingClicks(), 0);
  At(10, 10, 0);
  EXPECT_EQ(Read(), kMouseLeftReleased);
  EXPECT_EQ(Mouse_PendingClicks(), kMouseLeftReleased);
  EXPECT_EQ(Read(), 0);
  // Right and middle: down bits 1 and 3, releases 0x200 and 0x800.
  At(10, 10, 2 | 4);
  // The middle button has another bit in the window event than in the read: 2 | 4 = 6 goes in, 2 +
  // 8 = 10 comes out.
  EXPECT_EQ(Read(), kMouseRight | kMouseMiddle);
  At(10, 10, 0);
  EXPECT_EQ(Read(), kMouseRightReleased | kMouseMiddleReleased);
  // A press and release between two reads (xdotool's instant click) read as a press, then as its
  // release: the click is not lost.
  At(10, 10, 1);
  At(10, 10, 0);
  EXPECT_EQ(Read(), kMouseLeft);
  EXPECT_EQ(Read(), kMouseLeftReleased);
  EXPECT_EQ(Read(), 0);
}

TEST_F(FrontEndMouse, ClickAsKeyTakesOnlyReleases) {
  // The window's own button messages pend bits 0-2, which are no click for the key reader.
  MOUSE_windowevent(5, 5, 1, 1);
  MOUSE_windowevent(5, 5, 0, 0);
  EXPECT_EQ(Mouse_PendingClicks(), 1);
  EXPECT_EQ(Mouse_ClickAsKey(), 0);
  EXPECT_EQ(Mouse_PendingClicks(), 1) << "stays pending";
  Mouse_Clear();
  At(5, 5, 2);
  Read();
  At(5, 5, 0);
  // No Read follows the release, so Mouse_ClickAsKey must pick it up itself. The right click is
  // dropped, not kept for a later call.
  EXPECT_EQ(Mouse_ClickAsKey(), 0) << "a right click is no Enter";
  EXPECT_EQ(Mouse_PendingClicks(), 0);
  At(5, 5, 1);
  Read();
  At(5, 5, 0);
  EXPECT_EQ(Mouse_ClickAsKey(), 13);
  EXPECT_EQ(Mouse_ClickAsKey(), 0);
}

TEST_F(FrontEndMouse, TheKeyReaderTakesALeftClickAsEnter) {
  At(5, 5, 1);
  Read();
  At(5, 5, 0);
  // 13 in the low half and 28 in the high half make 0x1C000D. The click is used up by this call,
  // so the next one finds no key.
  EXPECT_EQ(FeTools_ReadKey(0), 13u | 28u << 16);
  EXPECT_EQ(FeTools_ReadKey(0), 0u);
}

TEST_F(FrontEndMouse, ButtonAsKeyAndEdges) {
  Mouse_OnClick(kMouseLeftReleased);
  EXPECT_EQ(Mouse_ButtonAsKey(), 0);
  EXPECT_EQ(Mouse_PendingClicks(), kMouseLeftReleased) << "no button down leaves the clicks";
  At(1, 1, 2);
  EXPECT_EQ(Mouse_ButtonAsKey(), 27);
  EXPECT_EQ(Mouse_PendingClicks(), 0);
  At(1, 1, 1);
  EXPECT_EQ(Mouse_ButtonAsKey(), 13);

  At(1, 1, 0);
  EXPECT_FALSE(Mouse_Edge(kMouseLeft));
  At(1, 1, 1);
  EXPECT_TRUE(Mouse_Edge(kMouseLeft));
  EXPECT_FALSE(Mouse_Edge(kMouseLeft)) << "held: no new edge";
  At(1, 1, 0);
  EXPECT_FALSE(Mouse_Edge(kMouseLeft));
  At(1, 1, 1);
  EXPECT_TRUE(Mouse_Edge(kMouseLeft));
}

TEST_F(FrontEndMouse, RowsAndRectanglesOfTheLastPosition) {
  struct Case {
    int y, row;
  } cases[] = {{99, -1}, {100, 0}, {120, 0}, {121, 1}, {141, 2}};
  for (const Case& c : cases) {
    At(50, c.y);
    Read();
    // A y on the line between two rows belongs to the upper one: 120 - 100 = 20 is still row 0,
    // and row 1 starts at 121. Plain division by 20 would already give 1 at 120.
    EXPECT_EQ(Mouse_RowAt(100, 20), c.row) << c.y;
  }
  At(50, 60);
  Read();
  // Mouse_InRect takes a corner and a size, so this one spans 40 to 60 and 50 to 70; Mouse_InBox
  // takes two opposite corners.
  EXPECT_TRUE(Mouse_InRect(40, 50, 20, 20));
  EXPECT_FALSE(Mouse_InRect(50, 50, 20, 20)) << "the edges are outside";
  EXPECT_TRUE(Mouse_InBox(49, 59, 51, 61));
  EXPECT_FALSE(Mouse_InBox(49, 60, 51, 61));
  EXPECT_EQ(Mouse_RowAt(0, 0), 0) << "a row height of 0 divides nothing";
}

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    FePartcl_Clear();
    // The tick source is a plain function pointer, so the lambda can't capture and tick has to be
    // static. It keeps its value from test to test, so each test sets it before adding.
    gFePartclTicks = [] { return tick; };
  }
  void TearDown() override {
    FePartcl_Clear();
    gFePartclTicks = saved_;
  }
  static tFeParticle Particle(uint32_t lifetime) {
    tFeParticle p{};
    p.words[0] = lifetime;
    p.words[1] = 77;
    return p;
  }
  static inline uint32_t tick = 0;
  uint32_t (*saved_)() = gFePartclTicks;
};

TEST_F(Particles, EmitOnlyOnEveryFourthTickIntoTheFirstFreeSlot) {
  tick = 5;
  // The result is the free slot found, not proof of a copy: slot 0 comes back at tick 5 although
  // nothing is written, and again at tick 8, when it is.
  EXPECT_EQ(FePartcl_Add(Particle(30)), 0);
  EXPECT_EQ(gFeParticles[0].words[0], 0u) << "tick 5 copies nothing";
  tick = 8;
  EXPECT_EQ(FePartcl_Add(Particle(30)), 0);
  EXPECT_EQ(gFeParticles[0].words[1], 77u);
  EXPECT_EQ(gFeParticles[0].startLifetime, 30u);
  EXPECT_EQ(gFeParticles[0].emitTick, 8u);
  EXPECT_EQ(FePartcl_Add(Particle(0)), 1) << "a zero lifetime is not copied";
  EXPECT_EQ(gFeParticles[1].words[0], 0u);
}

TEST_F(Particles, AFullTableTakesNothing) {
  tick = 12;
  for (int i = 0; i < kFeParticles; ++i) EXPECT_EQ(FePartcl_Add(Particle(5)), i);
  // A full table answers with the table size, one past the last slot, so the result must be
  // checked before it is used as an index.
  EXPECT_EQ(FePartcl_Add(Particle(9)), kFeParticles);
  for (const tFeParticle& p : gFeParticles) EXPECT_EQ(p.startLifetime, 5u);
  gFeParticles[7].words[0] = 0;  // the widget frees a slot
  EXPECT_EQ(FePartcl_Add(Particle(9)), 7);
  EXPECT_EQ(gFeParticles[7].startLifetime, 9u);
}

}  // namespace
