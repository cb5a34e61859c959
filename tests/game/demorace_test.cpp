// The demo race: the real client, started through its launcher from a private installation made
// of links to the demo installation, headless on the software driver, with NoFrontEnd on. The
// race runs in the game main's own loop until the race clock reaches the tick limit the test sets
// (CALDREVO_DEMO_RACE_TICKS), then it is left as the window's close button leaves it; the client's
// log tells where the player's car stood and how the countdown ran, and the race's replay file
// holds the race's set-up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "race/replayfile.h"
#include "shell/gmesetup.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

// Past the start: the countdown calls the start at 448, counts 3, 2, 1 at 832, 896 and 960, and the
// race starts at 1024.
constexpr int kTicks = 1040;

std::string Dword(const char* name, uint32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
  return line;
}

class DemoRace : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_ = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo_ + "/registry.ini")) << "the demo installation is built with the tests";
    root_ = env_.path("install");
    fs::create_directories(root_);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(demo_)) {
      const std::string name = entry.path().filename().string();
      if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
          name.ends_with(".lock") || name.ends_with(".sqlite") || name.ends_with(".mdb"))
        continue;
      if (name == "caldrevo" || name == "tqn") {
        // The client and its launcher run from the installation itself: files, not links. Hard
        // links where the file system allows, as a copy of the client is tens of megabytes.
        fs::copy(entry.path(), fs::path(root_) / name, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 ec);
        if (ec) {
          fs::remove_all(fs::path(root_) / name);
          ec.clear();
          fs::copy(entry.path(), fs::path(root_) / name, fs::copy_options::recursive, ec);
        }
      } else if (name == "Data") {
        // The data without the intro movies, as an installation without them: nothing here looks
        // at them, and they play in real time at every start.
        fs::create_directories(fs::path(root_) / name);
        for (const auto& data : fs::directory_iterator(entry.path())) {
          if (data.path().filename() == "Movies") continue;
          fs::create_symlink(data.path(), fs::path(root_) / name / data.path().filename(), ec);
          if (ec) break;
        }
      } else {
        fs::create_symlink(entry.path(), fs::path(root_) / name, ec);
      }
      ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
    fs::create_directories(root_ + "/SaveData/DB");
    // No database server answers: a port nobody listens on.
    port_ = 9;
  }
  // The demo's settings with the install folder moved here, the test's database port, and
  // `extra` lines in the client's key.
  void WriteSettings(const std::string& extra) {
    std::string settings = ReadFile(demo_ + "/registry.ini");
    settings = std::regex_replace(settings, std::regex(demo_), root_);
    std::string port = Dword("DBServerPort", static_cast<uint32_t>(port_));
    port.pop_back();
    settings = std::regex_replace(settings, std::regex("\"DBServerPort\"=dword:[0-9a-f]+"), port);
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]\n";
    const size_t at = settings.find(key);
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + key.size(), Dword("NoFrontEnd", 1) + extra);
    std::ofstream(root_ + "/registry.ini") << settings;
  }

  // Runs the client through its launcher: its exit status; the log in log_. A clock rate above 1
  // runs the race that many times faster than real time.
  int Run(const std::string& extra, int ticks = kTicks, int rate = 1, const std::string& keys = "") {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A fast clock runs the race as fast as the client can, many times slower under the sanitizers
    // (a one-lap race to its end took over 240 s under AddressSanitizer on a loaded machine).
    const char* limit = "600";
#else
    const char* limit = "240";
#endif
    WriteSettings(extra);
    const std::string cmd = "cd '" + root_ + "' && " + environment_ + " CALDREVO_REGISTRY='" + root_ + "/registry.ini' " +
                            "CALDREVO_DEMO_RACE_KEYS='" + keys + "' " +
                            "CALDREVO_DEMO_RACE_TICKS=" + std::to_string(ticks) +
                            " CALDREVO_DEMO_RACE_RATE=" + std::to_string(rate) + " SDL_VIDEODRIVER=dummy " +
                            "SDL_AUDIODRIVER=dummy timeout " + limit + " ./tqn/QLM >'" + env_.path("out") + "' 2>&1";
    const int status = std::system(cmd.c_str());
    log_ = ReadFile(root_ + "/Quelm_Log.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct End {
    int ticks = -1, slice = -1, grid = -1, wheels = -1;
  };
  End RaceEnd() const {
    End end;
    std::smatch m;
    static const std::regex line(
        "The demo race ended after (\\d+) ticks: the player's car at slice (-?\\d+) \\(grid slice (-?\\d+)\\), "
        "(\\d) of 4 wheels on the road\\.");
    if (std::regex_search(log_, m, line))
      end = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return end;
  }

  struct Car {
    int index = -1;
    std::string name, plate, kind;
    int covered = 0, resets = 0, leastWheels = -1, withTrack = 0, againstTrack = 0;
    double fastest = 0.0;
    int closedDepth = 0;
  };
  // The teardown's lines, one per car in the car table's order.
  std::vector<Car> Cars() const {
    std::vector<Car> cars;
    static const std::regex line(
        "Demo race car (\\d+): (.*), plate \"([^\"]*)\", (\\w+), (-?\\d+) slices covered, (\\d+) resets, at least "
        "(\\d) of 4 wheels on the road, (\\d+) slices with the track and (\\d+) against it, fastest ([0-9.]+) m/s, "
        "(\\d+) slices deep into the road closed to traffic\\.");
    for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      cars.push_back({std::stoi(m[1]), m[2], m[3], m[4], std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]),
                      std::stoi(m[8]), std::stoi(m[9]), std::stod(m[10]), std::stoi(m[11])});
    }
    return cars;
  }
  struct Standing {
    int place = 0, car = -1, laps = 0, progress = 0;
    bool finished = false, outOfTime = false;
    int resetsAsked = 0;
    double chassis = 0, engine = 0, body = 0;
  };
  // The teardown's standings lines, leader first.
  std::vector<Standing> Standings() const {
    std::vector<Standing> out;
    static const std::regex line(
        "Demo race standing (\\d+): car (\\d+), (-?\\d+) laps, progress (-?\\d+), (finished|racing|out of time), (\\d+) resets "
        "asked, damage chassis ([0-9.]+), engine ([0-9.]+), body ([0-9.]+)\\.");
    for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), m[5] == "finished",
                     m[5] == "out of time", std::stoi(m[6]), std::stod(m[7]), std::stod(m[8]), std::stod(m[9])});
    }
    return out;
  }
  struct Player {
    int firstMove = -2, turned = 0;
  };
  Player PlayerMoves() const {
    Player p;
    std::smatch m;
    if (std::regex_search(log_, m,
                          std::regex("The player's car first moved at race tick (-?\\d+) and turned (-?\\d+) 1024ths")))
      p = {std::stoi(m[1]), std::stoi(m[2])};
    return p;
  }
  int TrackSlices() const {
    std::smatch m;
    return std::regex_search(log_, m, std::regex("The demo track has (\\d+) slices\\.")) ? std::stoi(m[1]) : -1;
  }

  testsupport::TempEnv env_;
  std::string demo_, root_, log_;
  std::string environment_;  // more variables for the client
  int port_ = 0;
};

TEST_F(DemoRace, RunsForTheTicksWithTheCarOnTheGridOnTheRoadAndEndsWithStatus0) {
  // The clock runs fast: the countdown goes by race ticks (the wheel's test below races in real
  // time).
  ASSERT_EQ(Run("", kTicks, 8), 0) << log_ << ReadFile(env_.path("out"));
  EXPECT_NE(log_.find("NoFrontEnd is on"), std::string::npos) << log_;
  // No page ran: the log names none.
  EXPECT_EQ(log_.find("Front-end page"), std::string::npos) << log_;
  const End end = RaceEnd();
  ASSERT_GE(end.ticks, 0) << log_;
  // The race clock runs two ticks to each of the 32 Hz schedule's: it stops at the limit exactly.
  EXPECT_EQ(end.ticks, kTicks) << log_;
  // The countdown holds the car at its grid slot, and every wheel stands on a road polygon.
  EXPECT_EQ(end.slice, end.grid) << log_;
  EXPECT_GE(end.grid, 0) << log_;
  EXPECT_EQ(end.wheels, 4) << log_;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt"));

  // The countdown, stage by stage in order, each once.
  size_t at = 0;
  for (const char* stage : {"the start is called at tick 448", "3 at tick 832", "2 at tick 896", "1 at tick 960",
                            "go at tick 1024"}) {
    const std::string line = std::string("Race countdown: ") + stage;
    const size_t found = log_.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log_;
    EXPECT_EQ(log_.find(line, found + 1), std::string::npos) << line;
    at = found;
  }

  // The race's replay: the file without the front end's race number, and the set-up it ran.
  tReplayHeader header{};
  std::vector<uint8_t> setup(kRaceSetupSize);
  ASSERT_TRUE(Replay_ReadSetup((root_ + "/SaveData/nofront.rpm").c_str(), &header, setup.data(), kRaceSetupSize));
  auto word = [&](int offset) {
    uint32_t v = 0;
    std::memcpy(&v, setup.data() + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(word(kRsLaps), 2u);
  EXPECT_EQ(word(kRsOnline), 0u);
  EXPECT_EQ(word(kRsNight), 0u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log_, m, std::regex("Demo race: track (\\d+)"))) << log_;
  EXPECT_EQ(word(kRsTrackId), static_cast<uint32_t>(std::stoi(m[1])));
}

// The oval's night and wet variants: the race start names the weather and the sky's specials.
TEST_F(DemoRace, TheRaceStartNamesTheWeatherOfEachVariant) {
  const struct {
    uint32_t night, wet;
    const char* line;
  } cases[] = {
      {1, 1, "Weather: rain, 500 drops; lightning on, meteors off, fireworks off"},
      {0, 1, "Weather: snow, 1000 drops; lightning off, meteors off, fireworks off"},
      {1, 0, "Weather: none, 0 drops; lightning off, meteors on, fireworks on"},
  };
  for (const auto& c : cases) {
    const std::string settings =
        Dword("DemoRaceTrack", 1) + Dword("DemoRaceNight", c.night) + Dword("DemoRaceWet", c.wet);
    ASSERT_EQ(Run(settings, 8), 0) << log_;
    EXPECT_NE(log_.find(c.line), std::string::npos) << c.line << "\n" << log_;
  }
}

// With the race's damage off, racing wears and dents nothing: every racer's three damage values
// stay 0; with it on (the default) the same race leaves them at 0 or above, never past 1.
TEST_F(DemoRace, WithDamageOffTheRacersDamageValuesStayZero) {
  constexpr int kRaceTicks = 1024 + 64 * 20;
  for (uint32_t damage : {0u, 1u}) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(Run(Dword("DemoRaceDamage", damage), kRaceTicks, 32), 0) << log_;
    const std::vector<Standing> standings = Standings();
    ASSERT_EQ(standings.size(), 4u) << log_;
    for (const Standing& st : standings) {
      if (damage == 0) {
        EXPECT_EQ(st.chassis + st.engine + st.body, 0.0) << log_;
      } else {
        EXPECT_LE(std::max({st.chassis, st.engine, st.body}), 1.0) << log_;
      }
    }
  }
}

// A computer racer turned onto its roof just after the start slides to a stop, and the stuck check
// puts it back on its wheels on the road; it races on.
TEST_F(DemoRace, ACarTurnedOntoItsRoofIsPutBackOnTheRoad) {
  constexpr int kRoofTick = 1024 + 64 * 2, kRaceTicks = 1024 + 64 * 14;
  environment_ = "CALDREVO_DEMO_RACE_ROOF=" + std::to_string(kRoofTick) + ":1";
  ASSERT_EQ(Run(Dword("DemoRaceTraffic", 0), kRaceTicks, 16), 0) << log_;
  const std::vector<Car> cars = Cars();
  ASSERT_GE(cars.size(), 2u) << log_;
  EXPECT_EQ(cars[1].kind, "computer");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log_, m,
                                std::regex("Demo race car 1 was turned onto its roof at race tick (\\d+) and stood on "
                                           "the road again at race tick (\\d+), (\\d) of 4 wheels on it\\.")))
      << log_;
  EXPECT_EQ(std::stoi(m[1]), kRoofTick);
  EXPECT_GT(std::stoi(m[2]), kRoofTick);
  EXPECT_EQ(std::stoi(m[3]), 4);
  for (const Standing& st : Standings()) {
    if (st.car != 1) continue;
    EXPECT_GE(st.resetsAsked, 1) << log_;
  }
  // A script it cannot read is said so in the log, and nothing is turned over.
  environment_ = "CALDREVO_DEMO_RACE_ROOF=soon";
  ASSERT_EQ(Run(Dword("DemoRaceTraffic", 0), 1040, 16), 0) << log_;
  EXPECT_NE(log_.find("CALDREVO_DEMO_RACE_ROOF is no tick and car"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("was turned onto its roof"), std::string::npos) << log_;
}

// A setting that makes no sense is logged with what is taken instead, and the race still runs.
TEST_F(DemoRace, BadSettingsAreLoggedAndTheDefaultsRace) {
  const struct {
    const char* name;
    uint32_t value;
    const char* logged;
  } cases[] = {
      {"DemoRaceTrack", 9999, "DemoRaceTrack 9999 is no track of the track list"},
      {"DemoRaceCar", 100000, "DemoRaceCar 100000 is no stock vehicle's number; 0 is taken."},
      {"DemoRaceLaps", 0, "DemoRaceLaps 0 is outside 1..99; 2 is taken."},
      {"DemoRaceLaps", 0xFFFFFFFFu, "DemoRaceLaps 4294967295 is outside 1..99; 2 is taken."},
      {"DemoRaceNight", 7, "DemoRaceNight 7 is neither 0 nor 1; 0 is taken."},
      {"DemoRaceCamera", 0, "DemoRaceCamera 0 is no driving camera (1..5); 3 is taken."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.value));
    fs::remove(root_ + "/Quelm_Log.txt");
    EXPECT_EQ(Run(Dword(c.name, c.value), 8), 0) << log_;
    EXPECT_NE(log_.find(c.logged), std::string::npos) << log_;
    EXPECT_NE(log_.find("Demo race: track "), std::string::npos) << log_;
    EXPECT_EQ(RaceEnd().ticks, 8) << log_;
  }
}

// The race starts with its own camera (the near chase, where the player's car is seen), but the
// player's camera choice is what the options file keeps.
TEST_F(DemoRace, ThePlayersCameraChoiceOutlivesTheRacesCamera) {
  ASSERT_EQ(Run(Dword("DemoRaceCamera", 5), 8), 0) << log_;
  const std::string options = ReadFile(root_ + "/SaveData/options.ini");
  EXPECT_TRUE(std::regex_search(options, std::regex("cameraTypes_0=1\r?\n"))) << options;
}

// The computer racers start from the grid beside the player's car and each laps the track on the
// road, with no more than two resets, while the player's car, given no keys, stays on its grid
// slot; a second run of the same settings gives the same race to the slice. The clock runs fast:
// the race is the same tick for tick at any rate.
TEST_F(DemoRace, TheComputerRacersLapTheTrackOnTheRoadAndASecondRunIsTheSame) {
  // The start at 1024, then 60 seconds of racing: a racer needs about 50 for a lap.
  constexpr int kRaceTicks = 1024 + 64 * 60;
  // Fast enough that the frames, at most 16 ticks each, set the pace rather than the clock.
  constexpr int kRate = 32;
  // Without damage: the racers' first-corner knocks would slow them (the damage test is below).
  // Without traffic: a traffic car that a racer hits crawls and backs up for seconds, as its driver
  // is meant to, and a racer caught behind it can lose most of a lap; the traffic drives below.
  const std::string settings = Dword("DemoRaceDamage", 0) + Dword("DemoRaceTraffic", 0);
  ASSERT_EQ(Run(settings, kRaceTicks, kRate), 0) << log_ << ReadFile(env_.path("out"));
  EXPECT_EQ(RaceEnd().ticks, kRaceTicks) << log_;
  const std::vector<Car> first = Cars();
  const int slices = TrackSlices();
  ASSERT_GT(slices, 0) << log_;
  // The player and three computer racers from the opponent table.
  ASSERT_EQ(first.size(), 4u) << log_;
  EXPECT_EQ(first[0].kind, "player");
  EXPECT_EQ(first[0].covered, 0) << log_;
  EXPECT_EQ(first[0].leastWheels, 4) << log_;
  for (size_t i = 1; i < first.size(); ++i) {
    SCOPED_TRACE(first[i].name);
    EXPECT_EQ(first[i].kind, "computer");
    ASSERT_GE(first[i].name.size(), 2u);
    EXPECT_EQ(first[i].name.back(), '!') << "an opponent's name from the table";
    EXPECT_EQ(first[i].plate, first[i].name.substr(0, std::min<size_t>(7, first[i].name.size() - 1)));
    EXPECT_GT(first[i].covered, slices) << log_;
    EXPECT_LE(first[i].resets, 2) << log_;
    EXPECT_EQ(first[i].leastWheels, 4) << log_;
  }
  const std::string firstEnd = std::regex_replace(log_, std::regex("[^]*(The demo race ended)"), "$1");
  // The standings follow the race progress; every computer racer has counted a lap at the line.
  const std::vector<Standing> standings = Standings();
  ASSERT_EQ(standings.size(), 4u) << log_;
  for (size_t i = 0; i < standings.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(standings[i].progress, standings[i - 1].progress) << log_;
    }
    if (standings[i].car >= 1 && standings[i].car <= 3) {
      EXPECT_GE(standings[i].laps, 1) << log_;
    }
  }

  fs::remove(root_ + "/Quelm_Log.txt");
  ASSERT_EQ(Run(settings, kRaceTicks, kRate), 0) << log_;
  const std::vector<Car> second = Cars();
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].name, first[i].name);
    EXPECT_EQ(second[i].covered, first[i].covered) << i;
    EXPECT_EQ(second[i].resets, first[i].resets) << i;
  }
  EXPECT_EQ(std::regex_replace(log_, std::regex("[^]*(The demo race ended)"), "$1"), firstEnd);
}

// A one-lap race with the player's car left on the grid: the computer racers count their lap at the
// line and finish in the standings' order; the player's car never does, so the rules' finish
// deadline (240 s after the first finisher) puts it out of time, and once every car is done the
// race is over after the rules' end delay. The teardown lines are those of that tick, not of the
// replay shown behind the results, and the tick limit is not needed to end the run. The traffic,
// which never races, does not hold the race open.
TEST_F(DemoRace, AOneLapRaceEndsByItsRulesWithTheComputerRacersFinishedInOrder) {
  constexpr int kStart = 1024, kDeadline = 15360, kEndDelay = 448;
  constexpr int kLimit = kStart + 64 * 400;
  for (uint32_t traffic : {0u, 1u}) {
    SCOPED_TRACE(traffic);
    fs::remove(root_ + "/Quelm_Log.txt");
    const std::string settings =
        Dword("DemoRaceLaps", 1) + Dword("DemoRaceDamage", 0) + Dword("DemoRaceTraffic", traffic);
    ASSERT_EQ(Run(settings, kLimit, 32), 0) << log_ << ReadFile(env_.path("out"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log_, m, std::regex("The demo race is over by its rules at race tick (\\d+)\\.")))
        << log_;
    const int over = std::stoi(m[1]);
    EXPECT_GE(over, kStart + kDeadline + kEndDelay) << log_;
    EXPECT_LT(over, kLimit) << log_;
    EXPECT_EQ(RaceEnd().ticks, over) << log_;
    const std::vector<Standing> standings = Standings();
    ASSERT_EQ(standings.size(), 4u) << log_;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(standings[i].car, 0) << log_;
      EXPECT_TRUE(standings[i].finished) << log_;
      EXPECT_EQ(standings[i].laps, 1) << log_;
      if (i > 0) {
        EXPECT_LE(standings[i].progress, standings[i - 1].progress) << log_;
      }
    }
    EXPECT_EQ(standings[3].car, 0) << log_;
    EXPECT_TRUE(standings[3].outOfTime) << log_;
    EXPECT_EQ(standings[3].laps, 0) << log_;
    // One race: the replay behind the results was left at once, not looped.
    size_t runs = 0;
    for (size_t at = log_.find("Race state 2: the run starts"); at != std::string::npos;
         at = log_.find("Race state 2: the run starts", at + 1))
      ++runs;
    EXPECT_LE(runs, 2u) << log_;
  }
}

// The set-up's traffic (DemoRaceTraffic, on by default) among the racers: each traffic car drives
// the road both ways at no more than its cruising speed and turns back before the road closed to
// traffic. A traffic car that a racer hits crawls at walking pace for up to four seconds and
// backs up for nearly five, as its driver is meant to: its distance depends on the hits it takes,
// so the bound asks only that it got going.
TEST_F(DemoRace, TheTrafficDrivesBothWaysAndKeepsOffTheClosedRoad) {
  constexpr int kRaceTicks = 1024 + 64 * 70;
  constexpr int kRate = 32;
  constexpr double kTrafficOvershoot = 0.0;
  ASSERT_EQ(Run(Dword("DemoRaceDamage", 0), kRaceTicks, kRate), 0) << log_ << ReadFile(env_.path("out"));
  const std::vector<Car> cars = Cars();
  const int slices = TrackSlices();
  ASSERT_GT(slices, 0) << log_;
  // The player, three computer racers, then the two traffic cars in the slots left free of six.
  ASSERT_EQ(cars.size(), 6u) << log_;
  for (size_t i = 4; i < cars.size(); ++i) {
    SCOPED_TRACE(cars[i].name);
    EXPECT_EQ(cars[i].kind, "traffic");
    EXPECT_GT(cars[i].withTrack, 0) << log_;
    EXPECT_GT(cars[i].againstTrack, 0) << log_;
    EXPECT_GT(cars[i].withTrack + cars[i].againstTrack, slices / 4) << log_;
    EXPECT_LE(cars[i].fastest, 15.64605 + kTrafficOvershoot) << log_;
    EXPECT_EQ(cars[i].closedDepth, 0) << "it turns back before the road closed to traffic\n" << log_;
  }
}

// Keys held by race tick through the window's key messages, as a player presses them: Up held from
// the first tick moves the player's car only once the countdown has let it go, straight on; Left
// added later turns it to the left (the heading's negative sense), Right to the right. The race's
// end line then puts the car where it drove to.
TEST_F(DemoRace, ThePlayersCarDrivesOnlyAfterTheCountdownAndTurnsWithTheKeys) {
  constexpr int kRaceTicks = 1024 + 64 * 5;
  constexpr int kTurnAt = 1024 + 64 * 2;
  struct Case {
    const char* keys;
    int sense;  // the turn's sign; 0 straight on
  } cases[] = {
      {"0:up", 0},
      {"0:up;1152:up+left", -1},
      {"0:up;1152:up+right", 1},
  };
  static_assert(kTurnAt == 1152);
  int firstMove = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::remove(root_ + "/Quelm_Log.txt");
    ASSERT_EQ(Run("", kRaceTicks, 8, c.keys), 0) << log_;
    const Player p = PlayerMoves();
    EXPECT_GT(p.firstMove, 1024) << log_;
    EXPECT_LT(p.firstMove, kTurnAt) << log_;
    if (firstMove < 0) firstMove = p.firstMove;
    EXPECT_EQ(p.firstMove, firstMove) << "the same keys until the turn: the same start";
    const std::vector<Car> cars = Cars();
    ASSERT_FALSE(cars.empty()) << log_;
    EXPECT_GT(cars[0].covered, 0) << log_;
    // The end line tells where the car got to, not the grid slot it left: the grid slice moved on
    // by the slices the tally counted, round the ring.
    const End end = RaceEnd();
    const int slices = TrackSlices();
    ASSERT_GT(slices, 0) << log_;
    EXPECT_NE(end.slice, end.grid) << log_;
    if (cars[0].resets == 0) {
      EXPECT_EQ(((end.slice - end.grid - cars[0].covered) % slices + slices) % slices, 0) << log_;
    }
    // Straight on still turns a little: the car now touches the road, the walls and its grid
    // neighbours through the collision.
    if (c.sense == 0) EXPECT_LT(std::abs(p.turned), 32) << log_;
    else EXPECT_GT(p.turned * c.sense, 128) << log_;
  }
  // A script that cannot be read is logged, and no key is pressed.
  fs::remove(root_ + "/Quelm_Log.txt");
  ASSERT_EQ(Run("", kRaceTicks, 8, "0:up;x:left"), 0) << log_;
  EXPECT_NE(log_.find("CALDREVO_DEMO_RACE_KEYS is no key script"), std::string::npos) << log_;
  EXPECT_EQ(PlayerMoves().firstMove, -1) << log_;
}

// No computer racers asked for: the player's car races alone, or, with the set-up's traffic, among
// the traffic cars of the five slots left free of six.
TEST_F(DemoRace, NoOpponentsLeavesThePlayersCarAloneOrAmongTraffic) {
  ASSERT_EQ(Run(Dword("DemoRaceOpponents", 0) + Dword("DemoRaceTraffic", 0), 8), 0) << log_;
  std::vector<Car> cars = Cars();
  ASSERT_EQ(cars.size(), 1u) << log_;
  EXPECT_EQ(cars[0].kind, "player");

  fs::remove(root_ + "/Quelm_Log.txt");
  ASSERT_EQ(Run(Dword("DemoRaceOpponents", 0), 8), 0) << log_;
  cars = Cars();
  ASSERT_EQ(cars.size(), 6u) << log_;
  EXPECT_EQ(cars[0].kind, "player");
  for (size_t i = 1; i < cars.size(); ++i) EXPECT_EQ(cars[i].kind, "traffic") << i;
}

}  // namespace

// A simulated force-feedback wheel: its four effects are made at start, the spring and the engine
// rumble play from the race's start and everything is stopped at its end.
TEST_F(DemoRace, ASimulatedWheelFeelsTheSpringAndEngineUntilTheRacesEnd) {
  environment_ = "CALDREVO_DEMO_RACE_WHEEL=1";
  ASSERT_EQ(Run(""), 0) << log_;
  EXPECT_NE(log_.find("The demo race drives a simulated force-feedback wheel."), std::string::npos);
  EXPECT_NE(log_.find("Creating Joysticks:"), std::string::npos);
  size_t created = 0;
  for (size_t at = log_.find("effect created"); at != std::string::npos; at = log_.find("effect created", at + 1))
    ++created;
  EXPECT_EQ(created, 4u);
  std::smatch m;
  static const std::regex line(
      "Demo race wheel effect (\\d): (\\w+), started (\\d+) times, parameters sent (\\d+) times, stopped (\\d+) times, "
      "(\\w+) at the end\\.");
  std::vector<std::string> kinds;
  for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& e = *it;
    kinds.push_back(e[2]);
    EXPECT_EQ(e[6], "stopped") << e[0];
    if (e[2] == "spring" || e[2] == "sine") {
      EXPECT_GE(std::stoi(e[3]), 1) << e[0];
      EXPECT_GE(std::stoi(e[4]), 1) << e[0];
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"constant", "square", "sine", "spring"}));
}
