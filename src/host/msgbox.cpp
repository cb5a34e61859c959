#include "host/msgbox.h"

#include "host/dirs.h"

#include <SDL.h>
#include <cstdio>
#include <mutex>

namespace host {
namespace {
std::mutex gHandlerLock;
MessageBoxHandler gHandler;

int DefaultAnswer(unsigned flags) { return (flags & 0xF) == kMbYesNo ? kIdYes : kIdOk; }
}  // namespace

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

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  {
    std::lock_guard<std::mutex> g(gHandlerLock);
    if (gHandler) return gHandler(text, caption, flags);
  }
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
  SDL_MessageBoxData data{kind, nullptr, caption.c_str(), text.c_str(), count, buttons, nullptr};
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
