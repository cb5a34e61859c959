// The ticker mark-up's fuzz body, shared by the fuzz program and the unit test that runs it over
// the demo's headlines and changed copies of them: the reader's rules over hostile bytes, then a
// few seconds of the ticker's motion over what it made.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "frontend/vticker.h"
#include "gui/gview.h"

namespace tickerfuzz {

// Empty when every rule held, else the rule that broke.
inline std::string RunMarkup(const uint8_t* data, size_t size) {
  VTicker ticker(nullptr);
  ticker.mBounds = GRect(0, 0, 300, 24);
  ticker.AddMessage(GString("held"), 0, GColor(0xFFFFFFFFu), 0, 30.0f, 0);
  const char* text = reinterpret_cast<const char*>(data);
  const int32_t added = ticker.LoadMarkup(text, size);
  const size_t length = text ? strnlen(text, size) : 0;
  if (length == 0) {
    if (added != 0 || ticker.GetWaitingCount() != 1) return "an empty text changed the messages";
    return "";
  }
  if (added < 0 || ticker.GetWaitingCount() != static_cast<uint32_t>(added)) return "the text did not replace the messages";
  size_t lines = 1;
  for (size_t i = 0; i < length; ++i) lines += text[i] == '\n';
  if (static_cast<size_t>(added) > lines) return "more messages than lines";
  const int32_t lifetime = GSecondsToTicks(30.0f);
  for (uint32_t i = 0; i < ticker.GetWaitingCount(); ++i) {
    const VTickerMessage* m = ticker.GetWaiting(i);
    const char* t = m->text.GetText();
    const size_t n = t ? std::strlen(t) : 0;
    if (n == 0 || n > kTickerMaxLine) return "a message's text is empty or longer than a line may be";
    if (t[0] == '/') return "a directive became a message";
    if (std::strchr(t, '\n') || t[0] == ' ' || t[0] == '\r' || t[n - 1] == ' ' || t[n - 1] == '\r')
      return "a message's text was not split or trimmed";
    if (!(m->flags & VTF_PERSISTENT) || (m->flags & ~0xFFu) != 0) return "a message's flags are not the mark-up's";
    if ((m->color.GetValueWord() >> 24) != 0xFFu) return "a message's colour is not opaque";
    if (m->lifetime != lifetime) return "a message's lifetime is not 30 seconds";
  }
  // Persistent messages without the once bit never go: they only move between the lists.
  for (int i = 0; i < 300; ++i) {
    ticker.OnTick(1 + i % 9);
    if (ticker.GetWaitingCount() + ticker.GetShowingCount() != static_cast<uint32_t>(added))
      return "a message went missing while the ticker ran";
  }
  return "";
}

}  // namespace tickerfuzz
