// The figure-tuning dialog (Screens\AdjustAnimation.gui): it builds with the parts its aids look
// for, runs modally until its Cancel ends the run with 3 (OK and the list change nothing), and
// guiview draws it headless as the reference picture shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/box_fixture.h"
#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

// Presses the named buttons of the modal widget, one a frame from the second frame on.
class Presser : public GInputDevice {
 public:
  explicit Presser(std::vector<const char*> names) : GInputDevice(0), names_(std::move(names)) {}
  GUI* Update(GUI* modal) override {
    ++frames;
    if (modal && frames >= 2 && frames - 2 < static_cast<int>(names_.size())) {
      if (GUI* b = modal->FindChild(names_[frames - 2])) b->DispatchEvent(BEVENT_PRESSED, 0, 0);
    }
    if (modal && frames > 50) modal->EndModal(GMODAL_FAILED);
    return modal;
  }
  int frames = 0;

 private:
  std::vector<const char*> names_;
};

TEST_F(Boxes, TheAnimationDialogRunsUntilItsCancelEndsItWithThree) {
  // The parts under their ground, as the modal widget.
  const char* parts = "Screens\\AdjAnimParts.gui";
  GUI* dialog = GCreateWidgetFromSection(parts, "Ground.GImageBox", page_);
  ASSERT_NE(dialog, nullptr);
  for (const char* section : {"ANIMATIONS.GListBox", "H1.GSliderBar", "S1.GSliderBar", "V1.GSliderBar", "H2.GSliderBar",
                              "S2.GSliderBar", "V2.GSliderBar", "OK.GButton", "Cancel.GButton"})
    ASSERT_NE(GCreateWidgetFromSection(parts, section, dialog), nullptr) << section;
  for (const char* part : {"ANIMATIONS", "H1", "S1", "V1", "H2", "S2", "V2", "OK", "Cancel"})
    EXPECT_NE(dialog->FindChild(part), nullptr) << part;
  EXPECT_TRUE(dialog->FindChild("ANIMATIONS")->IsA("GListBox"));
  EXPECT_TRUE(dialog->FindChild("H1")->IsA("GSliderBar"));
  dialog->BroadcastBegin();
  // OK and a selection change leave the run going; Cancel ends it.
  dialog->FindChild("ANIMATIONS")->DispatchEvent(LEVENT_SELCHANGED, 0, 0);
  auto* presser = new Presser({"OK", "Cancel"});
  GAddFrameHandler(presser);
  EXPECT_EQ(dialog->RunModal(), 3);
  EXPECT_EQ(presser->frames, 3) << "ended on the frame Cancel was pressed, not on OK's";
  GDestroyWidget(dialog);
}

TEST(AdjustAnimationScreen, GuiviewDrawsTheReferencePicture) {
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\AdjustAnimation.gui");
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend/ref/adjustanimation.png", frame, 800, 600);
}

}  // namespace
