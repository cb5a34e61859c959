// mkreplay DEMO DRIVERS OUT: records the demo's saved replay. The client's own game main runs one
// demo race without its front end (three cars on the first track, the player's car driven by a key
// script), headless on the software driver, from a private installation of links to the demo
// installation DEMO; the race is recorded as every race is, into the save-data folder's last race
// file, which is checked and copied to OUT. Nothing of the demo installation is written but OUT.
//
// The race runs faster than the clock (the race's own tick rate setting) and is left at a fixed
// race tick, so the same build makes the same race.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "db/dbquery.h"
#include "game/krv.h"
#include "graphics/set3d.h"
#include "host/dirs.h"
#include "netplay/tqnlog.h"
#include "race/replayfile.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

namespace {

namespace fs = std::filesystem;

// The countdown lets the cars go at race tick 1024 (64 a second); the replay goes on for 24 s
// after it, past one chunk of the recording (1158 ticks of 32 Hz).
constexpr int kLeaveAtTick = 1024 + 64 * 24;
constexpr const char* kKeys = "1024:up";
constexpr int kOpponents = 2;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Dword(const char* name, uint32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
  return line;
}

// Replaces every `from` in `text` by `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Links to every entry of the demo installation but its save data, logs and settings; the
// settings are the demo's with the install folder moved, no database server (a port nobody
// listens on), and the demo race's.
bool MakeInstallation(const fs::path& demo, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / "SaveData" / "DB", ec);
  for (const auto& entry : fs::directory_iterator(demo, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
        name.ends_with(".lock") || name.ends_with(".sqlite") || name.ends_with(".mdb"))
      continue;
    fs::create_symlink(entry.path(), root / name, ec);
    if (ec) {
      std::fprintf(stderr, "mkreplay: %s: %s\n", name.c_str(), ec.message().c_str());
      return false;
    }
  }
  std::string settings = ReadText(demo / "registry.ini");
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]\n";
  if (settings.find(key) == std::string::npos) {
    std::fprintf(stderr, "mkreplay: %s/registry.ini has no client key\n", demo.c_str());
    return false;
  }
  ReplaceAll(settings, demo.string(), root.string());
  if (const size_t port = settings.find("\"DBServerPort\"="); port != std::string::npos)
    settings.erase(port, settings.find('\n', port) + 1 - port);
  settings.insert(settings.find(key) + key.size(), Dword("NoFrontEnd", 1) + Dword("DemoRaceOpponents", kOpponents));
  // The port is the versioned key's.
  const std::string versioned = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo\\1.0]\n";
  if (const size_t at = settings.find(versioned); at != std::string::npos)
    settings.insert(at + versioned.size(), Dword("DBServerPort", 9));
  std::ofstream(root / "registry.ini") << settings;
  std::ofstream(root / "SaveData" / "options.ini") << "[graphics]\nwindowed=1\n";
  return true;
}

// The client's start-up without its launcher hand-off and install checks: the paths, the
// language, the client log and the local database copy, then the game main.
int RunClient(const std::string& drivers) {
  if (Paths_Init() == 2) {
    std::fprintf(stderr, "mkreplay: %s\n", Paths_LastError());
    return 1;
  }
  Paths_ReadLanguage();
  gNetLog = new cLogStream("Quelm_Log.txt", 0);
  if (!DbCreateLocalCopy()) {
    std::fprintf(stderr, "mkreplay: the local database copy could not be made\n");
    return 1;
  }
  PELTRO_setdriverfolder(drivers.c_str());
  const int status = GameMain();
  delete gNetLog;
  gNetLog = nullptr;
  return status;
}

// The recorded file is one the player can view: a valid header, at least one chunk, the set-up.
bool CheckReplay(const fs::path& file) {
  tReplayHeader header{};
  std::vector<uint8_t> setup(kRaceSetupSize);
  if (!Replay_ReadSetup(file.c_str(), &header, setup.data(), kRaceSetupSize)) {
    std::fprintf(stderr, "mkreplay: %s is no replay with a set-up\n", file.c_str());
    return false;
  }
  if (header.kind != kReplayKindMotion || header.chunkCount < 1) {
    std::fprintf(stderr, "mkreplay: %s holds no motion (kind %d, %d chunks)\n", file.c_str(), header.kind,
                 header.chunkCount);
    return false;
  }
  std::printf("mkreplay: %d chunks, %d bytes of motion\n", header.chunkCount, header.dataSize);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkreplay DEMO DRIVERS OUT\n");
    return 2;
  }
  const fs::path demo = fs::absolute(argv[1]), out = fs::absolute(argv[3]);
  const std::string drivers = fs::absolute(argv[2]).string();
  char pattern[] = "/tmp/caldrevo-mkreplay-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkreplay: mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern, root = scratch / "install";
  fs::create_directories(scratch / "run");
  ::setenv("CALDREVO_REGISTRY", (root / "registry.ini").c_str(), 1);
  ::setenv("CALDREVO_RUNTIME_DIR", (scratch / "run").c_str(), 1);
  ::setenv("CALDREVO_CONFIG_DIR", (scratch / "config").c_str(), 1);
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::unsetenv("PELTRO_DRIVERNAME");
  ::setenv("CALDREVO_DEMO_RACE_TICKS", std::to_string(kLeaveAtTick).c_str(), 1);
  ::setenv("CALDREVO_DEMO_RACE_RATE", "16", 1);
  ::setenv("CALDREVO_DEMO_RACE_KEYS", kKeys, 1);

  int status = 1;
  if (MakeInstallation(demo, root)) {
    host::ProvideXdgRuntimeDir();
    const fs::path before = fs::current_path();
    fs::current_path(root);
    const int client = RunClient(drivers);
    fs::current_path(before);
    const fs::path recorded = root / "SaveData" / "nofront.rpm";
    std::error_code ec;
    if (client == 0 && CheckReplay(recorded)) {
      fs::copy_file(recorded, out, fs::copy_options::overwrite_existing, ec);
      if (ec)
        std::fprintf(stderr, "mkreplay: %s: %s\n", out.c_str(), ec.message().c_str());
      else
        status = 0;
    }
    if (status != 0)
      std::fprintf(stderr, "mkreplay: the race ended with %d; the client's log:\n%s\n", client,
                   ReadText(root / "Quelm_Log.txt").c_str());
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return status;
}
