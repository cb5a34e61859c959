// The road from the login page to "Home" in this process, as the client runs it: the game main with
// its real platform start (headless, the software driver), database service, data caches and front
// end; the online session made as the client's start makes it; the four stand-in servers on free
// ports with a shard list of the test's own. The test plays the player: it answers the boxes and
// accepts the persona dialog, and once "Home" is up it reads what entering the game left behind
// and leaves the client.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/dbquery.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "game/krv.h"
#include "graphics/set3d.h"
#include "gui/gbutton.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/standins.h"
#include "support/tempenv.h"
#include "client_install.h"

namespace {

namespace fs = std::filesystem;

std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// What the test saw on the way and at "Home".
struct tSeen {
  std::vector<std::string> boxes;       // every box and dialog, by class and text
  std::vector<std::string> unexpected;  // boxes a player would have had to read
  bool personaDialog = false;
  bool home = false;
  uint32_t localPersona = 0, currentPersona = 0, shard = 0, lobbyUser = 0;
  int lobbyConnected = 0, packetState = 0;
  uint32_t carInstance = 0, carVehicle = 0;
  std::string personaName;
};
tSeen gSeen;

int32_t Answer(GUI* box, int32_t style) {
  std::string text;
  if (GUI* t = box->FindChild("<TEXT>")) text = Str(t->GetText());
  gSeen.boxes.push_back(std::string(box->GetClassName()) + ": " + text);
  // The shard list's download, the login, the waits and the connecting box end by themselves.
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    // The player takes the persona the dialog selected, as OK does.
    gSeen.personaDialog = true;
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  gSeen.unexpected.push_back(gSeen.boxes.back());
  return kFeBoxFirst;
}

// Run once a frame with the front end's devices: on "Home", reads what entering left and ends the
// front end as the player's exit does.
class HomeWatch final : public GInputDevice {
 public:
  HomeWatch() : GInputDevice(0) {}
  GUI* Update(GUI* root) override {
    if (gSeen.home || Str(FeGetPageName()) != "Home" || GGetModalWidget() != static_cast<GUI*>(gFePage)) return root;
    gSeen.home = true;
    const tPlayerSlot slot = GmeSetup_LocalPlayer();
    gSeen.localPersona = slot.personaId;
    gSeen.carInstance = slot.car.instanceId;
    gSeen.carVehicle = slot.car.vehicleId;
    if (gINetSession) {
      if (const TQNPersonaRecord* p = gINetSession->services->Persona()->GetCurrentPersona()) {
        gSeen.currentPersona = p->gameUserId;
        gSeen.personaName = p->personaName;
      }
      gSeen.shard = gINetSession->shardId;
    }
    gSeen.lobbyConnected = Online_Lobby()->connected.load();
    gSeen.lobbyUser = Online_Lobby()->currentUser.id;
    gSeen.packetState = gPacketState.load();
    FeEndPage(kFeExitClient);
    return root;
  }
};

int PagesFromLogin(const char*) {
  GAddFrameHandler(new HomeWatch);
  return FeRunPages("Login");
}

class LoginRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string demo = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo + "/registry.ini")) << "the demo installation is built with the tests";
    root_ = env_.path("install");
    fs::create_directories(env_.path("servers"));
    standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo, demo + "/registry.ini");
    ASSERT_EQ(standins_->Start(testsupport::StandIns::DemoShards()), "");
    ASSERT_TRUE(clientrun::MakeInstall(demo, root_, env_.path("registry.ini"), *standins_));
    // What the launcher hands over: the demo's account.
    ASSERT_TRUE(clientrun::UseInstall(root_, "demo"));
    gSeen = {};
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    Krv_ResetServices();
    standins_.reset();
  }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string root_;
  std::unique_ptr<testsupport::StandIns> standins_;
};

TEST_F(LoginRun, FromTheLoginPageTheDemoPersonaEntersTheGameAndEndsOnHome) {
  FeSetBoxAnswerer(Answer);
  const int status = clientrun::RunClient(PagesFromLogin);

  std::string boxes;
  for (const std::string& b : gSeen.boxes) boxes += b + "\n";
  EXPECT_EQ(status, 0) << boxes;
  EXPECT_TRUE(gSeen.unexpected.empty()) << boxes;
  EXPECT_TRUE(gSeen.personaDialog) << boxes;
  ASSERT_TRUE(gSeen.home) << boxes;
  EXPECT_EQ(gSeen.localPersona, 5001u);
  EXPECT_EQ(gSeen.currentPersona, 5001u);
  EXPECT_EQ(gSeen.personaName, "Demo Driver");
  EXPECT_EQ(gSeen.shard, 1u);
  EXPECT_EQ(gSeen.lobbyConnected, 1);
  EXPECT_EQ(gSeen.lobbyUser, 5001u);
  EXPECT_EQ(gSeen.packetState, 3);
  // The demo player's Stinger GT: car 70001 of vehicle 1001.
  EXPECT_EQ(gSeen.carInstance, 70001u);
  EXPECT_EQ(gSeen.carVehicle, 1001u);
  for (uint8_t b : gLauncherLoginData2) ASSERT_EQ(b, 0) << "the password is wiped once the account is logged in";
}

}  // namespace
