// The page builder's form controls: FORM, INPUT, SELECT with its OPTIONs and TEXTAREA become the
// HTML view's form widgets, placed on the page's lines.
#include <tidy/tidybuffio.h>

#include <algorithm>

#include "gui/ghbuild.h"
#include "gui/ghform.h"
#include "gui/ghtrust.h"
#include "gui/gscript.h"
#include "gui/gsystem.h"

namespace {

// Width of text in a font of the system (not a widget's).
int32_t MeasureIn(int32_t font, const char* text) {
  // The system's font selection is shared state, so the previous font is put back before
  // returning. Without a system, or when measuring fails, the width is 0.
  GSystem* system = GGetSystem();
  if (!system) return 0;
  const int32_t previous = system->SelectFont(font);
  GRect measured;
  const int32_t width = system->MeasureText(GString(text), &measured) ? measured.width : 0;
  system->SelectFont(previous);
  return width;
}

int32_t LineHeightIn(int32_t font) {
  GSystem* system = GGetSystem();
  if (!system) return 0;
  const int32_t previous = system->SelectFont(font);
  const int32_t height = system->GetLineHeight();
  system->SelectFont(previous);
  return height;
}

// The first text node at or below a node, depth first.
TidyNode FindOptionText(TidyNode node) {
  // For an option written as <option><b>Red</b></option> the search goes down through the bold
  // element and returns the text node "Red". A null node or a branch without text gives null.
  if (!node) return nullptr;
  if (tidyNodeGetType(node) == TidyNode_Text) return node;
  for (TidyNode c = tidyGetChild(node); c; c = tidyGetNext(c))
    if (TidyNode found = FindOptionText(c)) return found;
  return nullptr;
}

}  // namespace

// When the budget is spent the parent itself is returned, so the caller gets a widget to build
// under whether or not a form was made.
GUI* HtmlBuildForm(HtmlStyle& style, TidyAttr attrs, GUI* parent) {
  HtmlFormAttributes a;
  GetFormAttributes(attrs, a);
  if (!style.page->Spend()) return parent;
  auto* form = new GHForm(parent);
  if (!form) return parent;
  if (style.mode & HTML_MODE_AUTOSUBMIT) form->PostEvent(HEVENT_SUBMIT, static_cast<GEventParam>(form->mID), 0);
  form->mTarget = a.target;
  form->SetName(a.name);
  form->mAction = a.action;
  form->SetTabOrder(HtmlNextTabOrder());
  form->DispatchEvent(GEVENT_BEGIN, 0, 0);
  return form;
}

// Returns 1 only when a script was made and started. With 0, for a plain value or a script that
// was not made, the caller stores the text as the field's ordinary value.
int HtmlHiddenScript(GUI* hidden, const GString& value) {
  const GString program = GHScriptProgram(value);
  if (program.GetLength() == 0) return 0;
  GScript* script = GHMakePageScript(hidden, program, "hidden script not run");
  if (!script) return 0;
  script->Start(0);
  return 1;
}

// Each offered type follows one order: spend the budget, create, name, load the look, apply the
// attributes, set the tab order, send the begin event. The name comes before LoadDefinition, which
// would otherwise name the widget after its tag, and the tab order after it, because
// LoadDefinition sets that to 0. Attributes applied after the load win over the description file.
void HtmlBuildInput(HtmlStyle& style, TidyAttr attrs, GUI* parent) {
  HtmlInputAttributes a;
  GetInputAttributes(attrs, a);
  switch (a.type) {
    case HTML_INPUT_TEXT:
    case HTML_INPUT_PASSWORD: {
      if (!style.page->Spend()) return;
      const int32_t size = a.size ? a.size : 12;
      auto* field = new GHInputText(parent);
      if (!field) return;
      field->SetName(a.name);
      field->LoadDefinition();
      field->SetText(a.value);
      field->mValue = a.value;
      field->mTextStyle |= TS_VCENTER;
      field->SetMaxChars(100);
      field->SetTabOrder(HtmlNextTabOrder());
      if (a.type == HTML_INPUT_PASSWORD) field->mTextStyle |= TS_PASSWORD;
      // The field is sized in Courier but keeps its own font: with a "W" 7 pixels wide, the
      // fallback size of 12 gives a width of 84, whatever font the text is shown in.
      const int32_t pageFont = field->GetFont();
      const int32_t courier = HtmlMatchedFont("COURIER", 9);
      const int32_t width = size * MeasureIn(courier, "W");
      const int32_t height = LineHeightIn(courier);
      field->mFont = pageFont;
      field->mBounds.width = width;
      field->mBounds.height = height;
      field->DispatchEvent(GEVENT_BEGIN, 0, 0);
      HtmlPlaceInline(style, field, width, height, a.align, field->mExtraL, field->mExtraR, field->mExtraT,
                      field->mExtraB, parent);
      break;
    }
    case HTML_INPUT_CHECKBOX:
    case HTML_INPUT_RADIO: {
      if (!style.page->Spend()) return;
      // A radio button is a kind of check box, so both share the rest of this path. Their size is
      // the one the look gave them, not one worked out from the attributes.
      GHInputCheck* check = a.type == HTML_INPUT_RADIO ? new GHInputRadio(parent) : new GHInputCheck(parent);
      if (!check) return;
      check->SetName(a.name);
      check->LoadDefinition();
      check->Enable(!a.disabled);
      check->SetCheck(a.checked);
      check->mValue = a.value;
      check->SetTabOrder(HtmlNextTabOrder());
      check->DispatchEvent(GEVENT_BEGIN, 0, 0);
      HtmlPlaceInline(style, check, check->mBounds.width, check->mBounds.height, a.align, 0, 0, 0, 0, parent);
      break;
    }
    case HTML_INPUT_SUBMIT:
    case HTML_INPUT_RESET:
    case HTML_INPUT_BUTTON: {
      if (!style.page->Spend()) return;
      // The fallback caption goes only into the shown text; mValue below still takes the page's
      // own, empty value. A plain button without a value stays without a caption.
      GString label = a.value;
      if (label.GetLength() == 0) {
        if (a.type == HTML_INPUT_SUBMIT) label = "Submit";
        else if (a.type == HTML_INPUT_RESET) label = "Reset";
      }
      auto* button = new GHInputSubmit(parent);
      if (!button) return;
      button->SetName(a.name);
      button->LoadDefinition();
      button->SetText(label);
      button->mValue = a.value;
      button->Enable(!a.disabled);
      button->SetTabOrder(HtmlNextTabOrder());
      // Here size counts pixels, not characters as in a text field: size 80 with a margin of 4
      // gives 88. Without a size, the measured label takes its place.
      const int32_t width = (a.size ? a.size : HtmlMeasureText(button, label)) + 2 * button->mMarginX;
      const int32_t height = HtmlWidgetLineHeight(button) + 2 * button->mMarginY;
      // Sized before it begins: the parts it makes then take its size.
      button->mBounds.width = width;
      button->mBounds.height = height;
      button->DispatchEvent(GEVENT_BEGIN, 0, 0);
      HtmlPlaceInline(style, button, width, height, a.align, button->mExtraL, button->mExtraR, button->mExtraT,
                      button->mExtraB, parent);
      break;
    }
    case HTML_INPUT_HIDDEN: {
      if (!style.page->Spend()) return;
      auto* hidden = new GHInputHidden(parent);
      if (!hidden) return;
      hidden->SetName(a.name);
      // A hidden field is never placed on a line. It takes the value as data only when the value
      // did not run as a script.
      if (!HtmlHiddenScript(hidden, a.value)) hidden->mValue = a.value;
      break;
    }
    default: break;  // file and image inputs are not offered
  }
}

// Makes the list empty and does not place it. Options are added afterwards and widen it, and
// HtmlPlaceSelect puts it on the line once its width is final.
GHInputSelect* HtmlBuildSelect(HtmlStyle& style, TidyAttr attrs, GUI* parent) {
  HtmlSelectAttributes a;
  GetSelectAttributes(attrs, a);
  if (!style.page->Spend()) return nullptr;
  auto* select = new GHInputSelect(parent);
  if (!select) return nullptr;
  select->SetName(a.name);
  select->LoadDefinition();
  select->DispatchEvent(GEVENT_BEGIN, 0, 0);
  select->ResetContent();
  // Replaces the width from the look with a small floor, which HtmlAddOption raises to fit the
  // widest option.
  select->mBounds.width = 20;
  select->SetTabOrder(HtmlNextTabOrder());
  // The attribute reader keeps onchange only when it contains "submit()", so any text here means
  // that a change should submit.
  if (a.onchange.GetLength()) select->mAutoSubmit = 1;
  return select;
}

// Call this after the last option: the width is read here, so an option added later would not be
// counted in the space taken on the line.
void HtmlPlaceSelect(HtmlStyle& style, GHInputSelect* select, GUI* parent) {
  HtmlPlaceInline(style, select, select->mBounds.width, select->mBounds.height, HTML_ALIGN_BOTTOM, select->mExtraL,
                  select->mExtraR, select->mExtraT, select->mExtraB, parent);
}

void HtmlAddOption(TidyDoc doc, TidyNode node, HtmlStyle& style, TidyAttr attrs, GUI* /*parent*/) {
  GHInputSelect* select = style.pendingSelect;
  // No list is pending when an option stands outside a SELECT or its list could not be built; the
  // option is then dropped.
  if (!select) return;
  HtmlOptionAttributes a;
  GetOptionAttributes(attrs, a);
  TidyNode textNode = FindOptionText(node);
  if (!textNode) return;
  int32_t blanks = 0;
  GString text = HtmlExtractText(doc, textNode, blanks, true);
  text.TrimLeft();
  text.TrimRight();
  select->AddOption(text, a.value, a.disabled != 0, a.selected != 0);
  // The width only grows. With a margin of 4, a text 50 wide raises the starting 20 to 58, and a
  // later text 30 wide, needing 38, leaves it at 58.
  const int32_t width = HtmlMeasureText(select, text) + 2 * select->mMargin;
  select->mBounds.width = std::max(select->mBounds.width, width);
}

GUI* HtmlBuildTextArea(HtmlStyle& style, TidyAttr attrs, GUI* parent) {
  HtmlTextAreaAttributes a;
  GetTextAreaAttributes(attrs, a);
  if (!style.page->Spend()) return parent;
  auto* area = new GHInputText(parent);
  if (!area) return parent;
  area->SetName(a.name);
  area->LoadDefinition();
  area->mTextStyle |= TS_WORDWRAP | TS_CLIP;
  area->mLayout |= kHtmlFixedSize;
  area->SetMaxChars(256);
  // Unlike the one-line field, the text area also shows its text in Courier, so the font must be
  // set before the measuring below: 20 columns with a "W" 7 pixels wide give 140.
  area->mFont = HtmlMatchedFont("COURIER", 9);
  area->SetTabOrder(HtmlNextTabOrder());
  area->DispatchEvent(GEVENT_BEGIN, 0, 0);
  const int32_t width = a.cols * HtmlMeasureText(area, GString("W"));
  const int32_t height = a.rows * HtmlWidgetLineHeight(area);
  HtmlPlaceInline(style, area, width, height, HTML_ALIGN_BOTTOM, 0, 0, 0, 0, parent);
  return area;
}
