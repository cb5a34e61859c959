/*
 * Runs two loosely joined things: a web frame showing one of four help addresses, and on-page tip
 * boxes read from a property file. For the frame, gKind holds the wanted kind and gFrameId the
 * live frame; whichever of Help_Show, a kind button or the frame's own start comes along,
 * Help_LoadPage joins the two. For the tips, VHelpAssistant owns the data and the position in it,
 * VHelpArrow shows one tip and reports presses back, and VHelpInfo shows the longer text. The
 * shared gTipsOff is polled in OnTick, which is also where tips are first loaded.
 */
#include "frontend/fehelp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelmlists.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/ghdocument.h"
#include "gui/gproperty.h"
#include "shell/gmesetup.h"

namespace {

// Stays within 0..3, since both writers check the kind before storing it.
int32_t gKind = 0;
// The frame is remembered by id and looked up on each use, so no pointer to it outlives the
// widget; 0 means no frame.
uint32_t gFrameId = 0;
int32_t gTipsOff = 0;

struct tKind {
  const char* button;
  uint32_t key;
};
// The index is the kind: "<STRATEGY>" is kind 2 and its address key is 54. Reordering the rows
// changes what Help_Show callers get.
constexpr tKind kKinds[4] = {{"<GENERAL>", 30}, {"<SCREENTIPS>", 32}, {"<STRATEGY>", 54}, {"<GLOSSARY>", 2}};
constexpr uint32_t kRequestKey = 29;

// Compares case-sensitively. Lengths are compared first, so when either text pointer is null the
// strings have equal lengths and count as the same.
bool Same(const GString& a, const GString& b) {
  if (a.GetLength() != b.GetLength()) return false;
  const char* x = a.GetText();
  const char* y = b.GetText();
  return !x || !y || std::strcmp(x, y) == 0;
}

GHFrame* HelpFrame() {
  GUI* w = gFrameId ? GGetWidget(gFrameId) : nullptr;
  return w && w->IsA("GHFrame") ? static_cast<GHFrame*>(w) : nullptr;
}

void ShowPart(GUI* part, bool on) {
  if (!part) return;
  part->Enable(on ? 1 : 0);
  part->Show(on ? 1 : 0);
}

// The boxes hear their parts whatever the descriptions say.
void Notify(GUI* parent, const char* name) {
  if (GUI* part = parent ? parent->FindChild(name) : nullptr) part->mStyle |= GS_NOTIFY;
}

int32_t Bottom(const GUI* w) { return w ? w->mBounds.top + w->mBounds.height : 0; }
int32_t Height(const GUI* w) { return w ? w->mBounds.height : 0; }

// ---- the help page's handlers ----

int FrameDestroyed(GUI* frame, int32_t, GEventParam, GEventParam) {
  // A newer frame may have registered itself before the old one goes; the comparison keeps the
  // newer id.
  if (frame->mID == gFrameId) gFrameId = 0;
  return 0;
}

int HelpPage(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget->IsA("GHFrame")) return 0;
  // The id has to be stored before Help_LoadPage, which finds its frame through it. Help_Show
  // relies on this handler to load the kind it chose before changing page.
  gFrameId = widget->mID;
  static_cast<GHFrame*>(widget)->mDefaultPage.Empty();
  widget->AddHandler(GEVENT_DESTROY, FrameDestroyed);
  Help_LoadPage();
  return 0;
}

int HelpRequest(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget->IsA("GHFrame")) return 0;
  const GString url = Help_RequestAddress();
  // An empty address means the format was refused or gave nothing, and the frame is left where it
  // is. This frame is not stored in gFrameId, so the history buttons and the title do not follow
  // it.
  if (url.GetLength()) static_cast<GHFrame*>(widget)->Navigate(url);
  return 0;
}

// The history buttons: idle keeps them enabled while there is a page that way.
template <bool kForward>
int HistoryStep(GUI* button, int32_t type, GEventParam, GEventParam) {
  GHFrame* frame = HelpFrame();
  // Worked out afresh for each event, so a press does not rely on the enabled state set by the
  // last idle; the frame may have changed or gone since.
  const bool can = frame && (kForward ? frame->CanGoForward() : frame->CanGoBack());
  switch (type) {
    case GEVENT_IDLE: button->Enable(can ? 1 : 0); return 0;
    case BEVENT_PRESSED:
      if (can) kForward ? frame->Forward() : frame->Back();
      return 0;
    case GEVENT_SETCURSOR:
      if (button->IsEnabled()) {
        button->SetCursor(13);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// A widget names only this start handler; the press, idle and cursor handlers are added here, one
// set for each direction.
template <bool kForward>
int HistoryBegin(GUI* button, int32_t, GEventParam, GEventParam) {
  button->AddHandler(BEVENT_PRESSED, HistoryStep<kForward>);
  button->AddHandler(GEVENT_IDLE, HistoryStep<kForward>);
  button->AddHandler(GEVENT_SETCURSOR, HistoryStep<kForward>);
  return 0;
}

// The HTML view keeps no document title: the shown page's file name stands for it.
int HelpTitle(GUI* text, int32_t, GEventParam, GEventParam) {
  GHFrame* frame = HelpFrame();
  const char* url = frame ? frame->GetShownURL().GetText() : nullptr;
  std::string name(url ? url : "");
  // A shown address ending in "help/rules.html" gives "rules.html"; one ending in a slash gives an
  // empty title, and one without a slash is shown whole.
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  text->SetText(GString(name.c_str()));
  return 0;
}

int HelpButton(GUI* button, int32_t, GEventParam, GEventParam) {
  const int32_t kind = Help_KindOfButton(button->mName.GetText());
  if (kind < 0) return 0;
  gKind = kind;
  Help_LoadPage();
  return 0;
}

GEventHook gHookPage("GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "VHelp_Page", HelpPage);
GEventHook gHookRequest("GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "VHelp_Request", HelpRequest);
GEventHook gHookNext("GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "VHelp_Next", HistoryBegin<true>);
GEventHook gHookPrev("GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "VHelp_Prev", HistoryBegin<false>);
GEventHook gHookTitle("GText", "GEVENT_IDLE", GEVENT_IDLE, "VHelp_Title", HelpTitle);
GEventHook gHookButton("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "VHelp_Button", HelpButton);

// The masks cover the placement and turning bits that Help_ArrowFlags can set. A new flag in its
// table must be added here too, or it would linger from one tip to the next.
constexpr uint32_t kArrowLayoutMask = LAYOUT_OUTER_BOTTOM | LAYOUT_OUTER_TOP | LAYOUT_OUTER_LEFT | LAYOUT_OUTER_RIGHT |
                                      LAYOUT_LEFT | LAYOUT_RIGHT | LAYOUT_TOP | LAYOUT_BOTTOM;
constexpr uint32_t kArrowStyleMask = SIS_FLIPV | SIS_FLIPH | SIS_ROTATE90 | SIS_ROTATE180 | SIS_ROTATE270;

}  // namespace

// ---- tips files ----

void Help_ReadTips(const char* fileName, tHelpTips* out) {
  *out = tHelpTips();
  GPropertyFile file(fileName);
  if (file.HasSection("MAIN")) {
    file.SelectSection("MAIN");
    file.ReadText("DESCRIPTION", out->description, GString());
    GPoint p;
    // The length test tells an absent DEFPOS from a given one. Without a position
    // hasDefaultPosition stays false and LoadTips leaves the box where its description put it.
    if (file.GetValue("DEFPOS").GetLength() && file.ReadPoint("DEFPOS", p, GPoint(0, 0))) {
      out->hasDefaultPosition = true;
      out->defaultPosition = p;
    }
  }
  const int32_t sections = file.GetSectionCount();
  for (int32_t i = 0; i < sections; ++i) {
    const GString name = file.GetSectionName(i);
    if (Same(name, GString("MAIN"))) continue;
    file.SelectSection(name.GetText());
    tHelpTip tip;
    GString subject;
    file.ReadText("SUBJECT", subject, GString());
    file.ReadText("TIP", tip.text, GString());
    // A section needs both a subject and a text to count as a tip; position, arrow and the longer
    // text may be missing.
    if (subject.GetLength() == 0 || tip.text.GetLength() == 0) continue;
    file.ReadPoint("POS", tip.position, GPoint(0, 0));
    file.ReadInt("ARROW", tip.arrow, 0);
    file.ReadString("MORE", tip.more, GString());
    // Tips are grouped by subject in order of first appearance: sections with subjects A, B, A
    // give A two tips and B one. The pointer is taken after push_back, which may move the
    // elements, and is not kept past this section.
    tHelpSubject* into = nullptr;
    for (tHelpSubject& s : out->subjects)
      if (Same(s.name, subject)) into = &s;
    if (!into) {
      out->subjects.push_back(tHelpSubject{subject, {}});
      into = &out->subjects.back();
    }
    into->tips.push_back(tip);
  }
}

// The value picks a row: 2 gives the outer top and right layout with both flips. Outside 0..7 the
// outputs are not written, so the caller must test the result.
bool Help_ArrowFlags(int32_t arrow, uint32_t* layout, uint32_t* style) {
  static const uint32_t kTable[8][2] = {
      {LAYOUT_OUTER_BOTTOM | LAYOUT_LEFT, 0},
      {LAYOUT_OUTER_TOP | LAYOUT_LEFT, SIS_FLIPV},
      {LAYOUT_OUTER_TOP | LAYOUT_RIGHT, SIS_FLIPV | SIS_FLIPH},
      {LAYOUT_OUTER_BOTTOM | LAYOUT_RIGHT, SIS_FLIPH},
      {LAYOUT_OUTER_RIGHT | LAYOUT_TOP, SIS_ROTATE270 | SIS_FLIPV},
      {LAYOUT_OUTER_RIGHT | LAYOUT_BOTTOM, SIS_ROTATE270},
      {LAYOUT_OUTER_LEFT | LAYOUT_TOP, SIS_ROTATE90},
      {LAYOUT_OUTER_LEFT | LAYOUT_BOTTOM, SIS_ROTATE90 | SIS_FLIPV},
  };
  if (arrow < 0 || arrow > 7) return false;
  *layout = kTable[arrow][0];
  *style = kTable[arrow][1];
  return true;
}

uint32_t Help_KindKey(int32_t kind) { return kind >= 0 && kind < 4 ? kKinds[kind].key : 0; }

int32_t Help_KindOfButton(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < 4; ++i)
    if (std::strcmp(kKinds[i].button, name) == 0) return i;
  return -1;
}

// ---- the help page ----

int Help_Show(int kind) {
  if (kind < 0 || kind > 3) return 0;
  // Set before the page change, because the new page's frame reads it when it begins.
  gKind = kind;
  if (FeIsOnPage("Help", 0))
    Help_LoadPage();
  else
    FeGotoPage("Help", 0, 1);
  return 1;
}

int Help_GetKind() { return gKind; }

void Help_LoadPage() {
  GHFrame* frame = HelpFrame();
  if (!frame) return;
  frame->mDefaultPage.Empty();
  const char* address = Quelm_GetUrl(Help_KindKey(gKind));
  if (!address || !*address) return;
  const GString url(address);
  // Choosing the kind whose address the frame already has does not navigate again.
  if (Same(url, frame->mURL)) return;
  frame->Navigate(url);
}

GString Help_FormatRequest(const char* address) {
  const std::string& persona = gGmeSetupPersona.personaName;
  // A shard id that does not start with a number reads as 0.
  const int32_t shard = static_cast<int32_t>(std::strtol(gGmeSetupPersona.shardId.c_str(), nullptr, 10));
  // The order is fixed: the address format must take a text first and an integer second. The text
  // argument only points into the global persona, which must stay unchanged during the call.
  const FeFormatArg args[2] = {FeFormatArg::Of(persona.c_str()), FeFormatArg::Of(shard)};
  const std::optional<std::string> url = Quelm_FormatAddress(address, args, 2);
  return url ? GString(url->c_str()) : GString();
}

GString Help_RequestAddress() { return Help_FormatRequest(Quelm_GetUrl(kRequestKey)); }

int Help_OpenRequestDialog() {
  GUI* dialog = FeCreateNamedDialog("RequestHelp", "GDialog", nullptr);
  if (!dialog) return 0;
  // The dialog is destroyed here once its modal run ends, and its result is not passed on: 1 says
  // only that it was shown.
  dialog->RunModal();
  GDestroyWidget(dialog);
  return 1;
}

int Help_GetScreenTipsOff() { return gTipsOff; }
// Reduced to 0 or 1 because OnTick looks for a change of value; nothing is hidden or loaded until
// each assistant's next tick.
void Help_SetScreenTipsOff(int off) { gTipsOff = off ? 1 : 0; }

// ---- the boxes ----

int VHelpInfo::IsA(const char* name) const {
  if (name && std::strcmp(name, "VHelpInfo") == 0) return 1;
  return GWidget::IsA(name);
}

void VHelpInfo::ShowText(const GString& text) {
  GUI* t = FindChild("<TEXT>");
  if (t) t->SetText(text);
  // The box ends one cancel button's height below the text: a text at top 10, 60 high, with a
  // button 20 high gives 90. A missing part counts as 0.
  mBounds.height = Bottom(t) + Height(FindChild("<CANCEL>"));
  ShowPart(this, true);
  SetFocus();
}

void VHelpInfo::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child && child == FindChild("<CANCEL>")) {
    ShowPart(this, false);
    return;
  }
  GWidget::OnChildNotify(child, type, a, b);
}

int VHelpInfo::OnKeyDown(int32_t key, int32_t flags) {
  if (key == 1 || key == 28) {
    ShowPart(this, false);
    return 1;
  }
  return GWidget::OnKeyDown(key, flags);
}

int VHelpArrow::IsA(const char* name) const {
  if (name && std::strcmp(name, "VHelpArrow") == 0) return 1;
  return GWidget::IsA(name);
}

bool VHelpArrow::ShowTip(const tHelpSubject& subject, int32_t i) {
  GUI* text = FindChild("<TEXT>");
  GUI* arrow = FindChild("<ARROW>");
  // Everything is checked before the box is touched, so a false result leaves it as it was and the
  // assistant hides it.
  if (!text || !arrow || i < 0 || i >= static_cast<int32_t>(subject.tips.size())) return false;
  const tHelpTip& tip = subject.tips[static_cast<size_t>(i)];
  text->SetText(tip.text);
  // Tips files give page co-ordinates; the box stands inside its assistant.
  const GPoint origin = mParent ? mParent->ClientToScreen(GPoint(0, 0)) : GPoint(0, 0);
  // With the parent's corner at (100, 50), a tip at (300, 200) puts the box at left 200, top 150.
  mBounds.left = tip.position.x - origin.x;
  mBounds.top = tip.position.y - origin.y;
  ShowPart(FindChild("<MORE>"), tip.more.GetLength() > 0);
  GUI* next = FindChild("<NEXT>");
  // On the last tip the button reads as done but still asks for the following index; that index
  // does not exist, so the assistant hides the box.
  const bool last = i == static_cast<int32_t>(subject.tips.size()) - 1;
  if (next) next->SetText(FeTextById(gFeTextProvider.FindTextId(last ? "kTxtDone" : "kTxtNext")));
  BringToTop();
  mBounds.height = Bottom(text) + Height(next) + 5;
  uint32_t layout = 0, style = 0;
  if (Help_ArrowFlags(tip.arrow, &layout, &style)) {
    // The old placement bits are cleared first because the same arrow part serves tip after tip;
    // other layout bits are kept.
    arrow->mLayout = (arrow->mLayout & ~kArrowLayoutMask) | layout;
    if (arrow->IsA("GStaticImage"))
      static_cast<GStaticImage*>(arrow)->mSIStyle =
          (static_cast<GStaticImage*>(arrow)->mSIStyle & ~kArrowStyleMask) | style;
  }
  // -1 means a tip without an arrow. Other values outside the table show the arrow with its
  // previous placement.
  arrow->Show(tip.arrow == -1 ? 0 : 1);
  return true;
}

void VHelpArrow::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child && mAssistant) {
    VHelpAssistant* assistant = mAssistant;
    if (child == FindChild("<NEXT>")) {
      assistant->ShowTip(assistant->GetSelectedSubject(), assistant->mTipIndex + 1);
      return;
    }
    if (child == FindChild("<MORE>")) {
      const int32_t s = assistant->GetSelectedSubject();
      const auto& subjects = assistant->mTips.subjects;
      // The index can lie one past the end after the last tip, and the subjects may have been
      // cleared, so both are checked before the lookup.
      if (s >= 0 && s < static_cast<int32_t>(subjects.size()) && assistant->mTipIndex >= 0 &&
          assistant->mTipIndex < static_cast<int32_t>(subjects[static_cast<size_t>(s)].tips.size())) {
        // "<MORE>" names two parts: the button inside this box and the assistant's own VHelpInfo
        // child, which is the one wanted here.
        GUI* more = assistant->FindChild("<MORE>");
        if (more && more->IsA("VHelpInfo"))
          static_cast<VHelpInfo*>(more)->ShowText(
              subjects[static_cast<size_t>(s)].tips[static_cast<size_t>(assistant->mTipIndex)].more);
      }
      return;
    }
    if (child == FindChild("<CANCEL>")) {
      // Hides only this tip box; the assistant's own "<CANCEL>" turns tips off for the run.
      ShowPart(this, false);
      return;
    }
  }
  GWidget::OnChildNotify(child, type, a, b);
}

int VHelpAssistant::IsA(const char* name) const {
  if (name && std::strcmp(name, "VHelpAssistant") == 0) return 1;
  return GWidget::IsA(name);
}

int VHelpAssistant::Load(GPropertyFile& file) {
  file.ReadString("VHelpAssistant.mFile", mFile, GString());
  return GWidget::Load(file);
}

int VHelpAssistant::Save(GPropertyFile& file) {
  file.WriteString("VHelpAssistant.mFile", mFile.GetText(), "");
  return GWidget::Save(file);
}

int VHelpAssistant::InitParts() {
  const int r = GWidget::InitParts();
  for (const char* name : {"<CANCEL>", "<SHOWTIPS>", "<LIST>"}) Notify(this, name);
  if (VHelpArrow* arrow = GetArrow()) {
    // The back pointer is what lets the tip box ask for the next tip; while it is null, presses go
    // to the base class.
    arrow->mAssistant = this;
    for (const char* name : {"<NEXT>", "<MORE>", "<CANCEL>"}) Notify(arrow, name);
  }
  Notify(FindChild("<MORE>"), "<CANCEL>");
  return r;
}

VHelpArrow* VHelpAssistant::GetArrow() const {
  GUI* a = FindChild("<ARROW>");
  return a && a->IsA("VHelpArrow") ? static_cast<VHelpArrow*>(a) : nullptr;
}

int32_t VHelpAssistant::GetSelectedSubject() const {
  GUI* list = FindChild("<LIST>");
  if (!list || !list->IsA("GListBox")) return 0;
  const int32_t sel = static_cast<GListBox*>(list)->GetCurSel();
  // No selection counts as the first subject; ShowTip still checks the index, so an empty list is
  // harmless.
  return sel < 0 ? 0 : sel;
}

void VHelpAssistant::LoadTips() {
  if (mFile.GetLength() == 0) {
    mTips = tHelpTips();
    return;
  }
  // An mFile of "login" reads "tutor\login.hps". Loading replaces the data only; what is shown is
  // up to ShowDescription and OnTick.
  Help_ReadTips((GString("tutor\\") + mFile + ".hps").GetText(), &mTips);
  if (mTips.hasDefaultPosition) {
    mBounds.left = mTips.defaultPosition.x;
    mBounds.top = mTips.defaultPosition.y;
  }
}

void VHelpAssistant::ShowDescription() {
  if (mTips.description.GetLength() == 0) {
    ShowSubjects();
    return;
  }
  if (GUI* title = FindChild("<TITLE>")) title->SetText(FeTextById(gFeTextProvider.FindTextId("kTxtScreenTips")));
  ShowPart(FindChild("<LIST>"), false);
  ShowPart(FindChild("<ARROW>"), false);
  GUI* description = FindChild("<DESCRIPTION>");
  if (description) {
    description->SetText(mTips.description);
    description->Show(1);
  }
  GUI* show = FindChild("<SHOWTIPS>");
  ShowPart(show, true);
  mBounds.height = Bottom(description) + Height(show) + 30;
}

void VHelpAssistant::ShowSubjects() {
  ShowPart(FindChild("<SHOWTIPS>"), false);
  if (GUI* description = FindChild("<DESCRIPTION>")) description->Show(0);
  if (GUI* title = FindChild("<TITLE>")) title->SetText(FeTextById(gFeTextProvider.FindTextId("kTxtHowTo")));
  GUI* list = FindChild("<LIST>");
  if (list && list->IsA("GListBox")) {
    auto* box = static_cast<GListBox*>(list);
    ShowPart(box, true);
    box->RemoveAll();
    for (const tHelpSubject& s : mTips.subjects) box->AddItem(GListItem(s.name));
    box->SelectItem(0, 1);
    // The box shrinks to its rows but never grows past the list: with the list at top 50 and
    // bottom 200, 4 rows of 15 give 110, while 12 rows would reach 230 and give 200.
    const int32_t h = box->mBounds.top + box->GetRowCount() * box->mRowHeight;
    mBounds.height = h < Bottom(box) ? h : Bottom(box);
  }
  ShowTip(0, 0);
}

void VHelpAssistant::ShowTip(int32_t subject, int32_t tip) {
  // Stored even when no such tip exists, which is how the index comes to stand past the end after
  // the last tip.
  mTipIndex = tip;
  VHelpArrow* arrow = GetArrow();
  if (!arrow) return;
  const bool shown = subject >= 0 && subject < static_cast<int32_t>(mTips.subjects.size()) &&
                     arrow->ShowTip(mTips.subjects[static_cast<size_t>(subject)], tip);
  ShowPart(arrow, shown);
}

void VHelpAssistant::CancelTips() {
  // Empty subjects make OnTick keep the assistant hidden, even if ticks run while the message box
  // is up and the flag is not yet set.
  mTips.subjects.clear();
  ShowPart(this, false);
  FeMessageBox(kFeBoxOk, FeTextById(gFeTextProvider.FindTextId("kTxtScreenTipCancel")), GString());
  gTipsOff = 1;
}

void VHelpAssistant::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  // mSeenOff starts at 1 and the flag at 0, so the first tick sees a change and loads the file.
  // Turning tips back on reads it again, as turning them off cleared the subjects.
  if (gTipsOff != mSeenOff) {
    mSeenOff = gTipsOff;
    mTips.subjects.clear();
    ShowPart(this, false);
    if (!gTipsOff && mFile.GetLength()) {
      LoadTips();
      ShowDescription();
    }
  }
  // Visibility is decided anew on each tick and overrides other calls. A file with a description
  // but no subjects therefore stays hidden.
  bool on = !gTipsOff && !mTips.subjects.empty();
  if (on && mParent && mParent->IsA("VInterface") && static_cast<VInterface*>(mParent)->GetExitCode()) on = false;
  if (on) {
    GUI* modal = GGetModalWidget();
    // Another modal widget hides the tips, unless it is the assistant itself or contains it.
    if (modal && modal != this && !HasAncestor(modal)) on = false;
  }
  ShowPart(this, on);
}

void VHelpAssistant::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && type == BEVENT_PRESSED) {
    if (child == FindChild("<CANCEL>")) {
      CancelTips();
      return;
    }
    if (child == FindChild("<SHOWTIPS>")) {
      ShowSubjects();
      return;
    }
  }
  if (child && type == LEVENT_SELCHANGED && child == FindChild("<LIST>")) {
    // A newly chosen subject starts at its first tip.
    ShowTip(GetSelectedSubject(), 0);
    return;
  }
  GWidget::OnChildNotify(child, type, a, b);
}

int VHelpAssistant::OnKeyDown(int32_t key, int32_t flags) {
  if (key == 1 && (flags & 0xFF) == 0) {
    CancelTips();
    return 1;
  }
  return GWidget::OnKeyDown(key, flags);
}

int VHelpDebugEditMnu::IsA(const char* name) const {
  if (name && std::strcmp(name, "VHelpDebugEditMnu") == 0) return 1;
  return GMenu::IsA(name);
}

// These names must match the strings in IsA, which the casts above test before using a part as one
// of these classes.
GREGISTER_CLASS(VHelpInfo, "VHelpInfo", "GWidget");
GREGISTER_CLASS(VHelpArrow, "VHelpArrow", "GWidget");
GREGISTER_CLASS(VHelpAssistant, "VHelpAssistant", "GWidget");
