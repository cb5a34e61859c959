// The pop-up menu: handles and their registry, layout and drawing, keys, the mouse with the hover
// delay, sub-menu placement, and whole modal runs driven through a frame handler.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmenu.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_widgets/widgets_fixture.h"

namespace {

using widgets::NewRoot;
using widgets::Rect;

constexpr int32_t kEscape = 1, kReturn = 28, kUp = 200, kLeft = 203, kRight = 205, kDown = 208;

// Every MEVENT_HIGHLIGHT and MEVENT_INITITEM a bound handler saw, as "menu:event:a:b".
std::vector<std::string> gHeard;
// Both events carry the item's handle and the id of the menu that holds it, so an entry tells
// which menu heard the event and whose item it was. A menu without a name shows as "?".
int Hear(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  gHeard.push_back(std::string(widget->mName.GetText() ? widget->mName.GetText() : "?") + ":" +
                   std::to_string(type) + ":" + std::to_string(a) + ":" + std::to_string(b));
  return 0;  // the menu's own handling goes on
}

// The steps a modal run plays, one a frame; a run still going 50 frames after the last step
// ends with 7, so a stuck run fails the test instead of hanging it.
std::vector<std::function<void()>> gSteps;
// Index of the next step. Play sets it back together with the idle count, so that one test can
// drive several runs.
size_t gNextStep = 0;
int gIdleFrames = 0;
void Play(std::vector<std::function<void()>> steps) {
  gSteps = std::move(steps);
  gNextStep = 0;
  gIdleFrames = 0;
}
class Script : public GInputDevice {
 public:
  Script() : GInputDevice(0) {}
  GUI* Update(GUI* modal) override {
    // The index moves on before the step is called. Idle frames are counted only when the steps
    // are used up and a modal widget is present.
    if (gNextStep < gSteps.size())
      gSteps[gNextStep++]();
    else if (modal && ++gIdleFrames > 50)
      modal->EndModal(GMODAL_FAILED);
    return modal;
  }
};

class MenuTest : public widgets::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    // With 128 ticks a second, a menu delay of 1.0 becomes 128 ticks, the number the hover test
    // counts against.
    gplat::TIMER_setrate(128);
    GAddFrameHandler(new Script);
    // The steps are global and outlive a test, so a script left over from the test before is
    // dropped here.
    Play({});
    gHeard.clear();
    root = NewRoot();
    root->BroadcastBegin();
  }
  void TearDown() override {
    delete root;
    // Events still queued when the tree goes are used up here, so that none is left for the next
    // test.
    GProcessEvents();
    GSetViewScale(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    gplat::TIMER_setrate(0);
    Test::TearDown();
  }
  // A menu under the root with the given texts; "-" makes a separator.
  GMenu* NewMenu(std::vector<const char*> texts, GUI* parent = nullptr) {
    auto* menu = new GMenu(parent ? parent : root);
    menu->mName = "Menu";
    menu->mStyle |= GS_ABSOLUTE;
    // After the text, AddItem takes the flags, the caller's data and the shape. A separator made
    // here keeps "-" as its text, but it is the flag that makes it one.
    for (const char* t : texts)
      menu->AddItem(t, std::string(t) == "-" ? uint32_t{MIF_SEPARATOR} : 0u, 0, 0);
    menu->BroadcastBegin();
    return menu;
  }
  // Lays out and draws the tree, so that the menus know where the cursor is.
  void Draw() { GUI::Render(root, system_, GRENDER_LAYOUT); }
  // Sends the key at once to the given widget. KeyToFocus posts it instead, to whichever widget
  // has the focus when its step plays.
  void KeyTo(GUI* w, int32_t key) { w->DispatchEvent(GEVENT_KEYDOWN, key, 0); }
  // Posts a mouse event to the widget under the cursor as the mouse device would.
  static void Mouse(int32_t type, GPoint at, GEventParam a = 0, GEventParam b = 0) {
    // The cursor is moved first, since the target is looked up from its position, with the modal
    // widget given to the search. Without a target nothing is posted.
    GSetCursorPos(at);
    if (GUI* target = GGetWidget(GFindMouseTarget(GGetModalWidget()))) target->PostEvent(type, a, b);
  }
  static void KeyToFocus(int32_t key) {
    if (GUI* focus = GGetFocus()) focus->PostEvent(GEVENT_KEYDOWN, key, 0);
  }

  GUI* root = nullptr;
};

// --- Handles and the registry ---

TEST_F(MenuTest, HandlesGrowByFourAcrossMenusAndAreNeverReused) {
  GMenu* a = NewMenu({"One"});
  GMenu* b = NewMenu({});
  // The other handles are checked relative to this one, because the numbering runs on across menus
  // and has no start the test could rely on.
  const int32_t first = a->GetItemHandleAt(0);
  EXPECT_EQ(first % 4, 0);
  EXPECT_GT(first, 0);
  EXPECT_EQ(b->AddItem("Two", 0, 0, 0), first + 4);
  EXPECT_EQ(a->AddItem("Three", 0, 0, 0), first + 8);
  EXPECT_EQ(a->InsertItem(0, "Zero", 0, 0, 0), first + 12);
  EXPECT_EQ(a->GetItemTextAt(0), GString("Zero"));
  // Index 0 is now "Zero", with the handle first + 12. The next item gets first + 16 and not the
  // freed number, so an old handle cannot come to mean another item.
  EXPECT_EQ(a->RemoveItem(0), GERR_NONE);
  EXPECT_EQ(GMenu::GetItemText(first + 12), GString()) << "a removed item's handle is unknown";
  EXPECT_EQ(a->AddItem("Four", 0, 0, 0), first + 16) << "handles are not handed out again";
  EXPECT_EQ(GMenu::GetMenuOfItem(first + 4), b);
  EXPECT_EQ(GMenu::GetMenuOfItem(first + 16), a);
  EXPECT_EQ(a->RemoveItem(5), GERR_NOTFOUND);
  EXPECT_EQ(GMenu::FindItemByHandle(0), nullptr);
  // A number between two handles and one beyond the last give null, as 0 does.
  EXPECT_EQ(GMenu::FindItemByHandle(first + 1), nullptr);
  EXPECT_EQ(GMenu::FindItemByHandle(first + 400), nullptr);
  EXPECT_EQ(a->mStyle & (GS_OVERLAP | GS_NOSCROLL), uint32_t{GS_OVERLAP | GS_NOSCROLL});
  EXPECT_FLOAT_EQ(a->mDelay, 1.0f);
}

TEST_F(MenuTest, LookupsFindEveryLiveItemAfterGapsInTheRegistry) {
  GMenu* menu = NewMenu({});
  std::vector<int32_t> handles;
  for (int i = 0; i < 40; ++i) handles.push_back(menu->AddItem(std::to_string(i).c_str(), 0, i, 0));
  // Items made before the others go, so that no handle stands where it did.
  for (int i : {30, 17, 10, 3, 0}) menu->RemoveItem(i);
  int live = 0;
  for (int i = 0; i < 40; ++i) {
    // The removals go from the highest index down, so each one still hits the item with its
    // original number; taking 0 first would shift the rest by one.
    const bool removed = i == 0 || i == 3 || i == 10 || i == 17 || i == 30;
    GMenuItem* item = GMenu::FindItemByHandle(handles[i]);
    EXPECT_EQ(item == nullptr, removed) << "item " << i;
    if (item) {
      EXPECT_EQ(item->mData, i);
      ++live;
    }
  }
  EXPECT_EQ(live, 35);
}

TEST_F(MenuTest, LookupsAgreeWithAMapAfterUnevenRemovals) {
  GMenu* menu = NewMenu({});
  std::map<int32_t, intptr_t> live;
  for (int i = 0; i < 600; ++i) live[menu->AddItem("x", 0, i, 0)] = i;
  // Runs of removals of uneven length, the first items and the last among them.
  uint32_t seed = 12345;
  for (int round = 0; round < 300 && menu->GetItemCount() > 1; ++round) {
    seed = seed * 1103515245u + 12345u;
    // Rounds 0, 100 and 200 take the first item and 50, 150 and 250 the last. The others use the
    // generator's value shifted by 8, because the low bits of such a generator repeat after short
    // periods.
    const int32_t index = round % 50 == 0 ? (round % 100 == 0 ? 0 : menu->GetItemCount() - 1)
                                          : static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(menu->GetItemCount()));
    // The handle has to be read before the item goes, as the index then belongs to another item or
    // to none.
    live.erase(menu->GetItemHandleAt(index));
    menu->RemoveItem(index);
  }
  // 40 on either side is ten handle steps, so the search is also tried beyond both ends. Of the
  // 600 items 300 are left, so the map is not empty here.
  const int32_t lowest = live.begin()->first - 40, highest = live.rbegin()->first + 40;
  // The loop goes up by 1 and not by 4, so the numbers between the handles are looked up too and
  // must give null.
  for (int32_t h = lowest; h <= highest; ++h) {
    const GMenuItem* item = GMenu::FindItemByHandle(h);
    const auto it = live.find(h);
    if (it == live.end()) {
      EXPECT_EQ(item, nullptr) << h;
    } else {
      ASSERT_NE(item, nullptr) << h;
      EXPECT_EQ(item->mData, it->second) << h;
    }
  }
}

TEST_F(MenuTest, ItemValuesByHandleAndByIndex) {
  GMenu* menu = NewMenu({"A", "B", "C"});
  const int32_t h = menu->GetItemHandleAt(1);
  // An address checks that the data is kept in full width; a 32-bit field would cut it on a 64-bit
  // build.
  const intptr_t pointer = reinterpret_cast<intptr_t>(this);
  GMenu::SetItemData(h, pointer);
  EXPECT_EQ(GMenu::GetItemData(h), pointer) << "the caller's value holds a pointer";
  EXPECT_EQ(menu->GetItemDataAt(1), pointer);
  GMenu::SetItemInfoText(h, "tip");
  EXPECT_EQ(GMenu::GetItemInfoText(h), GString("tip"));
  EXPECT_TRUE(GMenu::IsItemEnabled(h));
  EXPECT_EQ(GMenu::EnableItem(h, false), 1);
  EXPECT_FALSE(GMenu::IsItemEnabled(h));
  // Handles are multiples of 4, so 12345 cannot belong to an item and the call gives 0.
  EXPECT_EQ(GMenu::EnableItem(12345, false), 0);
  GMenu::CheckItem(h, true);
  EXPECT_EQ(GMenu::GetItemFlags(h), MIF_DISABLED | MIF_CHECKED);
  // SetItem gives back the shape it was passed, 55, or 0 when the handle is unknown.
  EXPECT_EQ(GMenu::SetItem(h, "New", 0, 7, 55), 55);
  EXPECT_EQ(GMenu::SetItem(99999, "x", 0, 0, 55), 0);
  EXPECT_EQ(menu->GetItemTextAt(1), GString("New"));
  EXPECT_EQ(GMenu::GetItemShape(h), 55);
  EXPECT_EQ(menu->FindItem(h), 1);
  EXPECT_EQ(menu->FindItem(99999), -1);
  EXPECT_EQ(menu->GetItemTextAt(3), GString());
  EXPECT_EQ(menu->GetItemFlagsAt(-1), 0u);

  // The arguments are the item to check and the first and last index of its group. The second call
  // has first 2 and last 1, an empty group, so it checks nothing.
  menu->CheckRadioItem(2, 0, 2);
  EXPECT_EQ(menu->GetItemFlagsAt(0) & MIF_CHECKED, 0u);
  EXPECT_EQ(menu->GetItemFlagsAt(1) & MIF_CHECKED, 0u);
  EXPECT_EQ(menu->GetItemFlagsAt(2) & MIF_CHECKED, MIF_CHECKED);
  menu->CheckRadioItem(0, 2, 1);
  EXPECT_EQ(menu->GetItemFlagsAt(0) & MIF_CHECKED, 0u) << "nothing when last < first";

  EXPECT_EQ(menu->SetHighlight(2), 2);
  EXPECT_EQ(menu->SetHighlight(3), -1);
  EXPECT_EQ(menu->SetHighlight(-5), -5) << "a negative index is stored as it is";
}

TEST_F(MenuTest, SubMenusAreChildrenOfTheMenusClassAndGoWithTheirItem) {
  GMenu* menu = NewMenu({"Paint", "Sell"});
  // These are set before OpenSubMenu because the sub-menu takes them over when it is made.
  menu->mOverlap = 3;
  menu->mDelay = 0.25f;
  menu->mLeftMargin = 9;
  GMenu* sub = menu->OpenSubMenu(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(menu->OpenSubMenu(7), nullptr);
  EXPECT_EQ(sub->mParent, menu);
  EXPECT_TRUE(sub->IsSubMenu());
  EXPECT_EQ(sub->mStyle & (GS_HIDE | GS_ABSOLUTE), uint32_t{GS_HIDE | GS_ABSOLUTE});
  EXPECT_EQ(sub->mOverlap, 3);
  EXPECT_FLOAT_EQ(sub->mDelay, 0.25f);
  EXPECT_EQ(sub->mLeftMargin, 9);
  EXPECT_EQ(menu->GetSubMenuAt(0), sub);
  EXPECT_EQ(menu->GetSubMenuAt(1), nullptr);
  EXPECT_EQ(menu->FindSubMenuIndex(sub), 0);
  const int32_t red = sub->AddItem("Red", 0, 0, 0);
  EXPECT_EQ(GMenu::GetParentItem(red), menu->GetItemHandleAt(0));
  EXPECT_EQ(GMenu::GetParentItem(menu->GetItemHandleAt(1)), 0) << "a top menu's item has no parent item";

  // The id is kept because the pointer must not be used once the sub-menu is gone; looking the id
  // up tells whether it still exists.
  const uint32_t subId = sub->mID;
  EXPECT_EQ(menu->RemoveItem(0), GERR_NONE);
  EXPECT_EQ(GGetWidget(subId), nullptr) << "the sub-menu is destroyed with its item";
  EXPECT_EQ(GMenu::FindItemByHandle(red), nullptr);
  menu->RemoveAllItems();
  EXPECT_EQ(menu->GetItemCount(), 0);
}

TEST_F(MenuTest, SortByTextPutsMissingTextsLast) {
  GMenu* menu = NewMenu({"delta", "Alpha", "charlie", "Bravo"});
  // GString() holds no text at all, while "" is a text of zero characters; the sort puts them at
  // opposite ends.
  menu->AddItem(GString(), 0, 0, 0);  // no text
  menu->InsertItem(0, "", 0, 0, 0);   // zero characters: a text, first
  menu->SortItems(GMenu::CompareText);
  std::vector<std::string> order;
  for (int i = 0; i < menu->GetItemCount(); ++i)
    order.push_back(menu->GetItemTextAt(i).GetText() ? menu->GetItemTextAt(i).GetText() : "<none>");
  EXPECT_EQ(order, (std::vector<std::string>{"", "Alpha", "Bravo", "charlie", "delta", "<none>"}));
  EXPECT_LT(GMenu::CompareText(menu, menu->GetItemHandleAt(0), 0), 0) << "a zero handle sorts last";
  EXPECT_EQ(GMenu::CompareText(menu, 0, 0), 0);
  // After the sort index 5 is the item without text, so an unknown handle compares equal to it.
  EXPECT_EQ(GMenu::CompareText(menu, 99999, menu->GetItemHandleAt(5)), 0) << "unknown counts as without text";
}

TEST_F(MenuTest, PropertiesReadAndWriteOnlyWhatDiffersFromTheDefaults) {
  WriteFile("menu.gui",
            "[Menu.GMenu]\nGMenu.mMenuStyle=MS_ITEMTOOLTIPS\nGMenu.mLineSpacing=4\nGMenu.mLeftMargin=20\n"
            "GMenu.mRightMargin=16\nGMenu.mMinWidth=120\nGMenu.mOverlap=5\nGMenu.mArrow=[Demo] arrow\n"
            "GMenu.mDelay=0.5\n");
  GUI* w = GCreateWidgetFromSection("menu.gui", "Menu.GMenu", root);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->IsA("GMenu") && w->IsA("GWidget"));
  auto* menu = static_cast<GMenu*>(w);
  EXPECT_EQ(menu->mMenuStyle, MS_ITEMTOOLTIPS);
  EXPECT_EQ(menu->mLineSpacing, 4);
  EXPECT_EQ(menu->mLeftMargin, 20);
  EXPECT_EQ(menu->mRightMargin, 16);
  EXPECT_EQ(menu->mMinWidth, 120);
  EXPECT_EQ(menu->mOverlap, 5);
  EXPECT_NE(menu->mArrow.GetHandle(), 0);
  EXPECT_FLOAT_EQ(menu->mDelay, 0.5f);

  {
    // The block ends this object's life, after a flush, before the test opens the same file to
    // read it.
    GPropertyFile file("menu.gui");
    file.SelectSection("Copy.GMenu");
    // Two values are put back to their defaults, so the saved copy must lack their keys, while the
    // arrow and the line spacing still differ and are written.
    menu->mDelay = 1.0f;
    menu->mMinWidth = 0;
    menu->Save(file);
    file.Flush();
  }
  std::ifstream in(Path("menu.gui"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string copy = text.substr(text.find("[Copy.GMenu]"));
  EXPECT_NE(copy.find("GMenu.mArrow=[Demo] arrow"), std::string::npos) << copy;
  EXPECT_NE(copy.find("GMenu.mLineSpacing=4"), std::string::npos) << copy;
  EXPECT_EQ(copy.find("GMenu.mDelay"), std::string::npos) << "1.0 is the default";
  EXPECT_EQ(copy.find("GMenu.mMinWidth"), std::string::npos);

  // Read before the menu is destroyed, as the handle is needed afterwards to look up the reference
  // count.
  const int shape = menu->mArrow.GetHandle();
  GDestroyWidget(menu);
  EXPECT_EQ(system_->shapes[shape].refs, 0) << "the arrow is released with the menu";
}

// --- Layout and drawing ---

TEST_F(MenuTest, LayoutStacksItemsSeparatorsAreFourLineWidthsAndAllShareTheWidth) {
  struct Case {
    // The longest text decides unless the minimum is wider: "Paint shop" at 6 a character gives 8
    // + 6 x 10 + 4 = 72, so a minimum of 20 changes nothing and one of 200 wins.
    int32_t minWidth;
    int32_t expectWidth;
  };
  for (const Case c : {Case{0, 8 + 6 * 10 + 4}, Case{200, 200}, Case{20, 72}}) {
    GMenu* menu = NewMenu({"Tune", "-", "Paint shop", "Flag8"});
    GMenu::SetItemFlags(menu->GetItemHandleAt(3), 0x8);
    menu->mLeftMargin = 8;
    menu->mRightMargin = 4;
    menu->mLineSpacing = 2;
    menu->mMinWidth = c.minWidth;
    menu->Layout(system_);
    EXPECT_EQ(menu->mBounds.width, c.expectWidth) << c.minWidth;
    // A text item is 10 high plus the spacing of 2. The separator is 4 with no spacing added, so
    // the item after it starts at 12 + 4 = 16.
    EXPECT_EQ(menu->mBounds.height, 12 + 4 + 12 + 12) << "0x8 alone is a normal item";
    std::vector<std::string> rects;
    for (int i = 0; i < 4; ++i) rects.push_back(Rect(menu->GetItemAt(i)->mRect));
    const std::string w = std::to_string(c.expectWidth);
    EXPECT_EQ(rects, (std::vector<std::string>{"0,0 " + w + "x12", "0,12 " + w + "x4", "0,16 " + w + "x12",
                                               "0,28 " + w + "x12"}));
    GDestroyWidget(menu);
  }
  GMenu* hidden = NewMenu({"Hidden"});
  hidden->mStyle |= GS_HIDE;
  hidden->mBounds = GRect(0, 0, 1, 1);
  Draw();
  EXPECT_EQ(hidden->mBounds.width, 1) << "a hidden menu is not laid out by the layout pass";
}

TEST_F(MenuTest, PaintDrawsHighlightTextsSeparatorLinesIconAndArrow) {
  GMenu* menu = NewMenu({"Tune", "-", "Paint", "Sell"});
  menu->mBounds = GRect(100, 50, 0, 0);
  menu->mLeftMargin = 8;
  menu->mRightMargin = 10;
  menu->mArrow.Load("[Demo] arrow");
  GMenu::SetItemShape(menu->GetItemHandleAt(0), menu->mArrow.GetHandle());
  GMenu::EnableItem(menu->GetItemHandleAt(3), false);
  menu->OpenSubMenu(2)->AddItem("Red", 0, 0, 0);
  menu->SetHighlight(2);
  // The shape's own rectangle, top 1, left 2, 6 by 8, offsets it from the point it is drawn at:
  // the icon of the item at 50,100 lands on 52,101.
  measuring_->shapeRect = GRect(1, 2, 6, 8);
  // The first drawing lays the menu out and its log is dropped, so only the lines of the second
  // are compared.
  Draw();
  Log();
  Draw();
  // The arrow is set against the item's right edge, 92 + 6 = 98. The separator's two lines stand 1
  // and 2 below its top at 110.
  const int arrow = menu->mArrow.GetHandle();
  const std::string a = std::to_string(arrow);
  // Width 8 + 30 + 10 = 48; items at y 100, 110, 114, 124. Colours are 0xFF0000C0 + class.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "text Tune 58,100",
                       "shape " + a + " 52,101 6x8 FFFFFFFF mode 0",
                       "line 50,111 98,111 FF0000C7",
                       "line 50,112 98,112 FF0000C6",
                       "fill 50,114 48x10 FF0000CB",
                       "text Paint 58,114",
                       "shape " + a + " 92,115 6x8 FF0000C3 mode 0",
                       "text Sell 58,124",
                   }));
  EXPECT_EQ(Rect(menu->mBounds), "50,100 48x34");
  // The colours the texts are drawn in.
  EXPECT_EQ(menu->GetItemColor(system_, 0), GColor(0xFF0000C0u));
  EXPECT_EQ(menu->GetItemColor(system_, 2), GColor(0xFF0000C3u));
  EXPECT_EQ(menu->GetItemColor(system_, 3), GColor(0xFF0000C2u));
}

// --- Keys ---

TEST_F(MenuTest, UpAndDownSkipSeparatorsAndWrap) {
  struct Case {
    std::vector<const char*> items;
    int32_t from;
    int32_t key;
    int32_t expect;
  };
  const Case cases[] = {
      {{"A", "B"}, 0, kUp, 1},             // two items, the first highlighted: Up gives the second
      {{"A", "B"}, 1, kDown, 0},           // wraps from the last to the first
      {{"A"}, 0, kUp, 0},                  // one item keeps it
      {{"A"}, 0, kDown, 0},
      {{"A", "-", "B"}, 0, kDown, 2},      // separators are skipped
      {{"A", "-", "B"}, 2, kUp, 0},
      {{"-", "A", "-"}, -1, kDown, 1},     // nothing highlighted: Down from the top
      {{"-", "A", "-"}, -1, kUp, 1},       // and Up from the bottom
      {{"-", "-"}, -1, kDown, -1},         // only separators: the highlight stays
  };
  for (const Case& c : cases) {
    GMenu* menu = NewMenu(c.items);
    menu->SetHighlight(c.from);
    KeyTo(menu, c.key);
    EXPECT_EQ(menu->GetHighlight(), c.expect) << c.items.size() << " items from " << c.from << " key " << c.key;
    GDestroyWidget(menu);
  }
  GProcessEvents();
}

TEST_F(MenuTest, KeysTellTheTopMenuOfHighlightsAndOpenSubMenusOnReturnAndRight) {
  GMenu* menu = NewMenu({"Tune", "Paint", "Sell"});
  menu->AddHandler(MEVENT_HIGHLIGHT, Hear);
  GMenu* sub = menu->OpenSubMenu(1);
  sub->mName = "Sub";
  sub->AddHandler(MEVENT_HIGHLIGHT, Hear);
  const int32_t red = sub->AddItem("Red", 0, 0, 0);
  sub->AddItem("Blue", 0, 0, 0);
  menu->Open();
  KeyTo(menu, kRight);
  EXPECT_EQ(menu->GetHighlight(), 0) << "Right without a highlight takes the first item";
  KeyTo(menu, kDown);
  GProcessEvents();
  KeyTo(menu, kReturn);
  EXPECT_TRUE(sub->IsOpen()) << "Return on an item with a sub-menu opens it";
  EXPECT_EQ(GGetFocusId(), sub->mID);
  EXPECT_EQ(sub->GetHighlight(), -1);
  KeyTo(sub, kLeft);
  EXPECT_FALSE(sub->IsOpen());
  EXPECT_EQ(GGetFocusId(), menu->mID);
  KeyTo(menu, kRight);
  EXPECT_TRUE(sub->IsOpen());
  EXPECT_EQ(sub->GetHighlight(), 0) << "Right opens the sub-menu at its first item";
  KeyTo(sub, kDown);
  KeyTo(sub, kUp);
  GProcessEvents();
  const std::string m = std::to_string(menu->mID), s = std::to_string(sub->mID);
  const std::string paint = std::to_string(menu->GetItemHandleAt(1)), blue = std::to_string(red + 4);
  // The highlights that Right set, on Tune and later on Red, are not in the list; those from Up
  // and Down are. Each one in the sub-menu is heard twice, first there and then in the top menu,
  // with the sub-menu's id both times.
  EXPECT_EQ(gHeard, (std::vector<std::string>{"Menu:86:" + paint + ":" + m, "Sub:86:" + blue + ":" + s,
                                              "Menu:86:" + blue + ":" + s, "Sub:86:" + std::to_string(red) + ":" + s,
                                              "Menu:86:" + std::to_string(red) + ":" + s}))
      << "the sub-menu's highlights climb to the top menu";

  // Disabled items neither open nor accept.
  KeyTo(sub, kLeft);
  GMenu::EnableItem(menu->GetItemHandleAt(1), false);
  KeyTo(menu, kReturn);
  KeyTo(menu, kRight);
  EXPECT_FALSE(sub->IsOpen());
  menu->Close();
  GProcessEvents();
}

TEST_F(MenuTest, OpeningTellsTheOpenedMenuOfEveryItemDepthFirst) {
  GMenu* menu = NewMenu({"A", "B", "C"});
  GMenu* subB = menu->OpenSubMenu(1);
  subB->AddItem("B1", 0, 0, 0);
  GMenu* subB1 = subB->OpenSubMenu(0);
  subB1->AddItem("B1a", 0, 0, 0);
  GMenu* subC = menu->OpenSubMenu(2);
  subC->AddItem("C1", 0, 0, 0);
  menu->AddHandler(MEVENT_INITITEM, Hear);
  menu->Open();
  // A menu's items all come before those of its sub-menus: A, B, C, then B1, B1a and at last C1.
  // They are heard while Open runs, since no GProcessEvents comes before the comparison.
  std::vector<std::string> expected;
  // The name is "Menu" throughout, since only the top menu has the handler; the id shows which
  // menu the item is in.
  auto add = [&](GMenu* m, int i) {
    expected.push_back("Menu:87:" + std::to_string(m->GetItemHandleAt(i)) + ":" + std::to_string(m->mID));
  };
  for (int i = 0; i < 3; ++i) add(menu, i);
  add(subB, 0);
  add(subB1, 0);
  add(subC, 0);
  EXPECT_EQ(gHeard, expected);
  menu->Close();
}

// --- Placing ---

TEST_F(MenuTest, PlaceAtModes) {
  struct Case {
    // The mode says which corner of the menu goes to the point: 2 the top left, 1 the bottom left,
    // 3 the bottom right, 4 the top right. Mode 1 at 10,70 gives y 70 - 50 = 20. These four refuse
    // a place that leaves the view and keep the old bounds: 750 + 100 passes 800. Mode 0 pushes
    // the menu inside instead, so x 750 becomes 700.
    int32_t x, y, mode;
    int expectResult;
    const char* expectBounds;
  };
  // A 100 x 50 menu in the 800 x 600 view.
  const Case cases[] = {
      {10, 20, 2, 1, "10,20"},    {10, 70, 1, 1, "10,20"},    {110, 70, 3, 1, "10,20"},
      {110, 20, 4, 1, "10,20"},   {750, 20, 2, 0, "0,0"},
      {10, 30, 1, 0, "0,0"},      {50, 20, 4, 0, "0,0"},      {90, 40, 3, 0, "0,0"},
      {750, 580, 0, 1, "700,550"}, {-30, -5, 0, 1, "0,0"},    {300, 200, 0, 1, "300,200"},
  };
  for (const Case& c : cases) {
    GMenu* menu = NewMenu({});
    menu->mBounds = GRect(0, 0, 100, 50);
    EXPECT_EQ(menu->PlaceAt(GPoint(c.x, c.y), c.mode), c.expectResult) << c.x << "," << c.y << " mode " << c.mode;
    EXPECT_EQ(widgets::Point(menu->mBounds.GetTopLeft()), c.expectBounds) << c.x << "," << c.y << " mode " << c.mode;
    GDestroyWidget(menu);
  }
}

TEST_F(MenuTest, SubMenusOpenRightDownThenRightUpThenLeftThenPushedIn) {
  struct Case {
    int32_t menuLeft, menuTop;
    int32_t subItems;
    const char* expect;
  };
  // The menu is 64 wide (8 + 6 x 9 + 2), items 10 high, the item that opens is the second
  // (y + 10); the sub-menu is 64 wide, overlapping its item by 4.
  const Case cases[] = {
      {100, 100, 3, "160,110"},   // right, downwards
      {100, 560, 6, "160,520"},   // right, upwards: its bottom at the item's bottom (570 + 10 - 60)
      {700, 100, 3, "640,110"},   // left, downwards: its right edge at the item's left + 4
      {700, 560, 6, "640,520"},   // left, upwards
      {300, 10, 62, "360,-20"},   // taller than the view: pushed in, its bottom on the view's
  };
  for (const Case& c : cases) {
    GMenu* menu = NewMenu({"Tune shop", "Paint job"});
    menu->mLeftMargin = 8;
    menu->mRightMargin = 2;
    menu->mOverlap = 4;
    menu->mBounds = GRect(c.menuTop, c.menuLeft, 0, 0);
    GMenu* sub = menu->OpenSubMenu(1);
    for (int i = 0; i < c.subItems; ++i) sub->AddItem("Colour no", 0, 0, 0);
    // The item rectangles must exist before a sub-menu is placed beside one. To the right it
    // starts at 100 + 64 - 4 = 160. From 700 it would end at 824, past 800, so it goes left to 700
    // + 4 - 64 = 640. With 62 items it is 620 high and y becomes 600 - 620 = -20.
    menu->Layout(system_);
    ASSERT_EQ(menu->PopupSubMenu(1), 1);
    EXPECT_EQ(widgets::Point(sub->mBounds.GetTopLeft()), c.expect) << c.menuLeft << "," << c.menuTop;
    EXPECT_TRUE(sub->IsOpen());
    EXPECT_EQ(menu->PopupSubMenu(1), 0) << "already shown";
    GDestroyWidget(menu);
  }
  GProcessEvents();
}

// --- Mouse and the hover delay ---

TEST_F(MenuTest, TheMouseSkipsSeparatorsAndTheHoverDelayOpensSubMenus) {
  for (const float delay : {0.0f, 1.0f}) {
    GMenu* menu = NewMenu({"Tune", "-", "Paint"});
    menu->mDelay = delay;
    menu->mBounds = GRect(100, 100, 0, 0);
    GMenu* sub = menu->OpenSubMenu(2);
    sub->AddItem("Red", 0, 0, 0);
    menu->Open();
    // Drawn first, because the menu finds the item under the cursor from the laid-out rectangles:
    // Tune from y 100, the separator from 110, Paint from 114.
    Draw();
    GSetCursorPos(GPoint(105, 105));
    menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(menu->GetHighlight(), 0);
    GSetCursorPos(GPoint(105, 111));
    menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(menu->GetHighlight(), 0) << "a separator keeps the highlight";
    GSetCursorPos(GPoint(105, 116));
    menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(menu->GetHighlight(), 2);
    if (delay == 0.0f) {
      EXPECT_TRUE(sub->IsOpen()) << "with no delay the sub-menu opens as the cursor arrives";
    } else {
      // Hover events carry the time since the cursor last moved: 64 ticks, then 127 in all.
      menu->DispatchEvent(GEVENT_MOUSEHOVER, 64, 0);
      menu->DispatchEvent(GEVENT_MOUSEHOVER, 127, 0);
      menu->DispatchEvent(GEVENT_MOUSEHOVER, 128, 0);
      EXPECT_FALSE(sub->IsOpen()) << "one second is 128 ticks";
      // The delay must be exceeded, not just reached: at 128 ticks the sub-menu is still shut. The
      // check comes after two more events, so either of them may be the one that opens it.
      menu->DispatchEvent(GEVENT_MOUSEHOVER, 129, 0);
      menu->DispatchEvent(GEVENT_MOUSEHOVER, 130, 0);
      EXPECT_TRUE(sub->IsOpen()) << "once the rest has passed the delay";
      // Back to the first item: the sub-menu closes when the delay has passed again, or at a click.
      GSetCursorPos(GPoint(105, 105));
      menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
      EXPECT_TRUE(sub->IsOpen());
      menu->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
      EXPECT_FALSE(sub->IsOpen());
      EXPECT_EQ(GGetFocusId(), menu->mID);
      GSetCursorPos(GPoint(105, 116));
      menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
      EXPECT_FALSE(sub->IsOpen());
      menu->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
      EXPECT_TRUE(sub->IsOpen()) << "a click opens at once";
    }
    menu->Close();
    GDestroyWidget(menu);
    GProcessEvents();
  }
}

TEST_F(MenuTest, ItemToolTipsFollowTheHighlight) {
  GMenu* menu = NewMenu({"Tune", "Paint"});
  menu->mMenuStyle = MS_ITEMTOOLTIPS;
  menu->mBounds = GRect(0, 0, 0, 0);
  // Only the second item has an info text, so moving back to the first must clear the tool tip and
  // not keep the old one.
  GMenu::SetItemInfoText(menu->GetItemHandleAt(1), "New colours");
  menu->Open();
  Draw();
  GSetCursorPos(GPoint(5, 15));
  menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
  EXPECT_EQ(menu->mToolTip, GString("New colours"));
  GSetCursorPos(GPoint(5, 5));
  menu->DispatchEvent(GEVENT_MOUSEMOVE, 0, 0);
  EXPECT_EQ(menu->mToolTip.GetLength(), 0);
  menu->Close();
  GProcessEvents();
}

// --- Modal runs ---

TEST_F(MenuTest, TrackPopupReturnsTheItemChosenInASubMenuAndGivesTheFocusBack) {
  auto* field = new GWidget(root);
  field->BroadcastBegin();
  // A plain widget gets the focus before the run, so that there is an owner to hand it back to.
  field->SetFocus();
  GMenu* menu = NewMenu({"Tune", "Paint", "Sell"});
  GMenu* sub = menu->OpenSubMenu(1);
  sub->AddItem("Red", 0, 0, 0);
  const int32_t blue = sub->AddItem("Blue", 0, 0, 0);
  // One key a frame: Down to Tune, Down to Paint, Return to open the sub-menu without a highlight,
  // Down to Red, Down to Blue, Return to choose it. Each key goes to the focus of that moment, so
  // from the fourth on they reach the sub-menu.
  Play({[] { KeyToFocus(kDown); }, [] { KeyToFocus(kDown); }, [] { KeyToFocus(kReturn); }, [] { KeyToFocus(kDown); },
        [] { KeyToFocus(kDown); }, [] { KeyToFocus(kReturn); }});
  EXPECT_EQ(menu->TrackPopupAt(GPoint(300, 200)), blue);
  // Only the position is compared, the first seven characters; the size depends on the texts.
  EXPECT_EQ(Rect(menu->mBounds).substr(0, 7), "300,200");
  EXPECT_EQ(GGetFocusId(), field->mID);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_FALSE(sub->IsOpen());
  EXPECT_TRUE(menu->mStyle & GS_HIDE);
  GProcessEvents();
}

TEST_F(MenuTest, TrackPopupByMouseAndItsCancels) {
  auto* field = new GWidget(root);
  field->BroadcastBegin();
  GMenu* menu = NewMenu({"Tune", "Paint", "-", "Sell"});
  // With no delay, moving onto Paint opens the sub-menu at once, so the scripts need no waiting
  // frames.
  menu->mDelay = 0.0f;
  GMenu* sub = menu->OpenSubMenu(1);
  const int32_t red = sub->AddItem("Red", 0, 0, 0);
  GMenu::EnableItem(menu->GetItemHandleAt(3), false);
  struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;
    // 0 is a cancelled run, and -1 stands for the handle of the menu's first item, put in by the
    // loop. A stuck run gives 7, which matches neither.
    int32_t expect;
  };
  // The menu at (100, 100): Tune 100-109, Paint 110-119, separator 120-123, Sell 124-133; the
  // sub-menu beside Paint at (130, 110).
  const Case cases[] = {
      {"a click on a sub-menu's item",
       {[] { Mouse(GEVENT_MOUSEMOVE, GPoint(105, 115)); }, [] { Mouse(GEVENT_MOUSEMOVE, GPoint(135, 115)); },
        [] { Mouse(GEVENT_MOUSEDOWN, GPoint(135, 115)); }, [] { Mouse(GEVENT_MOUSEUP, GPoint(135, 115)); }},
       red},
      {"a click outside every menu", {[] { Mouse(GEVENT_MOUSEDOWN, GPoint(500, 500)); }}, 0},
      {"a click outside with the sub-menu open",
       {[] { Mouse(GEVENT_MOUSEMOVE, GPoint(105, 115)); }, [] { Mouse(GEVENT_MOUSEDOWN, GPoint(10, 10)); }},
       0},
      {"Escape in the sub-menu",
       {[] { Mouse(GEVENT_MOUSEMOVE, GPoint(105, 115)); }, [] { KeyToFocus(kRight); }, [] { KeyToFocus(kEscape); }},
       0},
      {"a click on a disabled item does not accept",
       {[] { Mouse(GEVENT_MOUSEDOWN, GPoint(105, 125)); }, [] { Mouse(GEVENT_MOUSEUP, GPoint(105, 125)); },
        [] { Mouse(GEVENT_MOUSEUP, GPoint(105, 121)); }, [] { KeyToFocus(kEscape); }},
       0},
      {"a click on the separator keeps the item above",
       {[] { Mouse(GEVENT_MOUSEDOWN, GPoint(105, 105)); }, [] { Mouse(GEVENT_MOUSEUP, GPoint(105, 121)); }}, -1},
  };
  for (const Case& c : cases) {
    field->SetFocus();
    Play(c.steps);
    // In the separator case the press highlights Tune and the release at y 121 is over the
    // separator, which leaves the highlight alone, so Tune is the item returned.
    const int32_t expect = c.expect == -1 ? menu->GetItemHandleAt(0) : c.expect;
    EXPECT_EQ(menu->TrackPopupAt(GPoint(100, 100)), expect) << c.what;
    EXPECT_EQ(GGetFocusId(), field->mID) << c.what;
    EXPECT_FALSE(sub->IsOpen()) << c.what;
  }
  GProcessEvents();
}

TEST_F(MenuTest, SubMenusWearTheTopMenusDecorationsWhileOpen) {
  WriteFile("frame.gui", "[Frame.GWidget]\nGUI.mBounds=[0, 0] 10, 10\n[Shadow.GWidget]\n");
  GMenu* menu = NewMenu({"Tune", "Paint"});
  ASSERT_EQ(menu->SetChildrenFileName("frame.gui"), GERR_NONE);
  ASSERT_EQ(menu->GetChildCount(), 2u);
  GMenu* sub = menu->OpenSubMenu(1);
  sub->AddItem("Red", 0, 0, 0);
  GMenu* subsub = sub->OpenSubMenu(0);
  subsub->AddItem("Dark", 0, 0, 0);
  menu->Open();
  menu->Layout(system_);
  ASSERT_EQ(menu->PopupSubMenu(1), 1);
  EXPECT_NE(sub->FindChild("Frame"), nullptr);
  EXPECT_NE(sub->FindChild("Shadow"), nullptr);
  EXPECT_EQ(sub->mName.GetLength(), 0) << "the name is cleared again";
  EXPECT_EQ(sub->GetChildrenFileName(), nullptr);
  EXPECT_EQ(sub->PopupSubMenu(0), 1);
  EXPECT_NE(subsub->FindChild("Frame"), nullptr) << "from the top menu's file at any depth";
  menu->Close();
  // Closing takes the decorations off the sub-menus again. The top menu keeps its own two and has
  // the sub-menu as a third child.
  EXPECT_EQ(sub->GetChildCount(), 1u) << "only the sub-menu stays";
  EXPECT_EQ(subsub->GetChildCount(), 0u);
  EXPECT_EQ(menu->GetChildCount(), 3u);
  GProcessEvents();
}

TEST_F(MenuTest, TheSubMenuClosesWhenTheFocusLeavesItButNotForItsOwnSubMenu) {
  GMenu* menu = NewMenu({"Tune", "Paint"});
  GMenu* sub = menu->OpenSubMenu(1);
  sub->AddItem("Red", 0, 0, 0);
  GMenu* subsub = sub->OpenSubMenu(0);
  subsub->AddItem("Dark", 0, 0, 0);
  menu->Open();
  menu->Layout(system_);
  menu->PopupSubMenu(1);
  // Opening the inner sub-menu moves the focus into it. The outer one loses the focus to its own
  // child here and so stays open.
  sub->PopupSubMenu(0);
  EXPECT_TRUE(sub->IsOpen()) << "the focus went below it";
  EXPECT_EQ(GGetFocusId(), subsub->mID);
  // Now the focus goes to the menu above both, which closes the outer sub-menu and the inner one
  // with it.
  menu->SetFocus();
  EXPECT_FALSE(sub->IsOpen());
  EXPECT_FALSE(subsub->IsOpen());
  menu->Close();
  GProcessEvents();
}

}  // namespace
