// The script widget: parsing, the interpreter pass, variables, starts and triggers, the commands
// with their timed steps and argument rules, and the demo's scripted panel on a fake clock.
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/gimage.h"
#include "gui/ginput.h"
#include "gui/gini.h"
#include "gui/gproperty.h"
#include "gui/gscript.h"
#include "gui_core/toolkit_fixture.h"
#include "platform/nfile.h"
#include "platform/sysabort.h"
#include "support/paths.h"

namespace {

// The current time of the fake clock, in ticks. The fixture sets it to 1000 for every test, and
// afterwards only ClockStep moves it.
int32_t gTicks = 0;
int32_t Ticks() { return gTicks; }

// Two registrations of one name: the later one is found.
int gTwiceSeen = 0;
// Objects at namespace scope in one source are constructed in the order of their definitions, so
// this registration comes before the next. The number stored tells which of the two handlers ran.
GScriptCommand gTwiceFirst("TestTwice", [](GScript*, GScriptStatement*, int32_t) { gTwiceSeen = 1; return 1; });
GScriptCommand gTwiceSecond("TestTwice", [](GScript*, GScriptStatement*, int32_t) { gTwiceSeen = 2; return 1; });

// Starts its own script again from inside the script's modal run, once.
int gRestartResult = -1;
// Starts at a value no index in the test can have, so that the 0 expected later must come from the
// restart.
uint32_t gRestartIndex = 99;
// Records what the inner Start returned and where it left the script, before Stop changes the
// state. Without Stop the script would go through its wait again and come back to this command.
GScriptCommand gRestartSelf("TestStartSelf", [](GScript* s, GScriptStatement*, int32_t) {
  gRestartResult = s->Start(0);
  gRestartIndex = s->mCurrent;
  s->Stop();
  return 1;
});

struct Sent {
  int32_t type;
  GEventParam a, b;
};

// Notes the widget events the commands send.
class Probe : public GUI {
 public:
  explicit Probe(GUI* parent = nullptr) : GUI(parent) {}
  const char* GetClassName() const override { return "Probe"; }
  // Keeps events of types 38 to 97 and lets the rest pass unnoted. The base class handles every
  // event either way, so the probe behaves like a plain widget.
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (type >= 38 && type < 98) sent.push_back({type, a, b});
    return GUI::HandleEvent(type, a, b);
  }
  std::vector<Sent> sent;
};

// Moves the fake clock on by a step at every frame and notes where the watched widget stands.
class ClockStep : public GInputDevice {
 public:
  ClockStep(int32_t step, GUI* watched) : GInputDevice(0), step_(step), watched_(watched) {}
  GUI* Update(GUI* root) override {
    // At the fixture's 128 ticks a second, a step of 16 is an eighth of a second.
    gTicks += step_;
    if (watched_) lefts.push_back(watched_->mBounds.left);
    // A modal loop would hang the test if its script never ended. After 2000 frames it is closed
    // with the failure result.
    if (++frames > 2000 && root) root->EndModal(GMODAL_FAILED);  // a runaway test still ends
    return root;
  }
  int32_t step_;
  GUI* watched_;
  std::vector<int32_t> lefts;
  int frames = 0;
};

// Builds a root with two probes, Target and Other, and a script as the child of Target. Tests
// drive the script in two ways: most call Run with a number of ticks, while the modal ones let
// frame handlers move the fake clock.
class ScriptTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    // A rate of 128 makes the usual durations divide evenly: one second is eight passes of 16
    // ticks and half a second is two passes of 32.
    gplat::TIMER_setrate(128);
    root = new TestWidget;
    target = new Probe(root);
    target->SetName("Target");
    sibling = new Probe(root);
    sibling->SetName("Other");
    script = new GScript(target);
  }
  void TearDown() override {
    // The widgets are deleted before the base TearDown, while what the base SetUp prepared is
    // still there for their destructors.
    delete root;
    gplat::TIMER_setrate(0);
    ToolkitTest::TearDown();
  }
  // Parses and starts the script; it is driven by Run from here.
  void Go(const char* text) {
    script->Parse(text);
    script->Start(0);
  }
  // Gives "-" for a statement that was kept without a known command, and also for an index with no
  // statement.
  std::string Name(int i) {
    auto* st = static_cast<GScriptStatement*>(script->mStatements.GetAt(i));
    return st && st->mCommand ? st->mCommand->mName : "-";
  }
  std::string Args(int i) {
    auto* st = static_cast<GScriptStatement*>(script->mStatements.GetAt(i));
    std::string out;
    for (int k = 0; st && k < st->GetArgCount(); ++k) out += (k ? "|" : "") + std::string(st->GetArg(k, nullptr).GetText());
    return out;
  }

  TestWidget* root = nullptr;
  Probe* target = nullptr;
  Probe* sibling = nullptr;
  GScript* script = nullptr;
};

TEST_F(ScriptTest, ParseCutsTrimsAndDropsEmptyAndCommentStatements) {
  struct Case {
    const char* text;
    std::vector<std::string> statements;  // command name, ':' and its arguments joined by '|'
  };
  // A comment runs to the next semicolon and not to the end of its line, so in the third case
  // Hide() is a statement. Empty arguments vanish: "1 , , 2," leaves two. Blanks around a name or
  // an argument are cut, those inside an argument stay, and text after the closing bracket is
  // ignored. A missing closing bracket is accepted. A name without brackets, unknown or in the
  // wrong case is kept as a statement without a command, which matters when the script runs.
  const Case cases[] = {
      {"Hide(); Wait(1); Show();", {"Hide:", "Wait:1", "Show:"}},
      {"Hide();\r\n\n  ;\t;Show();;", {"Hide:", "Show:"}},
      {"// a comment; Hide(); // after the last one", {"Hide:"}},
      {"//Show(); Hide()", {"Hide:"}},
      {"Hide;", {"-:"}},
      {"Move( 1 , , 2,)", {"Move:1|2"}},
      {" SetText (a b ) tail", {"SetText:a b"}},
      {"(Hide)", {"-:"}},
      {"Nothing(a, b)", {"-:"}},
      {"hide()", {"-:"}},
      {"SetText(x", {"SetText:x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    script->Parse(c.text);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < script->mStatements.GetCount(); ++i) got.push_back(Name(i) + ":" + Args(i));
    EXPECT_EQ(got, c.statements) << c.text;
  }
}

TEST_F(ScriptTest, HideWaitShowOnA128HzClock) {
  Go("Hide(); Wait(1); Show();");
  int passes = 0;
  // The limit of 100 passes keeps a wait that never ends from hanging the test.
  while (script->IsRunning() && passes < 100) {
    // Hide and the start of the wait share the first pass, so its 16 ticks already count. The wait
    // is used up in pass 8, as 8 x 16 = 128, and Show runs in that same pass.
    script->Run(16);
    ++passes;
    if (script->IsRunning()) {
      EXPECT_FALSE(target->IsVisible()) << "pass " << passes;
    }
  }
  EXPECT_EQ(passes, 8) << "128 ticks in passes of 16";
  EXPECT_TRUE(target->IsVisible());
  EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED);
  EXPECT_EQ(script->mTicks, 128);
}

TEST_F(ScriptTest, StatementsWithoutACommandStopTheScriptWhereTheyStand) {
  struct Case {
    const char* text;
    const char* textAfter;
    uint32_t index;
  };
  // The statement before the bad one has taken effect, the one after it has not, and the index
  // stays on the bad one. A script that runs out of statements has the index 2, their number, and
  // counts as finished instead of stopped.
  const Case cases[] = {
      {"SetText(a); Bogus(); SetText(b);", "a", 1},
      {"SetText(a); Hide; SetText(b);", "a", 1},
      {"SetText(a); SetText(b)", "b", 2},
  };
  for (const Case& c : cases) {
    // Clears the text of the case before, which could otherwise pass for this one's result.
    target->SetText("");
    Go(c.text);
    script->Run(1);
    EXPECT_STREQ(target->GetText().GetText(), c.textAfter) << c.text;
    EXPECT_EQ(script->mCurrent, c.index) << c.text;
    EXPECT_EQ(script->mRunState, c.index == 2 ? GSCRIPT_FINISHED : GSCRIPT_STOPPED) << c.text;
  }
}

TEST_F(ScriptTest, TheLaterRegistrationOfANameIsUsed) {
  gTwiceSeen = 0;
  Go("TestTwice();");
  script->Run(1);
  EXPECT_EQ(gTwiceSeen, 2);
}

TEST_F(ScriptTest, ArgumentsResolveThroughLocalThenGlobalVariables) {
  script->SetVar("both", "local");
  GScriptSetGlobal("both", "global");
  GScriptSetGlobal("onlyGlobal", "g");
  script->SetVar("onlyLocal", "l");
  struct Case {
    const char* arg;
    const char* value;
  };
  // A local hides a global of the same name, and a word that names no variable stands for itself.
  // Names are compared with their case, so "Both" finds nothing.
  const Case cases[] = {{"both", "local"}, {"onlyGlobal", "g"}, {"onlyLocal", "l"}, {"plain", "plain"}, {"Both", "Both"}};
  for (const Case& c : cases) EXPECT_STREQ(script->ResolveArg(c.arg).GetText(), c.value) << c.arg;

  // An empty value removes; an empty name does nothing.
  script->SetVar("both", "");
  EXPECT_STREQ(script->ResolveArg("both").GetText(), "global");
  script->SetVar("", "x");
  // Only onlyLocal is left: "both" was removed, and the empty name stored nothing.
  EXPECT_EQ(script->mLocals.GetCount(), 1u);
  GScriptSetGlobal("both", "");
  EXPECT_TRUE(GScriptGetGlobal("both").IsEmpty());

  // Command arguments go through the same lookup, so the widget receives the value and not the
  // variable's name.
  Go("SetText(onlyGlobal)");
  script->Run(1);
  EXPECT_STREQ(target->GetText().GetText(), "g");
}

TEST_F(ScriptTest, VariableCommandsReadTheirNameRawAndStoreNothingUnderItsOwnName) {
  script->SetVar("alias", "x");
  GScriptSetGlobal("gv", "1");
  // alias holds "x", so the first Set would store x under x and does nothing, as does Set(y, y).
  // Set(alias, 5) changes alias itself and not x. Set(gv, 7) makes a local that hides the global
  // 1, which is why z becomes 7. UnSet(gv) then takes away the local only, and the global keeps
  // its 1.
  Go("Set(x, alias); Set(y, y); Set(alias, 5); Set(gv, 7); SetGlobal(z, gv); UnSet(gv); UnSetGlobal(nothing);");
  script->Run(1);
  EXPECT_TRUE(script->GetVar("x").IsEmpty()) << "the value resolves to the name";
  EXPECT_TRUE(script->GetVar("y").IsEmpty());
  EXPECT_STREQ(script->GetVar("alias").GetText(), "5") << "the name is not resolved";
  EXPECT_TRUE(script->GetVar("gv").IsEmpty()) << "UnSet removed the local";
  EXPECT_STREQ(GScriptGetGlobal("z").GetText(), "7") << "the local of that name came first";
  EXPECT_STREQ(GScriptGetGlobal("gv").GetText(), "1");
}

TEST_F(ScriptTest, MoveStepsByEvenlyRoundedFractionsAndWaitsUntilItsDurationIsUsed) {
  Go("Move(0, 0, 100, 0, 1); SetText(done)");
  std::vector<int32_t> lefts;
  int waits = 0;
  for (int pass = 0; pass < 8; ++pass) {
    script->Run(16);
    lefts.push_back(target->mBounds.left);
    // While the move is unfinished the index stays on statement 0. The eighth pass completes it
    // and goes on to SetText at once, hence seven waits for eight passes.
    if (script->mCurrent == 0) ++waits;
  }
  // Each pass adds 16/128 of 100, which is 12.5. Halves go to the even neighbour: 12.5 to 12, 37.5
  // to 38, 62.5 to 62, 87.5 to 88.
  EXPECT_EQ(lefts, (std::vector<int32_t>{12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(waits, 7);
  EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED);
  EXPECT_STREQ(target->GetText().GetText(), "done");
  auto* move = static_cast<GScriptStatement*>(script->mStatements.GetAt(0));
  // The statement holds its own progress. If it were left at the end value, a second run would not
  // begin at the start position.
  EXPECT_EQ(move->mProgress, 0) << "ready for the next run";
}

TEST_F(ScriptTest, TimedCommandsAndTheirEndValues) {
  struct Case {
    const char* text;
    int32_t passes;  // of 32 ticks
    GRect bounds;
    uint32_t color;
  };
  target->mColor = 0xFF000000u;
  // One pass is a quarter of a second. Grow over 0.5 seconds is halfway after one pass: 10 to 20
  // gives 15 and 10 to 30 gives 20. The last case halves 2147483647 to 1073741823.5, which rounds
  // to the even 1073741824, and the negative side does the same. GRect takes top first, so the
  // negative number leads there.
  const Case cases[] = {
      {"Fade(FF000000, FF0000FF, 0)", 1, GRect(0, 0, 0, 0), 0xFF0000FFu},
      {"Fade(FF000000, FF0000FF, 0.5)", 1, GRect(0, 0, 0, 0), 0xFF000080u},  // 127.5 to even
      {"Fade(FF0000FF, FF0000FF, 9)", 1, GRect(0, 0, 0, 0), 0xFF0000FFu},    // equal: at once
      {"Fade(nonsense, 00000000, 1)", 4, GRect(0, 0, 0, 0), 0x00000000u},
      {"Grow(10, 10, 20, 30, 0.5)", 1, GRect(0, 0, 15, 20), 0},
      {"Grow(10, 10, 20, 30, 0.5)", 2, GRect(0, 0, 20, 30), 0},
      {"MoveGrow(0, 0, 0, 0, 8, 8, 8, 8, 1)", 2, GRect(4, 4, 4, 4), 0},
      {"Move(0, 0, 2147483647, -2147483647, 0.5)", 1, GRect(-1073741824, 1073741824, 0, 0), 0},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty rectangle, so the size or position left by the one before
    // cannot show up in its result.
    target->mBounds = GRect();
    if (c.color == 0) target->mColor = 0xFF000000u;
    Go(c.text);
    for (int i = 0; i < c.passes; ++i) script->Run(32);
    // Only the property the command changes is compared. In the Fade rows the rectangle is a
    // filler, and in the other rows the colour is.
    const bool fade = std::string(c.text).rfind("Fade", 0) == 0;
    if (fade) {
      EXPECT_EQ(target->mColor, c.color) << c.text;
    } else {
      EXPECT_EQ(target->mBounds, c.bounds) << c.text;
    }
  }
}

TEST_F(ScriptTest, AnglesRatesAndColoursSaturateInsteadOfOverflowing) {
  // Nine statements leave six noted events: SetColor and SetPos change the widget without a noted
  // one, and SetMaxChar(-1) sends none. That count must hold before the entries are read by index.
  Go("SetTransform(90.5); SetTransform(1e12); SetFPS(-1e12); SetFPS(12.5); SetColor(1FFFFFFFFF); "
     "SetPos(99999999999, -99999999999); SetMaxChar(8); SetMaxChar(-1); Transform(0, 10, 0.25)");
  script->Run(16);
  ASSERT_EQ(target->sent.size(), 6u);
  EXPECT_EQ(target->sent[0].type, SIEVENT_ROTATE);
  // Angles and rates travel as fixed point with 16 fraction bits: 90.5 is 90 x 65536 plus half of
  // 65536, which is 32768. Values too large for 32 bits end at the limits, as 1e12 does in the
  // next entry.
  EXPECT_EQ(target->sent[0].a, 90 * 65536 + 32768);
  EXPECT_EQ(target->sent[0].b, 2);
  EXPECT_EQ(target->sent[1].a, INT32_MAX);
  EXPECT_EQ(target->sent[2].type, AIEVENT_SETFPS);
  EXPECT_EQ(target->sent[2].a, INT32_MIN);
  EXPECT_EQ(target->sent[3].a, 12 * 65536 + 32768);
  EXPECT_EQ(target->mColor, 0xFFFFFFFFu);
  EXPECT_EQ(target->mBounds.left, INT32_MAX);
  EXPECT_EQ(target->mBounds.top, INT32_MIN);
  EXPECT_EQ(target->sent[4].type, EEVENT_SETMAXCHARS);
  EXPECT_EQ(target->sent[4].a, 8);
  EXPECT_EQ(target->sent[5].type, SIEVENT_ROTATE) << "the timed turn's first step; no event for -1";
  // A quarter of a second is 32 ticks, so the first pass of 16 is halfway from 0 to 10 degrees and
  // the second arrives.
  EXPECT_EQ(target->sent[5].a, 5 * 65536);
  script->Run(16);
  EXPECT_EQ(target->sent.back().a, 10 * 65536);
  EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED);
}

TEST_F(ScriptTest, IfComparesTextsAndSkipsTwoStatementsWhenFalse) {
  struct Case {
    const char* a;
    const char* op;
    const char* b;
    bool holds;
  };
  // Operands are compared as text: "10" is less than "9" because '1' comes before '9'. The byte E9
  // ranks above 'z', so characters count as unsigned. An operator that is not known lets the
  // condition hold.
  const Case cases[] = {
      {"10", ">", "9", false}, {"9", ">", "10", true},  {"abc", "=", "abc", true}, {"abc", "!=", "abc", false},
      {"a", ">=", "a", true},  {"b", "<", "a", false},  {"a", "<=", "b", true},    {"\xE9", ">", "z", true},
      {"x", "~", "y", true},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("If(") + c.a + ", " + c.op + ", " + c.b + "); Set(r1, y); Set(r2, y); Set(r3, y)";
    // Variables outlive a run of the script. Without this, r1 and r2 from a case that held would
    // still be set in one that does not.
    script->mLocals.RemoveAll();
    Go(text.c_str());
    script->Run(1);
    // A false condition skips exactly the two statements after the If, so r3 is set in either
    // case.
    EXPECT_EQ(script->GetVar("r1").IsEmpty(), !c.holds) << text;
    EXPECT_EQ(script->GetVar("r2").IsEmpty(), !c.holds) << text;
    EXPECT_FALSE(script->GetVar("r3").IsEmpty()) << text;
    EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED) << text;
  }
}

TEST_F(ScriptTest, TargetsJumpsAndEnds) {
  struct Case {
    const char* text;
    int32_t state;
    uint32_t target;  // 0: the parent, 1: the sibling named "Target"'s sibling
  };
  // The script is the target's child: its siblings are none, so it is moved under the root.
  root->AddChild(script);
  target->RemoveChild(script);
  // A sibling that does not exist stops the script before Hide can act on the old target. A jump
  // past the last statement ends the script as finished, while End leaves it stopped.
  const Case cases[] = {
      {"TargetSibling(Other); Hide()", GSCRIPT_FINISHED, 1},
      {"TargetSibling(Missing); Hide()", GSCRIPT_STOPPED, 0},
      {"Goto(5); Hide()", GSCRIPT_FINISHED, 0},
      {"End(); Hide()", GSCRIPT_STOPPED, 0},
  };
  for (const Case& c : cases) {
    // The first case moves the target to the sibling, so each case sets it back to the root.
    script->mTargetId = root->mID;
    sibling->Show(1);
    Go(c.text);
    script->Run(1);
    EXPECT_EQ(script->mRunState, c.state) << c.text;
    EXPECT_EQ(script->mTargetId, c.target ? sibling->mID : root->mID) << c.text;
    // Hide acts on the target of the moment, so the sibling disappears only when TargetSibling
    // found it.
    EXPECT_EQ(sibling->IsVisible(), c.target == 0) << c.text;
  }
}

TEST_F(ScriptTest, WaitNeedsATargetAndGotoGoesOnAtTheNextPass) {
  // The id 0 stands for no widget. Wait is then over at once, and the next statement runs in the
  // same pass.
  script->mTargetId = 0;
  Go("Wait(1); Set(done, 1)");
  script->Run(1);
  EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED) << "no target: no wait";
  EXPECT_STREQ(script->GetVar("done").GetText(), "1");

  script->mTargetId = target->mID;
  script->mLocals.RemoveAll();
  // Indexes count from 0, so Goto(3) lands on Set(m, c) and leaves out Set(n, b). That is why n
  // keeps "a".
  Go("Set(n, a); Goto(3); Set(n, b); Set(m, c)");
  script->Run(1);
  EXPECT_EQ(script->mCurrent, 3u) << "the jump waits for the next pass";
  EXPECT_TRUE(script->GetVar("m").IsEmpty());
  script->Run(1);
  EXPECT_STREQ(script->GetVar("n").GetText(), "a");
  EXPECT_STREQ(script->GetVar("m").GetText(), "c");
}

TEST_F(ScriptTest, OtherScriptsAreFoundByUidTriggeredAndEnded) {
  auto* other = new GScript(sibling);
  other->mUID = "Blink";
  script->mUID = "Self";
  EXPECT_EQ(GScript::FindByUID("Blink"), other);
  EXPECT_EQ(GScript::FindByUID("blink"), nullptr);
  // An empty uid finds nothing, although a script without a uid may well exist.
  EXPECT_EQ(GScript::FindByUID(""), nullptr);
  EXPECT_EQ(GScriptFindChild(sibling), other);
  // Only direct children are searched: both scripts are one level further down, below the probes.
  EXPECT_EQ(GScriptFindChild(root), nullptr);

  // A trigger during a timed move, after the other script was stopped, starts the move over.
  other->Parse("Move(0, 0, 128, 0, 1)");
  other->Start(0);
  other->Run(64);
  EXPECT_EQ(sibling->mBounds.left, 64);
  other->Stop();
  Go("TriggerScript(Blink)");
  script->Run(1);
  EXPECT_EQ(other->mRunState, GSCRIPT_RUNNING);
  other->Run(16);
  // A move that went on from its old progress would stand at 64 + 16 = 80. Sixteen shows that the
  // trigger started it from the beginning.
  EXPECT_EQ(sibling->mBounds.left, 16);
  // EndScript stops the other script but passes over the one that calls it, so the last statement
  // is still reached and the script finishes.
  Go("EndScript(Blink); EndScript(Self); Set(after, 1)");
  script->Run(1);
  EXPECT_EQ(other->mRunState, GSCRIPT_STOPPED);
  EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED) << "a script does not end itself by its uid";
}

TEST_F(ScriptTest, EventsDriveTheScriptAndCarryPointerSizedTexts) {
  script->Parse("Wait(1); Show()");
  EXPECT_EQ(script->DispatchEvent(SCEVENT_START, 0, 0), 1);
  EXPECT_EQ(script->mRunState, GSCRIPT_RUNNING);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_PAUSE, 1, 0), 1);
  EXPECT_EQ(script->mRunState, GSCRIPT_PAUSED);
  // 200 ticks are more than the whole wait of 128, so a script that ignored the pause would show
  // it here.
  script->Run(200);
  EXPECT_EQ(script->mTicks, 0) << "a paused script does not run";
  script->DispatchEvent(SCEVENT_PAUSE, 0, 0);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_SETINDEX, 1, 0), 1);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_GETINDEX, 0, 0), 1);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_SETTARGET, static_cast<GEventParam>(sibling->mID), 0), 1);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_GETTARGET, 0, 0), static_cast<int>(sibling->mID));
  EXPECT_EQ(script->DispatchEvent(SCEVENT_STOP, 0, 0), 1);
  EXPECT_EQ(script->mRunState, GSCRIPT_STOPPED);

  std::string name = "speed";
  std::string value = "fast";
  // Both texts travel as addresses inside the event parameters, so a GEventParam has to be wide
  // enough for a pointer.
  EXPECT_EQ(script->DispatchEvent(SCEVENT_SETVAR, reinterpret_cast<GEventParam>(name.c_str()),
                                  reinterpret_cast<GEventParam>(value.c_str())),
            1);
  EXPECT_EQ(script->DispatchEvent(SCEVENT_SETVAR, 0, 0), 0);
  const char* got = nullptr;
  // The second parameter is the address of a pointer, through which the handler returns the text
  // of the variable.
  EXPECT_EQ(script->DispatchEvent(SCEVENT_GETVAR, reinterpret_cast<GEventParam>(name.c_str()),
                                  reinterpret_cast<GEventParam>(&got)),
            1);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, "fast");
  EXPECT_EQ(script->DispatchEvent(SCEVENT_GETVAR, reinterpret_cast<GEventParam>("none"), 0), 0);
}

TEST_F(ScriptTest, CreateNamesOnlyFilesInsideTheDescriptionFolder) {
  // Static, because a lambda used as a plain function pointer cannot capture a local. Clearing it
  // keeps a repeated run of the test from counting old lines.
  static std::vector<std::string> lines;
  lines.clear();
  GScriptSetLog([](const char* line) { lines.push_back(line); });
  // The description folder is "Sub/"; a file beside it is what a climbing name would reach.
  std::filesystem::create_directories(Path("Sub/In"));
  // The file holds a proper Made section, so that a refusal below is due to the name and not to
  // missing content.
  std::ofstream(Path("Outside.gui")) << "[Made.GScript]\nGScript.mUID=Outside\n";
  GSetDescriptionPath((dir_ + "/Sub/").c_str());
  const std::string absolute = Path("Outside.gui");
  // Covers climbing with either separator, an absolute path, a leading separator, a drive letter,
  // and names that first go down into In and then climb out above Sub.
  const std::string refused[] = {"..\\Outside.gui", "../Outside.gui", absolute, "\\Outside.gui",
                                 "C:\\Outside.gui", "In/../../Outside.gui", "In\\..\\..\\Outside.gui"};
  for (const std::string& file : refused) {
    const std::string text = "Create(" + file + ", Made, GScript)";
    Go(text.c_str());
    script->Run(1);
    EXPECT_EQ(target->FindChild("Made"), nullptr) << file;
    // A refused Create does not stop the script. The log line is the only trace, one for each
    // name.
    EXPECT_EQ(script->mRunState, GSCRIPT_FINISHED) << "done without effect: " << file;
  }
  EXPECT_EQ(lines.size(), std::size(refused));
  GScriptSetLog(nullptr);

  // A name inside the folder, with either separator, creates the widget once.
  std::ofstream(Path("Sub/In/Made.gui")) << "[Made.GScript]\nGScript.mUID=Made\n";
  // The second round names the same file with the other separator and finds Made already there, so
  // target ends with two children and not three.
  for (const char* file : {"In\\Made.gui", "In/Made.gui"}) {
    Go((std::string("Create(") + file + ", Made, GScript)").c_str());
    script->Run(1);
  }
  GUI* made = target->FindChild("Made");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsA("GScript"));
  EXPECT_EQ(target->GetChildCount(), 2u) << "the script and one made widget";
  EXPECT_EQ(GScript::FindByUID("Made"), made);
}

TEST_F(ScriptTest, LoadReadsTheScriptFileAndSaveWritesTheKeysBack) {
  // The first line is a comment only up to its semicolon, so three statements remain.
  std::ofstream(Path("Blink.scr")) << "// blinks;\r\nHide();\r\nWait(0.5);\r\nShow();\r\n";
  std::ofstream(Path("Scripts.gui")) << "[Blink.GScript]\nGScript.mUID=Blinker\nGScript.mScript=Blink.scr\n"
                                        "GScript.mScriptStyle=SCS_TRIGGERONLOAD|SCS_TRIGGERMODAL\n\n"
                                        "[Lost.GScript]\nGScript.mScript=Missing.scr\nGUI.mStyle=GS_TAB\n";
  auto* blink = static_cast<GScript*>(GCreateWidget("Scripts.gui", "Blink", "GScript", target));
  auto* lost = static_cast<GScript*>(GCreateWidget("Scripts.gui", "Lost", "GScript", target));
  ASSERT_NE(blink, nullptr);
  ASSERT_NE(lost, nullptr);
  EXPECT_STREQ(blink->mUID.GetText(), "Blinker");
  EXPECT_EQ(blink->mScriptStyle, SCS_TRIGGERONLOAD | SCS_TRIGGERMODAL);
  EXPECT_EQ(blink->mStatements.GetCount(), 3u);
  // With no target named in its section, a script acts on its parent.
  EXPECT_EQ(blink->mTargetId, target->mID);
  EXPECT_EQ(lost->mStatements.GetCount(), 0u);
  EXPECT_FALSE(lost->IsVisible()) << "a script is never shown";
  EXPECT_FALSE(lost->IsEnabled());
  // A script without statements starts normally and is found to be at its end in the first Run.
  lost->Start(0);
  lost->Run(1);
  EXPECT_EQ(lost->mRunState, GSCRIPT_FINISHED) << "an unreadable file finishes at the first pass";

  {
    // The block ends the property file before the text is read from disk.
    GPropertyFile out("Saved.gui");
    out.SelectSection("Blink.GScript");
    blink->Save(out);
  }
  std::ifstream in(Path("Saved.gui"));
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("GScript.mUID=Blinker"), std::string::npos) << saved;
  EXPECT_NE(saved.find("GScript.mScript=Blink.scr"), std::string::npos) << saved;
  EXPECT_NE(saved.find("GScript.mScriptStyle=SCS_TRIGGERONLOAD|SCS_TRIGGERMODAL"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Hide"), std::string::npos) << "statements are never written";
}

TEST_F(ScriptTest, AStartDuringTheScriptsOwnModalRunOnlyResetsIt) {
  auto* clock = new ClockStep(16, nullptr);
  // Within the modal run only this handler moves the clock. Without it no time would pass and Wait
  // would not end.
  GAddFrameHandler(clock);
  root->BroadcastBegin();
  GProcessEvents();
  // A quarter of a second is 32 ticks, or two frames of 16, after which the script starts itself.
  script->Parse("Wait(0.25); TestStartSelf(); Show()");
  gRestartResult = -1;
  EXPECT_EQ(script->Start(1), 1) << "the modal run's result";
  EXPECT_EQ(gRestartResult, 1);
  // The inner Start returned at once with the index back at 0, and did not open a second modal run
  // inside the first.
  EXPECT_EQ(gRestartIndex, 0u);
  EXPECT_EQ(script->mRunState, GSCRIPT_STOPPED);
  // Far below the 2000 frames at which ClockStep steps in, so the script ended the run by itself.
  EXPECT_LT(clock->frames, 100);
}

// The demo screen's panel: its scripts slide it in when the screen loads and out, modally, when
// the screen's run ends, which returns only once the panel is out.
TEST_F(ScriptTest, TheDemoPanelSlidesInOnLoadAndOutBeforeTheScreenEnds) {
  GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
  auto* panel = new TestWidget(root);
  panel->SetName("Panel");
  // Top 56, left 20, width 240, height 120. The resting place is therefore 20, and at -240 the
  // panel is exactly its own width beyond the left edge.
  panel->mBounds = GRect(56, 20, 240, 120);
  panel->SetChildrenFile("Screens\\DemoPanel.gui");
  ASSERT_EQ(panel->CreateChildren(1), 0);
  ASSERT_NE(GScriptFindChild(panel), nullptr);
  auto* clock = new ClockStep(16, panel);
  GAddFrameHandler(clock);
  root->BroadcastBegin();
  // Twelve frames of 16 ticks are 192 ticks, one and a half seconds, by which time the slide in
  // has arrived.
  for (int i = 0; i < 12; ++i) GUpdate(root);
  ASSERT_GE(clock->lefts.size(), 12u);
  EXPECT_LT(clock->lefts.front(), -200) << "it starts beyond the left edge";
  // The panel may rest between two frames but must not move back.
  for (size_t i = 1; i < clock->lefts.size(); ++i) EXPECT_GE(clock->lefts[i], clock->lefts[i - 1]);
  EXPECT_EQ(panel->mBounds.left, 20);

  // Drops the positions of the way in, so that the middle entry below belongs to the way out.
  clock->lefts.clear();
  // Ends the modal run at its first frame, and only once: the frames after that belong to the exit
  // script, which a second EndModal could disturb.
  struct Ender : public GInputDevice {
    Ender() : GInputDevice(0) {}
    GUI* Update(GUI* w) override {
      if (!done && w) {
        done = true;
        w->EndModal(GMODAL_ACCEPT);
      }
      return w;
    }
    bool done = false;
  };
  GAddFrameHandler(new Ender);
  EXPECT_EQ(root->RunModal(), GMODAL_ACCEPT);
  EXPECT_EQ(panel->mBounds.left, -240) << "the run ended after the exit script";
  ASSERT_GE(clock->lefts.size(), 6u);
  // Halfway through the recorded frames the panel is strictly between its two places, which shows
  // a slide and not a jump.
  EXPECT_LT(clock->lefts[clock->lefts.size() / 2], 20);
  EXPECT_GT(clock->lefts[clock->lefts.size() / 2], -240);
}

// The window's close ends the process from the platform's exit routines, which free the pools with
// a page's scripts still alive and a variable still set; the static objects that go after them
// must not reach into the freed pool (they did: a crash at exit, a use after free under the
// address checker).
TEST_F(ScriptTest, AProcessEndingFromItsExitRoutinesWithLiveScriptsEndsCleanly) {
  // Leaves a variable set on purpose, so that a stored text is still held when the exit routines
  // run.
  GScriptSetGlobal("left", "over");
  // The statement runs in a child process, so deleting the system and exiting do not touch this
  // test's own fixture. The status 42 tells the intended end from a crash or an ordinary exit with
  // 0.
  EXPECT_EXIT(
      {
        // The file system's device threads are not in the forked child: its routine would wait.
        SYS_removeexit(FILESYS_shutdown);
        // The recording system lives in the pool with its maps outside it: freed, so that the leak
        // checker reports nothing of the test's own.
        delete system_;
        SYS_exitstatus(42);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
