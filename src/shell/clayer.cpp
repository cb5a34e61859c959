/*
 * Turns a fault signal into a written crash report and brings the guarded thread back to its
 * guard. CLayer_Guard installs the handlers and sets a jump target. On a fault CrashHandler claims
 * the report state, CLayer_FromSignal fills a record from the saved registers, and
 * CLayer_DescribeException builds the text, saves the frame and decides whether ExceptHandlerDump
 * writes the file. By that decision the handler jumps to the guard, passes the signal on or
 * resumes. The jump carries the claim along, and the guard releases it.
 */
#include "shell/clayer.h"

#include "host/system.h"
#include "platform/settings.h"
#include "shell/amf.h"
#include "shell/crashtext.h"
#include "shell/decodestack.h"
#include "shell/findmap.h"
#include "shell/krvpc.h"

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

AMF_MODULE();

namespace {

// The description, the saved frame and the loaded map are single objects: one crash report is
// written at a time. The thread that writes one holds this (its thread id); a second crashing
// thread waits for it.
std::atomic<long> gCrashOwner{0};
char gDescription[1024];
tStackFrame gSavedFrame;

// Long traces (a recursion without end) are cut here.
constexpr int kMaxFrames = 256;
// A fault this close to the stack pointer is a stack that ran out.
constexpr uintptr_t kStackOverflowReach = 65536;
constexpr size_t kHandlerStack = 65536;

// The innermost guard's jump target on this thread, null outside a guard. The initial-exec model
// keeps access from the signal handler free of a lazy TLS allocation.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* tGuardJump = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
int gGuards = 0;
std::mutex gInstallLock;

// Thread ids are above 0, so 0 in gCrashOwner can mean that nobody is reporting.
long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// False when this thread holds it already: a fault inside its own report.
bool ClaimCrash() {
  const long self = ThreadId();
  for (;;) {
    long expected = 0;
    // A failed exchange stores the current owner in expected, which the next line compares with
    // this thread; hence expected starts at 0 again on each pass.
    if (gCrashOwner.compare_exchange_strong(expected, self)) return true;
    if (expected == self) return false;
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void ReleaseCrash() { gCrashOwner.store(0); }

// The signal's default action: the process ends as the signal says (a core file where allowed).
void PassOn(int signal) {
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  // A fault comes back when the handler returns; a trap or a sent signal must be sent again.
  ::raise(signal);
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // The claim fails only while this thread is already writing a report. Describing the new fault
  // could recurse without end, so it goes straight to the default action.
  if (!ClaimCrash()) {
    PassOn(signal);
    return;
  }
  tExceptionInfo exception;
  CLayer_FromSignal(signal, info, context, &exception);
  const int result = CLayer_DescribeException(&exception, gDebuggerPresent ? 0 : 1);
  if (result == kExceptExecuteHandler) {
    if (tGuardJump) siglongjmp(*tGuardJump, 1);  // the guard releases the claim
    // A thread without a guard ends the process after its crash file. The claim stays, so that
    // a thread crashing meanwhile adds nothing to a crash file that is already whole.
    PassOn(signal);
    return;
  }
  ReleaseCrash();
  if (result == kExceptContinueSearch) PassOn(signal);  // to the debugger, or the default action
  errno = savedErrno;
}

void InstallHandlers() {
  std::lock_guard<std::mutex> lock(gInstallLock);
  // Only the step from 0 to 1 installs. A second guard would otherwise save CrashHandler itself
  // into gPrevious, and the last RemoveHandlers could not restore the earlier actions.
  if (gGuards++) return;
  struct sigaction action{};
  action.sa_sigaction = CrashHandler;
  // SA_ONSTACK selects the stack set up by CLayer_GuardThread; after a stack overflow the normal
  // one has no room for the handler.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

void RemoveHandlers() {
  std::lock_guard<std::mutex> lock(gInstallLock);
  if (--gGuards) return;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

uint16_t SegmentDs() {
  uint16_t v;
  asm volatile("movw %%ds, %0" : "=r"(v));
  return v;
}
uint16_t SegmentEs() {
  uint16_t v;
  asm volatile("movw %%es, %0" : "=r"(v));
  return v;
}
uint16_t SegmentSs() {
  uint16_t v;
  asm volatile("movw %%ss, %0" : "=r"(v));
  return v;
}

// One line of registers, "NAME=VALUE" two blanks apart.
struct Register {
  const char* name;
  uint64_t value;
};
// Values get at least 8 digits and grow when wider: 0x1F prints as 0000001F, 0x7FFF00001000 as
// 7FFF00001000.
void PutRegisters(CrashText& text, std::initializer_list<Register> registers) {
  const char* separator = "";
  for (const Register& r : registers) {
    text.Put(separator);
    text.Put(r.name);
    text.Put("=");
    text.Hex(r.value, 8);
    separator = "  ";
  }
  text.Put("\n");
}

// The guarded thread's state while its guard runs.
struct GuardScope {
  explicit GuardScope(sigjmp_buf* jump) : outer(tGuardJump) {
    CLayer_GuardThread();
    InstallHandlers();
    tGuardJump = jump;
  }
  ~GuardScope() {
    tGuardJump = outer;
    RemoveHandlers();
  }
  sigjmp_buf* outer;
};

}  // namespace

const char* CLayer_ExceptionName(uint32_t code) {
  static const struct {
    uint32_t code;
    const char* name;
  } kNames[] = {
      {kExceptionDatatypeMisalignment, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {kExceptionBreakpoint, "EXCEPTION_BREAKPOINT"},
      {kExceptionSingleStep, "EXCEPTION_SINGLE_STEP"},
      {kExceptionInPageError, "EXCEPTION_IN_PAGE_ERROR"},
      {kExceptionIllegalInstruction, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {kExceptionNoncontinuable, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {kExceptionInvalidDisposition, "EXCEPTION_INVALID_DISPOSITION"},
      {kExceptionArrayBoundsExceeded, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {kExceptionFltDenormalOperand, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {kExceptionFltDivideByZero, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {kExceptionFltInexactResult, "EXCEPTION_FLT_INEXACT_RESULT"},
      {kExceptionFltInvalidOperation, "EXCEPTION_FLT_INVALID_OPERATION"},
      {kExceptionFltOverflow, "EXCEPTION_FLT_OVERFLOW"},
      {kExceptionFltStackCheck, "EXCEPTION_FLT_STACK_CHECK"},
      {kExceptionFltUnderflow, "EXCEPTION_FLT_UNDERFLOW"},
      {kExceptionIntDivideByZero, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {kExceptionIntOverflow, "EXCEPTION_INT_OVERFLOW"},
      {kExceptionPrivInstruction, "EXCEPTION_PRIV_INSTRUCTION"},
      {kExceptionStackOverflow, "EXCEPTION_STACK_OVERFLOW"},
  };
  // The access violation has no entry, since CLayer_DescribeException words it itself; looked up
  // here it gives "Unknown exception code C0000005".
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  static char unknown[40];
  CrashText text(unknown, sizeof unknown);
  text.Put("Unknown exception code ");
  text.Hex(code, 8);
  return unknown;
}

void CLayer_FromSignal(int signal, const siginfo_t* info, const void* context, tExceptionInfo* out) {
  *out = tExceptionInfo{};
  // A positive si_code marks a signal the kernel raised. With one sent by kill (SI_USER, 0)
  // si_addr holds no fault address, so address stays 0.
  const int how = info ? info->si_code : SI_USER;
  const uintptr_t address = info && how > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  if (context) {
    const greg_t* g = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    // One word packs three 16-bit selectors, CS lowest, then GS, then FS: 0x33 gives CS 0x33 and 0
    // for the other two.
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    out->contextFlags = kContextSegments | kContextIntegers | kContextControl;
    out->cs = csgsfs & 0xFFFF;
    out->gs = (csgsfs >> 16) & 0xFFFF;
    out->fs = (csgsfs >> 32) & 0xFFFF;
    out->ds = SegmentDs();
    out->es = SegmentEs();
    out->ss = SegmentSs();
    out->rdi = static_cast<uint64_t>(g[REG_RDI]);
    out->rsi = static_cast<uint64_t>(g[REG_RSI]);
    out->rax = static_cast<uint64_t>(g[REG_RAX]);
    out->rbx = static_cast<uint64_t>(g[REG_RBX]);
    out->rcx = static_cast<uint64_t>(g[REG_RCX]);
    out->rdx = static_cast<uint64_t>(g[REG_RDX]);
    out->r8 = static_cast<uint64_t>(g[REG_R8]);
    out->r9 = static_cast<uint64_t>(g[REG_R9]);
    out->r10 = static_cast<uint64_t>(g[REG_R10]);
    out->r11 = static_cast<uint64_t>(g[REG_R11]);
    out->r12 = static_cast<uint64_t>(g[REG_R12]);
    out->r13 = static_cast<uint64_t>(g[REG_R13]);
    out->r14 = static_cast<uint64_t>(g[REG_R14]);
    out->r15 = static_cast<uint64_t>(g[REG_R15]);
    out->rip = static_cast<uint64_t>(g[REG_RIP]);
    out->rbp = static_cast<uint64_t>(g[REG_RBP]);
    out->rsp = static_cast<uint64_t>(g[REG_RSP]);
    out->params[0] = (g[REG_ERR] & 2) ? 1 : 0;  // the page fault's write bit
  }
  switch (signal) {
    case SIGSEGV:
      // The reach applies on both sides of the stack pointer, and adding it instead of subtracting
      // avoids an unsigned wrap for low addresses. With rsp 0x7FFD00010000, a fault at
      // 0x7FFD0000FFF8 is 8 bytes below and counts as a stack overflow; one at 0x10 is an access
      // violation.
      if (how > 0 && address + kStackOverflowReach >= out->rsp && address <= out->rsp + kStackOverflowReach) {
        out->code = kExceptionStackOverflow;
        out->params[0] = 0;
      } else {
        out->code = kExceptionAccessViolation;
        out->params[1] = address;
      }
      break;
    case SIGBUS:
      out->code = how == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
      break;
    case SIGFPE:
      switch (how) {
        case FPE_INTOVF: out->code = kExceptionIntOverflow; break;
        case FPE_FLTDIV: out->code = kExceptionFltDivideByZero; break;
        case FPE_FLTOVF: out->code = kExceptionFltOverflow; break;
        case FPE_FLTUND: out->code = kExceptionFltUnderflow; break;
        case FPE_FLTRES: out->code = kExceptionFltInexactResult; break;
        case FPE_FLTINV: out->code = kExceptionFltInvalidOperation; break;
        case FPE_FLTSUB: out->code = kExceptionArrayBoundsExceeded; break;
        default: out->code = kExceptionIntDivideByZero; break;
      }
      break;
    case SIGILL:
      out->code = how == ILL_PRVOPC || how == ILL_PRVREG ? kExceptionPrivInstruction : kExceptionIllegalInstruction;
      break;
    default:
      out->code = how == TRAP_TRACE ? kExceptionSingleStep : kExceptionBreakpoint;
      break;
  }
  // The write bit was stored before the kind of fault was known; it has a meaning for access
  // violations alone.
  if (out->code != kExceptionAccessViolation) out->params[0] = 0;
}

int CLayer_DescribeException(const tExceptionInfo* info, int handle) {
  CrashText text(gDescription, sizeof gDescription);
  if (info->code == kExceptionAccessViolation) {
    text.Put("EXCEPTION_ACCESS_VIOLATION: ");
    text.Put(info->params[0] ? "write" : "read");
    text.Put(" attempted @0x");
    text.Hex(info->params[1], 8);
    text.Put("\n");
  } else {
    text.Put(CLayer_ExceptionName(info->code));
    text.Put(" \n");
  }
  if (info->contextFlags & kContextSegments)
    PutRegisters(text, {{"CS", info->cs}, {"DS", info->ds}, {"ES", info->es}, {"FS", info->fs}, {"GS", info->gs}});
  if (info->contextFlags & kContextIntegers) {
    PutRegisters(text, {{"RDI", info->rdi}, {"RSI", info->rsi}, {"RAX", info->rax}, {"RBX", info->rbx},
                        {"RCX", info->rcx}, {"RDX", info->rdx}});
    PutRegisters(text, {{"R8", info->r8}, {"R9", info->r9}, {"R10", info->r10}, {"R11", info->r11}});
    PutRegisters(text, {{"R12", info->r12}, {"R13", info->r13}, {"R14", info->r14}, {"R15", info->r15}});
  }
  if (info->contextFlags & kContextControl) {
    PutRegisters(text, {{"Rip", info->rip}, {"Rbp", info->rbp}, {"Rsp", info->rsp}, {"SS", info->ss}});
    // ExceptHandlerDump starts its walk here, so this must be set before the dump below. A record
    // without kContextControl leaves the earlier frame in place.
    gSavedFrame = {static_cast<uintptr_t>(info->rip), static_cast<uintptr_t>(info->rbp),
                   static_cast<uintptr_t>(info->rsp)};
  }
  if (info->code == kExceptionBreakpoint) {
    tFindMap map;
    // Without a map the breakpoint cannot be told apart, so it is passed on and no crash file is
    // written.
    if (FindMap_Load("/proc/self/exe", &map) != kFindMapLoaded) return kExceptContinueSearch;
    tMapSymbol symbol;
    // After a one-byte int3 the trap reports the next address, hence the + 1. Overwriting handle
    // makes this break produce a report even with a debugger present.
    if (info->rip == reinterpret_cast<uintptr_t>(&host::DebugBreak) + 1) {
      handle = 1;
      text.Put("DebugBreak!\n");
    } else if (FindMap_Lookup(&map, static_cast<uintptr_t>(info->rip), &symbol) &&
               memmem(symbol.name, symbol.nameLength, "Krv_DebugBreak", 14)) {
      // The game's own break routine is stepped over.
      FindMap_Free(&map);
      // The saved rip is already past the int3, so returning from the handler resumes behind it.
      return kExceptContinueExecution;
    } else {
      text.Put("Not Found!\n");
    }
    FindMap_Free(&map);
  }
  if (!handle) return kExceptContinueSearch;
  ExceptHandlerDump();
  return kExceptExecuteHandler;
}

const char* CLayer_Description() { return gDescription; }

void ExceptHandlerDump() {
  int fd = ::open(kCrashFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  CrashWrite(fd, gDescription);
  CrashWrite(fd, "\n\n");
  // The running program's own file, even when the file at its path was replaced meanwhile.
  tFindMap map;
  if (FindMap_Load("/proc/self/exe", &map) != kFindMapLoaded) {
    CrashWrite(fd, "ExceptHandlerDump: no attached map file; cannot stacktrace!\n");
  } else {
    tStackFrame frame = gSavedFrame;
    char line[1024];
    for (int frames = 0;; ++frames) {
      // The test comes before formatting, so 256 frame lines are written and "..." stands for the
      // rest.
      if (frames == kMaxFrames) {
        CrashWrite(fd, "...\n");
        break;
      }
      const int more = DecodeStack_FormatFrame(&map, &frame, line, sizeof line);
      CrashWrite(fd, line);
      if (!more) break;
    }
    FindMap_Free(&map);
  }
  ::close(fd);
}

extern "C" __attribute__((noinline)) void TraceStackFromHere() {
  const bool claimed = ClaimCrash();
  // An ip inside this function lets the map lookup name it. Equal fp and sp pass the walk's check
  // that the frame pointer is not below the stack pointer.
  gSavedFrame.ip = reinterpret_cast<uintptr_t>(&TraceStackFromHere) + 6;
  gSavedFrame.fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  gSavedFrame.sp = gSavedFrame.fp;
  ExceptHandlerDump();
  // A call from inside this thread's own report leaves the claim to its holder.
  if (claimed) ReleaseCrash();
}

void CLayer_GuardThread() {
  struct HandlerStack {
    void* base = nullptr;
    size_t size = 0;
    ~HandlerStack() {
      if (!base) return;
      // The kernel must drop the alternate stack before its memory is unmapped, or a later signal
      // on this thread would be delivered onto missing pages.
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
      ::munmap(base, size);
    }
  };
  static thread_local HandlerStack stack;
  if (stack.base) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // the thread has one
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // One page more than the stack itself: with 4096-byte pages 69632 bytes are mapped, and the
  // stack starts at base + 4096.
  const size_t size = kHandlerStack + page;
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // On failure the thread goes on without an alternate stack; the handler then runs on the normal
  // one, and a stack overflow cannot be reported.
  if (base == MAP_FAILED) return;
  // A guard page below it: a handler that overran it would fault instead of writing past it.
  ::mprotect(base, page, PROT_NONE);
  stack_t alt{};
  alt.ss_sp = static_cast<char*>(base) + page;
  alt.ss_size = kHandlerStack;
  if (::sigaltstack(&alt, nullptr) != 0) {
    ::munmap(base, size);
    return;
  }
  stack.base = base;
  stack.size = size;
}

void CLayer_ProbeDebugger() { gDebuggerPresent = host::DebuggerAttached() ? 1 : 0; }

int CLayer_Guard(int (*body)()) {
  if (!body) return 0;
  sigjmp_buf jump;
  // Declared after jump, so it is destroyed first and tGuardJump does not outlive the buffer. Its
  // destructor runs on both ways out, after body returns and after a fault.
  GuardScope scope(&jump);
  // The 1 saves the signal mask. The handler runs with its signal blocked, and a jump that did not
  // restore the mask would leave it blocked on this thread.
  if (sigsetjmp(jump, 1) == 0) return body();
  // Back from the crash handler, the crash file written: the description goes to the report.
  char description[sizeof gDescription];
  // Copied before the release, because another crashing thread may then rebuild gDescription at
  // once.
  std::memcpy(description, gDescription, sizeof description);
  ReleaseCrash();
  // The jump is used up: a fault while reporting goes to the outer guard or, without one, ends the
  // process.
  tGuardJump = scope.outer;
  PLATFORM_REPORT(__FILE__, __LINE__, "Exception caught!\n%s\nWriting Except.txt\n", description);
  return 0;
}
