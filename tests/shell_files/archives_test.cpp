// The archive cache of the game's VIV archives and the old-style file helpers on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mem.h"
#include "platform_files/support.h"
#include "shell/oldfile.h"
#include "shell/readyviv.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Archives = files_test::FilesTest;

TEST_F(Archives, CacheEvictsTheOldestAndLooksUpBareNames) {
  files_test::TempDir dir;
  ReadyViv_Init();
  std::vector<std::string> names;
  for (int i = 0; i < 21; ++i)
    names.push_back(dir.Write("a" + std::to_string(i) + ".viv",
                              files_test::MakeCompact({{"f.txt", Bytes{uint8_t('0' + i % 10)}}, {"zero", Bytes{}}})));
  // Fills the cache to its limit of 20, with ages running from 1000 for the first archive to 1019
  // for the last.
  for (int i = 0; i < 20; ++i) {
    ViVArchive* a = ReadyViv_OpenArchive(names[i].c_str());
    ASSERT_NE(a, nullptr);
    a->lastUse = 1000 + i;  // distinct ages without waiting for the clock
  }
  // With their files gone, only a cached archive can still be opened.
  std::filesystem::remove(names[0]);
  // Archive 1 is now the oldest, at 1001, once archive 0 is refreshed. Opening the 21st must push
  // it out, and without its file it cannot come back.
  std::filesystem::remove(names[1]);
  ReadyViv_OpenArchive(names[0].c_str());  // refreshed: now the newest
  ASSERT_NE(ReadyViv_OpenArchive(names[20].c_str()), nullptr);
  EXPECT_EQ(ReadyViv_CachedCount(), 20);
  EXPECT_NE(ReadyViv_OpenArchive(names[0].c_str()), nullptr);
  EXPECT_EQ(ReadyViv_OpenArchive(names[1].c_str()), nullptr);  // the one used longest ago went
  // The lookup ignores the folder part and the case, so this finds "f.txt"; archive 3 holds the
  // single byte '3'.
  void* b = ReadyViv_LoadFile(names[3].c_str(), "some\\folder\\F.TXT", 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*static_cast<char*>(b), '3');
  // The caller owns the loaded block and frees it.
  MEM_free(b);
  uint32_t off = 0, size = 0;
  EXPECT_EQ(ReadyViv_FindFile(names[3].c_str(), "f.txt", &off, &size), 1);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(ReadyViv_FindFile(names[3].c_str(), "zero", &off, &size), 0);  // size 0: not found
  EXPECT_EQ(ReadyViv_OpenArchive(std::string(300, 'x').c_str()), nullptr);
  const char* files[2] = {"f.txt", "nothing"};
  void* out[2];
  // One missing name makes the whole call return 0, yet the block for the name that was found is
  // still the caller's to free.
  EXPECT_EQ(ReadyViv_LoadFiles(names[5].c_str(), 2, files, out, 0), 0);
  MEM_free(out[0]);
  ReadyViv_CloseAll();
  EXPECT_EQ(ReadyViv_CachedCount(), 0);
}

TEST_F(Archives, OldFileRecordsAndScan) {
  files_test::TempDir dir;
  dir.Write("scan/one.txt", std::string("1"));
  dir.Write("scan/sub/two.txt", std::string("2"));
  OldFileRecord* r = nullptr;
  // Starts at 5 so that the 0 written by the open call can be seen.
  int second = 5;
  int64_t size = 0;
  ASSERT_EQ(OldFile_OpenWrite(dir.Path("scan/w.bin").c_str(), &r, &second, &size), 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(OldFile_Write(r, "abcdef", 6), 6);
  // Seeks are held within the file and return the position reached: -5 gives 0, and 99 gives 6,
  // the size.
  EXPECT_EQ(OldFile_Seek(r, -5), 0);
  EXPECT_EQ(OldFile_Seek(r, 99), 6);
  OldFile_Close(r);
  ASSERT_EQ(OldFile_OpenRead(dir.Path("scan/w.bin").c_str(), &r, &second, &size), 1);
  EXPECT_EQ(size, 6);
  char buf[8] = {};
  OldFile_Seek(r, 2);
  // From position 2 of 6 only four bytes remain, though eight are asked for; the zeroed buffer
  // ends the string.
  EXPECT_EQ(OldFile_Read(r, buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  OldFile_Close(r);
  EXPECT_EQ(OldFile_OpenRead(dir.Path("scan/none").c_str(), &r, &second, &size), 0);
  std::vector<std::string> seen;
  // The folder is found despite its upper case, and neither "sub" nor the file in it is listed.
  // OldFile_FindNext takes no argument, so it continues the scan begun by OldFile_FindFirst.
  for (const char* n = OldFile_FindFirst((dir.root() + "\\SCAN").c_str()); n; n = OldFile_FindNext()) seen.push_back(n);
  // Sorted so that the check does not depend on the order of the scan.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"one.txt", "w.bin"}));
  EXPECT_EQ(OldFile_FindFirst(std::string(299, 'd').c_str()), nullptr);
}

}  // namespace
