#include "frontend/femsgbox.h"

#include <chrono>
#include <iterator>
#include <vector>

#include "audio/audio.h"

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/fetext.h"
#include "db/dbserver.h"
#include "gui/gbutton.h"
#include "gui/gdialog.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "gui/gstatictext.h"
#include "gui/gui.h"
#include "host/registry.h"
#include "platform/thread.h"
#include "shell/krvpc.h"
#include "shell/textsys.h"

namespace {

FeBoxAnswerer gAnswerer = nullptr;
int64_t (*gWaitClock)() = nullptr;

int64_t NowMs() {
  if (gWaitClock) return gWaitClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t TextIdOf(const char* key) { return gFeTextProvider.FindTextId(key); }

// One row of the style table: the caption key and result of each button (no key: hidden) and
// the dialog style.
struct tBoxStyle {
  const char* caption[3];
  int32_t result[3];
  uint32_t dialogStyle;
};

const tBoxStyle* StyleRow(int32_t low) {
  static const tBoxStyle kRows[] = {
      {{nullptr, "kTxtOK", nullptr}, {0, 2, 0}, DS_OK | DS_CANCEL},                   // 1
      {{nullptr, "kTxtCancel", nullptr}, {0, 3, 0}, DS_CANCEL},                       // 2
      {{"kTxtOK", nullptr, "kTxtCancel"}, {2, 0, 3}, DS_OK | DS_CANCEL},              // 3
      {{"kTxtYes", nullptr, "kTxtNo"}, {2, 0, 3}, DS_OK | DS_CANCEL},                 // 4
      {{nullptr, nullptr, nullptr}, {0, 0, 0}, 0},                                    // 5
      {{nullptr, "kTxtQuit", nullptr}, {0, 3, 0}, DS_CANCEL},                         // 6
      {{"kTxtYes", "kTxtNo", "kTxtContinue"}, {2, 3, 4}, DS_CANCEL},                  // 7
      {{nullptr, "kTxtDone", nullptr}, {0, 2, 0}, DS_OK | DS_CANCEL},                 // 8
      {{"kTxtContinue", nullptr, "kTxtCancel"}, {2, 0, 3}, DS_OK | DS_CANCEL},        // 9
  };
  return low >= 1 && low <= 9 ? &kRows[low - 1] : nullptr;
}

// Styles 1 and 8 have a single answer: a cancel ends them as that answer.
int CancelCountsAsOk(GUI* box, int32_t type, GEventParam a, GEventParam b) {
  if (type != GEVENT_EXIT || a != kFeBoxSecond) return 0;
  box->DispatchEvent(GEVENT_EXIT, kFeBoxFirst, b);
  return 1;
}

int ButtonPressed(GUI* button, int32_t type, GEventParam, GEventParam) {
  if (type == BEVENT_PRESSED && button->mUserData != 0 && button->mParent)
    button->mParent->EndModal(static_cast<int32_t>(button->mUserData), button->mID);
  return 0;
}

void ShowPart(GUI* part, bool show) {
  part->Show(show ? 1 : 0);
  part->Enable(show ? 1 : 0);
}

GText* TextPart(GUI* box, const char* name) {
  GUI* part = box->FindChild(name);
  return part && part->IsA("GText") ? static_cast<GText*>(part) : nullptr;
}

GEditText* EditPart(GUI* box) {
  GUI* part = box->FindChild("<EDIT>");
  return part && part->IsA("GEditText") ? static_cast<GEditText*>(part) : nullptr;
}

GUI* BoxParent() { return gFePage; }

// "" counts as no text, as a missing one does.
bool Blank(const GString& s) { return s.GetLength() == 0; }

// The part's own switch: the box itself stays hidden until its run opens it.
bool Shown(const GUI* part) { return (part->mStyle & GS_HIDE) == 0; }

int32_t RunModal(GUI* box, FeBoxStart start, int32_t style, const GString* text);

// What every box call shares: make "Generic", set it up, keep the user data, run, destroy.
int RunBox(int32_t style, const GString& text, const GString& title, FeBoxStart start, float timeOut,
           intptr_t user, const tFeButtonTable* buttons, void (*afterRun)(GUI* box, int32_t result, void* out),
           void (*beforeRun)(GUI* box, void* in), void* context) {
  GMsgBox* box = GMsgBox::Create(GString("system\\GDialogs.gui"), GString("Generic"), GString("GMsgBox"),
                                 BoxParent(), text, title);
  if (!box) return kFeBoxFailed;
  if (!FeSetupMessageBox(box, style, text, title, buttons)) {
    GDestroyWidget(box);
    return kFeBoxFailed;
  }
  box->SetUserData(user);
  if (timeOut != 0.0f) box->mTimeOut = timeOut;
  if (beforeRun) beforeRun(box, context);
  // The log names a box by its text's key, or its title's where the text has none.
  const int32_t result = RunModal(box, start, style, text.GetTextId() ? &text : &title);
  if (afterRun) afterRun(box, result, context);
  GDestroyWidget(box);
  return result;
}

struct tInput {
  const char* initial;
  uint32_t maxChars;
  uint32_t filter;
  GString* output;
};

}  // namespace

void FeSetBoxAnswerer(FeBoxAnswerer answerer) { gAnswerer = answerer; }

namespace {
// A box's name in the log when it opens and when it closes (a message box with a text's key):
// what a maintainer reads to follow a session, and what the smoke tests wait on before they press
// a box's keys. A text without a key is left out: it may hold what a player typed.
std::string BoxLabel(const GUI* box, const GString* text) {
  std::string label = "Box ";
  label += box->mName.GetText() ? box->mName.GetText() : "";
  if (text && text->GetTextId()) label += std::string(" (") + text->GetTextKey() + ")";
  return label;
}
}  // namespace

int32_t FeRunModalBox(GUI* box, FeBoxStart start, int32_t style) { return RunModal(box, start, style, nullptr); }

namespace {
int32_t RunModal(GUI* box, FeBoxStart start, int32_t style, const GString* text) {
  if (!box) return kFeBoxFailed;
  struct tRun {
    GUI* box;
    FeBoxStart start;
    int32_t style;
    std::string label;
  };
  // One entry a run, found by its box: a dialog that opens a box of its own while it opens (a wait
  // for the database) runs that box before its own start is read, so a single slot would hand the
  // dialog the inner box's start.
  static thread_local std::vector<tRun> runs;
  const std::string label = BoxLabel(box, text);
  runs.push_back({box, start, style, label});
  const int32_t result = box->RunModal([](GUI* b) {
    tRun mine{b, nullptr, 0, BoxLabel(b, nullptr)};
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->box == b) {
        mine = *it;
        break;
      }
    // Before the start: some starts run the box's whole wait themselves.
    KrvPc_LogLine((mine.label + " opens").c_str());
    if (mine.start) mine.start(b);
    if (gAnswerer && b->mResult == 0) {
      if (const int32_t answer = gAnswerer(b, mine.style)) {
        if (b->mResult == 0) b->EndModal(answer);
      }
    }
  });
  KrvPc_LogLine((label + " closes").c_str());
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    if (it->box == box) {
      runs.erase(std::next(it).base());
      break;
    }
  return result;
}
}  // namespace

void FeSetWaitClock(int64_t (*nowMs)()) { gWaitClock = nowMs; }

int FeSetupMessageBox(GUI* box, int32_t style, const GString& text, const GString& title,
                      const tFeButtonTable* buttons) {
  if (!box) return 0;
  GUI* button[3] = {box->FindChild("<B1>"), box->FindChild("<B2>"), box->FindChild("<B3>")};
  if (!button[0] || !button[1] || !button[2]) return 0;
  const int32_t low = style & 0xFF;
  if (low == kFeBoxButtons && !buttons) return 0;
  GDialog* dialog = box->IsA("GDialog") ? static_cast<GDialog*>(box) : nullptr;

  if (const tBoxStyle* row = StyleRow(low)) {
    for (int i = 0; i < 3; ++i) {
      const bool used = row->caption[i] != nullptr;
      ShowPart(button[i], used);
      if (!used) continue;
      button[i]->SetText(FeTextById(TextIdOf(row->caption[i])));
      button[i]->SetUserData(row->result[i]);
    }
    if (dialog) dialog->mDialogStyle = row->dialogStyle;
  } else if (low == kFeBoxButtons) {
    for (int i = 0; i < 3; ++i) {
      const bool used = !Blank(buttons->text[i]);
      ShowPart(button[i], used);
      if (!used) continue;
      button[i]->SetText(buttons->text[i]);
      button[i]->SetUserData(kFeBoxButton1 + i);
    }
    if (dialog) dialog->mDialogStyle = buttons->dialogStyle;
  }
  if (low == kFeBoxOk || low == kFeBoxDone) box->AddHandler(GEVENT_EXIT, CancelCountsAsOk);
  if (low == kFeBoxWait) box->SetCursor(2);

  bool anyShown = false;
  for (GUI* b : button)
    if (Shown(b)) {
      b->AddHandler(BEVENT_PRESSED, ButtonPressed);
      anyShown = true;
    }
  if (!anyShown) box->mBounds.height -= button[0]->mBounds.height;

  GText* titlePart = TextPart(box, "<TITLE>");
  if (titlePart) titlePart->SetText(title);
  if (GText* textPart = TextPart(box, "<TEXT>")) {
    // Without a title the text takes the title's line.
    GUI* titleAny = box->FindChild("<TITLE>");
    if (Blank(title) && titleAny) {
      textPart->mBounds.top -= titleAny->mBounds.height;
      box->mBounds.height -= titleAny->mBounds.height;
    }
    textPart->SetText(text);
    if (style & kFeBoxLeftText) textPart->mTextStyle &= ~(TS_RIGHT | TS_CENTER);
    // Twice: the first pass sizes the text, the second places it by that size.
    textPart->ApplyLayout(textPart->mLayout);
    textPart->ApplyLayout(textPart->mLayout);
    box->mBounds.height += textPart->mBounds.height;
  }
  if (GEditText* edit = EditPart(box)) {
    GText* textPart = TextPart(box, "<TEXT>");
    if ((style & kFeBoxInput) && textPart) {
      edit->mBounds.top = textPart->mBounds.GetBottom() + 8;
      edit->mBounds.left = textPart->mBounds.left;
      edit->mBounds.width = textPart->mBounds.width;
      edit->mBounds.height = textPart->mBounds.height;
      box->mBounds.height += edit->mBounds.height + 16;
      ShowPart(edit, true);
    } else {
      ShowPart(edit, false);
    }
  }
  return 1;
}

int FeMessageBox(int32_t style, const GString& text, const GString& title, FeBoxStart start, float timeOut,
                 intptr_t user, const tFeButtonTable* buttons) {
  return RunBox(style, text, title, start, timeOut, user, buttons, nullptr, nullptr, nullptr);
}

int FeMessageBoxById(int32_t style, int32_t textId, int32_t titleId, FeBoxStart start, float timeOut,
                     intptr_t user, const tFeButtonTable* buttons) {
  return FeMessageBox(style, FeTextById(textId), FeTextById(titleId), start, timeOut, user, buttons);
}

int FeInputBox(int32_t style, const GString& text, const GString& title, GString& output, const char* initial,
               uint32_t maxChars, uint32_t filter, FeBoxStart start, intptr_t user) {
  if ((style & 0xFF) == 0) style |= kFeBoxOkCancel;
  style |= kFeBoxInput;
  tInput input{initial, maxChars, filter, &output};
  return RunBox(
      style, text, title, start, 0.0f, user, nullptr,
      [](GUI* box, int32_t result, void* context) {
        GEditText* edit = EditPart(box);
        if (result == kFeBoxFirst && edit) *static_cast<tInput*>(context)->output = edit->GetText();
      },
      [](GUI* box, void* context) {
        GEditText* edit = EditPart(box);
        if (!edit) return;
        const auto* in = static_cast<tInput*>(context);
        if (in->initial) edit->SetText(GString(in->initial));
        if (in->maxChars) edit->SetMaxChars(in->maxChars);
        edit->mFilter = in->filter;
      },
      &input);
}

int FeInputBoxById(int32_t style, int32_t textId, int32_t titleId, GString& output, const char* initial,
                   uint32_t maxChars, uint32_t filter, FeBoxStart start, intptr_t user) {
  return FeInputBox(style, FeTextById(textId), FeTextById(titleId), output, initial, maxChars, filter, start,
                    user);
}

uint32_t FeRequestWaitLimit() {
  uint32_t seconds = 0;
  if (!host::RegGetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit", seconds) ||
      seconds == 0)
    seconds = 60;
  return seconds * 1000u;
}

namespace {
// The request has run past the limit: the database layer gives it up and writes 4 into the word,
// so no late answer writes it after the waiter has gone.
void GiveUpIfLate(DbStatusWord* status, int64_t started) {
  if (status->load() == DB_TASK_EXECUTING && NowMs() - started >= static_cast<int64_t>(FeRequestWaitLimit()))
    DbTimeOutRequest(status);
}
}  // namespace

void FeWaitStatusLoop(GUI* box) {
  GUI* cursorOwner = box ? box : BoxParent();
  const int32_t previous = cursorOwner ? cursorOwner->SetCursor(2) : 0;
  auto* status = box ? reinterpret_cast<DbStatusWord*>(box->mUserData) : nullptr;
  const int64_t started = NowMs();
  while (status && status->load() == DB_TASK_EXECUTING) {
    GUpdate(box);
    SYS_sleep(50);
    GiveUpIfLate(status, started);
  }
  if (cursorOwner) cursorOwner->SetCursor(previous);
  if (box) box->EndModal(kFeBoxFirst);
}

int FeWaitForRequest(DbStatusWord* status, int32_t textId, int32_t titleId, int showError,
                     const tFeErrorOverride* errors) {
  if (!status) return 0;
  if (status->load() == DB_TASK_EXECUTING)
    FeMessageBoxById(kFeBoxWait, textId, titleId, FeWaitStatusLoop, 0.0f, reinterpret_cast<intptr_t>(status));
  const intptr_t value = status->load();
  if (!DbIsStatusCode(value) || value == DB_SUCCESS) return 1;
  if (showError) {
    const tFeErrorOverride fallback[2] = {{DB_FAILURE, FeErrorTextId(DB_FAILURE)}, {0, 0}};
    FeShowDbStatusError(value, FeTextById(titleId), errors ? errors : fallback);
  }
  return 0;
}

int32_t FeWaitForPending(DbStatusWord* status, uint32_t milliseconds, GUI* widget) {
  GUI* target = widget ? widget : BoxParent();
  const int32_t previous = target ? target->SetCursor(2) : 0;
  const int64_t started = NowMs();
  while (status && status->load() == DB_TASK_EXECUTING) {
    if (target) GUpdate(target);
    SYS_sleep(milliseconds);
    GiveUpIfLate(status, started);
  }
  if (target) target->SetCursor(previous);
  return previous;
}

namespace {
int DiscPromptBox(int32_t style, const char* text) { return FeMessageBox(style, GString(text), GString("")); }
const tAudioPromptHooks kDiscPrompt = {DiscPromptBox};
}  // namespace

void FeMsgBox_Install() { Audio_SetPromptHooks(&kDiscPrompt); }
