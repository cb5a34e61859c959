/*
 * Turns link URLs into frame navigation or page scripts, and gives frames and form controls the
 * look read from the description file. A URL handed to a link ends up either in mHref or as a
 * script child kept by its id, and a later press acts on whichever is there: the script is
 * started, or the target frame is sent the link's id. A link with neither only presses. Focus
 * changes recolour the link's child texts between the link and active colours. The table and rule
 * boxes add only their class identity and a style bit to an image box.
 */
#include "gui/ghcontent.h"

#include <cstring>

#include "gui/gclass.h"
#include "gui/ghdocument.h"
#include "gui/ghform.h"
#include "gui/ghtrust.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gscript.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"

// The HTML classes a description file may name, in this order; the rest are made only by the
// page builder and the frame.
GREGISTER_CLASS(GHFrame, "GHFrame", "GScrollView");
GREGISTER_CLASS(GHInputSubmit, "GHInputSubmit", "GButton");
GREGISTER_CLASS(GHInputSelect, "GHInputSelect", "GComboBox");
GREGISTER_CLASS(GHInputText, "GHInputText", "GEditText");
GREGISTER_CLASS(GHInputRadio, "GHInputRadio", "GHInputCheck");
GREGISTER_CLASS(GHInputCheck, "GHInputCheck", "GButton");

namespace {

const char kScriptScheme[] = "KESTRIX:";

// The base is called by its qualified name on purpose: box.IsA(name) would dispatch back to the
// derived override, which calls this function again without end.
int IsAOf(const char* name, const char* own, const GImageBox& box) {
  if (name && std::strcmp(name, own) == 0) return 1;
  return box.GImageBox::IsA(name);
}

}  // namespace

// --- GHDefinition ---

int GHDefinition::Load(GPropertyFile& file) {
  file.ReadInt("GHDefinition.mExtraL", mExtraL, 0);
  file.ReadInt("GHDefinition.mExtraR", mExtraR, 0);
  file.ReadInt("GHDefinition.mExtraT", mExtraT, 0);
  file.ReadInt("GHDefinition.mExtraB", mExtraB, 0);
  return 0;
}

int GHDefinition::Save(GPropertyFile& file) {
  file.WriteInt("GHDefinition.mExtraL", mExtraL, 0);
  file.WriteInt("GHDefinition.mExtraR", mExtraR, 0);
  file.WriteInt("GHDefinition.mExtraT", mExtraT, 0);
  file.WriteInt("GHDefinition.mExtraB", mExtraB, 0);
  return 0;
}

// The name is tested after Load, so a name given before the call is kept and only a nameless
// widget takes its tag. The tab order is set to 0 here, so a builder must give its own tab order
// after this call.
void GHDefinition::LoadDefinition() {
  GUI* widget = GetWidget();
  if (!widget) return;
  {
    GPropertyFile file(kGHControlsFile);
    const GString section = GString(GetTag()) + "." + GetClassName();
    file.SelectSection(section.GetText());
    widget->Load(file);
  }
  widget->BringToTop();
  widget->SetTabOrder(0);
  if (widget->mName.GetLength() == 0) widget->SetName(GString(GetTag()));
  widget->CreateChildren(1);
}

// --- Script URLs ---

GString GHScriptProgram(const GString& url) {
  const int32_t at = url.FindNoCase(kScriptScheme);
  if (at < 0) return GString();
  // sizeof counts the closing zero, hence the minus one. "KESTRIX:run" gives at 0, start 8 and the
  // program "run"; "x:KESTRIX:run" gives start 10 and the same program, with the text before the
  // scheme dropped.
  const int32_t start = at + static_cast<int32_t>(sizeof kScriptScheme - 1);
  if (start >= url.GetLength()) return GString();
  return GString(url.GetText() + start);
}

// --- GHRef ---

int GHRef::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHRef") == 0) return 1;
  return GButton::IsA(name);
}

void GHRef::SetHref(const GString& url) {
  const GString program = GHScriptProgram(url);
  if (program.GetLength() == 0) {
    mHref = url;
    return;
  }
  // Emptied before the script is made, so when GHMakePageScript returns null the link keeps no URL
  // to follow.
  mHref.Empty();
  // A new URL replaces the script of the old one.
  if (mScriptId) {
    if (GUI* old = GGetWidget(mScriptId)) GDestroyWidget(old);
    mScriptId = 0;
  }
  GScript* script = GHMakePageScript(this, program, "script link not made");
  if (!script) return;
  mScriptId = script->mID;
}

int GHRef::OnSetCursor(GSystem* system) {
  if (mHref.GetLength() != 0 || mScriptId != 0) {
    if (system) system->SetCursor(kGHCursorLink);
    return 1;
  }
  return GButton::OnSetCursor(system);
}

void GHRef::Recolour(uint32_t from, uint32_t to) {
  // A colour of 0 counts as not set, and then nothing is recoloured. The match on the old colour
  // below leaves alone the texts that the page gave another colour.
  if (mLinkColor == 0 || mActiveColor == 0) return;
  for (uint32_t i = 0; i < GetChildCount(); ++i) {
    GUI* child = GetChild(i, GORDER_ID);
    if (child->IsA("GText") && child->mColor == from) child->mColor = to;
  }
}

void GHRef::OnFocusGained(GUI* previous) {
  GButton::OnFocusGained(previous);
  Recolour(mLinkColor, mActiveColor);
}

GUI* GHRef::OnFocusLost(GUI* holder) {
  GUI* result = GButton::OnFocusLost(holder);
  Recolour(mActiveColor, mLinkColor);
  return result;
}

void GHRef::OnPressed() {
  if (mScriptId) {
    GUI* widget = GGetWidget(mScriptId);
    // The widget is looked up again by id and its class checked before the cast, because the id
    // alone does not prove that the script still exists.
    if (widget && widget->IsA("GScript")) static_cast<GScript*>(widget)->Start(0);
  } else if (mHref.GetLength() == 0) {
    // A link without a URL (a script link a page may not have) leads nowhere, not back to the page.
  } else if (GHFrame* frame = GHFindTargetFrame(mTarget, this)) {
    frame->PostEvent(HEVENT_FOLLOWLINK, static_cast<GEventParam>(mID), 0);
  }
  GButton::OnPressed();
}

// --- Tables and rules ---

GHTable::GHTable(GUI* parent) : GImageBox(parent) { mStyle &= ~GS_DISABLE; }
int GHTable::IsA(const char* name) const { return IsAOf(name, "GHTable", *this); }

GHTableCell::GHTableCell(GUI* parent) : GImageBox(parent) { mStyle &= ~GS_DISABLE; }
int GHTableCell::IsA(const char* name) const { return IsAOf(name, "GHTableCell", *this); }

GHTableCaption::GHTableCaption(GUI* parent) : GImageBox(parent) { mStyle &= ~GS_DISABLE; }
int GHTableCaption::IsA(const char* name) const { return IsAOf(name, "GHTableCaption", *this); }

int GHRuler::IsA(const char* name) const { return IsAOf(name, "GHRuler", *this); }
