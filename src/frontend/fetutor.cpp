/*
 * Runs step-by-step tutorials in a box that sits on the current page. Tutor_AttachToPage finds or
 * makes the box and loads the tutorial named in gPlayerOptions, whose steps come from a property
 * file. OnTick shows the box only on the page its step names and drives time-outs, while SendEvent
 * reports game events that may complete the step; both lead to Advance. When a page goes away, the
 * box's destructor writes the name and step back to the options, and the next page's box resumes
 * from there.
 */
#include "frontend/fetutor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gbutton.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "shell/gmesetup.h"

namespace {

// Id of the box that SendEvent talks to, 0 for none. An id is kept instead of a pointer, and Get
// looks it up afresh on each call.
uint32_t gTutorId = 0;

// Serves as both the child names in the box's layout and the values a step's mArrow may hold. The
// index is shared with mArrowIds.
const char* const kArrowParts[8] = {"<BL>", "<BR>", "<TL>", "<TR>", "<LB>", "<RB>", "<LT>", "<RT>"};
constexpr const char* kDefaultUI = "view.tutor.newbie";

// Null counts as the empty string on both sides, so a missing event value matches an empty
// condition.
bool Same(const GString& a, const char* b) {
  const char* t = a.GetText();
  return std::strcmp(t ? t : "", b ? b : "") == 0;
}

GString FileOf(const char* name) { return GString("tutor\\") + name + ".ttr"; }

// An empty name means no tutorial is stored. Every call also saves the player options, and a name
// too long for the field is cut.
void StoreInOptions(const char* name, int32_t step) {
  std::snprintf(gPlayerOptions.tutorName, sizeof gPlayerOptions.tutorName, "%s", name ? name : "");
  gPlayerOptions.tutorStep = step;
  GmeSetup_SavePlayerOptions(nullptr);
}

void SetPartText(GUI* part, const GString& text) {
  if (part) part->SetText(text);
}

void ShowPart(GUI* part, bool on) {
  if (!part) return;
  part->Enable(on ? 1 : 0);
  part->Show(on ? 1 : 0);
}

}  // namespace

// The name becomes part of a path in FileOf, so only alphanumeric characters and underscores pass;
// separators and dots are refused. A length of 255 is accepted, 256 is not.
bool Tutor_IsValidName(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* c = name; *c; ++c, ++n)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return n <= 255;
}

VTutor::VTutor(GUI* parent) : GWidget(parent) {}

VTutor::~VTutor() {
  // The next page's box goes on from the same step.
  // A box that never held a tutorial leaves the stored one alone: the login page's box is made
  // before the persona's options, and their tutorial, are read.
  if (HasTutorial() && mIndex >= 0 && mIndex < static_cast<int32_t>(mSteps.size())) {
    StoreInOptions(mName.GetText(), mIndex);
  } else if (mLoaded && gPlayerOptions.tutorName[0]) {
    StoreInOptions("", 0);
  }
  // Another page's box may have registered itself already, so the id is cleared only while it is
  // still this one.
  if (gTutorId == mID) gTutorId = 0;
}

// Get and Tutor_AttachToPage rely on this answer before they cast a widget to VTutor.
int VTutor::IsA(const char* name) const {
  if (name && std::strcmp(name, "VTutor") == 0) return 1;
  return GWidget::IsA(name);
}

VTutor* VTutor::Get() {
  GUI* w = gTutorId ? GGetWidget(gTutorId) : nullptr;
  return w && w->IsA("VTutor") ? static_cast<VTutor*>(w) : nullptr;
}

// Drops the steps and destroys the child widgets, so the cached part ids must be zeroed with them.
// mLoaded stays set, which lets the destructor know that this box once held a tutorial.
void VTutor::Empty() {
  mIndex = 0;
  mSteps.clear();
  while (GetChildCount()) GDestroyWidget(GetChild(0, GORDER_ID));
  mArrowId = mMessageId = mStepId = mNextId = mCancelId = mTitleId = mMoreId = 0;
  for (uint32_t& id : mArrowIds) id = 0;
  mName.Empty();
  mTicks = 0;
}

void VTutor::FindParts() {
  mArrowId = FindChildId("<ARROW>");
  mMessageId = FindChildId("<MESSAGE>");
  mStepId = FindChildId("<STEP>");
  mNextId = FindChildId("<NEXT>");
  mCancelId = FindChildId("<CANCEL>");
  mTitleId = FindChildId("<TUTTITLE>");
  mMoreId = FindChildId("<MORE>");
  for (int i = 0; i < 8; ++i) mArrowIds[i] = FindChildId(kArrowParts[i]);
  // The box hears its buttons whatever their descriptions say.
  for (uint32_t id : {mNextId, mCancelId, mMoreId})
    if (GUI* b = Part(id)) b->mStyle |= GS_NOTIFY;
}

// Replaces whatever the box holds. The old tutorial is emptied before the name is checked, so a
// bad name returns 0 and leaves the box empty. A file without steps still returns 1.
int VTutor::LoadTutorial(const char* name, int32_t startStep) {
  if (gTutorId == 0 && mID) gTutorId = mID;
  if (HasTutorial() || GetChildCount()) Empty();
  if (!Tutor_IsValidName(name)) return 0;
  SetName(GString("Tutorial"));
  mName.Assign(name);
  mLoaded = true;
  {
    GPropertyFile file(FileOf(name).GetText());
    file.SelectSection("GLOBAL");
    file.ReadText("mTitle", mTitle, GString());
    file.ReadString("mUI", mUI, GString(kDefaultUI));
    if (mUI.GetLength() == 0) mUI.Assign(kDefaultUI);
    // Steps are sections named "0", "1", "2" and so on, and the first missing number ends the
    // list: with 0, 1 and 3 present, two steps load.
    for (int32_t i = 0;; ++i) {
      char section[16];
      std::snprintf(section, sizeof section, "%d", i);
      if (!file.HasSection(section)) break;
      file.SelectSection(section);
      tTutorStep step;
      file.ReadString("mScreen", step.screen, GString());
      file.ReadText("mMessage", step.message, GString());
      file.ReadPoint("mPosition", step.position, GPoint(0, 0));
      file.ReadString("mArrow", step.arrow, GString());
      file.ReadString("mCompleteOn", step.completeOn, GString());
      file.ReadString("mCompleteIf", step.completeIf, GString());
      file.ReadText("mMore", step.more, GString());
      mSteps.push_back(step);
    }
  }
  if (GetChildCount() == 0 && SetChildrenFileName(mUI.GetText())) {
    CreateChildren(1);
    BroadcastBegin();  // only the new parts: the box itself has begun
  }
  // The parts must exist and their ids be known before ShowStep, which fills them through those
  // ids.
  FindParts();
  ShowStep(startStep);
  return 1;
}

// Fills the parts from one step and restarts its clock. An index outside the list changes nothing,
// and a part the layout lacks is skipped.
void VTutor::ShowStep(int32_t index) {
  const auto count = static_cast<int32_t>(mSteps.size());
  if (index < 0 || index >= count) return;
  mIndex = index;
  mTicks = 0;
  const tTutorStep& step = mSteps[static_cast<size_t>(index)];
  const bool last = index == count - 1;
  ShowPart(Part(mMoreId), step.more.GetLength() > 0);
  SetPartText(Part(mTitleId), mTitle);
  if (GUI* message = Part(mMessageId)) {
    // The width is set before the text and the bounds are read back afterwards, so the box follows
    // the message's size after SetText. A message 300 high gives a box 428 high, and the box is
    // never narrower than 360.
    message->mBounds.width = 360;
    message->SetText(step.message);
    mBounds.width = message->mBounds.width > 360 ? message->mBounds.width : 360;
    mBounds.height = message->mBounds.height + 128;
  }
  if (GUI* number = Part(mStepId)) {
    char text[32];
    if (last)
      std::snprintf(text, sizeof text, "Finished!");
    else
      std::snprintf(text, sizeof text, "STEP %d/%d", index + 1, count);
    number->SetText(GString(text));
  }
  ShowPart(Part(mCancelId), !last);
  if (GUI* next = Part(mNextId)) {
    next->SetText(FeTextById(gFeTextProvider.FindTextId(last ? "kTxtDone" : "kTxtNext")));
    // Next shows only where pressing it is the way on: on the last step, where it reads as done,
    // or when the step completes on "nextstep".
    ShowPart(next, last || Same(step.completeOn, "nextstep"));
  }
  for (int i = 0; i < 8; ++i) {
    GUI* arrow = Part(mArrowIds[i]);
    if (arrow) arrow->Show(Same(step.arrow, kArrowParts[i]) ? 1 : 0);
  }
  mBounds.left = step.position.x;
  mBounds.top = step.position.y;
}

bool VTutor::IsStepComplete(const char* name, const char* value) const {
  if (mIndex < 0 || mIndex >= static_cast<int32_t>(mSteps.size()) || !name) return false;
  const tTutorStep& step = mSteps[static_cast<size_t>(mIndex)];
  // Judged before the page test, so a screen change can complete the step even when the current
  // page is no longer the step's own.
  if (Same(step.completeOn, "screenchange")) return Same(step.completeOn, name) && Same(step.completeIf, value);
  if (!FeIsOnPage(step.screen.GetText(), 0)) return false;
  if (!Same(step.completeOn, name)) return false;
  if (Same(step.completeOn, "timeout")) {
    if (!value || !*value) return false;
    const char* limit = step.completeIf.GetText();
    // Compared as numbers, so "12" passes a limit of "5", which a text compare would refuse. An
    // empty limit counts as 0 and passes at once.
    return std::atoi(value) >= std::atoi(limit ? limit : "0");
  }
  return Same(step.completeIf, value);
}

// Moves by a relative count, which may be negative. With 5 steps, going 1 on from index 4 parks
// the index at 5, while landing below 0 or above 5 ends the tutorial right here.
void VTutor::Advance(int32_t steps) {
  const int32_t next = mIndex + steps;
  if (next < 0 || next > static_cast<int32_t>(mSteps.size())) {
    EndTutorial();
    return;
  }
  // An index equal to the count shows nothing: the next tick ends the tutorial.
  if (next == static_cast<int32_t>(mSteps.size())) {
    mIndex = next;
    return;
  }
  ShowStep(next);
}

// Clears the stored name as well, so the next page's box doesn't bring the tutorial back.
void VTutor::EndTutorial() {
  StoreInOptions("", 0);
  Empty();
  Enable(0);
  Show(0);
}

void VTutor::SendEvent(const char* name, const char* value) {
  VTutor* tutor = Get();
  if (!tutor || !tutor->HasTutorial()) return;
  if (tutor->IsStepComplete(name, value)) tutor->Advance(1);
}

int VTutor::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == kFeEventTutorStep) {
    // The first parameter is the number of steps to move; the Next button sends 1.
    if (HasTutorial()) Advance(static_cast<int32_t>(a));
    return 1;
  }
  return GWidget::HandleEvent(type, a, b);
}

void VTutor::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child) {
    // A part missing from the layout has id 0, so the id is also tested for being set. The same
    // holds for the two buttons below.
    if (child->mID == mMoreId && mMoreId) {
      if (mIndex >= 0 && mIndex < static_cast<int32_t>(mSteps.size())) {
        const GString& more = mSteps[static_cast<size_t>(mIndex)].more;
        if (more.GetLength()) FeMessageBox(kFeBoxDone, more, mTitle);
      }
      return;
    }
    if (child->mID == mNextId && mNextId) {
      // Goes through the event to HandleEvent, which makes the move with Advance.
      PostEvent(kFeEventTutorStep, 1, 0);
      return;
    }
    if (child->mID == mCancelId && mCancelId) {
      EndTutorial();
      mTicks = 0;
      return;
    }
  }
  GWidget::OnChildNotify(child, type, a, b);
}

void VTutor::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  if (!HasTutorial()) {
    Enable(0);
    Show(0);
    return;
  }
  mTicks += elapsed;
  // True once Advance has parked the index at the count, and also when the file had no steps. It
  // must come before the step is read from the list.
  if (mIndex >= static_cast<int32_t>(mSteps.size())) {
    EndTutorial();
    return;
  }
  const tTutorStep& step = mSteps[static_cast<size_t>(mIndex)];
  if (FeIsOnPage(step.screen.GetText(), 0)) {
    Enable(1);
    Show(1);
    BringToTop();
    char seconds[16];
    // Rounded to the nearest second, so a limit of 2 is reached after about 1.5 seconds.
    std::snprintf(seconds, sizeof seconds, "%d", static_cast<int>(std::lround(GTicksToSeconds(mTicks))));
    if (IsStepComplete("timeout", seconds)) Advance(1);
  } else {
    Enable(0);
    Show(0);
    // Leaving the page restarts the count: a time-out needs one unbroken stay on the step's page.
    mTicks = 0;
  }
}

// Adds a step for the current page that waits for Next; a position outside the list appends it.
// Only the list changes: the index and the shown parts stay as they are.
void VTutor::InsertStep(int32_t before) {
  tTutorStep step;
  step.screen = FeGetPageName();
  step.completeOn.Assign("nextstep");
  if (before < 0 || before >= static_cast<int32_t>(mSteps.size()))
    mSteps.push_back(step);
  else
    mSteps.insert(mSteps.begin() + before, step);
}

void VTutor::RemoveStep(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(mSteps.size())) mSteps.erase(mSteps.begin() + index);
}

// Writes the tutorial back under the section and key names LoadTutorial reads. Returns 0 for a box
// without a tutorial, an invalid name or a read-only file.
int VTutor::SaveTutorial() {
  if (!HasTutorial() || !Tutor_IsValidName(mName.GetText())) return 0;
  GPropertyFile file(FileOf(mName.GetText()).GetText());
  if (file.IsReadOnly()) return 0;
  // Starting from an empty file keeps sections of removed steps from being loaded again.
  file.Clear();
  auto put = [&file](const char* key, const char* value, const char* type) {
    file.SetValue(key, value ? value : "", type, nullptr, 0);
  };
  file.SelectSection("GLOBAL");
  // Entries of type TEXT are written by their text key, not by the text on display.
  put("mTitle", mTitle.GetTextKey(), "TEXT");
  put("mUI", mUI.GetText(), "STR");
  for (size_t i = 0; i < mSteps.size(); ++i) {
    const tTutorStep& s = mSteps[i];
    char section[24];
    std::snprintf(section, sizeof section, "%zu", i);
    file.SelectSection(section);
    char pos[40];
    std::snprintf(pos, sizeof pos, "[%d, %d]", s.position.x, s.position.y);
    put("mScreen", s.screen.GetText(), "STR");
    put("mMessage", s.message.GetTextKey(), "TEXT");
    put("mPosition", pos, "POS");
    put("mArrow", s.arrow.GetText(), "STR");
    put("mCompleteOn", s.completeOn.GetText(), "STR");
    put("mCompleteIf", s.completeIf.GetText(), "STR");
    put("mMore", s.more.GetTextKey(), "TEXT");
  }
  file.Flush();
  // A file that still counts as changed after the flush is reported as not saved.
  return file.IsChanged() ? 0 : 1;
}

// Reuses a VTutor already among the page's children, else makes one that starts disabled and
// hidden until OnTick finds its step's page.
void Tutor_AttachToPage(GUI* page) {
  if (!page) return;
  VTutor* tutor = nullptr;
  for (uint32_t i = 0; i < page->GetChildCount() && !tutor; ++i) {
    GUI* child = page->GetChild(i, GORDER_ID);
    if (child && child->IsA("VTutor")) tutor = static_cast<VTutor*>(child);
  }
  if (!tutor) {
    tutor = new VTutor(page);
    tutor->mStyle |= GS_DISABLE | GS_HIDE;
  }
  // Registered before loading, so this page's box takes over from an earlier one.
  gTutorId = tutor->mID;
  const char* stored = gPlayerOptions.tutorName;
  if (stored[0] && Tutor_IsValidName(stored)) {
    if (!tutor->LoadTutorial(stored, gPlayerOptions.tutorStep)) tutor->Empty();
  } else {
    // A stored name that could not be a file of ours is dropped rather than opened.
    if (stored[0]) StoreInOptions("", 0);
    tutor->Empty();
  }
}

// Stores the name at step 0 and lets the attach load it from the options. The result 1 says only
// that the name was valid; without a current page the tutorial waits in the options for the next
// attach.
int Tutor_Start(const char* name) {
  if (!Tutor_IsValidName(name)) return 0;
  StoreInOptions(name, 0);
  Tutor_AttachToPage(GGetWidget(VInterface::GetCurrentId()));
  return 1;
}
