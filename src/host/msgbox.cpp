#include "host/msgbox.h"

#include "host/dirs.h"
#include "host/display.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace host {
namespace {
std::mutex gHandlerLock;
MessageBoxHandler gHandler;
MessageBoxObserver gObserver;

int DefaultAnswer(unsigned flags) { return (flags & 0xF) == kMbYesNo ? kIdYes : kIdOk; }

// The average width of a character in the box's font (SDL's boxes use a 12-point font), a little
// generous so that a line of the limit stays inside two thirds of the desktop.
constexpr int kCharPixels = 8;

// A character is a code point: continuation bytes of UTF-8 do not count.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t Characters(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += StartsCharacter(c);
  return n;
}

// The byte length of the first `count` characters of `s` (all of it when shorter).
size_t PrefixBytes(std::string_view s, size_t count) {
  size_t i = 0;
  while (i < s.size()) {
    if (StartsCharacter(s[i]) && count-- == 0) break;
    ++i;
  }
  return i;
}

// Breaks one paragraph (no line breaks in it) into `out`.
void BreakParagraph(std::string_view text, size_t limit, std::vector<std::string>& out) {
  std::string line;
  size_t length = 0;  // characters in `line`
  bool first = true;  // the paragraph's first line keeps its leading spaces
  size_t at = 0;
  auto flush = [&] {
    out.push_back(line);
    line.clear();
    length = 0;
    first = false;
  };
  while (at < text.size()) {
    size_t wordStart = text.find_first_not_of(' ', at);
    if (wordStart == std::string_view::npos) break;  // spaces at the end show nothing
    std::string_view gap = text.substr(at, wordStart - at);
    size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
    std::string_view word = text.substr(wordStart, wordEnd - wordStart);
    at = wordEnd;
    size_t wordLength = Characters(word);
    if (length + gap.size() + wordLength <= limit && (length > 0 || first)) {
      line.append(gap).append(word);
      length += gap.size() + wordLength;
      first = false;
      continue;
    }
    if (length > 0) flush();
    first = false;
    // On a line of its own; a word longer than a line is cut into lines of the limit.
    while (wordLength > limit) {
      size_t cut = PrefixBytes(word, limit);
      line.assign(word.substr(0, cut));
      flush();
      word.remove_prefix(cut);
      wordLength -= limit;
    }
    line.assign(word);
    length = wordLength;
  }
  out.push_back(line);
}
}  // namespace

std::vector<std::string> BreakLines(const std::string& text, size_t limit) {
  if (limit == 0) limit = 1;
  std::vector<std::string> lines;
  std::string_view rest = text;
  for (;;) {
    size_t end = rest.find('\n');
    std::string_view paragraph = rest.substr(0, end);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    BreakParagraph(paragraph, limit, lines);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

size_t BoxLineLimit(int desktopWidth) {
  if (desktopWidth <= 0) return 70;
  return static_cast<size_t>(desktopWidth) * 2 / 3 / kCharPixels;
}

bool Headless() {
  auto h = Env("CALDREVO_HEADLESS");
  if (!h.empty() && h != "0") return true;
  auto v = Env("SDL_VIDEODRIVER");
  if (v == "dummy" || v == "offscreen") return true;
  return Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty();
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(gHandlerLock);
  gHandler = std::move(handler);
}

void SetMessageBoxObserver(MessageBoxObserver observer) {
  std::lock_guard<std::mutex> g(gHandlerLock);
  gObserver = std::move(observer);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> g(gHandlerLock);
    if (gObserver) gObserver(text, caption, flags);
    handler = gHandler;
  }
  if (handler) return handler(text, caption, flags);
  if (Headless()) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(flags);
  }
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  switch (flags & 0xF) {
    case kMbOkCancel:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
      count = 2;
      break;
    case kMbYesNo:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"};
      count = 2;
      break;
    default:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk, "OK"};
      count = 1;
  }
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  if ((flags & 0xF0) == kMbIconError) kind = SDL_MESSAGEBOX_ERROR;
  else if ((flags & 0xF0) == kMbIconWarning) kind = SDL_MESSAGEBOX_WARNING;
  DesktopDisplay desktop;
  std::string shown;
  std::vector<std::string> lines = BreakLines(text, BoxLineLimit(QueryDesktop(desktop) ? desktop.width : 0));
  for (size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i];
  SDL_MessageBoxData data{kind, nullptr, caption.c_str(), shown.c_str(), count, buttons, nullptr};
  int answer = 0;
  if (SDL_ShowMessageBox(&data, &answer) != 0) {
    // No box could be shown: say it where it can still be read and take the default.
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(flags);
  }
  return answer;
}

void DebugOutput(const std::string& text) {
  if (!Env("CALDREVO_DEBUG_OUTPUT").empty()) std::fputs(text.c_str(), stderr);
}

}  // namespace host
