// Page building: fixture pages become widget trees (compared as text dumps: class, name, bounds,
// text, colour, font), the attribute readers' values and limits, the line layout's floats and
// breaks, tables, form controls, and what a hostile page cannot make the builder do.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gui/ghbuild.h"
#include "gui/ghconvert.h"
#include "gui/ghcontent.h"
#include "gui/ghform.h"
#include "gui/ghimage.h"
#include "gui/ghtrust.h"
#include "gui/gscript.h"
#include "gui/gmanager.h"
#include "gui/gstatictext.h"
#include "host/install.h"
#include "host/registry.h"
#include "html_fixture.h"
#include "support/tempenv.h"

namespace html {
namespace {

using Lines = std::vector<std::string>;

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

// Fonts that measure by their size: a character is size * 2 / 3 pixels wide (6 for the default
// font), a line size + 3 high (10 for the default font).
class FontSystem : public widgets::MeasuringSystem {
 public:
  struct Font {
    int32_t size;
    int bold, italic, underline;
    std::string face;
  };
  int32_t CreateFont(int32_t size, int bold, int italic, int underline, int, int, const char* faces, const char*,
                     int) override {
    fonts.push_back({size, bold, italic, underline, faces ? faces : ""});
    return static_cast<int32_t>(fonts.size());
  }
  GString MatchFont(const char* faces, int32_t*, int*, int*) override { return GString(faces); }
  int32_t SelectFont(int32_t font) override {
    const int32_t previous = selected;
    selected = font;
    return previous;
  }
  const Font* Find(int32_t font) const {
    return font > 0 && font <= static_cast<int32_t>(fonts.size()) ? &fonts[static_cast<size_t>(font - 1)] : nullptr;
  }
  int32_t CharWidth() const { return Find(selected) ? Find(selected)->size * 2 / 3 : 6; }
  int MeasureText(const GString& text, GRect* out) override {
    if (out) *out = GRect(0, 0, text.GetLength() * CharWidth(), GetLineHeight());
    return 1;
  }
  int32_t GetLineHeight() override { return Find(selected) ? Find(selected)->size + 3 : 10; }
  int GetFontInfo(int32_t font, int32_t* size, int*, int*, int*, int*, int*, GString*, int32_t*,
                  int32_t* height) override {
    if (size) *size = Find(font) ? Find(font)->size : 7;
    if (height) *height = Find(font) ? Find(font)->size + 3 : 10;
    return 1;
  }
  std::string Describe(int32_t font) const {
    const Font* f = Find(font);
    if (!f) return "";
    return " font " + f->face + " " + std::to_string(f->size) + (f->bold ? "b" : "") + (f->italic ? "i" : "") +
           (f->underline ? "u" : "");
  }
  std::vector<Font> fonts;
  int32_t selected = 0;
};

class ConvertTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    delete system_;
    fonts_ = new FontSystem;
    system_ = measuring_ = fonts_;
    system_->MakeCurrent();
    install = env.path("install");
    std::filesystem::create_directories(install + "/Web");
    host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", install);
    Logged().clear();
    GHSetLog([](const char* line) { Logged().push_back(line); });
    frame = new GHFrame(root);
    frame->mBounds = GRect(0, 0, 400, 300);
    frame->mScrollViewStyle = SVS_NOVSCROLL | SVS_NOHSCROLL;
    frame->BroadcastBegin();
  }
  void TearDown() override {
    GHSetLog(nullptr);
    GHClearTrustedHosts();
    Test::TearDown();
  }
  // Shows the page as if fetched from url (by default a page of the install, so trusted).
  GUI* Build(const std::string& html, std::string url = "") {
    if (url.empty()) url = "file://" + install + "/Web/page.htm";
    // The events the last page's widgets posted are handled first, as the client's loop would
    // before the next page arrives; queued, they keep part of the pool.
    GProcessEvents();
    GInetResult result;
    result.mHandle = frame->mRequest = 40;
    result.mURL = url.c_str();
    result.mFinalURL = url.c_str();
    result.mData = reinterpret_cast<const uint8_t*>(html.data());
    result.mLength = static_cast<int32_t>(html.size());
    frame->DispatchEvent(IEVENT_DONE, reinterpret_cast<GEventParam>(&result), 0);
    return frame->GetPage();
  }
  // One line per widget below the page: indent, class, name, bounds, text, colour, font.
  void Dump(GUI* widget, int depth, Lines& out) const {
    for (uint32_t i = 0; i < widget->GetChildCount(); ++i) {
      GUI* c = widget->GetChild(i, GORDER_ID);
      std::string line(static_cast<size_t>(depth * 2), ' ');
      line += c->GetClassName();
      if (c->mName.GetLength()) line += " #" + Text(c->mName);
      line += " " + widgets::Rect(c->mBounds);
      if (c->mText.GetLength()) line += " \"" + Text(c->mText) + "\"";
      line += " " + widgets::Hex(c->mColor);
      line += fonts_->Describe(c->mFont);
      out.push_back(line);
      if (!c->IsA("GHInputText") && !c->IsA("GHInputSelect") && !c->IsA("GHInputSubmit") && !c->IsA("GHInputCheck"))
        Dump(c, depth + 1, out);
    }
  }
  Lines Dump(GUI* page) const {
    Lines out;
    Dump(page, 0, out);
    return out;
  }
  template <class T>
  std::vector<T*> All(GUI* under, const char* cls) {
    std::vector<T*> out;
    for (uint32_t i = 0; i < under->GetChildCount(); ++i) {
      GUI* c = under->GetChild(i, GORDER_ID);
      if (c->IsA(cls)) out.push_back(static_cast<T*>(c));
      for (T* d : All<T>(c, cls)) out.push_back(d);
    }
    return out;
  }
  std::string Texts(GUI* under) {
    std::string out;
    for (GText* t : All<GText>(under, "GText"))
      if (!t->IsA("GHInputText") && !t->IsA("GButton")) out += "[" + Text(t->mText) + "]";
    return out;
  }

  testsupport::TempEnv env;
  std::string install;
  GHFrame* frame = nullptr;
  FontSystem* fonts_ = nullptr;
};

TEST_F(ConvertTest, AFixturePageBecomesItsWidgetTree) {
  GUI* page = Build(
      "<html><head><title>t</title></head><body bgcolor=\"#102030\" text=white link=yellow>"
      "<h1>Street Rally</h1>"
      "<p>Drivers meet at <b>nine</b> <i>sharp</i> by the old docks and race until the sun comes up again.</p>"
      "<a href=\"clubs.htm\">Clubs</a> <font size=-5 color=red>tiny</font><font size=9>big</font>"
      "<hr noshade width=50%></body></html>");
  // The heading 15 below the top margin; texts of smaller fonts share the bottom of the largest
  // on their line; the blank between the bold and the italic run only moves the pen.
  const Lines expected = {
      "GText 5,20 144x21 \"Street Rally\" FFFFFFFF font arial 18b",
      "GText 5,55 96x10 \"Drivers meet at \" FFFFFFFF",
      "GText 101,53 24x12 \"nine\" FFFFFFFF font arial 9b",
      "GText 131,53 30x12 \"sharp\" FFFFFFFF font arial 9i",
      "GText 161,55 222x10 \" by the old docks and race until the \" FFFFFFFF",
      "GText 5,65 114x10 \"sun comes up again.\" FFFFFFFF",
      "GHRef 5,75 30x12 FFFFFFFF",
      "  GText 0,0 30x12 \"Clubs\" FFFFFF00 font arial 9u",
      "GText 41,94 12x8 \"tiny\" FFFF0000 font arial 5",
      "GText 53,75 48x27 \"big\" FFFFFFFF font arial 24",
      "GHRuler 99,112 191x2 FF000000",
  };
  const Lines dump = Dump(page);
  EXPECT_EQ(dump, expected) << [&] {
    std::string s;
    for (const auto& l : dump) s += l + "\n";
    return s;
  }();
  EXPECT_EQ(page->mColor, 0xff102030u);
}

TEST_F(ConvertTest, ColoursAndAttributeReadersKeepTheirDefaultsAndLimits) {
  EXPECT_EQ(ParseHtmlColor("#ff8000"), 0xffff8000u);
  EXPECT_EQ(ParseHtmlColor("navy"), 0xff000080u);
  EXPECT_EQ(ParseHtmlColor("#"), 0xff000000u);
  EXPECT_EQ(ParseHtmlColor("chartreuse"), 0x44000000u);
  EXPECT_EQ(ParseHtmlColor("Transparent"), 0x0000ffffu);

  // The readers on one element each, parsed by the real parser.
  TidyDoc doc = tidyCreate();
  tidyOptSetInt(doc, TidyShowErrors, 0);
  tidyOptSetBool(doc, TidyQuiet, yes);
  tidyOptSetBool(doc, TidyShowWarnings, no);
  ASSERT_GE(tidyParseString(doc,
                            "<body><textarea rows=300 cols=999></textarea><img src=a.gif ismap width=\"\">"
                            "<input type=TEXT><input type=radios><input type=password size=8>"
                            "<table cellpadding=7 width=40%><tr><td rowspan=2 valign=bottom width=30>x</td></tr>"
                            "</table></body>"),
            0);
  TidyNode body = tidyGetChild(tidyGetBody(doc) ? tidyGetParent(tidyGetBody(doc)) : nullptr);
  (void)body;
  std::map<std::string, std::vector<TidyNode>> nodes;
  std::function<void(TidyNode)> walk = [&](TidyNode n) {
    for (TidyNode c = tidyGetChild(n); c; c = tidyGetNext(c)) {
      if (tidyNodeGetName(c)) nodes[tidyNodeGetName(c)].push_back(c);
      walk(c);
    }
  };
  walk(tidyGetRoot(doc));
  HtmlTextAreaAttributes area;
  GetTextAreaAttributes(tidyAttrFirst(nodes["textarea"][0]), area);
  EXPECT_EQ(area.rows, 50);
  EXPECT_EQ(area.cols, 200);
  HtmlImgAttributes img;
  GetImgAttributes(tidyAttrFirst(nodes["img"][0]), img);
  EXPECT_EQ(img.ismap, 0) << "ISMAP without a value does not count";
  EXPECT_EQ(img.width, 50) << "an empty width keeps the default";
  HtmlInputAttributes input;
  for (auto [i, type] : {std::pair{0, HTML_INPUT_TEXT}, {1, HTML_INPUT_TEXT}, {2, HTML_INPUT_PASSWORD}}) {
    GetInputAttributes(tidyAttrFirst(nodes["input"][static_cast<size_t>(i)]), input);
    EXPECT_EQ(input.type, type) << i;
  }
  EXPECT_EQ(input.size, 8);
  HtmlTableAttributes table;
  GetTableAttributes(tidyAttrFirst(nodes["table"][0]), table);
  EXPECT_EQ(std::tuple(table.cellpadding, table.cellspacing, table.percent, table.align),
            std::tuple(uint8_t{7}, uint8_t{2}, uint8_t{40}, uint8_t{HTML_ALIGN_LEFT}));
  HtmlCellAttributes cell;
  GetCellAttributes(tidyAttrFirst(nodes["td"][0]), cell);
  EXPECT_EQ(std::tuple(cell.rowspan, cell.colspan, cell.valign, cell.width), std::tuple(uint8_t{2}, uint8_t{1}, uint8_t{3}, int16_t{30}));
  tidyRelease(doc);
}

TEST_F(ConvertTest, FontSizesAndElementsThatShowNothing) {
  // FONT size -5 at the base size gives index 0 (5 points), 9 gives 7 (24 points); CODE and
  // ADDRESS show nothing; a SCRIPT whose type is not its first attribute is ignored.
  GUI* page = Build(
      "<body><font size=-5>a</font> <font size=9>b</font> <small><small><small><small>c</small></small></small>"
      "</small> <code>hidden</code><address>gone</address>"
      "<script language=x type=\"text/KESTRIX\">SetUserData(5)</script></body>");
  std::vector<int32_t> sizes;
  for (GText* t : All<GText>(page, "GText")) sizes.push_back(fonts_->Find(t->mFont) ? fonts_->Find(t->mFont)->size : 0);
  EXPECT_EQ(Texts(page), "[a][b][c]");
  EXPECT_EQ(sizes, (std::vector<int32_t>{5, 24, 5}));
  EXPECT_TRUE(All<GScript>(page, "GScript").empty());
}

TEST_F(ConvertTest, PageScriptsRunOnlyOnTrustedPages) {
  const std::string html = "<body><script type=\"text/KESTRIX\">SetUserData(5)</script>x</body>";
  GUI* page = Build(html);
  ASSERT_EQ(All<GScript>(page, "GScript").size(), 1u);
  EXPECT_EQ(page->mUserData, 5);
  page->mUserData = 0;
  page = Build(html, "http://elsewhere.test/page.htm");
  EXPECT_TRUE(All<GScript>(page, "GScript").empty());
  EXPECT_EQ(page->mUserData, 0);
  ASSERT_FALSE(Logged().empty());
  EXPECT_NE(Logged().back().find("page script not run"), std::string::npos);
}

TEST_F(ConvertTest, ListsKeepTheirMarkersAndIndents) {
  GUI* page = Build(
      "<body>before<ol>inside<li>one<li>two<ul><li>dot<ul><li>ring</ul></ul></ol>"
      "<ul><li style=\"list-style: none\">bare</ul></body>");
  const Lines dump = Dump(page);
  const Lines expected = {
      "GText 5,5 36x10 \"before\" FF000000",
      "GText 41,5 36x10 \"inside\" FF000000",
      "GText 25,15 18x10 \"1. \" FF000000",
      "GText 43,15 18x10 \"one\" FF000000",
      "GText 25,25 18x10 \"2. \" FF000000",
      "GText 43,25 18x10 \"two\" FF000000",
      "GText 63,37 6x8 \"m \" FF000000 font wingdings 5",
      "GText 69,35 18x10 \"dot\" FF000000",
      "GText 89,47 6x8 \"q \" FF000000 font wingdings 5",
      "GText 95,45 24x10 \"ring\" FF000000",
      "GText 25,55 24x10 \"bare\" FF000000",
  };
  EXPECT_EQ(dump, expected) << [&] {
    std::string s;
    for (const auto& l : dump) s += l + "\n";
    return s;
  }();
}

TEST_F(ConvertTest, TheFirstMarkerOfAPageStaysOnItsItemsLine) {
  GUI* page = Build("<body><h2>Ranking</h2><ol><li>Night Owls</li><li>Harbour</li></ol></body>");
  std::vector<int32_t> tops;
  for (GText* t : All<GText>(page, "GText")) tops.push_back(t->mBounds.top);
  ASSERT_EQ(tops.size(), 5u);
  EXPECT_EQ(tops[1], tops[2]) << "\"1. \" and its text";
  EXPECT_EQ(tops[3], tops[4]) << "\"2. \" and its text";
  EXPECT_EQ(tops[3] - tops[1], 10) << "one line apart";
}

TEST_F(ConvertTest, FloatsAndBreaksThatClearThem) {
  GUI* page = Build(
      "<body><img src=a.gif align=left width=40 height=30>beside<br>below it"
      "<br clear=right>still<br clear=left>clear</body>");
  std::vector<std::string> places;
  for (uint32_t i = 0; i < page->GetChildCount(); ++i) {
    GUI* w = page->GetChild(i, GORDER_ID);
    places.push_back(std::string(w->GetClassName()) + " " + widgets::Rect(w->mBounds));
  }
  EXPECT_EQ(places, (std::vector<std::string>{"GHImage 5,5 40x30", "GText 48,5 36x10", "GText 53,15 48x10",
                                               "GText 53,25 30x10", "GText 5,35 30x10"}));
}

TEST_F(ConvertTest, TablesSpanRowsAndColumnsAndAlignTheirContent) {
  GUI* page = Build(
      "<body><table border=1 width=300 cellspacing=2 cellpadding=2>"
      "<caption align=bottom>Results</caption><col width=100><col width=100><col width=100>"
      "<tr><td rowspan=2>A</td><td colspan=2 height=40 valign=bottom>B</td></tr>"
      "<tr><td>C</td><td>D</td></tr></table>after</body>");
  const auto tables = All<GHTable>(page, "GHTable");
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::string> cells;
  for (GUI* c : All<GUI>(tables[0], "GHTableCell")) cells.push_back(widgets::Rect(c->mBounds));
  EXPECT_EQ(cells, (std::vector<std::string>{"5,5 104x62", "111,5 210x40", "111,47 104x20", "217,47 104x20"}));
  EXPECT_EQ(widgets::Rect(tables[0]->mBounds), "5,5 326x72");
  GUI* b = All<GUI>(tables[0], "GHTableCell")[1];
  // Bottom-aligned: the content ends cellPadding above the cell's bottom.
  EXPECT_EQ(b->GetChild(0, GORDER_ID)->mBounds.GetBottom(), b->mBounds.height - 2);
  const auto captions = All<GHTableCaption>(page, "GHTableCaption");
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0]->mBounds.top, 5 + 72 + 3) << "3 pixels below the table";
}

// A results table as the auction pages write it: a percentage width and no column list, a
// header row of four, then rows of four cells. Every column gets a place of its own, side by
// side across the table's width, in every row.
TEST_F(ConvertTest, ATableWithoutColumnsLaysEveryCellOfARowSideBySide) {
  GUI* page = Build(
      "<body><table width=\"100%\" cellpadding=\"2\">"
      "<tr><th align=left>Item</th><th align=right>Price</th><th>Ends</th><th></th></tr>"
      "<tr><td><a href=\"a.html\">Intake manifold, new</a></td><td align=right>$400</td>"
      "<td>2031-04-12 09:15</td><td><a href=\"b.html\">Bid</a></td></tr>"
      "<tr><td>x</td><td>$1</td><td>y</td><td>z</td></tr></table></body>");
  const auto tables = All<GHTable>(page, "GHTable");
  ASSERT_EQ(tables.size(), 1u);
  const GRect table = tables[0]->mBounds;
  const auto cells = All<GUI>(tables[0], "GHTableCell");
  // Tidy drops the header row's empty fourth cell.
  ASSERT_EQ(cells.size(), 11u);
  const size_t first[3] = {0, 3, 7}, count[3] = {3, 4, 4};
  for (size_t row = 0; row < 3; ++row) {
    for (size_t c = 0; c < count[row]; ++c) {
      const GRect& r = cells[first[row] + c]->mBounds;
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(c) + ": " + widgets::Rect(r));
      EXPECT_GT(r.width, 0);
      EXPECT_LE(r.left + r.width, table.width) << "inside the table";
      if (c > 0) {
        const GRect& before = cells[first[row] + c - 1]->mBounds;
        EXPECT_GE(r.left, before.left + before.width) << "right of the cell before it";
        EXPECT_EQ(r.top, before.top) << "on the row's line";
      }
    }
  }
  EXPECT_LE(table.width, page->mBounds.width) << "no wider than the page";
  // Right-aligned content stays at its cell's right edge in the cell's final width.
  GUI* price = cells[4];
  ASSERT_GT(price->GetChildCount(), 0u);
  const GRect held = HtmlContentBounds(price);
  EXPECT_NEAR(held.left + held.width, price->mBounds.width - 2, 1) << widgets::Rect(held);
  GUI* item = cells[3];
  ASSERT_GT(item->GetChildCount(), 0u);
  EXPECT_EQ(HtmlContentBounds(item).left, 2) << "left-aligned content stays left";
}

TEST_F(ConvertTest, FormControlsTakeTheirSizesAndLimits) {
  GUI* page = Build(
      "<body><form action=search.html><input name=q><input type=reset>"
      "<textarea name=t rows=100 cols=4>hello</textarea>"
      "<select name=s><option value=1><b>first</b><option selected>second</select></form></body>");
  auto fields = All<GHInputText>(page, "GHInputText");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->mBounds.width, 12 * 6) << "twelve W of the 9-point Courier match";
  EXPECT_EQ(fields[0]->mMaxChars, 100u);
  EXPECT_EQ(fields[1]->mBounds.height, 50 * 12) << "rows 100 gives 50 lines";
  EXPECT_EQ(fields[1]->mMaxChars, 256u);
  EXPECT_EQ(Text(fields[1]->mValue), "hello");
  auto buttons = All<GHInputSubmit>(page, "GHInputSubmit");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(Text(buttons[0]->mText), "Reset");
  auto selects = All<GHInputSelect>(page, "GHInputSelect");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(Text(selects[0]->mValue), "") << "the second option is selected and has no value";
}

TEST_F(ConvertTest, HiddenScriptsRunOnlyOnTrustedPagesAndPasswordsSubmitPrivately) {
  const std::string html =
      "<body><form action=login.htm><input type=hidden name=h value=\"kestrix:SetUserData(9)\">"
      "<input type=password name=p value=secret></form></body>";
  GUI* page = Build(html);
  auto hidden = All<GHInputHidden>(page, "GHInputHidden");
  ASSERT_EQ(hidden.size(), 1u);
  ASSERT_EQ(hidden[0]->GetChildCount(), 1u);
  auto* script = static_cast<GScript*>(hidden[0]->GetChild(0, GORDER_ID));
  ASSERT_TRUE(script->IsA("GScript"));
  EXPECT_TRUE(script->IsRunning());
  script->Run(0);
  EXPECT_EQ(hidden[0]->mUserData, 9);
  EXPECT_EQ(Text(hidden[0]->mValue), "") << "the hidden control keeps no value";
  bool secret = false;
  All<GHForm>(page, "GHForm")[0]->BuildQuery(0, &secret);
  EXPECT_TRUE(secret) << "a form with a password is submitted privately";

  page = Build(html, "http://elsewhere.test/");
  hidden = All<GHInputHidden>(page, "GHInputHidden");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0]->GetChildCount(), 0u);
  EXPECT_NE(Logged().back().find("hidden script not run"), std::string::npos);
}

TEST_F(ConvertTest, AnOnloadSubmitReachesEveryFormOnceOnlyOnATrustedPage) {
  const std::string html =
      "<body onload=\"document.f.submit()\"><form name=a action=one.htm></form>"
      "<form name=b action=two.htm></form></body>";
  std::vector<std::string> heard;
  GUI* page = Build(html);
  for (GHForm* form : All<GHForm>(page, "GHForm")) {
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    int count = 0;
    while (form->PeekEvent(type, a, b, HEVENT_SUBMIT, HEVENT_SUBMIT, 1)) ++count;
    heard.push_back(Text(form->mName) + " " + std::to_string(count));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"a 1", "b 1"}));
  page = Build(html, "http://elsewhere.test/");
  for (GHForm* form : All<GHForm>(page, "GHForm")) {
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    EXPECT_FALSE(form->PeekEvent(type, a, b, HEVENT_SUBMIT, HEVENT_SUBMIT, 1)) << Text(form->mName);
  }
}

TEST_F(ConvertTest, FrameSetsDivideTheirParentOrTheFrameTheyStandIn) {
  GUI* page = Build("<frameset rows=\"100%\" cols=\"*\"><frame src=a.htm></frameset>");
  EXPECT_TRUE(All<GHFrame>(page, "GHFrame").empty()) << "a 1 x 1 frame set makes no frames";
  page = Build(
      "<frameset cols=\"100,*\"><frame name=left src=a.htm>"
      "<frameset rows=\"50%,50%\"><frame name=top><frame name=bottom></frameset></frameset>");
  std::vector<std::string> frames;
  for (GHFrame* f : All<GHFrame>(page, "GHFrame"))
    frames.push_back(Text(f->mName) + " " + widgets::Rect(f->mBounds) + " in " + f->mParent->GetClassName());
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].substr(0, 5), "left ");
  EXPECT_NE(frames[2].find("top 0,0"), std::string::npos) << frames[2];
  EXPECT_NE(frames[2].find("in GHFrame"), std::string::npos) << "the second frame is divided";
}

TEST_F(ConvertTest, HostilePagesAreCutShortWithoutCrashing) {
  // A zero byte ends the page.
  std::string zero = "<body>kept";
  zero.push_back('\0');
  zero += " dropped</body>";
  EXPECT_EQ(Texts(Build(zero)), "[kept]");
  // Nesting past the limit is dropped; the page still builds.
  std::string deep = "<body>";
  for (int i = 0; i < 400; ++i) deep += "<b>";
  deep += "deep</body>";
  Logged().clear();
  EXPECT_EQ(Texts(Build(deep)), "");
  EXPECT_FALSE(Logged().empty());
  // Widgets past the budget are dropped with one log line.
  std::string many = "<body><pre>";
  for (int i = 0; i < kHtmlWidgetBudget + 50; ++i) many += "x\n\n";
  many += "</pre>";
  for (int i = 0; i < kHtmlWidgetBudget + 50; ++i) many += "<br>w ";
  Logged().clear();
  GUI* page = Build(many + "</body>");
  EXPECT_LE(All<GUI>(page, "GUI").size(), static_cast<size_t>(kHtmlWidgetBudget));
  EXPECT_EQ(Logged().size(), 1u);
  // The euro sign is the byte Windows-1252 gives it, a character it lacks a question mark.
  EXPECT_EQ(Texts(Build("<body>5&euro; &#x4e2d;</body>")), "[5\x80 ?]");
  // Words that can never fit a line end the wrapping, one line each.
  frame->mMarginR = 395;
  EXPECT_EQ(Texts(Build("<body>unbreakable words</body>")), "[unbreakable ][words]");
  frame->mMarginR = 12;
  // A run longer than the line buffer is built in pieces, every word of it shown.
  std::string words;
  for (int i = 0; i < 9000; ++i) words += "word ";
  Logged().clear();
  std::string shown;
  for (GText* t : All<GText>(Build("<body>" + words + "</body>"), "GText")) shown += Text(t->mText);
  const std::string expected = words.substr(0, words.size() - 1);
  EXPECT_TRUE(shown == expected) << shown.size() << " characters shown of " << expected.size() << ", from "
                                 << shown.find_first_not_of("word ") << ", ends \"" << shown.substr(shown.size() - 12) << "\" " << (Logged().empty() ? "" : Logged().back());
}

TEST_F(ConvertTest, WrappingEndsWhenTheFirstLineTakesNothing) {
  // Text the line iterator cannot cut (longer than its buffer) gives an empty first line: the
  // wrap gives up after its three tries instead of splitting off the same rest for ever.
  HtmlPage pageState;
  HtmlStyle style;
  HtmlInitStyle(style);
  style.page = &pageState;
  HtmlFlow flow;
  flow.rightEdge = flow.rightLimit = 300;
  style.flow = &flow;
  const uint32_t before = root->GetChildCount();
  auto* text = new GText(root);
  text->mTextStyle = TS_WORDWRAP;
  const std::string whole(static_cast<size_t>(kGLineBufferSize) + 10, 'x');
  text->SetText(GString(whole.c_str()));
  HtmlWrapText(style, text, root);
  EXPECT_EQ(Text(text->mText), whole) << "the widget keeps its whole text";
  EXPECT_EQ(flow.items.size(), 0u) << "and does not join the line";
  EXPECT_EQ(root->GetChildCount(), before + 1) << "and no widget is split off";
}

TEST_F(ConvertTest, FramesNestedPastTheLimitAreNotMade) {
  // Each frame set divides the second frame of the one around it.
  std::string html;
  for (int i = 0; i < 12; ++i) html += "<frameset cols=\"50%,50%\"><frame>";
  for (int i = 0; i < 12; ++i) html += "</frameset>";
  Logged().clear();
  GUI* page = Build(html);
  int deepest = 0;
  for (GHFrame* f : All<GHFrame>(page, "GHFrame")) {
    int depth = 0;
    for (GUI* w = f; w; w = w->mParent) depth += w->IsA("GHFrame") ? 1 : 0;
    deepest = std::max(deepest, depth);
  }
  EXPECT_EQ(deepest, kHtmlMaxFrameDepth);
  ASSERT_FALSE(Logged().empty());
  EXPECT_NE(Logged().back().find("nested too deeply"), std::string::npos);
}

TEST_F(ConvertTest, TheMachinesDocumentationPagesBuildWithinTheLimits) {
  std::vector<std::filesystem::path> pages;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file(error) && (ext == ".html" || ext == ".htm")) pages.push_back(it->path());
  }
  if (pages.empty()) GTEST_SKIP() << "no HTML documentation installed";
  frame->mBounds = GRect(0, 0, 760, 524);
  for (const auto& path : pages) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GUI* page = Build(bytes, "file://" + path.string());
    EXPECT_LE(All<GUI>(page, "GUI").size(), static_cast<size_t>(kHtmlWidgetBudget) * 2) << path;
  }
}

}  // namespace
}  // namespace html
