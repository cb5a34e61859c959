// Help on a started toolkit: tips files grouped by subject, the assistant's description and
// subject list, the tip box's arrow and buttons, the tips-off switch, the help kinds and their
// buttons, and the help-request address from the server's format.
#include "frontend/fehelp.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/box_fixture.h"
#include "frontend/fepages.h"
#include "gui/gclass.h"
#include "gui/ghdocument.h"
#include "gui/gimage.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

using boxtest::Str;
namespace fs = std::filesystem;

namespace {

// Each section tries one case. Money appears in [a] and [c] with Cars between them, so grouping
// cannot rely on neighbours. [d] lacks a tip and [e] a subject. ARROW is a placement in [a], -1
// for no arrow in [b], and out of range in [c].
constexpr const char* kTips =
    "[MAIN]\nDESCRIPTION=Welcome home\nDEFPOS=[100, 120]\n"
    "[a]\nSUBJECT=Money\nTIP=Your cash\nPOS=[10, 20]\nARROW=2\nMORE=kTxtYes\n"
    "[b]\nSUBJECT=Cars\nTIP=Your car\nARROW=-1\n"
    "[c]\nSUBJECT=Money\nTIP=Your paycheck\nARROW=9\n"
    "[d]\nSUBJECT=Nothing\n"
    "[e]\nTIP=No subject\n";

// Gives each test a description directory of its own: links to the source tree's entries, except
// for tutor, which is a real directory. Tips files can then be written without touching the source
// tree.
class Help : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    gui_ = env_.path("gui");
    fs::create_directories(gui_ + "/tutor");
    for (const auto& e : fs::directory_iterator(testsupport::SourceDir() + "/data/gui"))
      if (e.path().filename() != "tutor") fs::create_symlink(e.path(), gui_ + "/" + e.path().filename().string());
    GSetDescriptionPath((gui_ + "/").c_str());
    // The switch is global, and one test turns tips off by pressing Cancel, so it is reset both
    // here and in TearDown.
    Help_SetScreenTipsOff(0);
  }
  void TearDown() override {
    Help_SetScreenTipsOff(0);
    // The request address test fills in this global persona.
    gGmeSetupPersona = tGmeSetupPersona();
    Boxes::TearDown();
  }
  void Write(const char* name, const std::string& text) {
    std::ofstream(gui_ + "/tutor/" + name + ".hps", std::ios::binary) << text;
  }
  // The demo's assistant, made from its description, on the page.
  VHelpAssistant* Assistant(const char* file) {
    GUI* w = GCreateWidget(GString("view.help.assistant"), GString("<HELPASSISTANT>"), GString("VHelpAssistant"), page_);
    // The class is checked before the cast, so a description that yields another class gives null.
    // Callers must test for it.
    if (!w || !w->IsA("VHelpAssistant")) return nullptr;
    auto* a = static_cast<VHelpAssistant*>(w);
    a->mFile.Assign(file);  // read on the first tick
    return a;
  }
  std::string gui_;
};

TEST_F(Help, TipsGroupBySubjectInOrderOfFirstAppearance) {
  Write("home", kTips);
  tHelpTips tips;
  // The name uses a backslash, yet it has to find the file that Write put in tutor/home.hps.
  Help_ReadTips("tutor\\home.hps", &tips);
  EXPECT_EQ(Str(tips.description), "Welcome home");
  EXPECT_TRUE(tips.hasDefaultPosition);
  EXPECT_EQ(tips.defaultPosition.x, 100);
  ASSERT_EQ(tips.subjects.size(), 2u) << "sections without a subject or a tip are skipped";
  EXPECT_EQ(Str(tips.subjects[0].name), "Money");
  ASSERT_EQ(tips.subjects[0].tips.size(), 2u);
  EXPECT_EQ(Str(tips.subjects[0].tips[1].text), "Your paycheck");
  EXPECT_EQ(Str(tips.subjects[0].tips[0].more), "kTxtYes") << "MORE is plain text, not a text key";
  EXPECT_EQ(tips.subjects[0].tips[0].position.y, 20);
  EXPECT_EQ(Str(tips.subjects[1].name), "Cars");
}

TEST_F(Help, BrokenOrMissingTipsFilesGiveWhatTheyHold) {
  // A key without a value, an arrow that is no number, an unclosed position and section, an empty
  // file, and bytes that are no text. Reading must come to an end, and no subject may be left
  // without a tip.
  const char* files[] = {"[MAIN]\nDESCRIPTION", "[x]\nSUBJECT=A\nTIP=B\nARROW=left\nPOS=[1,\n[y", "", "\xff\xfe[["};
  int n = 0;
  for (const char* text : files) {
    const std::string name = "bad" + std::to_string(n++);
    Write(name.c_str(), text);
    tHelpTips tips;
    Help_ReadTips(("tutor\\" + name + ".hps").c_str(), &tips);
    for (const auto& s : tips.subjects) EXPECT_FALSE(s.tips.empty());
  }
  tHelpTips tips;
  Help_ReadTips("tutor\\none.hps", &tips);
  EXPECT_TRUE(tips.subjects.empty());
}

TEST_F(Help, ArrowPlacements) {
  uint32_t layout = 0, style = 0;
  ASSERT_TRUE(Help_ArrowFlags(0, &layout, &style));
  EXPECT_EQ(layout, uint32_t(LAYOUT_OUTER_BOTTOM | LAYOUT_LEFT));
  EXPECT_EQ(style, 0u);
  ASSERT_TRUE(Help_ArrowFlags(4, &layout, &style));
  EXPECT_EQ(layout, uint32_t(LAYOUT_OUTER_RIGHT | LAYOUT_TOP));
  EXPECT_EQ(style, uint32_t(SIS_ROTATE270 | SIS_FLIPV));
  ASSERT_TRUE(Help_ArrowFlags(7, &layout, &style));
  EXPECT_EQ(style, uint32_t(SIS_ROTATE90 | SIS_FLIPV));
  // The placements run from 0 to 7, and the two values just outside are refused.
  EXPECT_FALSE(Help_ArrowFlags(-1, &layout, &style));
  EXPECT_FALSE(Help_ArrowFlags(8, &layout, &style));
}

TEST_F(Help, AssistantShowsDescriptionThenSubjectsAndTips) {
  Write("home", kTips);
  VHelpAssistant* a = Assistant("home");
  ASSERT_NE(a, nullptr);
  // The first tick reads the file named in mFile. Until then the assistant has no tips to show.
  a->OnTick(1);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_EQ(a->mBounds.left, 100) << "moved to the default position";
  EXPECT_TRUE(a->FindChild("<DESCRIPTION>")->IsVisible());
  EXPECT_FALSE(a->FindChild("<LIST>")->IsVisible());
  // Replaces the description by the subject list and opens the first tip of the first subject, [a]
  // in kTips.
  boxtest::Press(a, "<SHOWTIPS>");
  auto* list = static_cast<GListBox*>(a->FindChild("<LIST>"));
  EXPECT_TRUE(list->IsVisible());
  EXPECT_EQ(list->GetRowCount(), 2);
  VHelpArrow* box = a->GetArrow();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsVisible());
  EXPECT_EQ(Str(box->FindChild("<TEXT>")->GetText()), "Your cash");
  EXPECT_EQ(box->ClientToScreen(GPoint(0, 0)).x, 10) << "tips stand at page co-ordinates";
  GUI* arrow = box->FindChild("<ARROW>");
  EXPECT_TRUE(arrow->IsVisible());
  // Masked because mLayout may hold other bits too. ARROW=2 must have set both of these.
  EXPECT_EQ(arrow->mLayout & uint32_t(LAYOUT_OUTER_TOP | LAYOUT_RIGHT), uint32_t(LAYOUT_OUTER_TOP | LAYOUT_RIGHT));
  EXPECT_TRUE(box->FindChild("<MORE>")->IsVisible());
  EXPECT_EQ(Str(box->FindChild("<NEXT>")->GetText()), Str(FeTextById(gFeTextProvider.FindTextId("kTxtNext"))));

  // ARROW 9 keeps the arrow as the previous tip left it, and the last tip reads Done.
  const uint32_t before = arrow->mLayout;
  boxtest::Press(box, "<NEXT>");
  EXPECT_EQ(Str(box->FindChild("<TEXT>")->GetText()), "Your paycheck");
  EXPECT_EQ(arrow->mLayout, before);
  EXPECT_TRUE(arrow->IsVisible());
  EXPECT_FALSE(box->FindChild("<MORE>")->IsVisible());
  EXPECT_EQ(Str(box->FindChild("<NEXT>")->GetText()), Str(FeTextById(gFeTextProvider.FindTextId("kTxtDone"))));
  boxtest::Press(box, "<NEXT>");
  EXPECT_FALSE(box->IsVisible()) << "hidden after the last tip";

  // ARROW -1: the box without its arrow.
  a->ShowTip(1, 0);
  EXPECT_TRUE(box->IsVisible());
  EXPECT_FALSE(arrow->IsVisible());
  GDestroyWidget(a);
}

TEST_F(Help, WithoutDescriptionTheSubjectListOpensAndCancelTurnsTipsOff) {
  // There is no [MAIN] section, hence no description, and the assistant starts with its list.
  Write("plain", "[t]\nSUBJECT=S\nTIP=T\n");
  VHelpAssistant* a = Assistant("plain");
  ASSERT_NE(a, nullptr);
  a->OnTick(1);
  EXPECT_TRUE(a->FindChild("<LIST>")->IsVisible());
  EXPECT_FALSE(a->FindChild("<SHOWTIPS>")->IsVisible());
  boxtest::Press(a, "<CANCEL>");
  EXPECT_EQ(Help_GetScreenTipsOff(), 1);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxOk);
  // The assistant looks at the switch on its tick, so both this change and the one back need a
  // tick before they show.
  a->OnTick(1);
  EXPECT_FALSE(a->IsVisible()) << "tips stay off";
  Help_SetScreenTipsOff(0);  // the Help menu switches them on again
  a->OnTick(1);
  EXPECT_TRUE(a->IsVisible());
  GDestroyWidget(a);
}

TEST_F(Help, KindsAndTheirButtons) {
  const struct {
    int32_t kind;
    const char* button;
    uint32_t key;
  } kinds[] = {{0, "<GENERAL>", 30}, {1, "<SCREENTIPS>", 32}, {2, "<STRATEGY>", 54}, {3, "<GLOSSARY>", 2}};
  for (const auto& k : kinds) {
    EXPECT_EQ(Help_KindOfButton(k.button), k.kind);
    EXPECT_EQ(Help_KindKey(k.kind), k.key);
  }
  EXPECT_EQ(Help_KindOfButton("<general>"), -1);
  // Zero stands for no key, and all four real kinds have a key above it.
  EXPECT_EQ(Help_KindKey(4), 0u);
  EXPECT_EQ(Help_Show(7), 0);

  // A kind whose key the table lacks keeps the frame's page (the test has no table at all).
  auto* frame = new GHFrame(page_);
  // An address set beforehand as a marker: if the handler replaced it for want of a key, the
  // comparison below would show it.
  frame->mURL.Assign("http://127.0.0.1:1/kept.html");
  GEventHook* hook = nullptr;
  // The handler is looked up by its name in the list of hooks and then called directly with the
  // event, so no page has to be loaded.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (std::strcmp(h->mHandlerName, "VHelp_Page") == 0) hook = h;
  ASSERT_NE(hook, nullptr);
  hook->mHandler(frame, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(frame->mURL), "http://127.0.0.1:1/kept.html");
  // A lower-case button name changes no kind.
  page_->SetName(GString("Help"));
  // Starts from kind 2, so that taking <glossary> for <GLOSSARY>, kind 3, would show as a change.
  ASSERT_EQ(Help_Show(2), 1);
  auto* button = new GButton(page_);
  button->SetName(GString("<glossary>"));
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (std::strcmp(h->mHandlerName, "VHelp_Button") == 0) h->mHandler(button, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Help_GetKind(), 2);
  GDestroyWidget(frame);
}

TEST_F(Help, RequestAddressTakesOnlyATextAndThenAnInteger) {
  // The blank and the ampersand must be encoded, as %20 and %26. The shard is kept as text but
  // fills a %d, so it has to be turned into an integer.
  gGmeSetupPersona.personaName = "Demo Driver&x";
  gGmeSetupPersona.shardId = "3";
  EXPECT_EQ(Str(Help_FormatRequest("http://h/req?name=%s&shard=%d")), "http://h/req?name=Demo%20Driver%26x&shard=3");
  // In turn: the integer before the text, two texts, a %n, one conversion too many, and a %x in
  // place of the text. Each gives an empty address.
  for (const char* bad : {"http://h/%d?%s", "http://h/%s%s", "http://h/%n%d", "http://h/%s%d%d", "http://h/%x%s"})
    EXPECT_EQ(Help_FormatRequest(bad).GetLength(), 0) << bad;
  EXPECT_EQ(Help_FormatRequest(nullptr).GetLength(), 0);
}

}  // namespace
