/*
 * Collects timings in a growable array of numbered timers, hands error text to an optional hook,
 * and builds comma-separated reports that leave through an installed send hook. ProfTimer_Start
 * must come before ProfTimer_Stop for the same number, since the stop adds the time since the
 * stored start. The report functions pass their finished text to SendReport, which drops it when
 * no hook is set.
 */
#include "shell/channel.h"

#include "host/msgbox.h"
#include "host/registry.h"
#include "host/system.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

AMF_MODULE();

namespace {

struct tProfTimer {
  unsigned char flag = 0;
  double accumulated = 0.0;
  double start = 0.0;
};

std::vector<tProfTimer> gTimers;
bool gTimersOn = true;

}  // namespace

void ProfTimer_Start(int n) {
  if (n < 0) return;
  // Grows even while timing is off, so the count can rise with no time taken; starting timer 5
  // first makes six entries, 0 to 5.
  if (static_cast<size_t>(n) >= gTimers.size()) gTimers.resize(n + 1);
  if (gTimersOn) gTimers[n].start = host::MonotonicSeconds();
}

void ProfTimer_Stop(int n) {
  if (n < 0 || static_cast<size_t>(n) >= gTimers.size() || !gTimersOn) return;
  gTimers[n].accumulated += host::MonotonicSeconds() - gTimers[n].start;
}

double ProfTimer_Value(int n) {
  if (n < 0 || static_cast<size_t>(n) >= gTimers.size()) return 0.0;
  return gTimers[n].accumulated;
}

void ProfTimer_Dump() {
  char line[64];
  for (size_t i = 0; i < gTimers.size(); ++i) {
    std::snprintf(line, sizeof line, "%d: %f\n", static_cast<int>(i), gTimers[i].accumulated);
    host::DebugOutput(line);
  }
}

// Entries and their start times stay, so the count is unchanged and a timer running across the
// reset still measures from its earlier start.
void ProfTimer_Reset() {
  for (auto& t : gTimers) {
    t.flag = 0;
    t.accumulated = 0.0;
  }
}

int ProfTimer_Toggle() {
  gTimersOn = !gTimersOn;
  return gTimersOn ? 1 : 0;
}

int ProfTimer_Count() { return static_cast<int>(gTimers.size()); }

// The game's debug channels print nothing in this client.
namespace {
void (*gErrorHook)(const char*) = nullptr;
}  // namespace

void Channel_Error(const char* text) {
  if (gErrorHook) gErrorHook(text);
}
void Channel_SetErrorHook(void (*hook)(const char*)) { gErrorHook = hook; }
void Channel_Printf(int, int, const char*, ...) {}
void Channel_PrintfAt(int, int, int, int, const char*, ...) {}

std::string Report_SystemDescriptionText(char maker, bool mmx, double clockHz, unsigned long long memoryBytes,
                                         const char* deviceDescription) {
  std::string device = deviceDescription ? deviceDescription : "";
  while (!device.empty() && device.back() == ' ') device.pop_back();
  // Rounds up to whole mebibytes: 1048577 bytes gives 2, while an exact multiple is unchanged.
  unsigned long long mb = (memoryBytes + (1ull << 20) - 1) >> 20;
  char text[256];
  // 'I', true, 2.4e9 Hz, 8 GiB and no device give 2,I,1,2400,8192,"". The leading 2 is part of the
  // text; the kind sent with it is 1.
  std::snprintf(text, sizeof text, "2,%c,%d,%ld,%llu,\"%s\"", maker, mmx ? 1 : 0, std::lround(clockHz * 1e-6), mb,
                device.c_str());
  return text;
}

std::string Report_RaceStatisticsText(int trackId, int humans, double whole, double phases, double last,
                                      int playerValue, int raceId, int host) {
  char text[256];
  // The three doubles lose their fraction, 12.9 giving 12, and playerValue keeps its low 16 bits,
  // so 70000 goes out as 4464.
  std::snprintf(text, sizeof text, "1,%d,%d,%d,%d,%d,%d,%d,%d,0", trackId, humans, static_cast<int>(whole),
                static_cast<int>(phases), static_cast<int>(last), playerValue & 0xFFFF, raceId, host);
  return text;
}

namespace {

// Processor maker letter and clock as the machine tells them.
char CpuMakerLetter() {
  __builtin_cpu_init();
  if (__builtin_cpu_is("amd")) return 'A';
  if (__builtin_cpu_is("intel")) return 'I';
  return 'O';
}

// The first "cpu MHz" line stands for the whole machine; the result is 0 when the file cannot be
// opened or has no such line.
double CpuClockHz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu MHz", 0) == 0) {
      auto colon = line.find(':');
      if (colon != std::string::npos) return std::atof(line.c_str() + colon + 1) * 1e6;
    }
  }
  return 0.0;
}

// Only the pointer is kept, so the hooks struct must stay alive while installed.
const tReportHooks* gReportHooks = nullptr;

// The text pointer is valid only during the call; a hook that needs it later must copy it.
void SendReport(int kind, const std::string& text) {
  if (gReportHooks && gReportHooks->send) gReportHooks->send(kind, text.c_str());
}

}  // namespace

void Report_SetHooks(const tReportHooks* hooks) { gReportHooks = hooks; }

void Report_SystemDescription() {
  __builtin_cpu_init();
  bool mmx = __builtin_cpu_supports("mmx");
  // The 3D driver's device description joins this once the driver layer reports one.
  SendReport(1, Report_SystemDescriptionText(CpuMakerLetter(), mmx, CpuClockHz(), host::PhysicalMemory(), ""));
}

void Report_RaceStatistics(double whole, double phases, double last, int playerValue, int host) {
  SendReport(2, Report_RaceStatisticsText(GmeSetup_TrackId(), GmeSetup_HumanCount(), whole, phases, last,
                                          playerValue, GmeSetup_RaceId(), host));
}

void Report_FrameRates() { SendReport(3, "1,60,60,60"); }

std::string DebugChannel_Address() {
  std::string address;
  if (host::RegGetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "DebugServer", address) &&
      !address.empty())
    return address;
  return "127.0.0.1";
}
