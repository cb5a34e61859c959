// The online session's start-up and end, and the request sink's own rules: the receiver, errors,
// the shard, the race room's keep-alive, the status copy for the channel, the contact answers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/gplatform.h"
#include "host/install.h"
#include "host/registry.h"
#include "netplay/tqnloader.h"
#include "netplay/tqnlog.h"
#include "online/session.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// Checks what an INetSession loads, reads and registers when it starts and what it undoes at its
// end, then the rules of OnlineRequestSink by itself. Session tests first build an Install, a
// temporary folder with registry path, library links and client log, then construct a session and
// read the log back. Sink tests need no session: they put recording functions into the global
// hooks and look at what those collected. These hooks and records are shared by the whole process,
// so tests reset what they change.
const std::string kBuild = testsupport::BuildDir();

// An install folder with a client log, and, when asked, the analysis and ticket libraries.
class Install {
 public:
  explicit Install(bool analysis) {
    namespace fs = std::filesystem;
    host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", env.dir());
    EXPECT_EQ(Paths_Init(), 0);
    fs::create_directories(env.path("tqn"));
    // This library is linked in either case, so a start-up without the analysis library fails for
    // that one reason.
    fs::create_symlink(kBuild + "/tools/raverizid/RaveRizid.so", env.path("tqn/RaveRizid.so"));
    if (analysis) fs::create_symlink(testsupport::InBuild(TQNANLYZ_LIBRARY), env.path("tqn/TQNAnlyz.so"));
    gNetLog = new cLogStream(env.path("Quelm_Log.txt").c_str(), 1);
  }
  ~Install() {
    // The destructor's body runs before env is destroyed, so the log stream is gone before the
    // folder's owner is.
    delete gNetLog;
    gNetLog = nullptr;
  }
  std::string Log() const { return testsupport::ReadFile(env.path("Quelm_Log.txt")); }
  // The newline pins the end of the line, so a longer message with the same beginning does not
  // match. The start is not pinned, so text may stand before it.
  bool Logged(const std::string& line) const { return Log().find(line + "\n") != std::string::npos; }

  testsupport::TempEnv env;
};

TEST(Session, WithoutTheAnalysisLibraryStartUpStopsSayingWhy) {
  Install install(false);
  try {
    INetSession session;
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error Loading TQNAnlyz.DLL");
  }
  EXPECT_TRUE(install.Logged("Error Loading TQNAnlyz.Dll path =" + std::string(Paths_GetPath(0)) + "tqn\\TQNAnlyz.Dll"))
      << install.Log();
  // A constructor that throws never gets its own destructor run, so start-up itself must leave no
  // analysis library loaded and the global sink pointer usable.
  EXPECT_EQ(IsLibraryKindLoaded(2), 0);
  EXPECT_EQ(gOnlineRequestSink->Receiver(), 0u);
}

TEST(Session, AMissingKeyIsLoggedAndLeavesTheSettingsEmpty) {
  Install install(true);
  {
    // The inner scope ends the session early, so that the checks after it see what its destructor
    // left behind.
    INetSession session;
    EXPECT_TRUE(install.Logged("Error opening key: SOFTWARE\\Ostrelli\\Caldrevo\\ZedaDivi")) << install.Log();
    EXPECT_STREQ(session.baseService, "");
    EXPECT_STREQ(session.loginServerSetting, "");
    EXPECT_EQ(IsLibraryKindLoaded(2), 1);
    ASSERT_NE(session.services, nullptr);
    ASSERT_NE(session.lobby, nullptr);
    EXPECT_EQ(gOnlineRequestSink, &session);
    EXPECT_EQ(INet_GetWaitHook(), &session) << "the session waits for the services";
    EXPECT_EQ(session.services->Account()->GetUserId(), 0u);
  }
  EXPECT_EQ(IsLibraryKindLoaded(2), 0) << "unloaded at the end";
  // The end leaves some hook installed and not none; only its presence is checked.
  EXPECT_NE(INet_GetWaitHook(), nullptr);
  EXPECT_EQ(gLoginInterface, nullptr);
}

TEST(Session, TheSettingsAreReadBoundedAndAMissingValueIsLogged) {
  Install install(true);
  const char* key = kZedaDiviKey;
  host::RegSetString(host::RegRoot::LocalMachine, key, "RaveRizidBaseService", std::string(300, 'b'));
  {
    INetSession session;
    // A value of 300 characters is cut to 127, which leaves room for the terminator in 128 bytes.
    EXPECT_EQ(std::string(session.baseService), std::string(127, 'b'));
    EXPECT_STREQ(session.loginServerSetting, "");
    EXPECT_TRUE(install.Logged("Error opening SOFTWARE\\Ostrelli\\Caldrevo\\ZedaDivi\\RaveRizidServer"));
  }
  host::RegSetString(host::RegRoot::LocalMachine, key, "RaveRizidServer", "127.0.0.1");
  // The first session ended with its block, so this one reads the registry afresh and sees the
  // value just added.
  INetSession session;
  EXPECT_STREQ(session.loginServerSetting, "127.0.0.1");
}

// ---- The sink ----

std::vector<int32_t> gShown;
// Stands in for the error display and keeps only the code, which is enough to tell which errors
// were shown.
void Show(int32_t code, const char*, const void*) { gShown.push_back(code); }

class Sink : public ::testing::Test {
 protected:
  void SetUp() override {
    gShown.clear();
    // Every hook starts out unset, so a test sees only the error recorder and the hooks it
    // installs itself.
    gOnlineSinkHooks = {};
    gOnlineSinkHooks.reportError = Show;
  }
  void TearDown() override {
    gOnlineSinkHooks = {};
    gplat::TIMER_setticksource(nullptr);
    // SetReceiver installs the sink as the wait hook, and the sink dies with the fixture, so the
    // pointer must not stay behind.
    INet_SetWaitHook(nullptr);
  }
  OnlineRequestSink sink;
};

TEST_F(Sink, ReceiverWaitsAndErrors) {
  EXPECT_EQ(sink.ShouldCancel(), 0) << "no receiver: the wait goes on";
  // SetReceiver hands back the receiver it replaces: 0 here, and 1234 when it is set to 0 below.
  EXPECT_EQ(sink.SetReceiver(1234), 0u);
  EXPECT_EQ(INet_GetWaitHook(), &sink);
  EXPECT_EQ(sink.ShouldCancel(), 0) << "a receiver that is gone does not cancel";
  EXPECT_EQ(sink.SetReceiver(0), 1234u);
  // Success (0) and a cancelled wait (-51) are not shown to the player.
  for (int32_t quiet : {0, -51}) sink.ReportError(quiet, "t", nullptr);
  EXPECT_TRUE(gShown.empty());
  sink.ReportError(-60, "t", nullptr);
  EXPECT_EQ(gShown, std::vector<int32_t>{-60});
}

TEST_F(Sink, Shard) {
  // Without a name the id is dropped too, so 5 is stored as 0.
  sink.SetShard(nullptr, 5);
  EXPECT_EQ(sink.shardId, 0u);
  EXPECT_STREQ(sink.shardName, "");
  // The name is cut from 300 to 255 characters, while the id is also written as decimal text into
  // the shared setup persona.
  sink.SetShard(std::string(300, 's').c_str(), 7);
  EXPECT_EQ(sink.shardId, 7u);
  EXPECT_EQ(std::string(sink.shardName), std::string(255, 's'));
  EXPECT_EQ(gGmeSetupPersona.shardId, "7");
  sink.SetShard(nullptr, 0);
}

int32_t gTicks = 0;
int32_t Ticks() { return gTicks; }
int gInRoom = 1;
uint32_t gRaceId = 55;
std::vector<uint32_t> gSent;
int Post(uint32_t raceId) {
  gSent.push_back(raceId);
  return 1;
}

TEST_F(Sink, TheKeepAliveGoesOncePer900SecondsAcrossTheTickWrap) {
  gplat::TIMER_setrate(100);
  gplat::TIMER_setticksource(Ticks);
  gOnlineSinkHooks.inRaceRoom = [] { return gInRoom; };
  gOnlineSinkHooks.raceId = [] { return gRaceId; };
  gOnlineSinkHooks.postKeepAlive = Post;
  gSent.clear();
  const int32_t interval = 900 * 100;
  // A frame every 10 s for 3000 s, starting just short of the counter's wrap.
  gTicks = -5001;  // 5000 ticks before the unsigned counter wraps
  // Frames 0 to 300 are 1000 ticks apart, or 10 s at rate 100. With 90 frames to 900 s, sends fall
  // on frames 0, 90, 180 and 270; the next would be frame 360.
  for (int frame = 0; frame <= 300; ++frame) {
    sink.SendPitKeepAlive();
    // Adding as unsigned makes wrapping well defined. The sixth step takes the counter from -1 to
    // 999, so elapsed time has to come out right across that point.
    gTicks = int32_t(uint32_t(gTicks) + 1000u);
  }
  EXPECT_EQ(gSent.size(), 4u) << "at 0, 900, 1800 and 2700 s";
  (void)interval;
  gInRoom = 0;
  gSent.clear();
  EXPECT_EQ(sink.SendPitKeepAlive(), 0);
  gInRoom = 1;
  gRaceId = 0;
  EXPECT_EQ(sink.SendPitKeepAlive(), 0);
  EXPECT_TRUE(gSent.empty()) << "outside a race room, or without a race, nothing goes";
  // Put back because the race id is a global that outlives this test.
  gRaceId = 55;
}

TEST_F(Sink, TheChannelsCopyOfAStatusLosesTheRoomsFields) {
  uint8_t status[kPlayerStatusSize];
  // With every bit set beforehand, any bit the copy clears shows up, and so does any it should
  // have left alone.
  std::memset(status, 0xFF, sizeof status);
  OnlineSink_ChatCopy(status);
  for (size_t i = 0; i < sizeof status; ++i) {
    uint8_t expected = 0xFF;
    if ((i >= 36 && i < 40) || i == 45 || i == 46 || i == 47 || i == 55) expected = 0;
    // Only the low three bits of this byte are cleared: 0xFF becomes 0xF8.
    if (i == 44) expected = 0xF8;
    EXPECT_EQ(status[i], expected) << "byte " << i;
  }
}

std::vector<std::tuple<uint32_t, const uint8_t*, int>> gPackets;
void Packet(uint32_t sender, const uint8_t* bytes, int length) { gPackets.emplace_back(sender, bytes, length); }

TEST_F(Sink, PacketsGoToTheRacesHook) {
  const uint8_t bytes[3] = {1, 2, 3};
  sink.OnPacket(0, 9, bytes, 3);  // no hook: dropped
  gGameMessageHook = Packet;
  sink.OnPacket(0, 9, bytes, 3);
  // Cleared before the assertion, which leaves the test at once when it fails and would otherwise
  // leave the hook set.
  gGameMessageHook = nullptr;
  ASSERT_EQ(gPackets.size(), 1u);
  // The tuple holds the pointer, so this also checks that the hook gets the caller's own buffer
  // and not a copy.
  EXPECT_EQ(gPackets[0], std::make_tuple(9u, bytes, 3));
}

TEST(ContactLocation, EveryRowOfTheTable) {
  struct Row {
    int32_t result;
    uint32_t flags;
    int32_t location, code;
  } rows[] = {
      {-11, 0x0C, 7, -1},  // user not found
      {-27, 0x08, 7, 0},   {-1, 0, 0, 0},  // any other failure
      {0, 0x04, 7, -1},    {0, 0x00, 7, -1},  // bit 3 clear
      {0, 0x0C, 7, -3},    // bits 3 and 2
      {0, 0x08, 7, 7},     {0, 0x08, 0, -2},  // bit 3 alone: the location, or -2
  };
  // The result is weighed before the flags: with flags 0x0C, result -11 gives -1 but result 0
  // gives -3. Location counts only for result 0 with bit 3 alone, where 7 gives 7 and 0 gives -2.
  for (const Row& r : rows)
    EXPECT_EQ(FeContactLocation(r.result, r.flags, r.location), r.code)
        << r.result << " " << r.flags << " " << r.location;
}

TEST(Persona, BeforeASessionTheCurrentPersonaIsZero) {
  // Holds only if every earlier session has cleared the global at its end; the next line then
  // needs a valid, zeroed persona without one.
  ASSERT_EQ(gINetSession, nullptr);
  EXPECT_EQ(Online_CurrentPersona()->gameUserId, 0u);
}

}  // namespace
