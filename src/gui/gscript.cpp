#include "gui/gscript.h"

#include <cstring>

#include "gui/gclass.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"

GREGISTER_CLASS(GScript, "GScript", nullptr);

const GValueName kGScriptStyleNames[] = {
    {"SCS_TRIGGERONLOAD", 0, SCS_TRIGGERONLOAD},
    {"SCS_TRIGGERONEXIT", 0, SCS_TRIGGERONEXIT},
    {"SCS_TRIGGERMODAL", 0, SCS_TRIGGERMODAL},
    {nullptr, 0, 0},
};

namespace {

GScriptCommand* gCommands = nullptr;
// Live scripts in order of creation (not owned), and the toolkit-wide variables (owned). Both
// take their slots from the toolkit pool, so shutdown empties them before the pool closes. They
// are never destroyed: a process that ends from its exit routines (the window's close) has freed
// the pool by the time static objects go, with the page's scripts still listed.
GContainer& gScripts = *::new GContainer;
GContainer& gGlobals = *::new GContainer;

void DeleteVariable(void* item) { delete static_cast<GScriptVariable*>(item); }
void DeleteStatement(void* item) { delete static_cast<GScriptStatement*>(item); }

// Lengths first, then the characters, case-sensitive.
bool SameText(const GString& a, const GString& b) {
  const int32_t n = a.GetLength();
  if (n != b.GetLength()) return false;
  return n == 0 || std::memcmp(a.GetText(), b.GetText(), static_cast<size_t>(n)) == 0;
}

GScriptVariable* FindVar(const GContainer& list, const GString& name) {
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    auto* v = static_cast<GScriptVariable*>(list.GetAt(i));
    if (v && SameText(v->mName, name)) return v;
  }
  return nullptr;
}

void SetVarIn(GContainer& list, const GString& name, const GString& value) {
  if (name.GetLength() == 0) return;
  GScriptVariable* v = FindVar(list, name);
  if (v) {
    // A variable never holds an empty value: setting one empties it away.
    if (value.GetLength() == 0)
      list.Remove(v);
    else
      v->mValue = value;
    return;
  }
  if (value.GetLength() == 0) return;
  v = new GScriptVariable;
  if (!v) return;
  v->mName = name;
  v->mValue = value;
  if (list.Add(v, DeleteVariable) != GERR_NONE) delete v;
}

const GString& GetVarIn(const GContainer& list, const GString& name) {
  const GScriptVariable* v = FindVar(list, name);
  return v ? v->mValue : GNullString();
}

constexpr const char kBlanks[] = " \t\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// [begin, end) trimmed of the name's and arguments' blanks: '(' may lead, ')' may trail.
void TrimPiece(const char*& begin, const char*& end) {
  while (begin < end && (IsBlank(*begin) || *begin == '(')) ++begin;
  while (end > begin && (IsBlank(end[-1]) || end[-1] == ')')) --end;
}

GString MakeString(const char* begin, const char* end) {
  GString s;
  if (end <= begin) return s;
  auto* block = static_cast<char*>(GObject::AllocWithFlags(static_cast<size_t>(end - begin) + 1, kMemHigh));
  if (!block) return s;
  std::memcpy(block, begin, static_cast<size_t>(end - begin));
  block[end - begin] = 0;
  s.Attach(block, static_cast<int32_t>(end - begin));
  return s;
}

// One statement text, already trimmed and not empty, into a statement.
GScriptStatement* ParseStatement(const char* begin, const char* end) {
  auto* st = new GScriptStatement;
  if (!st) return nullptr;
  const char* open = static_cast<const char*>(std::memchr(begin, '(', static_cast<size_t>(end - begin)));
  // Without "(" there is no command: the statement stops the script when it is reached.
  if (!open) return st;
  const char* nameBegin = begin;
  const char* nameEnd = open;
  TrimPiece(nameBegin, nameEnd);
  const GString name = MakeString(nameBegin, nameEnd);
  st->mCommand = GScriptCommand::Find(name.GetText());
  if (!st->mCommand) return st;
  const char* argsBegin = open + 1;
  const char* argsEnd =
      static_cast<const char*>(std::memchr(argsBegin, ')', static_cast<size_t>(end - argsBegin)));
  if (!argsEnd) argsEnd = end;
  while (argsBegin <= argsEnd) {
    const char* comma =
        static_cast<const char*>(std::memchr(argsBegin, ',', static_cast<size_t>(argsEnd - argsBegin)));
    const char* pieceEnd = comma ? comma : argsEnd;
    const char* b = argsBegin;
    const char* e = pieceEnd;
    TrimPiece(b, e);
    if (e > b) {
      auto* arg = new GString(MakeString(b, e));
      if (arg && st->mArgs.Add(arg, GDeleteObject) != GERR_NONE) delete arg;
    }
    if (!comma) break;
    argsBegin = comma + 1;
  }
  return st;
}

// The modal run's start routine: whole frames until the script no longer runs.
void RunScriptFrames(GUI* widget) {
  auto* script = static_cast<GScript*>(widget);
  const uint32_t id = script->mID;
  while (script->mRunState == GSCRIPT_RUNNING) {
    if (GUpdate(script) != GERR_NONE) {
      // A frame that cannot run ends the modal run as a failed one; idle passes go on with it.
      script->EndModal(GMODAL_FAILED, id);
      return;
    }
  }
  script->EndModal(1, id);
}

}  // namespace

// --- Commands ---

GScriptCommand::GScriptCommand(const char* name, GScriptHandler handler)
    : mName(name), mHandler(handler), mNext(gCommands) {
  gCommands = this;
}

GScriptCommand::~GScriptCommand() {
  for (GScriptCommand** p = &gCommands; *p; p = &(*p)->mNext) {
    if (*p == this) {
      *p = mNext;
      return;
    }
  }
}

GScriptCommand* GScriptCommand::GetFirst() { return gCommands; }

GScriptCommand* GScriptCommand::Find(const char* name) {
  if (!name) return nullptr;
  for (GScriptCommand* c = gCommands; c; c = c->mNext) {
    // A registration without a name or a handler ends the search.
    if (!c->mName || !c->mHandler) return nullptr;
    if (std::strcmp(c->mName, name) == 0) return c;
  }
  return nullptr;
}

// --- Statements ---

const GString& GScriptStatement::GetArg(int index, GScript* script) const {
  if (index < 0 || static_cast<uint32_t>(index) >= mArgs.GetCount()) return GNullString();
  const auto* arg = static_cast<const GString*>(mArgs.GetAt(static_cast<uint32_t>(index)));
  if (!arg) return GNullString();
  return script ? script->ResolveArg(*arg) : *arg;
}

int GScriptStatement::Execute(GScript* script, int32_t elapsed) {
  if (!mCommand || !mCommand->mHandler) {
    if (script) script->Stop();
    return 0;
  }
  return mCommand->mHandler(script, this, elapsed);
}

// --- Variables ---

const GString& GScriptGetGlobal(const GString& name) { return GetVarIn(gGlobals, name); }
void GScriptSetGlobal(const GString& name, const GString& value) { SetVarIn(gGlobals, name, value); }

void GScriptClearGlobals() {
  gGlobals.RemoveAll();
  gScripts.RemoveAll();
}

GScript* GScriptFindChild(GUI* widget) {
  if (!widget) return nullptr;
  for (uint32_t i = 0; i < widget->mChildren.GetCount(); ++i) {
    auto* child = static_cast<GUI*>(widget->mChildren.GetAt(i));
    if (child && child->IsA("GScript")) return static_cast<GScript*>(child);
  }
  return nullptr;
}

// --- The script widget ---

GScript::GScript(GUI* parent) : GUI(parent) {
  mStyle = (mStyle & ~GS_TAB) | GS_DISABLE | GS_HIDE;
  mTargetId = parent ? parent->mID : 0;
  gScripts.Add(this);
}

GScript::~GScript() {
  gScripts.Remove(this);
  mStatements.RemoveAll();
  mLocals.RemoveAll();
}

int GScript::IsA(const char* name) const {
  if (name && std::strcmp(name, "GScript") == 0) return 1;
  return GUI::IsA(name);
}

GScript* GScript::FindByUID(const GString& uid) {
  if (uid.GetLength() == 0) return nullptr;
  for (uint32_t i = 0; i < gScripts.GetCount(); ++i) {
    auto* s = static_cast<GScript*>(gScripts.GetAt(i));
    if (s && SameText(s->mUID, uid)) return s;
  }
  return nullptr;
}

void GScript::Parse(const GString& text) {
  mStatements.RemoveAll();
  const int32_t length = text.GetLength();
  if (length <= 0) return;
  // A private copy: a text id's characters may change under us when the language does.
  auto* copy = static_cast<char*>(GObject::AllocWithFlags(static_cast<size_t>(length) + 1, kMemHigh));
  if (!copy) return;
  std::memcpy(copy, text.GetText(), static_cast<size_t>(length));
  copy[length] = 0;
  const char* end = copy + length;
  for (const char* p = copy; p < end;) {
    const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    const char* stop = semi ? semi : end;
    const char* b = p;
    const char* e = stop;
    while (b < e && std::strchr(kBlanks, *b) && *b) ++b;
    while (e > b && IsBlank(e[-1])) --e;
    if (e > b && !(e - b >= 2 && b[0] == '/' && b[1] == '/')) {
      GScriptStatement* st = ParseStatement(b, e);
      if (st && mStatements.Add(st, DeleteStatement) != GERR_NONE) delete st;
    }
    p = stop + 1;
  }
  GObject::Free(copy);
}

void GScript::Restart() {
  mCurrent = 0;
  mRunState = GSCRIPT_RUNNING;
  mTicks = 0;
  for (uint32_t i = 0; i < mStatements.GetCount(); ++i)
    if (auto* st = static_cast<GScriptStatement*>(mStatements.GetAt(i))) st->mProgress = 0;
}

int GScript::Start(int modal) {
  Restart();
  mLastIdle = 0;
  if (IsAnyRealized()) return 1;
  if (!IsInitialized()) return 0;
  if (modal) return RunModal(RunScriptFrames);
  return 0;
}

void GScript::Pause(int pause) {
  if (pause && mRunState == GSCRIPT_RUNNING)
    mRunState = GSCRIPT_PAUSED;
  else if (!pause && mRunState == GSCRIPT_PAUSED)
    mRunState = GSCRIPT_RUNNING;
}

void GScript::Run(int32_t elapsed) {
  if (mRunState != GSCRIPT_RUNNING) return;
  mTicks += elapsed;
  while (mCurrent < mStatements.GetCount()) {
    auto* st = static_cast<GScriptStatement*>(mStatements.GetAt(mCurrent));
    if (!st || !st->mCommand) {
      mRunState = GSCRIPT_STOPPED;
      break;
    }
    if (!st->Execute(this, elapsed)) break;
    if (mRunState != GSCRIPT_RUNNING) break;
    ++mCurrent;
  }
  if (mCurrent >= mStatements.GetCount()) mRunState = GSCRIPT_FINISHED;
}

void GScript::SetVar(const GString& name, const GString& value) { SetVarIn(mLocals, name, value); }
const GString& GScript::GetVar(const GString& name) const { return GetVarIn(mLocals, name); }

const GString& GScript::ResolveArg(const GString& arg) const {
  if (const GScriptVariable* v = FindVar(mLocals, arg)) return v->mValue;
  if (const GScriptVariable* v = FindVar(gGlobals, arg)) return v->mValue;
  return arg;
}

int GScript::Load(GPropertyFile& file) {
  file.ReadString("GScript.mUID", mUID, GNullString());
  file.ReadString("GScript.mScript", mScript, GNullString());
  file.ReadFlags("GScript.mScriptStyle", mScriptStyle, kGScriptStyleNames, 0);
  if (mScript.GetLength() > 0) {
    GString text;
    if (GReadDescriptionText(mScript, text)) Parse(text);
  }
  const int rc = GUI::Load(file);
  // The script is never drawn and takes no input, whatever style the file gives it.
  mStyle = (mStyle & ~GS_TAB) | GS_DISABLE | GS_HIDE;
  return rc;
}

int GScript::Save(GPropertyFile& file) {
  file.WriteString("GScript.mUID", mUID.GetText(), nullptr);
  file.WriteValue("GScript.mScript", mScript.GetText(), "FILE", nullptr, nullptr);
  file.WriteFlags("GScript.mScriptStyle", mScriptStyle, kGScriptStyleNames, 0);
  return GUI::Save(file);
}

int GScript::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case GEVENT_INITIALUPDATE:
      if (mScriptStyle & SCS_TRIGGERONLOAD) Start((mScriptStyle & SCS_TRIGGERMODAL) ? 1 : 0);
      break;
    case GEVENT_EXIT:
      // Our own end of a modal run never restarts us.
      if ((mScriptStyle & SCS_TRIGGERONEXIT) && static_cast<uint32_t>(b) != mID)
        Start((mScriptStyle & SCS_TRIGGERMODAL) ? 1 : 0);
      break;
    case SCEVENT_START: Start(a != 0 ? 1 : 0); return 1;
    case SCEVENT_STOP: Stop(); return 1;
    case SCEVENT_PAUSE: Pause(a != 0 ? 1 : 0); return 1;
    case SCEVENT_SETINDEX: mCurrent = static_cast<uint32_t>(a); return 1;
    case SCEVENT_GETINDEX: return static_cast<int>(mCurrent);
    case SCEVENT_SETTARGET: mTargetId = static_cast<uint32_t>(a); return 1;
    case SCEVENT_GETTARGET: return static_cast<int>(mTargetId);
    case SCEVENT_SETVAR:
      if (!a) return 0;
      SetVar(GString(reinterpret_cast<const char*>(a)), GString(reinterpret_cast<const char*>(b)));
      return 1;
    case SCEVENT_GETVAR: {
      // The event's result is an int; the pointer goes back through the b word when it is wide
      // enough to hold one: callers pass the address of a const char* there.
      if (!a) return 0;
      const GString& v = GetVar(GString(reinterpret_cast<const char*>(a)));
      if (!v.GetText()) return 0;
      if (b) *reinterpret_cast<const char**>(b) = v.GetText();
      return 1;
    }
    default: break;
  }
  return GUI::HandleEvent(type, a, b);
}
