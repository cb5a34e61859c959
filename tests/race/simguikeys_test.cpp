// The in-race hot keys: which action each key gives in each race state, what the keys do through
// the interface's key operation, the Alt+Enter filter, and the scan codes against the kernel's
// own key table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "race/harness.h"
#include "race/hudopts.h"
#include "race/simguikeys.h"

namespace {

using racetest::RaceHarness;

// The modifiers sit above the low 16 bits of the flags, and the low bits carry the repeat count.
// For example, kLShift | 2 is 0x10002: left Shift is down and the key is on its second repeat.
constexpr int32_t kLShift = 0x10000, kRShift = 0x20000, kLCtrl = 0x40000, kRCtrl = 0x80000, kLAlt = 0x100000,
                  kRAlt = 0x200000;

// One row of a key table: the scan code and flags that go in, and the action number that must come
// out. Action 0 means the key has no action in that state. The refresh field may be left out where
// no refresh of the pause tabs is expected.
struct KeyCase {
  const char* what;
  int32_t key, flags;
  int action;
  bool refresh = false;
};

// Checks both parts of the answer for each row, so a row that omits refresh also asserts that none
// is asked for. SimGUI_KeyAction gets the state as an argument, so these tables need no race and
// no globals.
void ExpectActions(const SimGUI_tKeyState& state, std::initializer_list<KeyCase> cases) {
  for (const KeyCase& c : cases) {
    const SimGUI_tKeyAction got = SimGUI_KeyAction(c.key, c.flags, state);
    EXPECT_EQ(got.action, c.action) << c.what;
    EXPECT_EQ(got.refreshPauseTabs, c.refresh) << c.what;
  }
}

// A default-built state stands for plain racing: no pause menu, no chat and no replay.
SimGUI_tKeyState Racing() { return {}; }
SimGUI_tKeyState Paused(bool camerasTab, bool replay = false) {
  SimGUI_tKeyState s;
  s.pauseShown = true;
  s.camerasTab = camerasTab;
  s.replay = replay;
  return s;
}

TEST(SimGuiKeyTable, WhileRacing) {
  // Most keys act only on a first press without modifiers, so a repeat count of 1 or a Shift turns
  // F1 from 14 into 0. Held keypad plus and minus go on giving 6 and 7, and F gives 23 even when
  // repeated or with both Shifts. P is the reverse case: it needs Shift or Alt, and then gives the
  // same 20 as F13.
  ExpectActions(Racing(), {
                              {"Esc", 1, 0, 21},
                              {"Shift+Esc", 1, kLShift, 0},
                              {"Ctrl+Esc", 1, kRCtrl, 0},
                              {"Alt+Esc", 1, kLAlt, 0},
                              {"Esc repeated", 1, 1, 0},
                              {"Backspace", 14, 0, 22},
                              {"F13", 100, 0, 20},
                              {"P", 25, 0, 0},
                              {"Left Shift+P", 25, kLShift, 20},
                              {"Right Shift+P", 25, kRShift, 20},
                              {"Alt+P", 25, kRAlt, 20},
                              {"Ctrl+P", 25, kLCtrl, 0},
                              {"Shift+P repeated", 25, kLShift | 2, 0},
                              {"F6", 64, 0, 0},
                              {"Tab", 15, 0, 5},
                              {"F1", 59, 0, 14},
                              {"F2", 60, 0, 13},
                              {"F3", 61, 0, 12},
                              {"F4", 62, 0, 11},
                              {"F5", 63, 0, 4},
                              {"F7", 65, 0, 8},
                              {"F8", 66, 0, 9},
                              {"F9", 67, 0, 10},
                              {"F10", 68, 0, 1},
                              {"F11", 87, 0, 3},
                              {"F12", 88, 0, 2},
                              {"F1 repeated", 59, 1, 0},
                              {"Shift+F1", 59, kLShift, 0},
                              {"F", 33, 0, 23},
                              {"both Shifts+F", 33, kLShift | kRShift, 23},
                              {"F repeated", 33, 3, 23},
                              {"keypad plus", 78, 0, 6},
                              {"keypad plus held", 78, 7, 6},
                              {"keypad minus held", 74, 9, 7},
                              {"Ctrl+keypad plus", 78, kLCtrl, 0},
                              {"Enter", 28, 0, 0},
                          });
}

TEST(SimGuiKeyTable, InThePauseMenuOnAnotherTab) {
  // F5 and F7 change their meaning here: 4 becomes 19 and 8 becomes 17. F6, which has no action
  // while racing, gives 18. The other function keys tested go quiet, while Esc and Shift+P keep
  // their racing actions.
  ExpectActions(Paused(false), {
                                   {"Esc", 1, 0, 21},
                                   {"Shift+P", 25, kLShift, 20},
                                   {"F5", 63, 0, 19},
                                   {"F6", 64, 0, 18},
                                   {"F7", 65, 0, 17},
                                   {"F6 repeated", 64, 1, 0},
                                   {"Shift+F6", 64, kRShift, 0},
                                   {"F1", 59, 0, 0},
                                   {"F12", 88, 0, 0},
                                   {"Tab", 15, 0, 0},
                                   {"F", 33, 0, 0},
                                   {"keypad plus", 78, 0, 0},
                               });
}

TEST(SimGuiKeyTable, InThePauseMenuOnTheCamerasTab) {
  // F1 to F4, F11 and F12 give the same actions as while racing, but now also ask for the pause
  // tabs to be refreshed. F5 and F6 give 16 and 15 in place of the other tabs' 19 and 18. Keys
  // without an action, and Esc, ask for no refresh.
  ExpectActions(Paused(true), {
                                  {"F1", 59, 0, 14, true},
                                  {"F2", 60, 0, 13, true},
                                  {"F3", 61, 0, 12, true},
                                  {"F4", 62, 0, 11, true},
                                  {"F5", 63, 0, 16, true},
                                  {"F6", 64, 0, 15, true},
                                  {"F7", 65, 0, 17, true},
                                  {"F11", 87, 0, 3, true},
                                  {"F12", 88, 0, 2, true},
                                  {"F8", 66, 0, 0},
                                  {"Alt+F6", 64, kLAlt, 0},
                                  {"Esc", 1, 0, 21},
                              });
  // A replay's pause menu keeps the other tabs' keys even on the cameras tab.
  ExpectActions(Paused(true, true), {
                                        {"F6 in a replay", 64, 0, 18},
                                        {"F1 in a replay", 59, 0, 0},
                                    });
}

TEST(SimGuiKeyTable, WithTheChatOpenEveryKeyGoesToTheWidgets) {
  SimGUI_tKeyState chat;
  chat.chatShown = true;
  // Each of these keys has an action while racing, P (25) only together with Shift, which is why
  // both forms are tried. A result of 0 can therefore only come from the open chat.
  for (const int32_t key : {1, 14, 25, 59, 78, 33, 100}) {
    EXPECT_EQ(SimGUI_KeyAction(key, 0, chat).action, 0) << key;
    EXPECT_EQ(SimGUI_KeyAction(key, kLShift, chat).action, 0) << key;
  }
}


// The Alt+Enter filter of the keyboard device: a first press with either Alt, nothing else.
TEST(SimGuiKeyFilter, TakesOnlyTheFirstAltEnter) {
  // The rows that must give 0 each depart from an accepted press in one respect: no Alt, Ctrl in
  // its place, a repeat count of 1, a key release, or the neighbouring scan code 29. The
  // GEVENT_CHAR row carries the character 13, carriage return, and not a scan code.
  struct Row {
    int32_t type, key, flags, taken;
  } rows[] = {
      {GEVENT_KEYDOWN, 28, kLAlt, 1},      {GEVENT_KEYDOWN, 28, kRAlt, 1},      {GEVENT_KEYDOWN, 28, kLAlt | kLShift, 1},
      {GEVENT_KEYDOWN, 28, 0, 0},          {GEVENT_KEYDOWN, 28, kLCtrl, 0},     {GEVENT_KEYDOWN, 28, kLAlt | 1, 0},
      {GEVENT_KEYUP, 28, kLAlt, 0},        {GEVENT_CHAR, 13, kLAlt, 0},         {GEVENT_KEYDOWN, 29, kLAlt, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(SimGUI_KeyFilter(nullptr, r.type, r.key, r.flags), r.taken) << r.type << " " << r.key << " " << r.flags;
}

// The set-1 scan codes used here are the Linux kernel's key codes up to 88; F13 is where the two
// tables part.
TEST(SimGuiScanCodes, AgreeWithTheKernelKeyCodes) {
  std::ifstream in("/usr/include/linux/input-event-codes.h");
  if (!in) GTEST_SKIP() << "linux-libc-dev's input-event-codes.h is not installed";
  std::map<std::string, int> codes;
  // Only defines with a plain decimal value match, so "#define KEY_ESC 1" stores 1 under KEY_ESC.
  // Aliases to another name and hexadecimal values are passed over: in 0x160 the digit 0 is
  // followed by a letter, so the word boundary fails.
  const std::regex define(R"(^#define\s+(KEY_\w+)\s+(\d+)\b)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, define)) codes[m[1]] = std::stoi(m[2]);
  }
  // F2 to F9 are counted up from F1, so F5 is 59 + 4 = 63. The run cannot be carried on past F10
  // at 68, because F11 and F12 are 87 and 88.
  const std::pair<const char*, int> ours[] = {
      {"KEY_ESC", kSimKeyEsc},           {"KEY_BACKSPACE", kSimKeyBackspace},   {"KEY_TAB", kSimKeyTab},
      {"KEY_P", kSimKeyP},               {"KEY_ENTER", kSimKeyEnter},           {"KEY_F", kSimKeyF},
      {"KEY_LEFTSHIFT", kSimKeyLeftShift}, {"KEY_RIGHTSHIFT", kSimKeyRightShift}, {"KEY_F1", kSimKeyF1},
      {"KEY_F2", kSimKeyF1 + 1},         {"KEY_F3", kSimKeyF1 + 2},             {"KEY_F4", kSimKeyF1 + 3},
      {"KEY_F5", kSimKeyF1 + 4},         {"KEY_F6", kSimKeyF1 + 5},             {"KEY_F7", kSimKeyF1 + 6},
      {"KEY_F8", kSimKeyF1 + 7},         {"KEY_F9", kSimKeyF1 + 8},             {"KEY_F10", kSimKeyF10},
      {"KEY_KPMINUS", kSimKeyPadMinus},  {"KEY_KPPLUS", kSimKeyPadPlus},        {"KEY_F11", kSimKeyF11},
      {"KEY_F12", kSimKeyF12},
  };
  for (const auto& [name, code] : ours) {
    // This has to come before the lookup below, because operator[] on a map inserts a missing name
    // with the value 0 and would hide that the header lacks it.
    ASSERT_TRUE(codes.count(name)) << name;
    EXPECT_EQ(codes[name], code) << name;
  }
  // Set 1 puts F13 at 100; the kernel has right Alt there and F13 at 183.
  EXPECT_EQ(kSimKeyF13, 100);
  EXPECT_EQ(codes["KEY_F13"], 183);
  EXPECT_EQ(codes["KEY_RIGHTALT"], 100);
}

// Through the interface's key operation, on a race with a root.
class SimGuiKeys : public RaceHarness {
 protected:
  // A root that writes down the race events that reach it.
  class EventRoot : public racetest::TestRoot {
   public:
    using TestRoot::TestRoot;
    int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
      // The event is written down and then still passed to the base class, so recording does not
      // change how the root handles it.
      if (type == QLEVENT_RACEEVENT) events.push_back(static_cast<int>(a));
      return TestRoot::HandleEvent(type, a, b);
    }
    std::vector<int> events;
  };

  // The interface library is started and the recording system made current before the root is
  // created. This fixture builds its own root because it needs the recording one; events_ and
  // root_ point to the same object, the first with the type that gives access to the list.
  void SetUp() override {
    RaceHarness::SetUp();
    EXPECT_EQ(GStartup(1u << 20), 0);
    system_ = new RecordingSystem;
    system_->MakeCurrent();
    root_ = events_ = new EventRoot(nullptr);
    root_->BroadcastBegin();
    // Without an interface SimGUI_DoAction refuses to run anything, so the key tests depend on
    // this assignment.
    gSimInterface = root_;
    gSimChatShown = gSimPauseShown = 0;
  }
  void TearDown() override {
    gSimChatShown = gSimPauseShown = 0;
    RaceHarness::TearDown();
  }
  // The events posted so far, delivered.
  std::vector<int> Events() {
    // Race events are posted to a queue, so they reach the root only once the queue is processed.
    // The list is not cleared between calls: it holds everything since SetUp.
    GProcessEvents();
    return events_->events;
  }
  EventRoot* events_ = nullptr;
};

TEST_F(SimGuiKeys, EscPausesOnlyWithoutModifiersAndNotWithTheChatOpen) {
  EXPECT_EQ(SimGUI_OnKey(1, kLShift), 0);
  EXPECT_EQ(SimGUI_OnKey(1, kLCtrl), 0);
  EXPECT_EQ(Events(), std::vector<int>{});
  EXPECT_EQ(SimGUI_OnKey(1, 0), 1);
  // Esc posts race event 1. The same one-element list is expected again after the press with the
  // chat open, which shows that nothing was added.
  EXPECT_EQ(Events(), std::vector<int>{1});

  gSimChatShown = 1;
  EXPECT_EQ(SimGUI_OnKey(1, 0), 0);  // on to the chat field
  EXPECT_EQ(Events(), std::vector<int>{1});
}

TEST_F(SimGuiKeys, KeypadPlusHeldZoomsTheMapToFourAndStays) {
  gGameOptions.hud.mapScale = 1.0f;
  EXPECT_EQ(SimGUI_OnKey(78, 0), 1);
  // The first press and 60 repeats make 61 steps, more than the zoom needs, so the scale must stop
  // at 4 and not run past it. The keys are still taken once the limit is reached. The loop below
  // goes back down in the same way and must stop at 1.
  for (int repeat = 1; repeat <= 60; ++repeat) EXPECT_EQ(SimGUI_OnKey(78, repeat & 0xFF), 1);
  EXPECT_EQ(gGameOptions.hud.mapScale, 4.0f);
  for (int repeat = 0; repeat <= 60; ++repeat) SimGUI_OnKey(74, repeat);
  EXPECT_EQ(gGameOptions.hud.mapScale, 1.0f);
}

TEST_F(SimGuiKeys, ReplayBlocksTheMirrorAndCameraKeysButStillTakesThem) {
  gReplayRace = 1;
  gGameOptions.hud.elementShown[0] = 1;
  // Being taken and having an effect are separate: the result is 1 although the mirror's flag
  // stays at 1. The same press after gReplayRace is cleared turns the flag to 0, so the replay is
  // what held it back.
  EXPECT_EQ(SimGUI_OnKey(65, 0), 1);  // F7: the mirror
  EXPECT_EQ(gGameOptions.hud.elementShown[0], 1);
  for (const int32_t key : {59, 60, 61, 62}) EXPECT_EQ(SimGUI_OnKey(key, 0), 1) << key;

  gReplayRace = 0;
  EXPECT_EQ(SimGUI_OnKey(65, 0), 1);
  EXPECT_EQ(gGameOptions.hud.elementShown[0], 0);
}

TEST_F(SimGuiKeys, HudAndDebugOverlaySwitches) {
  gGameOptions.hud.bShowHud = 1;
  // The same key switches both ways, so two presses take the flag from 1 to 0 and back to 1.
  EXPECT_EQ(SimGUI_OnKey(63, 0), 1);  // F5
  EXPECT_EQ(gGameOptions.hud.bShowHud, 0);
  EXPECT_EQ(SimGUI_OnKey(63, 0), 1);
  EXPECT_EQ(gGameOptions.hud.bShowHud, 1);
  // Without both Shift keys down the overlay key only ever switches it off.
  EXPECT_EQ(SimGUI_OnKey(33, 0), 1);
  // F is taken even so, since it maps to action 23 with or without the Shift keys. Whether both
  // are down is left to the action itself.
  EXPECT_FALSE(Hud_IsDebugOverlayOn());
}

TEST_F(SimGuiKeys, OnlyTheTwentyThreeActionsExistAndOnlyWithAnInterface) {
  // The values 0 and 24 lie just outside the valid range of 1 to 23; -1 and 100 lie further out.
  for (const int action : {-1, 0, 24, 100}) EXPECT_FALSE(SimGUI_DoAction(action)) << action;
  EXPECT_TRUE(SimGUI_DoAction(4));
  // Action 4 has just succeeded, so its failure here can come only from the missing interface. The
  // pointer is put back afterwards so that TearDown starts from the state SetUp left.
  gSimInterface = nullptr;
  EXPECT_FALSE(SimGUI_DoAction(4));
  gSimInterface = root_;
}

TEST_F(SimGuiKeys, F6DoesNothingWhileRacing) {
  gGameState = 3;
  // With the pause menu closed F6 has no action, so the key is not taken and goes on to the
  // widgets.
  EXPECT_EQ(SimGUI_OnKey(64, 0), 0);
}

}  // namespace
