#include "db/interim.h"

#include "host/dirs.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "shell/paths.h"
#include "shell/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::thread gDbThread;
std::atomic<int> gAlive{0};
std::atomic<int> gReady{0};
std::mutex gStopLock;
std::condition_variable gStopSignal;
bool gStopAsked = false;

void DbThreadMain() {
  gReady = 1;
  std::unique_lock<std::mutex> lk(gStopLock);
  gStopSignal.wait(lk, [] { return gStopAsked; });
  gAlive = 0;
}

}  // namespace

void DbRemoveLog() {
  std::string log = host::ResolvePath(std::string(Paths_GetPath(1)) + "dblog.txt");
  std::remove(log.c_str());
}

int DbStart() {
  if (gAlive) return 1;
  {
    std::lock_guard<std::mutex> g(gStopLock);
    gStopAsked = false;
  }
  gReady = 0;
  gAlive = 1;
  gDbThread = std::thread(DbThreadMain);
  return 1;
}

int DbThreadAlive() { return gAlive.load(); }
int DbIsReady() { return gReady.load(); }

void DbStop() {
  {
    std::lock_guard<std::mutex> g(gStopLock);
    gStopAsked = true;
  }
  gStopSignal.notify_all();
  if (gDbThread.joinable()) gDbThread.join();
  gReady = 0;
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
void DbAsyncUnsubscribe(int) {}
void DbLeaveRace(int, int) {}
void DbSendReport(int, const char*) {}
