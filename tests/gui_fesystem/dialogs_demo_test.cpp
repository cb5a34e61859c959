// The demo installation's dialogs ("system\GDialogs.gui", as the front end loads them): the
// confirmation box runs modally, headless, and ends as it is driven; the generic box the front
// end fills builds with all its parts; the file dialog lists a folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fe_fixture.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/gtogglebutton.h"
#include "support/paths.h"

namespace fetest {
namespace {

// One step per frame of the run, a quarter second (32 ticks) apart.
class Driver : public GInputDevice {
 public:
  // A null step means that the driver only lets time pass, as the time-out case needs.
  explicit Driver(void (*step)(GUI*)) : GInputDevice(0), step_(step) {}
  // Runs the step once, on the second frame, with the dialog that is modal then. A run that
  // nothing ends is closed as failed after 400 frames, 100 seconds of ticks, so a broken dialog
  // fails its case and does not hang the test.
  GUI* Update(GUI* modal) override {
    gTicks += 32;
    if (++frames == 2 && step_) step_(modal);
    if (frames > 400 && modal) modal->EndModal(GMODAL_FAILED);
    return modal;
  }
  int frames = 0;

 private:
  void (*step_)(GUI*);
};

class DemoDialogs : public Test {
 protected:
  // The base set-up comes first, so that the description path set here is the one in force when
  // the dialogs load.
  void SetUp() override {
    Test::SetUp();
    // The demo installation's GUI folder, as built for guiview.
    GSetDescriptionPath((testsupport::BuildDir() + "/demo/Data/GUI/").c_str());
    root = new Plain;
    root->mBounds = GRect(0, 0, 800, 600);
    // The assignment replaces the whole style, so the root has no other flag.
    root->mStyle = GS_MODAL;
    root->BroadcastBegin();
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // Builds the box from the section named by instance, as a child of root, with the title "Demo".
  // The result can be null, so callers check it, and they destroy the box themselves.
  GMsgBox* Box(const char* instance, const char* text) {
    return GMsgBox::Create(GString("system\\GDialogs.gui"), GString(instance), GString("GMsgBox"), root,
                           GString(text), GString("Demo"));
  }
  Plain* root = nullptr;
};

TEST_F(DemoDialogs, ConfirmRunsModallyAndEndsAsDriven) {
  // The steps are lambdas without captures, so that they convert to plain function pointers; they
  // reach widgets through the dialog passed in or through toolkit globals.
  struct Case {
    const char* what;
    void (*step)(GUI*);
    float timeOut;
    int32_t result;
  };
  // Return goes to the widget that has the focus, Escape to the dialog itself, so the two cases
  // test different routes to a result.
  const Case cases[] = {
      {"OK pressed", [](GUI* d) { d->FindChild("<OK>")->DispatchEvent(BEVENT_PRESSED, 0, 0); }, 0.0f, GMODAL_ACCEPT},
      {"Cancel pressed", [](GUI* d) { d->FindChild("<CANCEL>")->DispatchEvent(BEVENT_PRESSED, 0, 0); }, 0.0f,
       GMODAL_CANCEL},
      {"Return", [](GUI* d) { GGetFocus()->DispatchEvent(GEVENT_KEYDOWN, 28, 0); (void)d; }, 0.0f, GMODAL_ACCEPT},
      {"Escape", [](GUI* d) { d->DispatchEvent(GEVENT_KEYDOWN, 1, 0); }, 0.0f, GMODAL_CANCEL},
      {"left alone with a time-out", nullptr, 1.5f, GMODAL_TIMEOUT},
  };
  for (const Case& c : cases) {
    GMsgBox* box = Box("Confirm", "Sell the Kestrel GT for $4,200?");
    ASSERT_NE(box, nullptr) << c.what;
    EXPECT_STREQ(box->FindChild("<TEXT>")->GetText().GetText(), "Sell the Kestrel GT for $4,200?");
    // 1.5 seconds are 192 ticks at 32 per quarter second, about six frames, far below the driver's
    // limit of 400.
    box->mTimeOut = c.timeOut;
    auto* driver = new Driver(c.step);
    GAddFrameHandler(driver);
    EXPECT_EQ(box->RunModal(), c.result) << c.what;
    EXPECT_TRUE(box->TestStyle(GS_HIDE, 0)) << c.what << ": closed after the run";
    // RunModal only hides the box, so each case destroys its own before the next is built.
    GDestroyWidget(box);
  }
}

TEST_F(DemoDialogs, GenericBuildsWithItsSixParts) {
  GMsgBox* box = Box("Generic", "Enter the car's new name");
  ASSERT_NE(box, nullptr);
  for (const char* part : {"<TITLE>", "<TEXT>", "<EDIT>", "<B1>", "<B2>", "<B3>"})
    EXPECT_NE(box->FindChild(part), nullptr) << part;
  EXPECT_TRUE(box->FindChild("<EDIT>")->IsA("GEditText"));
  for (const char* part : {"<B1>", "<B2>", "<B3>"}) EXPECT_TRUE(box->FindChild(part)->IsA("GButton")) << part;
  EXPECT_STREQ(box->FindChild("<TITLE>")->GetText().GetText(), "Demo");
  GDestroyWidget(box);
}

TEST_F(DemoDialogs, TheFileDialogListsAFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(env_.dir()) / "Replays";
  fs::create_directories(folder / "Old");
  // The temporary stream closes here, so the file exists before the dialog reads the folder.
  std::ofstream(folder / "race1.rpl") << "x";
  GFileDialog* d = GFileDialog::Create(GString("system\\GDialogs.gui"), GString("Files"), GString("GFileDialog"),
                                       root, GString(folder.c_str()), GString("*.rpl"), GString(), 0x10 | 0x20, 1);
  ASSERT_NE(d, nullptr);
  auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
  ASSERT_NE(list, nullptr);
  // The pattern filters folders too: only the file matches "*.rpl".
  ASSERT_EQ(list->GetRowCount(), 1);
  EXPECT_STREQ(list->GetItem(0, 0)->mText.GetText(), "race1.rpl");
  GDestroyWidget(d);
}

// Global because the handler is a plain function. Nothing clears it, so another test that uses
// Heard would have to empty it first.
std::vector<std::string> gHeard;
// Writes one event as the widget's name, the event type and both parameters, such as "Laps
// 45(1,2)".
int Heard(GUI* w, int32_t type, GEventParam a, GEventParam b) {
  gHeard.push_back(std::string(w->mName.GetText()) + " " + std::to_string(type) + "(" + std::to_string(a) + "," +
                   std::to_string(b) + ")");
  return 0;
}

TEST_F(DemoDialogs, TheTabsScreenLoadsEachViewAtItsFirstShowingAndSpinsTheLaps) {
  GUI* screen = GCreateWidgetFromSection("Screens\\DemoTabs.gui", "DemoTabs.GInterface", nullptr);
  ASSERT_NE(screen, nullptr);
  screen->CreateChildren(1);
  GUI* laps = screen->FindChild("Laps");
  ASSERT_NE(laps, nullptr);
  // Added before the start broadcast, so a change event sent to Laps while the screen starts or
  // switches tabs would be recorded too and fail the exact comparison at the end.
  laps->AddHandler(SPEVENT_CHANGED, Heard);
  screen->BroadcastBegin();
  GUI* cars = screen->FindChild("CarsView");
  GUI* tracks = screen->FindChild("TracksView");
  ASSERT_TRUE(cars && tracks);
  EXPECT_GT(cars->GetChildCount(), 0u) << "the checked tab's view is loaded at the start";
  EXPECT_EQ(tracks->GetChildCount(), 0u);
  // Pressing the other tab loads its view, shows it and hides the first one.
  screen->FindChild("TracksTab")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_GT(tracks->GetChildCount(), 0u);
  EXPECT_TRUE(cars->TestStyle(GS_HIDE, 0));
  EXPECT_FALSE(tracks->TestStyle(GS_HIDE, 0));

  auto* spin = static_cast<GSpinButton*>(screen->FindChild("LapsSpin"));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->mBuddyId, laps->mID);
  EXPECT_EQ(spin->mValue, 1);
  // The press raises the value from 1 to 2, and the change event arrives at the buddy widget,
  // Laps, with both numbers.
  spin->FindChild("<UP>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gHeard, std::vector<std::string>{"Laps 45(1,2)"});
  // The screen was created without a parent, so it may be deleted directly.
  delete screen;
}

}  // namespace
}  // namespace fetest
