// Forms: the query a submission loads (the pairs in depth-first id order, each name and value
// percent-encoded with two hex digits, "?" always there, "&" after each pair), which controls
// answer and when, radios of one name under one form, options of a select, the look taken from
// HTMLCNTRLS, a password's query kept out of the log and the history, and the values arriving
// whole at the demo web server's echo route.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/ghform.h"
#include "gui/glistbox.h"
#include "html_fixture.h"
#include "support/webstandin.h"

namespace html {
namespace {

using Names = std::vector<std::string>;

// The look of the controls: a select gets its list from a parts file, a text field a margin.
const char kControls[] =
    "[<SELECT>.GHInputSelect]\n"
    "CHILDREN=SelectParts.gui\n"
    "GHDefinition.mExtraL=3\n"
    "GUI.mBounds=[0, 0] 120, 18\n"
    "[<TEXT>.GHInputText]\n"
    "GHDefinition.mExtraR=4\n"
    "GEditText.mMaxChars=40\n"
    "[<SUBMIT>.GHInputSubmit]\n"
    "GHInputSubmit.mMarginX=6\n"
    "GHInputSubmit.mMarginY=2\n";
const char kSelectParts[] =
    "[<LIST>.GListBox]\n"
    "GUI.mBounds=[18, 0] 120, 60\n"
    "GUI.mStyle=GS_NOTIFY|GS_NOCLIP\n";

// A frame that notes what it is asked to load, and whether privately.
class QueryFrame : public GHFrame {
 public:
  explicit QueryFrame(GUI* parent) : GHFrame(parent) {}
  int32_t Navigate(const GString& url) override {
    loads.push_back(std::string(IsNavigatingPrivately() ? "private " : "") + Text(url));
    return 0;
  }
  Names loads;
};

class FormTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    WriteFile("HTMLCNTRLS", kControls);
    WriteFile("SelectParts.gui", kSelectParts);
    frame = new QueryFrame(root);
    frame->mBounds = GRect(0, 0, 400, 300);
    frame->BroadcastBegin();
  }
  GHForm* NewForm(GUI* parent, const char* action = "A") {
    auto* form = new GHForm(parent);
    form->mAction = action;
    return form;
  }
  template <class T>
  T* Named(GUI* parent, const char* name) {
    auto* control = new T(parent);
    if (name) control->SetName(GString(name));
    return control;
  }
  static void SetValue(GUI* control, const char* value) {
    control->DispatchEvent(HEVENT_SETVALUE, reinterpret_cast<GEventParam>(value), 0);
  }
  // The loads since the last call, once the posted submission has run.
  Names Loads() {
    GProcessEvents();
    Names out;
    out.swap(frame->loads);
    return out;
  }
  QueryFrame* frame = nullptr;
};

// The Part's own example and the ways a form of it changes what is sent.
TEST_F(FormTest, TheQueryHoldsTheAnsweringControlsInIdOrder) {
  struct Case {
    const char* what;
    std::function<void(GHInputText* q, GHInputCheck* c, GHInputSubmit* go)> act;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"pressed button", [](GHInputText*, GHInputCheck*, GHInputSubmit* go) { go->OnPressed(); },
       {"A?q=a%20b&k=1&go=Go&"}},
      {"Return in the field adds no button",
       [](GHInputText* q, GHInputCheck*, GHInputSubmit*) { q->DispatchEvent(WEVENT_ACCEPT, 0, 0); },
       {"A?q=a%20b&k=1&"}},
      {"a checked box adds its value",
       [](GHInputText*, GHInputCheck* c, GHInputSubmit* go) {
         c->OnPressed();
         go->OnPressed();
       },
       {"A?q=a%20b&k=1&c=on&go=Go&"}},
      {"100 per cent", [](GHInputText* q, GHInputCheck*, GHInputSubmit* go) {
         q->SetText(GString("100%"));
         go->OnPressed();
       },
       {"A?q=100%25&k=1&go=Go&"}},
      {"an empty field adds nothing", [](GHInputText* q, GHInputCheck*, GHInputSubmit* go) {
         q->SetText(GString(""));
         go->OnPressed();
       },
       {"A?k=1&go=Go&"}},
      {"a line feed has two digits", [](GHInputText* q, GHInputCheck*, GHInputSubmit* go) {
         q->SetText(GString("a\nb,"));
         go->OnPressed();
       },
       {"A?q=a%0Ab%2C&k=1&go=Go&"}},
  };
  for (const Case& c : cases) {
    GHForm* form = NewForm(frame->GetPage());
    auto* q = Named<GHInputText>(form, "q");
    q->SetText(GString("a b"));
    SetValue(Named<GHInputHidden>(form, "k"), "1");
    auto* box = Named<GHInputCheck>(form, "c");
    SetValue(box, "on");
    auto* go = Named<GHInputSubmit>(form, "go");
    SetValue(go, "Go");
    c.act(q, box, go);
    EXPECT_EQ(Loads(), c.expected) << c.what;
    GDestroyWidget(form);
  }
}

TEST_F(FormTest, NamesAndValuesCannotBreakTheQuery) {
  GHForm* form = NewForm(frame->GetPage(), "http://127.0.0.1/echo");
  SetValue(Named<GHInputHidden>(form, "a&b=c"), "x&y=z#w\nv");
  SetValue(Named<GHInputHidden>(form, "empty"), "");
  // Pairs below a container of the form come in their place in the walk.
  auto* group = new TestWidget(form);
  SetValue(Named<GHInputHidden>(group, "inner"), "1");
  SetValue(Named<GHInputHidden>(form, "unnamed-is-skipped"), "2");
  Named<GHInputHidden>(form, nullptr)->mValue = "no name";
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"http://127.0.0.1/echo?a%26b%3Dc=x%26y%3Dz%23w%0Av&inner=1&unnamed%2Dis%2Dskipped=2&"});
  // Without pairs the '?' stays.
  GHForm* bare = NewForm(frame->GetPage(), "B");
  bare->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"B?"});
}

TEST_F(FormTest, ASelectIsSentByItsOptionsValueUnderItsTagWhenUnnamed) {
  GHForm* form = NewForm(frame->GetPage());
  auto* select = new GHInputSelect(form);
  select->LoadDefinition();
  EXPECT_EQ(Text(select->mName), "<SELECT>");
  EXPECT_EQ(select->mExtraL, 3);
  ASSERT_NE(select->GetListBox(), nullptr) << "the parts come from the section's CHILDREN file";
  EXPECT_EQ(select->AddOption(GString("One"), GString("1&1"), false, false), 1);
  EXPECT_EQ(select->AddOption(GString("Two"), GString("2"), false, false), 1);
  // The first option, though not marked selected, is shown and sent.
  EXPECT_EQ(Text(select->GetText()), "One");
  EXPECT_EQ(select->mCurSel, 0);
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"A?%3CSELECT%3E=1%261&"});
  // A later option marked selected replaces it.
  select->AddOption(GString("Three"), GString("3"), false, true);
  EXPECT_EQ(Text(select->GetText()), "Three");
  EXPECT_EQ(Text(select->GetListBox()->GetItem(2, 1)->mText), "3");
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"A?%3CSELECT%3E=3&"});
  // A box without a list takes no option.
  auto* bare = new GHInputSelect(form);
  EXPECT_EQ(bare->AddOption(GString("x"), GString("y"), false, false), 0);
}

TEST_F(FormTest, AnAutoSubmittingSelectSubmitsOnANewValueOnly) {
  GHForm* form = NewForm(frame->GetPage());
  auto* select = Named<GHInputSelect>(form, "s");
  select->LoadDefinition();
  select->mAutoSubmit = GHS_AUTOSUBMIT;
  select->AddOption(GString("One"), GString("1"), false, false);
  select->AddOption(GString("Also one"), GString("1"), false, false);
  select->AddOption(GString("Two"), GString("2"), false, false);
  select->SetCurSel(1);
  select->OnSelChange();
  EXPECT_EQ(Loads(), Names{}) << "the same value";
  select->SetCurSel(2);
  select->OnSelChange();
  EXPECT_EQ(Loads(), Names{"A?s=2&"});
}

TEST_F(FormTest, AnOpenSelectComesAboveThePage) {
  GUI* page = frame->GetPage();
  auto* box = new TestWidget(page);
  auto* cover = new TestWidget(page);  // drawn above the box until the list opens
  GHForm* form = NewForm(box);
  new TestWidget(form);
  auto* select = Named<GHInputSelect>(form, "s");
  select->LoadDefinition();
  new TestWidget(form);
  auto* inner = new TestWidget(root);  // another frame's select: it stays where it is
  cover->BringToTop();
  select->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
  EXPECT_TRUE(select->mStyle & GS_OVERLAP);
  select->OnShowList(0);
  EXPECT_EQ(page->GetTopChild(), cover) << "closing raises nothing";
  select->OnShowList(1);
  EXPECT_EQ(form->GetTopChild(), select);
  EXPECT_EQ(box->GetTopChild(), form);
  EXPECT_EQ(page->GetTopChild(), box);
  // Outside any frame nothing moves.
  GHForm* loose = NewForm(inner);
  auto* other = new TestWidget(inner);
  auto* outside = Named<GHInputSelect>(loose, "o");
  other->BringToTop();
  outside->OnShowList(1);
  EXPECT_EQ(inner->GetTopChild(), other);
}

TEST_F(FormTest, RadiosOfOneNameUnderOneFormExcludeEachOther) {
  GHForm* first = NewForm(frame->GetPage());
  GHForm* second = NewForm(frame->GetPage());
  auto* a = Named<GHInputRadio>(first, "r");
  auto* b = Named<GHInputRadio>(new TestWidget(first), "r");
  auto* other = Named<GHInputRadio>(first, "s");
  auto* elsewhere = Named<GHInputRadio>(second, "r");
  for (auto* radio : {a, b, other, elsewhere}) {
    SetValue(radio, radio == b ? "b" : "a");
    EXPECT_EQ(radio->mButtonStyle, static_cast<uint32_t>(BS_CHECK));
  }
  other->OnPressed();
  elsewhere->OnPressed();
  a->OnPressed();
  b->OnPressed();
  EXPECT_EQ(a->mChecked, 0);
  EXPECT_EQ(b->mChecked, 1);
  EXPECT_EQ(other->mChecked, 1) << "another name";
  EXPECT_EQ(elsewhere->mChecked, 1) << "another form";
  first->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"A?r=b&s=a&"});
}

TEST_F(FormTest, ControlsAreTabStopsUpToTheirForm) {
  GHForm* form = NewForm(frame->GetPage());
  form->mStyle &= ~GS_TAB;
  auto* box = new TestWidget(form);
  auto* text = new GHInputText(box);
  EXPECT_TRUE(text->mStyle & GS_TAB);
  EXPECT_TRUE(box->mStyle & GS_TAB);
  EXPECT_FALSE(form->mStyle & GS_TAB);
  EXPECT_EQ(text->mTextStyle, static_cast<uint32_t>(TS_CLIP));
  auto* hidden = new GHInputHidden(form);
  EXPECT_EQ(hidden->mStyle, static_cast<uint32_t>(GS_DISABLE | GS_HIDE));
  // Without a form the whole chain up to the root.
  auto* loose = new TestWidget(root);
  new GHInputCheck(loose);
  EXPECT_TRUE(loose->mStyle & GS_TAB);
  EXPECT_TRUE(root->mStyle & GS_TAB);
}

TEST_F(FormTest, WithoutATargetFrameNothingIsSubmitted) {
  GHForm* loose = NewForm(root);
  SetValue(Named<GHInputHidden>(loose, "k"), "1");
  loose->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  GHForm* named = NewForm(frame->GetPage());
  named->mTarget = "nowhere";
  named->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{});
  named->mTarget = "_top";
  named->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  EXPECT_EQ(Loads(), Names{"A?"});
  // A control outside any form posts nothing.
  Named<GHInputSubmit>(root, "go")->OnPressed();
  EXPECT_EQ(Loads(), Names{});
}

TEST_F(FormTest, TheDefinitionKeysGoFirstAndRoundTrip) {
  auto* go = new GHInputSubmit(frame->GetPage());
  go->LoadDefinition();
  EXPECT_EQ(go->mMarginX, 6);
  EXPECT_EQ(go->mMarginY, 2);
  EXPECT_EQ(Text(go->mName), "<SUBMIT>");
  auto* text = Named<GHInputText>(frame->GetPage(), "q");
  text->LoadDefinition();
  EXPECT_EQ(Text(text->mName), "q") << "a named control keeps its name";
  EXPECT_EQ(text->mExtraR, 4);
  EXPECT_EQ(text->mMaxChars, 40u);
  GPropertyFile out("out.gui");
  out.SelectSection("q.GHInputText");
  text->Save(out);
  EXPECT_EQ(Text(out.GetValue("GHDefinition.mExtraR")), "4");
  EXPECT_TRUE(out.GetValue("GHDefinition.mExtraL").IsEmpty()) << "defaults are not written";
  out.SelectSection("go.GHInputSubmit");
  go->Save(out);
  EXPECT_EQ(Text(out.GetValue("GHInputSubmit.mMarginX")), "6");
}

// Over the fetcher: a password's query is loaded, but neither the log nor the history keeps it.
class PrivateFormTest : public FetchTest {};

std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(PrivateFormTest, APasswordsQueryStaysOutOfTheLogAndTheHistory) {
  LogLines().clear();
  GInetIO::SetLog([](const char* line) { LogLines().push_back(line); });
  NotingFrame* frame = NewFrame(root, "f", 4);
  ASSERT_NE(Load(frame, Page("login")), 0);
  ASSERT_TRUE(DeliverAll());
  auto* form = new GHForm(frame->GetPage());
  form->mAction = "check.htm";
  auto* user = new GHInputText(form);
  user->SetName(GString("user"));
  user->SetText(GString("ann"));
  auto* password = new GHInputText(form);
  password->SetName(GString("pw"));
  password->mTextStyle |= TS_PASSWORD;
  password->SetText(GString("s3cret!"));
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  ASSERT_NE(GInetIO::FindRequest(frame->mID), 0) << "the query is still fetched";
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(History(frame), Names{"login"});
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  // Without the password the query is an ordinary page.
  password->SetText(GString(""));
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(History(frame).front(), "check.htm?user=ann&");
  GInetIO::SetLog(nullptr);
}

// The demo web server's echo route gets back every name and value the form sent.
class EchoTest : public FetchTest {};

TEST_F(EchoTest, TheEchoRouteReadsBackEveryNameAndValue) {
  testsupport::WebStandIn web(Path("."), Path("web.log"));
  ASSERT_FALSE(web.Base().empty());
  NotingFrame* frame = NewFrame(root, "f");
  frame->mPageStyle = GHP_VIEWSOURCE;
  auto* form = new GHForm(frame->GetPage());
  form->mAction = (web.Base() + "/test/echo").c_str();
  const std::vector<std::pair<std::string, std::string>> sent = {
      {"plain", "value"}, {"a&b", "c=d"}, {"hash#", "#top"}, {"lines", "one\ntwo"}, {"space name", "100% sure"}};
  for (const auto& [name, value] : sent) {
    auto* hidden = new GHInputHidden(form);
    hidden->SetName(GString(name.c_str()));
    hidden->mValue = value.c_str();
  }
  auto* text = new GHInputText(form);
  text->SetName(GString("typed"));
  text->SetText(GString("x&y=z+1"));
  form->DispatchEvent(HEVENT_SUBMIT, 0, 0);
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(frame->notes.size(), 1u);
  std::string page = Text(frame->GetPage()->GetChild(0, GORDER_ID)->GetText());
  // The rows the route wrote, with the page's escapes undone.
  std::vector<std::pair<std::string, std::string>> echoed;
  const std::string open = "<tr><td>", middle = "</td><td>", close = "</td></tr>";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const size_t m = page.find(middle, at), c = page.find(close, at);
    auto unescape = [](std::string s) {
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}})
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
          s.replace(p, from.size(), to);
      return s;
    };
    echoed.emplace_back(unescape(page.substr(at + open.size(), m - at - open.size())),
                        unescape(page.substr(m + middle.size(), c - m - middle.size())));
  }
  auto expected = sent;
  expected.emplace_back("typed", "x&y=z+1");
  EXPECT_EQ(echoed, expected) << page;
}

}  // namespace
}  // namespace html
