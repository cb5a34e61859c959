// The audio CD's shell value, cleared while the game runs: put back on every way out of a run,
// and at the next start when a run ended without it (killed), never lost to the empty value.
#include "game/krvpc.h"

#include "host/registry.h"
#include "platform/sysabort.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using host::RegRoot;

const char* const kShell = "AudioCD\\shell";

std::string Verb() {
  std::string v = "<none>";
  host::RegGetString(RegRoot::ClassesRoot, kShell, "", v);
  return v;
}

enum class End { Killed, ExitThroughPlatform, Shutdown };

// One run of the game in a process of its own: the start's clearing, then its end. What the
// value was while it ran, or "?" when the run went wrong.
std::string RunGame(End end) {
  int out[2];
  if (::pipe(out) != 0) return "?";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    KrvPc_DisableCdAutoplay();
    const std::string during = Verb();
    (void)!::write(out[1], during.data(), during.size());
    ::close(out[1]);
    switch (end) {
      case End::Killed: ::_exit(0);  // nothing of the process's exit runs
      case End::ExitThroughPlatform:
        // The window's close ends the process through SYS_exit: its exit routines, then exit (which
        // a test program may not call).
        SYS_runexit();
        ::_exit(0);
      case End::Shutdown: KrvPc_RestoreCdAutoplay(); ::_exit(0);
    }
  }
  ::close(out[1]);
  std::string during;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) during.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? during : "?";
}

TEST(CdAutoplay, EveryWayOutPutsTheShellValueBack) {
  testsupport::TempEnv env;
  ASSERT_TRUE(host::RegSetString(RegRoot::ClassesRoot, kShell, "", "play"));
  for (End end : {End::Shutdown, End::ExitThroughPlatform}) {
    EXPECT_EQ(RunGame(end), "");
    EXPECT_EQ(Verb(), "play");
  }
}

TEST(CdAutoplay, AKilledRunsValueIsPutBackByTheNextRunNotLost) {
  testsupport::TempEnv env;
  ASSERT_TRUE(host::RegSetString(RegRoot::ClassesRoot, kShell, "", "play"));
  // Killed twice in a row: the second start finds the value empty and must not keep that.
  EXPECT_EQ(RunGame(End::Killed), "");
  EXPECT_EQ(Verb(), "");
  EXPECT_EQ(RunGame(End::Killed), "");
  EXPECT_EQ(RunGame(End::ExitThroughPlatform), "");
  EXPECT_EQ(Verb(), "play");
  // Put back, nothing is left over: a later change of the value by its owner is what the next
  // run keeps.
  ASSERT_TRUE(host::RegSetString(RegRoot::ClassesRoot, kShell, "", "open"));
  EXPECT_EQ(RunGame(End::Shutdown), "");
  EXPECT_EQ(Verb(), "open");
}

TEST(CdAutoplay, WithoutTheShellKeyNothingIsWritten) {
  testsupport::TempEnv env;
  EXPECT_EQ(RunGame(End::Shutdown), "<none>");
  EXPECT_FALSE(host::RegKeyExists(RegRoot::ClassesRoot, kShell));
}

}  // namespace
