// Edit fields and combo boxes drawn by the front-end system on the software driver, after
// scripted typing: a one-line field typed past its width (scrolled with the caret), a password
// field, a wrapped multi-line field with a selection over three lines, and a combo box with its
// list open. The caret blinks on the platform timer: shown for two blink times, hidden for one.
#include <string>

#include "fe_fixture.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace fetest {
namespace {

using EditPixels = SoftTest;

constexpr int32_t kBlink = 68;  // 530 ms in ticks of 128 Hz, the default blink time

GEditText* NewField(GUI* root, const GRect& bounds, uint32_t textStyle, uint32_t editStyle, int32_t palette) {
  auto* f = new GEditText(root);
  f->mStyle |= GS_TAB;
  f->mBounds = bounds;
  f->mTextStyle = textStyle | TS_CLIP | TS_OUTLINE | TS_BACKGROUND;
  f->mEditStyle = editStyle | ETS_PALETTE;
  f->mMargin = 6;
  f->mPalette = palette;
  return f;
}

void Type(GEditText* field, const std::string& text) {
  field->SetFocus();
  for (char c : text) field->PostEvent(GEVENT_CHAR, static_cast<unsigned char>(c), 0);
  GProcessEvents();
}

// Steps the timer until the caret has just turned visible, so that the phases that follow are known.
void StartOfShownPhase(FESystem* system) {
  int guard = 0;
  while (!system->IsCaretHidden() && ++guard < 1000) ++gTicks;
  while (system->IsCaretHidden() && ++guard < 1000) ++gTicks;
}

// The pixel one line below the caret's top, where its line runs.
uint32_t CaretPixel(GEditText* field) {
  const GPoint p = field->CharPosToPoint(field->GetCaretPos());
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  return frame[static_cast<size_t>(p.y + 4) * 800 + static_cast<size_t>(p.x)] & 0xFFFFFFu;
}

TEST_F(EditPixels, TypedFieldsMatchTheirReference) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF283040u);
  const int32_t edit = system_->FindPalette("Edit");

  GEditText* line = NewField(&root, GRect(40, 40, 220, 28), TS_VCENTER, ETS_MULTISELECT, edit);
  GEditText* secret = NewField(&root, GRect(90, 40, 220, 28), TS_VCENTER | TS_PASSWORD, 0, edit);
  GEditText* notes = NewField(&root, GRect(140, 40, 220, 120), TS_WORDWRAP, ETS_MULTISELECT | ETS_WANTRETURN, edit);
  notes->SetText(GString("Wrapped words fill each line of the box; a selection runs over three of them here."));

  auto* box = new GComboBox(&root);
  box->mLayout = 0;
  box->mBounds = GRect(40, 320, 200, 28);
  box->mTextStyle = TS_VCENTER | TS_CLIP | TS_OUTLINE | TS_BACKGROUND;
  box->mEditStyle = ETS_READONLY | ETS_PALETTE | ETS_HIDCARET;
  box->mMargin = 6;
  box->mPalette = edit;
  auto* list = new GListBox(box);
  list->SetName(GString("<LIST>"));
  list->mStyle |= GS_NOTIFY | GS_NOCLIP | GS_NOSCROLL | GS_NOFOCUS;
  list->mBounds = GRect(28, 0, 200, 90);
  list->mPalette = system_->FindPalette("List");
  list->mRowHeight = 18;
  list->mListStyle = LS_DROPDOWN | LS_MENUSELECT | LS_STDBACKROUND;
  auto* column = new GText(list);
  column->SetName(GString("<COLUMN0>"));
  column->mTextStyle = TS_VCENTER;
  column->mMargin = 6;
  column->mBounds = GRect(0, 0, 200, 18);
  for (const char* t : {"Harbour Loop", "Old Town", "Canal Street", "Airfield", "Night Market", "Quarry Run"})
    box->AddString(GString(t), 0, 0);
  box->mMaxVisible = 4;
  root.BroadcastBegin();
  box->SetCurSel(2);
  box->ShowList(1);
  list->DispatchEvent(GEVENT_KEYDOWN, 208, 0);  // the list's own selection moves down one

  Type(secret, "hunter2");
  Type(line, "Typed past the right edge, the text scrolls");

  GSetCursorPos(GPoint(790, 590));
  StartOfShownPhase(system_);
  system_->DrawWidgetTree(&root);
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/gui_fesystem/ref/edit.png", softgfx::ReadPage(2), 800, 600);
  EXPECT_LT(line->mScrollPos.x, 0) << "the line scrolled to keep the caret in view";
  const uint32_t caret = CaretPixel(line);
  EXPECT_EQ(caret, 0xFFE060u);

  // Shown for two blink times, hidden for one, shown again.
  gTicks += 2 * kBlink - 1;
  system_->DrawWidgetTree(&root);
  EXPECT_EQ(CaretPixel(line), caret);
  gTicks += 1;
  system_->DrawWidgetTree(&root);
  EXPECT_NE(CaretPixel(line), caret);
  gTicks += kBlink - 1;
  system_->DrawWidgetTree(&root);
  EXPECT_NE(CaretPixel(line), caret);
  gTicks += 1;
  system_->DrawWidgetTree(&root);
  EXPECT_EQ(CaretPixel(line), caret);

  // The focus on the wrapped field, a selection drawn over three lines by Shift and the arrows.
  Type(notes, "");
  notes->SetCaretPos(14, 1);
  for (int i = 0; i < 2; ++i) notes->DispatchEvent(GEVENT_KEYDOWN, 208, GMOD_LSHIFT);
  notes->DispatchEvent(GEVENT_KEYDOWN, 205, GMOD_LSHIFT);
  StartOfShownPhase(system_);
  system_->DrawWidgetTree(&root);
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/gui_fesystem/ref/edit_selection.png", softgfx::ReadPage(2), 800,
                          600);
  EXPECT_EQ(line->mScrollPos, GPoint(0, 0)) << "a field without the focus shows its text from the start";
}

}  // namespace
}  // namespace fetest
