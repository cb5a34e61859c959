// List boxes drawn by the front-end system on the software driver, against a reference picture:
// a list with grey header buttons, two text columns and a check column, row and column dividers,
// a selection and the standard background; and a scrolled list of variable row heights with a
// disabled row, the focused caret row and its standard scroll bar.
#include <string>

#include "fe_fixture.h"
#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "gui/gstatictext.h"
#include "support/refimage.h"

namespace fetest {
namespace {

using ListPixels = SoftTest;

GText* NewColumn(GUI* list, int32_t column, int32_t left, int32_t width, uint32_t textStyle = 0) {
  auto* t = new GText(list);
  t->SetName(GString(("<COLUMN" + std::to_string(column) + ">").c_str()));
  t->mTextStyle = textStyle | TS_VCENTER;
  t->mMargin = 4;
  t->mBounds = GRect(0, left, width, 18);
  return t;
}

TEST_F(ListPixels, ListsMatchTheirReference) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF505868u);

  // Header buttons sit above the rows, outside the list's own rectangle.
  auto* table = new GListBox(&root);
  table->mBounds = GRect(60, 40, 360, 200);
  table->mPalette = system_->FindPalette("List");
  table->mRowHeight = 18;
  table->mListStyle = LS_STDBACKROUND | LS_DIVIDER | LS_CHECKSELECT | LS_MULTISELECT;
  NewColumn(table, 0, 0, 170);
  NewColumn(table, 1, 170, 130, TS_RIGHT);
  NewColumn(table, 2, 300, 60);
  const char* headers[] = {"Car", "Price", "Sold"};
  for (int c = 0; c < 3; ++c) {
    auto* h = new GButton(table);
    h->SetName(GString(("<HEADER" + std::to_string(c) + ">").c_str()));
    h->mButtonStyle = BS_GREYBUTTON;
    h->mStyle |= GS_NOCLIP;
    h->mBounds = GRect(-22, 0, 10, 20);
    h->SetText(GString(headers[c]));
  }
  auto* check = new GImageBox(table);
  check->SetName(GString("<CHECK2>"));
  check->mBoxStyle = IBS_FILL | IBS_THINFRAME;
  check->mColor = 0xFF40C060u;
  check->mBounds = GRect(3, 324, 12, 12);
  auto* uncheck = new GImageBox(table);
  uncheck->SetName(GString("<UNCHECK2>"));
  uncheck->mBoxStyle = IBS_THINFRAME;
  uncheck->mColor = 0xFFA0A8B8u;
  uncheck->mBounds = GRect(3, 324, 12, 12);
  const char* cars[] = {"Coupe 1972", "Roadster", "Pickup", "Wagon", "Sedan 4 door", "Hatchback", "Van", "Kart"};
  for (int r = 0; r < 8; ++r) {
    GListItem name(cars[r]);
    if (r == 3) name.mFlags |= LIF_DIVIDER;
    table->SetItem(name, r, 0);
    table->SetItem(GListItem(("$" + std::to_string(1200 + 850 * r)).c_str()), r, 1);
    GListItem sold;
    if (r % 3 == 0) sold.mFlags |= LIF_CHECKED;
    table->SetItem(sold, r, 2);
  }

  auto* scrolled = new GListBox(&root);
  scrolled->mBounds = GRect(320, 40, 300, 160);
  scrolled->mPalette = system_->FindPalette("List");
  scrolled->mWidgetStyle = WS_STDVSCROLL;
  scrolled->mListStyle = LS_STDBACKROUND | LS_VARITEM;
  NewColumn(scrolled, 0, 0, 280, TS_WORDWRAP)->mBounds.height = 34;
  for (int r = 0; r < 20; ++r) {
    GListItem item(("Message " + std::to_string(r) + (r % 4 == 1 ? ": a longer line that wraps onto a second" : ""))
                       .c_str());
    item.mHeight = r % 4 == 1 ? 34 : 0;
    if (r == 6) item.mFlags |= LIF_DISABLED;
    scrolled->AddItem(item);
  }

  root.BroadcastBegin();
  table->SelectItem(1, 1);
  table->SetItemSelected(2, 1);
  scrolled->SetFocus();
  scrolled->SelectItem(8, 1);
  GProcessEvents();
  scrolled->SetFocus();

  // Twice: the bar's range arrives in the first frame's layout.
  ExpectScreen(root, "lists.png", 2);
}

}  // namespace
}  // namespace fetest
