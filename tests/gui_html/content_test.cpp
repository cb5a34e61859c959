// Links, script links and picture scripts, the trusted-page test they go through, the control
// definition, the table boxes and the registered HTML classes.
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/ghcontent.h"
#include "gui/ghform.h"
#include "gui/ghimage.h"
#include "gui/ghtrust.h"
#include "gui/gscript.h"
#include "gui/gstatictext.h"
#include "host/install.h"
#include "host/registry.h"
#include "html_fixture.h"
#include "support/tempenv.h"

namespace html {
namespace {

using Names = std::vector<std::string>;

const char kSettingsKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

// A frame that notes the links it follows instead of fetching them.
class LinkFrame : public GHFrame {
 public:
  explicit LinkFrame(GUI* parent) : GHFrame(parent) {}
  void FollowLink(GHRef* link) override { followed.push_back(Text(link->mHref)); }
  Names followed;
};

class ContentTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    install = env.path("install");
    std::filesystem::create_directories(install + "/Web");
    host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", install);
    host::RegSetString(host::RegRoot::LocalMachine, kSettingsKey, "TrustedWebHosts", "127.0.0.1:43330; game.test");
    Logged().clear();
    GHSetLog([](const char* line) { Logged().push_back(line); });
    frame = new LinkFrame(root);
    frame->mBounds = GRect(0, 0, 400, 300);
    frame->BroadcastBegin();
  }
  void TearDown() override {
    GHSetLog(nullptr);
    GHClearTrustedHosts();
    Test::TearDown();
  }
  // The frame shows a page asked for as `asked` that came from `final`.
  void Show(const std::string& asked, const std::string& final) {
    GInetResult result;
    result.mHandle = frame->mRequest = 40;
    result.mURL = asked.c_str();
    result.mFinalURL = final.c_str();
    frame->DispatchEvent(IEVENT_DONE, reinterpret_cast<GEventParam>(&result), 0);
  }
  GHRef* NewLink(const char* href) {
    auto* link = new GHRef(frame->GetPage());
    link->SetHref(GString(href));
    return link;
  }
  static GScript* ScriptOf(GHRef* link) {
    GUI* w = link->mScriptId ? GGetWidget(link->mScriptId) : nullptr;
    return w && w->IsA("GScript") ? static_cast<GScript*>(w) : nullptr;
  }

  testsupport::TempEnv env;
  std::string install;
  LinkFrame* frame = nullptr;
};

TEST_F(ContentTest, TrustedPagesAreTheInstallsAndTheNamedHosts) {
  struct Case {
    std::string url;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:43330/index.html", true},
      {"HTTP://127.0.0.1:043330/a?b#c", true},
      {"http://127.0.0.1:43331/index.html", false},
      {"http://127.0.0.1/index.html", false},
      {"http://GAME.test/news", true},
      {"https://game.test/", true},
      {"http://game.test:80/", true},
      {"http://game.test:8080/", false},
      {"http://game.test.evil.net/", false},
      {"http://127.0.0.1:43330@evil.net/", false},
      {"http://evil.net/?127.0.0.1:43330", false},
      {"http://evil.net/127.0.0.1:43330/", false},
      {"ftp://127.0.0.1:43330/", false},
      {"file://" + install + "/Web/page.htm", true},
      {"file://" + install + "/Web/../Web/page.htm#top", true},
      {"file://" + install + "/../outside.htm", false},
      {"file://" + install + "2/page.htm", false},
      {"file://" + install, false},
      {"file:///etc/passwd", false},
      {"", false},
      {"KESTRIX:SetText x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(GHIsTrustedPage(GString(c.url.c_str())), c.trusted) << c.url;
  // Hosts added at run time count beside the setting's, until they are cleared.
  EXPECT_FALSE(GHIsTrustedPage(GString("https://shard.test:8443/x")));
  GHAddTrustedHost("shard.test:8443");
  EXPECT_TRUE(GHIsTrustedPage(GString("https://shard.test:8443/x")));
  GHClearTrustedHosts();
  EXPECT_FALSE(GHIsTrustedPage(GString("https://shard.test:8443/x")));
  // Without the setting no web page is trusted.
  host::RegDeleteValue(host::RegRoot::LocalMachine, kSettingsKey, "TrustedWebHosts");
  EXPECT_FALSE(GHIsTrustedPage(GString("http://127.0.0.1:43330/index.html")));
}

TEST_F(ContentTest, AScriptLinkOfATrustedPageRunsWhenPressed) {
  Show("http://127.0.0.1:43330/index.html", "http://127.0.0.1:43330/index.html");
  // The scheme is found in any case, anywhere in the URL.
  GHRef* link = NewLink("javascript:kestrix:SetUserData(42)");
  GScript* script = ScriptOf(link);
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(link->mHref.IsEmpty());
  EXPECT_EQ(script->mParent, link);
  EXPECT_EQ(script->mTargetId, link->mID);
  EXPECT_EQ(Text(script->GetSourceUrl()), "http://127.0.0.1:43330/index.html");
  EXPECT_EQ(script->mStatements.GetCount(), 1u);
  EXPECT_FALSE(script->IsRunning()) << "made, not started";
  link->OnPressed();
  script->Run(0);
  EXPECT_EQ(link->mUserData, 42);
  GProcessEvents();
  EXPECT_EQ(frame->followed, Names{}) << "a script link leads nowhere";
  // The scheme alone is an ordinary URL.
  GHRef* plain = NewLink("KESTRIX:");
  EXPECT_EQ(plain->mScriptId, 0u);
  EXPECT_EQ(Text(plain->mHref), "KESTRIX:");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ContentTest, AScriptLinkOfAnUntrustedPageOnlyPresses) {
  // Asked for on a trusted host, shown from another after a redirect: the shown page decides.
  Show("http://127.0.0.1:43330/go", "http://evil.test/page.htm");
  GHRef* link = NewLink("KESTRIX:SetUserData(42)");
  EXPECT_EQ(link->mScriptId, 0u);
  EXPECT_EQ(link->GetChildCount(), 0u);
  EXPECT_TRUE(link->mHref.IsEmpty());
  link->OnPressed();
  GProcessEvents();
  EXPECT_EQ(link->mUserData, 0);
  EXPECT_EQ(frame->followed, Names{});
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_NE(Logged()[0].find("http://evil.test/page.htm is not a trusted page"), std::string::npos) << Logged()[0];
}

TEST_F(ContentTest, APictureScriptRunsOnceAndOnlyOnATrustedPage) {
  Show("file://" + install + "/Web/home.htm", "file://" + install + "/Web/home.htm");
  auto* picture = new GHImage(frame->GetPage());
  EXPECT_EQ(picture->Navigate(GString("KESTRIX:SetUserData(7)")), 0);
  ASSERT_EQ(picture->GetChildCount(), 1u);
  auto* script = static_cast<GScript*>(picture->GetChild(0, GORDER_ID));
  ASSERT_TRUE(script->IsA("GScript"));
  EXPECT_EQ(Text(script->mName), "SetUserData(7)");
  EXPECT_TRUE(script->IsRunning()) << "started at once";
  script->Run(0);
  EXPECT_EQ(picture->mUserData, 7);
  // Shown again: the script is not made a second time.
  EXPECT_EQ(picture->Navigate(GString("KESTRIX:SetUserData(7)")), 0);
  EXPECT_EQ(picture->GetChildCount(), 1u);

  Show("http://other.test/", "http://other.test/");
  auto* foreign = new GHImage(frame->GetPage());
  EXPECT_EQ(foreign->Navigate(GString("KESTRIX:SetUserData(7)")), 0);
  EXPECT_EQ(foreign->GetChildCount(), 0u);
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_NE(Logged()[0].find("picture script not run"), std::string::npos);
}

TEST_F(ContentTest, APlainLinkAsksItsTargetFrameAndShowsTheLinkCursor) {
  GHRef* link = NewLink("news.htm");
  EXPECT_EQ(link->mScriptId, 0u);
  link->OnPressed();
  GProcessEvents();
  EXPECT_EQ(frame->followed, Names{"news.htm"});
  EXPECT_EQ(link->OnSetCursor(system_), 1);
  EXPECT_EQ(system_->cursor, kGHCursorLink);
  // A link to nowhere: no cursor of its own, nothing followed.
  system_->cursor = 0;
  auto* bare = new GHRef(frame->GetPage());
  bare->OnPressed();
  GProcessEvents();
  EXPECT_EQ(frame->followed, Names{"news.htm"});
  bare->OnSetCursor(system_);
  EXPECT_NE(system_->cursor, kGHCursorLink);
  // Outside any frame a press is only a press.
  auto* loose = new GHRef(root);
  loose->SetHref(GString("x.htm"));
  loose->OnPressed();
  GProcessEvents();
  EXPECT_EQ(frame->followed, Names{"news.htm"});
}

TEST_F(ContentTest, LinkTextsTakeTheActiveColourWhileFocused) {
  struct Case {
    uint32_t link, active;
    uint32_t focused;  // the first text's colour while focused
  };
  const std::vector<Case> cases = {
      {0xff0000ffu, 0xffff0000u, 0xffff0000u},
      {0, 0xffff0000u, 0xff0000ffu},  // a colour of 0: never recoloured
      {0xff0000ffu, 0, 0xff0000ffu},
  };
  for (const Case& c : cases) {
    GHRef* link = NewLink("a.htm");
    link->mLinkColor = c.link;
    link->mActiveColor = c.active;
    auto* text = new GText(link);
    text->mColor = 0xff0000ffu;
    auto* other = new GText(link);
    other->mColor = 0xff00ff00u;  // not the link colour: left alone
    link->OnFocusGained(nullptr);
    EXPECT_EQ(text->mColor, c.focused);
    EXPECT_EQ(other->mColor, 0xff00ff00u);
    link->OnFocusLost(nullptr);
    EXPECT_EQ(text->mColor, 0xff0000ffu);
    GDestroyWidget(link);
  }
}

TEST_F(ContentTest, TableBoxesAndRulesAreImageBoxes) {
  GUI* page = frame->GetPage();
  GUI* boxes[] = {new GHTable(page), new GHTableCell(page), new GHTableCaption(page), new GHRuler(page)};
  const char* names[] = {"GHTable", "GHTableCell", "GHTableCaption", "GHRuler"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(boxes[i]->GetClassName(), names[i]);
    for (const char* base : {names[i], "GImageBox", "GImage", "GWidget"}) EXPECT_TRUE(boxes[i]->IsA(base)) << base;
    EXPECT_FALSE(boxes[i]->IsA(names[(i + 1) % 4]));
    EXPECT_EQ((boxes[i]->mStyle & GS_DISABLE) != 0, i == 3) << names[i];
  }
  auto* picture = new GHImage(page);
  for (const char* base : {"GHImage", "GHDocument", "GScrollView"}) EXPECT_TRUE(picture->IsA(base)) << base;
  EXPECT_TRUE(picture->mStyle & GS_DISABLE);
  EXPECT_FALSE(picture->mStyle & GS_TAB);
}

TEST_F(ContentTest, SixHtmlClassesAreRegisteredInOrder) {
  std::vector<std::string> order;  // the registry puts the newest first
  for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext())
    if (std::string(c->mName).rfind("GH", 0) == 0) order.insert(order.begin(), std::string(c->mName) + ":" + c->mParentName);
  EXPECT_EQ(order, (Names{"GHFrame:GScrollView", "GHInputSubmit:GButton", "GHInputSelect:GComboBox",
                          "GHInputText:GEditText", "GHInputRadio:GHInputCheck", "GHInputCheck:GButton"}));
  GUI* radio = GClassInfo::Create("GHInputRadio", frame->GetPage());
  ASSERT_NE(radio, nullptr);
  for (const char* base : {"GHInputRadio", "GHInputCheck", "GButton"}) EXPECT_TRUE(radio->IsA(base)) << base;
}

TEST_F(ContentTest, AMissingDefinitionLeavesTheDefaults) {
  // No HTMLCNTRLS in the description folder at all.
  auto* check = new GHInputCheck(frame->GetPage());
  check->mExtraB = 9;
  check->LoadDefinition();
  EXPECT_EQ(check->mExtraB, 0);
  EXPECT_EQ(Text(check->mName), "<CHECK>");
  EXPECT_EQ(check->mButtonStyle, static_cast<uint32_t>(BS_CHECK));
  auto* radio = new GHInputRadio(frame->GetPage());
  radio->LoadDefinition();
  EXPECT_EQ(Text(radio->mName), "<RADIO>");
}

}  // namespace
}  // namespace html
