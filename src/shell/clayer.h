// The exception guard around the game main and the crash report. A fault (a bad memory access,
// a stack overflow, a division by zero, an illegal instruction, a breakpoint) is described with
// its registers and appended with a stack trace to the crash file "except.txt" in the working
// folder, inside the signal handler; the guarded thread then returns to its guard, which hands
// the description to the platform's report route. Faults are named by the codes the game's
// reports have always used (the Windows exception codes).
#pragma once
#include <csignal>
#include <cstdint>

constexpr const char* kCrashFile = "except.txt";

enum : uint32_t {
  kExceptionAccessViolation = 0xC0000005u,
  kExceptionDatatypeMisalignment = 0x80000002u,
  kExceptionBreakpoint = 0x80000003u,
  kExceptionSingleStep = 0x80000004u,
  kExceptionInPageError = 0xC0000006u,
  kExceptionIllegalInstruction = 0xC000001Du,
  kExceptionNoncontinuable = 0xC0000025u,
  kExceptionInvalidDisposition = 0xC0000026u,
  kExceptionArrayBoundsExceeded = 0xC000008Cu,
  kExceptionFltDenormalOperand = 0xC000008Du,
  kExceptionFltDivideByZero = 0xC000008Eu,
  kExceptionFltInexactResult = 0xC000008Fu,
  kExceptionFltInvalidOperation = 0xC0000090u,
  kExceptionFltOverflow = 0xC0000091u,
  kExceptionFltStackCheck = 0xC0000092u,
  kExceptionFltUnderflow = 0xC0000093u,
  kExceptionIntDivideByZero = 0xC0000094u,
  kExceptionIntOverflow = 0xC0000095u,
  kExceptionPrivInstruction = 0xC0000096u,
  kExceptionStackOverflow = 0xC00000FDu,
};

// What the describer decides.
enum : int { kExceptContinueExecution = -1, kExceptContinueSearch = 0, kExceptExecuteHandler = 1 };

// Which register groups an exception record holds.
enum : uint32_t { kContextSegments = 1, kContextIntegers = 2, kContextControl = 4 };

struct tExceptionInfo {
  uint32_t code = 0;
  uint64_t params[2] = {};  // access violation: 1 for a write, the data address
  uint32_t contextFlags = 0;
  uint64_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  uint64_t rdi = 0, rsi = 0, rax = 0, rbx = 0, rcx = 0, rdx = 0;
  uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  uint64_t rip = 0, rbp = 0, rsp = 0;
};

// Runs `body` inside the guard and returns its result. A fault on this thread writes the crash
// file and reports "Exception caught!" through the platform's report route, which ends the
// process; should a report hook cancel that, the guard returns 0. While a guard runs, faults of
// every thread reach the crash handler; one on a thread without a guard ends the process after
// its crash file.
int CLayer_Guard(int (*body)());
// Gives the calling thread the stack the crash handler runs on, so that its stack overflow is
// reported too. The guard does it for its own thread; other threads that should report a stack
// overflow call it once (it is freed when the thread ends).
void CLayer_GuardThread();
// Sets gDebuggerPresent when a debugger is attached to the process, clears it otherwise.
void CLayer_ProbeDebugger();

// Builds the description of an exception into the description text and decides: `handle` is 0
// when an attached debugger should take the exception. Writes the crash file when the answer is
// kExceptExecuteHandler.
int CLayer_DescribeException(const tExceptionInfo* info, int handle);
// The description built last (empty before the first).
const char* CLayer_Description();
// The code's name, or "Unknown exception code %08X" (in a buffer the next call reuses).
const char* CLayer_ExceptionName(uint32_t code);
// The exception record of a fault signal.
void CLayer_FromSignal(int signal, const siginfo_t* info, const void* context, tExceptionInfo* out);

// Appends the description and a stack trace from the saved frame to the crash file.
void ExceptHandlerDump();
// Appends a crash report whose trace starts at this call. Its plain name is the anchor that the
// symbol map's load offset is measured by.
extern "C" void TraceStackFromHere();
