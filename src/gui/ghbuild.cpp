// The page builder's tree walk: each element of the parsed page becomes widgets under the page,
// placed as they are made (the line layout is in ghflow.cpp, tables in ghtable.cpp, form controls
// in ghcontrols.cpp).
#include "gui/ghbuild.h"

#include <tidy/tidybuffio.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <string>

#include "gui/gcombobox.h"
#include "gui/ghcontent.h"
#include "gui/ghdocument.h"
#include "gui/ghform.h"
#include "gui/ghimage.h"
#include "gui/ghtrust.h"
#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"
#include "gui/gwidget.h"

namespace {

// Font sizes for the size index 0 to 7 that BIG, SMALL and FONT move; headings take theirs from
// the second table by level.
constexpr int32_t kSizeTable[8] = {5, 7, 8, 9, 10, 12, 18, 24};
constexpr int32_t kHeadingSizes[6] = {18, 14, 12, 10, 8, 7};

// What ConvertHtmlNode does with an element's child nodes: visit them, visit them after applying
// the element's align attribute, or leave them alone, because the handler has dealt with them or
// they show nothing.
enum class Children { kVisit, kAlignVisit, kSkip };

uint8_t ClampIndex(int32_t index) { return static_cast<uint8_t>(index < 0 ? 0 : index > 7 ? 7 : index); }

void SetFace(HtmlStyle& style, const char* face) {
  // A face name too long for the field is cut and still terminated.
  std::snprintf(style.face, sizeof style.face, "%s", face ? face : "");
}

// The n-th GHFrame child of a widget, counting from 1 in id order.
GHFrame* NthFrame(GUI* widget, int32_t n) {
  // Frameset and Frame rely on this count to pair the elements inside a frame set with its panes,
  // so the order has to stay the same in both.
  int32_t seen = 0;
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) {
    GUI* child = widget->GetChild(i, GORDER_ID);
    if (child->IsA("GHFrame") && ++seen == n) return static_cast<GHFrame*>(child);
  }
  return nullptr;
}

GHFrame* NearestFrame(GUI* widget) {
  // A frame found by the ancestor search wins; the widget itself counts only when that search
  // finds none.
  GUI* found = widget ? widget->FindAncestor(GString(), GString("GHFrame"), 0) : nullptr;
  if (!found && widget && widget->IsA("GHFrame")) found = widget;
  return static_cast<GHFrame*>(found);
}

// The widget itself is counted if it is a frame. Frameset checks this number before it divides a
// frame further.
int32_t FrameDepth(GUI* widget) {
  int32_t depth = 0;
  for (GUI* w = widget; w; w = w->mParent)
    if (w->IsA("GHFrame")) ++depth;
  return depth;
}

void Document(HtmlStyle& self, GUI* target) {
  int32_t marginL = 0, marginR = 0, marginT = 0;
  if (GHFrame* frame = NearestFrame(target)) {
    marginL = frame->mMarginL;
    marginR = frame->mMarginR;
    marginT = frame->mMarginT;
  }
  if (target->IsA("GHPage")) {
    static_cast<GImageBox*>(target)->mBoxStyle = IBS_FILL;
    target->mColor = 0;
    self.bgColor = 0;
  }
  // The flow holds the pen and edges of the line being filled. Styles copied from this one share
  // the pointer, so the whole subtree advances one pen; ConvertHtmlNode deletes it when the node
  // that made it closes.
  auto* flow = new HtmlFlow;
  flow->leftEdge = flow->penX = marginL;
  flow->rightEdge = flow->rightLimit = target->mBounds.width - marginR;
  flow->penY = marginT;
  self.flow = flow;
}

void Text(HtmlStyle& parent, TidyNode node, GUI* parentWidget) {
  // The flags go into the parent's style, not a copy, so they also hold for the siblings after
  // this text.
  parent.textFlags |= TS_WORDWRAP | TS_CLIP;
  const bool pre = (parent.mode & HTML_MODE_PRE) != 0;
  if (pre) parent.textFlags &= ~static_cast<uint32_t>(TS_WORDWRAP);
  const bool lineHasItems = parent.flow && parent.flow->items.size() != 0;
  int32_t blanks = 0;
  const GString text = HtmlExtractText(parent.page->doc, node, blanks, !lineHasItems && !pre);
  // Inside a text area the words are content, not page text. They are appended, since the element
  // may hold several text nodes, and mValue receives the same full text.
  if (parentWidget->IsA("GHInputText")) {
    auto* field = static_cast<GHInputText*>(parentWidget);
    GString whole = field->GetText();
    whole += text;
    field->SetText(whole);
    field->mValue = whole;
    return;
  }
  HtmlBuildText(parent, text, blanks, parentWidget);
}

// The page's title element is not drawn: its text becomes the title of the frame the page is
// built in, for the pages that show it above the frame.
void Title(TidyNode node, GUI* parentWidget, HtmlStyle& parent) {
  GHFrame* frame = NearestFrame(parentWidget);
  // Only the first child is read; a page outside any frame has no title to set.
  TidyNode child = frame ? tidyGetChild(node) : nullptr;
  if (!child) return;
  TidyBuffer buffer;
  tidyBufInit(&buffer);
  tidyNodeGetValue(parent.page->doc, child, &buffer);
  // The text is copied with its explicit length before tidyBufFree releases the bytes.
  std::string text(buffer.bp ? reinterpret_cast<const char*>(buffer.bp) : "", buffer.bp ? buffer.size : 0);
  tidyBufFree(&buffer);
  // Runs of blanks and line ends read as one space, as the page's text does.
  std::string title;
  // For " A \n B " the leading blank is dropped, the run in the middle becomes one space, and the
  // last one is trimmed below, leaving "A B".
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!title.empty() && title.back() != ' ') title += ' ';
    } else {
      title += c;
    }
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  frame->mPageTitle = GString(title.c_str());
}

// A SCRIPT of the toolkit's own language runs only on a trusted page.
void Script(TidyNode node, GUI* parentWidget, HtmlStyle& parent) {
  // Only the first attribute is looked at: a SCRIPT whose type comes second is passed over.
  TidyAttr first = tidyAttrFirst(node);
  if (!first || !tidyAttrName(first) || strcasecmp(tidyAttrName(first), "type") != 0) return;
  if (!tidyAttrValue(first) || strcasecmp(tidyAttrValue(first), "text/KESTRIX") != 0) return;
  TidyNode child = tidyGetChild(node);
  if (!child) return;
  TidyBuffer buffer;
  tidyBufInit(&buffer);
  tidyNodeGetValue(parent.page->doc, child, &buffer);
  const std::string bytes(buffer.bp ? reinterpret_cast<const char*>(buffer.bp) : "", buffer.bp ? buffer.size : 0);
  // The program is taken as a C string, so it ends at the first zero byte.
  const GString program(bytes.c_str());
  tidyBufFree(&buffer);
  if (program.GetLength() == 0) return;
  // Asked before anything is made: when Spend answers false, the element produces nothing. The
  // widget builders below follow the same order.
  if (!parent.page->Spend()) return;
  GScript* script = GHMakePageScript(parentWidget, program, "page script not run");
  if (!script) return;
  script->Start(0);
  script->Run(0);
}

void ListItem(int32_t depth, HtmlStyle& parent, TidyNode node, GUI* parentWidget) {
  bool marker = true;
  // The style value is compared as a whole, ignoring case; any other style text leaves the marker
  // in place.
  for (TidyAttr a = tidyAttrFirst(node); a; a = tidyAttrNext(a))
    if (tidyAttrName(a) && strcasecmp(tidyAttrName(a), "style") == 0 && tidyAttrValue(a) &&
        strcasecmp(tidyAttrValue(a), "list-style: none") == 0)
      marker = false;
  HtmlNewLine(parent, 0);
  if (!marker) {
    // An item without a marker is not counted either, so the numbers of the items around it stay
    // consecutive.
    for (TidyNode c = tidyGetChild(node); c; c = tidyGetNext(c)) ConvertHtmlNode(depth + 1, parent, c, parentWidget);
    HtmlNewLine(parent, 0);
    return;
  }
  // The count lives in the list's own style, which all its items share. A nested OL starts from 0
  // in its copy and leaves this one untouched.
  ++parent.itemNumber;
  // The marker wraps as the item's text does: before any text of the page had set these flags, a
  // first marker was taken for preformatted text and broke the line after it.
  parent.textFlags |= TS_WORDWRAP | TS_CLIP;
  if (parent.mode & HTML_MODE_PRE) parent.textFlags &= ~static_cast<uint32_t>(TS_WORDWRAP);
  if (parent.listKind == 0) {
    static const char* const kBullets[3] = {"l ", "m ", "q "};
    // Bullets repeat every three levels: depth 1 and depth 4 both use the first. An item outside
    // any list has depth 0 and gets none.
    if (parent.listDepth > 0) HtmlBuildBullet(parent, kBullets[(parent.listDepth - 1) % 3], parentWidget);
  } else if (parent.listKind == 1) {
    HtmlBuildText(parent, GString("   "), 0, parentWidget);
  } else {
    GString number;
    number.Format("%d. ", parent.itemNumber);
    HtmlBuildText(parent, number, 0, parentWidget);
  }
  HtmlFlow* flow = parent.flow;
  const int32_t edge = flow ? flow->leftEdge : 0;
  // Lines that wrap should start under the item's text and not under its marker, so the edge moves
  // to where the marker ended, less the list's indent. With penX 70, depth 2 and an indent of 20
  // it would be 30. The old edge returns after the item, or the next one would start further in.
  if (flow) flow->leftEdge = flow->penX - parent.listDepth * kHtmlListIndent;
  for (TidyNode c = tidyGetChild(node); c; c = tidyGetNext(c)) ConvertHtmlNode(depth + 1, parent, c, parentWidget);
  if (parent.flow) parent.flow->leftEdge = edge;
  HtmlNewLine(parent, 0);
}

void Image(HtmlStyle& parent, TidyAttr attrs, GUI* parentWidget) {
  HtmlImgAttributes img;
  GetImgAttributes(attrs, img);
  if (!parent.page->Spend()) return;
  auto* image = new GHImage(parentWidget);
  if (!image) return;
  // Hit testing passes over disabled widgets, so the flag must go for the picture to be found
  // under the cursor and show its tooltip. GS_NOFOCUS keeps it out of focus handling.
  image->mStyle = (image->mStyle & ~static_cast<uint32_t>(GS_DISABLE)) | GS_NOFOCUS;
  image->mWidgetStyle = WS_STDTOOLTIP;
  image->mToolTip = img.alt;
  image->SetText(img.alt);
  int32_t width = img.width, height = img.height;
  if (img.border > 0) {
    // The border lies outside the picture on both sides: 100 by 50 with a border of 2 takes up 104
    // by 54.
    width += 2 * img.border;
    height += 2 * img.border;
    image->mBorder = img.border;
  }
  image->mColor = parentWidget->mColor;
  image->DispatchEvent(GEVENT_BEGIN, 0, 0);
  // The name of an enclosing or preceding anchor goes to one widget only, so it is emptied once
  // used.
  if (parent.pendingName.GetLength()) {
    image->SetName(parent.pendingName);
    parent.pendingName.Empty();
  }
  // Left and right pictures are placed as floats; every other alignment makes the picture an item
  // of the current line.
  if (img.align == HTML_ALIGN_LEFT || img.align == HTML_ALIGN_RIGHT)
    HtmlPlaceFloat(parent, image, width, height, img.align, parentWidget);
  else
    HtmlPlaceInline(parent, image, width, height, img.align, 0, 0, 0, 0, parentWidget);
  // Loading starts last, when the picture already has its name and place.
  if (img.src.GetLength()) image->Navigate(img.src);
}

void Body(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget) {
  HtmlBodyAttributes body;
  GetBodyAttributes(attrs, body);
  // Anchors and frames draw their tab order from one running counter, which starts afresh for each
  // body.
  HtmlResetTabOrder();
  if (body.onload.GetLength()) {
    // A page that submits its forms as it loads is obeyed only when it is trusted.
    const GString page = GHPageURL(parentWidget);
    if (GHIsTrustedPage(page)) {
      self.mode |= HTML_MODE_AUTOSUBMIT;
    } else {
      GString line;
      line.Format("page forms not submitted on load: the page %s is not a trusted page",
                  page.GetLength() ? page.GetText() : "(none)");
      GHLog(line.GetText());
    }
  }
  // A colour from the page gets full alpha here; without one the text is opaque black.
  self.textColor = body.text != kHtmlNoColor ? (body.text | 0xff000000u) : 0xff000000u;
  HtmlLinkColors& links = HtmlLinks();
  // Each missing colour falls back on another: visited and active on the link colour, that on the
  // text colour. A body that sets only the text colour has all its links in it. The set is shared,
  // and Anchor copies it into each link as it is made, so it must be filled before the children
  // are visited.
  links.link = body.link != kHtmlNoColor ? (body.link | 0xff000000u) : self.textColor;
  links.visited = body.vlink != kHtmlNoColor ? (body.vlink | 0xff000000u) : links.link;
  links.active = body.alink != kHtmlNoColor ? (body.alink | 0xff000000u) : links.link;
  if (parentWidget->IsA("GHPage")) {
    parentWidget->mColor = body.bgcolor != kHtmlNoColor ? body.bgcolor : 0xffc0c0c0u;
    self.bgColor = parentWidget->mColor;
    if (HtmlFlow* flow = self.flow) {
      // A margin of 255 leaves the edge that Document took from the frame. The pen moves with the
      // left edge, since no text has been placed yet.
      if (body.leftMargin != 255) flow->leftEdge = flow->penX = body.leftMargin;
      if (body.topMargin != 255) flow->penY = body.topMargin;
      if (body.rightMargin != 255) flow->rightEdge = flow->rightLimit = parentWidget->mBounds.width - body.rightMargin;
    }
  }
  (void)parent;
}

void Meta(TidyAttr attrs, GUI* parentWidget) {
  HtmlMetaAttributes meta;
  GetMetaAttributes(attrs, meta);
  // Other META elements have no effect.
  if (meta.httpEquiv.EqualsNoCaseText("pragma") && meta.content.EqualsNoCaseText("no-cache"))
    if (GHFrame* frame = NearestFrame(parentWidget)) frame->mSchema = 3;
}

void Rule(HtmlStyle& parent, TidyAttr attrs, GUI* parentWidget) {
  HtmlHrAttributes hr;
  GetHrAttributes(attrs, hr);
  if (!parent.page->Spend()) return;
  auto* rule = new GHRuler(parentWidget);
  if (!rule) return;
  rule->mBoxStyle = hr.noshade ? IBS_FILL : IBS_ETCHED;
  rule->mColor = hr.noshade ? 0xff000000u : 0xffc0c0c0u;
  rule->DispatchEvent(GEVENT_BEGIN, 0, 0);
  // The line is ended before the free width is measured, because the measure depends on where the
  // pen stands.
  HtmlNewLine(parent, 10);
  const int32_t height = hr.size ? hr.size : 2;
  int32_t free = parent.flow ? parent.flow->rightLimit - parent.flow->penX : 0;
  if (free < 0) free = 0;
  // A percentage wins over a width in pixels, and with neither the rule fills the line: with 600
  // free, 50 percent gives 300.
  const int32_t width = hr.percent ? free * hr.percent / 100 : hr.width ? hr.width : free;
  HtmlPlaceInline(parent, rule, width, height, hr.align, 0, 0, 0, 0, parentWidget);
  HtmlNewLine(parent, 10);
}

void Anchor(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current, bool& fontChanged) {
  HtmlAnchorAttributes anchor;
  GetAnchorAttributes(attrs, anchor);
  // Spend stands last in the condition, so an anchor without an href uses up nothing of the page's
  // allowance.
  GHRef* link = self.flow && anchor.href.GetLength() && parent.page->Spend() ? new GHRef(parentWidget) : nullptr;
  if (link) {
    link->SetName(anchor.name);
    link->SetHref(anchor.href);
    link->mTarget = anchor.target;
    // The link starts with its parent's whole client area because its content is not known yet;
    // ConvertHtmlNode shrinks it to its children when the anchor closes.
    link->mBounds = parentWidget->GetClientRect();
    link->SetTabOrder(HtmlNextTabOrder());
    const HtmlLinkColors& links = HtmlLinks();
    link->mLinkColor = links.link;
    link->mActiveColor = links.active;
    link->mVisitedColor = links.visited;
    link->DispatchEvent(GEVENT_BEGIN, 0, 0);
    HtmlFlow& flow = *self.flow;
    // An empty line takes this parent as its own. A link made under a different parent than the
    // line's is not entered among the line's items.
    if (flow.items.size() == 0) flow.lineParent = parentWidget;
    if (flow.lineParent == parentWidget) {
      const int32_t n = static_cast<int32_t>(flow.items.size());
      // The alignment arrays are written only for the first kHtmlLineItems entries, while the item
      // list itself can grow past that.
      if (n < kHtmlLineItems) {
        flow.vAlign[n] = 1;
        flow.hAlign[n] = (parent.textFlags & TS_CENTER) ? 2 : (parent.textFlags & TS_RIGHT) ? 3 : 1;
      }
      flow.items.push_back(link);
    }
    // These go into the anchor's own style, so the text inside is underlined and coloured and the
    // text after it is not. Setting fontChanged is what makes a font with the underline.
    self.underline = 1;
    self.textColor = links.link;
    current = link;
    fontChanged = true;
  } else {
    // A named anchor around text names that text: the first text or picture made inside it.
    self.pendingName = anchor.name;
  }
  // Kept in the parent too, so that an empty named anchor passes its name to the next widget after
  // it. ConvertHtmlNode empties it again if a widget inside the anchor took the name.
  parent.pendingName = anchor.name;
}

// Sizes of a frame set's rows or columns inside a length.
void FrameSizes(const int32_t* values, const uint8_t* kinds, int32_t count, int32_t length, int32_t* out) {
  // Kind 1 is a length in pixels, kind 2 a percentage and kind 3 a relative share; an entry with
  // value 0 that is neither of the first two takes the rest. In a length of 600, 100 pixels, 25
  // percent and a rest give 100, 150 and 350. Shares are of the whole length: 1 and 2 alone give
  // 200 and 400.
  int32_t relSum = 0;
  for (int32_t i = 0; i < count; ++i)
    if (kinds[i] == 3) relSum += values[i];
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (kinds[i] == 1) out[i] = values[i];
    else if (kinds[i] == 2) out[i] = length * values[i] / 100;
    else if (values[i] != 0) out[i] = relSum > 0 ? length * values[i] / relSum : 0;
    else out[i] = -1;  // the rest, filled in below
    if (out[i] >= 0) used += out[i];
  }
  // When the other entries already fill the length, the rest is 0 and not negative.
  for (int32_t i = 0; i < count; ++i)
    if (out[i] < 0) out[i] = length - used > 0 ? length - used : 0;
}

void Frameset(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current) {
  HtmlFramesetAttributes set;
  GetFramesetAttributes(attrs, set);
  // A missing direction becomes one entry that takes the rest, so FrameSizes gives it the full
  // length.
  if (set.rowCount == 0) {
    set.rowCount = 1;
    set.rows[0] = 0;
    set.rowKind[0] = 3;
  }
  if (set.colCount == 0) {
    set.colCount = 1;
    set.cols[0] = 0;
    set.colKind[0] = 3;
  }
  // A set with a single cell divides nothing, so no frame is made for it.
  if (set.rowCount * set.colCount >= 2) {
    GUI* framesParent = parentWidget;
    GRect area = parentWidget->mBounds;
    // A nonzero index means this set stands inside another and divides that set's pane of the same
    // number. The frames are then made under the pane and measured against its bounds.
    if (parent.frameIndex != 0) {
      if (GHFrame* divided = NthFrame(parentWidget, parent.frameIndex)) {
        framesParent = divided;
        area = divided->mBounds;
        divided->mLayout |= kHtmlFixedSize;
      }
    }
    // Frames inside frames are bounded here, since each level could otherwise divide its panes
    // again.
    if (FrameDepth(framesParent) >= kHtmlMaxFrameDepth) {
      GHLog("frame set not built: frames nested too deeply");
    } else {
      int32_t heights[8], widths[8];
      FrameSizes(set.rows, set.rowKind, set.rowCount, area.height, heights);
      FrameSizes(set.cols, set.colKind, set.colCount, area.width, widths);
      int32_t y = 0;
      for (int32_t r = 0; r < set.rowCount; ++r) {
        int32_t x = 0;
        for (int32_t c = 0; c < set.colCount; ++c) {
          // This leaves only the current row; later rows ask again.
          if (!parent.page->Spend()) break;
          auto* frame = new GHFrame(framesParent);
          if (!frame) break;
          frame->LoadDefinition();
          // The rectangle takes top before left, hence y before x.
          frame->mBounds = GRect(y, x, widths[c], heights[r]);
          frame->mScrollPos = GPoint(0, 0);
          frame->SetTabOrder(HtmlNextTabOrder());
          frame->DispatchEvent(GEVENT_BEGIN, 0, 0);
          x += widths[c];
        }
        y += heights[r];
      }
      // Tells the closing step of ConvertHtmlNode not to shrink this widget to its children, which
      // would undo the computed pane sizes.
      framesParent->mLayout |= kHtmlFixedSize;
      current = framesParent;
    }
  }
  // The set uses up one pane of the outer set, while its own children start at its first pane.
  // After one FRAME in an outer set the index is 2, so a nested set divides the second pane and
  // the next FRAME goes to the third.
  ++parent.frameIndex;
  self.frameIndex = 1;
}

void Frame(HtmlStyle& parent, TidyAttr attrs, GUI* parentWidget) {
  HtmlFrameAttributes attributes;
  GetFrameAttributes(attrs, attributes);
  // An index of 0 means that no frame set encloses the element, so there is no pane to fill.
  if (parent.frameIndex != 0) {
    if (GHFrame* frame = NthFrame(parentWidget, parent.frameIndex)) {
      if (attributes.scrolling == 0) frame->mScrollViewStyle = SVS_NOVSCROLL | SVS_NOHSCROLL;
      if (attributes.name.GetLength()) frame->SetName(attributes.name);
      if (attributes.src.GetLength()) frame->Navigate(attributes.src);
    }
  }
  ++parent.frameIndex;
}

void Heading(HtmlStyle& parent, HtmlStyle& self, int32_t level) {
  // The level must be 1 to 6. Only the style is changed here; the caller reports a font change and
  // ConvertHtmlNode makes the font.
  self.fontSize = kHeadingSizes[level - 1];
  SetFace(self, "arial");
  self.bold = 1;
  HtmlNewLine(parent, 15);
}

}  // namespace

int32_t HtmlMatchedFont(const char* face, int32_t size) {
  GSystem* system = GGetSystem();
  if (!system) return 0;
  int bold = 0, italic = 0;
  // MatchFont gets the addresses, so it can change the size, and CreateFont uses what it left
  // there. Any weight or slant it reports is ignored: this font is made plain.
  const GString matched = system->MatchFont(face, &size, &bold, &italic);
  return system->CreateFont(size, 0, 0, 0, 0, 0, matched.GetText() ? matched.GetText() : "", "", 1);
}

void HtmlMakeFont(HtmlStyle& style) {
  GSystem* system = GGetSystem();
  if (!system) return;
  // Matching works on local copies, so the style keeps the size and weight the page asked for and
  // nested elements derive theirs from those.
  int32_t size = style.fontSize;
  int bold = style.bold, italic = style.italic;
  const GString matched = system->MatchFont(style.face, &size, &bold, &italic);
  style.font = system->CreateFont(size, bold, italic, style.underline, 0, style.strike,
                                  matched.GetText() ? matched.GetText() : "", "", 1);
}

void HtmlAlignScan(HtmlStyle& style, TidyAttr attrs) {
  // Each known value clears the opposite flag, so TS_CENTER and TS_RIGHT are not left set
  // together. An unknown value such as "justify" changes nothing and does not mark the style as
  // aligned; of several align attributes the last known one holds.
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a)) {
    if (!tidyAttrName(a) || strcasecmp(tidyAttrName(a), "align") != 0 || !tidyAttrValue(a)) continue;
    const char* v = tidyAttrValue(a);
    if (strcasecmp(v, "left") == 0) {
      style.textFlags &= ~static_cast<uint32_t>(TS_RIGHT | TS_CENTER);
    } else if (strcasecmp(v, "center") == 0) {
      style.textFlags = (style.textFlags | TS_CENTER) & ~static_cast<uint32_t>(TS_RIGHT);
    } else if (strcasecmp(v, "right") == 0) {
      style.textFlags = (style.textFlags | TS_RIGHT) & ~static_cast<uint32_t>(TS_CENTER);
    } else {
      continue;
    }
    style.mode |= HTML_MODE_ALIGNED;
  }
}

// Turns one node and its subtree into widgets. The style self is a copy: what a handler changes
// there reaches only the children, while a change to parent, such as an item number or a pending
// name, lasts for the following siblings. Handlers may set current, the widget under which the
// children are built. After the children, the closing part finishes what this node opened,
// recognised by a pointer in self that differs from the parent's.
void ConvertHtmlNode(int32_t depth, HtmlStyle& parent, TidyNode node, GUI* parentWidget) {
  if (!node || !parentWidget) return;
  HtmlPage& page = *parent.page;
  // Bounds the recursion, and with it the stack used for a deeply nested page. The message is
  // given once per page.
  if (depth > kHtmlMaxDepth) {
    if (!page.depthLogged) {
      page.depthLogged = true;
      GHLog("page nested too deeply: the deeper elements are left out");
    }
    return;
  }
  HtmlStyle self = parent;
  bool breakAfter = false, fontChanged = false;
  GUI* current = parentWidget;
  Children children = Children::kSkip;
  TidyAttr attrs = tidyAttrFirst(node);

  switch (tidyNodeGetType(node)) {
    case TidyNode_Root:
      Document(self, parentWidget);
      children = Children::kVisit;
      break;
    case TidyNode_Text:
      // Text has no style of its own to pass down, so it is built with the parent's, where its
      // flags also stay.
      Text(parent, node, parentWidget);
      break;
    case TidyNode_Start:
    case TidyNode_End:
    case TidyNode_StartEnd: {
      // A self-closed known element ("<br/>", "<img ... />") is the element all the same.
      const TidyTagId id = tidyNodeGetId(node);
      const char* name = tidyNodeGetName(node);
      if (tidyNodeGetType(node) == TidyNode_StartEnd && id == TidyTag_UNKNOWN) break;
      switch (id) {
        case TidyTag_SCRIPT: Script(node, parentWidget, parent); break;
        case TidyTag_TITLE: Title(node, parentWidget, parent); break;
        case TidyTag_STYLE: break;
        case TidyTag_HTML:
        case TidyTag_HEAD: children = Children::kVisit; break;
        case TidyTag_BR: HtmlLineBreak(parent, attrs); break;
        case TidyTag_P:
          HtmlNewLine(parent, 12);
          breakAfter = true;
          children = Children::kAlignVisit;
          break;
        case TidyTag_B:
        case TidyTag_STRONG: self.bold = 1; fontChanged = true; children = Children::kVisit; break;
        case TidyTag_I:
        case TidyTag_EM: self.italic = 1; fontChanged = true; children = Children::kVisit; break;
        case TidyTag_BIG:
        case TidyTag_SMALL:
          // Counts from the current index, so nested BIG elements add up: index 3 to 4 means size
          // 9 to 10. At either end of the table the size stays.
          self.sizeIndex = ClampIndex(self.sizeIndex + (id == TidyTag_BIG ? 1 : -1));
          self.fontSize = kSizeTable[self.sizeIndex];
          fontChanged = true;
          children = Children::kVisit;
          break;
        case TidyTag_CENTER:
          self.textFlags = (self.textFlags | TS_CENTER) & ~static_cast<uint32_t>(TS_RIGHT);
          HtmlNewLine(parent, 0);
          breakAfter = true;
          children = Children::kVisit;
          break;
        case TidyTag_FONT: {
          HtmlFontAttributes font;
          GetFontAttributes(attrs, font);
          if (font.color != kHtmlNoColor) self.textColor = font.color | 0xff000000u;
          if (font.hasSize) {
            // A relative size counts from the base index and not the current one, so nested FONT
            // elements do not add up: base 3 with +2 gives index 5, size 12.
            self.sizeIndex = ClampIndex(font.relative ? self.baseSizeIndex + font.size : font.size);
            self.fontSize = kSizeTable[self.sizeIndex];
          }
          if (font.face.GetLength()) SetFace(self, font.face.GetText());
          fontChanged = true;
          children = Children::kAlignVisit;
          break;
        }
        case TidyTag_OL:
          ++self.listDepth;
          self.listKind = 2;
          self.itemNumber = 0;
          breakAfter = true;
          children = Children::kAlignVisit;
          break;
        case TidyTag_UL:
        case TidyTag_DIR:
        case TidyTag_MENU:
          ++self.listDepth;
          // The kind selects the marker in ListItem: 0 a bullet, 1 blanks, 2 a number.
          self.listKind = id == TidyTag_UL ? 0 : 1;
          HtmlNewLine(parent, 0);
          breakAfter = true;
          children = Children::kAlignVisit;
          break;
        // ListItem visits the children itself, between placing the marker and restoring the edge,
        // so they must stay skipped here or they would be built twice.
        case TidyTag_LI: ListItem(depth, parent, node, parentWidget); break;
        case TidyTag_TABLE:
          // When no table can be built its content is left out as well.
          children = HtmlBuildTable(parent, self, attrs, parentWidget, current, breakAfter) ? Children::kVisit
                                                                                            : Children::kSkip;
          break;
        case TidyTag_CAPTION:
          children = HtmlBuildCaption(parent, self, attrs, parentWidget, current) ? Children::kAlignVisit
                                                                                  : Children::kSkip;
          break;
        case TidyTag_COL:
          if (self.table) HtmlBuildCol(self, attrs);
          break;
        case TidyTag_COLGROUP:
          if (self.table) {
            HtmlBuildColGroup(self, attrs);
            children = Children::kVisit;
          }
          break;
        case TidyTag_TR:
          if (tidyGetChild(node)) children = HtmlBuildRow(parent, self, attrs) ? Children::kAlignVisit : Children::kSkip;
          else children = Children::kSkip;
          break;
        case TidyTag_TD:
        case TidyTag_TH:
          if (tidyGetChild(node) && self.table) HtmlBuildCell(parent, self, attrs, id == TidyTag_TH, current);
          // The content is visited even when no table is open, so a stray cell still shows its
          // text in the surrounding line.
          children = Children::kAlignVisit;
          break;
        case TidyTag_IMG: Image(parent, attrs, parentWidget); break;
        case TidyTag_BODY:
          Body(parent, self, attrs, parentWidget);
          children = Children::kVisit;
          break;
        case TidyTag_META: Meta(attrs, parentWidget); break;
        case TidyTag_HR: Rule(parent, attrs, parentWidget); break;
        case TidyTag_A:
          Anchor(parent, self, attrs, parentWidget, current, fontChanged);
          children = Children::kAlignVisit;
          break;
        case TidyTag_FRAMESET:
          Frameset(parent, self, attrs, parentWidget, current);
          children = Children::kAlignVisit;
          break;
        case TidyTag_FRAME:
          Frame(parent, attrs, parentWidget);
          children = Children::kAlignVisit;
          break;
        case TidyTag_BLOCKQUOTE:
          ++self.listDepth;
          HtmlNewLine(parent, 10);
          breakAfter = true;
          children = Children::kAlignVisit;
          break;
        case TidyTag_FORM:
          current = HtmlBuildForm(self, attrs, parentWidget);
          children = Children::kVisit;
          break;
        // Nothing below an option is visited, so its text does not appear on the page as ordinary
        // text.
        case TidyTag_OPTION: HtmlAddOption(page.doc, node, parent, attrs, parentWidget); break;
        case TidyTag_OPTGROUP: children = Children::kVisit; break;
        case TidyTag_TEXTAREA:
          current = HtmlBuildTextArea(self, attrs, parentWidget);
          children = Children::kVisit;
          break;
        case TidyTag_DIV:
        case TidyTag_SPAN:
          HtmlNewLine(parent, 0);
          breakAfter = true;
          children = Children::kAlignVisit;
          break;
        case TidyTag_PRE:
        case TidyTag_LISTING:
        case TidyTag_XMP:
        case TidyTag_PLAINTEXT:
          self.mode |= HTML_MODE_PRE;
          HtmlNewLine(parent, 5);
          breakAfter = true;
          children = Children::kVisit;
          break;
        case TidyTag_H1:
        case TidyTag_H2:
        case TidyTag_H3:
        case TidyTag_H4:
        case TidyTag_H5:
        case TidyTag_H6:
          // The tag name is "h1" to "h6", so its second character gives the level: '3' - '0' is 3.
          Heading(parent, self, name[1] - '0');
          breakAfter = true;
          fontChanged = true;
          children = Children::kVisit;
          break;
        case TidyTag_STRIKE: self.strike = 1; fontChanged = true; children = Children::kVisit; break;
        case TidyTag_U: self.underline = 1; fontChanged = true; children = Children::kVisit; break;
        case TidyTag_TT: SetFace(self, "Courier"); fontChanged = true; children = Children::kVisit; break;
        case TidyTag_INPUT: HtmlBuildInput(self, attrs, parentWidget); break;
        case TidyTag_SELECT:
          // The box is only made here; it is placed on the line at closing, when its options have
          // been added.
          self.pendingSelect = HtmlBuildSelect(self, attrs, parentWidget);
          children = Children::kVisit;
          break;
        default: break;  // unknown elements show nothing, their text included
      }
      break;
    }
    default: break;
  }

  if (children != Children::kSkip) {
    // Alignment and font are settled before the first child, because each child copies this style
    // as it starts. The font is made once, after all changes of the element.
    if (children == Children::kAlignVisit) HtmlAlignScan(self, attrs);
    if (fontChanged) HtmlMakeFont(self);
    for (TidyNode child = tidyGetChild(node); child; child = tidyGetNext(child))
      ConvertHtmlNode(depth + 1, self, child, current);
    // The name went to a widget inside the anchor: it names nothing after it as well.
    if (tidyNodeGetId(node) == TidyTag_A && parent.pendingName.GetLength() && self.pendingName.GetLength() == 0 &&
        current == parentWidget)
      parent.pendingName.Empty();
  }

  // Closing.
  if (self.cell != parent.cell) {
    // Only the node that opened the cell sees a difference here, since deeper nodes inherit the
    // same pointer. The same test guards the table, the select and the flow below.
    HtmlEndCell(parent, self);
  } else if (self.table != parent.table) {
    // The table can be laid out only now, with all its cells filled. The children's copies of the
    // pointer are gone by then, so it can be deleted.
    HtmlLayoutTable(self);
    delete self.table;
    self.table = nullptr;
  } else if (self.pendingSelect && self.pendingSelect != parent.pendingSelect) {
    HtmlPlaceSelect(self, self.pendingSelect, parentWidget);
  } else if (current != parentWidget && current->GetChildCount() != 0 && !(current->mLayout & kHtmlFixedSize)) {
    // A link or form shrinks to what was built inside it. An empty one is left as it is, and frame
    // sets are exempt through their flag.
    current->ApplyLayout(LAYOUT_SHRINKTOFIT);
  }
  // Only the flow this node made is dropped; an inherited one is still in use by the parent.
  if (self.flow && self.flow != parent.flow) {
    HtmlDropItems(*self.flow);
    delete self.flow;
    self.flow = nullptr;
  }
  // Ends the line in the parent's flow after the element has been closed, so what follows starts
  // below it.
  if (breakAfter) HtmlNewLine(parent, 0);
}
