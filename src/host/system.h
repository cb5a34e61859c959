// What the client asks of the machine: its own program file and version, memory and disk space.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Full path of the running program.
std::string ProgramPath();
// The program's version text in the form the version resource held it ("1, 0, 0, 0").
std::string ProgramFileVersion();
// Available physical memory plus available swap, in bytes.
uint64_t AvailableMemory();
// Physical memory in bytes.
uint64_t PhysicalMemory();
// Free bytes on the file system that holds `path`; false when it can't be asked.
bool DiskFreeBytes(const std::string& path, uint64_t& out);
// The calling thread's id.
unsigned long CurrentThreadId();
// Milliseconds since an arbitrary start, wrapping at 32 bits as the game's tick count does.
uint32_t TickCount();
// Seconds on a monotonic clock with 64-bit range.
double MonotonicSeconds();
// Whether a debugger (any tracer) is attached to this process: the TracerPid of /proc/self/status.
// False when it can't be read.
bool DebuggerAttached();
// The text caret's blink time in milliseconds: the user's "CursorBlinkRate" setting (a string)
// under HKEY_CURRENT_USER\Control Panel\Desktop, 530 when it is missing or not a number of
// milliseconds. 0 means the caret does not blink.
uint32_t CaretBlinkTime();
// The double-click time in milliseconds: the user's "DoubleClickSpeed" setting (a string) under
// HKEY_CURRENT_USER\Control Panel\Mouse, 500 when it is missing or not a number of milliseconds.
uint32_t DoubleClickTime();
// Stops in an attached debugger: a breakpoint trap (SIGTRAP) whose instruction pointer is one
// byte past this routine's start. Without a debugger or a handler the trap ends the process.
void DebugBreak();

// The machine's network interfaces as getifaddrs lists them (one entry per interface name).
struct NetInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
};
std::vector<NetInterface> NetInterfaces();
// True when an interface other than loopback is up: the machine is on a network.
bool NetworkPresent();
// True when a TCP socket can be made (and is closed again at once).
bool CanMakeTcpSocket();
// Tests give their own interface list; an empty function restores the system's.
void SetNetInterfaceSource(std::function<std::vector<NetInterface>()> source);

}  // namespace host
