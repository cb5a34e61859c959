// Diagnostics of the game: numbered profiling timers, the (silent) debug text channels, and the
// short reports the client sends to the database server.
#pragma once
#include <string>

void ProfTimer_Start(int n);
void ProfTimer_Stop(int n);
double ProfTimer_Value(int n);
void ProfTimer_Dump();
void ProfTimer_Reset();
int ProfTimer_Toggle();
// Number of timer entries (the array grows to n + 1 on the first start of timer n).
int ProfTimer_Count();

// The debug channels show nothing in this game. A hook may watch the error channel (tests do).
void Channel_Error(const char* text);
void Channel_SetErrorHook(void (*hook)(const char* text));
void Channel_Printf(int channel, int level, const char* format, ...);
void Channel_PrintfAt(int channel, int level, int column, int row, const char* format, ...);

// The texts of the three reports, built apart from sending so they can be checked.
std::string Report_SystemDescriptionText(char maker, bool mmx, double clockHz, unsigned long long memoryBytes,
                                         const char* deviceDescription);
std::string Report_RaceStatisticsText(int trackId, int humans, double whole, double phases, double last,
                                      int playerValue, int raceId, int host);
void Report_SystemDescription();
void Report_RaceStatistics(double whole, double phases, double last, int playerValue, int host);
void Report_FrameRates();

// Where the reports go: the database server's report message (at most 255 characters with a
// 16-bit kind), which the database service installs when the game starts. Without it a report is
// built and dropped.
struct tReportHooks {
  void (*send)(int kind, const char* text);
};
// Null drops the reports again.
void Report_SetHooks(const tReportHooks* hooks);

// The remote debug text channel is never started by the client. Its server address is a setting
// ("DebugServer" under SOFTWARE\Ostrelli\Caldrevo), loopback unless set, on TCP port 6660.
std::string DebugChannel_Address();
constexpr int kDebugChannelPort = 6660;
