// The widget library drawn by the front-end system on the software driver, against a reference
// picture: grey buttons in every state, boxes of every frame style, shape images stretched,
// flipped, turned, rotated, tiled and blended, and wrapped, centred and password texts.
#include <vector>

#include "fe_fixture.h"
#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/gstatictext.h"
#include "gui/gwidget.h"
#include "support/refimage.h"

namespace fetest {
namespace {

using WidgetPixels = SoftTest;

TEST_F(WidgetPixels, ButtonsBoxesAndImagesMatchTheirReference) {
  GInterface root(nullptr);
  // A lighter ground, so that drop shadows show.
  StartScreen(root, 0xFF505868u);

  // Grey buttons: up, focused, down (checked), disabled, down and disabled.
  const char* labels[] = {"Up", "Focus", "Down", "Disabled", "Down, disabled"};
  std::vector<GButton*> buttons;
  for (int i = 0; i < 5; ++i) {
    auto* b = new GButton(&root);
    b->mButtonStyle = BS_GREYBUTTON | BS_CHECK;
    b->mBounds = GRect(20, 20 + 150 * i, 130, 28);
    b->SetText(GString(labels[i]));
    buttons.push_back(b);
  }
  // Boxes of every style.
  const uint32_t boxes[] = {IBS_FILL,   IBS_FILL | IBS_SHADOW, IBS_BUTTON,           IBS_ETCHED,
                            IBS_THINFRAME, IBS_X,              IBS_GOURAUD | IBS_FILL, IBS_SHADOW};
  for (int i = 0; i < 8; ++i) {
    auto* box = new GImageBox(&root);
    box->mBoxStyle = boxes[i];
    box->mBounds = GRect(80, 20 + 95 * i, 80, 60);
    box->mColor = 0xFF4070B0u;
    box->mColorUL = 0xFFE03020u;
    box->mColorUR = 0xFF20C040u;
    box->mColorBR = 0xFF2040E0u;
    box->mColorBL = 0xFFF0F0F0u;
  }
  // Shape images.
  struct Pic {
    uint32_t style;
    int32_t angle;
    const char* shape;
  };
  const Pic pics[] = {{0, 0, "[Demo] norm"},          {SIS_FLIPH, 0, "[Demo] norm"},
                      {SIS_FLIPV, 0, "[Demo] norm"},  {SIS_ROTATE90, 0, "[Demo] norm"},
                      {SIS_ROTATE180, 0, "[Demo] norm"}, {0, 30, "[Demo] norm"},
                      {SIS_TILE, 0, "[Demo] tile"},   {SIS_BLEND_ADD, 0, "[Demo] norm"}};
  for (int i = 0; i < 8; ++i) {
    auto* pic = new GStaticImage(&root);
    pic->mSIStyle = pics[i].style;
    pic->mBounds = GRect(190, 20 + 95 * i, 80, 48);
    ASSERT_EQ(pic->mShape.Load(pics[i].shape), 0);
    if (pics[i].angle) pic->DispatchEvent(SIEVENT_ROTATE, pics[i].angle * 65536, 0);
  }
  // Texts.
  auto* wrapped = new GText(&root);
  wrapped->mTextStyle = TS_WORDWRAP | TS_CENTER | TS_OUTLINE | TS_BACKGROUND;
  wrapped->mMargin = 6;
  wrapped->mBounds = GRect(290, 20, 240, 120);
  wrapped->SetText(GString("A longer text wrapped at its blanks and centred line by line inside an outline."));
  auto* password = new GText(&root);
  password->mTextStyle = TS_PASSWORD | TS_VCENTER | TS_OUTLINE;
  password->mBounds = GRect(430, 20, 240, 30);
  password->SetText(GString("secret"));

  root.BroadcastBegin();
  buttons[1]->SetFocus();
  buttons[2]->SetCheck(1);
  buttons[3]->Enable(0);
  buttons[4]->SetCheck(1);
  buttons[4]->Enable(0);
  for (GButton* b : buttons) b->DispatchEvent(GEVENT_IDLE, 1, 0);

  ExpectScreen(root, "widgets.png");
}

}  // namespace
}  // namespace fetest
