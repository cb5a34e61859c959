// The script widget: an invisible child that runs a small command script against a widget (its
// parent unless a command retargets it), step by step on idle passes or modally, with local and
// toolkit-wide variables. Commands register by name in one global list at static initialisation.
#pragma once
#include <cstdint>

#include "gui/gui.h"

class GScript;
class GScriptStatement;

// Returns non-zero when the statement is done (the script goes on in the same pass), 0 to be
// called again on the next pass (or after a jump the handler made by setting mCurrent).
using GScriptHandler = int (*)(GScript* script, GScriptStatement* statement, int32_t elapsed);

// One named command; registering puts it at the head of the list, so a later registration of a
// name hides an earlier one.
class GScriptCommand {
 public:
  GScriptCommand(const char* name, GScriptHandler handler);
  ~GScriptCommand();
  GScriptCommand(const GScriptCommand&) = delete;
  GScriptCommand& operator=(const GScriptCommand&) = delete;

  static GScriptCommand* GetFirst();
  // The newest registration of exactly that name (case-sensitive); null when none.
  static GScriptCommand* Find(const char* name);
  GScriptCommand* GetNext() const { return mNext; }

  const char* mName;
  GScriptHandler mHandler;

 private:
  GScriptCommand* mNext = nullptr;
};

class GScriptStatement : public GObject {
 public:
  GScriptStatement() = default;
  GScriptStatement(const GScriptStatement&) = delete;
  GScriptStatement& operator=(const GScriptStatement&) = delete;
  ~GScriptStatement() override { mArgs.RemoveAll(); }

  // Argument index, resolved through the script's variables when a script is given; the empty
  // string when out of range.
  const GString& GetArg(int index, GScript* script) const;
  int32_t GetArgCount() const { return static_cast<int32_t>(mArgs.GetCount()); }
  // The handler's result; a statement without a command stops the script and returns 0.
  int Execute(GScript* script, int32_t elapsed);

  GContainer mArgs;  // GString*, owned
  GScriptCommand* mCommand = nullptr;
  int32_t mProgress = 0;  // ticks a timed command has spent; 0 between its runs
};

class GScriptVariable : public GObject {
 public:
  GString mName;
  GString mValue;
};

// Start styles (GScript.mScriptStyle).
enum : uint32_t {
  SCS_TRIGGERONLOAD = 0x1,
  SCS_TRIGGERONEXIT = 0x4,
  SCS_TRIGGERMODAL = 0x8,
};
extern const GValueName kGScriptStyleNames[];

// Run states (GScript.mRunState).
enum : int32_t { GSCRIPT_STOPPED = 0, GSCRIPT_RUNNING = 1, GSCRIPT_FINISHED = 2, GSCRIPT_PAUSED = 3 };

enum : int32_t {
  SCEVENT_START = 76,      // a: modal flag; 1
  SCEVENT_STOP = 77,       // 1
  SCEVENT_PAUSE = 78,      // a: 1 pause, 0 resume; 1
  SCEVENT_SETINDEX = 79,   // a: statement index; 1
  SCEVENT_GETINDEX = 80,   // the statement index
  SCEVENT_SETTARGET = 81,  // a: widget id; 1
  SCEVENT_GETTARGET = 82,  // the target's id
  SCEVENT_SETVAR = 83,     // a: name, b: value (C strings); 0 without a name
  SCEVENT_GETVAR = 84,     // a: name; the value's characters, or 0
};

class GScript : public GUI {
 public:
  explicit GScript(GUI* parent);
  ~GScript() override;
  const char* GetClassName() const override { return "GScript"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnTick(int32_t elapsed) override { Run(elapsed); }

  // The first live script, in order of creation, with that UID; null for an empty one.
  static GScript* FindByUID(const GString& uid);

  // Replaces the statements by those of the text; the run state stays.
  void Parse(const GString& text);
  // Restarts from the first statement. Modal: runs frames until the script is no longer running
  // and returns the modal result; else 0 (idle passes drive it), or 1 when a modal run of it is
  // already under way (it is only reset).
  int Start(int modal);
  void Stop() { mRunState = GSCRIPT_STOPPED; }
  // Statement 0, running, tick count 0 (not modal); a timed command cut short by a stop starts
  // over rather than going on from where it stood.
  void Restart();
  void Pause(int pause);
  int IsRunning() const { return mRunState == GSCRIPT_RUNNING ? 1 : 0; }
  int IsFinished() const { return mRunState == GSCRIPT_FINISHED ? 1 : 0; }
  // One interpreter pass.
  void Run(int32_t elapsed);

  void SetVar(const GString& name, const GString& value);
  const GString& GetVar(const GString& name) const;
  // A local, else a global variable of exactly that name, else the text itself.
  const GString& ResolveArg(const GString& arg) const;

  // The page that made the script; empty for one from a description file. Page commands read it
  // to refuse pages that are not trusted.
  const GString& GetSourceUrl() const { return mSourceUrl; }
  void SetSourceUrl(const GString& url) { mSourceUrl = url; }

  GContainer mStatements;  // GScriptStatement*, owned
  GContainer mLocals;      // GScriptVariable*, owned
  GString mUID;
  uint32_t mCurrent = 0;
  uint32_t mTargetId = 0;
  int32_t mRunState = GSCRIPT_STOPPED;
  int32_t mTicks = 0;
  uint32_t mScriptStyle = 0;
  GString mScript;

 private:
  GString mSourceUrl;
};

const GString& GScriptGetGlobal(const GString& name);
void GScriptSetGlobal(const GString& name, const GString& value);
// Empties the global variables and the list of live scripts' storage; at toolkit shutdown.
void GScriptClearGlobals();
// Where a command's refusals are written (standard error unless set; null restores that).
using GScriptLogFn = void (*)(const char* line);
void GScriptSetLog(GScriptLogFn log);
// The first child of the widget, in id order, that is a GScript; null when none.
GScript* GScriptFindChild(GUI* widget);
