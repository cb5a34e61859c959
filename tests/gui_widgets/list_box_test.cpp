// The list box: its parts and description-file keys, what a paint draws and in which colours,
// the drop-down height, the keys, the joystick, type-ahead and the mouse with the events they
// post, the row geometry of fixed and variable rows with EnsureVisible and the scroll kinds, the
// scroll bar it drives, and the scroll fix-up when rows go.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "gui/ginput.h"
#include "gui/gscrollbar.h"
#include "gui/gstatictext.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// The tests' clock in ticks. Nothing advances it but the tests themselves, and SetUp puts it back
// to 1000 and sets 128 ticks a second, so adding 64 is half a second and adding 129 is just over
// one.
int32_t gNow = 1000;
int32_t Now() { return gNow; }

// The one handler NewList hooks to the list's events. What it notes comes back from Posted as text
// of the form id(a,b), which is the form of the expected strings in these tests.
constexpr auto Heard = HeardEvents::Note;

using ListSystem = TextRecordingSystem;

// Modifier bits for the flags argument of key and mouse events. The low bits of the same argument
// carry the repeat count, so kShift | 1 is a repeated press with Shift held and plain 0 is a first
// press.
constexpr int32_t kShift = GMOD_LSHIFT, kCtrl = GMOD_LCTRL;
constexpr int32_t kHome = 199, kUp = 200, kPageUp = 201, kEnd = 207, kDown = 208, kPageDown = 209;

// Runs the list on a system that records its drawing as text lines and on a clock the tests move
// by hand. Input goes straight to the list through DispatchEvent. What comes out is read from two
// records: Log for the drawing and Posted for the events.
class ListBoxTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    // The base SetUp has already made a system, so it is deleted before the recording one takes
    // its place. Afterwards list_system_, measuring_ and system_ point to one object, which may be
    // deleted through only one of them.
    delete system_;
    list_system_ = new ListSystem;
    measuring_ = list_system_;
    system_ = list_system_;
    system_->MakeCurrent();
    HeardEvents::Clear();
    gNow = 1000;
    gplat::TIMER_setrate(128);
    gplat::TIMER_setticksource(Now);
    // Both rectangles are the same, so the view is not scaled: a cursor position and a widget's
    // bounds can be compared number by number.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    // The lists hang under root and go with it. This has to come before the base TearDown, which
    // ends the toolkit and expects no block to be left.
    delete root;
    Test::TearDown();
  }
  // A list at (100, 100), 200 wide and 150 high (10 rows of 15), one template per column.
  GListBox* NewList(uint32_t style, int32_t columns = 1) {
    auto* l = new GListBox(root);
    l->mStyle = GS_TAB;
    l->mListStyle = style;
    l->mBounds = GRect(100, 100, 200, 150);
    // GRect takes top, left, width, height. Column c therefore starts 80 * c from the list's left
    // edge, which puts column 1 at x = 180 on the screen.
    for (int32_t c = 0; c < columns; ++c) NewPart(l, "<COLUMN" + std::to_string(c) + ">", GRect(0, 80 * c, 80, 15));
    // A braced list in a range-for needs a single element type, so the event ids are converted to
    // int32_t one by one.
    for (int32_t e : {int32_t{LEVENT_SELCHANGED}, int32_t{LEVENT_CHECKED}, int32_t{WEVENT_ACCEPT},
                      int32_t{LEVENT_HEADERPRESSED}})
      l->AddHandler(e, Heard);
    return l;
  }
  // The name alone gives a part its role, and the list reads the names in BroadcastBegin, so parts
  // are added before Begin. Style 0 clears whatever style the constructor gave the text widget.
  static GUI* NewPart(GUI* parent, const std::string& name, const GRect& bounds) {
    auto* t = new GText(parent);
    t->SetName(GString(name.c_str()));
    t->mStyle = 0;
    t->mBounds = bounds;
    return t;
  }
  // Each letter in `disabled` names a row, with 'a' for row 0, so "p" disables row 15. Keep n well
  // below 159: there 'a' + r wraps to the zero character, which strchr finds at the end of every
  // string, and the row would be disabled unasked.
  static void Rows(GListBox* l, int32_t n, const char* disabled = "") {
    for (int32_t r = 0; r < n; ++r) {
      GListItem item(("row " + std::to_string(r)).c_str(), r);
      if (std::strchr(disabled, 'a' + r)) item.mFlags |= LIF_DISABLED;
      l->AddItem(item);
    }
  }
  // Starts the list, paints once so the layout is settled, then drains the queue and forgets what
  // was heard. Without the last two steps, events from the start would show up in a test's first
  // Posted().
  void Begin(GListBox* l) {
    l->BroadcastBegin();
    Draw();
    GProcessEvents();
    HeardEvents::Clear();
  }
  void Draw() { GUI::Render(root, system_, 0); }
  // Hands over the events heard since the last call and empties the record, so each check sees
  // only what came after the one before. A bare Posted() throws events away.
  std::vector<std::string> Posted() { return HeardEvents::Take(); }
  // One character per row, row 0 first: "..*." is a list of four rows with only row 2 selected.
  static std::string Selection(const GListBox* l) {
    std::string s;
    for (int32_t r = 0; r < l->GetRowCount(); ++r) s += l->IsSelected(r) ? '*' : '.';
    return s;
  }
  // The cursor over row r of a fixed-row list that is not scrolled.
  static void CursorOnRow(int32_t r, int32_t x = 150) { GSetCursorPos(GPoint(x, 100 + 15 * r + 7)); }

  TestWidget* root = nullptr;
  // The same object as system_, under its own type. It owns nothing and must not be deleted
  // through this pointer.
  ListSystem* list_system_ = nullptr;
};

const std::string kSel = std::to_string(LEVENT_SELCHANGED) + "(0,0)";
const std::string kAccept = std::to_string(WEVENT_ACCEPT) + "(0,0)";

// A part's number sets bit number % 32 in the mask of its kind. Columns 0 and 33 give bits 0 and
// 1, so 0x3; headers 0 and 2 give 0x5; check part 4 gives 0x10. A set bit therefore only says that
// a part may exist, and the getters still look for the exact name.
TEST_F(ListBoxTest, PartsAreFoundByNameWithMasksModulo32) {
  GListBox* l = NewList(0, 0);
  GUI* c0 = NewPart(l, "<COLUMN0>", GRect(0, 10, 50, 15));
  GUI* c33 = NewPart(l, "<COLUMN33>", GRect(0, 60, 50, 15));
  GUI* bare = NewPart(l, "<COLUMN>", GRect(0, 0, 5, 5));
  GUI* h0 = NewPart(l, "<HEADER0>", GRect(-20, 0, 10, 18));
  GUI* h2 = NewPart(l, "<HEADER2>", GRect(-20, 120, 30, 18));
  GUI* check = NewPart(l, "<CHECK4>", GRect(0, 150, 12, 12));
  GUI* uncheck = NewPart(l, "<UNCHECK4>", GRect(0, 150, 12, 12));
  GUI* other = NewPart(l, "caption", GRect(0, 0, 5, 5));
  l->BroadcastBegin();
  EXPECT_EQ(l->mColumnMask, 0x3u) << "column 33 shares bit 1";
  EXPECT_EQ(l->mHeaderMask, 0x5u);
  EXPECT_EQ(l->mCheckMask, 0x10u);
  EXPECT_EQ(l->mUncheckMask, 0x10u);
  EXPECT_EQ(l->GetColumnWidget(0), c0);
  EXPECT_EQ(l->GetColumnWidget(1), nullptr) << "bit 1 is set but no child is called <COLUMN1>";
  EXPECT_EQ(l->GetColumnWidget(33), c33);
  EXPECT_EQ(l->GetCheckWidget(4), check);
  EXPECT_EQ(l->GetUncheckWidget(4), uncheck);
  for (GUI* hidden : {c0, c33, bare, check, uncheck}) EXPECT_FALSE(hidden->IsVisible());
  for (GUI* shown : {h0, h2, other}) EXPECT_TRUE(shown->IsVisible());
  // The header was made with left 0 and width 10. It takes left 10 and width 50 from <COLUMN0> and
  // keeps its own top and height.
  EXPECT_EQ(h0->mBounds, GRect(-20, 10, 50, 18)) << "the header takes its column's left and width";
  EXPECT_EQ(h2->mBounds, GRect(-20, 120, 30, 18)) << "no template: the header keeps its place";

  // A header's press is reported with its column.
  h2->mStyle |= GS_NOTIFY;
  // The 5 given with the press comes back as the event's second value, after the header's column
  // number. The press of the part named "caption" posts nothing, since it is no header.
  l->OnChildNotify(h2, BEVENT_PRESSED, 5, 0);
  l->OnChildNotify(other, BEVENT_PRESSED, 5, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{std::to_string(LEVENT_HEADERPRESSED) + "(2,5)"});
}

// A missing row height key does not leave the constructor's 15 in place: Load then sets 0. Code
// that loads a list has to be ready for that, as the row geometry has no rows to show at height 0.
TEST_F(ListBoxTest, DescriptionFileKeys) {
  GListBox fresh(nullptr);
  EXPECT_EQ(fresh.mRowHeight, 15);
  GListBox loaded(nullptr);
  {
    GPropertyFile f(
        WriteFile("list.gui", "[L.GListBox]\nGListBox.mListStyle=LS_MULTISELECT|LS_STDBACKROUND\nGListBox.mDropRows=4\n")
            .c_str());
    f.SelectSection("L.GListBox");
    loaded.Load(f);
  }
  EXPECT_EQ(loaded.mRowHeight, 0) << "loaded without the key";
  EXPECT_EQ(loaded.mListStyle, LS_MULTISELECT | LS_STDBACKROUND);
  EXPECT_EQ(loaded.mDropRows, 4u);
  loaded.mRowHeight = 18;
  // Saving and loading go through the same property file object, so this shows that what Save
  // writes is what Load understands: the style as flag names joined by '|', the row height 18 and
  // the drop rows 4.
  GListBox again(nullptr);
  {
    GPropertyFile f("list-out.gui");
    f.SelectSection("L.GListBox");
    loaded.Save(f);
    EXPECT_EQ(std::string(f.GetValue("GListBox.mListStyle").GetText()), "LS_MULTISELECT|LS_STDBACKROUND");
    again.Load(f);
  }
  EXPECT_EQ(again.mRowHeight, 18);
  EXPECT_EQ(again.mListStyle, LS_MULTISELECT | LS_STDBACKROUND);
  EXPECT_EQ(again.mDropRows, 4u);
}

// The list derives from both GListModel and GUI, and the two base pointers need not hold the same
// address. Deleting through either one is only defined while both bases have virtual destructors.
TEST_F(ListBoxTest, DeletingThroughEitherBase) {
  GListBox* a = new GListBox(nullptr);
  Rows(a, 3);
  GListModel* model = a;
  delete model;
  GListBox* b = new GListBox(nullptr);
  Rows(b, 3);
  GUI* widget = b;
  delete widget;
  // The fixture's shutdown finds no block left behind.
}

// The scroll offset is -50. Row r is drawn at y = 100 + 15 * r - 50, so row 3 is at 95, row 5 at
// 125 and row 13 at 245. Rows 3 to 13 give eleven texts and the one item in column 1 makes twelve.
TEST_F(ListBoxTest, PaintDrawsRowsFromOneBeforeToOneAfterTheVisible) {
  GListBox* l = NewList(LS_STDBACKROUND | LS_DIVIDER, 2);
  Rows(l, 40);
  l->GetItem(5, 0)->mFlags |= LIF_DIVIDER;
  l->SetItem(GListItem("second"), 5, 1);
  Begin(l);
  // Selecting a row also scrolls it into view, so the scroll offset is set after this call and not
  // before.
  l->SelectItem(5, 1);
  l->mScrollPos.y = -3 * 15 - 5;  // row 3 partly scrolled off
  // Throws away what the paint in Begin recorded, so that the entries checked by index below start
  // with this paint's background.
  Log();
  Draw();
  const std::vector<std::string> log = Log();
  std::vector<std::string> texts;
  for (const std::string& s : log)
    if (s.rfind("text ", 0) == 0) texts.push_back(s);
  // Rows 2 to 13 are painted (first visible 3, ten visible); row 2 lies wholly above the clip, so
  // its template draws nothing. Column 1 draws only where it has an item.
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts.front(), "text row 3 100,95 " + Class(0));
  EXPECT_EQ(texts[2], "text row 5 100,125 " + Class(3)) << "selected, without the focus";
  EXPECT_EQ(texts[10], "text row 13 100,245 " + Class(0)) << "the partly visible row after";
  // Columns are painted one after the other, each over all its rows. That is why the item in
  // column 1 of row 5 comes last, after row 13 of column 0.
  EXPECT_EQ(texts[11], "text second 180,125 " + Class(3));
  // These come first and in this order, under the texts. The divider belongs to row 5 and lies on
  // its last pixel line: 125 + 15 - 1 = 139.
  const std::vector<std::string> expected = {
      "fill 100,100 200x150 " + Class(CLRS_BACKGROUND),
      "frame 100,100 200x150 " + Class(CLRS_EDGE),
      "line 100,139 300,139 " + Class(CLRS_DIVIDOR),
      "fill 100,125 200x15 " + Class(CLRS_HILITE),
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]);
  // Column dividers at each template's right edge, unscrolled.
  EXPECT_NE(std::find(log.begin(), log.end(), "line 180,100 180,250 " + Class(CLRS_DIVIDOR)), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "line 260,100 260,250 " + Class(CLRS_DIVIDOR)), log.end());
  // The templates are hidden again and back in place.
  EXPECT_FALSE(l->GetColumnWidget(0)->IsVisible());
  // One template paints every cell of its column: it is moved to the cell and given the item's
  // text. It has to be put back and emptied afterwards, or the next paint and the header layout
  // would start from the last cell's place.
  EXPECT_EQ(l->GetColumnWidget(1)->mBounds, GRect(0, 80, 80, 15));
  EXPECT_TRUE(l->GetColumnWidget(0)->GetText().IsEmpty());
}

TEST_F(ListBoxTest, CellColoursByState) {
  struct Case {
    const char* what;
    uint32_t listStyle;
    uint32_t style;
    bool focus;
    // Expected colour class for each row. The focus colour goes to the selected caret row only,
    // and a list with GS_NOFOCUS shows it even though it does not have the focus.
    int32_t colors[4];  // rows 0 (plain), 1 (selected caret), 2 (selected), 3 (disabled)
  };
  const Case cases[] = {
      {"plain", LS_MULTISELECT, GS_TAB, false, {CLRS_NORMAL, CLRS_SELECTED, CLRS_SELECTED, CLRS_DISABLED}},
      {"with the focus", LS_MULTISELECT, GS_TAB, true, {CLRS_NORMAL, CLRS_FOCUS, CLRS_SELECTED, CLRS_DISABLED}},
      {"GS_NOFOCUS", LS_MULTISELECT, GS_TAB | GS_NOFOCUS, false,
       {CLRS_NORMAL, CLRS_FOCUS, CLRS_SELECTED, CLRS_DISABLED}},
      {"LS_HIDECARET", LS_MULTISELECT | LS_HIDECARET, GS_TAB, true,
       {CLRS_NORMAL, CLRS_NORMAL, CLRS_NORMAL, CLRS_DISABLED}},
      {"a disabled list", LS_MULTISELECT, GS_TAB | GS_DISABLE, false,
       {CLRS_DISABLED, CLRS_DISABLED, CLRS_DISABLED, CLRS_DISABLED}},
  };
  for (const Case& c : cases) {
    GListBox* l = NewList(c.listStyle);
    Rows(l, 4, "d");
    Begin(l);
    // The order matters: the row selected last becomes the caret, so row 1 has to follow row 2.
    l->SetItemSelected(2, 1);
    l->SetItemSelected(1, 1);  // the caret
    if (c.focus) l->SetFocus();
    l->mStyle = c.style;
    Log();
    Draw();
    std::vector<std::string> colors, highlights;
    for (const std::string& s : Log()) {
      // A text line ends with its colour as eight hex digits, which is the part compared here.
      if (s.rfind("text ", 0) == 0) colors.push_back(s.substr(s.size() - 8));
      if (s.rfind("fill ", 0) == 0) highlights.push_back(s);
    }
    ASSERT_EQ(colors.size(), 4u) << c.what;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(colors[r], Class(c.colors[r])) << c.what << ", row " << r;
    // The two selected rows get a highlight bar even in a disabled list. LS_HIDECARET removes the
    // bars as well as the selected colours.
    EXPECT_EQ(highlights.size(), (c.listStyle & LS_HIDECARET) ? 0u : 2u) << c.what;
    // Without this the next case's paint would record this list's rows too, as both lists hang
    // under root.
    GDestroyWidget(l);
  }
}

TEST_F(ListBoxTest, OwnerDrawnCellsGoThroughEvents) {
  GListBox* l = NewList(LS_OWNERDRAW, 2);
  Rows(l, 2);
  l->SetItem(GListItem("b"), 1, 1);
  // Static because the handler is a lambda without captures, which can still reach a static local.
  // The paint in Begin fills it as well, so it is cleared again before the paint that counts.
  static std::vector<std::string> cells;
  l->AddHandler(LEVENT_DRAWCELL, [](GUI* w, int32_t, GEventParam a, GEventParam b) {
    EXPECT_EQ(reinterpret_cast<GSystem*>(a), GGetSystem());
    // The cell is packed with the column in the high 16 bits and the row in the low 16. "1:2" is
    // column 1, row 2.
    cells.push_back(std::to_string(b >> 16) + ":" + std::to_string(b & 0xFFFF));
    // Returning 0 lets the list draw the cell itself, and 1 tells it that the handler has done so.
    // Only column 1 of row 1 is left to the list, so "b" is the one text in the log.
    return b == ((1 << 16) | 1) ? 0 : 1;  // the default draws only cell (1, 1)
  });
  l->AddHandler(LEVENT_GETCOLOR, [](GUI*, int32_t, GEventParam, GEventParam) { return 0x12345678; });
  Begin(l);
  Log();
  cells.clear();
  Draw();
  std::vector<std::string> texts;
  for (const std::string& s : Log())
    if (s.rfind("text ", 0) == 0) texts.push_back(s);
  // Row 2 is past the end: asked for, drawn by nothing.
  EXPECT_EQ(cells, (std::vector<std::string>{"0:0", "0:1", "0:2", "1:0", "1:1", "1:2"}));
  // The cell is at x = 100 + 80 and y = 100 + 15. Its colour is the one the LEVENT_GETCOLOR
  // handler returned.
  EXPECT_EQ(texts, std::vector<std::string>{"text b 180,115 12345678"});
}

TEST_F(ListBoxTest, ChecksAreDrawnPerCell) {
  GListBox* l = NewList(LS_CHECKSELECT, 1);
  Rows(l, 3);
  l->GetItem(1, 0)->mFlags |= LIF_CHECKED;
  auto* on = new GImageBox(l);
  on->SetName(GString("<CHECK0>"));
  on->mBoxStyle = IBS_FILL;
  on->mColor = 0xFF00FF00u;
  on->mBounds = GRect(1, 2, 12, 12);
  auto* off = new GImageBox(l);
  off->SetName(GString("<UNCHECK0>"));
  off->mBoxStyle = IBS_FILL;
  off->mColor = 0xFFFF0000u;
  off->mBounds = GRect(1, 2, 12, 12);
  Begin(l);
  Log();
  Draw();
  std::vector<std::string> boxes;
  for (const std::string& s : Log())
    if (s.find("FF00FF00") != std::string::npos || s.find("FFFF0000") != std::string::npos) boxes.push_back(s);
  // A check part's bounds count from the row's corner: with left 2 and top 1, row r is drawn at x
  // = 102, y = 101 + 15 * r. The checked row 1 comes first because the check part paints its rows
  // before the uncheck part does.
  EXPECT_EQ(boxes, (std::vector<std::string>{"fill 102,116 12x12 FF00FF00", "fill 102,101 12x12 FFFF0000",
                                             "fill 102,131 12x12 FFFF0000"}));
  EXPECT_FALSE(on->IsVisible());
  EXPECT_EQ(on->mBounds.top, 1);
}

// The height is the smaller of the row count and mDropRows, times the row height: 3 rows with room
// for 5 give 3 * 15 = 45, and an empty list gives 0.
TEST_F(ListBoxTest, DropDownHeight) {
  GListBox* l = NewList(LS_DROPDOWN);
  Rows(l, 3);
  l->mDropRows = 5;
  l->UpdateLayout(system_);
  EXPECT_EQ(l->mBounds.height, 45);
  l->RemoveAll();
  l->UpdateLayout(system_);
  EXPECT_EQ(l->mBounds.height, 0);
  l->SetDropRows(0);
  l->mBounds.height = 77;
  l->UpdateLayout(system_);
  EXPECT_EQ(l->mBounds.height, 77) << "no drop rows: left alone";
  l->mListStyle = 0;
  l->SetDropRows(6);
  EXPECT_EQ(l->mDropRows, 0u) << "only a drop-down list takes drop rows";
}

TEST_F(ListBoxTest, KeysMoveTheCaretAndSelect) {
  struct Case {
    const char* what;
    uint32_t style;
    int32_t rows;
    const char* disabled;
    int32_t caret;  // selected first (-1 none)
    int32_t key, flags;
    int32_t caretAfter;
    const char* selection;  // of the first rows
    bool posted;
  };
  // A page is the ten visible rows. Page Down from 5 aims at 15, which "p" disables, so it goes on
  // to 16; with 12 rows the aim is past the end and the last enabled row, 10, is taken. Page Up is
  // not the mirror image: from 15 it computes 5 and takes the enabled row before it, 4.
  const Case cases[] = {
      {"Down without a selection: the first enabled row", 0, 5, "a", -1, kDown, 0, 1, ".*...", true},
      {"Up without a selection: the last enabled row", 0, 5, "e", -1, kUp, 0, 3, "...*.", true},
      {"Down over a disabled row", 0, 5, "c", 1, kDown, 0, 3, "...*.", true},
      {"Down on the last row does nothing", 0, 5, "", 4, kDown, 0, 4, "....*", false},
      {"Up over a disabled row", 0, 5, "c", 3, kUp, 0, 1, ".*...", true},
      {"Home", 0, 5, "a", 3, kHome, 0, 1, ".*...", true},
      {"End", 0, 5, "e", 1, kEnd, 0, 3, "...*.", true},
      {"Page Down by the visible rows", 0, 30, "p", 5, kPageDown, 0, 16, "", true},
      {"Page Down at the end stops on the last enabled row", 0, 12, "l", 5, kPageDown, 0, 10, "", true},
      {"Page Up goes to the last enabled row before caret - n", 0, 30, "", 15, kPageUp, 0, 4, "", true},
      {"Page Up near the top", 0, 30, "a", 4, kPageUp, 0, 1, ".*", true},
      {"Shift+Down extends from the anchor", LS_MULTISELECT, 6, "", 3, kDown, kShift, 4, "...**.", true},
      {"Shift without multiple selection moves", 0, 6, "", 3, kDown, kShift, 4, "....*.", true},
      {"Ctrl+A selects all, the caret on the last row", LS_MULTISELECT, 4, "b", 0, 30, kCtrl, 3, "*.**", true},
      {"Ctrl+A in a single-selection list", 0, 4, "", 0, 30, kCtrl, 0, "*...", false},
  };
  for (const Case& c : cases) {
    GListBox* l = NewList(c.style);
    Rows(l, c.rows, c.disabled);
    Begin(l);
    if (c.caret >= 0) l->SelectItem(c.caret, 1);
    // Ctrl+A is not handled by a single-selection list and returns 0, which leaves the key to
    // others. The other keys return 1 even when the caret cannot move.
    EXPECT_EQ(l->DispatchEvent(GEVENT_KEYDOWN, c.key, c.flags), c.key == 30 && !c.style ? 0 : 1) << c.what;
    EXPECT_EQ(l->GetCaret(), c.caretAfter) << c.what;
    const std::string sel = Selection(l);
    // Only as many rows as the case spells out are compared. Cases that give no pattern check the
    // selected row through GetCurSel instead.
    EXPECT_EQ(sel.substr(0, std::strlen(c.selection)), c.selection) << c.what;
    if (!*c.selection) {
      EXPECT_EQ(l->GetCurSel(), c.caretAfter) << c.what;
    }
    // Exactly one event is expected for a move. SelectItem above posts nothing itself, or there
    // would be two.
    EXPECT_EQ(Posted() == std::vector<std::string>{kSel}, c.posted) << c.what;
    // Whatever the key did, the caret row must have been scrolled into view.
    EXPECT_GE(l->GetCaret(), l->GetFirstVisibleRow()) << c.what;
    EXPECT_LE(l->GetCaret(), l->GetLastVisibleRow()) << c.what;
    GDestroyWidget(l);
  }
}

TEST_F(ListBoxTest, ShiftRangesKeepTheAnchorAndPlainMovesTakeIt) {
  GListBox* l = NewList(LS_MULTISELECT);
  Rows(l, 8);
  Begin(l);
  l->SelectItem(3, 1);
  l->DispatchEvent(GEVENT_KEYDOWN, kDown, kShift);
  EXPECT_EQ(Selection(l), "...**...");
  EXPECT_EQ(l->GetAnchor(), 3);
  l->DispatchEvent(GEVENT_KEYDOWN, kDown, kShift | 1);  // a repeat moves too
  EXPECT_EQ(Selection(l), "...***..");
  // The range is rebuilt from the anchor on each step and not added to: the caret goes from 5 back
  // to 4 and row 5 is deselected.
  l->DispatchEvent(GEVENT_KEYDOWN, kUp, kShift);
  EXPECT_EQ(Selection(l), "...**...");
  l->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  l->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  EXPECT_EQ(Selection(l), "......*.");
  EXPECT_EQ(l->GetAnchor(), 6);
  EXPECT_EQ(l->GetCaret(), 6);
  l->mListStyle = 0;
  EXPECT_EQ(l->GetAnchor(), -1) << "only a multiple-selection list shows its anchor";
}

TEST_F(ListBoxTest, ReturnSpaceAndTheJoystick) {
  GListBox* l = NewList(LS_CHECKSELECT, 2);
  Rows(l, 3);
  l->SetItem(GListItem("x"), 1, 1);
  NewPart(l, "<CHECK0>", GRect(0, 0, 10, 10));
  NewPart(l, "<CHECK1>", GRect(0, 80, 10, 10));
  Begin(l);
  l->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  EXPECT_TRUE(Posted().empty()) << "Return without a selection";
  l->SelectItem(1, 1);
  l->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  l->DispatchEvent(GEVENT_KEYDOWN, 28, 1);
  EXPECT_EQ(Posted(), std::vector<std::string>{kAccept}) << "repeats are swallowed";

  l->GetItem(1, 1)->mFlags |= LIF_CHECKED;
  l->DispatchEvent(GEVENT_KEYDOWN, 57, 0);
  // Space toggles every enabled check cell of the caret row and posts one event for each. The
  // first value is column * 65536 + row, so 65537 is column 1 of row 1; the second is the new
  // state. Column 0 went on and column 1, which was checked, went off.
  EXPECT_EQ(Posted(), (std::vector<std::string>{std::to_string(LEVENT_CHECKED) + "(1,1)",
                                                std::to_string(LEVENT_CHECKED) + "(65537,0)"}));
  EXPECT_TRUE(l->GetItem(1, 0)->mFlags & LIF_CHECKED);
  EXPECT_FALSE(l->GetItem(1, 1)->mFlags & LIF_CHECKED);
  l->GetItem(1, 1)->mFlags |= LIF_DISABLED;
  l->DispatchEvent(GEVENT_KEYDOWN, 57, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{std::to_string(LEVENT_CHECKED) + "(1,0)"})
      << "a disabled cell is never toggled";
  l->DispatchEvent(GEVENT_KEYDOWN, 57, 1);
  EXPECT_TRUE(Posted().empty()) << "Space acts on the first press only";

  // The joystick: next is Down, accept is Return (first press only).
  l->DispatchEvent(GEVENT_JOYDOWN, GJoyControls.next, 0);
  EXPECT_EQ(l->GetCurSel(), 2);
  l->DispatchEvent(GEVENT_JOYDOWN, GJoyControls.accept, 1);
  l->DispatchEvent(GEVENT_JOYDOWN, GJoyControls.accept, 0);
  // The step to row 2 posts the selection change. Of the two accept presses the one with repeat
  // count 1 is ignored, so one accept follows.
  EXPECT_EQ(Posted(), (std::vector<std::string>{kSel, kAccept}));
}

TEST_F(ListBoxTest, TypeAheadWithinOneSecond) {
  GListBox* l = NewList(LS_WANTKEYINPUT);
  const char* names[] = {"Bravo", "delta", "bob", "Boat", "alpha", "bone"};
  for (const char* n : names) l->AddItem(GListItem(n));
  l->SetItemDisabled(2, true);
  Begin(l);
  l->SetCaret(1, 1);
  l->DispatchEvent(GEVENT_CHAR, 'b', 0);
  // The search starts at the caret, row 1: "delta" does not match, "bob" is disabled, and "Boat"
  // in row 3 does.
  EXPECT_EQ(l->GetCurSel(), 3) << "from the caret on, the disabled row skipped";
  gNow += 64;
  l->DispatchEvent(GEVENT_CHAR, 'O', 0);
  EXPECT_EQ(l->GetCurSel(), 3) << "\"bo\" without case, still the boat";
  gNow += 64;
  l->DispatchEvent(GEVENT_CHAR, 'n', 0);
  EXPECT_EQ(l->GetCurSel(), 5);
  EXPECT_EQ(l->GetCaret(), 5);
  // Reads the field directly because GetAnchor gives -1 for a list without multiple selection,
  // though the anchor is kept there as well.
  EXPECT_EQ(l->mAnchor, 5);
  // One tick more than a second, so the typed text is dropped and 'a' is searched for alone. From
  // row 5 the search wraps past the end and finds "alpha" in row 4.
  gNow += 129;
  l->DispatchEvent(GEVENT_CHAR, 'a', 0);
  EXPECT_EQ(l->GetCurSel(), 4) << "after a pause the search starts over";
  EXPECT_EQ(Posted().size(), 3u) << "the second character found the same row";

  gNow += 200;
  l->mListStyle = 0;
  l->DispatchEvent(GEVENT_CHAR, 'd', 0);
  EXPECT_EQ(l->GetCurSel(), 4) << "without LS_WANTKEYINPUT nothing is searched";

  // FindString's flags.
  EXPECT_EQ(l->FindString(GString("bob"), 0), 2) << "exact, disabled rows included";
  EXPECT_EQ(l->FindString(GString("BOB"), 0), -1) << "exact counts case";
  EXPECT_EQ(l->FindString(GString("bo"), LFS_PREFIX), 2);
  // Without LFS_FROMCARET the search begins at row 0. "bob" in row 2 is passed over here as
  // disabled, and the prefix match ignores case, so "Boat" is found.
  EXPECT_EQ(l->FindString(GString("bo"), LFS_PREFIX | LFS_SKIPDISABLED), 3);
  EXPECT_EQ(l->FindString(GString("b"), LFS_PREFIX | LFS_FROMCARET), 5) << "from the caret (4), wrapping";
  EXPECT_EQ(l->FindString(GString(""), LFS_PREFIX), -1);
  EXPECT_EQ(l->FindString(GString(), LFS_PREFIX), -1);
}

TEST_F(ListBoxTest, MouseClicksSelectOnThePressAndReportOnTheRelease) {
  GListBox* l = NewList(LS_MULTISELECT);
  Rows(l, 8);
  Begin(l);
  CursorOnRow(2);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(Selection(l), "..*.....");
  EXPECT_TRUE(Posted().empty()) << "nothing on the press";
  // The press takes the mouse capture and the release gives it back. The release is where the
  // selection is reported, so a press without one posts no selection change.
  EXPECT_EQ(GGetCaptureId(), l->mID);
  EXPECT_EQ(GGetFocusId(), l->mID);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{kSel});
  EXPECT_EQ(GGetCaptureId(), 0u);

  // Again on the selected row: still reported.
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{kSel});
  // A double click on it accepts at the second press.
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, GMOD_DOUBLECLICK);
  EXPECT_EQ(Posted(), std::vector<std::string>{kAccept});
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  // The accept came with the press, and the release still reports the selection after it. A
  // handler that closes the list on accept has to expect this order.
  EXPECT_EQ(Posted(), std::vector<std::string>{kSel});

  CursorOnRow(5);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, kShift);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  // Shift selects from the anchor, row 2, to the clicked row 5. The Ctrl click that follows
  // toggles only the row under the cursor.
  EXPECT_EQ(Selection(l), "..****..");
  CursorOnRow(3);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, kCtrl);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Selection(l), "..*.**..");
  // The right button moves the caret onto a selected row without changing the selection.
  CursorOnRow(4);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 1, 0);
  l->DispatchEvent(GEVENT_MOUSEUP, 1, 0);
  EXPECT_EQ(Selection(l), "..*.**..");
  EXPECT_EQ(l->GetCaret(), 4);
  Posted();

  // Below the last row of a short list: nothing is selected, the focus is taken.
  l->RemoveAll();
  Rows(l, 2);
  CursorOnRow(3);
  GListBox* other = NewList(0);
  // Moves the focus away first, so that the check below shows the press itself taking it back.
  other->SetFocus();
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Selection(l), "..");
  EXPECT_EQ(GGetFocusId(), l->mID);
  EXPECT_TRUE(Posted().empty()) << "the release reports only while a row is selected";
}

TEST_F(ListBoxTest, MenuListsFollowTheMouseAndAcceptOnRelease) {
  GListBox* l = NewList(LS_MENUSELECT);
  Rows(l, 5);
  Begin(l);
  CursorOnRow(1);
  l->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
  EXPECT_EQ(Selection(l), ".*...");
  CursorOnRow(3);
  l->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
  l->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
  // Three moves but two events: a move within the row that is already selected posts nothing.
  EXPECT_EQ(Posted(), (std::vector<std::string>{kSel, kSel}));
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, GMOD_DOUBLECLICK);  // no double-click accept in a menu
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{kAccept});
}

TEST_F(ListBoxTest, CheckClicksToggleOneCellAndLeaveTheSelection) {
  GListBox* l = NewList(LS_CHECKSELECT, 2);
  Rows(l, 4, "d");
  for (int32_t r = 0; r < 4; ++r) l->SetItem(GListItem("c"), r, 1);
  l->GetItem(2, 1)->mFlags |= LIF_DISABLED;
  NewPart(l, "<CHECK1>", GRect(0, 170, 12, 12));
  Begin(l);
  l->SelectItem(0, 1);
  // The check part spans x from 100 + 170 = 270 up to 282, so 275 hits it. The click is tested
  // against the check part's own bounds, which here lie outside the column template's 180 to 260.
  CursorOnRow(1, 275);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Posted(), std::vector<std::string>{std::to_string(LEVENT_CHECKED) + "(65537,1)"});
  EXPECT_TRUE(l->GetItem(1, 1)->mFlags & LIF_CHECKED);
  EXPECT_EQ(Selection(l), "*...");
  EXPECT_EQ(GGetFocusId(), l->mID);
  struct Case {
    const char* what;
    int32_t row;
    int32_t flags;
  };
  for (const Case& c : {Case{"a disabled cell", 2, 0}, Case{"a disabled row", 3, 0}, Case{"a repeat", 1, 1}}) {
    CursorOnRow(c.row, 275);
    const uint32_t before = l->GetItem(c.row, 1)->mFlags;
    l->DispatchEvent(GEVENT_MOUSEDOWN, 0, c.flags);
    l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(l->GetItem(c.row, 1)->mFlags, before) << c.what;
    // These clicks may still act as ordinary ones and post a selection change, so only check
    // events are ruled out.
    for (const std::string& e : Posted()) EXPECT_EQ(e.find(std::to_string(LEVENT_CHECKED) + "("), std::string::npos) << c.what;
  }
  CursorOnRow(1, 120);  // beside the check part: an ordinary click
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(Selection(l), ".*..");
}

TEST_F(ListBoxTest, DraggingBelowTheListScrollsOneRowPerRepeat) {
  GListBox* l = NewList(0);
  Rows(l, 30);
  Begin(l);
  CursorOnRow(9);
  // The press on the list takes the capture, and scrolling depends on it. With the cursor above or
  // below the list, each repeated press then scrolls one row towards it: twice down to row 2, once
  // up to row 1.
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  GSetCursorPos(GPoint(150, 300));
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 1);
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 2);
  EXPECT_EQ(l->GetFirstVisibleRow(), 2);
  GSetCursorPos(GPoint(150, 50));
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 3);
  EXPECT_EQ(l->GetFirstVisibleRow(), 1);
  l->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  GSetCursorPos(GPoint(150, 300));
  l->DispatchEvent(GEVENT_MOUSEDOWN, 0, 4);
  EXPECT_EQ(l->GetFirstVisibleRow(), 1) << "without the capture nothing scrolls";
}

TEST_F(ListBoxTest, FixedRowGeometryAndScrollKinds) {
  GListBox* l = NewList(0);
  Rows(l, 30);
  EXPECT_EQ(l->GetVisibleRowCount(), 10);
  EXPECT_EQ(l->GetFirstVisibleRow(), 0);
  EXPECT_EQ(l->GetLastVisibleRow(), 9);
  // The offset is zero or negative as the list scrolls down. 20 / 15 is cut to 1, so a partly
  // hidden row counts as the first visible one.
  l->mScrollPos.y = -20;
  EXPECT_EQ(l->GetFirstVisibleRow(), 1) << "truncated";
  l->mScrollPos.y = 0;
  struct Case {
    int32_t kind, value;
    int32_t first;
  };
  // Each from the state the one before left.
  const Case cases[] = {{SCROLL_PLUS, 0, 1},     {SCROLL_PAGEDOWN, 0, 11}, {SCROLL_MINUS, 0, 10},
                        {SCROLL_PAGEUP, 0, 0},   {SCROLL_THUMB, 7, 7},     {SCROLL_THUMBMAX, 0, 20},
                        {SCROLL_PAGEDOWN, 0, 20}, {SCROLL_THUMBMIN, 0, 0}, {99, 0, 0}};
  // With 30 rows and 10 visible the last first row is 20, where THUMBMAX goes and a further page
  // down stays. The unknown kind 99 changes nothing but still counts as handled.
  for (const Case& c : cases) {
    EXPECT_EQ(l->DispatchEvent(GEVENT_VSCROLL, c.kind, c.value), 1);
    EXPECT_EQ(l->GetFirstVisibleRow(), c.first) << "kind " << c.kind;
  }
  l->EnsureVisible(25);
  EXPECT_EQ(l->GetLastVisibleRow(), 25);
  l->EnsureVisible(99);
  EXPECT_EQ(l->GetLastVisibleRow(), 29) << "clamped to the last row";
  l->EnsureVisible(-4);
  EXPECT_EQ(l->GetFirstVisibleRow(), 0);
  l->DispatchEvent(GEVENT_FRAMESIZE, 0, 0);
  l->EnsureVisible(29);
  l->DispatchEvent(GEVENT_FRAMESIZE, 0, 0);
  EXPECT_EQ(l->GetFirstVisibleRow(), 20) << "a change of width keeps the place";
  l->DispatchEvent(GEVENT_FRAMESIZE, 0, 5);
  // A nonzero second value, the change of height, scrolls the list back to the top.
  EXPECT_EQ(l->mScrollPos.y, 0);

  // A list lower than one row: the wanted row goes to the top and stays there.
  l->mBounds.height = 10;
  EXPECT_EQ(l->GetVisibleRowCount(), 0);
  l->EnsureVisible(4);
  // Called twice because with no fully visible row the wanted row never counts as visible. A
  // second call must not scroll past it.
  l->EnsureVisible(4);
  EXPECT_EQ(l->GetFirstVisibleRow(), 4);
  l->mRowHeight = 0;
  // A row height of 0 is answered with -1 and a count of 0 instead of a division by it.
  EXPECT_EQ(l->GetFirstVisibleRow(), -1);
  EXPECT_EQ(l->GetVisibleRowCount(), 0);
}

TEST_F(ListBoxTest, VariableRowGeometry) {
  GListBox* l = NewList(LS_VARITEM);
  // Heights 10, 15 (0 = the list's), 40, 15 (no item), 20, 30, 15 ...
  const int32_t heights[] = {10, 0, 40, -1, 20, 30};
  for (int32_t r = 0; r < 6; ++r) {
    if (heights[r] < 0) {
      l->AddRow();
      continue;
    }
    GListItem item(("v" + std::to_string(r)).c_str());
    item.mHeight = heights[r];
    l->SetItem(item, r, 0);
  }
  Rows(l, 14);  // rows 6-19 of 15
  struct Case {
    int32_t row, height, top;
  };
  // A row's top is the sum of the heights before it: row 3 starts at 10 + 15 + 40 = 65. Rows
  // outside the list count with the list's own 15, so row 20, one past the end, starts at the full
  // height of 340 and row -1 at -15.
  for (const Case& c : {Case{0, 10, 0}, Case{1, 15, 10}, Case{2, 40, 25}, Case{3, 15, 65}, Case{4, 20, 80},
                        Case{5, 30, 100}, Case{6, 15, 130}, Case{20, 15, 340}, Case{-1, 15, -15}}) {
    EXPECT_EQ(l->GetRowHeight(c.row), c.height) << c.row;
    EXPECT_EQ(l->GetRowTop(c.row), c.top) << c.row;
  }
  struct View {
    int32_t scroll, first, count, last;
  };
  // 150 high: rows whose running sum stays below 150; a row ending on the edge is not counted.
  for (const View& v : {View{0, 0, 7, 6}, View{-5, 1, 6, 6}, View{-10, 1, 6, 6}, View{-25, 2, 6, 7},
                        View{-100, 5, 8, 12}, View{-1000, 19, 9, 19}}) {
    // At -5 the first row is 1, because row 0 is partly cut off; fixed rows would still count it.
    // At -25 the sums from row 2 are 40, 55, 75, 105, 120, 135, 150, which makes six rows. At
    // -1000 the first row is held at 19 and the count runs on past the end to 9, but the last row
    // stays 19.
    l->mScrollPos.y = v.scroll;
    EXPECT_EQ(l->GetFirstVisibleRow(), v.first) << v.scroll;
    EXPECT_EQ(l->GetVisibleRowCount(), v.count) << v.scroll;
    EXPECT_EQ(l->GetLastVisibleRow(), v.last) << v.scroll;
  }
  l->mScrollPos.y = 0;
  l->EnsureVisible(7);
  EXPECT_EQ(l->GetLastVisibleRow(), 7);
  // Rows are taken off the top one by one until row 7 fits: at -10 the last visible row is still
  // 6, at -25 it is 7.
  EXPECT_EQ(l->mScrollPos.y, -25) << "rows 0 and 1 taken off";
  l->EnsureVisible(1);
  EXPECT_EQ(l->mScrollPos.y, -10);
  EXPECT_EQ(l->GetFirstVisibleRow(), 1);

  // The cursor's row by the rows' own extents.
  l->mScrollPos.y = 0;
  Begin(l);
  GSetCursorPos(GPoint(150, 100 + 30));
  // 30 lies within row 2, which spans 25 to 65, and 9 is still in row 0, which is 10 high.
  EXPECT_EQ(l->RowFromCursor(), 2);
  GSetCursorPos(GPoint(150, 100 + 9));
  EXPECT_EQ(l->RowFromCursor(), 0);

  // A row taller than the list, or a list of no height: EnsureVisible ends with the row on top.
  l->GetItem(10, 0)->mHeight = 400;
  l->EnsureVisible(10);
  // The row can never fit, so taking rows off the top has to stop once it is the first one.
  EXPECT_EQ(l->GetFirstVisibleRow(), 10);
  l->mBounds.height = 0;
  l->EnsureVisible(15);
  EXPECT_EQ(l->GetFirstVisibleRow(), 15);
}

TEST_F(ListBoxTest, TheVerticalBarFollowsTheRows) {
  GListBox* l = NewList(0);
  l->mWidgetStyle = WS_STDVSCROLL;
  Rows(l, 30);
  Begin(l);
  // The list makes its bar from WS_STDVSCROLL when it begins, so the style is set before Begin and
  // the bar is looked up among the children by type.
  GScrollBar* bar = nullptr;
  for (uint32_t i = 0; i < l->GetChildCount(); ++i)
    if (auto* c = l->GetChild(i, GORDER_ID); c->IsA("GScrollBar")) bar = static_cast<GScrollBar*>(c);
  ASSERT_NE(bar, nullptr);
  l->EnsureVisible(14);
  l->UpdateScrollBars(bar);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetMin(), 0);
  // The bar's position is the first visible row, so its range ends at 30 - 10 = 20. Bringing row
  // 14 to the bottom makes row 5 the first.
  EXPECT_EQ(bar->GetMax(), 20);
  EXPECT_EQ(bar->GetPos(), 5);
  EXPECT_TRUE(bar->GetPart(GScrollBar::kPlus)->IsEnabled());
  EXPECT_TRUE(bar->GetPart(GScrollBar::kMinus)->IsEnabled());
  l->EnsureVisible(0);
  l->UpdateScrollBars(bar);
  EXPECT_FALSE(bar->GetPart(GScrollBar::kMinus)->IsEnabled());
  // Thumb drags and presses on the bar arrive as scroll kinds.
  bar->mParent->DispatchEvent(GEVENT_VSCROLL, SCROLL_THUMB, 12);
  EXPECT_EQ(l->GetFirstVisibleRow(), 12);
  while (l->GetRowCount() > 10) l->RemoveRow(0);
  l->UpdateScrollBars(bar);
  EXPECT_FALSE(bar->IsVisible()) << "every row fits";
  EXPECT_FALSE(bar->IsEnabled());
}

TEST_F(ListBoxTest, RemovingRowsScrollsBack) {
  GListBox* l = NewList(0);
  Rows(l, 30);
  Begin(l);
  l->SelectItem(29, 1);
  EXPECT_EQ(l->GetFirstVisibleRow(), 20);
  l->RemoveRow(29);
  l->RemoveRow(28);
  // With 28 rows left the first row can be 28 - 10 = 18 at most, so the scroll moves back and no
  // empty space shows at the bottom.
  EXPECT_EQ(l->GetFirstVisibleRow(), 18) << "the last row back at the bottom";
  EXPECT_EQ(l->GetLastVisibleRow(), 27);
  // Removing single rows does not adjust the caret, which now points past the last row, 27. Code
  // that uses it after a removal has to check the range; RemoveAll and ClearSelection do reset it
  // to -1.
  EXPECT_EQ(l->GetCaret(), 29) << "the caret is left alone";
  EXPECT_EQ(l->RemoveRow(50), GERR_RANGE);
  while (l->GetRowCount() > 0) l->RemoveRow(0);
  EXPECT_EQ(l->mScrollPos, GPoint(0, 0));
  Rows(l, 30);
  l->SelectItem(25, 1);
  EXPECT_EQ(l->RemoveAll(), 0);
  EXPECT_EQ(l->mScrollPos, GPoint(0, 0));
  EXPECT_EQ(l->GetCaret(), -1);
  EXPECT_EQ(l->mAnchor, -1);
  EXPECT_EQ(l->GetColumnCount(), 1);
  Rows(l, 3);
  l->SelectItem(1, 1);
  l->ClearSelection();
  EXPECT_EQ(l->GetCaret(), -1);
  EXPECT_EQ(l->GetCurSel(), -1);
}

TEST_F(ListBoxTest, ItemToolTipsFollowTheHoveredRow) {
  GListBox* l = NewList(LS_ITEMTOOLTIPS);
  GListItem item("with tip");
  item.mTipText = "about row 0";
  l->AddItem(item);
  l->AddItem(GListItem("no tip"));
  Begin(l);
  CursorOnRow(0);
  l->DispatchEvent(GEVENT_MOUSEHOVER, 10, 0);
  EXPECT_STREQ(l->mToolTip.GetText(), "about row 0");
  CursorOnRow(1);
  l->DispatchEvent(GEVENT_MOUSEHOVER, 10, 0);
  EXPECT_EQ(l->mToolTip.GetLength(), 0);
  GSetCursorPos(GPoint(700, 500));
  // Puts in a text that must be cleared: hovering outside the rows empties the tip and does not
  // keep the last one.
  l->mToolTip = "stale";
  l->DispatchEvent(GEVENT_MOUSEHOVER, 10, 0);
  EXPECT_EQ(l->mToolTip.GetLength(), 0) << "not over the list";
}

}  // namespace
}  // namespace widgets
