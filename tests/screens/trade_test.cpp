// The trade window over the demo's "TradeWin" and a fake of its database entries: the offer record
// as the server sends it, the pushed messages and which of them stay queued, the notices and the
// finish answers, the retry rule, the edits of the player's own offer and what each one sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/packed.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbpersona.h"
#include "db/dbtrade.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "screens/trade.h"
#include "shell/gmesetup.h"
#include "db/dbserver.h"
#include "host/registry.h"
#include "support/paths.h"

namespace {

using boxtest::Str;

// ---- the fake services ----
std::vector<std::string> gCalls;
std::map<std::string, std::deque<intptr_t>> gAnswers;  // per entry, in order; success when none left
bool gHold = false;                                     // leave every word pending
// The entries of kFake capture nothing, so whatever a test wants to steer or look at has to be in
// these globals. SetUp puts them back to an easy case: room for everything, 1000 in cash, the
// partner online and nothing picked.
int gRoom = 1;
// -1 means that the room check has not been called.
int32_t gRoomAsked = -1;
int64_t gCash = 1000;
int gOnline = 1;
// A part id of 0 stands for a picker closed without a choice: the fake then answers 0.
PartRecord gPick{};
int32_t gPickCount = 1;
std::string gTyped;  // what the player types into an input box

// Sets the status word before the service call returns, so the window finds the answer the next
// time it polls, usually at a Tick. With gHold the word stays executing and the queued answers are
// not used up. An empty queue means success, so tests list just the failures and special codes
// they need.
void Answer(const std::string& what, DbStatusWord* w) {
  if (gHold) {
    DbSetStatus(w, DB_TASK_EXECUTING);
    return;
  }
  auto& q = gAnswers[what];
  intptr_t v = DB_SUCCESS;
  if (!q.empty()) {
    v = q.front();
    q.pop_front();
  }
  DbSetStatus(w, v);
}
void Call(const std::string& line) { gCalls.push_back(line); }
std::string N(uint32_t v) { return std::to_string(v); }

// The entries are matched to tTradeServices by position alone, so their order must follow that
// struct. Those that log write their line before they answer, so gCalls shows the order in which
// the window sent its requests, including requests that fail or stay pending.
const tTradeServices kFake = {
    [](uint32_t p, DbStatusWord* w) { Call("request " + N(p)), Answer("request", w); },
    [](uint32_t k, DbStatusWord* w) { Call("accept " + N(k)), Answer("accept", w); },
    [](uint32_t k, DbStatusWord* w) { Call("leave " + N(k)), Answer("leave", w); },
    [](uint32_t k, uint8_t f, DbStatusWord* w) { Call("ready " + N(k) + " " + N(f)), Answer("ready", w); },
    [](uint32_t k, DbStatusWord* w) { Call("finish " + N(k)), Answer("finish", w); },
    [](uint32_t k, uint32_t id, uint32_t, uint32_t n, DbStatusWord* w) {
      Call("add " + N(k) + " " + N(id) + " " + N(n)), Answer("add", w);
    },
    [](uint32_t k, uint32_t id, uint32_t, DbStatusWord* w) { Call("remove " + N(k) + " " + N(id)), Answer("remove", w); },
    [](uint32_t k, uint32_t amount, DbStatusWord* w) { Call("cash " + N(k) + " " + N(amount)), Answer("cash", w); },
    [](uint32_t k, DbStatusWord* w) { Call("clearcash " + N(k)), Answer("clearcash", w); },
    [](intptr_t) {},
    [](intptr_t) { Call("freeleave"); },
    [](uint32_t p, DbStatusWord* w) {
      Call("persona " + N(p));
      // This lookup stays pending forever, so a partner's name never arrives through it. Open()
      // fills the name in by hand.
      DbSetStatus(w, DB_TASK_EXECUTING);
      return 1;
    },
    [](intptr_t) {},
    [](uint32_t p) {
      Call("purge " + N(p));
      return 1;
    },
    [](uint32_t car) {
      Call("refresh " + N(car));
      return 1;
    },
    [](PartRecord* out, int32_t* count, const PartRecord*, int32_t ignoreCount) {
      // The logged number is how many parts the picker was told to leave out, which is the size of
      // the player's offer at that moment: "pick 2" means two items were already offered.
      Call("pick " + N(static_cast<uint32_t>(ignoreCount)));
      *out = gPick;
      *count = gPickCount;
      return gPick.mPartId ? 1 : 0;
    },
    [](uint32_t) { return gOnline; },
    []() -> uint32_t { return 500; },
    []() -> int64_t { return gCash; },
    [](int32_t count, int) {
      gRoomAsked = count;
      return gRoom;
    },
    [](uint32_t car) { Call("showcar " + N(car)); },
    [](uint32_t part, GUI*) { Call("showpart " + N(part)); },
    [](uint32_t apt) { return apt == 36001 ? 1 : 0; }};

// The type decides the heading an item is listed under: in these tests 101 comes under Cars, 36001
// under Systems and 5001 under Components.
PartRecord Item(uint32_t type, uint32_t id, const char* name) {
  PartRecord r{};
  r.mAptId = type;
  r.mPartId = id;
  std::snprintf(r.mDisplayName, sizeof r.mDisplayName, "%s", name);
  return r;
}

// An offer message's 316 bytes and the records after them, written as the server does.
std::vector<uint8_t> OfferBytes(uint32_t key, uint32_t count, uint32_t cash, const std::vector<PartRecord>& parts) {
  std::vector<uint8_t> b(316 + parts.size() * sizeof(PartRecord), 0);
  commlib::StoreLE16(b.data(), 352);
  commlib::StoreLE32(b.data() + 2, key);
  for (size_t i = 0; i < parts.size() && i < 25; ++i) {
    // An entry takes 12 bytes: part id, branded part id and count. Entry 1 starts at 6 + 12 = 18,
    // and 25 entries end at 306, where the item count follows. The branded id is the part id plus
    // 7000, so a reader that mixes up the two fields is noticed.
    commlib::StoreLE32(b.data() + 6 + 12 * i, parts[i].mPartId);
    commlib::StoreLE32(b.data() + 10 + 12 * i, 7000 + parts[i].mPartId);
    commlib::StoreLE32(b.data() + 14 + 12 * i, 2);
    std::memcpy(b.data() + 316 + i * sizeof(PartRecord), &parts[i], sizeof(PartRecord));
  }
  // The count is written as given and not taken from the parts, so a test can send one that does
  // not match the records.
  commlib::StoreLE32(b.data() + 306, count);
  commlib::StoreLE32(b.data() + 310, cash);
  return b;
}

// Pushed items of one message as the link delivers them.
struct Pushed {
  // The items point into payloads and msgs, and the delivery points into items. All three vectors
  // are therefore filled completely before the next one takes addresses from them, and they must
  // not grow afterwards.
  Pushed(uint32_t msg, const std::vector<std::vector<uint8_t>>& bodies) : payloads(bodies) {
    for (auto& p : payloads) {
      msgs.push_back(std::make_unique<KMessage>());
      msgs.back()->SetLen(static_cast<uint16_t>(p.size()));
    }
    for (size_t i = 0; i < payloads.size(); ++i) items.push_back(DbAsyncItem{0, msgs[i].get(), payloads[i].data()});
    delivery = DbAsyncDelivery{msg, static_cast<uint32_t>(items.size()), items.data()};
  }
  // One flag per item, in order: 1 means the handler took the message, 0 means it stays queued for
  // a later delivery.
  std::vector<uint32_t> Consumed() const {
    std::vector<uint32_t> out;
    for (const auto& i : items) out.push_back(i.consumed);
    return out;
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<std::unique_ptr<KMessage>> msgs;
  std::vector<DbAsyncItem> items;
  DbAsyncDelivery delivery{};
};
// A trade notice: the result code at 4 (360), the key at 8, the persona or flag at 12 (the others).
std::vector<uint8_t> Short(uint16_t id, uint32_t key, uint32_t value) {
  std::vector<uint8_t> b(16, 0);
  commlib::StoreLE16(b.data(), id);
  commlib::StoreLE32(b.data() + (id == 360 ? 4 : 12), value);
  commlib::StoreLE32(b.data() + 8, key);
  return b;
}

class Trade : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    gCalls.clear();
    gAnswers.clear();
    gHold = false;
    gRoom = 1;
    gRoomAsked = -1;
    gCash = 1000;
    gOnline = 1;
    gPick = {};
    gPickCount = 1;
    Trade_Reset();
    Trade_SetServices(&kFake);
  }
  void TearDown() override {
    // The window is destroyed while the fake services are still installed, because closing an open
    // trade still sends its purge and leave through them.
    if (window_) GDestroyWidget(window_);
    window_ = nullptr;
    GmeSetup_SetActiveCar(tCarRef{});
    page_->mConn = VICONN_LOGIN;
    Trade_Reset();
    Trade_SetServices(nullptr);
    FeTrackerStop();
    Caches::TearDown();
  }
  // An open trade with the partner's name known, as either side has it once both are in.
  VTradeWindow* Open(bool initiator = true) {
    // The request and accept exchange is skipped: the key, the partner and the open flag are
    // written directly. Tests may therefore rely on key 42 and persona 77, and gCalls holds
    // nothing of a handshake.
    window_ = Trade_CreateWindow(page_);
    EXPECT_NE(window_, nullptr);
    if (!window_) return nullptr;
    gTradeKey = 42;
    gTradePartner = 77;
    window_->mIsInitiator = initiator ? 1 : 0;
    window_->mIsOpen = 1;
    window_->mPartnerPersona = 77;
    window_->mPartnerName = GString("bob");
    window_->Open();
    return window_;
  }
  // One poll: answers already in the status words are taken up here, failed requests are sent
  // again, and the partner's presence and the buttons are brought up to date.
  void Tick() { window_->OnTick(0); }
  // Forgets every request in flight, as if each had been answered and polled.
  void Settle() {
    // Needed by tests that press several buttons without a Tick between them, since a slot
    // otherwise stays busy until its answer is polled. What a success would have changed in the
    // offer is not applied.
    for (auto& slot : window_->mSlot) slot.busy = false, slot.retries = 0;
  }
  void Press(const char* name) { boxtest::Press(window_, name); }
  GListBox* List(const char* name) { return static_cast<GListBox*>(window_->FindChild(name)); }
  // Each row as shown: a title "[text]", an empty row "", else column 0's text.
  std::vector<std::string> Rows(const char* name) {
    std::vector<std::string> out;
    GListBox* list = List(name);
    for (int32_t r = 0; list && r < list->GetRowCount(); ++r) {
      const GListItem* title = list->GetItem(r, 1);
      const GListItem* first = list->GetItem(r, 0);
      out.push_back(title ? "[" + Str(title->mText) + "]" : first ? Str(first->mText) : "");
    }
    return out;
  }
  // Finds a row by the value stored in column 0 and not by its position. For an item that value is
  // its index in the offer, for the cash row it is kTradeCashRow. Headings and empty rows shift
  // the positions, so tests select through this.
  int32_t RowOf(const char* name, intptr_t value) {
    GListBox* list = List(name);
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      if (const GListItem* c = list->GetItem(r, 0); c && c->mData == value) return r;
    return -1;
  }
  std::string LastBox() const { return boxtest::gSeen.empty() ? "" : boxtest::gSeen.back().text; }
  // Fills the player's offer behind the window's back: no service is called and gCalls stays as it
  // was. The loop has no limit of its own, so a caller must pass no more than 25 parts.
  void Offer(const std::vector<PartRecord>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
      window_->mMyOffer.parts[i] = parts[i];
      window_->mMyOffer.items[i].partCount = 1;
    }
    window_->mMyOffer.itemCount = static_cast<uint32_t>(parts.size());
    window_->ShowOffer(List("<OFFER1>"), &window_->mMyOffer);
  }
  VTradeWindow* window_ = nullptr;
};

// ---- the offer record ----

TEST(TradeOfferRecord, ReadsAndWritesTheServersLayout) {
  std::vector<PartRecord> parts = {Item(101, 900, "Zephyr GT"), Item(36001, 901, "V8")};
  // The four bytes of the key all differ, so reading them in the wrong order cannot give the same
  // number.
  const std::vector<uint8_t> bytes = OfferBytes(0x01020304, 2, 12345, parts);
  auto offer = std::make_unique<TradeOffer>();
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->msgId), 352);
  EXPECT_EQ(testsupport::Copy(offer->ownerKey), 0x01020304u);
  EXPECT_EQ(testsupport::Copy(offer->itemCount), 2u);
  EXPECT_EQ(testsupport::Copy(offer->cash), 12345u);
  EXPECT_EQ(testsupport::Copy(offer->items[1].partId), 901u);
  EXPECT_EQ(testsupport::Copy(offer->items[1].brandedPartId), 7901u);
  EXPECT_EQ(testsupport::Copy(offer->items[1].partCount), 2u);
  EXPECT_STREQ(offer->parts[0].mDisplayName, "Zephyr GT");
  EXPECT_EQ(testsupport::Copy(offer->parts[1].mPartId), 901u);

  std::vector<uint8_t> out(kTradeOfferSize);
  TradeOffer_Write(*offer, out.data());
  // The input carries two part records, while a written offer always has its full size. The
  // expected bytes are the input followed by zeros, so the comparison also covers the unused
  // entries and records.
  std::vector<uint8_t> want(kTradeOfferSize, 0);
  std::memcpy(want.data(), bytes.data(), bytes.size());
  EXPECT_EQ(out, want);
}

TEST(TradeOfferRecord, AHostileCountReadsNoEntryPastTheTwentyFifth) {
  std::vector<PartRecord> parts;
  for (uint32_t i = 0; i < 25; ++i) parts.push_back(Item(36001, 100 + i, "part"));
  std::vector<uint8_t> bytes = OfferBytes(9, 26, 0, parts);
  auto offer = std::make_unique<TradeOffer>();
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->itemCount), 25u);
  // All bits set would be -1 in a signed comparison and would pass a simple check for more than
  // 25. It has to be cut to 25 like the 26 above.
  commlib::StoreLE32(bytes.data() + 306, 0xFFFFFFFFu);
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->itemCount), 25u);
  // Only the header: the counted entries' records stay empty rather than read past the bytes.
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), 316, offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->parts[0].mPartId), 0u);
  EXPECT_FALSE(TradeOffer_Read(bytes.data(), 315, offer.get()));
}

// Offers written apart by Python's struct module from the layout alone are read by ours, and ours
// read back by it.
std::vector<std::string> Lines(const std::string& command) {
  // If the command cannot be started the result is empty, and the caller's check of the number of
  // lines fails. A line too long for the buffer would come back in several pieces; the 316 bytes
  // of a header need 632 hex digits.
  std::vector<std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[2048];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.push_back(text);
  }
  pclose(pipe);
  return out;
}
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(TradeOfferRecord, PythonsStructWritesOffersOursReadsAndTheOtherWayRound) {
  const std::string script = "python3 " + testsupport::SourceDir() + "/tests/screens/trade_offers.py";
  const std::vector<std::string> golden = Lines(script + " golden");
  // A missing interpreter fails the test here instead of skipping it, and the check guards the two
  // accesses to golden below.
  ASSERT_EQ(golden.size(), 2u) << "python3 and its struct module are needed";
  auto offer = std::make_unique<TradeOffer>();
  std::vector<uint8_t> bytes = FromHex(golden[0]);
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->msgId), 352);
  EXPECT_EQ(testsupport::Copy(offer->ownerKey), 0x01020304u);
  EXPECT_EQ(testsupport::Copy(offer->itemCount), 2u);
  // 70000 does not fit in 16 bits, so reading only half of the cash field would show.
  EXPECT_EQ(testsupport::Copy(offer->cash), 70000u);
  EXPECT_EQ(testsupport::Copy(offer->items[0].partId), 900u);
  EXPECT_EQ(testsupport::Copy(offer->items[0].brandedPartId), 7900u);
  EXPECT_EQ(testsupport::Copy(offer->items[0].partCount), 31u);
  bytes = FromHex(golden[1]);
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  EXPECT_EQ(testsupport::Copy(offer->itemCount), 25u) << "a count of 26 is cut";
  EXPECT_EQ(testsupport::Copy(offer->items[24].partId), 124u);

  // A fresh object, so nothing read from the golden offers can get into the one written here.
  offer = std::make_unique<TradeOffer>();
  offer->msgId = 352;
  // The top bit is set, so a key treated as signed on either side would come back as a negative
  // number.
  offer->ownerKey = 0xA0B0C0D0u;
  offer->itemCount = 1;
  offer->cash = 123456;
  offer->items[0] = {77, 7077, 4};
  std::vector<uint8_t> ours(kTradeOfferSize);
  TradeOffer_Write(*offer, ours.data());
  std::string hex;
  char two[3];
  // Only the header is passed on, without the part records. "tail=0000" in the answer is its last
  // two bytes, 314 and 315, which follow the cash field and must be written as zero.
  for (size_t i = 0; i < 316; ++i) std::snprintf(two, sizeof two, "%02x", ours[i]), hex += two;
  EXPECT_EQ(Lines(script + " decode " + hex),
            (std::vector<std::string>{"msg=352", "key=" + std::to_string(0xA0B0C0D0u), "count=1", "cash=123456",
                                      "entry=77:7077:4", "tail=0000"}));
}

// ---- pushed messages ----

TEST_F(Trade, ASecondRequestWaitsUntilTheFirstIsDropped) {
  // Both requests come in one delivery. The first occupies the only request slot, so the second
  // must be left unconsumed, or the player would never be asked about it.
  Pushed two(340, {Short(340, 11, 201), Short(340, 12, 202)});
  Trade_OnRequested(&two.delivery);
  EXPECT_EQ(two.Consumed(), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(Trade_IsRequestPending(), 1);
  EXPECT_EQ(gTradeRequestKey, 11u);
  EXPECT_EQ(gTradeRequestPersona, 201u);

  Pushed again(340, {Short(340, 12, 202)});
  Trade_OnRequested(&again.delivery);
  EXPECT_EQ(again.Consumed(), (std::vector<uint32_t>{0})) << "still the first one's turn";

  // The asker leaves: the request is dropped, and the waiting one comes next.
  Pushed left(359, {Short(359, 11, 201)});
  Trade_OnLeft(&left.delivery);
  EXPECT_EQ(left.Consumed(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Trade_IsRequestPending(), 0);
  // The same delivery is offered once more. Its item was not consumed before, and with the slot
  // free again key 12 moves in.
  Trade_OnRequested(&again.delivery);
  EXPECT_EQ(gTradeRequestKey, 12u);
}

TEST_F(Trade, ResultCodesBecomeNoticesOfThisTradeOnly) {
  ASSERT_NE(Open(), nullptr);
  struct Case {
    uint32_t code;
    int32_t notice;  // -1 none
  } cases[] = {{101, 1}, {102, 5}, {446, 6}, {447, 7}, {449, 8}, {448, -1}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The first item belongs to trade 41 and carries a code that would give a notice. Both items
    // are consumed, but only the one for key 42 may post, which the second PeekEvent confirms by
    // finding nothing more.
    Pushed result(360, {Short(360, 41, 101), Short(360, 42, c.code)});
    Trade_OnResult(&result.delivery);
    EXPECT_EQ(result.Consumed(), (std::vector<uint32_t>{1, 1}));
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    // The last argument takes the event out of the queue, so each case starts without the notice
    // of the one before.
    const int got = window_->PeekEvent(type, a, b, kTradeEventNotice, kTradeEventNotice, 1);
    EXPECT_EQ(got != 0, c.notice >= 0);
    if (got) {
      EXPECT_EQ(a, c.notice);
      EXPECT_EQ(b, 42);
      EXPECT_EQ(window_->PeekEvent(type, a, b, kTradeEventNotice, kTradeEventNotice, 1), 0) << "the other key's";
    }
  }
  // Agreement: the flag picks 2 or 3; accepted: 4; every one of another trade's ignored.
  Pushed ready(347, {Short(347, 42, 1), Short(347, 42, 0), Short(347, 41, 1)});
  Trade_OnReadyChanged(&ready.delivery);
  Pushed accepted(358, {Short(358, 41, 0), Short(358, 42, 0)});
  Trade_OnAccepted(&accepted.delivery);
  // Unlike a result, an acceptance for another trade is not consumed and stays queued.
  EXPECT_EQ(accepted.Consumed(), (std::vector<uint32_t>{0, 1}));
  std::vector<intptr_t> notices;
  int32_t type = 0;
  GEventParam a = 0, b = 0;
  while (window_->PeekEvent(type, a, b, kTradeEventNotice, kTradeEventNotice, 1)) notices.push_back(a);
  EXPECT_EQ(notices, (std::vector<intptr_t>{2, 3, 4}));
  // With no trade every result is taken and nothing is posted.
  gTradeKey = 0;
  Pushed late(360, {Short(360, 42, 101)});
  Trade_OnResult(&late.delivery);
  EXPECT_EQ(late.Consumed(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(window_->PeekEvent(type, a, b, kTradeEventNotice, kTradeEventNotice, 1), 0);
}

TEST_F(Trade, AnOfferOfAnotherTradeStaysQueuedAndThisOnesFillsThePartnersSide) {
  ASSERT_NE(Open(), nullptr);
  // The agreement is set by hand so that its withdrawal can be seen at the end of the test.
  window_->mMyAgree = 1;
  Pushed offers(352, {OfferBytes(41, 1, 0, {Item(36001, 5, "Stray")}),
                      OfferBytes(42, 3, 250, {Item(36001, 901, "V8"), Item(101, 900, "Zephyr GT"),
                                              Item(5001, 902, "Discs")})});
  Trade_OnOfferChanged(&offers.delivery);
  EXPECT_EQ(offers.Consumed(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(testsupport::Copy(window_->mPartnerOffer.itemCount), 3u);
  // The rows follow a fixed order of headings and not the order in the message: the V8 is sent
  // first but stands below the car. An empty row separates the groups, and a heading appears only
  // when it has something under it.
  EXPECT_EQ(Rows("<OFFER2>"), (std::vector<std::string>{"[Cash]", Str(FeFormatMoney(250, 1)), "", "[Cars]",
                                                        "Zephyr GT", "", "[Systems]", "V8", "", "[Components]",
                                                        "Discs"}));
  EXPECT_EQ(List("<OFFER2>")->GetCurSel(), 1) << "the first row with an item";
  // A changed offer withdraws the player's own agreement, and says so.
  EXPECT_EQ(window_->mMyAgree, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"ready 42 0"}));
}

// ---- notices and the end of a trade ----

TEST_F(Trade, NoticesEndTheTradeOrKeepItOpen) {
  struct Case {
    int32_t notice;
    int32_t result;  // 0: still open
    std::string box;
  } cases[] = {
      {kTradePartnerLeft, 27, "bob has left the trade."},
      {kTradeComplete, 27, "The trade is complete."},
      {kTradeFailed, 7, "An error occurred. Please try again."},
      {kTradeNoRoomMine, 0, "Not enough room in your inventory to complete this transaction"},
      {kTradeNoRoomPartner, 0, "Not enough room in other trader's inventory to complete this transaction"},
      {kTradeNoRoomEither, 0, "Not enough room in either trader's inventory to complete this transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    ASSERT_NE(Open(), nullptr);
    boxtest::gSeen.clear();
    gCalls.clear();
    // The second argument is the trade key. A notice still queued from an earlier trade must not
    // end or disturb the present one.
    window_->DispatchEvent(kTradeEventNotice, c.notice, 41);  // another trade's: nothing
    EXPECT_TRUE(boxtest::gSeen.empty());
    window_->DispatchEvent(kTradeEventNotice, c.notice, 42);
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_EQ(window_->mResult, c.result);
    // The key is cleared exactly when the window ends. The three notices about missing room leave
    // it at 42, so the players can change their offers and try again.
    EXPECT_EQ(gTradeKey, c.result ? 0u : 42u);
    // The server ended it: no leave goes out.
    for (const std::string& call : gCalls) EXPECT_EQ(call.rfind("leave", 0), std::string::npos) << call;
    // Each case needs a window of its own, since a notice may already have ended this one. The
    // pointer is cleared so that TearDown does not destroy it a second time.
    GDestroyWidget(window_);
    window_ = nullptr;
  }
}

TEST_F(Trade, LeavingSendsALeaveUnlessTheServerEndedIt) {
  ASSERT_NE(Open(), nullptr);
  // Closing asks for confirmation first; the first button of that box is the yes.
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxFirst; };  // yes, close it
  Press("<TRADE>");
  EXPECT_EQ(window_->mResult, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"purge 77", "leave 42"}));
  EXPECT_EQ(gTradeKey, 0u);
  GDestroyWidget(window_);

  ASSERT_NE(Open(), nullptr);
  gCalls.clear();
  Press("<CANCEL>");
  // The cancel button's effect is only looked at after the queued events have been handled.
  GProcessEvents();
  EXPECT_EQ(window_->mResult, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"purge 77", "leave 42"}));
  GDestroyWidget(window_);

  ASSERT_NE(Open(), nullptr);
  gCalls.clear();
  // The partner's cached data is purged as always, but the leave is left out because the server
  // has already closed this trade.
  window_->EndModal(kTradeEndedOnServer);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"purge 77"}));
}

TEST_F(Trade, APartnerGoneOfflineEndsTheTrade) {
  ASSERT_NE(Open(), nullptr);
  // This first poll matters: it is where the window sees the partner online. Without it the
  // missing partner below would count as not yet listed and the trade would go on.
  Tick();
  EXPECT_EQ(Str(window_->FindChild("<OTHER>")->GetText()), "bob's offer");
  gOnline = 0;
  Tick();
  EXPECT_EQ(LastBox(), "bob is no longer online.");
  EXPECT_EQ(window_->mResult, 27);
  EXPECT_EQ(gTradeKey, 0u);
}

// A request from a player the lobby's user list does not name yet (the list comes later on a busy
// server) keeps the window open until the partner has been seen and then leaves.
TEST_F(Trade, APartnerNotYetInTheUserListIsNotGone) {
  // Two polls with the partner absent from the start must not end the trade. Only the change from
  // seen to missing does, which the two later polls produce.
  gOnline = 0;
  ASSERT_NE(Open(), nullptr);
  Tick();
  Tick();
  EXPECT_EQ(window_->mResult, 0);
  EXPECT_NE(gTradeKey, 0u);
  gOnline = 1;
  Tick();
  gOnline = 0;
  Tick();
  EXPECT_EQ(LastBox(), "bob is no longer online.");
  EXPECT_EQ(window_->mResult, 27);
}

TEST_F(Trade, TradingWithOneselfOpensNothing) {
  // 500 is the player's own persona in the fake services. The check comes before any request is
  // sent and before a window is created.
  Trade_OpenWithUser(page_, 500);
  EXPECT_EQ(LastBox(), "You can't trade with yourself.");
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gTradeWindowId, 0u);
}

// ---- the retry rule ----

TEST_F(Trade, AnAcceptFailingThreeTimesEndsWithoutAFourthSend) {
  ASSERT_NE(Open(false), nullptr);
  // Four failures are queued although three sends are expected, so a wrong fourth send would fail
  // as well and show up in the count. Five polls are more than the three answers need.
  gAnswers["accept"] = {DB_FAILURE, DB_FAILURE, DB_FAILURE, DB_FAILURE};
  window_->SendAccept();
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "accept 42"), 3);
  EXPECT_EQ(window_->mResult, 7);
}

TEST_F(Trade, AnAgreementFailingThreeTimesFallsBack) {
  ASSERT_NE(Open(), nullptr);
  gAnswers["ready"] = {DB_FAILURE, DB_FAILURE, DB_FAILURE};
  Press("<STATUS1>");
  // The agreement shows at once, before the server has answered. It is only taken back when the
  // third send has failed as well: the first one and two repeats.
  EXPECT_EQ(window_->mMyAgree, 1);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"ready 42 1", "ready 42 1", "ready 42 1"}));
  EXPECT_EQ(window_->mMyAgree, 0);
  EXPECT_EQ(window_->mResult, 0) << "the trade goes on";
  // A success clears the count: the next agreement has three sends again.
  gCalls.clear();
  // One failure and then a success make two sends. The counter must be back at 0 afterwards, or a
  // later agreement would have fewer tries.
  gAnswers["ready"] = {DB_FAILURE, DB_SUCCESS};
  Press("<STATUS1>");
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(window_->mMyAgree, 1);
  EXPECT_EQ(window_->mSlot[VTradeWindow::kAgree].retries, 0);
}

TEST_F(Trade, AgreeingChecksTheRoomForWhatComesIn) {
  ASSERT_NE(Open(), nullptr);
  Offer({Item(36001, 11, "V8")});
  window_->mPartnerOffer.itemCount = 2;
  // The number asked for is what comes in less what goes out: 30 + 5 pieces from the partner minus
  // the player's own 1 gives 34.
  window_->mPartnerOffer.items[0].partCount = 30;
  window_->mPartnerOffer.items[1].partCount = 5;
  gRoom = 0;
  Press("<STATUS1>");
  EXPECT_EQ(gRoomAsked, 34);
  EXPECT_EQ(window_->mMyAgree, 0);
  // The refusal happens on the player's side, so not even an agreement is sent.
  EXPECT_TRUE(gCalls.empty());
  gRoom = 1;
  Press("<STATUS1>");
  EXPECT_EQ(window_->mMyAgree, 1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"ready 42 1"}));
}

// ---- finishing ----

TEST_F(Trade, FinishNeedsTheInitiatorBothAgreementsAndNothingInFlight) {
  ASSERT_NE(Open(), nullptr);
  auto* finish = static_cast<GButton*>(window_->FindChild("<FINISH>"));
  Tick();
  EXPECT_FALSE(finish->IsEnabled());
  // The conditions are added one at a time with a Tick after each, because the button is brought
  // up to date when the window polls and not when a flag changes.
  window_->mMyAgree = 1;
  Tick();
  EXPECT_FALSE(finish->IsEnabled()) << "the partner has not agreed";
  window_->mPartnerAgree = 1;
  // Both players have agreed from here on, so the pending request is all that can keep the button
  // disabled.
  gHold = true;
  window_->SendAgree(1);  // in flight
  Tick();
  EXPECT_FALSE(finish->IsEnabled()) << "a request is in flight";
  // Stands in for the server's late answer: the word is written directly, and the next Tick frees
  // the slot.
  DbSetStatus(&window_->mSlot[VTradeWindow::kAgree].status, DB_SUCCESS);
  Tick();
  EXPECT_TRUE(finish->IsEnabled());
  gHold = false;
  gCalls.clear();
  Press("<FINISH>");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"finish 42"}));
  // The accepter never finishes, whatever the flags say.
  window_->mSlot[VTradeWindow::kFinish].busy = false;
  window_->mIsInitiator = 0;
  gCalls.clear();
  Press("<FINISH>");
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Trade, FinishAnswersBecomeRoomMessagesOrCompletion) {
  struct Case {
    intptr_t answer;
    std::string box;
    int32_t result;
  } cases[] = {
      {DB_VIOLATE_INVENTORY_CAP, "Not enough room in your inventory to complete this transaction", 0},
      {DB_VIOLATE_PARTNERS_INVENTORY_CAP, "Not enough room in other trader's inventory to complete this transaction", 0},
      {DB_VIOLATE_BOTH_INVENTORY_CAPS, "Not enough room in either trader's inventory to complete this transaction", 0},
      {DB_SUCCESS, "The trade is complete.", 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_NE(Open(), nullptr);
    window_->mMyAgree = window_->mPartnerAgree = 1;
    Offer({Item(101, 900, "Zephyr GT")});
    gAnswers["finish"] = {c.answer};
    gCalls.clear();
    Press("<FINISH>");
    // The Tick takes up the answer, and GProcessEvents then handles the events queued by it before
    // the box and the result are checked.
    Tick();
    GProcessEvents();
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_EQ(window_->mResult, c.result);
    // The offer holds a car, so a completed trade has to refresh that car's data. When room is
    // missing nothing has changed hands, and the window stays open.
    if (c.result) {
      EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "refresh 900"), gCalls.end()) << "the car moved";
    }
    GDestroyWidget(window_);
    window_ = nullptr;
  }
}

// ---- editing the own offer ----

TEST_F(Trade, TheTwentySixthItemIsRefused) {
  ASSERT_NE(Open(), nullptr);
  std::vector<PartRecord> parts;
  for (uint32_t i = 0; i < 25; ++i) parts.push_back(Item(5001, 100 + i, "part"));
  Offer(parts);
  gPick = Item(5001, 300, "one more");
  Press("<ADDITEM>");
  EXPECT_EQ(LastBox(), "You can offer only 25 items.");
  EXPECT_EQ(boxtest::gSeen.back().title, "Too Many Items");
  // With 25 items in place the refusal comes before the picker opens, so the player does not
  // choose an item in vain.
  for (const std::string& call : gCalls) EXPECT_EQ(call.rfind("pick", 0), std::string::npos);
}

TEST_F(Trade, AnItemCountsOnlyOnceTheServerTookIt) {
  ASSERT_NE(Open(), nullptr);
  window_->mMyAgree = 1;
  Offer({Item(5001, 11, "Discs")});
  gPick = Item(36001, 12, "V8");
  gPickCount = 4;
  // Only the first add is refused. The queue is empty afterwards, so the second press of the same
  // button succeeds.
  gAnswers["add"] = {DB_FAILURE};
  Press("<ADDITEM>");
  // The order matters: the agreement is withdrawn before the picker opens, so the player never
  // stays agreed to an offer that is being changed. The picker is told to leave out the 1 item
  // already offered, and the add carries part 12 with 4 pieces.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"ready 42 0", "pick 1", "add 42 12 4"}));
  EXPECT_EQ(window_->mMyAgree, 0) << "withdrawn before the change";
  Tick();
  EXPECT_EQ(testsupport::Copy(window_->mMyOffer.itemCount), 1u) << "refused: the offer stays";
  window_->mPartnerAgree = 1;
  Press("<ADDITEM>");
  Tick();
  EXPECT_EQ(testsupport::Copy(window_->mMyOffer.itemCount), 2u);
  EXPECT_EQ(testsupport::Copy(window_->mMyOffer.items[1].partCount), 4u);
  // A change of the player's own offer also voids the partner's agreement, which was given for the
  // old contents.
  EXPECT_EQ(window_->mPartnerAgree, 0);
  EXPECT_EQ(Rows("<OFFER1>"), (std::vector<std::string>{"[Systems]", "V8", "", "[Components]", "Discs"}));
  // The same part again is refused here.
  gCalls.clear();
  Press("<ADDITEM>");
  EXPECT_EQ(LastBox(), "This item is already in your offer.");
  // The fake picker returns part 12 again although it was told to leave it out. The window checks
  // for duplicates itself, so the pick is the last call and no add follows.
  EXPECT_EQ(gCalls.back(), "pick 2");
}

TEST_F(Trade, RemovingItemThreeOfFiveMovesTheLastTwoDown) {
  ASSERT_NE(Open(), nullptr);
  Offer({Item(5001, 11, "a"), Item(5001, 12, "b"), Item(5001, 13, "c"), Item(5001, 14, "d"), Item(5001, 15, "e")});
  // The 2 is the index in the offer. With the heading in row 0, item "c" stands in row 3.
  List("<OFFER1>")->SelectItem(RowOf("<OFFER1>", 2), 1);
  Press("<REMOVE>");
  EXPECT_EQ(gCalls.back(), "remove 42 13");
  // As with adding, the entry leaves the offer only when the server's answer is polled.
  Tick();
  ASSERT_EQ(testsupport::Copy(window_->mMyOffer.itemCount), 4u);
  std::vector<uint32_t> ids;
  // The loop runs one place past the new count of 4, to see that the freed last record was cleared
  // and does not keep a second copy of part 15.
  for (uint32_t i = 0; i < 5; ++i) ids.push_back(window_->mMyOffer.parts[i].mPartId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{11, 12, 14, 15, 0}));
  EXPECT_EQ(Rows("<OFFER1>"), (std::vector<std::string>{"[Components]", "a", "b", "d", "e"}));
  // Title rows cannot be chosen; no selection asks for one.
  EXPECT_EQ(List("<OFFER1>")->SelectItem(0, 1), 0);
  Settle();
  List("<OFFER1>")->ClearSelection();
  Press("<REMOVE>");
  EXPECT_EQ(LastBox(), "Select an item of your offer before removing it.");
}

TEST_F(Trade, AddingCashOffersAtMostWhatIsLeft) {
  ASSERT_NE(Open(), nullptr);
  gCash = 1000;
  // 600 of the 1000 are already offered, which leaves 400. The loop never ticks, so no sent amount
  // is added to the offer and each case starts from the same 400.
  window_->mMyOffer.cash = 600;
  struct Case {
    std::string typed;
    const char* sent;  // null: nothing sent
  } cases[] = {
      {"300", "cash 42 300"},
      {"700", "cash 42 400"},            // more than is left: yes, all the rest
      {"0", nullptr},
      {"", nullptr},
      {"99999999999", nullptr},          // above 2^31-1: refused, never wrapped
      {"2147483647", "cash 42 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Settle();
    gCalls.clear();
    gTyped = c.typed;
    // This answers each box that opens: one with an edit field gets the typed text, and the first
    // button is chosen in all of them. That also covers the question asked when more is typed than
    // is left.
    boxtest::gAnswer = [](GUI* box, int32_t) {
      if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(gTyped.c_str()));
      return kFeBoxFirst;
    };
    Press("<ADDCASH>");
    std::vector<std::string> sent;
    // Only cash lines are compared, so other requests sent by the same press do not matter here.
    for (const std::string& call : gCalls)
      if (call.rfind("cash", 0) == 0) sent.push_back(call);
    EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
  }
  // Everything offered already: nothing is left and nothing is sent.
  Settle();
  window_->mMyOffer.cash = 1000;
  gCalls.clear();
  Press("<ADDCASH>");
  for (const std::string& call : gCalls) EXPECT_EQ(call.rfind("cash", 0), std::string::npos) << call;
  // A success adds to the offer.
  Settle();
  window_->mMyOffer.cash = 600;
  gTyped = "50";
  Press("<ADDCASH>");
  // The amount joins the offer when the answer is polled: 600 + 50 = 650.
  Tick();
  EXPECT_EQ(testsupport::Copy(window_->mMyOffer.cash), 650u);
  EXPECT_EQ(Rows("<OFFER1>")[0], "[Cash]");
}

TEST_F(Trade, TheCurrentCarIsRefusedInARaceRoomAndForgottenElsewhere) {
  ASSERT_NE(Open(), nullptr);
  // The instance id equals the part id of the picked car, and that match is what makes it the
  // player's current car.
  GmeSetup_SetActiveCar(tCarRef{900, 301});
  gPick = Item(101, 900, "Zephyr GT");
  page_->mConn = VICONN_PIT;
  Press("<ADDITEM>");
  EXPECT_EQ(LastBox(), "You cannot trade the car you are racing with.");
  // The refusal comes after the picker, since only then is the car known. The pick is the last
  // call, so nothing was sent to the server, and the car stays active.
  EXPECT_EQ(gCalls.back(), "pick 0");
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 900u);
  page_->mConn = VICONN_LOGIN;
  Settle();
  Press("<ADDITEM>");
  // Outside a race room the car may go, but it must not stay the active one once it is on offer,
  // so the reference is cleared along with the add.
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);
  EXPECT_EQ(gCalls.back(), "add 42 900 1");
}

TEST_F(Trade, ItemInformationOfThePartnersOffer) {
  ASSERT_NE(Open(), nullptr);
  const std::vector<uint8_t> bytes =
      OfferBytes(42, 2, 250, {Item(101, 900, "Zephyr GT"), Item(5001, 902, "Discs")});
  // An offer event without an offer must be ignored, even with the right key.
  window_->DispatchEvent(kTradeEventOffer, reinterpret_cast<intptr_t>(nullptr), 42);  // nothing
  auto offer = std::make_unique<TradeOffer>();
  ASSERT_TRUE(TradeOffer_Read(bytes.data(), bytes.size(), offer.get()));
  // The event carries a plain pointer. The test keeps the ownership and the object stays alive
  // until its end; the window shows the contents from its own mPartnerOffer.
  window_->DispatchEvent(kTradeEventOffer, reinterpret_cast<intptr_t>(offer.get()), 42);
  GListBox* list = List("<OFFER2>");
  list->SelectItem(RowOf("<OFFER2>", kTradeCashRow), 1);
  Press("<MOREINFO>");
  EXPECT_EQ(LastBox(), "bob is offering " + Str(FeFormatMoney(250, 1)) + ".");
  list->SelectItem(RowOf("<OFFER2>", 0), 1);
  Press("<MOREINFO>");
  list->SelectItem(RowOf("<OFFER2>", 1), 1);
  Press("<MOREINFO>");
  // A car and a part open different displays. The ids passed on are part ids, 900 and 902, not
  // types or list indices.
  EXPECT_EQ(std::vector<std::string>(gCalls.end() - 2, gCalls.end()),
            (std::vector<std::string>{"showcar 900", "showpart 902"}));
  // An entry without an instance id has nothing to show.
  window_->mPartnerOffer.parts[1].mPartId = 0;
  Press("<MOREINFO>");
  EXPECT_EQ(LastBox(), "There is no information about this item.");
}

}  // namespace

namespace {

// A server gone quiet in the middle of a request: closing the window still ends, within the
// wait limit, and the word is given up so that no late answer writes into the freed window.
TEST_F(Trade, ClosingWithARequestStuckInFlightEndsWithinTheLimit) {
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo";
  // Lowers the limit for waiting on a pending request, so the test does not have to sit through
  // the usual one. The value is shared with other tests and is deleted again below.
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, key, "RequestWaitLimit", 1));
  ASSERT_NE(Open(), nullptr);
  // The agreement sent next never gets an answer, so its status word is still pending when the
  // window is destroyed.
  gHold = true;
  window_->SendAgree(1);
  // The counter is global and may already be above zero, so the test compares it with its value
  // from before the close.
  const int given = DbGivenUpWordCount();
  const auto start = std::chrono::steady_clock::now();
  GDestroyWidget(window_);
  window_ = nullptr;
  GProcessEvents();
  const auto took = std::chrono::steady_clock::now() - start;
  host::RegDeleteValue(host::RegRoot::LocalMachine, key, "RequestWaitLimit");
  // The bound is generous on purpose: it tells a wait that ends from one that hangs, and does not
  // measure the limit exactly.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(gTradeWindowId, 0u);
  EXPECT_EQ(gTradeKey, 0u);
  EXPECT_GT(DbGivenUpWordCount(), given);
}

}  // namespace
