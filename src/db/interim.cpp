#include "db/interim.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace {

std::mutex gNoticeLock;
std::deque<std::string> gNotices;
std::atomic<int> gServerLost{0};

}  // namespace

int DbCheckCom() { return 1; }

void FeNotifyServerLost() { ++gServerLost; }
int FeServerLostCount() { return gServerLost.load(); }

void FePostChatNotice(const char* text, int) {
  std::lock_guard<std::mutex> g(gNoticeLock);
  gNotices.emplace_back(text ? text : "");
  if (gNotices.size() > 32) gNotices.pop_front();
}

int FeChatNoticeCount() {
  std::lock_guard<std::mutex> g(gNoticeLock);
  return static_cast<int>(gNotices.size());
}

std::string FeChatNoticeAt(int index) {
  std::lock_guard<std::mutex> g(gNoticeLock);
  if (index < 0 || index >= static_cast<int>(gNotices.size())) return {};
  return gNotices[index];
}
