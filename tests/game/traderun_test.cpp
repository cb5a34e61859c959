// Two clients trade in the street lobby, in this process (the demo account) and in this test program
// run again for the second account alone ("rival"), on the four stand-ins, through the pages as a
// player does: the demo player picks the rival in the lobby page's player list and presses its Trade
// button; the rival takes the request the frame announces; each adds cash (typed into the amount
// box) and an item (picked in the inventory dialog: the demo player a loose tyre, the rival its car),
// each agrees once both offers are whole, and the demo player finishes. The database stand-in's store
// then holds the goods moved both ways, and its request log the trade's requests in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "online/gameserver.h"
#include "screens/chatusers.h"
#include "screens/inventory.h"
#include "screens/trade.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Press;
using clientrun::Str;

constexpr int kDeadlineSeconds = 240;
constexpr const char* kPartnerFolder = "CALDREVO_TRADERUN_RIVAL";
constexpr uint32_t kDemo = 5001, kRival = 5002;
constexpr uint32_t kDemoTyre = 70005;   // a loose tyre of the demo player's
constexpr uint32_t kRivalCar = 71001;   // the rival's car (the demo car's copy)
constexpr uint32_t kDemoCash = 1500, kRivalCash = 500;

// What a client saw on its way.
struct tRun {
  uint32_t self = 0, partner = 0, item = 0, cash = 0;
  std::vector<std::string> boxes, unexpected, pages;
  bool opened = false, cashAdded = false, itemAdded = false, finished = false, done = false;
  int tradeResult = -1;
  std::string partnerName;           // as the trade window names the partner
  uint32_t partnerCash = 0, partnerItems = 0;
  int frames = 0;
  std::string timedOutOn;
  std::string stuck;  // the trade window's state when the deadline closed it
};
tRun gRun;
std::string gEnded;  // written once the pages have ended
std::string gAwait;  // the rival's pages ended: the demo player leaves after that
std::string gStore;  // the database stand-in's store, read by the demo player's side as the trade opens
int64_t gCashAtOpen[2] = {-1, -1};  // the two wallets then (the paychecks of the way in are paid)

int64_t StoreValue(const std::string& store, const std::string& sql);

int32_t Answer(GUI* box, int32_t style) {
  GUI* t = box->FindChild("<TEXT>");
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + (t ? Str(t->GetText()) : ""));
  if (box->IsA("VTradeWindow")) return 0;  // played by the trade's hands below
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  if (style & kFeBoxInput) {  // the amount of cash to add
    if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(std::to_string(gRun.cash).c_str()));
    return kFeBoxFirst;
  }
  if (box->IsA("VInventoryDlg")) {  // "Add To Trade": the item this side offers
    static_cast<VInventoryDlg*>(box)->SetSelectedId(gRun.item);
    return kFeBoxFirst;
  }
  if (t && Str(t->GetText()) == Str(FeTextById(GFindTextId("kTxtTradeComplete")))) return kFeBoxFirst;
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

// Presses a part of the window as a click does.
void PressPart(uint32_t id) {
  if (GUI* part = id ? GGetWidget(id) : nullptr; part && part->IsEnabled()) part->DispatchEvent(BEVENT_PRESSED, 0, 0);
}

// The player's hands while the trade window is up: cash first, then the item, agreement once both
// offers are whole (a changed offer withdraws it, so it is given again), and the demo player, who
// asked, finishes once both agree.
class TradeHands final : public GInputDevice {
 public:
  TradeHands() : GInputDevice(0), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds)) {}
  GUI* Update(GUI* root) override {
    GUI* top = GGetModalWidget();
    if (busy_ || !top || !top->IsA("VTradeWindow")) return root;
    auto* w = static_cast<VTradeWindow*>(top);
    if (std::chrono::steady_clock::now() > deadline_) {
      // The page's hands wait inside the window: past the deadline it is closed, with what it held.
      std::ostringstream state;
      state << "open " << w->mIsOpen << " idle " << w->Idle() << " request " << w->mTradeRequest << " persona "
            << w->mPartnerPersona << "/" << gTradePartner << " agree " << w->mMyAgree << "/" << w->mPartnerAgree
            << " mine " << w->mMyOffer.cash << "+" << w->mMyOffer.itemCount << " theirs " << w->mPartnerOffer.cash
            << "+" << w->mPartnerOffer.itemCount << " busy";
      for (const auto& slot : w->mSlot) state << " " << slot.busy;
      gRun.stuck = state.str();
      w->EndModal(GMODAL_CANCEL);
      return root;
    }
    if (!w->mIsOpen || !w->Idle() || w->mPartnerPersona != gTradePartner || !gTradePartner) return root;
    if (++frames_ % 10 != 0) return root;  // let pushed changes land between acts
    busy_ = true;
    if (!gRun.opened && !gStore.empty()) {
      gCashAtOpen[0] = StoreValue(gStore, "SELECT cash FROM wallets WHERE persona_id = 5001");
      gCashAtOpen[1] = StoreValue(gStore, "SELECT cash FROM wallets WHERE persona_id = 5002");
    }
    gRun.opened = true;
    gRun.partnerName = Str(w->mPartnerName);
    gRun.partnerCash = w->mPartnerOffer.cash;
    gRun.partnerItems = w->mPartnerOffer.itemCount;
    const bool mineWhole = w->mMyOffer.cash == gRun.cash && w->mMyOffer.itemCount == 1;
    const bool theirsWhole = w->mPartnerOffer.cash != 0 && w->mPartnerOffer.itemCount == 1;
    if (!gRun.cashAdded) {
      gRun.cashAdded = true;
      PressPart(w->mAddCashId);
    } else if (!gRun.itemAdded && w->mMyOffer.cash == gRun.cash) {
      gRun.itemAdded = true;
      PressPart(w->mAddItemId);
    } else if (mineWhole && theirsWhole && !w->mMyAgree) {
      PressPart(w->mStatus1Id);
    } else if (mineWhole && theirsWhole && w->mMyAgree && w->mPartnerAgree && w->mIsInitiator && !gRun.finished) {
      gRun.finished = true;
      PressPart(w->mFinishId);
    }
    busy_ = false;
    return root;
  }

 private:
  bool busy_ = false;
  int frames_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// The row of the persona in the page's own player list, -1 when it is not there.
int32_t ListRow(VChannelUserList* list, uint32_t persona) {
  for (int32_t row = 0; list && row < list->GetRowCount(); ++row)
    if (const GListItem* cell = list->GetItem(row, 0); cell && static_cast<uint32_t>(cell->mData) == persona) return row;
  return -1;
}

void Script(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
  if (page == "Home") {
    Press("Street");
    return;
  }
  if (page != "SimLobby" || gRun.done) return;
  ++gRun.frames;
  const bool asker = gRun.self == kDemo;
  if (gRun.tradeResult < 0) {
    if (asker) {
      GUI* widget = gFePage->FindChild("<PLAYERS>");
      auto* list = widget && widget->IsA("VChannelUserList") ? static_cast<VChannelUserList*>(widget) : nullptr;
      const int32_t row = ListRow(list, gRun.partner);
      if (row < 0 || gRun.frames % 20 != 0) return;
      list->ClearSelection();
      list->SetItemSelected(row, 1);
      list->OnSelChange();
      // The list's Trade button runs the trade window until the trade ends.
      if (GUI* trade = list->mTradeId ? GGetWidget(list->mTradeId) : nullptr; trade && trade->IsEnabled()) {
        trade->DispatchEvent(BEVENT_PRESSED, 0, 0);
        gRun.tradeResult = 1;
      }
    } else if (Trade_IsRequestPending() && gTradeRequestPersona == gRun.partner) {
      // What the frame's flashing trade button does when pressed.
      Trade_OpenPending(gFePage);
      gRun.tradeResult = 1;
    }
    return;
  }
  // The demo player stays until the rival has seen the end and left.
  if (!asker || fs::exists(gAwait)) {
    gRun.done = true;
    FeEndPage(kFeExitClient);
  }
}

int PlayPages(const char*) {
  auto* hands = new clientrun::PlayerHands(Script, kDeadlineSeconds);
  GAddFrameHandler(hands);
  GAddFrameHandler(new TradeHands());
  FeRunPages("Login");
  gRun.timedOutOn = hands->timedOutOn;
  if (!gEnded.empty()) std::ofstream(gEnded) << "ended\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  while (!gAwait.empty() && !fs::exists(gAwait) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 13;
}

std::string Report(int status) {
  std::ostringstream out;
  out << "status=" << status << "\ntimedout=" << gRun.timedOutOn << "\nopened=" << gRun.opened
      << "\nfinished=" << gRun.finished << "\ndone=" << gRun.done << "\npartner=" << gRun.partnerName
      << "\nstuck=" << gRun.stuck << "\npartnercash=" << gRun.partnerCash << "\npartneritems=" << gRun.partnerItems << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& b : gRun.boxes) out << "box=" << b << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
  return out.str();
}

// One integer of the stand-in's store, -1 when the query gives none.
int64_t StoreValue(const std::string& store, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

class TradeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_ = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo_ + "/registry.ini")) << "the demo installation is built with the tests";
    fs::create_directories(env_.path("servers"));
    standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo_, demo_ + "/registry.ini");
    ASSERT_EQ(standins_->Start(testsupport::StandIns::DemoShards()), "");
    gRun = {};
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    if (rival_ > 0) ::kill(rival_, SIGKILL), ::waitpid(rival_, nullptr, 0);
    standins_.reset();
  }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string demo_;
  std::unique_ptr<testsupport::StandIns> standins_;
  pid_t rival_ = -1;
};

TEST_F(TradeRun, TwoClientsTradeACarAPartAndCashFromThePlayerList) {
  const std::string store = standins_->Database();
  const std::string rival = env_.path("rival");
  gStore = store;
  rival_ = clientrun::StartPartner(demo_, rival, *standins_, kPartnerFolder, "TradeRunRival.*");
  ASSERT_GT(rival_, 0);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gRun.self = kDemo;
  gRun.partner = kRival;
  gRun.item = kDemoTyre;
  gRun.cash = kDemoCash;
  gAwait = rival + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);

  int rivalStatus = -1;
  for (int waited = 0; waited < kDeadlineSeconds * 10 && rival_ > 0; ++waited) {
    if (::waitpid(rival_, &rivalStatus, WNOHANG) == rival_) rival_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string report = testsupport::ReadFile(rival + "/report.txt");
  const std::string rivalOutput = testsupport::ReadFile(rival + "/output.txt") + report;
  const std::string requests = testsupport::ReadFile(standins_->RequestLog());

  EXPECT_EQ(status, 0) << Report(status);
  EXPECT_EQ(gRun.timedOutOn, "") << Report(status) << rivalOutput;
  EXPECT_EQ(gRun.stuck, "") << Report(status) << rivalOutput;
  EXPECT_TRUE(gRun.unexpected.empty()) << Report(status);
  EXPECT_TRUE(gRun.finished) << Report(status) << rivalOutput;
  // The demo player's window named the rival and showed its offer: the car and the cash.
  EXPECT_EQ(gRun.partnerCash, kRivalCash) << Report(status);
  EXPECT_EQ(gRun.partnerItems, 1u) << Report(status);

  ASSERT_EQ(rival_, -1) << "the rival did not end: " << rivalOutput;
  EXPECT_TRUE(WIFEXITED(rivalStatus) && WEXITSTATUS(rivalStatus) == 0) << rivalOutput;
  EXPECT_NE(report.find("status=0\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("opened=1\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("stuck=\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("partnercash=1500\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("partneritems=1\n"), std::string::npos) << rivalOutput;
  EXPECT_EQ(report.find("unexpected="), std::string::npos) << rivalOutput;

  // The goods moved both ways in the stand-in's store: the tyre is the rival's, the car with all its
  // parts the demo player's.
  EXPECT_EQ(StoreValue(store, "SELECT owner_id FROM store_parts WHERE part_id = 70005"), kRival);
  EXPECT_EQ(StoreValue(store, "WITH RECURSIVE t(id) AS (SELECT 71001 UNION SELECT s.part_id FROM store_parts s JOIN t"
                              " ON s.parent_id = t.id) SELECT COUNT(*) FROM store_parts WHERE part_id IN t AND"
                              " owner_id <> 5001"),
            0);
  EXPECT_EQ(StoreValue(store, "SELECT owner_id FROM store_parts WHERE part_id = 71001"), kDemo);
  EXPECT_EQ(StoreValue(store, "SELECT COUNT(*) FROM trade_items"), 0);
  // And the cash: each side pays its offer and gets the other's.
  ASSERT_GT(gCashAtOpen[0], 0);
  EXPECT_EQ(StoreValue(store, "SELECT cash FROM wallets WHERE persona_id = 5001"),
            gCashAtOpen[0] - kDemoCash + kRivalCash);
  EXPECT_EQ(StoreValue(store, "SELECT cash FROM wallets WHERE persona_id = 5002"),
            gCashAtOpen[1] + kDemoCash - kRivalCash);

  // The requests in the order the two windows sent them: the ask, the accept, the offers, the
  // agreements, the finish; no leave (the trade ended on the server).
  std::vector<std::string> order;
  std::istringstream lines(requests);
  for (std::string line; std::getline(lines, line);) {
    unsigned id = 0, persona = 0;
    if (std::sscanf(line.c_str(), "msg %u persona %u", &id, &persona) == 2 && id >= 338 && id <= 350)
      order.push_back(std::to_string(id) + "/" + std::to_string(persona));
  }
  auto count = [&](const std::string& what) { return std::count(order.begin(), order.end(), what); };
  ASSERT_FALSE(order.empty()) << requests;
  EXPECT_EQ(order.front(), "338/5001") << requests;
  EXPECT_EQ(order.back(), "348/5001") << requests;
  EXPECT_EQ(count("341/5002"), 1) << requests;
  EXPECT_EQ(count("350/5001"), 2) << requests;  // the cash, the tyre
  EXPECT_EQ(count("350/5002"), 2) << requests;  // the cash, the car
  EXPECT_GE(count("345/5001"), 1) << requests;
  EXPECT_GE(count("345/5002"), 1) << requests;
  EXPECT_EQ(count("343/5001") + count("343/5002"), 0) << requests;
}

// The rival's part of the test above; skipped when run on its own.
TEST(TradeRunRival, TakesTheRequestOffersItsCarAndAgrees) {
  const char* folder = std::getenv(kPartnerFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the second client of TradeRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  gRun.self = kRival;
  gRun.partner = kDemo;
  gRun.item = kRivalCar;
  gRun.cash = kRivalCash;
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  gEnded = std::string(folder) + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  std::ofstream(std::string(folder) + "/report.txt") << Report(status);
  EXPECT_EQ(status, 0);
}

}  // namespace
