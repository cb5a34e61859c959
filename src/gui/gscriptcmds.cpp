// The toolkit's script commands, registered here in this order (a later registration of a name
// wins, so the front end can replace one by registering its own).
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/gimage.h"
#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

namespace {

// The line comes without a newline; this function adds it, so a replacement log has to end lines
// itself.
void LogToStderr(const char* line) { std::fprintf(stderr, "%s\n", line); }
// Never null, because GScriptSetLog swaps a null for LogToStderr; handlers can therefore call it
// without a check.
GScriptLogFn gLog = LogToStderr;

// The script keeps an id rather than a pointer, so the widget is looked up afresh on every call
// and each handler must cope with null.
GUI* Target(GScript* s) { return GGetWidget(s->mTargetId); }
// Arguments are resolved anew on every pass, so changing a variable also changes a timed command
// already under way. The parser drops blank arguments, which shifts later ones down: in
// "Set(a,,b)" argument 1 is "b".
const GString& Arg(GScript* s, GScriptStatement* st, int i) { return st->GetArg(i, s); }
// Used where the text itself is meant, such as a variable's name or an operator, and must not be
// replaced by a variable's value.
const GString& RawArg(GScriptStatement* st, int i) { return st->GetArg(i, nullptr); }
bool Has(const GString& v) { return v.GetLength() > 0; }

int32_t Saturate(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it and for
  // values outside the int32_t range.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Halves to even under the default rounding mode; out-of-range values saturate.
int32_t RoundToInt(float v) { return Saturate(static_cast<double>(std::nearbyintf(v))); }
// 16.16 fixed point: 1.5 becomes 98304, and 40000 is too large and saturates to INT32_MAX.
int32_t ToFixed16(float v) { return RoundToInt(v * 65536.0f); }

// "%x": an optional sign and 0x prefix, then hex digits; values past 32 bits saturate.
bool ParseColor(const GString& text, uint32_t& out) {
  const char* s = text.GetText();
  // On failure out is left untouched; Fade relies on this to keep its fallback colours.
  if (!s) return false;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // The prefix is skipped only when a hex digit follows it, so "0xg" still parses as the single
  // digit 0.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
  uint64_t v = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
    const char c = *s;
    const uint32_t d = (c <= '9') ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
    v = v * 16 + d;
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // stays past the limit without growing
  }
  if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
  // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF. Text after the last hex digit is
  // ignored.
  out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return true;
}

int32_t Lerp(int32_t from, int32_t to, float f) {
  // The difference is taken in 64 bits because two int32_t values can lie further apart than an
  // int32_t holds. From 10 to 20 at 0.25 the step is 2.5, which rounds to 2 and gives 12.
  const float delta = static_cast<float>(static_cast<int64_t>(to) - static_cast<int64_t>(from));
  return Saturate(static_cast<double>(from) + static_cast<double>(RoundToInt(delta * f)));
}

// Adds this pass's ticks to a timed statement; the fraction to show, or a negative value once the
// duration is used up (progress then back at 0).
float Advance(GScriptStatement* st, int32_t duration, int32_t elapsed) {
  if (duration <= 0) {
    st->mProgress = 0;
    return -1.0f;
  }
  const int32_t left = duration - st->mProgress;
  // Progress is capped at the duration and negative ticks count as none. With duration 100,
  // progress 90 and 30 elapsed, only 10 are added and the statement finishes; the other 20 are
  // dropped, not carried to the next statement.
  st->mProgress += elapsed < left ? (elapsed > 0 ? elapsed : 0) : left;
  if (st->mProgress >= duration) {
    // Back to 0 so that a script that jumps back to this statement runs it for its full time
    // again.
    st->mProgress = 0;
    return -1.0f;
  }
  return static_cast<float>(st->mProgress) / static_cast<float>(duration);
}

int32_t Seconds(const GString& text) { return GSecondsToTicks(static_cast<float>(text.ToFloat())); }

// A description file named by a script stays inside the description folder or archive.
bool IsSafeDescriptionName(const char* name) {
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (std::strchr(name, ':')) return false;  // drive letters and URL schemes
  const char* part = name;
  for (const char* p = name;; ++p) {
    // The terminating zero counts as a separator too, so a last part is also checked. "a/../b" and
    // "a/.." are refused, while "a..b/c" passes because only a part of exactly two dots matches.
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == 0) break;
      part = p + 1;
    }
  }
  return true;
}

// --- Handlers ---

int SetHook(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& event = Arg(s, st, 0);
  const GString& handler = Arg(s, st, 1);
  if (!t || !Has(event) || !Has(handler)) return 1;
  // The walk does not stop at the first match: every hook with these names whose class the target
  // is or derives from gets added.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext()) {
    if (!h->mClassName || !h->mEventName || !h->mHandlerName || !t->IsA(h->mClassName)) continue;
    if (std::strcmp(h->mEventName, event.GetText()) != 0) continue;
    if (std::strcmp(h->mHandlerName, handler.GetText()) != 0) continue;
    t->AddHandler(h->mId, h->mHandler);
  }
  return 1;
}

int SetText(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& text = Arg(s, st, 0);
  if (t && Has(text)) t->SetText(text);
  return 1;
}

int SetUserData(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v)) t->SetUserData(v.ToLong());
  return 1;
}

int SetColor(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  uint32_t c = 0;
  if (t && ParseColor(Arg(s, st, 0), c)) t->mColor = c;
  return 1;
}

int Fade(GScript* s, GScriptStatement* st, int32_t elapsed) {
  GUI* t = Target(s);
  if (!t || st->GetArgCount() < 3) return 1;
  uint32_t from = t->mColor;
  uint32_t to = t->mColor;
  ParseColor(Arg(s, st, 0), from);
  ParseColor(Arg(s, st, 1), to);
  // Equal colours finish at once without using up the duration.
  const float f = from == to ? -1.0f : Advance(st, Seconds(Arg(s, st, 2)), elapsed);
  if (f < 0.0f) {
    st->mProgress = 0;
    t->mColor = to;
    return 1;
  }
  uint32_t c = 0;
  // Each byte is blended by itself so that no channel carries into its neighbour. Halfway from
  // 0x00 to 0xFF gives 127.5, which rounds to the even 128.
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF);
    const float b = static_cast<float>((to >> shift) & 0xFF);
    const int32_t v = RoundToInt(a * (1.0f - f) + b * f);
    c |= static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)) << shift;
  }
  t->mColor = c;
  return 0;
}

int Create(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& file = Arg(s, st, 0);
  const GString& instance = Arg(s, st, 1);
  const GString& className = Arg(s, st, 2);
  if (!t || !Has(file) || !Has(instance) || !Has(className)) return 1;
  if (!IsSafeDescriptionName(file.GetText())) {
    char line[320];
    // The name is cut at 256 characters so that the whole message, closing quote included, fits
    // the buffer.
    std::snprintf(line, sizeof line, "GScript: Create refused the file name \"%.256s\"", file.GetText());
    gLog(line);
    return 1;
  }
  // An existing child of that name is kept, so a script that loops over Create does not pile up
  // copies.
  if (!t->FindChild(instance.GetText())) GCreateWidget(file, instance, className, t);
  return 1;
}

int SetInstanceName(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& name = Arg(s, st, 0);
  if (t && Has(name) && !t->FindSibling(name)) t->SetName(name);
  return 1;
}

// Two numbers; false when either is missing.
bool Pair(GScript* s, GScriptStatement* st, int first, int32_t& a, int32_t& b) {
  const GString& x = Arg(s, st, first);
  const GString& y = Arg(s, st, first + 1);
  // Neither output is written unless both texts are there, so a position or size is never half
  // set.
  if (!Has(x) || !Has(y)) return false;
  a = x.ToInt();
  b = y.ToInt();
  return true;
}

int SetPos(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  int32_t x = 0, y = 0;
  if (t && Pair(s, st, 0, x, y)) {
    t->mBounds.left = x;
    t->mBounds.top = y;
  }
  return 1;
}

int SetSize(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  int32_t w = 0, h = 0;
  if (t && Pair(s, st, 0, w, h) && w >= 0 && h >= 0) {
    t->mBounds.width = w;
    t->mBounds.height = h;
  }
  return 1;
}

// Move, Grow and MoveGrow: four bounds fields (left, top, width, height) from n of them.
int TimedBounds(GScript* s, GScriptStatement* st, int32_t elapsed, int firstField, int fields) {
  GUI* t = Target(s);
  // The order is all start values, all end values, then the seconds: Move takes 5 arguments,
  // MoveGrow 9.
  if (!t || st->GetArgCount() < 2 * fields + 1) return 1;
  int32_t from[4] = {}, to[4] = {};
  for (int i = 0; i < fields; ++i) {
    from[i] = Arg(s, st, i).ToInt();
    to[i] = Arg(s, st, fields + i).ToInt();
  }
  // The callers keep firstField + fields within these four entries; Grow starts at 2 to reach
  // width and height.
  int32_t* out[4] = {&t->mBounds.left, &t->mBounds.top, &t->mBounds.width, &t->mBounds.height};
  const float f = Advance(st, Seconds(Arg(s, st, 2 * fields)), elapsed);
  // The last pass stores the end values themselves, so rounding cannot leave the widget a pixel
  // off. Move(0,0,100,50,2) stands at 50,25 after one second.
  for (int i = 0; i < fields; ++i) *out[firstField + i] = f < 0.0f ? to[i] : Lerp(from[i], to[i], f);
  return f < 0.0f ? 1 : 0;
}

int Move(GScript* s, GScriptStatement* st, int32_t e) { return TimedBounds(s, st, e, 0, 2); }
int Grow(GScript* s, GScriptStatement* st, int32_t e) { return TimedBounds(s, st, e, 2, 2); }
int MoveGrow(GScript* s, GScriptStatement* st, int32_t e) { return TimedBounds(s, st, e, 0, 4); }

int SetWidth(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v) && v.ToInt() >= 0 && t->mBounds.height >= 0) t->mBounds.width = v.ToInt();
  return 1;
}

int SetHeight(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v) && v.ToInt() >= 0 && t->mBounds.width >= 0) t->mBounds.height = v.ToInt();
  return 1;
}

int SetLeft(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v)) t->mBounds.left = v.ToInt();
  return 1;
}

int SetTop(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v)) t->mBounds.top = v.ToInt();
  return 1;
}

int SetImage(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& first = Arg(s, st, 0);
  if (!t || !Has(first) || !GGetSystem()) return 1;
  if (st->GetArgCount() >= 2 && Has(Arg(s, st, 1))) {
    // Two arguments are joined into one shape name: "a" and "b" become "[a] b". A single argument
    // is loaded as an animation instead.
    const GString name = "[" + first + "] " + Arg(s, st, 1);
    GShape shape;
    // The event carries the address of a local object that is released right after, so a receiver
    // must not keep the pointer.
    if (shape.Load(name.GetText()) == 0) t->DispatchEvent(SIEVENT_SETSHAPE, reinterpret_cast<GEventParam>(&shape), 0);
    shape.Release();
  } else {
    GAnim anim;
    if (anim.Load(first.GetText(), 0) == 0) t->DispatchEvent(AIEVENT_SETANIM, reinterpret_cast<GEventParam>(&anim), 0);
    anim.Release();
  }
  return 1;
}

int SetFPS(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  // The rate travels as 16.16 fixed point: 12.5 is sent as 819200.
  if (t && Has(v)) t->DispatchEvent(AIEVENT_SETFPS, ToFixed16(static_cast<float>(v.ToFloat())), 0);
  return 1;
}

int SetTransform(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v)) t->DispatchEvent(SIEVENT_ROTATE, ToFixed16(static_cast<float>(v.ToFloat())), 2);
  return 1;
}

int Transform(GScript* s, GScriptStatement* st, int32_t elapsed) {
  GUI* t = Target(s);
  if (!t || st->GetArgCount() < 3) return 1;
  const float from = static_cast<float>(Arg(s, st, 0).ToFloat());
  const float to = static_cast<float>(Arg(s, st, 1).ToFloat());
  // As in Fade, equal ends finish at once. Otherwise the value is blended linearly: from 0 to 90,
  // a quarter of the way through, 22.5 is sent.
  const float f = from == to ? -1.0f : Advance(st, Seconds(Arg(s, st, 2)), elapsed);
  if (f < 0.0f) {
    st->mProgress = 0;
    t->DispatchEvent(SIEVENT_ROTATE, ToFixed16(to), 2);
    return 1;
  }
  t->DispatchEvent(SIEVENT_ROTATE, ToFixed16(from * (1.0f - f) + to * f), 2);
  return 0;
}

// Hide, Show, Enable and Disable: one switch of the target.
template <void (GUI::*Switch)(int), int On>
int SwitchTarget(GScript* s, GScriptStatement*, int32_t) {
  // The method and its argument are template parameters, so each instance has the plain
  // GScriptHandler signature the command table needs.
  if (GUI* t = Target(s)) (t->*Switch)(On);
  return 1;
}

int Focus(GScript* s, GScriptStatement*, int32_t) {
  if (GUI* t = Target(s)) t->SetFocus();
  return 1;
}

int SetMaxChar(GScript* s, GScriptStatement* st, int32_t) {
  GUI* t = Target(s);
  const GString& v = Arg(s, st, 0);
  if (t && Has(v) && v.ToInt() >= 0) t->DispatchEvent(EEVENT_SETMAXCHARS, v.ToInt(), 0);
  return 1;
}

int TargetSibling(GScript* s, GScriptStatement* st, int32_t) {
  const GString& name = Arg(s, st, 0);
  if (!Has(name)) return 1;
  // The search starts from the script, not from its current target, so an earlier retarget does
  // not change which widgets can be found.
  GUI* sibling = s->FindSibling(name);
  if (!sibling) {
    // Going on would apply the following statements to the old target. The 0 leaves mCurrent on
    // this statement.
    s->Stop();
    return 0;
  }
  s->mTargetId = sibling->mID;
  return 1;
}

int TargetParent(GScript* s, GScriptStatement*, int32_t) {
  if (!s->mParent) {
    s->Stop();
    return 0;
  }
  s->mTargetId = s->mParent->mID;
  return 1;
}

int TriggerScript(GScript* s, GScriptStatement* st, int32_t) {
  // Another script is only reset here; its statements run in its own Run, not inside this handler.
  if (GScript* other = GScript::FindByUID(Arg(s, st, 0))) other->Restart();
  return 1;
}

// Byte by byte, unsigned: -1, 0 or 1.
int CompareBytes(const GString& a, const GString& b) {
  const char* x = a.GetText() ? a.GetText() : "";
  const char* y = b.GetText() ? b.GetText() : "";
  const int r = std::strcmp(x, y);  // strcmp compares as unsigned char
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int If(GScript* s, GScriptStatement* st, int32_t) {
  // Copies, because the trimming below would otherwise alter the stored arguments or variables.
  GString a = Arg(s, st, 0);
  GString op = RawArg(st, 1);
  GString b = Arg(s, st, 2);
  // A missing operand lets the script go on with the next statement, just as a condition that
  // holds does.
  if (!Has(a) || !Has(op) || !Has(b)) return 1;
  op.TrimLeftChar(' ');
  op.TrimRightChar(' ');
  a.TrimLeftChar(' ');
  b.TrimRightChar(' ');
  const int32_t index = s->mStatements.IndexOf(st);
  if (index < 0) return 1;
  // Operands are compared as text, not as numbers: "10" is less than "9" because '1' sorts before
  // '9'.
  const int c = CompareBytes(a, b);
  bool holds = true;  // an operator we do not know counts as true
  if (op.EqualsText("="))
    holds = c == 0;
  else if (op.EqualsText("!="))
    holds = c != 0;
  else if (op.EqualsText(">"))
    holds = c > 0;
  else if (op.EqualsText(">="))
    holds = c >= 0;
  else if (op.EqualsText("<"))
    holds = c < 0;
  else if (op.EqualsText("<="))
    holds = c <= 0;
  // The advance after us lands on index + 3: the two statements that follow are skipped.
  if (!holds) s->mCurrent = static_cast<uint32_t>(index) + 2;
  return 1;
}

int EndScript(GScript* s, GScriptStatement* st, int32_t) {
  GScript* other = GScript::FindByUID(Arg(s, st, 0));
  // A script does not stop itself this way; End is the command for that.
  if (other && other != s) other->Stop();
  return 1;
}

int Goto(GScript* s, GScriptStatement* st, int32_t) {
  const GString& v = Arg(s, st, 0);
  if (!Has(v)) return 1;
  // Indices count from 0. One at or past the end finishes the script, and so does a negative one,
  // which wraps to a huge unsigned value.
  s->mCurrent = static_cast<uint32_t>(v.ToInt());
  // A 0 keeps Run from incrementing the new index and ends the pass, so a script that loops by
  // Goto gives way to the frame instead of spinning inside one Run.
  return 0;
}

int End(GScript* s, GScriptStatement*, int32_t) {
  // Run sees the changed state before it advances, so the index stays on this statement and the
  // script ends as stopped, not finished, even when End is the last statement.
  s->Stop();
  return 1;
}

int Wait(GScript* s, GScriptStatement* st, int32_t elapsed) {
  const GString& v = Arg(s, st, 0);
  float seconds = 0.0f;
  // Without a live target or a readable number there is no waiting at all; the script moves
  // straight on.
  if (!Target(s) || !v.GetText() || std::sscanf(v.GetText(), "%f", &seconds) != 1) return 1;
  st->mProgress += elapsed;
  if (st->mProgress < GSecondsToTicks(seconds)) return 0;
  // Cleared so that the next time round a loop waits the full time again.
  st->mProgress = 0;
  return 1;
}

int Restart(GScript* s, GScriptStatement*, int32_t) {
  s->mCurrent = 0;
  s->mRunState = GSCRIPT_RUNNING;
  s->mTicks = 0;
  s->mLastIdle = 0;
  // Statement 0 runs on the next pass; a 1 would make Run increment the index and skip it.
  return 0;
}

int Set(GScript* s, GScriptStatement* st, int32_t) {
  // The name is taken raw: once x holds 5, a resolved name in "Set(x, 6)" would set a variable
  // called "5".
  const GString& name = RawArg(st, 0);
  const GString& value = Arg(s, st, 1);
  // Without a second argument the value is empty, and storing an empty value removes the variable.
  if (Has(name) && name != value) s->SetVar(name, value);
  return 1;
}

int UnSet(GScript* s, GScriptStatement* st, int32_t) {
  // An empty value deletes the variable, after which its name resolves to a global of that name or
  // to the plain text.
  s->SetVar(RawArg(st, 0), GString());
  return 1;
}

int SetGlobal(GScript* s, GScriptStatement* st, int32_t) {
  const GString& name = RawArg(st, 0);
  const GString& value = Arg(s, st, 1);
  if (Has(name) && name != value) GScriptSetGlobal(name, value);
  return 1;
}

int UnSetGlobal(GScript*, GScriptStatement* st, int32_t) {
  GScriptSetGlobal(RawArg(st, 0), GString());
  return 1;
}

// Each entry links itself into the command list by address while the array is constructed, so the
// entries must stay where they are. Every one needs a name and a handler, since
// GScriptCommand::Find gives up at the first entry lacking either.
GScriptCommand kCommands[] = {
    {"SetHook", SetHook},
    {"SetText", SetText},
    {"SetUserData", SetUserData},
    {"SetColor", SetColor},
    {"Fade", Fade},
    {"Create", Create},
    {"SetInstanceName", SetInstanceName},
    {"SetPos", SetPos},
    {"SetSize", SetSize},
    {"Move", Move},
    {"Grow", Grow},
    {"MoveGrow", MoveGrow},
    {"SetWidth", SetWidth},
    {"SetHeight", SetHeight},
    {"SetLeft", SetLeft},
    {"SetTop", SetTop},
    {"SetImage", SetImage},
    {"SetFPS", SetFPS},
    {"SetTransform", SetTransform},
    {"Transform", Transform},
    {"Hide", SwitchTarget<&GUI::Show, 0>},
    {"Show", SwitchTarget<&GUI::Show, 1>},
    {"Enable", SwitchTarget<&GUI::Enable, 1>},
    {"Disable", SwitchTarget<&GUI::Enable, 0>},
    {"Focus", Focus},
    {"SetMaxChar", SetMaxChar},
    {"TargetSibling", TargetSibling},
    {"TargetParent", TargetParent},
    {"TriggerScript", TriggerScript},
    {"If", If},
    {"EndScript", EndScript},
    {"Goto", Goto},
    {"End", End},
    {"Wait", Wait},
    {"Restart", Restart},
    {"Set", Set},
    {"UnSet", UnSet},
    {"SetGlobal", SetGlobal},
    {"UnSetGlobal", UnSetGlobal},
};
// Adding or removing a command means changing this count as well, or the build stops.
static_assert(sizeof kCommands / sizeof kCommands[0] == 39);

}  // namespace

// Only the pointer is stored, so the function must stay callable for as long as scripts may run.
void GScriptSetLog(GScriptLogFn log) { gLog = log ? log : LogToStderr; }
