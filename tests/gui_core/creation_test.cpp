#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "gui/gwidget.h"
#include "gui_core/toolkit_fixture.h"
#include "support/printed.h"

namespace {

std::vector<std::string> gBegun;

int RecordBegin(GUI* w, int32_t, GEventParam, GEventParam) {
  gBegun.push_back(w->mName.GetText() ? w->mName.GetText() : "?");
  return 0;
}

// Registered twice under one name: the later registration wins.
class FirstTwin : public GUI {
 public:
  explicit FirstTwin(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "Twin"; }
};
class SecondTwin : public GUI {
 public:
  explicit SecondTwin(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "Twin"; }
  int IsA(const char* name) const override { return std::string(name) == "SecondTwin" || GUI::IsA(name); }
};
GREGISTER_CLASS(FirstTwin, "Twin", nullptr);
GREGISTER_CLASS(SecondTwin, "Twin", nullptr);

class CreationTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gBegun.clear();
    GAddEventFilter(GEVENT_BEGIN, RecordBegin);
  }
};

TEST_F(CreationTest, InterfaceTreeIsBuiltLevelByLevelAndBegunInPreOrder) {
  GUI* root = GCreateInterface("Main", "GInterface");
  ASSERT_NE(root, nullptr);
  // Ids follow creation: the whole first level of children exists before the second starts.
  GUI* panel = root->FindChild("Panel");
  GUI* ok = root->FindChild("OkButton");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(ok, nullptr);
  GUI* label = root->FindPath(GPATH_CHILD, "Panel", GPATH_CHILD, "Label", GPATH_END);
  GUI* icon = panel->FindChild("Icon");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(root->mID, 1u);
  EXPECT_EQ(panel->mID, 5u);
  EXPECT_EQ(ok->mID, 9u);
  EXPECT_EQ(label->mID, 13u);
  EXPECT_EQ(icon->mID, 17u);
  // Unknown classes, names without a dot, two dots and lower-case class names make nothing.
  EXPECT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(gBegun, (std::vector<std::string>{"Main", "Panel", "Label", "Icon", "OkButton"}));
  for (GUI* w : {root, panel, ok, label, icon}) EXPECT_TRUE(w->IsInitialized()) << w->mName.GetText();

  // The properties came from the files, with texts, fonts and palettes resolved.
  EXPECT_EQ(root->mBounds, GRect(0, 0, 800, 600));
  EXPECT_EQ(panel->mBounds, GRect(20, 10, 300, 200));
  EXPECT_EQ(panel->mFont, 12);
  EXPECT_EQ(panel->mPalette, 21);
  EXPECT_EQ(label->GetFont(), 12) << "fonts are inherited";
  EXPECT_EQ(ok->mText.GetTextId(), 7);
  EXPECT_EQ(label->mStyle, GS_NOFOCUS | GS_NOTIFY);
  EXPECT_EQ(label->mColor, 0xFF010203u);
  EXPECT_EQ(panel->GetTopChild(), icon) << "Icon's lower z value puts it on top";
  delete root;
}

TEST_F(CreationTest, StarKeysBindHooksOnlyOnMatchingClasses) {
  GUI* root = GCreateInterface("Main", "GInterface");
  ASSERT_NE(root, nullptr);
  GUI* ok = root->FindChild("OkButton");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->mHandlers.Get(WEVENT_ACCEPT), &GWidgetAcceptParent);
  // The hook posts the accept to the parent, with the same parameters.
  ok->DispatchEvent(WEVENT_ACCEPT, 4, 5);
  int32_t type = 0;
  GEventParam a = 0, b = 0;
  ASSERT_TRUE(root->PeekEvent(type, a, b, WEVENT_ACCEPT, WEVENT_ACCEPT, 1));
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);

  // The same key on a widget that is not a GWidget binds nothing.
  {
    std::ofstream(Path("hooks.gui")) << "[Plain.TestWidget]\n*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT\n";
    GPropertyFile file("hooks.gui");
    file.SelectSection("Plain.TestWidget");
    TestWidget plain;
    plain.Load(file);
    EXPECT_EQ(plain.mHandlers.GetCount(), 0u);
  }
  delete root;
}

TEST_F(CreationTest, WithoutSystemOrNamesNothingIsCreated) {
  system_->ReleaseCurrent();
  EXPECT_EQ(GCreateInterface("Main", "GInterface"), nullptr);
  EXPECT_EQ(GCreateWidget("Screens\\Main.gui", "Panel", "GWidget", nullptr), nullptr);
  system_->MakeCurrent();
  EXPECT_EQ(GCreateInterface("", "GInterface"), nullptr);
  EXPECT_EQ(GCreateInterface("Main", "Unknown"), nullptr);
  EXPECT_EQ(GGetWidgetCount(), 0);
}

TEST_F(CreationTest, CreateWidgetLoadsSectionOrDefaults) {
  GUI* panel = GCreateWidget("Screens\\Main.gui", "Panel", "GWidget", nullptr);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetChildCount(), 2u);
  EXPECT_EQ(gBegun, (std::vector<std::string>{"Panel", "Label", "Icon"}));
  // A missing section still makes the widget, with every default.
  GUI* ghost = GCreateWidget("Screens\\Main.gui", "Ghost", "GWidget", panel);
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->mBounds, GRect());
  EXPECT_EQ(ghost->mColor, 0xFFFFFFFFu);
  // Without a file the class alone is made and named.
  GUI* bare = GCreateWidget("", "Bare", "GWidget", panel);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->mName.EqualsText("Bare"));
  EXPECT_TRUE(bare->IsInitialized());
  delete panel;
}

TEST_F(CreationTest, RegistryProtocol) {
  std::vector<std::string> names;
  GFillClassList(names);
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("GWidget"));
  EXPECT_TRUE(has("GInterface"));
  // Newest first: GInterface was registered after GWidget in the same file.
  EXPECT_LT(std::find(names.begin(), names.end(), "GInterface") - names.begin(),
            std::find(names.begin(), names.end(), "GWidget") - names.begin());

  GUI* twin = GClassInfo::Create("Twin", nullptr);
  ASSERT_NE(twin, nullptr);
  EXPECT_TRUE(twin->IsA("SecondTwin"));
  delete twin;
  EXPECT_EQ(GClassInfo::Create("gwidget", nullptr), nullptr);
  EXPECT_EQ(GClassInfo::Create(nullptr, nullptr), nullptr);

  GInterface* root = static_cast<GInterface*>(GClassInfo::Create("GInterface", nullptr));
  GUI* w = GClassInfo::Create("GWidget", root);
  EXPECT_TRUE(w->IsA("GWidget"));
  EXPECT_TRUE(w->IsA("GUI"));
  EXPECT_FALSE(w->IsA("GInterface"));
  EXPECT_FALSE(w->IsA("gwidget"));
  EXPECT_TRUE(root->IsA("GInterface"));
  EXPECT_TRUE(root->TestStyle(GS_MODAL, 0));
  EXPECT_EQ(w->mParent, root);
  delete root;
}

TEST_F(CreationTest, SectionNamesSplitAtTheFirstDot) {
  GString instance, className;
  EXPECT_EQ(GSplitSectionName("NoDot", instance, className), 0);
  ASSERT_EQ(GSplitSectionName("Two.Dots.GWidget", instance, className), 1);
  EXPECT_TRUE(instance.EqualsText("Two"));
  EXPECT_TRUE(className.EqualsText("Dots.GWidget"));
  ASSERT_EQ(GSplitSectionName(".GWidget", instance, className), 1);
  EXPECT_EQ(instance.GetLength(), 0);
  EXPECT_EQ(GSplitSectionName(nullptr, instance, className), 0);
}

TEST_F(CreationTest, ChildrenFilesAreSharedAtomsAndCreateChildrenChecksItsInputs) {
  TestWidget a, b;
  a.SetChildrenFile("Screens\\Panel.gui");
  b.SetChildrenFile("Screens\\Panel.gui");
  ASSERT_NE(a.mChildrenFile, nullptr);
  EXPECT_EQ(a.mChildrenFile, b.mChildrenFile);
  EXPECT_EQ(a.mChildrenFile->GetUseCount(), 2);
  b.SetChildrenFile("");
  EXPECT_EQ(a.mChildrenFile->GetUseCount(), 1);

  EXPECT_EQ(a.CreateChildren(1), GERR_CANTRUN) << "a widget without a name";
  EXPECT_EQ(b.CreateChildren(1), GERR_NOCHILDREN);
  a.SetName("Holder");
  EXPECT_EQ(a.SetChildrenFileName(nullptr), GERR_EXISTS);
  EXPECT_EQ(a.SetChildrenFileName("Screens\\Panel.gui"), GERR_NONE);
  EXPECT_EQ(a.GetChildCount(), 2u);
  EXPECT_EQ(a.SetChildrenFileName("Screens\\Panel.gui"), GERR_NONE);
  EXPECT_EQ(a.GetChildCount(), 4u) << "the same name creates the children again";
}

TEST_F(CreationTest, SaveChildrenWritesOnlyWhatDiffersFromDefaults) {
  GUI* panel = GCreateWidget("Screens\\Main.gui", "Panel", "GWidget", nullptr);
  ASSERT_NE(panel, nullptr);
  GUI* label = panel->FindChild("Label");
  label->mBounds = GRect(1, 2, 3, 4);
  label->mStyle = 0;
  label->mColor = 0xFFFFFFFFu;
  label->AddHandler(WEVENT_CANCEL, GWidgetCancelParent);
  panel->SaveChildren(0);
  delete panel;
  GDescriptionCacheShutdown();  // read the file from disk again
  GDescriptionCacheStartup();
  std::ifstream in(Path("Screens/Panel.gui"));
  const std::string text = Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  EXPECT_NE(text.find("GUI.mBounds=[2, 1] 3, 4"), std::string::npos) << text;
  EXPECT_NE(text.find("*WEVENT_CANCEL=GWidget_CANCEL_PARENT"), std::string::npos) << text;
  EXPECT_NE(text.find("GUI.mText=Plain words"), std::string::npos) << text;
  EXPECT_EQ(text.find("GUI.mStyle"), std::string::npos) << text;
  EXPECT_EQ(text.find("GUI.mColor"), std::string::npos) << text;
  EXPECT_EQ(text.find("GUI.mZOrder=0"), std::string::npos) << text;
}


// A description file that names itself as a widget's children, directly or through other files,
// would be loaded without end: a widget made while its own file loads gets no children from it,
// and the rest of the tree stands. Fixtures: Screens/Loop.gui, Ping.gui and Pong.gui.
TEST_F(CreationTest, ChildrenFilesThatContainThemselvesAreRefused) {
  // The refusal is said where a player or a tool's user sees it, not only in the game's log
  // (which is off unless switched on).
  const testsupport::PrintedText printed;
  GUI* self = GCreateWidget("Screens\\Loop.gui", "Self", "GWidget", nullptr);
  ASSERT_NE(self, nullptr);
  ASSERT_EQ(self->GetChildCount(), 1u);
  GUI* inner = self->FindChild("Self");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetChildCount(), 0u);
  EXPECT_NE(printed.text().find("Screens\\Loop.gui of Self contains itself"), std::string::npos) << printed.text();
  delete self;

  // Two files naming each other, entered by another spelling of the first.
  TestWidget holder;
  holder.SetName("Holder");
  EXPECT_EQ(holder.SetChildrenFileName("screens/PING.GUI"), GERR_NONE);
  GUI* pong = holder.FindPath(GPATH_CHILD, "Ping", GPATH_CHILD, "Pong", GPATH_END);
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->GetChildCount(), 0u);
  holder.SetChildrenFile("");
}

// A chain of distinct files stops at the toolkit's depth, far below what exhausts the stack.
TEST_F(CreationTest, ChildrenChainsStopAtTheDepthLimit) {
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(Path("Screens/Chain" + std::to_string(i) + ".gui"))
        << "[Link.GWidget]\nCHILDREN=Screens\\Chain" << (i + 1) % kFiles << ".gui\n";
  TestWidget holder;
  holder.SetName("Holder");
  EXPECT_EQ(holder.SetChildrenFileName("Screens\\Chain1.gui"), GERR_NONE);
  int depth = 0;
  for (GUI* w = holder.FindChild("Link"); w; w = w->FindChild("Link")) ++depth;
  EXPECT_GT(depth, 16);
  EXPECT_LT(depth, kFiles - 1);
  holder.SetChildrenFile("");
}

}  // namespace
