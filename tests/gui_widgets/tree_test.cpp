// The tree: item handles and the registry, display order and the row caches, selection through
// collapse and disable, the description-file keys, what a paint draws (lines, boxes, highlight),
// the keys, the mouse and the events they post, and the rows the scrolling shows.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gscrollbar.h"
#include "gui/gtree.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// NewTree attaches this one handler to both events under test, and Posted() later drains what it
// noted.
constexpr auto Heard = HeardEvents::Note;

using TreeSystem = TextRecordingSystem;

// One noted event reads as its number followed by both parameters, so these two strings also
// assert that the tree posts its events with zeros.
const std::string kSel = std::to_string(TREVENT_SELCHANGED) + "(0,0)";
const std::string kAccept = std::to_string(WEVENT_ACCEPT) + "(0,0)";
constexpr int32_t kUp = 200, kPageUp = 201, kDown = 208, kPageDown = 209, kReturn = 28;

class TreeTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    // Swaps the system made by the base SetUp for one that records text. The three pointers below
    // then name the same object, which this class never deletes itself.
    delete system_;
    tree_system_ = new TreeSystem;
    measuring_ = tree_system_;
    system_ = tree_system_;
    system_->MakeCurrent();
    HeardEvents::Clear();
    // Equal rectangles give a scale of one, so the coordinates in the paint log and the cursor
    // positions are plain widget units.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    // The root goes before the base TearDown runs, so its widgets are destroyed while the system
    // is still in place. Tests that do not destroy their tree leave it under this root.
    delete root;
    Test::TearDown();
  }
  // A tree at (100, 100), 200 wide and 150 high (10 rows of 15), indent 12, holding
  //   (root) > garage > { cars > { coupe, sedan }, parts > { brakes, engine } }, tools
  // with the root, garage and cars expanded: rows root, garage, cars, coupe, sedan, parts, tools.
  GTree* NewTree(uint32_t style) {
    auto* t = new GTree(root);
    t->mStyle = GS_TAB;
    t->mTreeStyle = style;
    t->mIndent = 12;
    // The box coordinates in the paint tests rest on this size and on the indent above. The row
    // height is left at its default of 15.
    t->mExpandIconSize = 10;
    t->mBounds = GRect(100, 100, 200, 150);
    for (int32_t e : {int32_t{TREVENT_SELCHANGED}, int32_t{WEVENT_ACCEPT}}) t->AddHandler(e, Heard);
    GTreeItem* garage = Add(&t->GetRoot(), "garage");
    GTreeItem* cars = Add(garage, "cars");
    Add(cars, "coupe");
    Add(cars, "sedan");
    GTreeItem* parts = Add(garage, "parts");
    Add(parts, "brakes");
    Add(parts, "engine");
    Add(&t->GetRoot(), "tools");
    for (GTreeItem* i : {&t->GetRoot(), garage, cars}) i->SetExpanded(true);
    // Expanding alone does not refresh the row caches; without this call the tree would still
    // report the single root row.
    t->UpdateMetrics();
    return t;
  }
  // The parent takes ownership: deleting an item deletes its children, so callers never delete
  // what this returns.
  static GTreeItem* Add(GTreeItem* parent, const char* text) {
    auto* item = new GTreeItem(GString(text), 0);
    parent->AddChild(item);
    return item;
  }
  // Writes the visible rows in order, separated by spaces, with "*" after a selected one and "-"
  // for a row without text. The root has no text, so a tree with cars selected starts "- garage
  // cars*".
  static std::string Rows(const GTree* t) {
    std::string s;
    for (int32_t r = 0; r < t->GetRowCount(); ++r) {
      const GTreeItem* i = t->GetItemAtRow(r);
      s += (r ? " " : "") + std::string(i && i->mText.GetText() ? i->mText.GetText() : "-");
      if (i && i->IsSelected()) s += "*";
    }
    return s;
  }
  // Taking also empties the list, so a bare call discards earlier events and the next call returns
  // only newer ones.
  std::vector<std::string> Posted() { return HeardEvents::Take(); }
  // Aims at the middle of a row: row 3 gives y = 100 + 45 + 7 = 152, inside 145 to 159. It holds
  // only for an unscrolled tree at NewTree's position with rows 15 high.
  static void CursorOnRow(int32_t r) { GSetCursorPos(GPoint(150, 100 + 15 * r + 7)); }
  void Draw() { GUI::Render(root, system_, 0); }

  TestWidget* root = nullptr;
  TreeSystem* tree_system_ = nullptr;
};

TEST_F(TreeTest, HandlesAndTheRegistry) {
  auto* a = new GTreeItem(GString("a"), 7);
  auto* b = new GTreeItem(GString("b"), 8);
  EXPECT_EQ(b->mHandle - a->mHandle, 4);
  EXPECT_EQ(a->mHandle % 4, 0);
  a->AddChild(b);
  EXPECT_EQ(GTree::FindItem(a->mHandle), a);
  EXPECT_EQ(GTree::FindItem(b->mHandle), b);
  EXPECT_EQ(GTree::FindItem(0), nullptr);
  EXPECT_EQ(b->mParent, a);
  EXPECT_EQ(b->GetRootHandle(), a->mHandle);
  // Copied out because b is destroyed along with a, and the checks after the delete still need its
  // handle.
  const int32_t handleB = b->mHandle;
  delete a;  // takes its child with it
  EXPECT_EQ(GTree::FindItem(handleB), nullptr);
  auto* c = new GTreeItem;
  EXPECT_EQ(c->mHandle, handleB + 4) << "handles are never reused";
  delete c;
}

TEST_F(TreeTest, ANewTreeShowsOnlyTheRootRowUntilExpandedAndUpdated) {
  GTree t(nullptr);
  EXPECT_EQ(t.mRowHeight, 15);
  EXPECT_EQ(t.GetCaret(), -1);
  Add(&t.GetRoot(), "a");
  EXPECT_EQ(t.GetRowCount(), 1);
  t.GetRoot().SetExpanded(true);
  EXPECT_EQ(t.GetRowCount(), 1) << "stale until the metrics update";
  t.UpdateMetrics();
  EXPECT_EQ(t.GetRowCount(), 2);
  EXPECT_EQ(Rows(&t), "- a");
  // Removing the items also collapses the root, which itself stays as the one remaining row.
  t.RemoveAll();
  t.UpdateMetrics();
  EXPECT_EQ(t.GetRowCount(), 1);
  EXPECT_FALSE(t.GetRoot().IsExpanded());
}

// Compares the cached depth, shown count and row with the values the methods work out. The numbers
// hang together: garage is row 1 with 4 shown descendants, so its next sibling, tools, is row 1 +
// 4 + 1 = 6.
TEST_F(TreeTest, DisplayOrderAndRowCaches) {
  GTree* t = NewTree(0);
  EXPECT_EQ(Rows(t), "- garage cars coupe sedan parts tools");
  struct Case {
    int32_t row;
    const char* text;
    int32_t depth;
    int32_t shown;
    const char* next;
    const char* prev;
  };
  // An empty prev stands for the root, whose text is null, and a null next means the end of the
  // rows. Parts counts 0 shown although it has two children, because it is collapsed.
  const Case cases[] = {{1, "garage", 1, 4, "cars", ""},   {2, "cars", 2, 2, "coupe", "garage"},
                        {4, "sedan", 3, 0, "parts", "coupe"}, {5, "parts", 2, 0, "tools", "sedan"},
                        {6, "tools", 1, 0, nullptr, "parts"}};
  for (const Case& c : cases) {
    GTreeItem* i = t->GetItemAtRow(c.row);
    ASSERT_NE(i, nullptr) << c.row;
    EXPECT_STREQ(i->mText.GetText(), c.text);
    EXPECT_EQ(i->mDepth, c.depth) << c.text;
    EXPECT_EQ(i->GetDepth(), c.depth) << c.text;
    EXPECT_EQ(i->mShownCount, c.shown) << c.text;
    EXPECT_EQ(i->CountShownDescendants(), c.shown) << c.text;
    EXPECT_EQ(i->GetRowIndex(), c.row) << c.text;
    EXPECT_EQ(t->GetItemRow(i->mHandle), c.row) << c.text;
    GTreeItem* next = i->GetNextShown();
    EXPECT_EQ(next ? std::string(next->mText.GetText()) : std::string("null"), c.next ? c.next : "null") << c.text;
    // The previous item is used without a null check, so the table must not list row 0.
    EXPECT_STREQ(i->GetPrevShown()->mText.GetText() ? i->GetPrevShown()->mText.GetText() : "", c.prev) << c.text;
  }
  EXPECT_EQ(t->GetItemAtRow(-1), nullptr);
  EXPECT_EQ(t->GetItemAtRow(7), nullptr);
  // A hidden item has no row; another tree's item has none here either.
  GTreeItem* brakes = t->GetItemAtRow(5)->GetChildAt(0);
  EXPECT_EQ(t->GetItemRow(brakes->mHandle), -1);
  GTree* other = NewTree(0);
  // The handle belongs to a live item that has row 2 in its own tree, yet the lookup must answer
  // for this tree alone.
  EXPECT_EQ(t->GetItemRow(other->GetItemAtRow(2)->mHandle), -1);
  EXPECT_EQ(t->GetItemRow(0), -1);
  EXPECT_EQ(t->GetRoot().GetLastShownDescendant()->mText.GetText(), std::string("tools"));
}

TEST_F(TreeTest, CollapseAndDisableDeselectTheDescendants) {
  GTree* t = NewTree(TRS_MULTISELECT);
  for (int32_t r : {2, 3, 4}) t->SetItemSelected(r, 1);
  EXPECT_EQ(Rows(t), "- garage cars* coupe* sedan* parts tools");
  // Coupe and sedan lose their selection at this point, not when the metrics update, and expanding
  // again below does not bring it back.
  t->GetItemAtRow(2)->SetExpanded(false);
  t->UpdateMetrics();
  EXPECT_EQ(Rows(t), "- garage cars* parts tools") << "its own selection stays";
  t->GetItemAtRow(2)->SetExpanded(true);
  t->UpdateMetrics();
  EXPECT_EQ(Rows(t), "- garage cars* coupe sedan parts tools");

  // Disabling keeps the selection below; enabling again clears it.
  t->SetItemSelected(3, 1);
  // Kept as a pointer because rows are renumbered by a collapse, and after CollapseAll this item
  // has no row to be found by.
  GTreeItem* cars = t->GetItemAtRow(2);
  cars->SetDisabled(true);
  EXPECT_EQ(t->SetItemSelected(2, 0), 0) << "a disabled row cannot change";
  EXPECT_TRUE(t->IsRowSelected(3));
  cars->SetDisabled(false);
  EXPECT_EQ(Rows(t), "- garage cars* coupe sedan parts tools");

  t->SetItemSelected(4, 1);
  // Collapses cars as well as garage, and since cars is now a descendant of a collapsed item its
  // own selection is cleared too, unlike in the first collapse above.
  t->GetRoot().GetChildAt(0)->CollapseAll();
  t->UpdateMetrics();
  EXPECT_EQ(Rows(t), "- garage tools");
  EXPECT_FALSE(cars->IsExpanded());
  EXPECT_FALSE(cars->IsSelected());
}

TEST_F(TreeTest, SelectionOperations) {
  struct Case {
    const char* what;
    uint32_t style;
    int32_t (*op)(GTree*);
    int32_t result;
    const char* rows;
  };
  // The result is not always the number of rows that differ. Selecting row 3 in place of row 1
  // returns 1, though two rows change, while the range from 4 to 2 returns 4: tools cleared and
  // three rows set. A range without an anchor behaves like selecting its end alone.
  const Case cases[] = {
      {"select one", 0, [](GTree* t) { t->SetItemSelected(1, 1); return t->SelectItem(3, 1); }, 1,
       "- garage cars coupe* sedan parts tools"},
      {"select again: unchanged", 0, [](GTree* t) { t->SelectItem(3, 1); return t->SelectItem(3, 1); }, 0,
       "- garage cars coupe* sedan parts tools"},
      {"clearing clears below", 0,
       [](GTree* t) { t->GetItemAtRow(3)->SetSelected(true); t->GetItemAtRow(2)->SetSelected(true);
                      // Both items are selected directly, which gets two selected rows into a tree
                      // without multiple selection. Clearing cars must then clear coupe as well,
                      // and still returns 1.
                      return t->SelectItem(2, 0); }, 1, "- garage cars coupe sedan parts tools"},
      {"missing row", 0, [](GTree* t) { return t->SelectItem(9, 1); }, 0, "- garage cars coupe sedan parts tools"},
      {"range without multiselect", 0, [](GTree* t) { return t->SelectRange(1, 3); }, 0,
       "- garage cars coupe sedan parts tools"},
      {"range", TRS_MULTISELECT, [](GTree* t) { t->SetItemSelected(6, 1); return t->SelectRange(4, 2); }, 4,
       "- garage cars* coupe* sedan* parts tools"},
      {"range skips disabled", TRS_MULTISELECT,
       [](GTree* t) { t->GetItemAtRow(3)->SetDisabled(true); return t->SelectRange(2, 4); }, 2,
       "- garage cars* coupe sedan* parts tools"},
      {"range without anchor", TRS_MULTISELECT,
       [](GTree* t) { t->SetItemSelected(1, 1); return t->SelectRange(-1, 5); }, 1,
       "- garage cars coupe sedan parts* tools"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh tree, so no selection, anchor or disabled item carries over.
    GTree* t = NewTree(c.style);
    EXPECT_EQ(c.op(t), c.result) << c.what;
    EXPECT_EQ(Rows(t), c.rows) << c.what;
    GDestroyWidget(t);
  }
}

TEST_F(TreeTest, SortByText) {
  GTree t(nullptr);
  for (const char* s : {"engine", "Brakes", "axle", "brakes"}) Add(&t.GetRoot(), s);
  // Engine is still the first child here, so z and B go under it. They are added in the wrong
  // order for the recursive check at the end.
  Add(t.GetRoot().GetChildAt(0), "z");
  Add(t.GetRoot().GetChildAt(0), "B");
  t.GetRoot().Sort(nullptr, true);
  EXPECT_STREQ(t.GetRoot().GetChildAt(0)->mText.GetText(), "engine") << "a null compare does nothing";
  t.GetRoot().Sort(GTreeItem::CompareText, true);
  std::string order;
  for (int32_t i = 0; i < t.GetRoot().GetChildCount(); ++i) order += std::string(t.GetRoot().GetChildAt(i)->mText.GetText()) + " ";
  // Only the two ends are compared, since the order of "Brakes" and "brakes" is left open. Axle
  // coming first shows that case is ignored: a plain ASCII order would put the capital B ahead of
  // it.
  EXPECT_EQ(order.substr(0, 5), "axle ");
  EXPECT_EQ(order.substr(order.size() - 7), "engine ");
  GTreeItem* engine = t.GetRoot().GetChildAt(3);
  EXPECT_STREQ(engine->GetChildAt(0)->mText.GetText(), "B") << "recursive";
}

TEST_F(TreeTest, DescriptionFileKeys) {
  struct Case {
    const char* text;
    int32_t rowHeight, iconSize, indent;
    uint32_t style;
  };
  // With TRS_DEFICON the box size follows the row height and overrides the file: 15 gives 10 and
  // 20 gives 13, matching two thirds rounded down, even where the file says 4. Without that style
  // the file's 7 stays. A missing row height loads as 0, not as the 15 of a tree made in code.
  const Case cases[] = {
      {"GTree.mTreeStyle=TRS_LINES|TRS_DEFICON\nGTree.mRowHeight=15\nGTree.mIndent=16\n", 15, 10, 16,
       TRS_LINES | TRS_DEFICON},
      {"GTree.mTreeStyle=TRS_DEFICON\nGTree.mRowHeight=20\nGTree.mExpandIconSize=4\n", 20, 13, 0, TRS_DEFICON},
      {"GTree.mExpandIconSize=7\nGTree.mTreeStyle=TRS_MULTISELECT\n", 0, 7, 0, TRS_MULTISELECT},
  };
  for (const Case& c : cases) {
    GTree loaded(nullptr);
    GPropertyFile f(WriteFile("tree.gui", std::string("[T.GTree]\n") + c.text).c_str());
    f.SelectSection("T.GTree");
    loaded.Load(f);
    EXPECT_EQ(loaded.mRowHeight, c.rowHeight) << c.text;
    EXPECT_EQ(loaded.mExpandIconSize, c.iconSize) << c.text;
    EXPECT_EQ(loaded.mIndent, c.indent) << c.text;
    EXPECT_EQ(loaded.mTreeStyle, c.style) << c.text;
  }
  GTree t(nullptr);
  t.mTreeStyle = TRS_MULTISELECT | TRS_LINES;
  t.mIndent = 9;
  GPropertyFile f("tree-out.gui");
  f.SelectSection("T.GTree");
  t.Save(f);
  // An or of flags keeps no order, so the names come out in the order the writer uses, not the one
  // written in the assignment above.
  EXPECT_EQ(std::string(f.GetValue("GTree.mTreeStyle").GetText()), "TRS_LINES|TRS_MULTISELECT");
  EXPECT_EQ(std::string(f.GetValue("GTree.mIndent").GetText()), "9");
  EXPECT_EQ(f.GetValue("GTree.mExpandIconSize").GetText(), nullptr) << "0 is left out";
  // Reads the tree.gui written by the last pass of the loop above, so this check depends on that
  // loop having run.
  GUI* made = GCreateWidgetFromSection("tree.gui", "T.GTree", root);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsA("GTree"));
  EXPECT_STREQ(made->GetClassName(), "GTree");
}

TEST_F(TreeTest, PaintDrawsLinesTextHighlightAndBoxes) {
  GTree* t = NewTree(TRS_LINES | TRS_DEFICON);
  t->SelectItem(2, 1);
  t->GetItemAtRow(4)->SetDisabled(true);
  Draw();
  const std::vector<std::string> log = Log();
  // Matches whole log entries and ignores their position, so these checks do not cover the order
  // in which things are drawn.
  auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
  // cars: depth 2, row 2 (y 30, centre 37): text at x 36; lines from x 24 to its parent's centre.
  EXPECT_TRUE(has("line 124,137 136,137 " + Class(CLRS_DIVIDOR)));
  // The vertical part climbs from the centre of cars at 137 to the centre of garage one row up:
  // 100 + 15 + 7 = 122.
  EXPECT_TRUE(has("line 124,137 124,122 " + Class(CLRS_DIVIDOR)));
  // The highlight starts at the text, not at the tree's left edge, and runs to the right edge: 200
  // - 36 = 164 wide.
  EXPECT_TRUE(has("fill 136,130 164x15 " + Class(CLRS_HILITE)));
  EXPECT_TRUE(has("text cars 136,130 " + Class(CLRS_SELECTED)));
  // Text starts one indent to the right of the item's own depth: sedan has depth 3, so x = 100 + 4
  // * 12 = 148, and row 4 puts y at 160.
  EXPECT_TRUE(has("text sedan 148,160 " + Class(CLRS_DISABLED)));
  EXPECT_TRUE(has("text tools 124,190 " + Class(CLRS_NORMAL)));
  // Boxes 10 wide: garage (expanded, minus only) and parts (collapsed, plus) at depth x.
  EXPECT_TRUE(has("fill 107,117 10x10 " + Class(CLRS_BACKGROUND)));
  // The box is centred on x = 100 + 12 = 112 and y = 122, which puts its corner at 107,117. The
  // bar is inset by 2 at both ends, from 109 to 115.
  EXPECT_TRUE(has("line 109,122 115,122 " + Class(CLRS_NORMAL)));
  EXPECT_FALSE(has("line 112,119 112,125 " + Class(CLRS_NORMAL))) << "expanded: no vertical bar";
  EXPECT_TRUE(has("fill 119,177 10x10 " + Class(CLRS_BACKGROUND)));
  EXPECT_TRUE(has("line 124,179 124,185 " + Class(CLRS_NORMAL))) << "collapsed: a plus";
  EXPECT_TRUE(has("frame 119,177 10x10 " + Class(CLRS_EDGE)));
}

// Parts is row 5 and ends exactly at the tree's bottom edge, 100 + 90 = 190, so a limit that is
// one row short would lose its box.
TEST_F(TreeTest, TheLastVisibleRowGetsItsBox) {
  GTree* t = NewTree(TRS_DEFICON);
  t->mBounds.height = 90;  // rows 0 to 5: parts, with children, is the last visible
  Draw();
  const std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "frame 119,177 10x10 " + Class(CLRS_EDGE)), log.end());
  t->mTreeStyle = 0;
  Draw();
  // The log read here must hold the second paint alone; a frame left over from the first would
  // fail the check.
  for (const std::string& s : Log()) EXPECT_EQ(s.find("frame"), std::string::npos) << "no boxes without the style";
}

TEST_F(TreeTest, OwnerDrawGoesThroughTheEvent) {
  GTree* t = NewTree(TRS_OWNERDRAW);
  // Static because a handler without captures is passed as a plain function, which can reach only
  // static data. It outlives the test, hence the clear.
  static std::vector<int32_t> drawn;
  drawn.clear();
  t->AddHandler(TREVENT_DRAWITEM, [](GUI*, int32_t, GEventParam, GEventParam b) {
    // The second event parameter carries the item's address as an integer.
    drawn.push_back(reinterpret_cast<GTreeItem*>(b)->mHandle);
    return 1;
  });
  Draw();
  ASSERT_EQ(drawn.size(), 7u);
  EXPECT_EQ(drawn[1], t->GetItemAtRow(1)->mHandle);
  // The tree must leave the text of every row to the handler and log none itself.
  for (const std::string& s : Log()) EXPECT_EQ(s.find("text"), std::string::npos);
}

TEST_F(TreeTest, KeysMoveTheCaretAndSelect) {
  GTree* t = NewTree(0);
  t->GetItemAtRow(3)->SetDisabled(true);
  struct Step {
    int32_t key, flags;
    int32_t caret;
    const char* rows;
    std::vector<std::string> posted;
  };
  // The steps run on one tree, each starting from the caret the last one left. A new tree has
  // caret -1, so the first Down lands on row 0. Ten rows fit but only seven exist, so the page
  // keys stop at rows 6 and 0.
  const Step steps[] = {
      {kDown, 0, 0, "-* garage cars coupe sedan parts tools", {kSel}},
      {kDown, 0, 1, "- garage* cars coupe sedan parts tools", {kSel}},
      {kDown, 0, 2, "- garage cars* coupe sedan parts tools", {kSel}},
      {kDown, 0, 4, "- garage cars coupe sedan* parts tools", {kSel}},  // skips the disabled row
      {kPageDown, 0, 6, "- garage cars coupe sedan parts tools*", {kSel}},
      {kDown, 0, 6, "- garage cars coupe sedan parts tools*", {}},  // the last row: nothing
      {kUp, 0, 5, "- garage cars coupe sedan parts* tools", {kSel}},
      {kPageUp, 0, 0, "-* garage cars coupe sedan parts tools", {kSel}},
      {kUp, 0, 0, "-* garage cars coupe sedan parts tools", {}},
  };
  for (const Step& s : steps) {
    // Page Up goes on to the common widget's handling too, which leaves it to the parent.
    EXPECT_EQ(t->DispatchEvent(GEVENT_KEYDOWN, s.key, s.flags), s.key == kPageUp ? 0 : 1);
    EXPECT_EQ(t->GetCaret(), s.caret) << s.key;
    EXPECT_EQ(Rows(t), s.rows) << s.key;
    // A key that cannot move the caret posts nothing, although the tree may still report it as
    // handled.
    EXPECT_EQ(Posted(), s.posted) << s.key;
  }
}

TEST_F(TreeTest, ShiftExtendsInAMultipleSelectionTree) {
  GTree* t = NewTree(TRS_MULTISELECT);
  t->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  t->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  // Drops the two events from the plain moves, which left both caret and anchor on row 1.
  Posted();
  t->DispatchEvent(GEVENT_KEYDOWN, kDown, GMOD_LSHIFT);
  // The low bit marks a repeated key. A held arrow still extends, and the anchor stays at 1 while
  // the caret reaches 3.
  t->DispatchEvent(GEVENT_KEYDOWN, kDown, GMOD_RSHIFT | 1);
  EXPECT_EQ(Rows(t), "- garage* cars* coupe* sedan parts tools");
  EXPECT_EQ(t->GetAnchor(), 1);
  EXPECT_EQ(Posted(), (std::vector<std::string>{kSel, kSel}));
}

TEST_F(TreeTest, ReturnAcceptsAndTheDefaultTogglesTheSelectedItem) {
  GTree* t = NewTree(0);
  t->SelectItem(5, 1);
  t->mCaret = 5;
  t->DispatchEvent(GEVENT_KEYDOWN, kReturn, 0);
  // Were the repeat acted on, a second accept would be posted and the item just expanded would
  // collapse again.
  t->DispatchEvent(GEVENT_KEYDOWN, kReturn, 1);  // a repeat is swallowed
  EXPECT_EQ(Posted(), std::vector<std::string>{kAccept});
  EXPECT_EQ(Rows(t), "- garage cars coupe sedan parts* brakes engine tools");
  // The joystick's accept takes the same path as Return, so this second toggle collapses parts
  // again.
  t->DispatchEvent(GEVENT_JOYDOWN, GJoyControls.accept, 0);
  Posted();
  EXPECT_EQ(Rows(t), "- garage cars coupe sedan parts* tools");
  // A leaf or a disabled item stays as it is, and the metrics still update.
  t->SelectItem(6, 1);
  t->OnAccept();
  EXPECT_EQ(Rows(t), "- garage cars coupe sedan parts tools*");
}

TEST_F(TreeTest, MouseSelection) {
  struct Case {
    const char* what;
    uint32_t style;
    int32_t flags;
    const char* before;  // rows selected first
    int32_t row;         // clicked
    const char* after;
    int32_t caret;
  };
  // A press on an already selected row returns early in a single-selection tree, so the caret
  // stays -1. Row 8 lies at y = 227, inside the tree but below its last row, and there a press
  // clears the selection.
  const Case cases[] = {
      {"single: selects", 0, 0, "", 3, "- garage cars coupe* sedan parts tools", 3},
      {"single: a selected row changes nothing", 0, 0, "3", 3, "- garage cars coupe* sedan parts tools", -1},
      {"multi: a selected row deselects all", TRS_MULTISELECT, 0, "13", 3, "- garage cars coupe sedan parts tools",
       3},
      {"multi: another row alone", TRS_MULTISELECT, 0, "13", 2, "- garage cars* coupe sedan parts tools", 2},
      {"multi: ctrl toggles", TRS_MULTISELECT, GMOD_LCTRL, "13", 2, "- garage* cars* coupe* sedan parts tools", 2},
      {"multi: ctrl off", TRS_MULTISELECT, GMOD_RCTRL, "13", 3, "- garage* cars coupe sedan parts tools", 3},
      {"multi: shift from the anchor", TRS_MULTISELECT, GMOD_LSHIFT, "", 4,
       "- garage* cars* coupe* sedan* parts tools", 4},
      {"below the rows", 0, 0, "2", 8, "- garage cars coupe sedan parts tools", -1},
  };
  for (const Case& c : cases) {
    GTree* t = NewTree(c.style);
    // Each character is one row digit, so "13" selects rows 1 and 3.
    for (const char* p = c.before; *p; ++p) t->SetItemSelected(*p - '0', 1);
    // Fixed by hand so the shift case has a known start: anchor 1 and a click on row 4 select rows
    // 1 to 4.
    t->mAnchor = 1;
    CursorOnRow(c.row);
    EXPECT_EQ(t->DispatchEvent(GEVENT_MOUSEDOWN, 0, c.flags), 1) << c.what;
    EXPECT_EQ(Rows(t), c.after) << c.what;
    EXPECT_EQ(t->GetCaret(), c.caret) << c.what;
    EXPECT_EQ(GGetCaptureId(), t->mID) << c.what;
    EXPECT_TRUE(Posted().empty()) << "nothing posted at the press: " << c.what;
    t->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(GGetCaptureId(), 0u) << c.what;
    // The selection event waits for the release and depends only on something being selected then.
    // It is therefore posted even when the press changed nothing.
    EXPECT_EQ(Posted(), t->GetCurSel() >= 0 ? std::vector<std::string>{kSel} : std::vector<std::string>{})
        << c.what;
    GDestroyWidget(t);
  }
}

TEST_F(TreeTest, DoubleClickOnTheCaretAccepts) {
  GTree* t = NewTree(0);
  CursorOnRow(5);
  t->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  t->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  Posted();
  // The first press put the caret on row 5 and the cursor has not moved, so this press counts as a
  // double click on the caret. It accepts at once, without waiting for a release.
  t->DispatchEvent(GEVENT_MOUSEDOWN, 0, GMOD_DOUBLECLICK);
  EXPECT_EQ(Posted(), std::vector<std::string>{kAccept});
  EXPECT_EQ(Rows(t), "- garage cars coupe sedan parts* brakes engine tools");
}

TEST_F(TreeTest, WithoutARowHeightTheMouseGoesToTheBase) {
  GPropertyFile f(WriteFile("tree0.gui", "[T.GTree]\nGTree.mTreeStyle=TRS_LINES\n").c_str());
  f.SelectSection("T.GTree");
  GTree* t = NewTree(0);
  // Loading replaces the working height of 15 with 0, because the file has no row height key.
  t->Load(f);
  EXPECT_EQ(t->mRowHeight, 0);
  CursorOnRow(2);
  t->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  // The base takes the focus but not the mouse, so no capture shows that the tree's own press
  // handling was skipped.
  EXPECT_EQ(GGetCaptureId(), 0u);
  EXPECT_EQ(GGetFocusId(), t->mID);
  EXPECT_EQ(t->GetCurSel(), -1);
  EXPECT_EQ(t->GetFirstVisibleRow(), -1);
  EXPECT_EQ(t->GetVisibleRowCount(), 0);
  Draw();  // no division by the row height
}

TEST_F(TreeTest, ScrollingByRows) {
  GTree* t = NewTree(0);
  t->mBounds.height = 45;  // three rows
  EXPECT_EQ(t->GetLastVisibleRow(), 2);
  struct Step {
    int32_t kind, value;
    int32_t first;
  };
  // Three of seven rows fit, so the top row cannot pass 7 - 3 = 4. A page is three rows: from 1
  // down to 4, and from 3 back up to 0. Only SCROLL_THUMB uses its value.
  const Step steps[] = {{SCROLL_PLUS, 0, 1},     {SCROLL_PAGEDOWN, 0, 4}, {SCROLL_THUMBMAX, 0, 4},
                        {SCROLL_PLUS, 0, 4},     {SCROLL_MINUS, 0, 3},    {SCROLL_PAGEUP, 0, 0},
                        {SCROLL_THUMB, 2, 2},    {SCROLL_THUMBMIN, 0, 0}};
  for (const Step& s : steps) {
    t->DispatchEvent(GEVENT_VSCROLL, s.kind, s.value);
    EXPECT_EQ(t->GetFirstVisibleRow(), s.first) << s.kind;
  }
  EXPECT_EQ(t->SetTopRow(99), 4);
  // The scroll position is the negated pixel offset: 4 rows of 15 give -60.
  EXPECT_EQ(t->mScrollPos.y, -60);
  EXPECT_EQ(t->SetTopRow(-3), 0);
  t->EnsureVisible(6);
  EXPECT_EQ(t->GetLastVisibleRow(), 6);
  // EnsureVisible scrolls no further than needed: row 6 became the last visible row, and row 1,
  // now above the view, becomes the first.
  t->EnsureVisible(1);
  EXPECT_EQ(t->GetFirstVisibleRow(), 1);

  auto* bar = new GScrollBar(t);
  t->UpdateScrollBars(bar);
  EXPECT_FALSE(bar->mStyle & GS_HIDE);
  t->mBounds.height = 150;
  // The top row is still 1 from the check above, so the tree is scrolled back before asking
  // whether everything fits.
  t->SetTopRow(0);
  t->UpdateScrollBars(bar);
  EXPECT_TRUE(bar->mStyle & GS_HIDE) << "all rows fit";
}

}  // namespace
}  // namespace widgets
