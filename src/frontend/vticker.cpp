/*
 * Moves messages through a widget with two lists, one waiting and one showing. AddMessage and
 * LoadMarkup fill the waiting list; each OnTick advances what is showing, starts at most one
 * waiting message, then takes at most the oldest one off, which is deleted or goes back to wait.
 * Paint only reads the positions and colours the tick left behind. The lists own the messages and
 * delete them through DeleteMessage, while one registry shared by all tickers finds them by id and
 * owns nothing.
 */
#include "frontend/vticker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "gui/gclass.h"
#include "gui/gplatform.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

GREGISTER_CLASS(VTicker, "VTicker", "GWidget");

namespace {

// Every live message by id, and the id the next one gets.
struct MessageRegistry {
  // Plain pointers that own nothing; a message enters itself when constructed and leaves when
  // destroyed.
  std::unordered_map<int32_t, VTickerMessage*> byId;
  int32_t nextId = 1;
};
MessageRegistry gRegistry;

// The lists hold untyped pointers; the cast back makes the destructor run, which also takes the id
// out of the registry.
void DeleteMessage(void* m) { delete static_cast<VTickerMessage*>(m); }

// A walk over a list: its one pass under its lock, keeping every node.
template <class Fn>
void Walk(GCallbackList& list, Fn fn) {
  // RemoveIf takes a plain function and one untyped argument, so the callable travels as a pointer
  // to the local fn. Answering 0 is what keeps each node.
  list.RemoveIf(
      [](void* data, void* arg) -> int {
        (*static_cast<Fn*>(arg))(static_cast<VTickerMessage*>(data));
        return 0;
      },
      &fn);
}

uint32_t Alpha(GColor c) { return c.GetValueWord() >> 24; }
// Only the low 8 bits of alpha survive the shift, so callers pass 0 to 255.
GColor WithAlpha(GColor c, uint32_t alpha) { return GColor((c.GetValueWord() & 0x00FFFFFFu) | (alpha << 24)); }

// True when any bit of the mask is set. VTF_DROPOUT (0x018) would therefore match a message that
// has only the stall bit (0x008), which is why the motions are tested with the constants below.
bool Has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// The bits of the motions alone, without the stall their flags include.
constexpr uint32_t kDropOutBit = 0x010, kFadeOutBit = 0x020, kFadeInBit = 0x040, kDropInBit = 0x080;

// The sum is made in 64 bits and capped at the top only, as the steps added here are never
// negative. Without the cap a long-lived message's age could wrap below its lifetime.
int32_t AddSaturated(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

}  // namespace

// --- Messages and their registry ---

VTickerMessage::VTickerMessage() {
  id = gRegistry.nextId;
  // Ids stay positive: 0 means "none" to every caller.
  gRegistry.nextId = gRegistry.nextId == INT32_MAX ? 1 : gRegistry.nextId + 1;
  gRegistry.byId[id] = this;
}

VTickerMessage::~VTickerMessage() {
  auto it = gRegistry.byId.find(id);
  // Once the ids have wrapped, a newer message may have taken over this entry; comparing the
  // pointer keeps the older message's end from removing it.
  if (it != gRegistry.byId.end() && it->second == this) gRegistry.byId.erase(it);
}

// The pointer holds only until the message is deleted, which a tick or Clear may do, so keep the
// id and look it up again.
VTickerMessage* FindTickerMessage(int32_t id) {
  auto it = gRegistry.byId.find(id);
  return it == gRegistry.byId.end() ? nullptr : it->second;
}

int TickerMessageExists(int32_t id) { return FindTickerMessage(id) ? 1 : 0; }

// Only marks the message; LeaveOldest removes it. One that is still waiting has its turn to start
// first, and from now on counts against the limit.
void ExpireTickerMessage(int32_t id) {
  VTickerMessage* m = FindTickerMessage(id);
  if (!m) return;
  m->flags &= ~VTF_PERSISTENT;
  m->age = m->lifetime;
}

int32_t VTicker_StallTicks() { return GSecondsToTicks(5.0f); }

// --- The widget ---

VTicker::VTicker(GUI* parent) : GWidget(parent) {}

// Deleting the messages also takes their ids out of the shared registry.
VTicker::~VTicker() { Clear(); }

int VTicker::IsA(const char* name) const {
  if (name && std::strcmp(name, "VTicker") == 0) return 1;
  return GWidget::IsA(name);
}

// The defaults appear here, in Save and in the member initialisers; change all three together.
int VTicker::Load(GPropertyFile& file) {
  file.ReadInt("VTicker.mMaxMessages", mMaxMessages, 10);
  file.ReadInt("VTicker.mSpacing", mSpacing, 60);
  file.ReadFloat("VTicker.mSpeed", mSpeed, 1.0f);
  return GWidget::Load(file);
}

int VTicker::Save(GPropertyFile& file) {
  file.WriteInt("VTicker.mMaxMessages", mMaxMessages, 10);
  file.WriteInt("VTicker.mSpacing", mSpacing, 60);
  file.WriteFloat("VTicker.mSpeed", mSpeed, 2, 1.0f);
  return GWidget::Save(file);
}

int32_t VTicker::CountLimited() const {
  int32_t n = 0;
  auto count = [&n](VTickerMessage* m) { n += Has(m->flags, VTF_PERSISTENT) ? 0 : 1; };
  Walk(mWaiting, count);
  Walk(mShowing, count);
  return n;
}

// Counted afresh at each call, so a message that stopped being persistent is included. With
// mMaxMessages at 0 or below, even an empty ticker is full.
int VTicker::IsFull() const { return CountLimited() >= mMaxMessages ? 1 : 0; }

int32_t VTicker::AddMessage(const GString& text, uint32_t flags, GColor color, intptr_t value, float lifetimeSeconds,
                            int urgent) {
  // The limit counts only messages with a lifetime, but a full ticker turns away a persistent
  // message too unless it is urgent.
  if (!urgent && IsFull()) return 0;
  auto* m = new VTickerMessage;
  if (!m) return 0;
  m->text = text;
  m->flags = flags;
  m->color = color;
  m->drawColor = color;
  m->value = value;
  // Out of range (or not a number) is no lifetime, or the longest the tick count holds well.
  const float seconds = lifetimeSeconds > 0.0f ? std::min(lifetimeSeconds, 1.0e6f) : 0.0f;
  m->lifetime = GSecondsToTicks(seconds);
  const int32_t id = m->id;
  const int32_t r = urgent ? mWaiting.AddHead(m, DeleteMessage) : mWaiting.AddTail(m, DeleteMessage);
  // The list did not take ownership, so the message must be deleted here or it would leak and its
  // id would stay findable.
  if (r != GERR_NONE) {
    delete m;
    return 0;
  }
  return id;
}

void VTicker::Clear() {
  mWaiting.RemoveAll();
  mShowing.RemoveAll();
}

// Both callers have already taken the message out of its list, so a refused one has no other
// owner.
void VTicker::Wait(VTickerMessage* m, bool atHead) {
  const int32_t r = atHead ? mWaiting.AddHead(m, DeleteMessage) : mWaiting.AddTail(m, DeleteMessage);
  if (r != GERR_NONE) delete m;
}

// --- Motion ---

void VTicker::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  // Rounded in single precision; no motion for a speed that is none or not a number.
  const float scaled = static_cast<float>(elapsed) * mSpeed;
  // An elapsed 5 at speed 1.5 gives 7.5 and a step of 8. The cap keeps the conversion to int32_t
  // in range.
  int32_t step = scaled > 0.0f ? static_cast<int32_t>(std::nearbyintf(std::min(scaled, 1.0e6f))) : 0;
  // Showing messages advance by at least 1, even at a speed of zero or below.
  if (mShowing.GetCount() > 0 && step <= 0) step = 1;
  const GRect client = GetClientRect();
  Walk(mShowing, [&](VTickerMessage* m) { Advance(*m, step, client.width, client.height); });
  // Starting comes after advancing, so a new message is not moved in its first tick, and before
  // leaving, so one that needs an empty ticker starts a tick after the last has gone.
  StartNext();
  LeaveOldest();
}

// Each effect that holds the message returns early; the scroll at the end is reached only when
// none does.
void VTicker::Advance(VTickerMessage& m, int32_t s, int32_t width, int32_t height) const {
  // The age runs on from one round to the next, since StartNext does not reset it.
  m.age = AddSaturated(m.age, s);
  if (Has(m.flags, VTF_CYCLE)) {
    // The hue moves on; saturation and value stay the given colour's, so repeated conversions
    // cannot wear the colour down to grey.
    m.hue = (m.hue + static_cast<uint32_t>(s / 2)) & 0xFFu;
    const uint32_t hsv = (GRGBToHSV(m.color) & 0x0000FFFFu) | (m.hue << 16);
    // The alpha comes from the old drawing colour because a running fade keeps its progress there.
    m.drawColor = WithAlpha(GColor(GHSVToRGB(hsv)), Alpha(m.drawColor));
  }
  const int32_t lineHeight = m.rect.height;
  // One pixel a call, whatever the step: in a widget 20 high with a line of 12, y goes from -12 to
  // 4 in 16 calls.
  if (Has(m.flags, kDropInBit) && m.y < height / 2 - lineHeight / 2) ++m.y;
  if (Has(m.flags, kFadeInBit)) {
    const uint32_t alpha = Alpha(m.drawColor);
    // Until the fade is done nothing below runs. Alpha 250 with a step of 10 is not below 245, so
    // it becomes 255 and the stall may begin in the same call.
    if (static_cast<int64_t>(alpha) < 255 - static_cast<int64_t>(s)) {
      m.drawColor = WithAlpha(m.drawColor, alpha + static_cast<uint32_t>(s));
      return;
    }
    m.drawColor = WithAlpha(m.drawColor, 255);
  }
  // x less half the text is how far the text's centre is from the right edge. In a widget 400
  // wide, a text of 100 reaches the middle at x = 250.
  const bool middle = static_cast<int64_t>(m.x) - m.rect.width / 2 >= width / 2;
  if (Has(m.flags, VTF_STALL) && middle) {
    m.stall = AddSaturated(m.stall, s);
    // The stall count only grows until StartNext clears it, so a finished stall stays finished.
    if (m.stall < VTicker_StallTicks()) return;
  }
  if (Has(m.flags, kDropOutBit) && middle) {
    ++m.y;
    return;
  }
  if (Has(m.flags, kFadeOutBit) && middle) {
    const uint32_t alpha = Alpha(m.drawColor);
    // Stops at 0 rather than wrapping, and 0 is what LeaveOldest waits for.
    m.drawColor = WithAlpha(m.drawColor, alpha > static_cast<uint32_t>(s) ? alpha - static_cast<uint32_t>(s) : 0);
    return;
  }
  // Half the step, at least one pixel: a step of 7 moves 3, a step of 1 moves 1.
  m.x = AddSaturated(m.x, std::max(1, s / 2));
}

void VTicker::StartNext() {
  auto* head = static_cast<VTickerMessage*>(mWaiting.GetHead());
  if (!head) return;
  VTickerMessage* m = head;
  if (Has(head->flags, VTF_PERSISTENT)) {
    // A message with a lifetime goes before the persistent ones that come round.
    VTickerMessage* limited = nullptr;
    Walk(mWaiting, [&limited](VTickerMessage* w) {
      if (!limited && !Has(w->flags, VTF_PERSISTENT)) limited = w;
    });
    if (limited) m = limited;
  }
  // Either call must only unlink the message, which is still needed below.
  if (m == head)
    mWaiting.RemoveHead();
  else
    mWaiting.RemoveByData(m);

  if (auto* last = static_cast<VTickerMessage*>(mShowing.GetTail())) {
    // The newest showing message decides. One that stalls blocks the next until its stall ends, or
    // until it has left if it drops or fades out. Otherwise, with a text 100 wide and mSpacing 60,
    // the next starts once x reaches 160.
    bool ready;
    if (Has(m->flags, kDropInBit) || Has(m->flags, kFadeInBit))
      ready = false;  // drops and fades in only into an empty ticker
    else if (Has(last->flags, VTF_STALL) &&
             (last->stall < VTicker_StallTicks() || Has(last->flags, kDropOutBit) || Has(last->flags, kFadeOutBit)))
      ready = false;
    else
      ready = static_cast<int64_t>(last->x) >= static_cast<int64_t>(last->rect.width) + mSpacing;
    if (!ready) {
      // Back at the head to try again next tick; a message picked from behind persistent ones thus
      // moves in front of them.
      Wait(m, true);
      return;
    }
  }

  GRect measured(0, 0, 0, 0);
  int32_t lineHeight = 0;
  // The widget's font must be selected while measuring. Without a system the size stays zero.
  if (GSystem* system = GGetSystem()) {
    const int32_t previous = system->SelectFont(GetFont());
    system->MeasureText(m->text, &measured);
    lineHeight = system->GetLineHeight();
    system->SelectFont(previous);
  }
  m->rect = GRect(0, 0, std::max(0, measured.width), lineHeight);
  const GRect client = GetClientRect();
  const int32_t width = client.width, height = client.height;
  // Position, stall and colour are set anew because a message that comes round still carries those
  // of its last round.
  m->x = 0;
  m->y = (height - lineHeight) / 2;
  m->stall = 0;
  m->drawColor = m->color;
  m->hue = m->color.GetHue();
  if (Has(m->flags, kDropInBit)) {
    // Exactly the position that passes the middle test in Advance, so the stall counts from the
    // first step.
    m->x = width / 2 + m->rect.width / 2;
    m->y = -lineHeight;
  } else if (Has(m->flags, kFadeInBit)) {
    m->x = width / 2 + m->rect.width / 2;
    // Starts at 1 because LeaveOldest, which runs next in this tick, takes a message that fades
    // out as gone at alpha 0.
    m->drawColor = WithAlpha(m->color, 1);
  }
  if (mShowing.AddTail(m, DeleteMessage) != GERR_NONE) delete m;
}

void VTicker::LeaveOldest() {
  auto* m = static_cast<VTickerMessage*>(mShowing.GetHead());
  if (!m) return;
  const GRect client = GetClientRect();
  // A scrolling message is gone when its end passes the left edge: at x = 500 for a text of 100 in
  // a width of 400.
  const bool gone = (Has(m->flags, kFadeOutBit) && Alpha(m->drawColor) == 0) || (Has(m->flags, kDropOutBit) && m->y > client.height) ||
                    static_cast<int64_t>(m->x) - m->rect.width >= client.width;
  const bool persistent = Has(m->flags, VTF_PERSISTENT);
  const bool young = m->age < m->lifetime;
  // A message past its lifetime is removed at once, even in mid-screen.
  if (!gone && (persistent || young)) return;
  mShowing.RemoveHead();
  // A message with lifetime left goes round again just as a persistent one does.
  if ((persistent || young) && !Has(m->flags, VTF_ONCE))
    Wait(m, false);
  else
    delete m;
}

// --- Drawing ---

void VTicker::Draw(GSystem* system) {
  GWidget::Draw(system);
  system->PushClip(system->GetOrigin() & system->GetClip());
}

void VTicker::EndDraw(GSystem* system) {
  // Undone in the reverse order of Draw, which pushed the clip after the base class had drawn.
  system->PopClip();
  GWidget::EndDraw(system);
}

void VTicker::Paint(GSystem* system) {
  GWidget::Paint(system);
  if (mShowing.GetCount() == 0) return;
  const GRect origin = system->GetOrigin();
  const int32_t rate = gplat::TIMER_getrate();
  bool flashOn = true;
  if (rate > 0) {
    // One phase serves all messages, so they blink together; at a rate of 1000 they show from
    // phase 500 on. The unsigned casts keep the phase in range if the tick count turns negative.
    const int32_t phase = static_cast<int32_t>(static_cast<uint32_t>(gplat::TIMER_getticks()) % static_cast<uint32_t>(rate));
    flashOn = phase >= rate / 2;
  }
  const int32_t previous = system->SelectFont(GetFont());
  const int32_t right = origin.left + GetClientRect().width;
  Walk(mShowing, [&](VTickerMessage* m) {
    if (Has(m->flags, VTF_FLASH) && !flashOn) return;
    const GColor color = m->drawColor;
    system->DrawText(m->text, static_cast<int32_t>(static_cast<int64_t>(right) - m->x), origin.top + m->y, &color,
                     nullptr);
  });
  system->SelectFont(previous);
}

// --- The mark-up ---

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A directive "/<name>= <value>": the value's text when the line is that directive (a blank
// after '=' stands for any run of blanks, none included), else null.
const char* DirectiveValue(const std::string& line, const char* name) {
  const size_t n = std::strlen(name);
  // For "/flash=1" the name is 5 long, '=' must be at index 6 and the value starts at 7. The
  // result points into the line and lasts no longer than it.
  if (line.size() < n + 2 || line[0] != '/' || line.compare(1, n, name) != 0 || line[n + 1] != '=') return nullptr;
  const char* p = line.c_str() + n + 2;
  while (IsBlank(*p)) ++p;
  return p;
}

// A decimal value with an optional sign, kept within 32 bits; false without digits.
bool ReadDecimal(const char* p, int32_t& out) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  // The cap at 2^32 on every digit keeps the 64-bit value from overflowing, yet lies beyond the
  // final clamp: "99999999999" reads as 2147483647.
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), INT64_C(1) << 32);
  v = negative ? -v : v;
  out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

// A hexadecimal value, "0x" allowed; the low 32 bits of a longer one. False without digits.
bool ReadHexadecimal(const char* p, uint32_t& out) {
  // The prefix is skipped only when a digit follows, so a bare "0x" reads as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  uint32_t v = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    const char c = *p;
    const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    v = (v << 4) | digit;
  }
  out = v;
  return true;
}

// Carried from line to line: a directive holds for the messages after it until another changes it.
struct MarkupState {
  uint32_t color = 0xFFFFFFFFu;
  int32_t flash = 0, cycle = 0, stall = 0, dropout = 0, dropin = 0, fadeout = 0, fadein = 0;
};

void ReadDirective(const std::string& line, MarkupState& s) {
  if (const char* v = DirectiveValue(line, "color")) ReadHexadecimal(v, s.color);
  const struct {
    const char* name;
    int32_t* value;
  } numbers[] = {{"flash", &s.flash},     {"cycle", &s.cycle},   {"stall", &s.stall},     {"dropout", &s.dropout},
                 {"dropin", &s.dropin},   {"fadeout", &s.fadeout}, {"fadein", &s.fadein}};
  // A value without digits leaves the earlier setting as it was.
  for (const auto& d : numbers)
    if (const char* v = DirectiveValue(line, d.name)) ReadDecimal(v, *d.value);
}

uint32_t FlagsOf(const MarkupState& s) {
  // Any value but zero, even a negative one, turns a motion on.
  uint32_t flags = VTF_PERSISTENT;
  if (s.flash) flags |= VTF_FLASH;
  if (s.cycle) flags |= VTF_CYCLE;
  if (s.stall) flags |= VTF_STALL;
  if (s.dropout) flags |= VTF_DROPOUT;
  if (s.dropin) flags |= VTF_DROPIN;
  if (s.fadeout) flags |= VTF_FADEOUT;
  if (s.fadein) flags |= VTF_FADEIN;
  return flags;
}

}  // namespace

int32_t VTicker::LoadMarkup(const char* text, size_t length) {
  if (!text) return 0;
  const size_t size = strnlen(text, length);  // the text ends at its first zero byte
  if (size == 0) return 0;
  // With the old messages gone and the new ones persistent, the limit stops a line only if
  // mMaxMessages is 0 or less.
  Clear();
  MarkupState state;
  int32_t added = 0;
  for (size_t at = 0; at < size;) {
    const char* start = text + at;
    const void* nl = std::memchr(start, '\n', size - at);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    size_t first = at, last = end;
    at = end + 1;
    // Tabs are not trimmed, so a tab before '/' makes the line a message.
    auto trimmed = [](char c) { return c == '\n' || c == '\r' || c == ' '; };
    while (first < last && trimmed(text[first])) ++first;
    while (last > first && trimmed(text[last - 1])) --last;
    if (first < last) {
      const std::string line(text + first, std::min(last - first, kTickerMaxLine));
      // An unknown directive is dropped without becoming a message.
      if (line[0] == '/') {
        ReadDirective(line, state);
      } else if (AddMessage(GString(line.c_str()), FlagsOf(state), GColor(state.color), 0, 30.0f, 0) != 0) {
        ++added;
      }
    }
    // Whatever alpha a colour was written with, the messages are drawn opaque.
    state.color |= 0xFF000000u;
  }
  return added;
}
