// The modules on the local database: file transfers, part lists and stock assemblies, car copies,
// vehicle records; through the database thread, and their server replies.
#include "localdb.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbfile.h"
#include "catalog/dbapt.h"
#include "catalog/dbparttree.h"
#include "db/dbparts.h"
#include "db/dbvehicle.h"
#include "support/packed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using testsupport::Copy;

// The database service running on the private installation's working copy.
class DbThread : public dblocal::RunningService {
 protected:
  static intptr_t Wait(DbStatusWord& status) { return DbWaitStatus(&status, 1, 20000); }
};

TEST_F(DbThread, FileTransfersReadAndWriteAtTheirOffsets) {
  const std::string file = install_.env.path("cache.bin");
  DbStatusWord status{0};
  char block[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(DbFileTransfer(1, block, 0, file.c_str(), 0, &status), DB_SUCCESS);
  EXPECT_EQ(status.load(), DB_SUCCESS);  // nothing to move: answered at once
  EXPECT_EQ(DbFileTransfer(1, block, 4, file.c_str(), 0, nullptr), DB_FAILURE);

  // A read of a file that is not there fails.
  char in[8] = {};
  ASSERT_EQ(DbFileTransfer(0, in, 4, file.c_str(), 0, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  // Writes land where they are asked to, also over what is there.
  ASSERT_EQ(DbFileTransfer(1, block, 4, file.c_str(), 4, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  char first[4] = {'w', 'x', 'y', 'z'};
  ASSERT_EQ(DbFileTransfer(1, first, 4, file.c_str(), 0, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  ASSERT_EQ(DbFileTransfer(1, first, 2, file.c_str(), 5, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(testsupport::ReadFile(file), "wxyzawxd");
  ASSERT_EQ(DbFileTransfer(0, in, 3, file.c_str(), 2, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(std::string(in, 3), "yza");
  // Past the end: not read whole.
  ASSERT_EQ(DbFileTransfer(0, in, 4, file.c_str(), 6, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_FAILURE);
}

// The name is found as the game's files are, without regard to case and with either separator:
// a block goes into the file that is there under another case, never into a second file beside it;
// a missing file is made under the name given.
TEST_F(DbThread, FileTransfersFindTheirFileWhateverTheCase) {
  const std::string folder = install_.env.path("Saves");
  std::filesystem::create_directories(folder);
  const std::string stored = folder + "/Race.rpm";
  testsupport::WriteFile(stored, "........");
  DbStatusWord status{0};
  char block[4] = {'a', 'b', 'c', 'd'}, in[4] = {};
  const std::string asked[] = {install_.env.path("saves/RACE.RPM"), install_.env.path("SAVES\\race.rpm"), stored};
  for (size_t i = 0; i < 3; ++i) {
    block[0] = static_cast<char>('a' + i);
    ASSERT_EQ(DbFileTransfer(1, block, 4, asked[i].c_str(), 2, &status), DB_SUCCESS);
    ASSERT_EQ(Wait(status), DB_SUCCESS) << asked[i];
    ASSERT_EQ(DbFileTransfer(0, in, 4, asked[(i + 1) % 3].c_str(), 2, &status), DB_SUCCESS);
    ASSERT_EQ(Wait(status), DB_SUCCESS) << asked[(i + 1) % 3];
    EXPECT_EQ(std::string(in, 4), std::string(block, 4)) << asked[i];
  }
  EXPECT_EQ(testsupport::ReadFile(stored), "..cbcd..");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  // A new file: made where it was asked for.
  const std::string fresh = folder + "/New.rpm";
  ASSERT_EQ(DbFileTransfer(1, block, 4, fresh.c_str(), 0, &status), DB_SUCCESS);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(testsupport::ReadFile(folder + "/New.rpm"), "cbcd");
}

// Transfers posted back to back, as a replay posts its chunks: the thread, which watches for a
// while after work before it sleeps, takes them in the order they came, answers each on its own
// word, failures included, and still goes to sleep when no more come.
TEST_F(DbThread, FileTransfersBackToBackKeepTheirOrderAndAnswers) {
  const std::string file = install_.env.path("chunks.bin");
  char a[4] = {'a', 'a', 'a', 'a'}, b[4] = {'b', 'b', 'b', 'b'}, c[4] = {'c', 'c', 'c', 'c'}, in[4] = {};
  // Posted without waiting: the last write to the offset wins and the read after it sees it.
  DbStatusWord words[4]{};
  ASSERT_EQ(DbFileTransfer(1, a, 4, file.c_str(), 0, &words[0]), DB_SUCCESS);
  ASSERT_EQ(DbFileTransfer(1, b, 4, file.c_str(), 0, &words[1]), DB_SUCCESS);
  ASSERT_EQ(DbFileTransfer(1, c, 4, file.c_str(), 0, &words[2]), DB_SUCCESS);
  ASSERT_EQ(DbFileTransfer(0, in, 4, file.c_str(), 0, &words[3]), DB_SUCCESS);
  for (DbStatusWord& w : words) EXPECT_EQ(Wait(w), DB_SUCCESS);
  EXPECT_EQ(std::string(in, 4), "cccc");

  // Each posted as soon as the one before is answered: an error in between is told and the
  // next transfer is not held up by it.
  const std::string nowhere = install_.env.path("no such folder/chunks.bin");
  struct Step {
    int write;
    const std::string* path;
    char* block;
    intptr_t answer;
  };
  const Step steps[] = {
      {1, &file, a, DB_SUCCESS},     {1, &nowhere, b, DB_FAILURE}, {0, &file, in, DB_SUCCESS},
      {0, &nowhere, in, DB_FAILURE}, {1, &file, b, DB_SUCCESS},    {0, &file, in, DB_SUCCESS},
  };
  DbStatusWord status{0};
  for (int round = 0; round < 20; ++round) {
    for (const Step& step : steps) {
      ASSERT_EQ(DbFileTransfer(step.write, step.block, 4, step.path->c_str(), 4, &status), DB_SUCCESS);
      ASSERT_EQ(Wait(status), step.answer) << "round " << round << ", " << *step.path;
    }
    EXPECT_EQ(std::string(in, 4), "bbbb");
  }

  // A caller that comes back at once, as the thread's watch after work expects (Wait above
  // polls each millisecond and is too slow for it): then that watch ends, and the thread sleeps
  // again within a moment of its last answer.
  auto spinWait = [](DbStatusWord& word) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (word.load() == DB_TASK_EXECUTING && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return word.load();
  };
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(DbFileTransfer(1, c, 4, file.c_str(), 8, &status), DB_SUCCESS);
    ASSERT_EQ(spinWait(status), DB_SUCCESS);
  }
  const uint64_t sleeps = DbIdleSleepCount();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (DbIdleSleepCount() == sleeps && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GT(DbIdleSleepCount(), sleeps) << "the database thread never went back to sleep";
  EXPECT_EQ(testsupport::ReadFile(file), "ccccbbbbcccc");
}

TEST_F(DbThread, FileTransfersOfTwoCallersAtOnceAllLand) {
  // Two threads, as the replay's writer and a car cache's reader might be, each with its own
  // blocks in one file and each waiting for its own answers.
  const std::string file = install_.env.path("shared.bin");
  constexpr int kBlocks = 40, kSize = 512;
  std::atomic<int> wrong{0};
  auto caller = [&](int who) {
    std::vector<char> block(kSize), back(kSize);
    DbStatusWord status{0};
    for (int i = 0; i < kBlocks; ++i) {
      const uint32_t offset = static_cast<uint32_t>((i * 2 + who) * kSize);
      std::fill(block.begin(), block.end(), static_cast<char>('A' + who * 26 + i % 26));
      if (DbFileTransfer(1, block.data(), kSize, file.c_str(), offset, &status) != DB_SUCCESS ||
          Wait(status) != DB_SUCCESS)
        ++wrong;
      if (DbFileTransfer(0, back.data(), kSize, file.c_str(), offset, &status) != DB_SUCCESS ||
          Wait(status) != DB_SUCCESS || back != block)
        ++wrong;
    }
  };
  std::thread other(caller, 1);
  caller(0);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
  const std::string all = testsupport::ReadFile(file);
  ASSERT_EQ(all.size(), static_cast<size_t>(2 * kBlocks * kSize));
  for (int k = 0; k < 2 * kBlocks; ++k)
    EXPECT_EQ(all[static_cast<size_t>(k * kSize)], static_cast<char>('A' + (k % 2) * 26 + (k / 2) % 26)) << k;
}

TEST_F(DbThread, StockAssembliesCarryTheVehiclesAndTheirClasses) {
  DbStatusWord status{0};
  ASSERT_EQ(DbLoadStockAssemblies(&status), DB_SUCCESS);
  intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result));
  auto* list = reinterpret_cast<DbStockAssemblyList*>(result);
  ASSERT_EQ(list->count, 4u);
  EXPECT_EQ(list->capacity, kDbStockAssemblyFirstCapacity);
  const DbStockAssemblyEntry& e = list->entries[0];
  EXPECT_EQ(Copy(e.part.mBrandedPartId), 1001u);
  EXPECT_EQ(Copy(e.part.mModelYear), 1969);
  EXPECT_EQ(Copy(e.part.mRetailPrice), 18500u);  // the vehicle price column of the catalogue
  EXPECT_STREQ(e.part.mPartName, "Stinger GT");
  EXPECT_EQ(Copy(e.part.mAptId), 101u);
  EXPECT_EQ(e.classId, 3u);
  EXPECT_EQ(e.classValue, 0u);  // the kind the computer drivers take first
  EXPECT_EQ(Copy(list->entries[1].part.mBrandedPartId), 1002u);
  EXPECT_EQ(list->entries[1].classId, 2u);
  EXPECT_EQ(list->entries[1].classValue, 2u);
  // The traffic wagon and the patrol car: their kinds (3 and 4) are the second class value.
  EXPECT_EQ(Copy(list->entries[2].part.mBrandedPartId), 1003u);
  EXPECT_EQ(list->entries[2].classValue, 3u);
  EXPECT_EQ(Copy(list->entries[3].part.mBrandedPartId), 1004u);
  EXPECT_EQ(list->entries[3].classValue, 4u);
  DbFreeStockAssemblies(result);
  DbFreeStockAssemblies(DB_FAILURE);  // a code is ignored
}

TEST_F(DbThread, PartListsNeedTheServerAndOtherEventsWorkOffline) {
  DbStatusWord status{0};
  ASSERT_EQ(DbGetPartList(5001, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_FAILURE);

  DbVehRaceReport report{};
  report.carId = 70001;
  report.trackId = 9;
  report.playerId = 5001;
  report.topSpeed = 150.5f;
  report.lapTime = 80.25f;
  report.lost = 0;
  report.year = 2002;
  report.month = 3;
  report.day = 4;
  report.hour = 21;
  report.minute = 7;
  report.oppNum = 5;
  report.place = 1;
  report.historyFlag = 1;
  DbRecordVehRace(report, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  // A second race on the track, lost, slower, and with no lap time: one more race, no more
  // wins, the best values kept.
  report.lost = 1;
  report.topSpeed = 120.0f;
  report.lapTime = 0;
  report.historyFlag = 0;
  DbRecordVehRace(report, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);

  DbVehRecords* records = nullptr;
  DbGetVehRecords(70001, &records, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->recordCount, 2u);
  const DbVehRecord* track9 = records->records[0]->trackID == 9 ? records->records[0] : records->records[1];
  EXPECT_EQ(track9->numberRaces, 2u);
  EXPECT_EQ(track9->numberWins, 1u);
  EXPECT_FLOAT_EQ(track9->topSpeed, 150.5f);
  EXPECT_FLOAT_EQ(track9->bestLapTime, 80.25f);
  EXPECT_EQ(track9->playerID, 5001u);
  ASSERT_EQ(records->historyCount, 2u);
  const DbVehHistory* h = records->history[1];
  EXPECT_EQ(h->TrackID, 9u);
  EXPECT_EQ(h->year, 2002);
  EXPECT_EQ(h->month, 3);
  EXPECT_EQ(h->day, 4);
  EXPECT_EQ(h->OppNum, 5u);
  EXPECT_EQ(h->Place, 1u);
  DbFreeVehRecords(records);

  DbDeleteVehHistory(70001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  DbDeleteVehRecords(70001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  records = nullptr;
  DbGetVehRecords(70001, &records, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->recordCount, 0u);
  EXPECT_EQ(records->historyCount, 0u);
  DbFreeVehRecords(records);
}

// Replies of the server, handled on this thread with the working copy open.
class Replies : public dblocal::OpenDb {
 protected:
  void SetUp() override {
    OpenDb::SetUp();
    ASSERT_EQ(DbServerInit(), DB_SUCCESS);
  }
  void TearDown() override {
    DbServerShutdown();
    OpenDb::TearDown();
  }
  // A reply message under `key` with this payload.
  static KMessage* Reply(uint32_t key, const std::vector<uint8_t>& bytes) {
    KMessage* msg = nullptr;
    uint8_t* payload = nullptr;
    DbAllocMsg(&msg, &payload, static_cast<uint32_t>(bytes.size()));
    if (msg) {
      std::memcpy(payload, bytes.data(), bytes.size());
      msg->SetSeq(key);
    }
    return msg;
  }
  static std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words, std::initializer_list<int> widths) {
    std::vector<uint8_t> out;
    auto w = widths.begin();
    for (uint32_t v : words) {
      for (int i = 0; i < *w; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
      ++w;
    }
    return out;
  }
};

TEST_F(Replies, PartListRepliesStoreThePartsAndReadThemBack) {
  struct Case {
    std::vector<uint8_t> payload;
    int flag;
    intptr_t code;  // 0: a list is expected
    uint32_t count;
  };
  const Case cases[] = {
      {Bytes({172, 2, 90001, 6101, 90002, 2101}, {2, 1, 4, 4, 4, 4}), 1, 0, 2},
      {Bytes({172, 0}, {2, 1}), 1, 0, 0},
      {Bytes({103, 172, 327}, {2, 2, 4}), 0, DB_NO_DATA, 0},
      {Bytes({103, 172, 55}, {2, 2, 4}), 0, DB_FAILURE, 0},
      {Bytes({172, 3, 90003, 6101}, {2, 1, 4, 4}), 1, DB_FAILURE, 0},  // fewer entries than counted
  };
  uint32_t key = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(key);
    DbStatusWord status{DB_TASK_EXECUTING};
    ASSERT_EQ(DbAddPending(172, &status, nullptr, ++key, reinterpret_cast<void*>(uintptr_t{7777})), DB_SUCCESS);
    KMessage* msg = Reply(key, c.payload);
    ASSERT_NE(msg, nullptr);
    DbOnPartListReply(msg, 172, c.flag, msg->Payload());
    DbReleaseMsg(msg);
    if (c.code) {
      EXPECT_EQ(status.load(), c.code);
      continue;
    }
    ASSERT_FALSE(DbIsStatusCode(status.load()));
    auto* list = reinterpret_cast<DbPartListResult*>(status.load());
    ASSERT_EQ(list->count, c.count);
    if (c.count) {
      EXPECT_EQ(list->records[0].mPartId, 90001u);
      EXPECT_EQ(Copy(list->records[0].mBrandedPartId), 6101u);
      EXPECT_EQ(Copy(list->records[1].mBrandedPartId), 2101u);
    } else {
      EXPECT_EQ(list->records, nullptr);
    }
    DbFreePartList(status.load());
  }
  // Stored for the owner of the request.
  DBQuery owner("Part_SelectOwnerID");
  owner.SetParam(0, 90002);
  DBRecordset rs;
  ASSERT_EQ(owner.Open(&rs), DB_SUCCESS);
  EXPECT_EQ(rs.FetchFirstULong(), 7777u);
  // A reply nobody waits for is dropped.
  KMessage* stray = Reply(9999, Bytes({172, 0}, {2, 1}));
  EXPECT_EQ(DbOnPartListReply(stray, 172, 1, stray->Payload()), DB_FAILURE);
  DbReleaseMsg(stray);
}

// The writer a reply opens is written through and closed once, whatever the reply holds.
namespace writer {
int opened, written, closed;
void* lastClosed;
int token;
void* Open() { return ++opened, &token; }
int Write(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return ++written, DB_SUCCESS;
}
void Close(void* w) { ++closed, lastClosed = w; }
}  // namespace writer

TEST_F(Replies, APartListReplyClosesItsWriter) {
  const tDbPartRecordHooks& installed = DbPartRecordHooks();
  tDbPartRecordHooks counting{};
  counting.openPartStore = writer::Open;
  counting.writePart = writer::Write;
  counting.closePartStore = writer::Close;
  DbSetPartRecordHooks(&counting);
  writer::opened = writer::written = writer::closed = 0;
  DbStatusWord status{DB_TASK_EXECUTING};
  ASSERT_EQ(DbAddPending(172, &status, nullptr, 800, nullptr), DB_SUCCESS);
  KMessage* msg = Reply(800, Bytes({172, 2, 90001, 6101, 90002, 2101}, {2, 1, 4, 4, 4, 4}));
  ASSERT_NE(msg, nullptr);
  DbOnPartListReply(msg, 172, 1, msg->Payload());
  DbReleaseMsg(msg);
  DbFreePartList(status.load());
  EXPECT_EQ(writer::opened, 1);
  EXPECT_EQ(writer::written, 2);
  EXPECT_EQ(writer::closed, 1);
  EXPECT_EQ(writer::lastClosed, &writer::token);
  DbPartWriterClose(nullptr);  // nothing to close
  EXPECT_EQ(writer::closed, 1);
  DbSetPartRecordHooks(&installed);
}

TEST_F(Replies, VehicleRecordReplies) {
  gDbService.loginPersonaId = 5001;
  struct Case {
    std::vector<uint8_t> payload;
    int flag;
    intptr_t code;
  };
  const Case cases[] = {
      {Bytes({211, 1, 70001, 4, 3, 190, 95, 0}, {2, 2, 4, 4, 2, 2, 4, 3}), 1, DB_SUCCESS},
      {Bytes({211, 0, 70001}, {2, 2, 4}), 1, DB_STATUS_NULL},
      {Bytes({134, 210, 0}, {2, 2, 4}), 0, DB_STATUS_NULL},
      {Bytes({102, 210, 0}, {2, 2, 4}), 0, DB_FAILURE},
      {Bytes({211, 4, 70001, 4}, {2, 2, 4, 4}), 1, DB_FAILURE},
  };
  uint32_t key = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(key);
    DbStatusWord status{DB_TASK_EXECUTING};
    DbVehRecords* out = nullptr;
    ASSERT_EQ(DbAddPending(210, &out, &status, ++key, nullptr), DB_SUCCESS);
    KMessage* msg = Reply(key, c.payload);
    DbOnVehRecordsReply(msg, 211, c.flag, msg->Payload());
    DbReleaseMsg(msg);
    EXPECT_EQ(status.load(), c.code);
    if (c.code == DB_SUCCESS) {
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(out->recordCount, 1u);
      const DbVehRecord& r = *out->records[0];
      EXPECT_EQ(r.carID, 70001u);
      EXPECT_EQ(r.trackID, 4u);
      EXPECT_EQ(r.playerID, 5001u);
      EXPECT_EQ(r.numberWins, 3u);
      EXPECT_FLOAT_EQ(r.topSpeed, 190.0f);
      EXPECT_FLOAT_EQ(r.bestLapTime, 95.0f);
    }
    DbFreeVehRecords(out);
  }
  gDbService.loginPersonaId = 0;
}

TEST_F(Replies, CopiesAndChecks) {
  PartRecord parts[2];
  for (PartRecord& p : parts) p = PartRecord();
  parts[0].mPartId = 70001;
  parts[1].mPartId = 70002;
  EXPECT_EQ(DbReadPartRows(2, parts), DB_SUCCESS);
  EXPECT_EQ(parts[1].mDamage, 5u);
  EXPECT_EQ(parts[1].mParentPartId, 70001u);

  CarRecord car{};
  car.first = 1;
  car.partCount = 2;
  car.parts = parts;
  car.checkWord = 0x5A;
  DbCarListResult* copy = DbCopyCar(&car);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 1u);
  ASSERT_NE(copy->car->parts, parts);
  EXPECT_EQ(std::memcmp(copy->car->parts, parts, sizeof parts), 0);
  EXPECT_EQ(copy->car->checkWord, 0x5Au);
  DbFreeCarList(reinterpret_cast<intptr_t>(copy));
  car.partCount = 0;
  copy = DbCopyCar(&car);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->car->parts, nullptr);
  DbFreeCarList(reinterpret_cast<intptr_t>(copy));
  EXPECT_EQ(DbCopyCar(nullptr), nullptr);
  // A count no block can hold gives no copy, and takes nothing from the pool.
  const int32_t before = DbMemOutstanding();
  car.partCount = 0xFFFFFFF0u;
  EXPECT_EQ(DbCopyCar(&car), nullptr);
  EXPECT_EQ(DbMemOutstanding(), before);

  // The opened database's part types, root marker first.
  intptr_t types = 0;
  ASSERT_EQ(DbCopyPartTypeTree(&types), DB_SUCCESS);
  auto* copied = reinterpret_cast<DbAptSubtreeResult*>(types);
  EXPECT_EQ(copied->count, DbAptGetCount());
  EXPECT_STREQ(copied->records[0].mPartName, "==No Parent Marker==");
  DbFreeCatalogList(types);
  DbFreeAptTree();
  EXPECT_EQ(DbCopyPartTypeTree(&types), DB_FAILURE);  // no part types loaded
  EXPECT_EQ(types, DB_FAILURE);

  EXPECT_EQ(DbCheckConnectionPoint(11), DB_SUCCESS);
  EXPECT_EQ(DbCheckConnectionPoint(12), DB_INVALID_CONNECTIONPT);
  EXPECT_EQ(DbValidatePlayer(5001), DB_SUCCESS);
  EXPECT_EQ(DbValidatePlayer(6), DB_INVALID_PERSONA);
  EXPECT_EQ(DbPartExists(70004), DB_SUCCESS);
  EXPECT_EQ(DbPartExists(1), DB_FAILURE);
  EXPECT_STREQ(DbSkinKindText(3), "Copskin");
  EXPECT_STREQ(DbSkinKindText(10), "");
  EXPECT_STREQ(DbSimStateText(4), "Car has no parts");
  EXPECT_STREQ(DbSimStateText(-1), "Unknown Not-simmable reason");
}

}  // namespace
