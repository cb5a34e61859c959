// crashprobe WHAT: a program that carries its own symbol map and crashes on request inside the
// exception guard, with the game's crash hooks installed, so that the tests can read the crash
// file it leaves in its working folder.
//   nullwrite   a write through a null pointer, three calls deep
//   overflow    a recursion without end
//   trap        a breakpoint in a function of its own
//   debugbreak  the host's debugger break
//   krvbreak    a breakpoint in a function named Krv_DebugBreak..., which is stepped over
//   thread      a null write on a thread without a guard
//   twothreads  null writes on two threads without a guard at once
//   threadstack a recursion without end on a thread without a guard but with the handler's stack
#include "platform/sysabort.h"
#include "shell/clayer.h"
#include "game/krvpc.h"

#include "host/system.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// Keeps the compiler from turning a call into a jump, so that every function keeps its frame.
#define KEEP_FRAME() asm volatile("" ::: "memory")

// The null write is the point: the sanitizer build must let it reach the crash guard.
__attribute__((noinline, no_sanitize("undefined"))) int CrashLeaf(int x) {
  int* volatile nowhere = nullptr;
  *nowhere = x;
  KEEP_FRAME();
  return x;
}
__attribute__((noinline)) int CrashMiddle(int x) {
  int r = CrashLeaf(x + 1);
  KEEP_FRAME();
  return r + 1;
}
__attribute__((noinline)) int CrashTop(int x) {
  int r = CrashMiddle(x + 1);
  KEEP_FRAME();
  return r + 1;
}

volatile int gForever = 1;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[64];
  pad[0] = static_cast<char>(depth);
  int r = gForever ? Recurse(depth + 1) : 0;
  KEEP_FRAME();
  return r + pad[0];
}

// Two bodies that differ, so that the linker keeps two functions.
__attribute__((noinline)) void TrapHere() { asm volatile("nop\n\tint3"); }
__attribute__((noinline)) void Krv_DebugBreakProbe() { asm volatile("int3"); }

std::atomic<int> gReady{0};

void CrashingThread() {
  ++gReady;
  while (gReady.load() < 2) {
  }
  CrashTop(7);
  KEEP_FRAME();
}

void OverflowingThread() {
  CLayer_GuardThread();
  Recurse(0);
}

const char* gWhat = "";

int Body() {
  if (!std::strcmp(gWhat, "nullwrite")) return CrashTop(1);
  if (!std::strcmp(gWhat, "overflow")) return Recurse(0);
  if (!std::strcmp(gWhat, "trap")) TrapHere();
  if (!std::strcmp(gWhat, "debugbreak")) host::DebugBreak();
  if (!std::strcmp(gWhat, "krvbreak")) {
    Krv_DebugBreakProbe();
    std::fputs("went on\n", stderr);
    return 3;
  }
  if (!std::strcmp(gWhat, "thread")) {
    gReady = 1;
    std::thread(CrashingThread).join();
  }
  if (!std::strcmp(gWhat, "threadstack")) std::thread(OverflowingThread).join();
  if (!std::strcmp(gWhat, "twothreads")) {
    std::thread a(CrashingThread), b(CrashingThread);
    a.join();
    b.join();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gWhat = argv[1];
  KrvPc_InstallCrashHooks();
  int result = CLayer_Guard(Body);
  std::fprintf(stderr, "guard returned %d\n", result);
  return result;
}
