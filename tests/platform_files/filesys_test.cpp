// The file system with its device threads, the whole-file calls and streams, and the file
// requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/hlafile.h"
#include "platform/hlsfile.h"
#include "platform/loadpack.h"
#include "platform/locatbig.h"
#include "platform/nfile.h"
#include "platform/thread.h"
#include "packers.h"
#include "support.h"
#include "support/waituntil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using files_test::FilesTest;
using files_test::Reports;

// ---- file system

std::mutex gOrderLock;
std::vector<int> gOrder;
void Record(uint32_t, int, void* user) {
  std::lock_guard<std::mutex> g(gOrderLock);
  gOrder.push_back(static_cast<int>(reinterpret_cast<intptr_t>(user)));
}

struct Held {
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::vector<uint32_t> ops;
};

// Holds device 0 in an atomic function at `priority` until released.
intptr_t HoldBody(int, void* a) {
  auto* h = static_cast<Held*>(a);
  h->holding = true;
  while (!h->release) SYS_sleep(1);
  return 1;
}

using FileSystem = FilesTest;

TEST_F(FileSystem, HandlesCarryDeviceAndSequence) {
  const uint32_t a = FILE_queuesync(0, 10, nullptr);
  const uint32_t b = FILE_queuesync(0, 10, nullptr);
  EXPECT_EQ(a & 31, 0u);
  EXPECT_EQ((b >> 5) - (a >> 5), 1u);
  EXPECT_EQ(FILE_waitop(a), kOpDone);
  EXPECT_EQ(FILE_waitop(b), kOpDone);
  EXPECT_EQ(FILESYS_completeop(a), 0);
  EXPECT_EQ(FILESYS_completeop(b), 0);
  EXPECT_EQ(FILE_opstatus(a), kOpUnknown);
  EXPECT_EQ(FILE_waitop(0), kOpUnknown);
  EXPECT_EQ(FILE_queuesync(32, 10, nullptr), 0u);
  // The default pool makes blocks of every page it took.
  EXPECT_EQ(FILESYS_opcount(), static_cast<int>((64 * sizeof(FileOp) + 4095) / 4096 * 4096 / sizeof(FileOp)));
}

// Each block keeps the page of its last owned name: a name longer than that page must get a
// bigger one, and a short name after a long one must not read the long one's rest.
TEST_F(FileSystem, OwnedNamesOfAnyLengthInReusedBlocks) {
  files_test::TempDir dir;
  const std::string f = dir.Write("f.txt", std::string("x"));
  // Under a page and naming the file; over a page and naming nothing.
  std::string detour = dir.root();
  while (detour.size() < 3900) detour += "/.";
  const std::string deep = detour + "/f.txt";
  const std::string huge = dir.root() + "/" + std::string(6000, 'n');
  // The free blocks are taken in turn: more rounds than blocks, each round one to three requests
  // longer than the last, so that every block meets the names in changing order.
  for (int round = 0; round < 2 * FILESYS_opcount(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(FILE_existswait(huge.c_str(), 100), 0);
    ASSERT_EQ(FILE_existswait(f.c_str(), 100), 1);
    ASSERT_EQ(FILE_existswait(deep.c_str(), 100), 1);
    ASSERT_EQ(FILE_existswait((f + "x").c_str(), 100), 0);
    for (int extra = 0; extra <= round % 3; ++extra) ASSERT_EQ(FILE_existswait(f.c_str(), 100), 1);
  }
}

TEST_F(FileSystem, PriorityOrderAndTheAtomicGate) {
  gOrder.clear();
  Held held;
  // While an atomic function holds the device at 100, work at 150 waits and work at 99 runs.
  std::thread holder([&] { FILESYS_atomic(HoldBody, 0, 100, &held); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return held.holding.load(); }));
  std::vector<uint32_t> ops;
  for (auto [prio, tag] : std::vector<std::pair<int, int>>{{150, 1}, {150, 2}, {200, 3}, {50, 4}, {99, 5}}) {
    ops.push_back(FILE_queuesync(0, prio, reinterpret_cast<void*>(static_cast<intptr_t>(tag))));
    FILESYS_callbackop(ops.back(), Record);
  }
  // The work at 150 was queued first, on an idle device: had the gate let it through, it would
  // have run before the urgent work was even queued.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    std::lock_guard<std::mutex> g(gOrderLock);
    return gOrder.size() >= 2;
  }));
  {
    std::lock_guard<std::mutex> g(gOrderLock);
    EXPECT_EQ(gOrder, (std::vector<int>{4, 5}));
  }
  EXPECT_EQ(FILE_opstatus(ops[0]), kOpPending);
  held.release = true;
  holder.join();
  for (uint32_t op : ops) {
    FILE_waitop(op);
    FILESYS_completeop(op);
  }
  // Equal priorities in the order queued; more urgent first.
  EXPECT_EQ(gOrder, (std::vector<int>{4, 5, 1, 2, 3}));
}

intptr_t Nested(int priority, void*) { return FILESYS_atomic([](int, void*) -> intptr_t { return 7; }, 0, 120, nullptr); }
intptr_t NestedOk(int priority, void*) { return FILESYS_atomic([](int, void*) -> intptr_t { return 7; }, 0, 80, nullptr); }

TEST_F(FileSystem, AtomicRefusesALessUrgentNestedCall) {
  EXPECT_EQ(FILESYS_atomic(Nested, 0, 100, nullptr), 0);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "FILESYS_atomic - CALLED AT PRIORITY (120) LOWER THAN CURRENT DEVICE PRIORITY (100).\n");
  EXPECT_EQ(FILESYS_atomic(NestedOk, 0, 100, nullptr), 7);
  EXPECT_EQ(FILESYS_atomic(NestedOk, 40, 100, nullptr), 0);
  EXPECT_EQ(Reports().back(), "FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (40).\n");
}

TEST_F(FileSystem, LateCallbackCancelAndArchiveNames) {
  files_test::TempDir dir;
  const std::string file = dir.Write("x.txt", std::string("hello"));
  gOrder.clear();
  uint32_t op = FILE_queueexists(file.c_str(), 100, reinterpret_cast<void*>(intptr_t{9}));
  FILE_waitop(op);
  FILESYS_callbackop(op, Record);  // already complete: called at once
  EXPECT_EQ(gOrder, std::vector<int>{9});
  EXPECT_EQ(FILESYS_completeop(op), 1);
  EXPECT_EQ(FILESYS_completeop(op), 0);
  EXPECT_EQ(Reports().back(), "FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");

  // A pending open that is cancelled completes with -1 and gives no handle.
  Held held;
  std::thread holder([&] { FILESYS_atomic(HoldBody, 0, 10, &held); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return held.holding.load(); }));
  op = FILE_queueopen(file.c_str(), kModeRead, 100, nullptr);
  FILE_cancelop(op);
  EXPECT_EQ(FILE_opstatus(op), kOpCancelledStatus);
  EXPECT_EQ(FILESYS_completeop(op), 0);
  held.release = true;
  holder.join();

  // archive|entry: the archive part must equal the mounted name exactly.
  const std::string arc = dir.Write("Cars.viv", files_test::MakeBigF({{"engine.txt", Bytes{'v', '8'}}}));
  int32_t id = 0;
  ASSERT_EQ(FILE_mountwait(arc.c_str(), 100, &id), 1);
  EXPECT_LT(id, 0);
  char buf[4] = {};
  int32_t h = 0;
  ASSERT_EQ(FILE_openwait((arc + "|ENGINE.TXT").c_str(), kModeRead, 100, &h), 1);
  EXPECT_EQ(FILE_readwait(h, 0, buf, 4, 100), 2);
  EXPECT_STREQ(buf, "v8");
  FILE_closewait(h, 100);
  std::string upper = arc;
  upper.replace(upper.find("Cars"), 4, "CARS");
  EXPECT_EQ(FILE_openwait((upper + "|engine.txt").c_str(), kModeRead, 100, &h), 0);
  EXPECT_EQ(FILE_existswait("engine.txt", 100), 1);  // plain names fall back to the archives
  EXPECT_EQ(FILE_unmountwait(id, 100), 1);
  EXPECT_EQ(FILE_existswait("engine.txt", 100), 0);
  EXPECT_EQ(FILE_queueunmount(id, 100, nullptr), 0u);
}

// A long read goes in pieces: a request as urgent that waits at a piece's end runs there, one less
// urgent waits for the end; the read completes once, with every byte.
// A callback given to a request that has completed runs at once, in the caller's thread; it may
// queue another request on the same device and wait for it, which the device thread can only run
// when the callback holds none of the device's locks. The wait is bounded, so that the fault fails
// the test rather than hang it.
std::atomic<int> gNestedStatus{kOpPending};
void QueueAndWait(uint32_t, int, void*) {
  const uint32_t nested = FILE_queuesync(0, 10, nullptr);
  if (!testsupport::WaitUntil([&] { return FILE_opstatus(nested) != kOpPending; }, 5)) return;
  gNestedStatus = FILE_opstatus(nested);
  FILESYS_completeop(nested);
}

TEST_F(FileSystem, ALateCallbackMayQueueOnItsDeviceAndWait) {
  gNestedStatus = kOpPending;
  const uint32_t op = FILE_queuesync(0, 10, nullptr);
  ASSERT_EQ(FILE_waitop(op), kOpDone);
  FILESYS_callbackop(op, QueueAndWait);
  EXPECT_EQ(gNestedStatus.load(), kOpDone) << "the callback ran under the device's lock";
  FILESYS_completeop(op);
  EXPECT_EQ(FILE_opstatus(op), kOpUnknown);
}

TEST_F(FileSystem, TransfersInPiecesLetWaitingRequestsIn) {
  files_test::TempDir dir;
  Bytes data(8 * 8192 + 1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::string file = dir.Write("long.bin", data);
  int32_t h = 0;
  ASSERT_EQ(FILE_openwait(file.c_str(), kModeRead, 50, &h), 1);

  // The gate holds everything at 150 back until all is queued.
  Held held;
  std::thread holder([&] { FILESYS_atomic(HoldBody, 0, 100, &held); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return held.holding.load(); }));
  gOrder.clear();
  Bytes got(data.size() + 100, 0);
  const uint32_t read = FILE_queuepieces(kOpRead, h, 0, got.data(), static_cast<int64_t>(got.size()), 8192, 150,
                                         reinterpret_cast<void*>(intptr_t{1}));
  ASSERT_NE(read, 0u);
  FILESYS_callbackop(read, Record);
  const uint32_t same = FILE_queuesync(0, 150, reinterpret_cast<void*>(intptr_t{2}));
  FILESYS_callbackop(same, Record);
  const uint32_t later = FILE_queuesync(0, 200, reinterpret_cast<void*>(intptr_t{3}));
  FILESYS_callbackop(later, Record);
  // Cancelled while it waits: nothing read.
  Bytes untouched(100, 0xEE);
  const uint32_t cancelled = FILE_queuepieces(kOpRead, h, 0, untouched.data(), 100, 8192, 150, nullptr);
  FILE_cancelop(cancelled);
  EXPECT_EQ(FILE_waitop(cancelled), kOpCancelledStatus);
  EXPECT_EQ(FILESYS_completeop(cancelled), 0);
  EXPECT_EQ(untouched, Bytes(100, 0xEE));
  held.release = true;
  holder.join();

  EXPECT_EQ(FILE_waitop(read), kOpDone);
  EXPECT_EQ(FILESYS_completeop(read), static_cast<int64_t>(data.size()));  // the short last piece ends it
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  for (uint32_t op : {same, later}) {
    FILE_waitop(op);
    FILESYS_completeop(op);
  }
  {
    std::lock_guard<std::mutex> g(gOrderLock);
    EXPECT_EQ(gOrder, (std::vector<int>{2, 1, 3}));
  }
  // The wait forms read the same way, and only reads and writes go in pieces.
  Bytes again(data.size());
  EXPECT_EQ(FILE_readwait(h, 8000, again.data(), 20000, 50), 20000);
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + 20000, data.begin() + 8000));
  EXPECT_EQ(FILE_queuepieces(kOpSize, h, 0, nullptr, 1, 8192, 50, nullptr), 0u);
  EXPECT_EQ(FILE_queuepieces(kOpRead, h, 0, again.data(), 1, 0, 50, nullptr), 0u);
  FILE_closewait(h, 50);
}

// While nothing waits the device reads several pieces at a time; a request queued meanwhile still
// goes in before the transfer ends. Holding the file's drive lock keeps the device inside the
// transfer's first read while the other request is queued.
TEST_F(FileSystem, RequestQueuedDuringALongTransferRunsBeforeItEnds) {
  files_test::TempDir dir;
  Bytes data(static_cast<size_t>(4 * kFileRunBytes + 3000));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 4093);
  const std::string file = dir.Write("longer.bin", data);
  int32_t h = 0;
  ASSERT_EQ(FILE_openwait(file.c_str(), kModeRead, 50, &h), 1);
  gOrder.clear();
  Bytes got(data.size(), 0);
  ASSERT_EQ(lockfile(h), 1);
  const uint32_t read = FILE_queuepieces(kOpRead, h, 0, got.data(), static_cast<int64_t>(got.size()), kFilePieceBytes,
                                         150, reinterpret_cast<void*>(intptr_t{1}));
  ASSERT_NE(read, 0u);
  FILESYS_callbackop(read, Record);
  const uint32_t meanwhile = FILE_queuesync(0, 150, reinterpret_cast<void*>(intptr_t{2}));
  FILESYS_callbackop(meanwhile, Record);
  unlockfile(h);
  EXPECT_EQ(FILE_waitop(read), kOpDone);
  EXPECT_EQ(FILESYS_completeop(read), static_cast<int64_t>(data.size()));
  EXPECT_EQ(got, data);
  FILE_waitop(meanwhile);
  FILESYS_completeop(meanwhile);
  {
    std::lock_guard<std::mutex> g(gOrderLock);
    EXPECT_EQ(gOrder, (std::vector<int>{2, 1}));
  }
  FILE_closewait(h, 50);
}

// ---- whole-file calls

using WholeFile = FilesTest;

TEST_F(WholeFile, LoadsSavesAndReports) {
  files_test::TempDir dir;
  const std::string f = dir.Write("Level/Track.dat", std::string(20000, 't'));
  int64_t size = 0;
  void* block = FILE_loadsizequiet((dir.root() + "\\LEVEL\\track.DAT").c_str(), &size, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 20000);
  EXPECT_EQ(FILE_sizequiet(f.c_str()), 20000);
  MEM_free(block);
  char buf[20000];
  EXPECT_EQ(FILE_loadatquiet(f.c_str(), buf, 0), 20000);
  EXPECT_EQ(FILE_loadatquiet(f.c_str(), buf, 100), 100);
  const char* names[3] = {f.c_str(), "missing.file", f.c_str()};
  void* blocks[3];
  EXPECT_EQ(FILE_loadmanyquiet(3, names, blocks, 0), 0);
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_EQ(blocks[1], nullptr);
  EXPECT_NE(blocks[2], nullptr);
  MEM_free(blocks[0]);
  MEM_free(blocks[2]);
  EXPECT_EQ(FILE_loadmanyquiet(0, names, blocks, 0), 0);
  EXPECT_TRUE(Reports().empty());

  EXPECT_EQ(FILE_loadreport("missing.file", 0), nullptr);
  EXPECT_EQ(Reports().back(), "FILE_load - unable to open file missing.file\n");
  EXPECT_EQ(FILE_sizereport("missing.file"), 0);
  EXPECT_EQ(Reports().back(), "FILE_size - unable to open file missing.file\n");
  const std::string nowhere = dir.root() + "/no/such/folder/x.bin";
  EXPECT_EQ(FILE_savereport(nowhere.c_str(), "x", 1), 0);
  EXPECT_EQ(Reports().back(), "FILE_save - unable to open file " + nowhere + "\n");

  // A save replaces the file whole and leaves no temporary behind.
  const std::string out = dir.Write("save.bin", std::string("old contents"));
  ASSERT_EQ(FILE_savequiet(out.c_str(), "new", 3), 1);
  EXPECT_EQ(files_test::ReadAll(out), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 2);
}

TEST_F(WholeFile, DirectoryLoadStopsAtTheDirectoryEnd) {
  files_test::TempDir dir;
  for (size_t end : {2704u, 2705u}) {
    // One entry whose name makes the directory end exactly where wanted.
    const std::string name(end - 16 - 8 - 1, 'n');
    Bytes a = files_test::MakeBigF({{name, Bytes(5000, 'd')}});
    ASSERT_EQ(BIG_headersize(a.data()), end);
    const std::string f = dir.Write("a" + std::to_string(end) + ".big", a);
    void* d = FILE_loaddirquiet(f.c_str(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(MEM_size(d), static_cast<int32_t>(end == 2704 ? 2704 : 2705));
    uint32_t size = 0;
    EXPECT_NE(BIG_findentry(d, name.c_str(), 0, nullptr, &size), nullptr);
    EXPECT_EQ(size, 5000u);
    MEM_free(d);
  }
  EXPECT_EQ(FILE_loaddirquiet(dir.Write("plain", std::string(3000, 'p')).c_str(), 0), nullptr);
}

TEST_F(WholeFile, PackLoaderUnpacksOrHandsBackThePlainFile) {
  files_test::TempDir dir;
  const Bytes data = packers::SampleData(50000, 3);
  const std::string packed = dir.Write("p.lz", packers::Lz(data));
  const std::string plain = dir.Write("plain.bin", data);
  for (const std::string* f : {&packed, &plain}) {
    void* b = FILE_loadpack(f->c_str(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MEM_size(b), 50000);
    EXPECT_EQ(std::memcmp(b, data.data(), data.size()), 0);
    MEM_free(b);
  }
  EXPECT_EQ(FILE_unpacksizequiet(packed.c_str()), 50000);
  EXPECT_EQ(FILE_unpacksizequiet(plain.c_str()), 0);
  Bytes out(100);
  EXPECT_EQ(FILE_loadpackatquiet(packed.c_str(), out.data(), 100), 100);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 100), out);
  Bytes cut = packers::Lz(data);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(FILE_loadpack(dir.Write("cut.lz", cut).c_str(), 0), nullptr);
  EXPECT_EQ(Reports().back(), "FILE_loadpack - unable to unpack file " + dir.Path("cut.lz") + "\n");
}

TEST(Endian, ReadsAndWritesBothOrders) {
  uint8_t b[4] = {};
  EXPECT_EQ(ENDIAN_putbig(b, 0x1234, 2), b + 2);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(ENDIAN_putlittle(b, 0xAABBCC, 3), b + 3);
  EXPECT_EQ(ENDIAN_getlittle(b, 3), 0xAABBCCu);
  EXPECT_EQ(ENDIAN_getbig(b, 3), 0xCCBBAAu);
  EXPECT_EQ(ENDIAN_getbig(b, 1), 0xCCu);
}

TEST(Stream, BufferedReadsSeeksAndWrites) {
  files_test::TempDir dir;
  Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  STREAM* w = STREAM_openwrite(dir.Path("s.bin").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(STREAM_write(w, data.data(), 10000), 10000);
  EXPECT_EQ(STREAM_size(w), 10000);
  EXPECT_EQ(STREAM_close(w), 1);
  STREAM* r = STREAM_openread(dir.Path("S.BIN").c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(STREAM_size(r), 10000);
  Bytes got(5000);
  EXPECT_EQ(STREAM_read(r, got.data(), 10), 10);
  EXPECT_EQ(STREAM_seek(r, 4000), 1);  // inside the buffer
  EXPECT_EQ(STREAM_read(r, got.data(), 200), 200);
  EXPECT_EQ(got[0], data[4000]);
  EXPECT_EQ(STREAM_seek(r, 9000), 1);  // outside: the file moves
  EXPECT_EQ(STREAM_read(r, got.data(), 5000), 1000);
  EXPECT_EQ(got[999], data[9999]);
  // Out of range: clamped, and a read stream then repositions its file.
  EXPECT_EQ(STREAM_seek(r, 20000), 1);
  EXPECT_EQ(STREAM_tell(r), 10000);
  EXPECT_EQ(STREAM_seek(r, -4), 1);
  EXPECT_EQ(STREAM_tell(r), 0);
  EXPECT_EQ(STREAM_close(r), 1);
  EXPECT_EQ(STREAM_close(nullptr), 1);
  STREAM* con = STREAM_openread("con:");
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(con->file, stdin);
  STREAM_close(con);
}

// ---- file requests

class Requests : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASYNCFILE_init(4, 0);
  }
  void TearDown() override {
    ASYNCFILE_shutdown();
    FilesTest::TearDown();
  }
  static int64_t Wait(uint32_t r) {
    EXPECT_TRUE(testsupport::WaitUntil([r] { return ASYNCFILE_isdone(r) != 0; })) << "request " << r << " never ended";
    return 0;
  }
};

std::atomic<uint32_t> gCalled{0};
void Done(uint32_t request) { gCalled = request; }

TEST_F(Requests, LoadLoadAtReleaseAndReuse) {
  files_test::TempDir dir;
  Bytes data(16384);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  const std::string f = dir.Write("r.bin", data);
  const uint32_t r = ASYNCFILE_load(f.c_str(), 0);
  ASSERT_NE(r, 0u);
  Wait(r);
  gCalled = 0;
  ASYNCFILE_setcallback(r, Done);  // already finished: called at once
  EXPECT_EQ(gCalled.load(), r);
  void* buf = nullptr;
  int64_t n = 0;
  ASSERT_EQ(ASYNCFILE_release(r, &buf, &n), 1);
  EXPECT_EQ(n, 16384);
  EXPECT_EQ(std::memcmp(buf, data.data(), 16384), 0);
  MEM_free(buf);  // the buffer is the caller's
  EXPECT_EQ(ASYNCFILE_isdone(r), -1);  // the handle is gone
  EXPECT_EQ(ASYNCFILE_release(r, &buf, &n), -1);

  Bytes into(20000, 0);
  const uint32_t r2 = ASYNCFILE_loadat(f.c_str(), into.data(), 10000);
  ASSERT_NE(r2, 0u);
  EXPECT_NE(r2 & 0xFFFFFF00u, r & 0xFFFFFF00u);  // a new generation
  Wait(r2);
  ASSERT_EQ(ASYNCFILE_release(r2, &buf, &n), 1);
  EXPECT_EQ(buf, into.data());
  EXPECT_EQ(n, 10000);
  EXPECT_EQ(into[9999], data[9999]);
  EXPECT_EQ(into[10000], 0);

  int32_t h = 0;
  ASSERT_EQ(FILE_openwait(f.c_str(), kModeRead, 100, &h), 1);
  const uint32_t r3 = ASYNCFILE_read(h, 100, into.data(), 9000);
  Wait(r3);
  ASSERT_EQ(ASYNCFILE_release(r3, nullptr, &n), 1);
  EXPECT_EQ(n, 9000);
  EXPECT_EQ(into[0], data[100]);
  FILE_closewait(h, 100);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(Requests, CancelFreesAndLimitsAreReported) {
  files_test::TempDir dir;
  const std::string f = dir.Write("c.bin", std::string(100000, 'c'));
  const uint32_t r = ASYNCFILE_load(f.c_str(), 0);
  EXPECT_EQ(ASYNCFILE_cancel(r), 1);
  EXPECT_EQ(ASYNCFILE_cancel(r), -1);
  EXPECT_EQ(ASYNCFILE_release(r, nullptr, nullptr), -1);
  // Missing file: the request finishes with nothing.
  const uint32_t m = ASYNCFILE_load("no-such-file", 0);
  Wait(m);
  int64_t n = 7;
  EXPECT_EQ(ASYNCFILE_release(m, nullptr, &n), 1);
  EXPECT_EQ(n, 0);
  ASYNCFILE_init(4, 0);
  EXPECT_EQ(Reports().back(), "ASYNCFILE_init - already initialized\n");
  ASYNCFILE_shutdown();
  ASYNCFILE_init(257, 0);
  EXPECT_EQ(Reports().back(), "ASYNCFILE_init - too many async requests specified (max 256)\n");
  EXPECT_EQ(ASYNCFILE_count(), 0);
  ASYNCFILE_init(1, 0);
  const uint32_t a = ASYNCFILE_load(f.c_str(), 0);
  EXPECT_EQ(ASYNCFILE_load(f.c_str(), 0), 0u);
  EXPECT_EQ(Reports().back(), "ASYNCFILE_load - out of async request blocks\n");
  ASYNCFILE_setcallback(12345, Done);
  EXPECT_EQ(Reports().back(), "ASYNCFILE_setcallback - unknown request handle\n");
  Wait(a);
  void* buf = nullptr;
  ASYNCFILE_release(a, &buf, nullptr);
  MEM_free(buf);
}

}  // namespace
