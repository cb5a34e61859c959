// The exception guard and the crash report: the reports a crashing program leaves (the crash
// probe, which carries its own symbol map), the map reader on cut and corrupt trailers, the
// frame walker, the exception names and the debugger probe.
#include "platform/sysabort.h"
#include "shell/clayer.h"
#include "shell/decodestack.h"
#include "shell/findmap.h"
#include "shell/krvpc.h"

#include "support/paths.h"
#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kProbe = testsupport::BuildDir() + "/tests/shell/crashprobe";

struct ProbeRun {
  int status;
  std::string err;
  std::string crashFile;
};

// Runs a program with its working folder in `dir`, headless; its wait status, its stderr and the
// crash file it left there.
ProbeRun RunIn(const std::string& dir, const std::string& program, const std::string& what) {
  fs::remove(dir + "/except.txt");
  std::string errPath = dir + "/stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::setenv("CALDREVO_HEADLESS", "1", 1);
    ::execl(program.c_str(), program.c_str(), what.c_str(), static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {status, ReadFile(errPath), ReadFile(dir + "/except.txt")};
}

struct TraceLine {
  std::string address;  // map address plus offset, for addr2line
  std::string name;
};

// The trace of the crash file's first report: its lines up to the first unknown address.
std::vector<TraceLine> FirstTrace(const std::string& crashFile, bool* endedUnknown = nullptr) {
  std::vector<TraceLine> lines;
  size_t at = crashFile.find("\n\n\n");  // the description ends with a line end, then "\n\n"
  if (at == std::string::npos) return lines;
  std::istringstream in(crashFile.substr(at + 3));
  std::string line;
  std::regex found("^([0-9A-F]{8,})\\+ *([0-9A-F]+)  (\\S+)$");
  std::regex unknown("^[0-9A-F]{8,} {11}<unknown>$");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, found)) {
      char address[32];
      std::snprintf(address, sizeof address, "0x%llx",
                    std::stoull(m[1], nullptr, 16) + std::stoull(m[2], nullptr, 16));
      lines.push_back({address, m[3]});
      continue;
    }
    if (endedUnknown) *endedUnknown = std::regex_match(line, unknown);
    break;
  }
  return lines;
}

std::vector<std::string> Addr2lineNames(const std::string& program, const std::vector<TraceLine>& lines) {
  std::string cmd = "addr2line -f -e '" + program + "'";
  for (auto& l : lines) cmd += " " + l.address;
  std::vector<std::string> names;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (int n = 0; std::fgets(buf, sizeof buf, p); ++n)
      if (n % 2 == 0) names.push_back(std::string(buf, std::strcspn(buf, "\n")));
    ::pclose(p);
  }
  return names;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CrashReport, ANullWriteNamesItsAddressTheRegistersAndTheCallersAsAddr2lineDoes) {
  TempEnv env;
  ProbeRun r = RunIn(env.dir(), kProbe, "nullwrite");
  // The guard's report ends the process as every fatal report does: as a failure.
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), kSysExitFailure);
  EXPECT_NE(r.err.find("[Caldrevo Online] Exception caught!\nEXCEPTION_ACCESS_VIOLATION: write attempted "
                       "@0x00000000\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\nWriting Except.txt"), std::string::npos) << r.err;

  std::regex head(
      "^EXCEPTION_ACCESS_VIOLATION: write attempted @0x00000000\n"
      "CS=[0-9A-F]{8,}  DS=[0-9A-F]{8,}  ES=[0-9A-F]{8,}  FS=[0-9A-F]{8,}  GS=[0-9A-F]{8,}\n"
      "RDI=[0-9A-F]{8,}  RSI=[0-9A-F]{8,}  RAX=[0-9A-F]{8,}  RBX=[0-9A-F]{8,}  RCX=[0-9A-F]{8,}  RDX=[0-9A-F]{8,}\n"
      "R8=[0-9A-F]{8,}  R9=[0-9A-F]{8,}  R10=[0-9A-F]{8,}  R11=[0-9A-F]{8,}\n"
      "R12=[0-9A-F]{8,}  R13=[0-9A-F]{8,}  R14=[0-9A-F]{8,}  R15=[0-9A-F]{8,}\n"
      "Rip=[0-9A-F]{8,}  Rbp=[0-9A-F]{8,}  Rsp=[0-9A-F]{8,}  SS=[0-9A-F]{8,}\n\n\n");
  EXPECT_TRUE(std::regex_search(r.crashFile, head, std::regex_constants::match_continuous)) << r.crashFile;

  bool endedUnknown = false;
  std::vector<TraceLine> trace = FirstTrace(r.crashFile, &endedUnknown);
  ASSERT_GE(trace.size(), 5u) << r.crashFile;
  EXPECT_NE(trace[0].name.find("CrashLeaf"), std::string::npos);
  EXPECT_NE(trace[1].name.find("CrashMiddle"), std::string::npos);
  EXPECT_NE(trace[2].name.find("CrashTop"), std::string::npos);
  // The walk runs through the guard to main and ends in the C library, which the map does not hold.
  EXPECT_EQ(trace.back().name, "main");
  EXPECT_TRUE(endedUnknown) << r.crashFile;
  std::vector<std::string> want;
  for (auto& l : trace) want.push_back(l.name);
  EXPECT_EQ(Addr2lineNames(kProbe, trace), want);

  // Then the report's own hook: the caption and the text, and a trace from the report.
  size_t hook = r.crashFile.find("Caldrevo OnlineException caught!\nEXCEPTION_ACCESS_VIOLATION");
  ASSERT_NE(hook, std::string::npos) << r.crashFile;
  std::vector<TraceLine> reportTrace = FirstTrace(r.crashFile.substr(hook));
  ASSERT_GE(reportTrace.size(), 2u);
  EXPECT_EQ(reportTrace[0].name, "TraceStackFromHere");
  EXPECT_NE(reportTrace[1].name.find("KrvPc_FatalHookExceptTxt"), std::string::npos);
}

// ThreadSanitizer's runtime keeps a shadow of every frame and handles signals itself: a stack
// that overflows ends inside it, before the guard's handler can report.
#if defined(__SANITIZE_THREAD__)
constexpr bool kStackOverflowReported = false;
#else
constexpr bool kStackOverflowReported = true;
#endif

TEST(CrashReport, ARecursionWithoutEndIsAStackOverflowWithACutTrace) {
  if (!kStackOverflowReported) GTEST_SKIP() << "a stack overflow ends inside ThreadSanitizer";
  TempEnv env;
  ProbeRun r = RunIn(env.dir(), kProbe, "overflow");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(r.crashFile.rfind("EXCEPTION_STACK_OVERFLOW \nCS=", 0), 0u) << r.crashFile.substr(0, 200);
  std::vector<TraceLine> trace = FirstTrace(r.crashFile);
  ASSERT_EQ(trace.size(), 256u);
  EXPECT_NE(trace[0].name.find("Recurse"), std::string::npos);
  EXPECT_EQ(trace[255].name, trace[0].name);
  EXPECT_NE(r.crashFile.find("\n...\n"), std::string::npos);
  EXPECT_NE(r.err.find("Exception caught!\nEXCEPTION_STACK_OVERFLOW"), std::string::npos) << r.err;
}

TEST(CrashReport, BreakpointsByWhereTheyStop) {
  TempEnv env;
  struct Case {
    const char* what;
    int exitCode;
    const char* crashStart;  // empty: no crash file
    const char* note;
  } cases[] = {
      {"trap", kSysExitFailure, "EXCEPTION_BREAKPOINT \nCS=", "Not Found!\n\n\n"},
      {"debugbreak", kSysExitFailure, "EXCEPTION_BREAKPOINT \nCS=", "DebugBreak!\n\n\n"},
      // The game's own break routine is stepped over.
      {"krvbreak", 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeRun r = RunIn(env.dir(), kProbe, c.what);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), c.exitCode);
    if (!*c.crashStart) {
      EXPECT_EQ(r.crashFile, "");
      EXPECT_NE(r.err.find("went on\n"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.crashFile.rfind(c.crashStart, 0), 0u) << r.crashFile;
    EXPECT_NE(r.crashFile.find(c.note), std::string::npos) << r.crashFile;
  }
}

TEST(CrashReport, WithoutTheMapNoTraceAndABreakpointIsPassedOn) {
  // In memory where the machine allows: the probe is tens of megabytes.
  TempEnv env(testsupport::Scratch::kMemory);
  // The probe with its map cut off: a copy cut before the map and its 8-byte trailer.
  std::string bare = env.path("bare");
  const uintmax_t size = fs::file_size(kProbe);
  ASSERT_GT(size, 8u);
  uint32_t length = 0;
  {
    std::FILE* f = std::fopen(kProbe.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const bool read = std::fseek(f, -8, SEEK_END) == 0 && std::fread(&length, 4, 1, f) == 1;
    std::fclose(f);
    ASSERT_TRUE(read);
  }
  ASSERT_LT(length + 8u, size);
  ASSERT_TRUE(fs::copy_file(kProbe, bare));
  fs::resize_file(bare, size - length - 8);
  fs::permissions(bare, fs::perms::owner_all);

  ProbeRun r = RunIn(env.dir(), bare, "nullwrite");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  const std::string noMap = "\n\n\nExceptHandlerDump: no attached map file; cannot stacktrace!\n";
  EXPECT_EQ(r.crashFile.find("EXCEPTION_ACCESS_VIOLATION: write attempted @0x00000000\n"), 0u) << r.crashFile;
  EXPECT_EQ(Count(r.crashFile, noMap), 2) << r.crashFile;  // the crash and the report's hook
  EXPECT_EQ(r.crashFile.substr(r.crashFile.size() - noMap.size()), noMap);

  r = RunIn(env.dir(), bare, "trap");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.err;
  EXPECT_EQ(WTERMSIG(r.status), SIGTRAP);
  EXPECT_EQ(r.crashFile, "");
}

TEST(CrashReport, AFaultOnAThreadWithoutAGuardEndsTheProcessAfterOneCrashFile) {
  TempEnv env;
  for (const char* what : {"thread", "twothreads"}) {
    SCOPED_TRACE(what);
    ProbeRun r = RunIn(env.dir(), kProbe, what);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.err;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    // Two threads crashing at once leave one whole report: the second waits for the first.
    EXPECT_EQ(Count(r.crashFile, "EXCEPTION_ACCESS_VIOLATION"), 1) << r.crashFile;
    std::vector<TraceLine> trace = FirstTrace(r.crashFile);
    ASSERT_GE(trace.size(), 4u) << r.crashFile;
    EXPECT_NE(trace[2].name.find("CrashTop"), std::string::npos);
    EXPECT_NE(trace[3].name.find("CrashingThread"), std::string::npos);
  }
  // A thread that has the handler's stack (as the database thread has) reports its stack overflow.
  if (!kStackOverflowReported) GTEST_SKIP() << "a stack overflow ends inside ThreadSanitizer";
  ProbeRun r = RunIn(env.dir(), kProbe, "threadstack");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.err;
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
  EXPECT_EQ(r.crashFile.rfind("EXCEPTION_STACK_OVERFLOW \nCS=", 0), 0u) << r.crashFile.substr(0, 200);
  EXPECT_EQ(FirstTrace(r.crashFile).size(), 256u);
}

// ---------------------------------------------------------------- the map

std::string Trailer(uint32_t length, uint32_t magic) {
  std::string t(8, '\0');
  for (int i = 0; i < 4; ++i) {
    t[i] = static_cast<char>(length >> (8 * i));
    t[4 + i] = static_cast<char>(magic >> (8 * i));
  }
  return t;
}

TEST(FindMap, LoadCodesOnCutOrCorruptTrailers) {
  TempEnv env;
  const std::string text = "T first 1000\nT second 2000\n";
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"empty", "", kFindMapNoLength},
      {"three bytes", "abc", kFindMapNoLength},
      {"six bytes", "abcdef", kFindMapNoMagic},
      {"no map", std::string(64, 'x'), kFindMapWrongMagic},
      {"big-endian magic", "prog" + text + Trailer(static_cast<uint32_t>(text.size()), 0x78563412u), kFindMapWrongMagic},
      {"length past the start", text + Trailer(static_cast<uint32_t>(text.size()) + 1, kFindMapMagic), kFindMapShortRead},
      {"length past everything", "x" + Trailer(0xFFFFFFF0u, kFindMapMagic), kFindMapShortRead},
      {"whole", "prog" + text + Trailer(static_cast<uint32_t>(text.size()), kFindMapMagic), kFindMapLoaded},
      {"empty map", "prog" + Trailer(0, kFindMapMagic), kFindMapLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(env.path("prog"), c.bytes);
    tFindMap map;
    EXPECT_EQ(FindMap_Load(env.path("prog").c_str(), &map), c.code);
    if (c.code == kFindMapLoaded) {
      EXPECT_EQ(std::string(map.text, map.length), c.bytes.substr(4, c.bytes.size() - 12));
      EXPECT_EQ(map.text[map.length], '\0');
      EXPECT_EQ(FindMap_Free(&map), 0);
      EXPECT_EQ(FindMap_Free(&map), 1);
    } else {
      EXPECT_EQ(map.text, nullptr);
    }
  }
  tFindMap map;
  EXPECT_EQ(FindMap_Load(nullptr, &map), kFindMapNoFile);
  EXPECT_EQ(FindMap_Load(env.path("missing").c_str(), &map), kFindMapNoFile);
  EXPECT_EQ(FindMap_Free(&map), 1);

  // No memory for a large map: in a child whose address space is full.
  WriteFile(env.path("large"), std::string(1 << 20, 'x') + Trailer(1 << 20, kFindMapMagic));
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_AS, &none);
    tFindMap m;
    ::_exit(FindMap_Load(env.path("large").c_str(), &m));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kFindMapNoMemory);
}

TEST(FindMap, MapsOf65536BytesAndMoreGetABlockOfTheirOwn) {
  TempEnv env;
  auto load = [&](size_t size, tFindMap* map) {
    WriteFile(env.path("prog"), std::string(size, 'x') + Trailer(static_cast<uint32_t>(size), kFindMapMagic));
    return FindMap_Load(env.path("prog").c_str(), map);
  };
  tFindMap small, edge, large;
  ASSERT_EQ(load(10, &small), 0);
  const char* buffer = small.text;
  ASSERT_EQ(load(65535, &edge), 0);  // loading frees the map loaded before
  EXPECT_EQ(edge.text, buffer);
  ASSERT_EQ(load(65536, &large), 0);
  EXPECT_NE(large.text, buffer);
  EXPECT_EQ(large.length, 65536u);
  EXPECT_EQ(std::string(large.text, 3), "xxx");
  EXPECT_EQ(large.text[65536], '\0');
  EXPECT_EQ(FindMap_Free(&edge), 1);
  EXPECT_EQ(FindMap_Free(&large), 0);
}

TEST(FindMap, AnAddressBelongsToTheLastLineAtOrBelowItWhenALaterLineExists) {
  const char text[] = "T alpha 1000\r\n\r\nt beta\t0000110a\n  W gamma 1200 extra\nT short\nT end 1300\n";
  tFindMap map;
  map.text = text;
  map.length = sizeof text - 1;
  map.delta = 0x10000;  // the program was loaded this far from where it was linked
  struct Case {
    uintptr_t address;
    const char* name;  // null: not found
    uintptr_t mapAddress;
  } cases[] = {
      {0x10FFF, nullptr, 0},      {0x11000, "alpha", 0x1000}, {0x11109, "alpha", 0x1000},
      {0x1110A, "beta", 0x110A},  {0x112FF, "gamma", 0x1200}, {0x11300, nullptr, 0},
      {0x20000, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    tMapSymbol symbol;
    bool found = FindMap_Lookup(&map, c.address, &symbol);
    ASSERT_EQ(found, c.name != nullptr);
    if (!found) continue;
    EXPECT_EQ(std::string(symbol.name, symbol.nameLength), c.name);
    EXPECT_EQ(symbol.mapAddress, c.mapAddress);
    EXPECT_EQ(symbol.address, c.mapAddress + 0x10000);
  }
}

// ---------------------------------------------------------------- the walker

TEST(DecodeStack, FramePointerPrologues) {
  struct Case {
    std::vector<uint8_t> code;
    int kind;
  } cases[] = {
      {{0x55, 0x48, 0x89, 0xE5, 0x41, 0x57, 0x41, 0x56, 0x53, 0x48, 0x83, 0xEC}, kFramePointer},
      // Instructions scheduled between the push and the move.
      {{0x55, 0xBF, 0xBA, 0x00, 0x00, 0x00, 0x31, 0xC0, 0x48, 0x89, 0xE5, 0x41}, kFramePointer},
      // An early test before the frame is made.
      {{0x8B, 0x47, 0x18, 0x85, 0xC0, 0x74, 0x54, 0x55, 0x48, 0x89, 0xE5, 0x41}, kFramePointer},
      // A move too late to be seen whole.
      {{0x8B, 0x47, 0x18, 0x85, 0xC0, 0x74, 0x54, 0x90, 0x90, 0x55, 0x48, 0x89}, kFrameNone},
      {{0xC3, 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90}, kFrameNone},
      // A move without the push.
      {{0x48, 0x89, 0xE5, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0}, kFrameNone},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeStack_FrameKind(c.code.data()), c.kind);
}

TEST(DecodeStack, LinesAndStepsThroughAFrameChain) {
  // A stack built by hand: the walker's reads go through the kernel, so these are real memory.
  static const std::string name(300, 'n');
  std::string text = "T " + name + " 0\nT after 100000\n";
  tFindMap map;
  map.text = text.c_str();
  map.length = static_cast<uint32_t>(text.size());
  // The map's one function is this test's walker function, so its first bytes are real code.
  map.delta = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(&DecodeStack_FormatFrame));
  const uintptr_t function = reinterpret_cast<uintptr_t>(&DecodeStack_FormatFrame);
  uintptr_t stack[6] = {};
  stack[2] = reinterpret_cast<uintptr_t>(&stack[4]);  // saved frame pointer
  stack[3] = function + 0x20;                         // return address
  stack[4] = 0;
  stack[5] = 0xDEADBEEF;                              // a return address the map does not hold
  tStackFrame frame{function + 0x10, reinterpret_cast<uintptr_t>(&stack[2]), reinterpret_cast<uintptr_t>(&stack[0])};

  char line[64];
  uint8_t code[12];
  ASSERT_TRUE(DecodeStack_Read(function, code, sizeof code));
  ASSERT_EQ(DecodeStack_FrameKind(code), kFramePointer) << "the walker itself keeps a frame pointer";
  EXPECT_EQ(DecodeStack_FormatFrame(&map, &frame, line, sizeof line), 1);
  // A line that does not fit ends in ">".
  EXPECT_EQ(std::string(line), "00000000+      10  " + name.substr(0, 42) + ">\n");
  EXPECT_EQ(frame.ip, function + 0x20);
  EXPECT_EQ(frame.fp, reinterpret_cast<uintptr_t>(&stack[4]));
  EXPECT_EQ(frame.sp, reinterpret_cast<uintptr_t>(&stack[4]));

  char wide[1024];
  EXPECT_EQ(DecodeStack_FormatFrame(&map, &frame, wide, sizeof wide), 1);
  EXPECT_EQ(std::string(wide), "00000000+      20  " + name + "\n");
  EXPECT_EQ(frame.ip, 0xDEADBEEFu);
  EXPECT_EQ(DecodeStack_FormatFrame(&map, &frame, wide, sizeof wide), 0);
  EXPECT_STREQ(wide, "DEADBEEF           <unknown>\n");

  // A chain that points below the stack, or into nothing, ends the walk without a fault.
  frame = {function + 0x10, reinterpret_cast<uintptr_t>(&stack[0]), reinterpret_cast<uintptr_t>(&stack[2])};
  EXPECT_EQ(DecodeStack_FormatFrame(&map, &frame, wide, sizeof wide), 0);
  frame = {function + 0x10, 16, 8};
  EXPECT_EQ(DecodeStack_FormatFrame(&map, &frame, wide, sizeof wide), 0);
  EXPECT_FALSE(DecodeStack_Read(16, code, sizeof code));
}

// ---------------------------------------------------------------- the describer

TEST(ExceptionNames, KnownCodesByTheirNamesAndOthersByNumber) {
  EXPECT_STREQ(CLayer_ExceptionName(kExceptionStackOverflow), "EXCEPTION_STACK_OVERFLOW");
  EXPECT_STREQ(CLayer_ExceptionName(kExceptionFltStackCheck), "EXCEPTION_FLT_STACK_CHECK");
  EXPECT_STREQ(CLayer_ExceptionName(0xE06D7363u), "Unknown exception code E06D7363");
  EXPECT_STREQ(CLayer_ExceptionName(7), "Unknown exception code 00000007");

  // Without register groups and with the debugger's answer the description is one line and
  // nothing is written.
  tExceptionInfo info;
  info.code = 0xE06D7363u;
  EXPECT_EQ(CLayer_DescribeException(&info, 0), kExceptContinueSearch);
  EXPECT_STREQ(CLayer_Description(), "Unknown exception code E06D7363 \n");
  info.code = kExceptionAccessViolation;
  info.params[1] = 0x12345678ABull;
  EXPECT_EQ(CLayer_DescribeException(&info, 0), kExceptContinueSearch);
  EXPECT_STREQ(CLayer_Description(), "EXCEPTION_ACCESS_VIOLATION: read attempted @0x12345678AB\n");
}

TEST(ExceptionNames, SignalsBecomeTheCodesOfTheirCause) {
  struct Case {
    int signal, how;
    uintptr_t address;
    bool write;
    uint32_t code;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0, true, kExceptionAccessViolation},
      {SIGSEGV, SEGV_ACCERR, 0x5000, false, kExceptionAccessViolation},
      {SIGSEGV, SEGV_MAPERR, 0x7FFF0000 - 8, true, kExceptionStackOverflow},  // just below the stack pointer
      {SIGBUS, BUS_ADRALN, 0x1001, false, kExceptionDatatypeMisalignment},
      {SIGBUS, BUS_ADRERR, 0x1000, false, kExceptionInPageError},
      {SIGFPE, FPE_INTDIV, 0, false, kExceptionIntDivideByZero},
      {SIGFPE, FPE_INTOVF, 0, false, kExceptionIntOverflow},
      {SIGFPE, FPE_FLTINV, 0, false, kExceptionFltInvalidOperation},
      {SIGFPE, FPE_FLTSUB, 0, false, kExceptionArrayBoundsExceeded},
      {SIGILL, ILL_ILLOPC, 0, false, kExceptionIllegalInstruction},
      {SIGILL, ILL_PRVOPC, 0, false, kExceptionPrivInstruction},
      {SIGTRAP, TRAP_BRKPT, 0, false, kExceptionBreakpoint},
      {SIGTRAP, TRAP_TRACE, 0, false, kExceptionSingleStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CLayer_ExceptionName(c.code));
    siginfo_t info{};
    info.si_signo = c.signal;
    info.si_code = c.how;
    info.si_addr = reinterpret_cast<void*>(c.address);
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RSP] = 0x7FFF0000;
    context.uc_mcontext.gregs[REG_RIP] = 0x401000;
    context.uc_mcontext.gregs[REG_ERR] = c.write ? 6 : 4;
    tExceptionInfo out;
    CLayer_FromSignal(c.signal, &info, &context, &out);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.rip, 0x401000u);
    if (c.code == kExceptionAccessViolation) {
      EXPECT_EQ(out.params[0], c.write ? 1u : 0u);
      EXPECT_EQ(out.params[1], c.address);
    }
  }
}

// ---------------------------------------------------------------- the debugger probe

// The probe's answer in a child, traced by this process or not.
int ProbeInChild(bool traced) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (traced) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      ::raise(SIGSTOP);  // the parent is attached from here on
    }
    gDebuggerPresent = 1;
    CLayer_ProbeDebugger();
    ::_exit(gDebuggerPresent);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    // A traced child stops at each signal: it goes on, without the stop.
    int pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass)));
  }
}

TEST(DebuggerProbe, ATracedProcessHasADebuggerAndAnUntracedOneNone) {
  EXPECT_EQ(ProbeInChild(true), 1);
  EXPECT_EQ(ProbeInChild(false), 0);
}

}  // namespace
