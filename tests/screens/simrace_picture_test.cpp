// The race-mode page and the lobby selection as the player sees them: built from the demo
// installation's descriptions over lobbies like the demo's, drawn by the front-end system on the
// software driver, compared with their reference pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/softpage_fixture.h"
#include "frontend/vtrackspline.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "platform/mem.h"
#include "screens/framemenus.h"
#include "screens/lobby.h"
#include "screens/simrace.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "track/track.h"

namespace {

// A lobby as the demo's database server stores it: the whole track, the grid three slices apart.
std::vector<uint8_t> Record(uint32_t id, uint32_t type, uint32_t track, const char* name, uint16_t level,
                            const char* topDog) {
  std::vector<uint8_t> r(kLobbyRecordSize, 0);
  auto put32 = [&r](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, id);
  put32(4, type);
  std::memcpy(&r[12], "Race Rooms", 10);
  std::memcpy(&r[44], name, std::strlen(name));
  const char* image = track == 1 ? "ovl" : "ind";
  std::memcpy(&r[300], image, std::strlen(image));
  put32(311, track);
  const float grid = 3.0f;
  uint32_t bits;
  std::memcpy(&bits, &grid, sizeof bits);
  put32(339, bits);
  std::memcpy(&r[393], topDog, std::strlen(topDog));
  r[513] = static_cast<uint8_t>(level);
  return r;
}

std::vector<uint8_t> gLobbies;
LobbyListView Lobbies() { return {gLobbies.data(), static_cast<uint32_t>(gLobbies.size() / kLobbyRecordSize)}; }

FESystem* gSystem = nullptr;
std::vector<uint32_t> gShot;

class RaceModePicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    if (HasFatalFailure()) return;
    if (!MEM_pool(0)) MEM_init(8u << 20);
    ASSERT_GE(Track_BuildList(), 2) << "the demo's tracks";
    gLobbies.clear();
    for (const auto& r : {Record(1, 16, 1, "Oval Street Racing", 2, "Vexa"), Record(7, 16, 2, "Industrial Nights", 1, ""),
                          Record(8, 16, 1, "after hours", 2, ""), Record(4, 19, 1, "Oval Time Trial", 0, "Vexa")})
      gLobbies.insert(gLobbies.end(), r.begin(), r.end());
    Lobby_SetListSource(Lobbies);
    Lobby_ResetDirectory();
    Lobby_SetUserCounter([](uint32_t lobby) { return static_cast<int>(lobby) + 2; });
    VTrackSpline_SetLobbySource(Lobby_PreviewSource);
    SimRace_Reset();
    SimRace_SetTutorSink([](const char*, const char*) {});
    saved_ = gGameOptions;
    gGameOptions.hud.units = decltype(gGameOptions.hud.units){1};
    GSetCursorPos(GPoint(0, 0));
    gSystem = system_;
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    SimRace_SetTutorSink(nullptr);
    SimRace_Reset();
    VTrackSpline_SetLobbySource(nullptr);
    Lobby_SetUserCounter(nullptr);
    Lobby_SetListSource(nullptr);
    Lobby_ResetDirectory();
    Track_FreeList();
    gFePage = nullptr;
    gFePageId = 0;
    gGameOptions = saved_;
    SoftPage::TearDown();
  }
  tGameOptions saved_;
};

TEST_F(RaceModePicture, ThePageWithTheStreetLobbiesAndTheFirstOnesTrack) {
  GUI* created = GCreateInterface("SimRace", "FEInterface");
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->IsA("FEInterface"));
  auto* page = static_cast<FEInterface*>(created);
  page->mConn = VICONN_LOGIN;  // nobody is logged in: the page watches no connection
  gFePage = page;
  gFePageId = page->mID;
  page->BroadcastBegin();
  // The navigation frame has pictures of its own: only the page's content is compared here.
  if (GUI* frame = page->FindChild("NavFrame")) frame->Show(0);
  GProcessEvents();
  page->Broadcast(GEVENT_IDLE, 0, 0, 0);  // the population texts and the rows count once
  GProcessEvents();
  system_->DrawWidgetTree(page);
  const std::vector<uint32_t> shot = softgfx::ReadPage(2);
  EXPECT_EQ(SimRace_GetSelectedLobby(), 7u) << "level 1 first";
  // A time trial's lobby shows its track's stopwatch frame.
  GUI* image = page->FindChild("<TRACK_IMAGE>");
  ASSERT_TRUE(image && image->IsA("GAnimImage"));
  GAnim& anim = static_cast<GAnimImage*>(image)->GetAnim();
  EXPECT_EQ(anim.GetFrame(), system_->FindAnimFrame(anim.GetHandle(), "ind"));
  SimRace_SetModeOfType(19);
  page->Broadcast(GEVENT_IDLE, 0, 0, 0);
  EXPECT_EQ(SimRace_GetSelectedLobby(), 4u);
  const int32_t stopwatch = system_->FindAnimFrame(anim.GetHandle(), "ovlc");
  EXPECT_GE(stopwatch, 0);
  EXPECT_NE(stopwatch, system_->FindAnimFrame(anim.GetHandle(), "ovl"));
  EXPECT_EQ(anim.GetFrame(), stopwatch);
  delete page;
  gFePage = nullptr;
  ASSERT_EQ(shot.size(), 800u * 600u);
  // The ribbon turns with the time the page has run: its rectangle is left out.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/simrace_street.png", shot, 800, 600,
                          refimage::Mask{410, 346, 230, 170});
}

TEST_F(RaceModePicture, TheLobbySelectionOfTheStreetLobbies) {
  auto* page = new FEInterface(nullptr);
  page->mBounds = GRect(0, 0, 800, 600);
  page->mConn = VICONN_LOGIN;
  page->BroadcastBegin();
  gFePage = page;
  gFePageId = page->mID;
  gShot.clear();
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    GProcessEvents();
    gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
    gShot = softgfx::ReadPage(2);
    return 3;
  });
  Lobby_Select(16);
  delete page;
  gFePage = nullptr;
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/lobbyselect_street.png", gShot, 800, 600);
}

}  // namespace
