/*
 * Takes the machine's and the process's state from Linux (/proc, system calls, the steady clock),
 * the two input timings from the settings store and the version from a build-time macro. No
 * reading is cached, so a later call can give another answer. A failed reading comes back as an
 * empty, zero, false or default result. The one piece of state kept here is the replaceable
 * interface source, which NetworkPresent also obeys because it goes through NetInterfaces.
 */
#include "host/system.h"

#include "host/registry.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CALDREVO_VERSION_TEXT
#define CALDREVO_VERSION_TEXT "1, 0, 0, 0"
#endif

namespace host {

std::string ProgramPath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for it.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

std::string ProgramFileVersion() { return CALDREVO_VERSION_TEXT; }

static uint64_t MemInfo(const char* key) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  size_t klen = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    // The colon must follow at once, so a longer field name that merely starts with the key does
    // not match.
    if (std::strncmp(line, key, klen) == 0 && line[klen] == ':') {
      unsigned long long v = 0;
      if (std::sscanf(line + klen + 1, "%llu", &v) == 1) kb = v;
      break;
    }
  }
  std::fclose(f);
  // The file counts in units of 1024 bytes; a field that is not found gives 0.
  return kb * 1024;
}

uint64_t AvailableMemory() { return MemInfo("MemAvailable") + MemInfo("SwapFree"); }
uint64_t PhysicalMemory() { return MemInfo("MemTotal"); }

bool DiskFreeBytes(const std::string& path, uint64_t& out) {
  struct statvfs s{};
  if (::statvfs(path.c_str(), &s) != 0) return false;
  // Widened before multiplying: 1000 blocks of 4096 bytes give 4096000. f_bavail leaves out blocks
  // reserved for privileged users.
  out = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return true;
}

unsigned long CurrentThreadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

uint32_t TickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction
  // still spans a wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool DebuggerAttached() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The prefix is 10 characters long; atoi skips the blank after it.
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

// Nothing but the trap and the return, so that a trap handler can tell this routine's break by
// its address.
__attribute__((naked, noinline)) void DebugBreak() { asm volatile("int3\n\tret"); }

}  // namespace host

namespace host {

uint32_t CaretBlinkTime() {
  constexpr uint32_t kDefault = 530;
  std::string text;
  // Nine digits at most keep the number within 32 bits. "-1" or "5 " gives 530, while "0" passes
  // and is returned as 0.
  if (!RegGetString(RegRoot::CurrentUser, "Control Panel\\Desktop", "CursorBlinkRate", text) || text.empty() ||
      text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return kDefault;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

uint32_t DoubleClickTime() {
  constexpr uint32_t kDefault = 500;
  std::string text;
  if (!RegGetString(RegRoot::CurrentUser, "Control Panel\\Mouse", "DoubleClickSpeed", text) || text.empty() ||
      text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return kDefault;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace host

namespace host {

namespace {
std::mutex gNetSourceLock;
std::function<std::vector<NetInterface>()> gNetSource;

std::vector<NetInterface> SystemInterfaces() {
  std::vector<NetInterface> list;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return list;
  // getifaddrs gives one entry per address family; the flags are the interface's own.
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    bool seen = false;
    // The first entry of a name stands: an interface with an IPv4 and an IPv6 address is listed
    // once.
    for (const NetInterface& n : list) seen = seen || n.name == a->ifa_name;
    if (seen) continue;
    list.push_back({a->ifa_name, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(all);
  return list;
}
}  // namespace

std::vector<NetInterface> NetInterfaces() {
  std::function<std::vector<NetInterface>()> source;
  {
    std::lock_guard<std::mutex> hold(gNetSourceLock);
    // Copied under the lock but called after its release, so a source may itself call
    // SetNetInterfaceSource without a deadlock.
    source = gNetSource;
  }
  return source ? source() : SystemInterfaces();
}

bool NetworkPresent() {
  for (const NetInterface& n : NetInterfaces())
    if (n.up && !n.loopback) return true;
  return false;
}

bool CanMakeTcpSocket() {
  // Nothing is bound or connected, so success says nothing about reaching another machine.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void SetNetInterfaceSource(std::function<std::vector<NetInterface>()> source) {
  std::lock_guard<std::mutex> hold(gNetSourceLock);
  gNetSource = std::move(source);
}

}  // namespace host
