// Trees drawn by the front-end system on the software driver, against a reference picture: a
// garage with connecting lines, plus and minus boxes, a disabled part and a selected car; and a
// multiple-selection tree scrolled down, with two selected rows, the focused caret and its
// standard scroll bar.
#include <string>

#include "fe_fixture.h"
#include "gui/gtree.h"
#include "support/refimage.h"

namespace fetest {
namespace {

using TreePixels = SoftTest;

GTreeItem* Add(GTreeItem* parent, const char* text) {
  auto* item = new GTreeItem(GString(text), 0);
  parent->AddChild(item);
  return item;
}

GTree* NewTree(GUI* parent, const GRect& bounds, uint32_t style, int32_t palette) {
  auto* tree = new GTree(parent);
  tree->mBounds = bounds;
  tree->mPalette = palette;
  tree->mTreeStyle = style;
  tree->mIndent = 16;
  tree->mRowHeight = 18;
  tree->mExpandIconSize = 2 * 18 / 3;
  return tree;
}

TEST_F(TreePixels, TreesMatchTheirReference) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF101420u);
  const int32_t list = system_->FindPalette("List");

  // (root) > Garage > { Coupe > { Engine > { Intake, Camshaft }, Brakes }, Sedan > { Turbo (disabled) },
  // Pickup (collapsed, with a child) }
  GTree* garage = NewTree(&root, GRect(40, 40, 320, 300), TRS_LINES | TRS_DEFICON, list);
  GTreeItem* top = Add(&garage->GetRoot(), "Garage");
  GTreeItem* coupe = Add(top, "Coupe");
  GTreeItem* engine = Add(coupe, "Engine");
  Add(engine, "Intake");
  Add(engine, "Camshaft");
  Add(coupe, "Brakes");
  GTreeItem* sedan = Add(top, "Sedan");
  Add(sedan, "Turbo")->SetDisabled(true);
  Add(Add(top, "Pickup"), "Wheels");
  for (GTreeItem* i : {&garage->GetRoot(), top, coupe, engine, sedan}) i->SetExpanded(true);
  garage->UpdateMetrics();

  // Twenty numbered parts under two groups, scrolled so that the first rows are gone.
  GTree* parts = NewTree(&root, GRect(40, 420, 300, 200), TRS_LINES | TRS_DEFICON | TRS_MULTISELECT, list);
  parts->mWidgetStyle = WS_STDVSCROLL;
  for (const char* name : {"Front", "Rear"}) {
    GTreeItem* group = Add(&parts->GetRoot(), name);
    group->SetExpanded(true);
    for (int i = 1; i <= 10; ++i) Add(group, (std::string(name) + " part " + std::to_string(i)).c_str());
  }
  parts->GetRoot().SetExpanded(true);
  parts->UpdateMetrics();

  root.BroadcastBegin();
  ASSERT_EQ(garage->GetRowCount(), 10);
  garage->SelectItem(garage->GetItemRow(coupe->mHandle), 1);
  parts->SetFocus();
  parts->SetItemSelected(8, 1);
  parts->SetItemSelected(9, 1);
  parts->SetCaret(12, 1);
  ASSERT_GT(parts->GetFirstVisibleRow(), 0);
  GProcessEvents();
  parts->SetFocus();

  // Twice: the bar's range arrives in the first frame's layout.
  ExpectScreen(root, "tree.png", 2);
}

}  // namespace
}  // namespace fetest
