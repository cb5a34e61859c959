// The data caches over a fake database layer: every request is recorded with its status word, and
// the test answers it from a thread of its own, as the database thread does. Blocks are the test's
// own and are counted when the caches free them.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/dbplayerstate.h"
#include "db/dbstatus.h"
#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "shell/gmesetup.h"

namespace fakedb {

struct tPost {
  std::string what;
  uint32_t arg;
  DbStatusWord* word;
  // Left pending when posted. A word answered at once may live in a cache destroyed since (entering
  // the game makes the caches again): only pending ones are read later.
  bool pending = false;
};
inline std::vector<tPost> gPosts;
inline std::set<intptr_t> gLive;  // blocks handed out and not yet freed
inline int gFreed = 0;
inline std::vector<uint32_t> gRefreshed;
// What the last look and appearance saves sent, beside their persona id in the posts.
struct tLook {
  uint8_t flag = 0;
  uint16_t plate = 0;
  std::string numbers;  // the 18 bytes as sent
  uint32_t extra = 0;
  std::string text;  // the plate's 7 characters and the byte after them
};
inline tLook gLook;
inline std::vector<int32_t> gModel;

inline intptr_t NewBlock(const std::vector<uint8_t>& bytes, size_t size = 0) {
  auto* b = new uint8_t[std::max(size, bytes.size()) + 64]();
  if (!bytes.empty()) std::memcpy(b, bytes.data(), bytes.size());  // an empty vector may have no buffer
  gLive.insert(reinterpret_cast<intptr_t>(b));
  return reinterpret_cast<intptr_t>(b);
}
inline void Free(intptr_t r) {
  if (DbIsStatusCode(r)) return;
  if (gLive.erase(r)) {
    ++gFreed;
    delete[] reinterpret_cast<uint8_t*>(r);
  } else {
    ADD_FAILURE() << "a block freed twice or never handed out";
  }
}
// Writes the answer from another thread, as the database thread does.
inline void Answer(DbStatusWord* word, intptr_t value) {
  std::thread([=] { DbSetStatus(word, value); }).join();
}
inline int Count(const std::string& what) {
  int n = 0;
  for (const auto& p : gPosts) n += p.what == what;
  return n;
}
inline const tPost* Last(const std::string& what) {
  for (auto it = gPosts.rbegin(); it != gPosts.rend(); ++it)
    if (it->what == what) return &*it;
  return nullptr;
}

// What a post's word holds at once: pending (2), or a code the layer answered with straight away.
inline intptr_t gAnswerAtOnce = DB_TASK_EXECUTING;

// When set, what a post's word holds at once, by what was asked (a block of NewBlock, or a code).
inline std::function<intptr_t(const std::string& what, uint32_t arg)> gAnswerWith;

inline int Record(const char* what, uint32_t arg, DbStatusWord* w) {
  const intptr_t now = gAnswerWith ? gAnswerWith(what, arg) : gAnswerAtOnce;
  gPosts.push_back({what, arg, w, now == DB_TASK_EXECUTING});
  DbSetStatus(w, now);
  return DB_SUCCESS;
}

inline const tFeCacheDb kDb = {
    [](uint32_t p, DbStatusWord* w) { return Record("persona", p, w); }, Free,
    [](uint32_t i) { gPosts.push_back({"current", i, nullptr}); return 1; },
    [](uint32_t i, DbStatusWord* w, int) { return Record("car", i, w); },
    [](uint32_t v, DbStatusWord* w, int) { return Record("localcar", v, w); }, Free,
    [](uint32_t i) { gRefreshed.push_back(i); return 1; },
    [](uint32_t p, DbStatusWord* w) { return Record("garage", p, w); }, Free,
    [](uint32_t p, DbStatusWord* w) { return Record("parts", p, w); }, Free,
    [](uint32_t p, DbStatusWord* w) { return Record("history", p, w); }, Free,
    [](DbStatusWord* w) { return Record("lobbies", 0, w); }, Free,
    [](DbStatusWord* w, int) { return Record("sponsors", 0, w); }, Free,
    [](DbStatusWord* w) { return Record("urls", 0, w); }, Free,
    [](DbStatusWord* w) { return Record("tunables", 0, w); }, Free,
    [](DbStatusWord* w) { return Record("idpairs", 0, w); }, Free,
    [](uint32_t c, DbStatusWord* w) { Record("club", c, w); }, Free,
    [](uint32_t p, DbStatusWord* w) { Record("membership", p, w); }, Free,
    [](uint32_t p, uint8_t flag, uint16_t plate, const char* numbers, uint32_t extra, const char* text,
       DbStatusWord* w) {
      gLook = {flag, plate, std::string(numbers, 18), extra, std::string(text, 8)};
      return Record("look", p, w);
    },
    [](uint32_t p, const int32_t* model, DbStatusWord* w) {
      gModel.assign(model, model + 5);
      return Record("appearance", p, w);
    }};

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A persona record packed by Python's struct module from the record's offsets: an outside check of
// the offsets the caches read.
inline std::vector<uint8_t> PackPersona(uint32_t id, int32_t cash, int32_t points, int32_t level, int32_t rank,
                                          uint32_t club) {
  char cmd[640];
  std::snprintf(cmd, sizeof cmd,
                "python3 -c \"import struct,sys; r=bytearray(196); struct.pack_into('<HI',r,0,108,%u); "
                "r[6:16]=b'NightRider'; struct.pack_into('<i',r,32,%d); r[39:57]=b'07\\x0007\\x0012\\x0033\\x0044\\x0055\\x00'; "
                "struct.pack_into('>H',r,57,0x0203); r[59:67]=b'CALDRVO\\x00'; struct.pack_into('<iiii',r,117,%d,%d,%d,0); "
                "struct.pack_into('<I',r,149,%u); struct.pack_into('<5i',r,176,4,5,6,7,8); sys.stdout.write(r.hex())\"",
                id, cash, points, level, rank, club);
  std::vector<uint8_t> out;
  FILE* p = popen(cmd, "r");
  if (!p) return out;
  char hex[3] = {};
  while (std::fread(hex, 1, 2, p) == 2) out.push_back(static_cast<uint8_t>(std::strtoul(hex, nullptr, 16)));
  pclose(p);
  return out;
}

inline void SetPersona(uint32_t id) {
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = id;
  GmeSetup_SetLocalPlayer(slot);
}

// The caches made over the fake layer, for persona 5001 without an active car.
inline bool Open() {
  gPosts.clear();
  gFreed = 0;
  gRefreshed.clear();
  gLook = {};
  gModel.clear();
  gAnswerAtOnce = DB_TASK_EXECUTING;
  gAnswerWith = nullptr;
  Quelm_SetCacheDb(&kDb);
  SetPersona(5001);
  GmeSetup_SetActiveCar(tCarRef{});
  return Quelm_CreateCaches() == 1;
}

// Every word still pending is answered with a code, so the destructors' waits end at once; then the
// caches go, and every block they were given must have been freed.
inline void Close() {
  for (auto& p : gPosts)
    if (p.word && p.pending && p.word->load() == DB_TASK_EXECUTING) DbSetStatus(p.word, DB_FAILURE);
  Quelm_DestroyCaches();
  Quelm_SetCacheDb(nullptr);
  gAnswerWith = nullptr;
  EXPECT_TRUE(gLive.empty()) << gLive.size() << " blocks were not freed";
  for (intptr_t b : gLive) delete[] reinterpret_cast<uint8_t*>(b);
  gLive.clear();
  SetPersona(0);
}

// The persona cache holding a record of the level and rank (the fetch answered); false when the
// cache posted nothing or kept nothing.
inline bool HoldPersona(int32_t level, int32_t rank = 2, int32_t cash = 5000, uint32_t club = 0) {
  gFeCaches.persona->Invalidate(0);
  gFeCaches.persona->Get(kFeWaitNone, false);
  const tPost* post = Last("persona");
  // Packed by Python once; the fields that vary are patched at the offsets it used.
  static const std::vector<uint8_t> packed = PackPersona(5001, 0, 100, 0, 0, 0);
  if (!post || packed.size() != 196) return false;
  std::vector<uint8_t> record = packed;
  Put32(record, 32, static_cast<uint32_t>(cash));
  Put32(record, 121, static_cast<uint32_t>(level));
  Put32(record, 125, static_cast<uint32_t>(rank));
  Put32(record, 149, club);
  Answer(post->word, NewBlock(record, 256));
  return gFeCaches.persona->Get(kFeWaitNone, false) != nullptr;
}

// The tunables cache holding a record whose salary factor is 1,500.
inline bool HoldTunables() {
  gFeCaches.tunables->Get(kFeWaitNone, false);
  const tPost* post = Last("tunables");
  if (!post) return false;
  std::vector<uint8_t> tunables(sizeof(DbTunablesResult));
  Put32(tunables, 86, 1500);
  Answer(post->word, NewBlock(tunables));
  return gFeCaches.tunables->Get(kFeWaitNone, false) != nullptr;
}

}  // namespace fakedb

class Caches : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    gFePage = page_;
    gFePageId = page_->mID;
    ASSERT_TRUE(fakedb::Open());
  }
  void TearDown() override {
    fakedb::Close();
    gFePage = nullptr;
    gFePageId = 0;
    GProcessEvents();
    Boxes::TearDown();
  }
  static void SetPersona(uint32_t id) { fakedb::SetPersona(id); }
  void HoldPersona(int32_t level, int32_t rank = 2, int32_t cash = 5000, uint32_t club = 0) {
    ASSERT_TRUE(fakedb::HoldPersona(level, rank, cash, club));
  }
};
