// The file back end and BIG archive lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fuzz_harness.h"
#include "platform/file.h"
#include "platform/locatbig.h"
#include "support.h"

namespace {

using files_test::TempDir;
using Bytes = std::vector<uint8_t>;

TEST(Backend, BlockSizeRoundsTheWishUpToSectors) {
  EXPECT_EQ(FILE_blocksize(5000, 2048), 6144u);
  EXPECT_EQ(FILE_blocksize(1000, 2048), 2048u);
  EXPECT_EQ(FILE_blocksize(0, 2048), 0x4000u);
}

TEST(Backend, ReadsClampToTheSizeAndWritesGrowOnlyOrdinaryFiles) {
  TempDir dir;
  dir.Write("Data/File.BIN", std::string("0123456789"));
  int32_t h = 0;
  // Spelled as the data spells it: other case, backslashes, a drive letter.
  std::string spelled = "C:" + dir.root() + "\\data\\file.bin";
  ASSERT_EQ(openfile(spelled.c_str(), kOpenRead | kOpenWrite, 0, &h), 1);
  EXPECT_LT(h, 0);  // handles are the complement of the slot
  char buf[32] = {};
  ASSERT_EQ(seekfile(h, 20), 1);
  EXPECT_EQ(tellfile(h), 10);  // clamped to the size
  EXPECT_EQ(readfile(h, buf, 5), 0);
  seekfile(h, 7);
  EXPECT_EQ(readfile(h, buf, 10), 3);  // the rest only
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(writefile(h, "abc", 3), 3);  // past the end: grows
  int64_t size = 0;
  fileinfo(h, nullptr, nullptr, &size);
  EXPECT_EQ(size, 13);
  EXPECT_EQ(closefile(h), 1);
  // A closed handle is refused.
  FILE_setlasterror(0);
  EXPECT_EQ(readfile(h, buf, 1), 0);
  EXPECT_EQ(FILE_getlasterror(), kFileErrInvalidHandle);
  EXPECT_EQ(closefile(h), 0);

  ASSERT_EQ(openfile((dir.root() + "/DATA/FILE.bin").c_str(), kOpenRead | kOpenWrite | kOpenMapped, 0, &h), 1);
  ASSERT_NE(filedata(h), nullptr);
  seekfile(h, 11);
  EXPECT_EQ(writefile(h, "XYZ", 3), 2);  // a view never grows
  closefile(h);
  EXPECT_EQ(files_test::ReadAll(dir.Path("Data/File.BIN")), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'X', 'Y'}));
}

TEST(Backend, StopEndsAReadAndMemoryFilesCloseNothing) {
  char data[100];
  std::memset(data, 'm', sizeof data);
  int32_t h = 0;
  ASSERT_EQ(memoryfile(data, sizeof data, 0, 10, &h), 1);
  char out[100];
  EXPECT_EQ(readfile(h, out, 100), 100);
  EXPECT_EQ(stopfile(h), 0);  // no read running
  EXPECT_EQ(truncatefile(h, 5), 0);
  EXPECT_EQ(closefile(h), 1);
}

TEST(Backend, PathsAndDrives) {
  char root[260];
  pathroot("\\\\server\\share\\dir\\file", root, sizeof root);
  EXPECT_STREQ(root, "\\\\server\\share\\");
  pathroot("C:\\games\\x", root, sizeof root);
  EXPECT_STREQ(root, "C:\\");
  EXPECT_EQ(driveletter("c:\\x"), 'C');
  EXPECT_EQ(driveletter("data\\x"), 0);
  char full[8];
  EXPECT_EQ(fullpath("a/very/long/name/that/does/not/fit", full, sizeof full), 0);
  EXPECT_EQ(std::strlen(full), 7u);  // cut, never past the buffer
  EXPECT_GT(freespace("/"), 0u);
}

// ---- BIG archives

const std::vector<std::pair<std::string, Bytes>> kEntries = {
    {"car.fce", Bytes{1, 2, 3}}, {"Tex\\Car.FSH", Bytes{4, 5}}, {"CAR.FCE", Bytes{6}}, {"empty", Bytes{}}};

TEST(Big, LayoutsOfBothForms) {
  const Bytes f = files_test::MakeBigF(kEntries);
  const Bytes c = files_test::MakeCompact(kEntries);
  EXPECT_EQ(BIG_archivetype(f.data()), 2);
  EXPECT_EQ(BIG_archivetype(c.data()), 1);
  EXPECT_EQ(BIG_entrycount(f.data()), 4u);
  EXPECT_EQ(BIG_entrycount(c.data()), 4u);
  // Directory end: header plus each entry's fields, name and zero.
  EXPECT_EQ(BIG_headersize(f.data()), 16u + (8 + 8) + (8 + 12) + (8 + 8) + (8 + 6));
  EXPECT_EQ(BIG_headersize(c.data()), 6u + (6 + 8) + (6 + 12) + (6 + 8) + (6 + 6));
  const Bytes none{'B', 'I', 'G', '4', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 40};
  EXPECT_EQ(BIG_archivetype(none.data()), 0);
  EXPECT_EQ(BIG_headersize(none.data()), 0u);
  EXPECT_EQ(BIG_findentry(none.data(), nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(Big, LookupsIgnoreCaseAndTakeTheFirst) {
  for (const Bytes& a : {files_test::MakeBigF(kEntries), files_test::MakeCompact(kEntries)}) {
    uint32_t off = 7, size = 7;
    const char* name = BIG_findentry(a.data(), "CAR.fce", 0, &off, &size);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "car.fce");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(a[off], 1);
    EXPECT_EQ(*static_cast<const uint8_t*>(BIG_entryaddress(a.data(), "tex\\car.fsh")), 4);
    EXPECT_EQ(*static_cast<const uint8_t*>(BIG_entrybyindex(a.data(), 2)), 6);
    EXPECT_EQ(BIG_findentry(a.data(), nullptr, 4, &off, &size), nullptr);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(size, 0u);
    char buf[64] = "junk";
    EXPECT_EQ(BIG_entryname(a.data(), 9, buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(BIG_entryname(a.data(), 1, buf), buf);
    EXPECT_STREQ(buf, "Tex\\Car.FSH");
    EXPECT_EQ(BIG_entryoffset(a.data(), nullptr), 0u);
    // A list with two commas in a row looks up an empty name there; the list is given back whole.
    char list[] = "car.fce,,empty,nothing";
    void* out[4];
    EXPECT_EQ(BIG_locatemany(a.data(), list, out), nullptr);
    EXPECT_STREQ(list, "car.fce,,empty,nothing");
    EXPECT_NE(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_NE(out[2], nullptr);
    EXPECT_EQ(out[3], nullptr);
  }
}

TEST(Big, BoundedReaderStaysInsideWhatIsHeld) {
  Bytes a = files_test::MakeBigF(kEntries);
  // Held: only part of the directory; names cut by the end are not found.
  EXPECT_NE(BIG_findentryn(a.data(), 32, "car.fce", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(BIG_findentryn(a.data(), 32, "Tex\\Car.FSH", 0, nullptr, nullptr), nullptr);
  // An entry whose data lies past the archive has no address.
  a[16 + 3] = 0xF0;
  EXPECT_EQ(BIG_entryaddressn(a.data(), a.size(), "car.fce"), nullptr);
  // A directory end far past the data, names without their zero.
  Bytes bad = files_test::MakeCompact(kEntries);
  bad[2] = 0xFF;
  bad.resize(20);
  EXPECT_EQ(BIG_findentryn(bad.data(), bad.size(), "never", 0, nullptr, nullptr), nullptr);
  std::mt19937 rng(5);
  for (const Bytes& base : {files_test::MakeBigF(kEntries), files_test::MakeCompact(kEntries)}) {
    for (size_t n = 0; n <= base.size(); ++n) fuzz::Big(base.data(), n);
    for (int i = 0; i < 2000; ++i) {
      Bytes b = base;
      for (int k = 0; k < 3; ++k) b[2 + rng() % (b.size() - 2)] = static_cast<uint8_t>(rng());
      fuzz::Big(b.data(), b.size());
    }
  }
}

}  // namespace
