// Dialogs: the ways a modal run ends (parts, keys, joystick, a press outside, the time-out), the
// focus given back, the dialog style's default in description files; message boxes made from a
// section with their text and title; the file dialog browsing folders and its row orders.
#include <filesystem>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

constexpr int32_t kEscape = 1, kReturn = 28, kTab = 15;
// What a saved dialog's section holds: the style its constructor gives.
#define kDialogStyle "GUI.mStyle=GS_DISABLE|GS_HIDE|GS_ABSOLUTE|GS_MODAL\n"

// The clock of these tests. It moves only when Driver adds to it, so elapsed times are exact and
// do not depend on the speed of the machine.
int32_t gTicks = 1000;
int32_t Ticks() { return gTicks; }

// Holds event types alone, without names or arguments: these tests ask which event came and in
// what order.
std::vector<int32_t> gHeard;
int Heard(GUI*, int32_t type, GEventParam, GEventParam) {
  gHeard.push_back(type);
  return 0;
}

// Runs a step per frame of a modal run, a tick apart; ends the run with 7 when the steps run out.
class Driver : public GInputDevice {
 public:
  // The steps are plain function pointers, so lambdas passed here cannot capture; a test that
  // needs its dialog inside a step keeps it in a static.
  explicit Driver(std::vector<void (*)(GUI*)> steps, int32_t ticksPerFrame = 1)
      : GInputDevice(0), steps_(std::move(steps)), ticks_(ticksPerFrame) {}
  GUI* Update(GUI* modal) override {
    // Time moves on before the step runs, so a step sees the clock of its own frame.
    gTicks += ticks_;
    ++frames;
    if (played_ < steps_.size()) {
      // A null step lets its frame pass with nothing done.
      if (steps_[played_]) steps_[played_](modal);
      ++played_;
    } else if (frames > 2000 && modal) {
      // Reached once the steps are used up and more than 2000 frames have run. It turns a run that
      // nothing ends into a failed result, so the test does not hang.
      modal->EndModal(GMODAL_FAILED);
    }
    // The modal widget is handed back unchanged: a driver acts on the dialog through events and
    // does not redirect input.
    return modal;
  }
  // Read by a test after its run to learn how many frames the run took.
  int frames = 0;

 private:
  std::vector<void (*)(GUI*)> steps_;
  size_t played_ = 0;
  int32_t ticks_;
};

// The fixture writes its own description files, replaces the timer's clock and puts a focused
// button behind the dialogs. Tests either call Realize and send one input, or call RunModal with a
// Driver playing the user.
class DialogTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gHeard.clear();
    // The clock starts from the same value in each test, so earlier runs have no influence.
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    // At 128 ticks a second, 32 ticks are a quarter of a second and 128 are one second.
    gplat::TIMER_setrate(128);
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    // Bounds are written as [top, left] width, height. A section that names this file in CHILDREN
    // gets these four parts.
    WriteFile("parts.gui",
              "[<TITLE>.GText]\nGUI.mBounds=[0, 0] 200, 20\n"
              "[<TEXT>.GText]\nGUI.mBounds=[20, 0] 200, 40\n"
              "[<OK>.GButton]\nGUI.mBounds=[70, 10] 80, 20\nGUI.mStyle=GS_NOTIFY|GS_TAB\n"
              "[<CANCEL>.GButton]\nGUI.mBounds=[70, 110] 80, 20\nGUI.mStyle=GS_NOTIFY|GS_TAB\n");
    // Plain has the parts and no dialog style key, so it keeps the constructor's OK and cancel.
    // OkOnly, OutsideCancels and Timed have no parts, so their inputs go to the dialog itself.
    WriteFile("dialogs.gui",
              "[Plain.GDialog]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle "CHILDREN=parts.gui\n"
              "[OkOnly.GDialog]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle "GDialog.mDialogStyle=DS_OK\n"
              "[OutsideCancels.GDialog]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle ""
              "GDialog.mDialogStyle=DS_OK|DS_CANCEL|DS_CANCELONNCHIT\n"
              "[Timed.GDialog]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle "GDialog.mTimeOut=2.5\n"
              "[Box.GMsgBox]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle "CHILDREN=parts.gui\n"
              "[Bare.GMsgBox]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle ""
              "[NotABox.GDialog]\nGUI.mBounds=[100, 100] 200, 100\n" kDialogStyle "CHILDREN=parts.gui\n");
    root = NewRoot();
    root->mStyle = GS_MODAL;
    before = new GButton(root);
    before->SetName(GString("before"));
    before->mBounds = GRect(10, 10, 50, 20);
    root->BroadcastBegin();
    // Something must hold the focus before a dialog opens, or giving it back could not be
    // observed.
    before->SetFocus();
  }
  void TearDown() override {
    delete root;
    // The rate set in SetUp is undone, since the timer belongs to the process and not to the
    // fixture.
    gplat::TIMER_setrate(0);
    Test::TearDown();
  }
  GDialog* Load(const char* instance) {
    GUI* w = GCreateWidget(GString("dialogs.gui"), GString(instance), GString("GDialog"), root);
    EXPECT_NE(w, nullptr) << instance;
    auto* d = static_cast<GDialog*>(w);
    // The begin and end of the run and the two answers are logged; other events leave gHeard
    // alone.
    for (int32_t e : {int32_t{DEVENT_BEGINMODAL}, int32_t{DEVENT_ENDMODAL}, int32_t{WEVENT_ACCEPT},
                      int32_t{WEVENT_CANCEL}})
      d->AddHandler(e, Heard);
    return d;
  }
  // Runs what the queue holds, twice over for what it posts.
  static void Settle() {
    GProcessEvents();
    GProcessEvents();
  }

  TestWidget* root = nullptr;
  GButton* before = nullptr;
};

TEST_F(DialogTest, ConstructedHiddenDisabledModalWithOkAndCancelStyle) {
  GDialog d(nullptr);
  EXPECT_EQ(d.mStyle & 0x8Bu, 0x8Bu);
  // A dialog accepts and cancels unless its section says otherwise, which is why the key cases on
  // "Plain" need no style key.
  EXPECT_EQ(d.mDialogStyle, DS_OK | DS_CANCEL);
  EXPECT_TRUE(d.IsA("GDialog") && d.IsA("GWidget") && d.IsA("GUI"));
  GMsgBox box(nullptr);
  GFileDialog files(nullptr);
  EXPECT_TRUE(box.IsA("GMsgBox") && box.IsA("GDialog") && !box.IsA("GFileDialog"));
  EXPECT_TRUE(files.IsA("GFileDialog") && files.IsA("GDialog") && !files.IsA("GMsgBox"));
}

TEST_F(DialogTest, KeysJoystickAndPartsEndTheRun) {
  // Each case realizes a dialog, delivers one input and lets the queue run: the result stored.
  struct Case {
    const char* what;
    const char* instance;
    int32_t type;  // event sent to the dialog, or 0 for a part's press
    int32_t a, b;
    const char* part;
    int32_t result;
  };
  // Keys and joystick buttons count at their first press: with a repeat count above 0 they do
  // nothing. Joystick button 5 accepts and 6 cancels. A result of 0 means the dialog is still
  // open.
  const Case cases[] = {
      {"Return accepts by default", "Plain", GEVENT_KEYDOWN, kReturn, 0, nullptr, GMODAL_ACCEPT},
      {"Escape cancels by default", "Plain", GEVENT_KEYDOWN, kEscape, 0, nullptr, GMODAL_CANCEL},
      {"a held Return does not accept", "Plain", GEVENT_KEYDOWN, kReturn, 1, nullptr, 0},
      {"a held Escape does not cancel", "Plain", GEVENT_KEYDOWN, kEscape, 3, nullptr, 0},
      {"DS_OK alone: Return accepts", "OkOnly", GEVENT_KEYDOWN, kReturn, 0, nullptr, GMODAL_ACCEPT},
      {"DS_OK alone: Escape does nothing", "OkOnly", GEVENT_KEYDOWN, kEscape, 0, nullptr, 0},
      {"joystick accept", "Plain", GEVENT_JOYDOWN, 5, 0, nullptr, GMODAL_ACCEPT},
      {"joystick cancel", "Plain", GEVENT_JOYDOWN, 6, 0, nullptr, GMODAL_CANCEL},
      {"joystick accept repeated", "Plain", GEVENT_JOYDOWN, 5, 2, nullptr, 0},
      {"DS_OK alone: joystick cancel does nothing", "OkOnly", GEVENT_JOYDOWN, 6, 0, nullptr, 0},
      {"the OK part", "Plain", 0, 0, 0, "<OK>", GMODAL_ACCEPT},
      {"the CANCEL part", "Plain", 0, 0, 0, "<CANCEL>", GMODAL_CANCEL},
      {"WEVENT_ACCEPT from anywhere", "OkOnly", WEVENT_ACCEPT, 0, 0, nullptr, GMODAL_ACCEPT},
      {"WEVENT_CANCEL from anywhere", "OkOnly", WEVENT_CANCEL, 0, 0, nullptr, GMODAL_CANCEL},
  };
  for (const Case& c : cases) {
    GDialog* d = Load(c.instance);
    // Realize opens the dialog without the modal loop, so one input can be examined by itself;
    // closing it again is then up to the test.
    ASSERT_EQ(d->Realize(), 1) << c.what;
    if (c.part) {
      GUI* part = d->FindChild(c.part);
      ASSERT_NE(part, nullptr) << c.what;
      part->DispatchEvent(BEVENT_PRESSED, 0, 0);
    } else if (c.type == WEVENT_ACCEPT || c.type == WEVENT_CANCEL) {
      // Posted to the queue, whereas keys and joystick events are dispatched at once; both kinds
      // are finished after Settle.
      d->PostEvent(c.type, 0, 0);
    } else {
      d->DispatchEvent(c.type, c.a, c.b);
    }
    Settle();
    // The result is read after the queue has run, because ending a dialog posts an exit that
    // stores it.
    EXPECT_EQ(d->mResult, c.result) << c.what;
    d->Unrealize();
    GDestroyWidget(d);
  }
}

TEST_F(DialogTest, EscapeWithoutDsCancelGoesOnToKeyNavigation) {
  // Escape is not a navigation key, but Tab is: with DS_OK alone the dialog's key handling
  // still passes what it does not take on to the widget's navigation.
  GDialog* d = Load("OkOnly");
  // OkOnly loads no parts, so these two buttons are the only tab stops inside.
  auto* first = new GButton(d);
  auto* second = new GButton(d);
  first->SetTabOrder(1);
  second->SetTabOrder(2);
  // Added after the dialog was loaded, so their begin has to be sent by hand.
  first->BroadcastBegin();
  second->BroadcastBegin();
  ASSERT_EQ(d->Realize(), 1);
  EXPECT_EQ(GGetFocusId(), first->mID) << "opening focuses the first tab stop inside";
  // Sent to the dialog, which has no DS_CANCEL: no exit is posted, and the result is still 0 after
  // the queue runs.
  d->DispatchEvent(GEVENT_KEYDOWN, kEscape, 0);
  first->DispatchEvent(GEVENT_KEYDOWN, kTab, 0);
  EXPECT_EQ(GGetFocusId(), second->mID);
  Settle();
  EXPECT_EQ(d->mResult, 0);
  d->Unrealize();
  GDestroyWidget(d);
}

TEST_F(DialogTest, OpensCentredAndClosesAndGivesTheFocusBack) {
  GDialog* d = Load("Plain");
  EXPECT_TRUE(d->TestStyle(GS_HIDE | GS_DISABLE, 0));
  static GDialog* sDialog;
  // The steps cannot capture, so they reach the dialog through this static.
  sDialog = d;
  GAddFrameHandler(new Driver({nullptr, [](GUI*) {
                                 // Open: shown, enabled, centred in the view, the focus inside.
                                 EXPECT_FALSE(sDialog->TestStyle(GS_HIDE | GS_DISABLE, 1));
                                 // The file puts the dialog at 100, 100. Centred in 800 x 600 with
                                 // a size of 200 x 100 it moves to left (800 - 200) / 2 = 300 and
                                 // top (600 - 100) / 2 = 250.
                                 EXPECT_EQ(sDialog->mBounds.left, 300);
                                 EXPECT_EQ(sDialog->mBounds.top, 250);
                                 EXPECT_TRUE(sDialog->IsAncestorOfId(GGetFocusId()));
                                 // The key goes to the focused part, not to the dialog, and still
                                 // ends the run with accept.
                                 sDialog->FindChild("<OK>")->DispatchEvent(GEVENT_KEYDOWN, kReturn, 0);
                               }}));
  EXPECT_EQ(d->RunModal(), GMODAL_ACCEPT);
  EXPECT_EQ(gHeard.front(), DEVENT_BEGINMODAL);
  EXPECT_EQ(gHeard.back(), DEVENT_ENDMODAL);
  EXPECT_TRUE(d->TestStyle(GS_HIDE | GS_DISABLE, 0)) << "closed again";
  EXPECT_EQ(GGetFocusId(), before->mID);
  // The remembered id is cleared once it is used, so a later run cannot return the focus to an old
  // holder.
  EXPECT_EQ(d->mPrevFocusId, 0u);

  // A holder destroyed during the run is skipped: the focus stays where the run left it.
  GAddFrameHandler(new Driver({nullptr, [](GUI* modal) {
                                 // From here on the fixture's pointer "before" refers to a
                                 // destroyed widget and must not be used. The same dialog is run a
                                 // second time, which shows that a closed dialog can be opened
                                 // again.
                                 GDestroyWidget(modal->mParent->FindChild("before"));
                                 modal->PostEvent(WEVENT_CANCEL, 0, 0);
                               }}));
  EXPECT_EQ(d->RunModal(), GMODAL_CANCEL);
  EXPECT_TRUE(d->IsAncestorOfId(GGetFocusId()) || GGetFocusId() == 0);
  GDestroyWidget(d);
}

TEST_F(DialogTest, APressOutsideCancelsOnlyUnderItsStyleAndAtTheFirstPress) {
  struct Case {
    const char* what;
    const char* instance;
    bool inside;
    int32_t count;
    int32_t result;
  };
  const Case cases[] = {
      {"outside", "OutsideCancels", false, 0, GMODAL_CANCEL},
      {"outside, repeated", "OutsideCancels", false, 1, 0},
      {"inside", "OutsideCancels", true, 0, 0},
      {"outside without the style", "Plain", false, 0, 0},
  };
  for (const Case& c : cases) {
    GDialog* d = Load(c.instance);
    ASSERT_EQ(d->Realize(), 1);
    // The layout pass comes before the screen rectangle is read, because the cursor positions are
    // computed from it.
    GUI::Render(root, system_, GRENDER_LAYOUT);
    const GRect r = d->GetScreenRect();
    // The right edge itself is outside; the top-left corner inside.
    GSetCursorPos(c.inside ? GPoint(r.left, r.top) : GPoint(r.left + r.width, r.top));
    gHeard.clear();
    d->DispatchEvent(GEVENT_MOUSEDOWN, 0, c.count);
    if (c.result) {
      // The cancel is dispatched during the mouse-down itself, before the queue has run. The
      // stored result still needs the queue, so it is checked after Settle.
      EXPECT_EQ(gHeard, std::vector<int32_t>{WEVENT_CANCEL}) << c.what << ": dispatched at once";
    }
    Settle();
    EXPECT_EQ(d->mResult, c.result) << c.what;
    d->Unrealize();
    GDestroyWidget(d);
  }
}

TEST_F(DialogTest, TimeOutEndsTheRunWithEightAtTheFirstIdlePastIt) {
  // Frames a quarter second apart (32 ticks at 128 Hz): 2.5 seconds after the realize the
  // idle pass posts the exit, which the next pass's processing stores.
  GDialog* d = Load("Timed");
  // Empties the queue first, so that nothing left from loading can end the run before the
  // time-out.
  Settle();
  auto* driver = new Driver({}, 32);
  GAddFrameHandler(driver);
  EXPECT_EQ(d->RunModal(), GMODAL_TIMEOUT);
  // The time-out is noticed at an idle and a frame is 0.25 s long, so the elapsed time may pass
  // 2.5 by up to one frame. The extra 0.001 allows for float rounding.
  EXPECT_GE(d->mElapsed, 2.5f);
  EXPECT_LT(d->mElapsed, 2.5f + 0.25f + 0.001f);
  // Frame 1 finds no time passed; the idle of frame 11 reaches 10 x 0.25 s and posts the exit,
  // which frame 12 processes.
  EXPECT_EQ(driver->frames, 12);

  // A result stored first wins: the cancel is processed in the same pass whose idle reaches the
  // time-out, before it, so nothing is posted and no stray exit waits in the queue.
  Settle();
  d->mTimeOut = 0.5f;
  // 64 ticks are 0.5 s, so a single step of the clock is enough to reach the time-out.
  GAddFrameHandler(new Driver({[](GUI* modal) { modal->PostEvent(WEVENT_CANCEL, 0, 0); }}, 64));
  EXPECT_EQ(d->RunModal(), GMODAL_CANCEL);
  EXPECT_GE(d->mElapsed, 0.5f) << "the idle pass did reach the time-out";
  Settle();
  // Settle has run the queue once more: an exit posted by the time-out would now have replaced the
  // cancel.
  EXPECT_EQ(d->mResult, GMODAL_CANCEL);

  // Without a time-out the run goes on until something ends it.
  d->mTimeOut = 0.0f;
  // 199 empty frames and an accept at frame 200, a second apart. The bound of 150 seconds leaves
  // room for frames that count no time.
  std::vector<void (*)(GUI*)> steps(200, nullptr);
  steps.back() = [](GUI* modal) { modal->PostEvent(WEVENT_ACCEPT, 0, 0); };
  GAddFrameHandler(new Driver(steps, 128));
  EXPECT_EQ(d->RunModal(), GMODAL_ACCEPT);
  EXPECT_GT(d->mElapsed, 150.0f);
  GDestroyWidget(d);
}

TEST_F(DialogTest, IdleCountsAtLeastOneTick) {
  GDialog d(nullptr);
  // Zero ticks are counted as one, so the elapsed time grows by 1 / 128 = 0.0078125 s even when
  // two idles fall within the same tick.
  d.OnTick(0);
  EXPECT_FLOAT_EQ(d.mElapsed, 1.0f / 128.0f);
  d.ResetClock();
  EXPECT_EQ(d.mElapsed, 0.0f);
}

TEST_F(DialogTest, StyleAndTimeOutKeys) {
  struct Case {
    uint32_t style;
    float timeOut;
    const char* saved;
  };
  // A value equal to its default is not written. A style of 0 differs from the default and is
  // saved as "NULL"; leaving it out would bring OK and cancel back on the next load.
  const Case cases[] = {
      {DS_OK | DS_CANCEL, 0.0f, ""},
      {DS_OK, 2.5f, "GDialog.mDialogStyle=DS_OK\nGDialog.mTimeOut=2.50\n"},
      {0, 0.0f, "GDialog.mDialogStyle=NULL\n"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, so keys saved by the case before cannot be read again.
    WriteFile("saved.gui", "[D.GDialog]\n");
    {
      GDialog d(nullptr);
      d.mDialogStyle = c.style;
      d.mTimeOut = c.timeOut;
      // The inner block ends the life of the property file before the text is read back from disk.
      GPropertyFile file("saved.gui");
      file.SelectSection("D.GDialog");
      d.Save(file);
    }
    std::ifstream in(Path("saved.gui"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Collects just the keys starting with "GDialog."; keys saved by the base classes are left out
    // of the comparison.
    std::string dialogKeys;
    for (size_t at = 0; (at = text.find("GDialog.", at)) != std::string::npos;) {
      // If the last line has no line break, end is npos: substr then takes the rest, and the next
      // find starts at npos and ends the loop.
      const size_t end = text.find('\n', at);
      dialogKeys += text.substr(at, end - at);
      dialogKeys += '\n';
      at = end;
    }
    std::string expected = c.saved;
    // Carriage returns are removed, so the comparison holds whichever line ending the file was
    // saved with.
    for (size_t at; (at = dialogKeys.find('\r')) != std::string::npos;) dialogKeys.erase(at, 1);
    EXPECT_EQ(dialogKeys, expected) << c.style;

    GDialog back(nullptr);
    GPropertyFile file("saved.gui");
    file.SelectSection("D.GDialog");
    back.Load(file);
    // In the first case no key was written, so the default has to come from the constructor; in
    // the third "NULL" has to override it with 0.
    EXPECT_EQ(back.mDialogStyle, c.style);
    EXPECT_FLOAT_EQ(back.mTimeOut, c.timeOut);
  }
}

TEST_F(DialogTest, MessageBoxFromASectionWithTextAndTitle) {
  // After file, section, class and parent come the text and then the title; they land in the parts
  // <TEXT> and <TITLE>.
  GMsgBox* box = GMsgBox::Create(GString("dialogs.gui"), GString("Box"), GString("GMsgBox"), root,
                                 GString("Sell the car?"), GString("Garage"));
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->FindChild("<TEXT>")->GetText().GetText(), "Sell the car?");
  EXPECT_STREQ(box->FindChild("<TITLE>")->GetText().GetText(), "Garage");
  // SetTitle also works after creation and finds the same part.
  box->SetTitle(GString("Workshop"));
  EXPECT_STREQ(box->FindChild("<TITLE>")->GetText().GetText(), "Workshop");
  // The box keeps the id of its OK part, not a pointer to it.
  EXPECT_EQ(box->mOkId, box->FindChildId("<OK>"));
  GDestroyWidget(box);

  // Without the parts, the texts go nowhere.
  GMsgBox* bare = GMsgBox::Create(GString("dialogs.gui"), GString("Bare"), GString("GMsgBox"), root,
                                  GString("t"), GString("x"));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetChildCount(), 0u);
  GDestroyWidget(bare);

  // Another class is refused and destroyed; a missing section gives nothing.
  const int32_t live = GGetWidgetCount();
  EXPECT_EQ(GMsgBox::Create(GString("dialogs.gui"), GString("NotABox"), GString("GDialog"), root, GString("t"),
                            GString("x")),
            nullptr);
  EXPECT_EQ(GGetWidgetCount(), live) << "the refused dialog and its parts are gone";
}

// --- File dialog ---

class FileDialogTest : public DialogTest {
 protected:
  // Adds a real folder tree to the dialog fixture: two folders and four files whose names differ
  // in letter case and extension, one of them without an extension.
  void SetUp() override {
    DialogTest::SetUp();
    namespace fs = std::filesystem;
    fs::create_directories(Path("browse/Cars"));
    fs::create_directories(Path("browse/Tracks"));
    for (const char* f : {"browse/b.txt", "browse/a.gui", "browse/C.bmp", "browse/README", "browse/Cars/kestrel.gui"})
      std::ofstream(Path(f)) << "x";
    WriteFile("files.gui",
              "[Files.GFileDialog]\nGUI.mBounds=[100, 100] 300, 300\n" kDialogStyle "CHILDREN=fileparts.gui\n"
              "[NoList.GFileDialog]\nGUI.mBounds=[100, 100] 300, 300\n" kDialogStyle "CHILDREN=parts.gui\n");
    WriteFile("fileparts.gui",
              "[<FILELIST>.GListBox]\nGUI.mBounds=[0, 0] 300, 250\nGUI.mStyle=GS_NOTIFY|GS_TAB\n"
              "[<OK>.GButton]\nGUI.mBounds=[270, 10] 80, 20\nGUI.mStyle=GS_NOTIFY\n"
              "[<CANCEL>.GButton]\nGUI.mBounds=[270, 110] 80, 20\nGUI.mStyle=GS_NOTIFY\n");
  }
  // Arguments shared by the tests: the start folder is browse, and the given file name "start.txt"
  // is what remains when no row is chosen.
  GFileDialog* Open(const char* instance, int32_t sortMode) {
    return GFileDialog::Create(GString("files.gui"), GString(instance), GString("GFileDialog"), root,
                               GString(Path("browse").c_str()), GString(), GString("start.txt"), 0x10 | 0x20 | 0x80,
                               sortMode);
  }
  // Reads the first column from top to bottom, so the result shows the order as well as the
  // content.
  static std::vector<std::string> Rows(GFileDialog* d) {
    auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
    std::vector<std::string> out;
    for (int32_t r = 0; r < list->GetRowCount(); ++r) out.push_back(list->GetItem(r, 0)->mText.GetText());
    return out;
  }
  // The player picks a row: selected, then the list reports its accept.
  static void Choose(GFileDialog* d, const char* text) {
    auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
    const int32_t row = list->FindString(GString(text), 0);
    // A fatal assertion here leaves this helper and not the calling test. It also keeps -1 from
    // being passed on as a row.
    ASSERT_GE(row, 0) << text;
    // Selected first, because the accept carries no row: the dialog has to look up the selection.
    list->SelectItem(row, 1);
    list->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  }
};

TEST_F(FileDialogTest, ListsTheFolderInTheAskedOrder) {
  struct Case {
    int32_t sortMode;
    std::vector<std::string> rows;
  };
  // Folders come before files in each mode. By name, case is ignored: a.gui, b.txt, C.bmp, README.
  // By type, the extension decides: none, bmp, gui, txt. Mode 3 gives the same order as mode 2, so
  // the 2 wins over the 1.
  const Case cases[] = {
      {1, {"..", "Cars", "Tracks", "a.gui", "b.txt", "C.bmp", "README"}},
      // By type, names without a dot tie (empty extension and stem): the two folders in either
      // order, ".." (stem ".") after them.
      {2, {"Cars", "Tracks", "..", "README", "C.bmp", "a.gui", "b.txt"}},
      {3, {"Cars", "Tracks", "..", "README", "C.bmp", "a.gui", "b.txt"}},
  };
  for (const Case& c : cases) {
    GFileDialog* d = Open("Files", c.sortMode);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> rows = Rows(d);
    // Puts the two tied folders into one fixed order, and only in the modes that sort by type, so
    // in the name mode a wrong order still fails.
    if (c.sortMode & 2 && rows.size() > 2 && rows[0] > rows[1]) std::swap(rows[0], rows[1]);
    EXPECT_EQ(rows, c.rows) << c.sortMode;
    GDestroyWidget(d);
  }
}

TEST_F(FileDialogTest, AFolderRowIsEnteredAndAFileRowAccepts) {
  GFileDialog* d = Open("Files", 1);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Realize(), 1);
  // Accepting a folder row changes the path and fills the list again instead of ending the dialog.
  Choose(d, "Cars");
  Settle();
  EXPECT_EQ(d->mResult, 0) << "a folder keeps the dialog open";
  // The folder name is appended with a backslash, even where the start path uses other separators.
  EXPECT_EQ(std::string(d->GetPath().GetText()), Path("browse") + "\\Cars");
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"..", "kestrel.gui"}));
  // The row is searched in the list as refilled for Cars; a file row stores its name and ends the
  // dialog with accept.
  Choose(d, "kestrel.gui");
  Settle();
  EXPECT_EQ(d->mResult, GMODAL_ACCEPT);
  EXPECT_STREQ(d->GetFileName().GetText(), "kestrel.gui");
  d->Unrealize();
  GDestroyWidget(d);
}

TEST_F(FileDialogTest, WithoutAListOnlyOkAcceptsWithTheGivenName) {
  // This section uses the plain parts, which include <OK> but no <FILELIST>, so pressing OK leaves
  // the given name unchanged.
  GFileDialog* d = Open("NoList", 1);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Realize(), 1);
  d->FindChild("<OK>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  Settle();
  EXPECT_EQ(d->mResult, GMODAL_ACCEPT);
  EXPECT_STREQ(d->GetFileName().GetText(), "start.txt");
  d->Unrealize();
  GDestroyWidget(d);
  // The section exists but describes a message box; a dialog of another class is refused with
  // null.
  EXPECT_EQ(GFileDialog::Create(GString("dialogs.gui"), GString("Box"), GString("GMsgBox"), root, GString("."),
                                GString(), GString(), 0x20, 1),
            nullptr);
}

TEST_F(FileDialogTest, CompareFunctions) {
  // The number is the item's attribute value: 0x10 marks a folder and 0x20 a plain file. "zeta"
  // would sort after the files by name, so its place in front comes from being a folder.
  const GListItem folder("zeta", 0x10), file("Alpha.TXT", 0x20), other("alpha.bmp", 0x20), bare("README", 0x20),
      same("ALPHA.txt", 0x20);
  struct Case {
    const GListItem* a;
    const GListItem* b;
    int32_t byName, byType;
  };
  // A null item sorts last, and two nulls are equal. file and same differ in letter case alone and
  // compare as 0. bare and file separate the two orders: "README" follows "Alpha" by name, giving
  // 1, but having no extension it comes first by type, giving -1.
  const Case cases[] = {
      {nullptr, nullptr, 0, 0},   {nullptr, &file, 1, 1},   {&file, nullptr, -1, -1},
      {&folder, &file, -1, -1},   {&file, &folder, 1, 1},   {&file, &same, 0, 0},
      {&file, &other, 1, 1},      {&other, &file, -1, -1},  {&bare, &file, 1, -1},
  };
  for (const Case& c : cases) {
    // The exact values -1, 0 and 1 are compared, not just the sign.
    EXPECT_EQ(GFileDialog::CompareByName(c.a, c.b, 0), c.byName)
        << (c.a ? c.a->mText.GetText() : "null") << " / " << (c.b ? c.b->mText.GetText() : "null");
    EXPECT_EQ(GFileDialog::CompareByType(c.a, c.b, 0), c.byType)
        << (c.a ? c.a->mText.GetText() : "null") << " / " << (c.b ? c.b->mText.GetText() : "null");
  }
}

}  // namespace
}  // namespace widgets
