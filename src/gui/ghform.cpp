/*
 * Turns user input on a page into a form submission by passing events between widgets. A pressed
 * button, Return in a text field or a changed auto-submit select posts HEVENT_SUBMIT, with its own
 * id, to the form above it. The form then walks its descendants, asks each one for a value through
 * HEVENT_GETVALUE, joins the answers into a query and hands that to the target frame. A control
 * takes part only by answering that event, and a null answer leaves it out of the query. The
 * starting id travels along the whole way, because submit buttons compare it with their own.
 */
#include "gui/ghform.h"

#include <cctype>
#include <cstring>

#include "gui/ghdocument.h"
#include "gui/glistbox.h"
#include "gui/gproperty.h"

namespace {

// Every widget from the control up to its form (excluded), or up to the root when there is no
// form, becomes a tab stop, so that the focus reaches the control through the page's containers.
void MakeTabChain(GUI* control) {
  // Runs from the controls' constructors, so only the containers above the control at that moment
  // get the style.
  for (GUI* w = control; w && !w->IsA("GHForm"); w = w->mParent) w->mStyle |= GS_TAB;
}

GUI* FindForm(GUI* control) { return control->FindAncestor(GString(), GString("GHForm"), 0); }

// Starts a submission of the control's form; nothing without one.
void PostSubmit(GUI* control) {
  if (GUI* form = FindForm(control)) form->PostEvent(HEVENT_SUBMIT, static_cast<GEventParam>(control->mID), 0);
}

// The answer to HEVENT_GETVALUE: the value through b, 1 when there is one.
int AnswerValue(const char* value, GEventParam b) {
  // The pointer is written even when it is null. It refers to the control's own storage, so the
  // asker has to use it before the control's value changes.
  if (b) *reinterpret_cast<const char**>(b) = value;
  return value ? 1 : 0;
}

bool SameName(const GString& a, const GString& b) {
  // GetText may give null, which strcmp must not receive; a null text counts as empty here.
  const char* x = a.GetText();
  const char* y = b.GetText();
  return std::strcmp(x ? x : "", y ? y : "") == 0;
}

// Unchecks the radios named like `radio` below `parent`, all but `radio` itself.
void UncheckNamesakes(GUI* parent, const GHInputRadio* radio) {
  for (uint32_t i = 0; i < parent->GetChildCount(); ++i) {
    GUI* child = parent->GetChild(i, GORDER_ID);
    // The name match is case-sensitive, and two radios without a name match as well, so they act
    // as one group. The base class's SetCheck is called directly, so clearing a namesake does not
    // go through the radio's own group handling.
    if (child != radio && child->IsA("GHInputRadio") && SameName(child->mName, radio->mName))
      static_cast<GHInputRadio*>(child)->GButton::SetCheck(0);
    UncheckNamesakes(child, radio);
  }
}

}  // namespace

GString GHEncodeQueryText(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  GString out;
  for (const char* p = text; p && *p; ++p) {
    // The unsigned cast keeps bytes above 0x7F valid for isalnum and as table indexes. Byte 0xE9
    // gives kHex[14] and kHex[9], so "%E9"; a space, 0x20, gives "%20".
    const auto c = static_cast<unsigned char>(*p);
    if (std::isalnum(c)) {
      out.AppendChar(static_cast<char>(c));
    } else {
      out.AppendChar('%');
      out.AppendChar(kHex[c >> 4]);
      out.AppendChar(kHex[c & 0xF]);
    }
  }
  return out;
}

// An empty value becomes null, so a control with an empty value is left out of the query, name
// included.
const char* GHValue::GetValue() const { return mValue.GetLength() != 0 ? mValue.GetText() : nullptr; }

// --- GHForm ---

int GHForm::IsA(const char* name) const {
  // Each class answers to its own name and then asks its base, so the test also holds for derived
  // classes. The static_casts in this file are made only after such a test.
  if (name && std::strcmp(name, "GHForm") == 0) return 1;
  return GWidget::IsA(name);
}

int GHForm::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == HEVENT_SUBMIT) {
    Submit(static_cast<uint32_t>(a));
    return 1;
  }
  return GWidget::HandleEvent(type, a, b);
}

// With the action "find" and a text field named "q" holding "a b", the result is "find?q=a%20b&";
// the last '&' stays.
GString GHForm::BuildQuery(uint32_t id, bool* secret) {
  GString query = mAction + "?";
  if (secret) *secret = false;
  struct Walk {
    static void Children(GUI* parent, uint32_t id, GString& query, bool* secret) {
      for (uint32_t i = 0; i < parent->GetChildCount(); ++i) {
        GUI* child = parent->GetChild(i, GORDER_ID);
        // Reset for each child, so a widget that ignores the event adds nothing and cannot repeat
        // its neighbour's value.
        const char* value = nullptr;
        child->DispatchEvent(HEVENT_GETVALUE, static_cast<GEventParam>(id), reinterpret_cast<GEventParam>(&value));
        if (value && child->mName.GetLength() != 0) {
          // The text field answers with its text encoded already; every other value is encoded
          // here, so that '&', '=' and '#' in a value cannot break the query.
          const bool text = child->IsA("GHInputText") != 0;
          query += GHEncodeQueryText(child->mName.GetText());
          query += "=";
          // Encoding the text field's answer again would turn the '%' of "%20" into "%25".
          query += text ? GString(value) : GHEncodeQueryText(value);
          query += "&";
          if (text && secret && (static_cast<GHInputText*>(child)->mTextStyle & TS_PASSWORD)) *secret = true;
        }
        // Descends whether or not the child answered, since controls can sit inside plain
        // containers.
        Children(child, id, query, secret);
      }
    }
  };
  Walk::Children(this, id, query, secret);
  return query;
}

void GHForm::Submit(uint32_t id) {
  bool secret = false;
  const GString query = BuildQuery(id, &secret);
  GHFrame* frame = GHFindTargetFrame(mTarget, this);
  if (!frame) return;
  if (secret)
    frame->NavigatePrivate(query);
  else
    frame->Navigate(query);
}

// --- GHInputSubmit ---

GHInputSubmit::GHInputSubmit(GUI* parent) : GButton(parent) { MakeTabChain(this); }

int GHInputSubmit::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputSubmit") == 0) return 1;
  return GButton::IsA(name);
}

int GHInputSubmit::Load(GPropertyFile& file) {
  GHDefinition::Load(file);
  file.ReadInt("GHInputSubmit.mMarginX", mMarginX, 0);
  file.ReadInt("GHInputSubmit.mMarginY", mMarginY, 0);
  return GButton::Load(file);
}

int GHInputSubmit::Save(GPropertyFile& file) {
  GHDefinition::Save(file);
  // Same keys and same last argument as in Load; change the two together.
  file.WriteInt("GHInputSubmit.mMarginX", mMarginX, 0);
  file.WriteInt("GHInputSubmit.mMarginY", mMarginY, 0);
  return GButton::Save(file);
}

int GHInputSubmit::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    // Only the button that started the submission is sent.
    case HEVENT_GETVALUE: return AnswerValue(static_cast<uint32_t>(a) == mID ? GetValue() : nullptr, b);
    case HEVENT_SETVALUE: mValue = reinterpret_cast<const char*>(a); return 1;
    default: return GButton::HandleEvent(type, a, b);
  }
}

void GHInputSubmit::OnPressed() {
  // The id sent is what picks the button's value later: with buttons 5 and 6, pressing 5 makes
  // only button 5 answer the form.
  PostSubmit(this);
  GButton::OnPressed();
}

// --- GHInputSelect ---

GHInputSelect::GHInputSelect(GUI* parent) : GComboBox(parent) { MakeTabChain(this); }

int GHInputSelect::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputSelect") == 0) return 1;
  return GComboBox::IsA(name);
}

int GHInputSelect::Load(GPropertyFile& file) {
  GHDefinition::Load(file);
  return GComboBox::Load(file);
}

int GHInputSelect::Save(GPropertyFile& file) {
  GHDefinition::Save(file);
  return GComboBox::Save(file);
}

int GHInputSelect::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case HEVENT_GETVALUE: return AnswerValue(GetValue(), b);
    case HEVENT_SETVALUE: mValue = reinterpret_cast<const char*>(a); return 1;
    // Breaks instead of returning, so that the base class still gets its initial update.
    case GEVENT_INITIALUPDATE: mStyle |= GS_OVERLAP; break;
    default: break;
  }
  return GComboBox::HandleEvent(type, a, b);
}

int GHInputSelect::AddOption(const GString& text, const GString& value, bool disabled, bool selected) {
  GListBox* list = GetListBox();
  if (!list) return 0;
  const int32_t row = list->GetRowCount();
  GListItem shown(text);
  if (disabled) shown.mFlags |= LIF_DISABLED;
  list->SetItem(shown, row, 0);
  list->SetItem(GListItem(value), row, 1);
  // For options A, B (selected) and C, row 0 first selects A, row 1 replaces it with B, and C
  // changes nothing. When several are marked, the last one wins.
  if (row == 0 || selected) {
    SetCurSel(row);
    mValue = value;
    SetText(text);
  }
  return 1;
}

void GHInputSelect::OnSelChange() {
  const GListBox* list = GetListBox();
  const GListItem* item = list && mCurSel >= 0 ? list->GetItem(mCurSel, 1) : nullptr;
  // Choosing the same value again, or another option with an equal value, does not submit. The
  // value is stored before the submission is posted, so the query carries the new one.
  if (item && !SameName(item->mText, mValue)) {
    mValue = item->mText;
    if (mAutoSubmit & GHS_AUTOSUBMIT) PostSubmit(this);
  }
  GComboBox::OnSelChange();
}

void GHInputSelect::OnShowList(int open) {
  if (open) {
    // The open list draws above the rest of the page: the select and its containers up to the
    // outermost frame come to the top of their siblings (the frames' pages stay below).
    GUI* outermost = nullptr;
    // Does not stop at the first frame found, so the last match, the outermost, remains. Without
    // any frame the stacking order is left alone.
    for (GUI* w = mParent; w; w = w->mParent)
      if (w->IsA("GHFrame")) outermost = w;
    if (outermost)
      for (GUI* w = this; w && w != outermost; w = w->mParent)
        if (!w->IsA("GHPage")) w->BringToTop();
  }
  GComboBox::OnShowList(open);
}

// --- GHInputCheck and GHInputRadio ---

GHInputCheck::GHInputCheck(GUI* parent) : GButton(parent) {
  mButtonStyle = BS_CHECK;
  MakeTabChain(this);
}

int GHInputCheck::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputCheck") == 0) return 1;
  return GButton::IsA(name);
}

int GHInputCheck::Load(GPropertyFile& file) {
  GHDefinition::Load(file);
  const int result = GButton::Load(file);
  // A look that names no button style must not turn the box into a plain button.
  mButtonStyle = (mButtonStyle & ~BS_RADIO) | BS_CHECK;
  return result;
}

int GHInputCheck::Save(GPropertyFile& file) {
  GHDefinition::Save(file);
  return GButton::Save(file);
}

int GHInputCheck::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    // An unchecked box sends nothing at all, not even its name.
    case HEVENT_GETVALUE: return AnswerValue(mChecked ? GetValue() : nullptr, b);
    case HEVENT_SETVALUE: mValue = reinterpret_cast<const char*>(a); return 1;
    default: return GButton::HandleEvent(type, a, b);
  }
}

int GHInputRadio::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputRadio") == 0) return 1;
  return GHInputCheck::IsA(name);
}

// Unchecking a radio selects no other, so a group can end up with none checked. Without a form
// above it, a checked radio leaves its namesakes as they are.
void GHInputRadio::SetCheck(int checked) {
  // Comes before the early return, so the style is restored even when the check state does not
  // change.
  mButtonStyle = (mButtonStyle & ~BS_RADIO) | BS_CHECK;
  if (checked == mChecked) return;
  GButton::SetCheck(checked);
  if (!checked) return;
  if (GUI* form = FindForm(this)) UncheckNamesakes(form, this);
}

// --- GHInputText ---

GHInputText::GHInputText(GUI* parent) : GEditText(parent) {
  mTextStyle = TS_CLIP;
  MakeTabChain(this);
}

int GHInputText::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputText") == 0) return 1;
  return GEditText::IsA(name);
}

int GHInputText::Load(GPropertyFile& file) {
  GHDefinition::Load(file);
  return GEditText::Load(file);
}

int GHInputText::Save(GPropertyFile& file) {
  GHDefinition::Save(file);
  return GEditText::Save(file);
}

int GHInputText::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case HEVENT_GETVALUE:
      // The live text is encoded into mValue, a member, so that the returned pointer outlives this
      // call. Afterwards mValue holds "a%20b" while the field still shows "a b"; read the field's
      // text for what the user typed.
      mValue = GHEncodeQueryText(GetText().GetText());
      return AnswerValue(GetValue(), b);
    case HEVENT_SETVALUE:
      mValue = reinterpret_cast<const char*>(a);
      // The field has to show the new value too, because the next HEVENT_GETVALUE reads the field
      // and overwrites mValue.
      SetText(mValue);
      return 1;
    default: return GEditText::HandleEvent(type, a, b);
  }
}

void GHInputText::OnAccept() {
  GEditText::OnAccept();
  // The id posted is the text field's, so a submit button with a different id adds no value to
  // this query.
  PostSubmit(this);
}

// --- GHInputHidden ---

GHInputHidden::GHInputHidden(GUI* parent) : GWidget(parent) { mStyle = GS_DISABLE | GS_HIDE; }

int GHInputHidden::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHInputHidden") == 0) return 1;
  return GWidget::IsA(name);
}

int GHInputHidden::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    // Answers whatever control started the submission, so a hidden value is sent each time unless
    // it is empty.
    case HEVENT_GETVALUE: return AnswerValue(GetValue(), b);
    case HEVENT_SETVALUE: mValue = reinterpret_cast<const char*>(a); return 1;
    default: return GWidget::HandleEvent(type, a, b);
  }
}
