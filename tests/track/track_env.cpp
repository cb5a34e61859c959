/*
 * Gives each track test an installation in a temporary directory and swaps process-wide hooks for
 * the length of the test. The memory manager and the file system start once for the program. SetUp
 * writes the install path to the registry ahead of Paths_Init, makes the data folders, and
 * replaces the report hook and the escape test, which TearDown puts back. A test fills the track
 * root through AddFolder or AddTrack first and calls ChooseTrack after, because that is where the
 * root is scanned.
 */
#include "support/paths.h"
#include "track_env.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "frdgen/layouts.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/sysabort.h"
#include "render/hrz.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "track/bwinit.h"
#include "track/track.h"

// The escape test the tests replace, put back after each.
static int (*gSavedEscape)() = nullptr;

namespace tracktest {

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);
  }
};
// Registered while the globals are built, so its SetUp runs before the first test; googletest owns
// the object and deletes it.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

std::mutex gReportLock;
ReportHook gSavedHook = nullptr;

// Returning 0 cancels the report, so the code that raised it carries on.
int RecordReport(const char* text) {
  std::lock_guard<std::mutex> lock(gReportLock);
  Reports().push_back(text);
  return 0;
}

}  // namespace

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void Installation::SetUp() {
  namespace fs = std::filesystem;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
  ASSERT_EQ(Paths_Init(), 0);
  fs::create_directories(TrackRoot());
  fs::create_directories(env_.path("Data"));
  fs::create_directory_symlink(testsupport::BuildDir() + "/demo/Data/Text", env_.path("Data/Text"));
  Reports().clear();
  gSavedHook = SYS_getreporthook();
  SYS_setreporthook(RecordReport);
  gSavedEscape = gKrvEscapeDown;
  gKrvEscapeDown = [] { return 0; };
  gLoadAbortKind = 0;
  gLoadAbortText[0] = 0;
  GmeSetup_Reset();
  gHrzAmbient = tHrzAmbient{};
  profile::ClearCache();
}

void Installation::TearDown() {
  // The loaded track and the list go while the recording hook is still in place; the earlier hook
  // returns last.
  Bwinit_FreeFrd();
  Track_FreeList();
  gKrvEscapeDown = gSavedEscape;
  gLoadAbortKind = 0;
  gHrzAmbient = tHrzAmbient{};
  SYS_setreporthook(gSavedHook);
}

std::string Installation::AddFolder(const std::string& folder, const std::string& info) {
  const std::string path = TrackRoot() + folder;
  std::filesystem::create_directories(path);
  if (!info.empty()) std::ofstream(path + "/info.ini") << info;
  return path;
}

void Installation::AddTrack(const std::string& folder, int id, const std::string& nameKey,
                            const std::vector<uint8_t>& frd, const std::string& variant) {
  const std::string path =
      AddFolder(folder, "[basetrackdata]\nid=" + std::to_string(id) + "\nname=" + nameKey + "\n");
  if (!frd.empty()) WriteBytes(path + "/Tr" + variant + ".frd", frd);
}

void Installation::WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Installation::ChooseTrack(int id) {
  // Emptied first, since a scan skips folders already listed and would keep their old entries.
  Track_FreeList();
  Track_BuildList();
  GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(id));
}

std::vector<uint8_t> OneSectionBytes(tFrdLayout* layout) { return Frd_Write(Fixture_OneSection(), layout); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool* ok) {
  std::string command = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/track/" + script;
  // The single quotes keep the shell off bars, brackets and blanks in the arguments; an argument
  // must not hold a single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  *ok = p != nullptr;
  if (!p) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  *ok = pclose(p) == 0;
  return text;
}

}  // namespace tracktest
