// One side of a trade, as its own client process: a private installation with its own working
// copy, the database service logged in to the stand-in server as one persona, and the trade window's
// part played by commands on standard input. Each command answers one line on standard output.
//
//   ask PERSONA            "ok CODE TRADE"   ask a player for a trade
//   accept|leave|finish T  "ok CODE"
//   ready T AGREED         "ok CODE"
//   add|remove T PART      "ok CODE"
//   cash T AMOUNT          "ok CODE"         0 withdraws the cash offered
//   pushes N               "pushes ..."      once N pushed events came (or the wait ran out), all of
//                                            them in the order they were handed out: "ID/TRADE/FROM" or,
//                                            for the partner's offer, "352/TRADE/COUNT/CASH/PART:PARTCOUNT,..."
//   settle PERSONA         "ok CODE"         after a finish, the parts of the partner's last offer given
//                                            to this side and this side's offered parts to the partner,
//                                            in the local database
//   quit
//
// Usage: trader PORT USER PERSONA NAME. The first line out is "ready WORKING_COPY" or "error TEXT".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbcode.h"
#include "db/dbpersona.h"
#include "db/dbserver.h"
#include "db/dbtrade.h"
#include "db_local/localdb.h"
#include "db_online/pushed.h"

namespace {

using dbonline::Collect;
using dbonline::gPushed;
using dbonline::Pushed;

constexpr const char* kKeyText = "8899aabbccddeeff0011223344556677";
constexpr int kWaitMs = 20000;
constexpr uint32_t kEntriesAt = 6;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kCashAt = 310;

// The offer's entries as {part, part count}; the header is the message's first bytes as they came.
std::vector<std::pair<uint32_t, uint32_t>> Entries(const std::vector<uint8_t>& item) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (item.size() < kDbTradeHeaderSize) return out;
  const uint32_t count = commlib::LoadLE32(item.data() + kDbTradeEntryCountAt);
  for (uint32_t i = 0; i < count && i < kDbTradeEntries; ++i) {
    const uint8_t* e = item.data() + kEntriesAt + i * kEntrySize;
    out.push_back({commlib::LoadLE32(e), commlib::LoadLE32(e + 8)});
  }
  return out;
}

std::string Describe(const Pushed& p) {
  const uint8_t* b = p.payload.data();
  std::string text = std::to_string(p.id);
  if (p.id != 352) {
    // The notices: the trade key at 8, the persona or flag at 12.
    if (p.payload.size() < 16) return text + "/short";
    return text + "/" + std::to_string(commlib::LoadLE32(b + 8)) + "/" + std::to_string(commlib::LoadLE32(b + 12));
  }
  if (p.payload.size() < 10) return text + "/short";
  text += "/" + std::to_string(commlib::LoadLE32(b + 2));
  if (p.payload.size() < kDbTradeHeaderSize) return text + "/short";
  const auto entries = Entries(p.payload);
  text += "/" + std::to_string(entries.size()) + "/" + std::to_string(commlib::LoadLE32(b + kCashAt)) + "/";
  for (size_t i = 0; i < entries.size(); ++i)
    text += (i ? "," : "") + std::to_string(entries[i].first) + ":" + std::to_string(entries[i].second);
  return text;
}

intptr_t Wait(DbStatusWord& status) { return DbWaitStatus(&status, 5, kWaitMs); }

std::vector<uint32_t> gMine;  // the parts this side offers, as its add and remove commands left them

bool Start(uint16_t port, uint32_t user, uint32_t persona, const char* name, std::string* error) {
  host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", kKeyText);
  host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", "127.0.0.1");
  host::RegSetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port);
  DbServerSetAddress("");
  if (DbCreateLocalCopy() != 1) return *error = "no working copy", false;
  if (DbStart() != DB_SUCCESS) return *error = "the service did not start", false;
  if (DbWaitStatus(&gDbService.startModeStatus, 5, kWaitMs) != DB_SUCCESS) return *error = "no start mode", false;
  uint8_t key[kDbMaxKeyBlock] = {0};
  uint32_t length = 0;
  if (!DbLoadConnectionKey(key, &length)) return *error = "no connection key", false;
  DbStatusWord login{0};
  DbServerLoginPersona(user, persona, name, key, length, 0, 0, 0, &login);
  explicit_bzero(key, sizeof key);
  if (const intptr_t code = Wait(login); code != DB_SUCCESS)
    return *error = "login gave " + std::to_string(code), false;
  if (DbGetMode() != kDbModeOnline) return *error = "not online", false;
  for (uint32_t id : {340u, 358u, 359u, 347u, 360u, 352u, 341u}) DbAsyncSubscribe(id, Collect);
  return true;
}

// One command; false once the session should end.
bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  uint32_t a = 0, b = 0;
  in >> verb >> a >> b;
  DbStatusWord status{0};
  if (verb == "quit") return false;
  if (verb == "ask") {
    DbTradeRequest(a, &status);
    const intptr_t result = Wait(status);
    uint32_t trade = 0;
    if (!DbIsStatusCode(result)) {
      trade = reinterpret_cast<const DbTradeRequestResult*>(result)->tradeId;
      DbFreeTradeRequest(result);
    }
    const intptr_t code = DbIsStatusCode(result) ? result : static_cast<intptr_t>(DB_SUCCESS);
    std::printf("ok %ld %u\n", static_cast<long>(code), trade);
    return true;
  }
  if (verb == "pushes") {
    // At least one delivery, so that "pushes 0" shows what came unasked.
    DbAsyncDeliver();
    for (int waited = 0; waited < kWaitMs && gPushed.size() < a; waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      DbAsyncDeliver();
    }
    std::string text = "pushes";
    for (const Pushed& p : gPushed) text += " " + Describe(p);
    std::printf("%s\n", text.c_str());
    return true;
  }
  if (verb == "settle") {
    // The trade window's part after a finish: the partner's last offer comes to this side, this
    // side's own offer goes to the partner; `a` is the partner.
    const std::vector<uint8_t>* last = nullptr;
    for (const Pushed& p : gPushed)
      if (p.id == 352) last = &p.payload;
    intptr_t code = DB_SUCCESS;
    const uint32_t me = DbGetMyPersonaId();
    auto move = [&](uint32_t part, uint32_t to) {
      DbStatusWord moved{0};
      DbPostTransferPart(part, to, &moved);
      if (const intptr_t r = Wait(moved); r != DB_SUCCESS) code = r;
    };
    if (last)
      for (const auto& entry : Entries(*last)) move(entry.first, me);
    for (uint32_t part : gMine) move(part, a);
    std::printf("ok %ld\n", static_cast<long>(code));
    return true;
  }
  if (verb == "accept") DbTradeAccept(a, &status);
  else if (verb == "leave") DbTradeLeave(a, &status);
  else if (verb == "finish") DbTradeFinish(a, &status);
  else if (verb == "ready") DbTradeSetReady(a, static_cast<uint8_t>(b), &status);
  else if (verb == "add") DbTradeAddItem(a, b, 0, 0, &status), gMine.push_back(b);
  else if (verb == "remove") DbTradeRemoveItem(a, b, 0, &status), std::erase(gMine, b);
  else if (verb == "cash") DbTradeSetCash(a, b, &status);
  else {
    std::printf("error unknown command %s\n", verb.c_str());
    return true;
  }
  std::printf("ok %ld\n", static_cast<long>(Wait(status)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 5) {
    std::printf("error usage: trader PORT USER PERSONA NAME\n");
    return 2;
  }
  dblocal::Install install;
  std::string error;
  if (!Start(static_cast<uint16_t>(std::atoi(argv[1])), static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
             static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4], &error)) {
    std::printf("error %s\n", error.c_str());
    DbStop();
    return 1;
  }
  std::printf("ready %s\n", install.WorkingCopy().c_str());
  std::string line;
  while (std::getline(std::cin, line) && Run(line)) {
  }
  DbStop();
  return 0;
}
