/*
 * Checks the widget tree on a root R with four children, A to D, created in that order. The same
 * children are read through several orders (id, z, tab), and the expected strings spell the
 * children's names in the order walked. Later tests cover searching, moving and removing widgets,
 * what a widget takes from its ancestors, and a round trip of the common properties through a
 * description file. Each test starts from a fresh tree, but within a test the steps build on each
 * other.
 */
#include <string>
#include <vector>

#include "gui/gproperty.h"
#include "gui/gwidget.h"
#include "gui_core/toolkit_fixture.h"

namespace {

std::string Names(const GUI* parent, int32_t order) {
  std::string out;
  // GetChild returns null past the last child, which ends the loop.
  for (uint32_t i = 0; GUI* c = parent->GetChild(i, order); ++i) out += c->mName.GetText();
  return out;
}

class TreeTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    root = new TestWidget;
    root->SetName("R");
    for (const char* n : {"A", "B", "C", "D"}) {
      auto* w = new TestWidget(root);
      w->SetName(n);
    }
  }
  void TearDown() override {
    // The root goes first and takes its children with it: the base teardown shuts the toolkit down
    // and fails the test if widgets are left.
    delete root;
    ToolkitTest::TearDown();
  }
  GUI* Child(const char* n) { return root->FindChild(n); }
  TestWidget* root;
};

TEST_F(TreeTest, ZAndTabOrdersPutTheLatestOfEqualValuesFirst) {
  EXPECT_EQ(Names(root, GORDER_ID), "ABCD");
  EXPECT_EQ(Names(root, GORDER_Z), "DCBA") << "equal values: the last inserted lies on top";
  // The lowest z value comes first and lies on top: A at -1, then D and B at 0 with the later one
  // ahead, then C at 5.
  Child("A")->SetZOrder(-1);
  Child("C")->SetZOrder(5);
  EXPECT_EQ(Names(root, GORDER_Z), "ADBC");
  // C takes the z value of the child that was first, A's -1, and goes ahead of it, so the other
  // children keep their values.
  Child("C")->BringToTop();
  EXPECT_EQ(Names(root, GORDER_Z), "CADB");
  EXPECT_EQ(Child("C")->mZOrder, -1);
  Child("C")->BringToTop();
  EXPECT_EQ(Names(root, GORDER_Z), "CADB") << "already first";
  Child("A")->SendToBottom();
  EXPECT_EQ(Names(root, GORDER_Z), "CDBA");
  EXPECT_EQ(root->GetTopChild(), Child("C"));
  EXPECT_EQ(root->GetLowestChild(), Child("A"));
  root->BringToTop();  // no parent: nothing happens

  // A and C still have tab value 0 and the later one leads, so the order is C, A, D (1), B (3).
  Child("B")->SetTabOrder(3);
  Child("D")->SetTabOrder(1);
  EXPECT_EQ(Names(root, GORDER_TAB), "CADB");
  EXPECT_EQ(Names(root, GORDER_TABREVERSE), "BDAC");
  EXPECT_EQ(root->GetChild(4, GORDER_ID), nullptr);
  // The first argument chooses wrapping: with 0 the search stops at the end of the order, with 1
  // it goes on from the other end.
  EXPECT_EQ(Child("D")->GetNextSibling(0, GORDER_TAB), Child("B"));
  EXPECT_EQ(Child("B")->GetNextSibling(0, GORDER_TAB), nullptr);
  EXPECT_EQ(Child("B")->GetNextSibling(1, GORDER_TAB), Child("C"));
  EXPECT_EQ(Child("C")->GetPrevSibling(1, GORDER_TAB), Child("B"));
  EXPECT_EQ(Child("A")->GetSiblingCount(), 3);
}

TEST_F(TreeTest, FindsByNameIdAndPath) {
  GUI* b = Child("B");
  auto* deep = new TestWidget(b);
  deep->SetName("Deep");
  EXPECT_EQ(root->FindChildById(b->mID), b) << "binary search beyond three children";
  EXPECT_EQ(b->FindChildById(deep->mID), deep);
  EXPECT_EQ(root->FindChildId("C"), Child("C")->mID);
  EXPECT_EQ(root->FindChild(nullptr), nullptr);
  EXPECT_EQ(root->FindChild("b"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(b->FindSibling("D"), Child("D"));
  EXPECT_EQ(b->FindSibling("B"), nullptr) << "never itself";
  EXPECT_EQ(b->FindSiblingById(b->mID), nullptr);
  EXPECT_EQ(root->FindDescendantById(deep->mID), deep);
  EXPECT_EQ(Child("A")->FindDescendantById(deep->mID), nullptr);
  EXPECT_TRUE(deep->HasAncestorId(root->mID));
  EXPECT_FALSE(deep->HasAncestorId(0));
  EXPECT_EQ(deep->GetRoot(), root);
  // A path is pairs of step and name closed by GPATH_END: up from Deep to B, then across to its
  // sibling C. A step that finds nothing makes the whole result null.
  EXPECT_EQ(deep->FindPath(GPATH_PARENT, "B", GPATH_SIBLING, "C", GPATH_END), Child("C"));
  EXPECT_EQ(root->FindPath(GPATH_CHILD, "B", GPATH_CHILD, "Deep", GPATH_END), deep);
  EXPECT_EQ(root->FindPath(GPATH_CHILD, "B", GPATH_CHILD, "Nope", GPATH_END), nullptr);
  EXPECT_EQ(root->FindPath(GPATH_CHILD, nullptr, GPATH_END), nullptr);

  EXPECT_EQ(deep->FindAncestor("R", "", 0), root);
  // The search goes upward and the nearest match wins: the root is a GUI too, but B is met first.
  EXPECT_EQ(deep->FindAncestor("", "GUI", 0), b) << "kind-of match";
  EXPECT_EQ(deep->FindAncestor("", "GUI", 1), nullptr) << "exact class name";
  EXPECT_EQ(deep->FindAncestor("", "TestWidget", 1), b);
  EXPECT_EQ(deep->FindAncestor("", "", 0), nullptr);
}

TEST_F(TreeTest, ReparentingAndRemoval) {
  GUI* a = Child("A");
  GUI* b = Child("B");
  EXPECT_EQ(a->AddChild(a), GERR_EXISTS);
  EXPECT_EQ(a->AddChild(nullptr), GERR_ARGUMENT);
  // Adding a widget that already has a parent moves it, so B leaves all of the root's orders.
  EXPECT_EQ(a->AddChild(b), GERR_NONE);
  EXPECT_EQ(b->mParent, a);
  EXPECT_EQ(Names(root, GORDER_ID), "ACD");
  EXPECT_EQ(Names(root, GORDER_Z), "DCA");
  // Detached, B belongs to nobody in the tree, so the test must delete it itself.
  EXPECT_EQ(b->SetParent(nullptr), GERR_NONE);
  EXPECT_EQ(a->GetChildCount(), 0u);
  delete b;  // a widget without a parent may be deleted directly
  // The id is kept because RemoveChild destroys the widget; afterwards the id finds nothing and
  // the pointer may not be used.
  const uint32_t c = Child("C")->mID;
  root->RemoveChild(Child("C"));
  EXPECT_EQ(GGetWidget(c), nullptr);
  EXPECT_EQ(Names(root, GORDER_TAB), "DA");
}

TEST_F(TreeTest, SwitchesAndInheritance) {
  GUI* a = Child("A");
  auto* inner = new TestWidget(a);
  // The switch is set on the root only; inner reads as hidden because an ancestor is.
  root->Show(0);
  EXPECT_FALSE(inner->IsVisible());
  root->Show(1);
  a->Enable(0);
  EXPECT_FALSE(inner->IsEnabled());
  EXPECT_TRUE(inner->IsVisible());
  a->Enable(1);
  inner->SetTabStop(1);
  EXPECT_TRUE(inner->IsTabStop());
  inner->mStyle |= GS_DISABLE;
  EXPECT_FALSE(inner->IsTabStop());
  // With 0 every flag in the mask must be set, with 1 a single one is enough: inner has GS_TAB and
  // GS_DISABLE but not GS_HIDE.
  EXPECT_TRUE(inner->TestStyle(GS_TAB | GS_DISABLE, 0));
  EXPECT_FALSE(inner->TestStyle(GS_TAB | GS_HIDE, 0));
  EXPECT_TRUE(inner->TestStyle(GS_TAB | GS_HIDE, 1));
  root->mFont = 11;
  a->mPalette = 21;
  a->SetToolTipWidget(99);
  // Inner has none of these itself: the font comes from the root, two levels up, the palette and
  // the tooltip widget from A.
  EXPECT_EQ(inner->GetFont(), 11);
  EXPECT_EQ(inner->GetPalette(), 21);
  EXPECT_EQ(inner->FindToolTipWidget(), 99u);
  // SetCursor returns the cursor set before, first 0 and then 3.
  EXPECT_EQ(inner->SetCursor(3), 0);
  EXPECT_EQ(inner->SetCursor(4), 3);
  // Hiding takes the capture away from the subtree.
  inner->mStyle &= ~GS_DISABLE;
  inner->SetCapture();
  EXPECT_EQ(GGetCaptureId(), inner->mID);
  a->Show(0);
  EXPECT_EQ(GGetCaptureId(), 0u);
}

TEST_F(TreeTest, LoadAndSaveTheCommonProperties) {
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // property file is opened.
    std::ofstream(Path("props.gui")) << "[W.TestWidget]\nGUI.mBounds=[ 5 , 6 ] 7 , 8\nGUI.mStyle=GS_HIDE|GS_UNKNOWN|GS_TAB\n"
                                        "GUI.mLayout=LAYOUT_LEFT|LAYOUT_TOP\nGUI.mZOrder=3\nGUI.mTabOrder=-2\n"
                                        "GUI.mColor=[128, 64]\nGUI.mToolTip=kTxtYes\nGUI.mFont=Missing\n";
  }
  GUI* d = Child("D");
  {
    GPropertyFile file("props.gui");
    file.SelectSection("W.TestWidget");
    // The font and the handler are set beforehand to show that loading replaces the one and clears
    // the other.
    d->mFont = 11;
    d->mHandlers.Set(100, [](GUI*, int32_t, GEventParam, GEventParam) { return 1; });
    EXPECT_EQ(d->Load(file), 0);
  }
  // The file gives left before top, GRect top before left: [5, 6] becomes top 6, left 5.
  EXPECT_EQ(d->mBounds, GRect(6, 5, 7, 8));
  EXPECT_EQ(d->mStyle, GS_HIDE | GS_TAB);
  EXPECT_EQ(d->mLayout, 0x6u);
  EXPECT_EQ(d->mTabOrder, -2);
  // 128 and 64 are 0x80 and 0x40 and fill the two high bytes; the two low bytes stay FF.
  EXPECT_EQ(d->mColor, 0x8040FFFFu) << "missing colour bytes keep the previous value";
  EXPECT_EQ(d->mToolTip.GetTextId(), 7);
  EXPECT_EQ(d->mFont, 0) << "an unknown font name finds no font";
  EXPECT_EQ(d->mHandlers.GetCount(), 0u) << "loading empties the handler list";
  EXPECT_EQ(Names(root, GORDER_Z), "CBAD") << "re-sorted by the z value read";
  {
    GPropertyFile file("props.gui");
    file.SelectSection("Out.TestWidget");
    // Font 12 is saved by its name, Title. The block expected below has no line for the colour or
    // the layout.
    d->mFont = 12;
    d->mColor = 0xFFFFFFFFu;
    d->mLayout = 0;
    EXPECT_EQ(d->Save(file), 0);
  }
  // The cache is stopped and started again before the file is read with a plain stream, so the
  // check sees what reached the disk.
  GDescriptionCacheShutdown();
  GDescriptionCacheStartup();
  std::ifstream in(Path("props.gui"));
  const std::string text = Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  const std::string expected =
      "[Out.TestWidget]\nGUI.mZOrder=3\nGUI.mTabOrder=-2\nGUI.mStyle=GS_HIDE|GS_TAB\nGUI.mBounds=[5, 6] 7, 8\n"
      "GUI.mFont=Title\nGUI.mToolTip=kTxtYes\n";
  // A search and not a comparison, since the section loaded above is in the same file.
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
