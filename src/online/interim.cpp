#include "online/interim.h"

#include <deque>
#include <mutex>
#include <string>

namespace {
std::mutex gChatLock;
std::deque<std::string> gChatLines;
}  // namespace

void Chat_AddLine(int, int, const char*, const char* text) {
  std::lock_guard<std::mutex> g(gChatLock);
  gChatLines.emplace_back(text ? text : "");
  if (gChatLines.size() > 32) gChatLines.pop_front();
}

int Chat_LineCount() {
  std::lock_guard<std::mutex> g(gChatLock);
  return static_cast<int>(gChatLines.size());
}

std::string Chat_LineAt(int index) {
  std::lock_guard<std::mutex> g(gChatLock);
  if (index < 0 || index >= static_cast<int>(gChatLines.size())) return {};
  return gChatLines[index];
}
