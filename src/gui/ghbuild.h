// The page builder's own pieces, shared by its files: the context an element hands to its children
// (HtmlStyle), the line layout (HtmlFlow), tables, the attribute readers and the form controls.
// Pages are parsed by libtidy; its nodes and attribute lists are read here directly.
#pragma once
#include <tidy/tidy.h>

#include <cstdint>
#include <vector>

#include "gui/gcontainer.h"
#include "gui/ggeometry.h"
#include "gui/gstring.h"

class GUI;
class GText;
class GHTableCell;
class GHTableCaption;
class GHTable;
class GHInputSelect;

// A colour an attribute did not give.
constexpr uint32_t kHtmlNoColor = 0x44000000u;
// The mark of widgets the builder sized itself: closing an element never shrinks them to their
// children (a bit of GUI.mLayout that no LAYOUT_* name uses).
constexpr uint32_t kHtmlFixedSize = 0x2000000u;
// Limits a page cannot pass: deeper elements, deeper frame sets and widgets past the budget (or
// once the toolkit's pool is down to a quarter) are dropped with a log line, so that no page
// exhausts the stack or the toolkit's pool.
constexpr int32_t kHtmlMaxDepth = 256;
constexpr int32_t kHtmlMaxFrameDepth = 8;
constexpr int32_t kHtmlWidgetBudget = 6000;
// The longest text run wrapped in one piece (well inside the toolkit's line buffer).
constexpr int32_t kHtmlLongestRun = 8192;

// Style modes (HtmlStyle.mode).
enum : uint8_t {
  HTML_MODE_PRE = 0x01,
  HTML_MODE_ALIGNED = 0x08,
  HTML_MODE_AUTOSUBMIT = 0x20,
};

// Alignment codes, as the readers give them.
enum : uint8_t {
  HTML_ALIGN_BOTTOM = 0,
  HTML_ALIGN_MIDDLE = 1,
  HTML_ALIGN_CENTER = 2,
  HTML_ALIGN_TOP = 3,
  HTML_ALIGN_LEFT = 4,
  HTML_ALIGN_RIGHT = 5,
};

constexpr int32_t kHtmlLineItems = 64;
constexpr int32_t kHtmlFloats = 8;
constexpr int32_t kHtmlListIndent = 20;
constexpr int32_t kHtmlGap = 3;

struct HtmlFloat {
  int32_t side = 0;  // 1 left, 0 right
  int32_t top = 0, left = 0, width = 0, height = 0;
};

struct HtmlFlow {
  int32_t leftEdge = 0;
  int32_t rightEdge = 0;
  int32_t penY = 0;
  int32_t penX = 0;
  int32_t rightLimit = 0;
  int32_t textHeight = 0;
  uint32_t fontHeight = 0;
  uint32_t lineHeight = 0;
  std::vector<GUI*> items;  // not owned; kept between lines so a line costs no allocation
  GUI* lineParent = nullptr;
  uint8_t hAlign[kHtmlLineItems] = {};
  uint8_t vAlign[kHtmlLineItems] = {};
  int32_t floatCount = 0;
  HtmlFloat floats[kHtmlFloats];
};

constexpr int32_t kHtmlRows = 127;
constexpr int32_t kHtmlColumns = 64;

struct HtmlTable {
  uint8_t captionBelow = 0;
  uint8_t border = 0;
  uint8_t frame = 0;
  uint8_t rules = 0;
  uint8_t cellSpacing = 2;
  uint8_t cellPadding = 2;
  uint8_t rowCount = 1;
  uint8_t columnCount = 0;
  int16_t height = 0;
  int16_t columnWidth[kHtmlColumns] = {};
  uint8_t columnKind[kHtmlColumns] = {};
  int16_t columnLayoutWidth[kHtmlColumns] = {};
  int16_t rowHeight[kHtmlRows] = {};
  GHTableCell* cells[kHtmlRows][kHtmlColumns] = {};
  GHTableCaption* captionWidget = nullptr;
  GHTable* tableWidget = nullptr;
  int32_t width = 0;
  int16_t defaultColumnWidth = 0;
  uint8_t defaultColumnKind = 0;
  uint8_t defaultColumnValign = 0;
  uint8_t cellValign[kHtmlRows][kHtmlColumns] = {};
  // A table that declared no columns gets one implicit column of its whole width. Where such a
  // table has more columns, and for cells that fall back to the provisional width, the width a
  // column needs is what its cells hold (columnContentWidth), not the width they were laid out in;
  // columnSized marks a column whose width a cell or a declared column gave.
  uint8_t implicitColumn = 0;
  uint8_t columnSized[kHtmlColumns] = {};
  int16_t columnContentWidth[kHtmlColumns] = {};
};

// What the builder of one page shares between its elements (not inherited; one per page).
struct HtmlPage {
  TidyDoc doc = nullptr;
  int32_t widgets = 0;       // made so far
  bool budgetLogged = false;
  bool poolLow = false;       // the toolkit's pool has less than a quarter left
  bool depthLogged = false;
  // One more widget may be made; logs once when the budget is spent.
  bool Spend();
};

struct HtmlStyle {
  uint8_t mode = 0;
  uint32_t textFlags = 0;
  uint32_t bgColor = 0;
  uint32_t textColor = 0;
  uint8_t listDepth = 0;
  uint8_t itemNumber = 0;
  uint8_t listKind = 0;
  uint8_t frameIndex = 0;
  int32_t row = 0;
  int32_t column = 0;
  uint8_t cellWidthKind = 0;  // a cell's width: 0 its own or its column's, 1 the implicit column's, 2 provisional
  GHTableCell* cell = nullptr;
  HtmlTable* table = nullptr;
  GString pendingName;
  HtmlFlow* flow = nullptr;
  GHInputSelect* pendingSelect = nullptr;
  int32_t font = 0;
  int32_t fontSize = 0;
  char face[16] = {};
  int32_t bold = 0, italic = 0, underline = 0;
  int32_t reserved = 0;
  int32_t strike = 0;
  uint8_t sizeIndex = 0;
  uint8_t baseSizeIndex = 0;
  HtmlPage* page = nullptr;
};

// --- Entry, colours and readers ---
uint32_t ParseHtmlColor(const char* text);
void HtmlInitStyle(HtmlStyle& style);
// The module's link colours and tab counter.
struct HtmlLinkColors {
  uint32_t link = 0xff0000ffu;
  uint32_t visited = 0xff800080u;
  uint32_t active = 0xffff0000u;
};
HtmlLinkColors& HtmlLinks();
// The next tab order value; BODY resets the counter.
int32_t HtmlNextTabOrder();
void HtmlResetTabOrder();

struct HtmlBodyAttributes {
  GString background, onload;
  uint32_t text = kHtmlNoColor, link = kHtmlNoColor, vlink = kHtmlNoColor, alink = kHtmlNoColor,
           bgcolor = kHtmlNoColor;
  uint8_t leftMargin = 255, topMargin = 255, rightMargin = 255;
};
struct HtmlMetaAttributes {
  GString httpEquiv, name, content, scheme;
};
struct HtmlHrAttributes {
  int32_t noshade = 0, percent = 0, width = 0, size = 0;
  uint8_t align = HTML_ALIGN_CENTER;
};
struct HtmlOptionAttributes {
  int32_t selected = 0, disabled = 0;
  GString value, label, title;
};
struct HtmlOptGroupAttributes {
  int32_t disabled = 0;
  GString label;
};
struct HtmlSelectAttributes {
  int32_t multiple = 0, disabled = 0;
  GString name, title, onchange;
  uint8_t size = 0, tabindex = 0;
};
struct HtmlTextAreaAttributes {
  int32_t disabled = 0, readonly = 0;
  GString name, title, id, onchange;
  int32_t rows = 2, cols = 20, tabindex = 0;
  char accesskey = 0;
};
enum : uint8_t {
  HTML_INPUT_TEXT = 0,
  HTML_INPUT_PASSWORD,
  HTML_INPUT_CHECKBOX,
  HTML_INPUT_RADIO,
  HTML_INPUT_SUBMIT,
  HTML_INPUT_RESET,
  HTML_INPUT_FILE,
  HTML_INPUT_HIDDEN,
  HTML_INPUT_IMAGE,
  HTML_INPUT_BUTTON,
};
struct HtmlInputAttributes {
  int32_t checked = 0, disabled = 0;
  uint8_t type = HTML_INPUT_TEXT;
  GString value, name, src, alt, onchange;
  int32_t size = 0;
  uint8_t maxlength = 0;
  uint8_t align = HTML_ALIGN_TOP;
};
struct HtmlFormAttributes {
  GString action, name, title, target, id;
  int32_t method = 0;
};
struct HtmlImgAttributes {
  GString src, datafld, alt, usemap;
  int32_t width = 50, height = 50, ismap = 0;
  uint8_t border = 0;
  uint8_t align = HTML_ALIGN_BOTTOM;
};
struct HtmlAnchorAttributes {
  GString name, href, id, target;
  uint8_t tabindex = 0;
  char accesskey = 0;
};
struct HtmlCellAttributes {
  uint8_t percent = 0;
  int16_t width = 0, height = 0;
  uint32_t bgcolor = kHtmlNoColor;
  int32_t nowrap = 0;
  uint8_t rowspan = 1, colspan = 1, scope = 2, valign = 0;
};
struct HtmlColAttributes {
  int16_t width = 0;
  uint8_t kind = 1;
  uint8_t span = 1;
  uint8_t valign = 0;
};
struct HtmlFramesetAttributes {
  int32_t rowCount = 0, colCount = 0;
  int32_t rows[8] = {}, cols[8] = {};
  uint8_t rowKind[8] = {3, 3, 3, 3, 3, 3, 3, 3}, colKind[8] = {3, 3, 3, 3, 3, 3, 3, 3};
};
struct HtmlFrameAttributes {
  GString src, name;
  int32_t scrolling = 1, frameborder = 1, marginwidth = 5, marginheight = 5;
};
struct HtmlTableAttributes {
  uint8_t border = 0, frame = 0, rules = 0, cellpadding = 2, cellspacing = 2;
  uint8_t percent = 0;
  int16_t width = 0, height = 0;
  uint32_t bgcolor = kHtmlNoColor;
  uint8_t align = HTML_ALIGN_LEFT;
};
struct HtmlRowAttributes {
  uint32_t bgcolor = kHtmlNoColor;
  uint8_t valign = 0;
};
struct HtmlFontAttributes {
  uint32_t color = kHtmlNoColor;
  bool hasSize = false;
  int32_t size = 0;
  bool relative = false;
  GString face;
};

void GetBodyAttributes(TidyAttr attrs, HtmlBodyAttributes& out);
void GetMetaAttributes(TidyAttr attrs, HtmlMetaAttributes& out);
void GetHrAttributes(TidyAttr attrs, HtmlHrAttributes& out);
void GetBrAttributes(TidyAttr attrs, int32_t& clear);
void GetOptionAttributes(TidyAttr attrs, HtmlOptionAttributes& out);
void GetOptGroupAttributes(TidyAttr attrs, HtmlOptGroupAttributes& out);
void GetSelectAttributes(TidyAttr attrs, HtmlSelectAttributes& out);
void GetTextAreaAttributes(TidyAttr attrs, HtmlTextAreaAttributes& out);
void GetInputAttributes(TidyAttr attrs, HtmlInputAttributes& out);
void GetFormAttributes(TidyAttr attrs, HtmlFormAttributes& out);
void GetImgAttributes(TidyAttr attrs, HtmlImgAttributes& out);
void GetAnchorAttributes(TidyAttr attrs, HtmlAnchorAttributes& out);
void GetCellAttributes(TidyAttr attrs, HtmlCellAttributes& out);
void GetColAttributes(TidyAttr attrs, HtmlColAttributes& out);
void GetFramesetAttributes(TidyAttr attrs, HtmlFramesetAttributes& out);
void GetFrameAttributes(TidyAttr attrs, HtmlFrameAttributes& out);
void GetTableAttributes(TidyAttr attrs, HtmlTableAttributes& out);
void GetRowAttributes(TidyAttr attrs, HtmlRowAttributes& out);
void GetFontAttributes(TidyAttr attrs, HtmlFontAttributes& out);

// --- Converter ---
void ConvertHtmlNode(int32_t depth, HtmlStyle& parent, TidyNode node, GUI* parentWidget);
// Makes the style's font from its description.
void HtmlMakeFont(HtmlStyle& style);
// The "align" scan over an element's attributes.
void HtmlAlignScan(HtmlStyle& style, TidyAttr attrs);

// --- Line layout ---
void HtmlNewLine(HtmlStyle& style, int32_t extra);
void HtmlAlignLine(HtmlStyle& style);
void HtmlPlaceInline(HtmlStyle& style, GUI* widget, int32_t width, int32_t height, int32_t code, int32_t marginL,
                     int32_t marginR, int32_t marginT, int32_t marginB, GUI* parent);
void HtmlPlaceFloat(HtmlStyle& style, GUI* widget, int32_t width, int32_t height, int32_t code, GUI* parent);
// The text of a text node in Windows-1252 (characters it lacks become '?').
GString HtmlExtractText(TidyDoc doc, TidyNode node, int32_t& blanks, bool dropLeading);
// The byte that stands for a code point in Windows-1252; '?' where it has none.
char HtmlCodePointToByte(uint32_t codePoint);
void HtmlBuildText(HtmlStyle& style, const GString& text, int32_t blanks, GUI* parent);
void HtmlWrapText(HtmlStyle& style, GText* text, GUI* parent);
int32_t HtmlBuildBullet(HtmlStyle& style, const char* bullet, GUI* parent);
void HtmlLineBreak(HtmlStyle& style, TidyAttr attrs);
int32_t HtmlWidgetLineHeight(GUI* widget);
int32_t HtmlMeasureText(GUI* widget, const GString& text);
int32_t HtmlFontHeight(GUI* widget);
// Drops the line's items (the widgets stay).
void HtmlDropItems(HtmlFlow& flow);

// --- Tables ---
// Each handles its element; false when the children are to be skipped.
bool HtmlBuildTable(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current,
                    bool& breakAfter);
bool HtmlBuildCaption(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current);
void HtmlBuildCol(HtmlStyle& self, TidyAttr attrs);
void HtmlBuildColGroup(HtmlStyle& self, TidyAttr attrs);
bool HtmlBuildRow(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs);
void HtmlBuildCell(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, bool header, GUI*& current);
void HtmlEndCell(HtmlStyle& row, HtmlStyle& cell);
void HtmlLayoutTable(HtmlStyle& table);
GRect HtmlContentBounds(GUI* widget);

// --- Form controls ---
GUI* HtmlBuildForm(HtmlStyle& style, TidyAttr attrs, GUI* parent);
void HtmlBuildInput(HtmlStyle& style, TidyAttr attrs, GUI* parent);
int HtmlHiddenScript(GUI* hidden, const GString& value);
GHInputSelect* HtmlBuildSelect(HtmlStyle& style, TidyAttr attrs, GUI* parent);
void HtmlAddOption(TidyDoc doc, TidyNode node, HtmlStyle& style, TidyAttr attrs, GUI* parent);
GUI* HtmlBuildTextArea(HtmlStyle& style, TidyAttr attrs, GUI* parent);
void HtmlPlaceSelect(HtmlStyle& style, GHInputSelect* select, GUI* parent);

// Makes a font of the size and face (a 9-point "COURIER" for text fields, "wingdings" for bullets).
int32_t HtmlMatchedFont(const char* face, int32_t size);
