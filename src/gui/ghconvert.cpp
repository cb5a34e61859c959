/*
 * Turns HTML text into widgets under a target: the text is parsed by tidy, a starting style and a
 * page budget are set up, and the parsed tree is walked from its root before the document is
 * released. The attribute readers serve that walk: each one resets its result to defaults, then
 * goes through an element's attribute list once, ignoring names it does not know and letting a
 * later duplicate overwrite an earlier one. Builders ask the page's budget before making a widget
 * and leave the content out when it refuses. Link colours and the tab counter are shared by all
 * pages, not kept per page.
 */
#include "gui/ghconvert.h"

#include <tidy/tidybuffio.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "gui/ghbuild.h"
#include "gui/ghtrust.h"
#include "gui/gobject.h"
#include "gui/gui.h"
#include "platform/mem.h"

namespace {

// One set for the whole program, handed out by reference through HtmlLinks, so a change made by
// one caller is seen by every other.
HtmlLinkColors gLinks;
int32_t gTabCounter = 0;

const char* Name(TidyAttr a) { return tidyAttrName(a); }
const char* Value(TidyAttr a) { return tidyAttrValue(a); }
bool Is(TidyAttr a, const char* name) {
  const char* n = Name(a);
  return n && strcasecmp(n, name) == 0;
}
// A value that counts: present (and, for non-empty readers, not empty).
bool HasValue(TidyAttr a, bool nonEmpty) {
  // An attribute written without a value has none to point to, so it fails either way; an empty
  // value such as alt="" passes only when nonEmpty is false.
  const char* v = Value(a);
  return v && (!nonEmpty || *v);
}
bool ValueIs(TidyAttr a, const char* text) {
  const char* v = Value(a);
  return v && strcasecmp(v, text) == 0;
}
// Needs a value that is present, since atoi may not be given null, so callers test HasValue first.
// It reads the leading number only: "30%" gives 30, while "*" or a word gives 0.
int32_t Number(TidyAttr a) { return static_cast<int32_t>(std::atoi(Value(a))); }
bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }
uint32_t Colour(TidyAttr a) { return ParseHtmlColor(Value(a)); }

// A keyword value's code from a table ending with a null name; fallback when none matches.
struct Keyword {
  const char* name;
  uint8_t code;
};
// The table must end with a null name, as that is what stops the loop. Callers often pass the
// field's current value as fallback, so an unknown keyword changes nothing.
uint8_t KeywordOf(TidyAttr a, const Keyword* table, uint8_t fallback) {
  for (const Keyword* k = table; k->name; ++k)
    if (ValueIs(a, k->name)) return k->code;
  return fallback;
}
// Shared by cells, columns and rows. The codes differ from those of the picture align table, where
// "top" is 3 and not 1, so the two cannot be swapped.
constexpr Keyword kValign[] = {{"bottom", 3}, {"middle", 2}, {"top", 1}, {"baseline", 4}, {nullptr, 0}};

// A list of frame sizes: "30%", "2*", "*", "120".
int32_t SizeList(const char* text, int32_t* values, uint8_t* kinds) {
  // Both arrays must have room for eight entries; further ones are ignored. "30%,2*,*,120" gives
  // the values 30, 2, 0, 120 and the kinds 2, 3, 3, 1. A comma at the very end adds no entry, but
  // an empty place between two commas counts as 0 pixels.
  int32_t count = 0;
  const char* p = text;
  while (p && *p && count < 8) {
    const char* end = std::strchr(p, ',');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Filled with zeros and given at most 63 characters, so the part is always terminated, however
    // long the entry in the page.
    char part[64] = {};
    std::memcpy(part, p, length < sizeof part - 1 ? length : sizeof part - 1);
    values[count] = std::atoi(part);
    kinds[count] = std::strchr(part, '%') ? 2 : std::strchr(part, '*') ? 3 : 1;
    ++count;
    p = end ? end + 1 : nullptr;
  }
  return count;
}

}  // namespace

HtmlLinkColors& HtmlLinks() { return gLinks; }
// Counts up before returning, so the first widget after a reset gets 1, and 0 stays the mark of a
// control without an order of its own.
int32_t HtmlNextTabOrder() { return ++gTabCounter; }
void HtmlResetTabOrder() { gTabCounter = 0; }

// Colours are 0xAARRGGBB. Names are tried first, without regard to case, then "#" with hex digits;
// null and other texts, including hex digits without the "#", give kHtmlNoColor.
uint32_t ParseHtmlColor(const char* text) {
  static const struct {
    const char* name;
    uint32_t value;
  } kNames[] = {
      {"Black", 0xff000000u},  {"Silver", 0xffc0c0c0u}, {"Gray", 0xff808080u},   {"White", 0xffffffffu},
      {"Maroon", 0xff800000u}, {"Red", 0xffff0000u},    {"Purple", 0xff800080u}, {"Fuchsia", 0xffff00ffu},
      {"Green", 0xff008000u},  {"Lime", 0xff00ff00u},   {"Olive", 0xff808000u},  {"Yellow", 0xffffff00u},
      {"Navy", 0xff000080u},   {"Blue", 0xff0000ffu},   {"Teal", 0xff008080u},   {"Aqua", 0xff00ffffu},
      {"Transparent", 0x0000ffffu},
  };
  if (!text) return kHtmlNoColor;
  for (const auto& entry : kNames)
    if (strcasecmp(text, entry.name) == 0) return entry.value;
  if (text[0] == '#') {
    // The alpha byte is forced to opaque: "#ff8000" gives 0xffff8000. When no hex digit follows
    // the "#", the result is opaque black, not kHtmlNoColor.
    unsigned int value = 0;
    if (std::sscanf(text + 1, "%x", &value) != 1) value = 0;
    return 0xff000000u | value;
  }
  return kHtmlNoColor;
}

// Overwrites the whole style, so the page pointer has to be set after this call, as
// ConvertHtmlPage does.
void HtmlInitStyle(HtmlStyle& style) {
  style = HtmlStyle();
  style.sizeIndex = 3;
  style.baseSizeIndex = 3;
  style.fontSize = 9;
  std::strcpy(style.face, "arial");
  style.textColor = 0xff000000u;
  style.bgColor = 0xffc0c0c0u;
}

// --- Readers ---

void GetBodyAttributes(TidyAttr attrs, HtmlBodyAttributes& out) {
  out = HtmlBodyAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    // Empty values are let through here, but missing ones are not, because the number reader below
    // cannot take null.
    if (!HasValue(a, false)) continue;
    if (Is(a, "background")) out.background = Value(a);
    else if (Is(a, "onload")) {
      // Scripting is not run from this attribute: it is kept only when it has the form of a submit
      // call, such as "document.f.submit()", and any other onload is dropped.
      if (Contains(Value(a), "document.") && Contains(Value(a), ".submit()")) out.onload = Value(a);
    } else if (Is(a, "text")) out.text = Colour(a);
    else if (Is(a, "link")) out.link = Colour(a);
    else if (Is(a, "vlink")) out.vlink = Colour(a);
    else if (Is(a, "alink")) out.alink = Colour(a);
    else if (Is(a, "bgcolor")) out.bgcolor = Colour(a);
    else if (Is(a, "leftmargin")) out.leftMargin = static_cast<uint8_t>(Number(a));
    else if (Is(a, "topmargin")) out.topMargin = static_cast<uint8_t>(Number(a));
    else if (Is(a, "rightmargin")) out.rightMargin = static_cast<uint8_t>(Number(a));
  }
}

void GetMetaAttributes(TidyAttr attrs, HtmlMetaAttributes& out) {
  out = HtmlMetaAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, true)) continue;
    if (Is(a, "http-equiv")) out.httpEquiv = Value(a);
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "content")) out.content = Value(a);
    else if (Is(a, "scheme")) out.scheme = Value(a);
  }
}

void GetHrAttributes(TidyAttr attrs, HtmlHrAttributes& out) {
  out = HtmlHrAttributes();
  static constexpr Keyword kAlign[] = {{"left", 4}, {"center", 2}, {"right", 5}, {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    // Tested before the value check, because noshade is a bare flag and usually has no value.
    if (Is(a, "noshade")) {
      out.noshade = 1;
      continue;
    }
    if (!HasValue(a, true)) continue;
    if (Is(a, "width")) {
      // A share of the line and a pixel width go to separate fields: "50%" sets percent to 50 and
      // leaves width alone, "200" does the reverse.
      if (Contains(Value(a), "%")) out.percent = Number(a);
      else out.width = Number(a);
    } else if (Is(a, "size")) out.size = Number(a);
    else if (Is(a, "align")) out.align = KeywordOf(a, kAlign, out.align);
  }
}

void GetBrAttributes(TidyAttr attrs, int32_t& clear) {
  clear = 0;
  // The codes work as a sum: "all" (3) is left (1) plus right (2). An unknown keyword leaves the 0
  // set above.
  static constexpr Keyword kClear[] = {{"left", 1}, {"right", 2}, {"all", 3}, {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a))
    if (Is(a, "clear") && HasValue(a, false)) clear = KeywordOf(a, kClear, static_cast<uint8_t>(clear));
}

void GetOptionAttributes(TidyAttr attrs, HtmlOptionAttributes& out) {
  out = HtmlOptionAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    // The order of the tests matters: the two flags count by being present, so they stand before
    // the check that skips attributes without a value.
    if (Is(a, "selected")) out.selected = 1;
    else if (Is(a, "disabled")) out.disabled = 1;
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "value")) out.value = Value(a);
    else if (Is(a, "label")) out.label = Value(a);
    else if (Is(a, "title")) out.title = Value(a);
  }
}

void GetOptGroupAttributes(TidyAttr attrs, HtmlOptGroupAttributes& out) {
  out = HtmlOptGroupAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (Is(a, "disabled")) out.disabled = 1;
    else if (Is(a, "label") && HasValue(a, true)) out.label = Value(a);
  }
}

void GetSelectAttributes(TidyAttr attrs, HtmlSelectAttributes& out) {
  out = HtmlSelectAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (Is(a, "multiple")) out.multiple = 1;
    else if (Is(a, "disabled")) out.disabled = 1;
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "title")) out.title = Value(a);
    else if (Is(a, "onchange")) {
      // Only a handler that submits is kept; HtmlBuildSelect takes a non-empty onchange as the
      // order to submit on a change.
      if (Contains(Value(a), "submit()")) out.onchange = Value(a);
    } else if (Is(a, "size")) out.size = static_cast<uint8_t>(Number(a));
    else if (Is(a, "tabindex")) out.tabindex = static_cast<uint8_t>(Number(a));
  }
}

void GetTextAreaAttributes(TidyAttr attrs, HtmlTextAreaAttributes& out) {
  out = HtmlTextAreaAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (Is(a, "disabled")) out.disabled = 1;
    else if (Is(a, "readonly")) out.readonly = 1;
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "title")) out.title = Value(a);
    else if (Is(a, "id")) out.id = Value(a);
    else if (Is(a, "onchange")) {
      if (Contains(Value(a), "submit()")) out.onchange = Value(a);
    } else if (Is(a, "rows")) out.rows = Number(a) > 50 ? 50 : Number(a);
    else if (Is(a, "cols")) out.cols = Number(a) > 200 ? 200 : Number(a);
    else if (Is(a, "tabindex")) out.tabindex = Number(a);
    else if (Is(a, "accesskey")) out.accesskey = Value(a)[0];
  }
}

void GetInputAttributes(TidyAttr attrs, HtmlInputAttributes& out) {
  out = HtmlInputAttributes();
  // Exact small letters, as the pages of the time wrote them: "TEXT" reads as text all the same.
  static const char* const kTypes[] = {"password", "checkbox", "radio", "submit", "reset",
                                       "file",     "hidden",   "image", "button"};
  static constexpr Keyword kAlign[] = {{"center", 2}, {"right", 5}, {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (Is(a, "checked")) out.checked = 1;
    else if (Is(a, "disabled")) out.disabled = 1;
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "type")) {
      // Starting from text makes an unlisted type a text field. The code is the place in kTypes
      // plus one, so "radio" at index 2 gives 3; the order of the table must stay in step with the
      // HTML_INPUT_ constants.
      out.type = HTML_INPUT_TEXT;
      for (uint8_t i = 0; i < 9; ++i)
        if (strcasecmp(Value(a), kTypes[i]) == 0) out.type = static_cast<uint8_t>(i + 1);
    } else if (Is(a, "value")) out.value = Value(a);
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "src")) out.src = Value(a);
    else if (Is(a, "alt")) out.alt = Value(a);
    else if (Is(a, "size")) out.size = Number(a);
    else if (Is(a, "maxlength")) out.maxlength = static_cast<uint8_t>(Number(a));
    else if (Is(a, "align")) out.align = KeywordOf(a, kAlign, out.align);
    else if (Is(a, "onchange")) {
      if (Contains(Value(a), "submit()")) out.onchange = Value(a);
    }
  }
}

void GetFormAttributes(TidyAttr attrs, HtmlFormAttributes& out) {
  out = HtmlFormAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, true)) continue;
    if (Is(a, "action")) out.action = Value(a);
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "title")) out.title = Value(a);
    else if (Is(a, "target")) out.target = Value(a);
    else if (Is(a, "id")) out.id = Value(a);
    else if (Is(a, "method")) out.method = ValueIs(a, "post") ? 1 : 0;
  }
}

void GetImgAttributes(TidyAttr attrs, HtmlImgAttributes& out) {
  out = HtmlImgAttributes();
  // "middle" and "center" are different codes here, 1 and 2, while left, center and right have the
  // same codes as for rules.
  static constexpr Keyword kAlign[] = {{"bottom", 0}, {"middle", 1}, {"center", 2}, {"top", 3},
                                       {"left", 4},   {"right", 5},  {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    // Two levels of checking: the texts may be empty, so alt="" is taken as given, while the
    // numbers and the alignment further down need a non-empty value.
    if (!HasValue(a, false)) continue;
    if (Is(a, "src")) out.src = Value(a);
    else if (Is(a, "datafld")) out.datafld = Value(a);
    else if (Is(a, "alt")) out.alt = Value(a);
    else if (Is(a, "usemap")) out.usemap = Value(a);
    else if (Is(a, "ismap")) out.ismap = 1;
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "width")) out.width = Number(a);
    else if (Is(a, "height")) out.height = Number(a);
    else if (Is(a, "border")) out.border = static_cast<uint8_t>(Number(a));
    else if (Is(a, "align")) out.align = KeywordOf(a, kAlign, out.align);
  }
}

void GetAnchorAttributes(TidyAttr attrs, HtmlAnchorAttributes& out) {
  out = HtmlAnchorAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    // An empty value is accepted, so an empty accesskey reads the closing zero and stores 0.
    if (!HasValue(a, false)) continue;
    if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "href")) out.href = Value(a);
    else if (Is(a, "id")) out.id = Value(a);
    else if (Is(a, "target")) out.target = Value(a);
    else if (Is(a, "tabindex")) out.tabindex = static_cast<uint8_t>(Number(a));
    else if (Is(a, "accesskey")) out.accesskey = Value(a)[0];
  }
}

void GetCellAttributes(TidyAttr attrs, HtmlCellAttributes& out) {
  out = HtmlCellAttributes();
  // Falling back to the field's current value means that an unknown scope keeps the default, or
  // what an earlier duplicate set.
  static constexpr Keyword kScope[] = {{"row", 0}, {"col", 1}, {"rowgroup", 2}, {"colgroup", 3}, {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    if (Is(a, "bgcolor")) out.bgcolor = Colour(a);
    else if (Is(a, "nowrap")) out.nowrap = 1;
    else if (Is(a, "scope")) out.scope = KeywordOf(a, kScope, out.scope);
    else if (Is(a, "valign")) out.valign = KeywordOf(a, kValign, out.valign);
    else if (!HasValue(a, true)) continue;
    else if (Is(a, "width")) {
      // As with rules, a value with "%" goes to percent and a plain number to width, so the layout
      // can tell the two apart.
      if (Contains(Value(a), "%")) out.percent = static_cast<uint8_t>(Number(a));
      else out.width = static_cast<int16_t>(Number(a));
    } else if (Is(a, "height")) out.height = static_cast<int16_t>(Number(a));
    else if (Is(a, "rowspan")) out.rowspan = static_cast<uint8_t>(Number(a));
    else if (Is(a, "colspan")) out.colspan = static_cast<uint8_t>(Number(a));
  }
}

void GetColAttributes(TidyAttr attrs, HtmlColAttributes& out) {
  out = HtmlColAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    if (Is(a, "width") && HasValue(a, true)) {
      out.width = static_cast<int16_t>(Number(a));
      // The kinds are those SizeList uses: 1 for pixels, 2 for percent, 3 for a relative share.
      // "2*" gives width 2 and kind 3; a lone "*" gives width 0 and kind 3.
      out.kind = Contains(Value(a), "%") ? 2 : Contains(Value(a), "*") ? 3 : 1;
    } else if (Is(a, "span")) out.span = static_cast<uint8_t>(Number(a));
    else if (Is(a, "valign")) out.valign = KeywordOf(a, kValign, out.valign);
  }
}

void GetFramesetAttributes(TidyAttr attrs, HtmlFramesetAttributes& out) {
  out = HtmlFramesetAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    // The count tells how many entries of the arrays are filled, at most eight. A second rows
    // attribute writes again from the first entry and replaces the count.
    if (Is(a, "rows")) out.rowCount = SizeList(Value(a), out.rows, out.rowKind);
    else if (Is(a, "cols")) out.colCount = SizeList(Value(a), out.cols, out.colKind);
  }
}

void GetFrameAttributes(TidyAttr attrs, HtmlFrameAttributes& out) {
  out = HtmlFrameAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    if (Is(a, "src")) out.src = Value(a);
    else if (Is(a, "name")) out.name = Value(a);
    else if (Is(a, "scrolling")) out.scrolling = ValueIs(a, "no") ? 0 : 1;
    else if (Is(a, "frameborder")) out.frameborder = Number(a);
    else if (Is(a, "marginwidth")) out.marginwidth = Number(a);
    else if (Is(a, "marginheight")) out.marginheight = Number(a);
  }
}

void GetTableAttributes(TidyAttr attrs, HtmlTableAttributes& out) {
  out = HtmlTableAttributes();
  static constexpr Keyword kFrame[] = {{"void", 0}, {"above", 1}, {"below", 2}, {"hsides", 3}, {"lhs", 4},
                                       {"rhs", 5},  {"vsides", 6}, {"box", 7},  {"border", 8}, {nullptr, 0}};
  static constexpr Keyword kRules[] = {{"none", 0}, {"groups", 1}, {"rows", 2}, {"cols", 3}, {"all", 4}, {nullptr, 0}};
  // Only center and right are looked for; another word, "left" included, keeps the alignment set
  // so far.
  static constexpr Keyword kAlign[] = {{"center", 2}, {"right", 5}, {nullptr, 0}};
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, true)) continue;
    if (Is(a, "border")) out.border = static_cast<uint8_t>(Number(a));
    else if (Is(a, "frame")) out.frame = KeywordOf(a, kFrame, out.frame);
    else if (Is(a, "rules")) out.rules = KeywordOf(a, kRules, out.rules);
    else if (Is(a, "cellpadding")) out.cellpadding = static_cast<uint8_t>(Number(a));
    else if (Is(a, "cellspacing")) out.cellspacing = static_cast<uint8_t>(Number(a));
    else if (Is(a, "width")) {
      if (Contains(Value(a), "%")) out.percent = static_cast<uint8_t>(Number(a));
      else out.width = static_cast<int16_t>(Number(a));
    } else if (Is(a, "height")) out.height = static_cast<int16_t>(Number(a));
    else if (Is(a, "bgcolor")) out.bgcolor = Colour(a);
    else if (Is(a, "align")) out.align = KeywordOf(a, kAlign, out.align);
  }
}

void GetRowAttributes(TidyAttr attrs, HtmlRowAttributes& out) {
  out = HtmlRowAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    if (Is(a, "bgcolor")) out.bgcolor = Colour(a);
    else if (Is(a, "valign")) out.valign = KeywordOf(a, kValign, out.valign);
  }
}

void GetFontAttributes(TidyAttr attrs, HtmlFontAttributes& out) {
  out = HtmlFontAttributes();
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!HasValue(a, false)) continue;
    if (Is(a, "color")) out.color = Colour(a);
    else if (Is(a, "size") && HasValue(a, true)) {
      // Tells a missing size from one that reads as 0.
      out.hasSize = true;
      out.size = Number(a);
      // The sign has to be looked for in the text, because "+1" and "1" both read as 1. "+1" gives
      // size 1 and relative, "-1" gives size -1 and relative, and "4" is an absolute size.
      out.relative = Contains(Value(a), "+") || out.size < 0;
    } else if (Is(a, "face")) out.face = Value(a);
  }
}

// --- Entry ---

bool HtmlPage::Spend() {
  // Every so often the pool is asked how much it has left: a page may not take the part of it the
  // rest of the client needs, however few its widgets.
  if (!poolLow && widgets % 32 == 0 && GGetPoolHandle() != 0 && GGetPoolSize() > 0)
    poolLow = MEM_largestfree(static_cast<int>(GGetPoolHandle())) < static_cast<uint32_t>(GGetPoolSize()) / 4;
  // The pool is asked at 0, 32, 64 widgets and so on, and its largest free block is compared with
  // a quarter of its size: in a pool of 4,000,000 bytes, less than 1,000,000 in one piece stops
  // the page. Once poolLow is set the pool is not asked again, so every later call for this page
  // is refused.
  if (widgets >= kHtmlWidgetBudget || poolLow) {
    // The log gets one line per page, however many widgets are refused afterwards.
    if (!budgetLogged) {
      budgetLogged = true;
      GHLog("page has more content than the view builds: the rest is left out");
    }
    return false;
  }
  ++widgets;
  return true;
}

// The text must end with a zero byte: length is only tested for being positive and does not limit
// the parser. The widgets are built under target; with null or empty input nothing is made.
void ConvertHtmlPage(const char* data, int32_t length, GUI* target) {
  if (!data || length <= 0 || !target) return;
  TidyDoc doc = tidyCreate();
  if (!doc) return;
  // Parse only: nothing is written back, nothing cleaned; messages go to standard error and are
  // never shown to the player.
  tidyOptSetBool(doc, TidyXmlTags, no);
  tidyOptSetBool(doc, TidyXmlOut, no);
  tidyOptSetBool(doc, TidyXhtmlOut, no);
  tidyOptSetBool(doc, TidyMakeClean, no);
  tidyOptSetBool(doc, TidyUpperCaseTags, no);
  tidyOptSetBool(doc, TidyWriteBack, no);
  tidyOptSetBool(doc, TidyMark, no);
  // Tidy would otherwise remove elements and paragraphs without content, and the walk would never
  // see them.
  tidyOptSetBool(doc, TidyDropEmptyElems, no);
  tidyOptSetBool(doc, TidyDropEmptyParas, no);
  tidyOptSetBool(doc, TidyShowWarnings, no);
  tidyOptSetBool(doc, TidyShowInfo, no);
  tidyOptSetBool(doc, TidyQuiet, yes);
  tidyOptSetInt(doc, TidyShowErrors, 0);
  tidyOptSetInt(doc, TidyTabSize, 4);
  // Bytes from 0x80 to 0x9f are then read as Windows characters, such as curly quotes, where
  // tidy's usual UTF-8 input would take them for broken sequences.
  tidySetInCharEncoding(doc, "win1252");
  tidySetErrorFile(doc, "/dev/stderr");
  // tidyParseString reads to the first zero byte: the rest of a page with one in it is not read.
  const int status = tidyParseString(doc, data);
  // Only a severe failure is negative. Tidy returns 1 for warnings and 2 for errors, and such
  // pages are still built from what it could make of them.
  if (status < 0) {
    GHLog("page not built: the HTML parser could not read it");
    tidyRelease(doc);
    return;
  }
  // The page and the style live only for this call, and the style points at the page, so neither
  // pointer may be kept by the widgets built.
  HtmlPage page;
  page.doc = doc;
  HtmlStyle style;
  HtmlInitStyle(style);
  style.page = &page;
  // The nodes and attribute texts belong to the document, so the whole walk must be over before
  // the release below.
  ConvertHtmlNode(0, style, tidyGetRoot(doc), target);
  tidyRelease(doc);
}
