#include "db/interim.h"

#include "host/dirs.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "shell/paths.h"
#include "shell/platform.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <deque>
#include <mutex>
#include <string>

namespace {

std::atomic<int> gEngine{0};
std::atomic<int> gLocalOpen{0};
std::mutex gNoticeLock;
std::deque<std::string> gNotices;
std::atomic<int> gServerLost{0};

}  // namespace

void DbRemoveLog() {
  std::string log = host::ResolvePath(std::string(Paths_GetPath(1)) + "dblog.txt");
  std::remove(log.c_str());
}

int DbCreateLocalCopy() {
  std::error_code ec;
  std::string from = host::ResolvePath(std::string(Paths_GetPath(13)) + "Online.MDB");
  std::string toDir = host::ResolvePath(std::string(Paths_GetPath(1)) + "DB");
  std::filesystem::create_directories(toDir, ec);
  std::string to = host::ResolvePath(std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB");
  ec.clear();
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    host::MessageBox(Platform_LowDiskText(), Platform_ResourceCaption(), host::kMbOk | host::kMbIconWarning);
    return 0;
  }
  return 1;
}

int DbCheckCom() { return 1; }
void DbLeaveRace(int, int) {}

int DbCreateEngine() {
  gEngine = 1;
  return DB_SUCCESS;
}
void DbReleaseEngine() { gEngine = 0; }
int DbEngineExists() { return gEngine.load(); }

int DbOpenLocal(const char*) {
  gLocalOpen = 1;
  gDbService.ownerA = 9;
  gDbService.ownerB = 13;
  return DB_SUCCESS;
}
void DbCloseLocalDatabase() { gLocalOpen = 0; }
int DbLocalIsOpen() { return gLocalOpen.load(); }
void* DbLocalDatabase() { return nullptr; }

int DbAptLoad() {
  if (!gLocalOpen) return DB_FAILURE;
  gDbService.partTypes = nullptr;
  gDbService.partTypeCount = 0;
  gDbService.partTypesLoaded = 1;
  return DB_SUCCESS;
}

int DbAptFree() {
  gDbService.partTypesLoaded = 0;
  gDbService.partTypeCount = 0;
  return DB_SUCCESS;
}

void DbPartCachesClear() {}
void DbFreeCachedBlock() {}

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
