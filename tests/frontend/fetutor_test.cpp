// Tutorials on a started toolkit: step files read and written, the box's buttons per step, the
// four ways a step completes, the end, the resume from the player options and refused files.
#include "frontend/fetutor.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/box_fixture.h"
#include "frontend/fepages.h"
#include "frontend/fei.h"
#include "frontend/gameevents.h"
#include "gui/gini.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

using boxtest::Str;
namespace fs = std::filesystem;

namespace {

// Three steps over two pages: Next on Home, then opening SimRace, then ten seconds on SimRace.
constexpr const char* kThreeSteps =
    "[GLOBAL]\nmTitle=Welcome\n"
    "[0]\nmScreen=Home\nmMessage=Press Next\nmPosition=[40, 50]\nmArrow=<BL>\nmCompleteOn=nextstep\n"
    "[1]\nmScreen=Home\nmMessage=Open the race page\nmArrow=<XX>\nmCompleteOn=screenchange\nmCompleteIf=SimRace\n"
    "[2]\nmScreen=SimRace\nmMessage=Wait here\nmCompleteOn=timeout\nmCompleteIf=10\nmMore=Take your time\n"
    "[3]\nmScreen=SimRace\nmMessage=All done\n";

class Tutor : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    // The description folder: the demo's files beside a tutor folder of the test's own.
    gui_ = env_.path("gui");
    fs::create_directories(gui_ + "/tutor");
    for (const auto& e : fs::directory_iterator(testsupport::SourceDir() + "/data/gui"))
      if (e.path().filename() != "tutor") fs::create_symlink(e.path(), gui_ + "/" + e.path().filename().string());
    GSetDescriptionPath((gui_ + "/").c_str());
    page_->SetName(GString("Home"));
    gPlayerOptions.tutorName[0] = 0;
    gPlayerOptions.tutorStep = 0;
  }
  void TearDown() override {
    gPlayerOptions.tutorName[0] = 0;
    gPlayerOptions.tutorStep = 0;
    Boxes::TearDown();
  }
  void Write(const char* name, const std::string& text) {
    std::ofstream(gui_ + "/tutor/" + name + ".ttr", std::ios::binary) << text;
  }
  VTutor* Box() {
    Tutor_AttachToPage(page_);
    return VTutor::Get();
  }
  static bool Visible(VTutor* t, const char* part) {
    GUI* p = t->FindChild(part);
    return p && !(p->mStyle & (GS_HIDE | GS_DISABLE));
  }
  std::string gui_;
};

TEST_F(Tutor, StepsAreReadUpToTheFirstMissingNumber) {
  Write("gaps", "[GLOBAL]\nmTitle=T\n[0]\nmScreen=Home\n[1]\nmScreen=Home\n[3]\nmScreen=Home\n[extra]\nmScreen=X\n");
  VTutor* t = Box();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->LoadTutorial("gaps", 0), 1);
  EXPECT_EQ(t->GetSteps().size(), 2u);
  EXPECT_EQ(Str(t->mUI), "view.tutor.newbie") << "the default box description";
}

TEST_F(Tutor, NextShowsOnlyOnNextStepAndDoneOnTheLast) {
  Write("three", kThreeSteps);
  VTutor* t = Box();
  ASSERT_EQ(t->LoadTutorial("three", 0), 1);
  struct {
    int step;
    bool next, cancel, more;
    const char* number;
  } cases[] = {{0, true, true, false, "STEP 1/4"},
               {1, false, true, false, "STEP 2/4"},
               {2, false, true, true, "STEP 3/4"},
               {3, true, false, false, "Finished!"}};
  for (const auto& c : cases) {
    t->ShowStep(c.step);
    EXPECT_EQ(Visible(t, "<NEXT>"), c.next) << c.step;
    EXPECT_EQ(Visible(t, "<CANCEL>"), c.cancel) << c.step;
    EXPECT_EQ(Visible(t, "<MORE>"), c.more) << c.step;
    EXPECT_EQ(Str(t->FindChild("<STEP>")->GetText()), c.number);
  }
  EXPECT_EQ(Str(t->FindChild("<NEXT>")->GetText()), Str(FeTextById(gFeTextProvider.FindTextId("kTxtDone"))));
  t->ShowStep(0);
  EXPECT_FALSE(t->FindChild("<BL>")->mStyle & GS_HIDE);
  EXPECT_EQ(t->mBounds.left, 40);
  EXPECT_EQ(t->mBounds.top, 50);
  t->ShowStep(1);  // an arrow that names no part: none shows
  for (const char* a : {"<BL>", "<BR>", "<TL>", "<TR>", "<LB>", "<RB>", "<LT>", "<RT>"})
    EXPECT_TRUE(t->FindChild(a)->mStyle & GS_HIDE) << a;
}

TEST_F(Tutor, ThreeStepsAcrossTwoPagesToTheEnd) {
  Write("three", kThreeSteps);
  ASSERT_EQ(Tutor_Start("three"), 1);
  EXPECT_STREQ(gPlayerOptions.tutorName, "three");
  VTutor* t = VTutor::Get();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetStepIndex(), 0);
  VTutor::SendEvent("nextstep", "x");  // a value the step does not ask for
  EXPECT_EQ(t->GetStepIndex(), 0);
  VTutor::SendEvent("nextstep", "");
  EXPECT_EQ(t->GetStepIndex(), 1);

  // A screen change completes whatever page is shown.
  page_->SetName(GString("Garage"));
  VTutor::SendEvent("screenchange", "Home");
  EXPECT_EQ(t->GetStepIndex(), 1);
  VTutor::SendEvent("screenchange", "SimRace");
  EXPECT_EQ(t->GetStepIndex(), 2);

  // Ten rounded seconds on the step's own page; another page sets the count back.
  page_->SetName(GString("SimRace"));
  t->OnTick(128 * 9);
  EXPECT_TRUE(t->IsVisible());
  page_->SetName(GString("Home"));
  t->OnTick(1);
  EXPECT_FALSE(t->IsVisible());
  EXPECT_EQ(t->GetTickCount(), 0);
  page_->SetName(GString("SimRace"));
  t->OnTick(128 * 9 + 63);  // 9.49 s: 9
  EXPECT_EQ(t->GetStepIndex(), 2);
  t->OnTick(1);  // 9.5 s: 10
  EXPECT_EQ(t->GetStepIndex(), 3);

  // Done on the last step: the tutorial is over by the next tick.
  boxtest::Press(t, "<NEXT>");
  GUpdate(page_);
  t->OnTick(1);
  EXPECT_FALSE(t->HasTutorial());
  EXPECT_STREQ(gPlayerOptions.tutorName, "");
  EXPECT_FALSE(t->IsVisible());
}

TEST_F(Tutor, StepEventMovesByItsValueAndEndsOutsideTheSteps) {
  Write("three", kThreeSteps);
  VTutor* t = Box();
  t->LoadTutorial("three", 0);
  t->DispatchEvent(kFeEventTutorStep, 2, 0);
  EXPECT_EQ(t->GetStepIndex(), 2);
  t->DispatchEvent(kFeEventTutorStep, -3, 0);
  EXPECT_FALSE(t->HasTutorial());
}

TEST_F(Tutor, ANewPageResumesAtTheStoredStep) {
  Write("three", kThreeSteps);
  std::snprintf(gPlayerOptions.tutorName, sizeof gPlayerOptions.tutorName, "three");
  gPlayerOptions.tutorStep = 2;
  VTutor* t = Box();
  ASSERT_TRUE(t->HasTutorial());
  EXPECT_EQ(t->GetStepIndex(), 2);
  EXPECT_EQ(Str(t->FindChild("<MESSAGE>")->GetText()), "Wait here");
  t->ShowStep(1);
  GDestroyWidget(t);  // the page ends: its step is kept
  EXPECT_STREQ(gPlayerOptions.tutorName, "three");
  EXPECT_EQ(gPlayerOptions.tutorStep, 1);
}

TEST_F(Tutor, ABoxWithoutATutorialLeavesTheStoredOneAlone) {
  VTutor* t = Box();  // the login page's box: no persona, no tutorial yet
  ASSERT_FALSE(t->HasTutorial());
  std::snprintf(gPlayerOptions.tutorName, sizeof gPlayerOptions.tutorName, "three");  // the persona's options
  GDestroyWidget(t);
  EXPECT_STREQ(gPlayerOptions.tutorName, "three");
}

TEST_F(Tutor, NamesThatCouldLeaveTheFolderAreRefused) {
  for (const char* bad : {"../x", "a/b", "a\\b", "", "a.b", "new bie"}) {
    EXPECT_FALSE(Tutor_IsValidName(bad)) << bad;
    EXPECT_EQ(Tutor_Start(bad), 0) << bad;
  }
  EXPECT_TRUE(Tutor_IsValidName("newbie_2"));
  EXPECT_FALSE(Tutor_IsValidName(std::string(256, 'a').c_str()));
  // A stored name that is no file name of ours is dropped, not opened.
  std::snprintf(gPlayerOptions.tutorName, sizeof gPlayerOptions.tutorName, "../../etc/passwd");
  VTutor* t = Box();
  EXPECT_FALSE(t->HasTutorial());
  EXPECT_STREQ(gPlayerOptions.tutorName, "");
}

TEST_F(Tutor, BrokenFilesLoadWhatTheyHold) {
  const char* files[] = {
      "[GLOBAL]\nmTitle=T\n[0]\nmScreen=Home\nmPosition=[oops\n[1",
      "[0]\nmPosition=12\nmCompleteOn=\n",
      "",
      "\x01\x02[0\n==\n",
  };
  int n = 0;
  for (const char* text : files) {
    const std::string name = "broken" + std::to_string(n++);
    Write(name.c_str(), text);
    VTutor* t = Box();
    EXPECT_EQ(t->LoadTutorial(name.c_str(), 0), 1) << name;
    t->OnTick(10);
  }
  VTutor* t = Box();
  EXPECT_EQ(t->LoadTutorial("missing", 0), 1);
  EXPECT_TRUE(t->GetSteps().empty());
  t->OnTick(1);  // no step: the tutorial ends
  EXPECT_FALSE(t->HasTutorial());
}

TEST_F(Tutor, SavedFileReadsBackInTheSameOrderInPython) {
  Write("edit", "[GLOBAL]\nmTitle=Edited\n[0]\nmScreen=Home\nmMessage=First\nmPosition=[3, 4]\n");
  VTutor* t = Box();
  ASSERT_EQ(t->LoadTutorial("edit", 0), 1);
  page_->SetName(GString("Garage"));
  t->InsertStep(0);   // before the first
  t->InsertStep(99);  // at the end
  t->RemoveStep(7);   // none such
  ASSERT_EQ(t->GetSteps().size(), 3u);
  ASSERT_EQ(t->SaveTutorial(), 1);
  const std::string path = gui_ + "/tutor/edit.ttr";
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  print(s+':'+','.join(k+'='+c[s][k] for k in c[s]))\n";
  const std::string py = env_.path("read.py");
  std::ofstream(py) << script;
  FILE* p = popen(("python3 " + py + " " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(pclose(p), 0) << out;
  const std::string step = "mCompleteOn=nextstep,mCompleteIf=,mMore=\n";
  EXPECT_EQ(out,
            "GLOBAL:mTitle=Edited,mUI=view.tutor.newbie\n"
            "0:mScreen=Garage,mMessage=,mPosition=[0, 0],mArrow=," + step +
            "1:mScreen=Home,mMessage=First,mPosition=[3, 4],mArrow=,mCompleteOn=,mCompleteIf=,mMore=\n"
            "2:mScreen=Garage,mMessage=,mPosition=[0, 0],mArrow=," + step);
}

}  // namespace
