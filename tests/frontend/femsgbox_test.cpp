// The front end's message, input and wait boxes on the demo "Generic" box, answered headless.
#include "frontend/femsgbox.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "frontend/box_fixture.h"
#include "frontend/feerrors.h"
#include "frontend/fetext.h"
#include "gui/gbutton.h"
#include "gui/gedittext.h"
#include "host/registry.h"

using boxtest::gAnswer;
using boxtest::gSeen;
using boxtest::Press;
using boxtest::Str;

namespace {

std::string Caption(const char* key) { return Str(FeTextById(gFeTextProvider.FindTextId(key))); }

// Each style's buttons (caption key or none), what each ends the box with, and its keys.
TEST_F(Boxes, EveryStyleOfTheTable) {
  const struct {
    int32_t style;
    const char* caption[3];
    int32_t result[3];
    uint32_t dialogStyle;
  } rows[] = {
      {1, {nullptr, "kTxtOK", nullptr}, {0, 2, 0}, DS_OK | DS_CANCEL},
      {2, {nullptr, "kTxtCancel", nullptr}, {0, 3, 0}, DS_CANCEL},
      {3, {"kTxtOK", nullptr, "kTxtCancel"}, {2, 0, 3}, DS_OK | DS_CANCEL},
      {4, {"kTxtYes", nullptr, "kTxtNo"}, {2, 0, 3}, DS_OK | DS_CANCEL},
      {6, {nullptr, "kTxtQuit", nullptr}, {0, 3, 0}, DS_CANCEL},
      {7, {"kTxtYes", "kTxtNo", "kTxtContinue"}, {2, 3, 4}, DS_CANCEL},
      {8, {nullptr, "kTxtDone", nullptr}, {0, 2, 0}, DS_OK | DS_CANCEL},
      {9, {"kTxtContinue", nullptr, "kTxtCancel"}, {2, 0, 3}, DS_OK | DS_CANCEL},
  };
  const char* names[3] = {"<B1>", "<B2>", "<B3>"};
  for (const auto& row : rows) {
    for (int b = 0; b < 3; ++b) {
      if (!row.caption[b]) continue;
      gSeen.clear();
      gAnswer = [&](GUI* box, int32_t) { return Press(box, names[b]); };
      EXPECT_EQ(FeMessageBox(row.style, "text", "title"), row.result[b]) << "style " << row.style << " " << names[b];
      ASSERT_EQ(gSeen.size(), 1u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gSeen[0].shown[i], row.caption[i] != nullptr) << "style " << row.style << " " << names[i];
        if (row.caption[i]) {
          EXPECT_EQ(gSeen[0].caption[i], Caption(row.caption[i])) << row.style;
        }
      }
      EXPECT_EQ(gSeen[0].dialogStyle, row.dialogStyle) << "style " << row.style;
      EXPECT_EQ(gSeen[0].text, "text");
      EXPECT_EQ(gSeen[0].title, "title");
    }
  }
}

// The cancel key: styles 1 and 8 have one answer, so a cancel is that answer.
TEST_F(Boxes, CancelKeyByStyle) {
  const struct {
    int32_t style, result;
  } rows[] = {{1, 2}, {8, 2}, {2, 3}, {3, 3}, {6, 3}};
  for (const auto& row : rows) {
    gAnswer = [](GUI* box, int32_t) {
      static_cast<GDialog*>(box)->OnKeyDown(1, 0);  // Escape
      return 0;
    };
    EXPECT_EQ(FeMessageBox(row.style, "t", "T"), row.result) << row.style;
  }
  // The wait box takes no key: it ends only when its start callback ends it.
  gAnswer = nullptr;
  EXPECT_EQ(FeMessageBox(5, "t", "T", [](GUI* box) {
              auto* dialog = static_cast<GDialog*>(box);
              EXPECT_EQ(dialog->mDialogStyle, 0u);
              EXPECT_EQ(box->mCursor, 2);
              dialog->OnKeyDown(1, 0);
              dialog->OnKeyDown(28, 0);
              GUpdate(box);
              EXPECT_EQ(box->mResult, 0);
              box->EndModal(4);
            }),
            4);
}

TEST_F(Boxes, CallersOwnButtons) {
  tFeButtonTable two{{GString("Left"), GString(), GString("Right")}, DS_CANCEL};
  gAnswer = [](GUI* box, int32_t) { return Press(box, "<B3>"); };
  EXPECT_EQ(FeMessageBox(16, "t", "T", nullptr, 0.0f, 0, &two), 11);
  EXPECT_TRUE(gSeen[0].shown[0]);
  EXPECT_FALSE(gSeen[0].shown[1]);
  EXPECT_EQ(gSeen[0].caption[2], "Right");
  EXPECT_EQ(gSeen[0].dialogStyle, static_cast<uint32_t>(DS_CANCEL));
  gAnswer = [](GUI* box, int32_t) { return Press(box, "<B1>"); };
  EXPECT_EQ(FeMessageBox(16, "t", "T", nullptr, 0.0f, 0, &two), 9);
  // Without a table the box cannot be set up.
  EXPECT_EQ(FeMessageBox(16, "t", "T"), 7);
}

// Set-up on a box made by hand, to see its geometry.
class BoxSetup : public Boxes {
 protected:
  GMsgBox* Make() {
    return GMsgBox::Create(GString("system\\GDialogs.gui"), GString("Generic"), GString("GMsgBox"), page_,
                           GString("x"), GString("y"));
  }
};

TEST_F(BoxSetup, NoButtonsShortensTheBoxAndAnEmptyTitleMovesTheTextUp) {
  GMsgBox* a = Make();
  GMsgBox* b = Make();
  ASSERT_TRUE(a && b);
  tFeButtonTable none{{GString(), GString(), GString()}, 0};
  const int32_t buttonHeight = a->FindChild("<B1>")->mBounds.height;
  const int32_t titleHeight = a->FindChild("<TITLE>")->mBounds.height;
  ASSERT_EQ(FeSetupMessageBox(a, 1, "text", "title", nullptr), 1);
  ASSERT_EQ(FeSetupMessageBox(b, 16, "text", "", &none), 1);
  for (const char* n : {"<B1>", "<B2>", "<B3>"}) EXPECT_TRUE(b->FindChild(n)->mStyle & GS_HIDE);
  EXPECT_EQ(b->mBounds.height, a->mBounds.height - buttonHeight - titleHeight);
  EXPECT_EQ(b->FindChild("<TEXT>")->mBounds.top, a->FindChild("<TEXT>")->mBounds.top - titleHeight);
  GDestroyWidget(a);
  GDestroyWidget(b);
}

TEST_F(BoxSetup, OptionsAlignTheTextAndShowTheEditField) {
  GMsgBox* plain = Make();
  GMsgBox* input = Make();
  ASSERT_TRUE(plain && input);
  ASSERT_EQ(FeSetupMessageBox(plain, 1, "text", "title", nullptr), 1);
  ASSERT_EQ(FeSetupMessageBox(input, 3 | 0x100 | 0x200, "text", "title", nullptr), 1);
  auto* plainText = static_cast<GText*>(plain->FindChild("<TEXT>"));
  auto* inputText = static_cast<GText*>(input->FindChild("<TEXT>"));
  EXPECT_NE(plainText->mTextStyle & TS_CENTER, 0u);
  EXPECT_EQ(inputText->mTextStyle & (TS_CENTER | TS_RIGHT), 0u);
  GUI* edit = input->FindChild("<EDIT>");
  EXPECT_TRUE(plain->FindChild("<EDIT>")->mStyle & GS_HIDE);
  EXPECT_FALSE(edit->mStyle & GS_HIDE);
  EXPECT_EQ(edit->mBounds.top, inputText->mBounds.GetBottom() + 8);
  EXPECT_EQ(edit->mBounds.left, inputText->mBounds.left);
  EXPECT_EQ(input->mBounds.height, plain->mBounds.height + edit->mBounds.height + 16);
  GDestroyWidget(plain);
  GDestroyWidget(input);
}

TEST_F(BoxSetup, ABoxWithoutItsButtonsIsLeftAlone) {
  GMsgBox* box = Make();
  ASSERT_NE(box, nullptr);
  GDestroyWidget(box->FindChild("<B2>"));
  const int32_t height = box->mBounds.height;
  EXPECT_EQ(FeSetupMessageBox(box, 1, "text", "title", nullptr), 0);
  EXPECT_EQ(box->mBounds.height, height);
  GDestroyWidget(box);
}

// A box that runs a box of its own while it opens (a dialog waiting for the database in its Open)
// still gets its own start, not the inner box's.
int gInnerResult = 0;
void EndFirst(GUI* box) { box->EndModal(kFeBoxFirst); }
void EndThird(GUI* box) { box->EndModal(kFeBoxThird); }
int WaitWhileOpening(GUI*, int32_t, GEventParam, GEventParam) {
  gInnerResult = FeMessageBox(kFeBoxWait, "inner", "", EndFirst);
  return 0;
}

TEST_F(BoxSetup, ABoxOpenedWhileAnotherOpensLeavesTheOuterBoxItsOwnStart) {
  gAnswer = [](GUI*, int32_t) { return 0; };  // only the starts end the boxes
  GMsgBox* outer = Make();
  ASSERT_TRUE(outer);
  ASSERT_EQ(FeSetupMessageBox(outer, kFeBoxCancel, "outer", "", nullptr), 1);
  outer->AddHandler(DEVENT_BEGINMODAL, WaitWhileOpening);
  gInnerResult = 0;
  EXPECT_EQ(FeRunModalBox(outer, EndThird, kFeBoxCancel), kFeBoxThird);
  EXPECT_EQ(gInnerResult, kFeBoxFirst);
  GDestroyWidget(outer);
}

TEST_F(Boxes, TimeOutEndsAnUnansweredBox) {
  gAnswer = [](GUI*, int32_t) { return 0; };  // nobody answers
  boxtest::gTickStep = 4;                     // 1/32 s per tick read
  const int32_t start = boxtest::gTicks;
  EXPECT_EQ(FeMessageBox(1, "t", "T", nullptr, 5.0f), 8);
  const int32_t elapsed = boxtest::gTicks - start;
  EXPECT_GE(elapsed, 5 * 128);
  EXPECT_LT(elapsed, 6 * 128);
}

TEST_F(Boxes, InputBox) {
  GString out("unchanged");
  gAnswer = [](GUI* box, int32_t) {
    auto* edit = static_cast<GEditText*>(box->FindChild("<EDIT>"));
    EXPECT_EQ(Str(edit->GetText()), "start");
    EXPECT_EQ(edit->mFilter, 0x4u);
    edit->SetText("typed");
    return Press(box, "<B3>");  // Cancel
  };
  EXPECT_EQ(FeInputBox(0, "name?", "T", out, "start", 20, 0x4), 3);
  EXPECT_EQ(Str(out), "unchanged");
  EXPECT_TRUE(gSeen[0].shown[0] && gSeen[0].shown[2]);  // style 0 became OK/Cancel
  EXPECT_EQ(gSeen[0].style, 3 | 0x200);
  gAnswer = [](GUI* box, int32_t) {
    box->FindChild("<EDIT>")->SetText("typed");
    return Press(box, "<B1>");
  };
  EXPECT_EQ(FeInputBox(0, "name?", "T", out, nullptr, 0, 0), 2);
  EXPECT_EQ(Str(out), "typed");
}

TEST_F(Boxes, WaitForARequestThatIsAlreadyOver) {
  DbStatusWord done{DB_SUCCESS};
  EXPECT_EQ(FeWaitForRequest(&done, 0, 0, 1, nullptr), 1);
  int block = 0;
  DbStatusWord result{reinterpret_cast<intptr_t>(&block)};
  EXPECT_EQ(FeWaitForRequest(&result, 0, 0, 1, nullptr), 1);
  EXPECT_TRUE(gSeen.empty());
  DbStatusWord failed{92};
  EXPECT_EQ(FeWaitForRequest(&failed, 0, 0, 0, nullptr), 0);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(FeWaitForRequest(&failed, 0, 0, 1, nullptr), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].text, Str(FeErrorText(92)));
  // Without the caller's table a plain failure reads as an internal error.
  DbStatusWord internal{DB_FAILURE};
  gSeen.clear();
  EXPECT_EQ(FeWaitForRequest(&internal, 0, 0, 1, nullptr), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].text, Str(FeErrorText(3)));
}

// The wait loop reads its clock once before it starts and once a look, on the box's own thread:
// there the clock sees what the player sees, and after two looks with the box up it lets the
// database answer.
namespace waitbox {
GUI* gPage = nullptr;
int gLooks = 0, gUp = 0;
std::string gText;
std::promise<void> gTwoLooks;

int64_t Clock() {
  ++gLooks;
  for (uint32_t i = 0; i < gPage->GetChildCount(); ++i) {
    GUI* box = gPage->GetChild(i, GORDER_ID);
    if (!box || !box->IsA("GMsgBox") || !box->IsVisible() || box->mCursor != 2) continue;
    ++gUp;
    if (GUI* text = box->FindChild("<TEXT>")) gText = Str(text->GetText());
  }
  if (gUp == 2) gTwoLooks.set_value();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace waitbox

TEST_F(Boxes, WaitBoxStaysUpWhileThePendingWordIsTwo) {
  waitbox::gPage = page_;
  waitbox::gLooks = waitbox::gUp = 0;
  waitbox::gText.clear();
  waitbox::gTwoLooks = std::promise<void>();
  FeSetWaitClock(waitbox::Clock);
  const uint32_t children = page_->GetChildCount();
  DbStatusWord status{DB_TASK_EXECUTING};
  std::thread database([&, seen = waitbox::gTwoLooks.get_future()] {
    // Bounded, so that a box that never comes up fails the test rather than hanging it.
    EXPECT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no wait box came up";
    DbSetStatus(&status, DB_SUCCESS);
  });
  EXPECT_EQ(FeWaitForRequest(&status, gFeTextProvider.FindTextId("kTxtPleaseWait"), 0, 1, nullptr), 1);
  database.join();
  EXPECT_GE(waitbox::gUp, 2);
  EXPECT_EQ(waitbox::gUp, waitbox::gLooks) << "the box was up on every look until the answer";
  EXPECT_EQ(waitbox::gText, Caption("kTxtPleaseWait"));
  EXPECT_TRUE(gSeen.empty()) << "a success shows nothing after the wait box";
  EXPECT_EQ(page_->mCursor, 0);
  EXPECT_EQ(page_->GetChildCount(), children) << "the box is gone";
}

int64_t gClock = 0;
int64_t Clock() { return gClock += 20000; }  // 20 s per look

TEST_F(Boxes, AWaitGivesUpAfterTheLimit) {
  host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit", 30);
  EXPECT_EQ(FeRequestWaitLimit(), 30000u);
  FeSetWaitClock(Clock);
  DbStatusWord status{DB_TASK_EXECUTING};
  EXPECT_EQ(FeWaitForRequest(&status, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(status.load(), DB_FAILURE_TIMEOUT);
  ASSERT_EQ(gSeen.size(), 1u);  // the wait box ended itself: only the time-out's message is answered
  EXPECT_EQ(gSeen[0].text, Str(FeErrorText(4)));
  // A late answer does not change the word now.
  DbSetStatus(&status, DB_SUCCESS);
  EXPECT_EQ(status.load(), DB_FAILURE_TIMEOUT);

  DbStatusWord pending{DB_TASK_EXECUTING};
  page_->SetCursor(7);
  EXPECT_EQ(FeWaitForPending(&pending, 1, nullptr), 7);
  EXPECT_EQ(pending.load(), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(page_->mCursor, 7);
  host::RegDeleteValue(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit");
  EXPECT_EQ(FeRequestWaitLimit(), 60000u);
}

// The error display: which codes show a box, with which title and text.
TEST_F(Boxes, ShownErrors) {
  const std::string errorTitle = Caption("kTxtError");
  int block = 0;
  for (intptr_t quiet : {intptr_t{0}, intptr_t{1}, intptr_t{2}, intptr_t{93}, reinterpret_cast<intptr_t>(&block)})
    FeShowDbStatusError(quiet, GString("T"), nullptr);
  FeReportError(-51, GString("T"), nullptr);
  FeReportError(0, GString("T"), nullptr);
  FeReportError(3, GString("T"), nullptr);
  EXPECT_TRUE(gSeen.empty());

  const int32_t x = gFeTextProvider.FindTextId("kTxtYes");
  const tFeErrorOverride table[] = {{7, x}, {4, x}, {0, 0}, {8, x}};
  FeShowDbStatusError(7, GString(), table);
  FeShowDbStatusError(8, GString("Mine"), table);  // after the table's end
  FeShowDbStatusError(4, GString("Mine"), table);  // the caller's wording keeps the code
  FeReportError(-2, GString(), nullptr);
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_EQ(gSeen[0].text, "Yes\n(7)");
  EXPECT_EQ(gSeen[0].title, errorTitle);
  EXPECT_EQ(gSeen[0].style, 1);
  EXPECT_EQ(gSeen[1].text, Str(FeErrorText(8)));
  EXPECT_EQ(gSeen[1].title, "Mine");
  EXPECT_EQ(gSeen[2].text, "Yes\n(4)");
  EXPECT_EQ(gSeen[3].text, Str(FeOnlineErrorText(-2)));
  EXPECT_EQ(gSeen[3].style, 0x101);
  EXPECT_EQ(gSeen[3].title, errorTitle);
}

}  // namespace
