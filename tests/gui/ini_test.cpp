/*
 * Checks how ini text is parsed and saved, how files and archives supply bytes, and how shared
 * description files are cached. The parsing rows go from text through GIniFile::Parse to Dump,
 * which flattens the result into one string to compare. Tests that touch the disk run in a scratch
 * folder; DescriptionTest points the global description path there and starts the cache, then
 * undoes both before the folder is deleted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gfile.h"
#include "gui/gini.h"
#include "gui/gtext.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the code under test opens the file.
void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A scratch folder per test, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/gui_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    folder_ = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string folder_;
};

// The angle brackets make blanks at the ends of a value visible, as in k=<v  >. Names, keys and
// values must have non-null text here, because std::string cannot be built from a null pointer.
std::string Dump(const GIniFile& f) {
  std::string out;
  for (uint32_t i = 0; i < f.GetSectionCount(); ++i) {
    const GIniSection* s = f.GetSection(i);
    out += "[" + std::string(s->GetName().GetText()) + "]";
    for (uint32_t k = 0; k < s->GetCount(); ++k)
      out += std::string(s->GetEntry(k)->mKey.GetText()) + "=<" + s->GetEntry(k)->mValue.GetText() + ">";
  }
  return out;
}

// Both flags default to 1, which merges repeated sections and keys; 0 keeps the duplicates. With a
// null folder and name there is no file behind the object.
std::string Parsed(const std::string& text, uint32_t sectionFlags = 1, uint32_t keyFlags = 1) {
  GIniFile f(nullptr, nullptr);
  f.Parse(text.data(), text.size(), sectionFlags, keyFlags);
  return Dump(f);
}

// Lines before the first recognised section are dropped, as x=1 is in the first row. A value loses
// its leading blanks but keeps trailing ones. An indented [B] counts as a section on a later line
// but not on the first, so in the third row k=1 has no section and vanishes. Merging keeps the
// first position and the last value: A stays ahead of B, with k=2.
TEST(IniParse, LineAndBlankRules) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  } rows[] = {
      {"five lines", "x=1\r\n[A]\r\nk = v  \r\n[B]\r\nk2=\r\n", "[A]k=<v  >[B]k2=<>"},
      {"indented section line", "[A]\r\n  [B] trailing\r\nk=1\r\n", "[A][B]k=<1>"},
      {"first line indented", "  [A]\r\nk=1\r\n[B]\nj=2", "[B]j=<2>"},
      {"empty name drops its lines", "[]\r\nk=1\r\n[C]\r\nj=2\r\n", "[C]j=<2>"},
      {"no comment syntax", "[A]\n;x=1\nplain line\n", "[A];x=<1>"},
      {"repeated section and key merge", "[A]\nk=1\n[B]\n[A]\nk=2\nm=3\n", "[A]k=<2>m=<3>[B]"},
      {"tabs are blanks", "[A]\n\tkey\t=\tvalue\n", "[A]key=<value>"},
      {"lone carriage returns end lines", "[A]\rk=1\rj=2", "[A]k=<1>j=<2>"},
  };
  for (const Row& row : rows) EXPECT_EQ(Parsed(row.text), row.expected) << row.name;
  EXPECT_EQ(Parsed("[A]\nk=1\n[A]\nk=2\n", 0, 0), "[A]k=<1>[A]k=<2>") << "without flags duplicates stay";
  EXPECT_EQ(Parsed("[A]\nk=1\nk=2\n", 1, 0), "[A]k=<1>k=<2>");
}

TEST(IniParse, LongLinesAreCutAfterTheirLeadingBlanks) {
  // 1100 characters are more than is kept of a line, so the '=' behind the key is lost and the
  // line yields no entry.
  const std::string key(1100, 'k');
  GIniFile f(nullptr, nullptr);
  const std::string text = "[A]\n    " + key + "=v\nnext=1\n";
  f.Parse(text.data(), text.size(), 1, 1);
  ASSERT_EQ(f.GetSectionCount(), 1u);
  const GIniSection* s = f.GetSection(0);
  ASSERT_EQ(s->GetCount(), 1u) << "the cut line has no '=' left";
  EXPECT_TRUE(s->GetEntry(0)->mKey.EqualsText("next"));

  const std::string longValue = "[A]\nk=" + std::string(1100, 'v') + "\n";
  f.Parse(longValue.data(), longValue.size(), 1, 1);
  // The line keeps 1023 characters and k= uses two of them, leaving 1021. The length also shows
  // that Parse replaces the old contents: a surviving next=1 would be entry 0, with length 1.
  EXPECT_EQ(f.GetSection(0)->GetEntry(0)->mValue.GetLength(), 1021);
}

TEST_F(FileTest, SaveWritesTheExactText) {
  const std::string text = "x=1\r\n[A]\r\nk = v  \r\n[B]\r\nk2=\r\n";
  GIniFile f(folder_.c_str(), "out.ini");
  f.Parse(text.data(), text.size(), 1, 1);
  f.SetChanged(1);
  ASSERT_EQ(f.Save(), 1);
  EXPECT_EQ(f.IsChanged(), 0);
  // The saved form is normalised, not a copy: x=1 is gone, the blanks around '=' are dropped, and
  // two empty lines follow each section.
  EXPECT_EQ(ReadAll(dir_ / "out.ini"), "[A]\r\nk=v  \r\n\r\n\r\n[B]\r\nk2=\r\n\r\n\r\n");
}

TEST_F(FileTest, SaveRefusalsKeepTheChangedMark) {
  GIniFile noPath(nullptr, nullptr);
  EXPECT_EQ(noPath.IsReadOnly(), 1);
  EXPECT_EQ(noPath.Save(), 0);

  GIniFile missingFolder((folder_ + "no/such/").c_str(), "f.ini");
  EXPECT_EQ(missingFolder.IsReadOnly(), 0) << "a missing file counts as writable";
  missingFolder.SetChanged(1);
  EXPECT_EQ(missingFolder.Save(), 0) << "a file that cannot be created is not reported as saved";
  EXPECT_EQ(missingFolder.IsChanged(), 1);
  missingFolder.SetChanged(0);

  // Root writes whatever the mode says, so the mode only counts for other users.
  if (geteuid() != 0) {
    WriteAll(dir_ / "ro.ini", "[A]\r\nk=1\r\n");
    // Deleting a file needs write permission on its folder, not on the file itself, so TearDown
    // can still remove this one.
    fs::permissions(dir_ / "ro.ini", fs::perms::owner_read);
    GIniFile ro(folder_.c_str(), "ro.ini");
    EXPECT_EQ(ro.IsReadOnly(), 1);
    ro.SetChanged(1);
    EXPECT_EQ(ro.Save(), 0);
    EXPECT_EQ(ro.IsChanged(), 1);
    EXPECT_EQ(ReadAll(dir_ / "ro.ini"), "[A]\r\nk=1\r\n");
  }

  // What nobody can write over, root included: a folder where the file should be.
  fs::create_directories(dir_ / "taken.ini" / "inside");
  GIniFile taken(folder_.c_str(), "taken.ini");
  const std::string text = "[A]\r\nk=1\r\n";
  taken.Parse(text.data(), text.size(), 1, 1);
  taken.SetChanged(1);
  EXPECT_EQ(taken.Save(), 0);
  EXPECT_EQ(taken.IsChanged(), 1);
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.ini" / "inside")) << "the folder is left as it was";

  // A file that opens but takes no bytes (a full disk): the failure shows only when the file is
  // closed, and the changed mark must survive it.
  GIniFile full("/dev/", "full");
  full.Parse(text.data(), text.size(), 1, 1);
  full.SetChanged(1);
  EXPECT_EQ(full.Save(), 0);
  EXPECT_EQ(full.IsChanged(), 1);
}

TEST(GFileModes, ModeTable) {
  // Index 3 maps to rb+, which needs an existing file and keeps its contents; 5 and 7 map to wb+,
  // which creates the file or empties it.
  const char* expected[] = {"rb", "rb", "wb", "rb+", "wb", "wb+", "wb", "wb+"};
  for (uint32_t mode = 0; mode < 8; ++mode) EXPECT_STREQ(GFile::ModeString(mode), expected[mode]) << mode;
}

TEST_F(FileTest, FileValuesLoadAndEmptyFiles) {
  const std::string path = folder_ + "values.bin";
  {
    GFile f(path.c_str(), GFILE_WRITE | GFILE_CREATE);
    ASSERT_TRUE(f.IsOpen());
    f << int32_t(-2) << uint32_t(0x01020304) << 1.5f << int16_t(7) << int64_t(1) << int32_t(0);
    f.Write(GString());  // nothing
    f.Write(GString("ab")).Write("c");
  }
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 2 + 8 + 4 + 3);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x04) << "values are stored little-endian";
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "abc");

  GFile r(path.c_str(), GFILE_READ);
  int32_t a = 0;
  uint32_t b = 0;
  float c = 0;
  int16_t d = 0;
  // These four reads consume 4 + 4 + 4 + 2 = 14 bytes. GetSize and Load below still cover all 29,
  // so neither depends on the read position.
  r >> a >> b >> c >> d;
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0x01020304u);
  EXPECT_EQ(c, 1.5f);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(r.GetSize(), bytes.size());
  void* block = r.Load(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MEM_size(block), bytes.size());
  MEM_free(block);

  WriteAll(dir_ / "empty.bin", "");
  GFile e((folder_ + "empty.bin").c_str(), GFILE_READ);
  ASSERT_TRUE(e.IsOpen());
  // An empty file and an unopened one both give null, so null alone does not tell a failure from a
  // file without bytes.
  EXPECT_EQ(e.Load(0), nullptr);
  GFile none;
  EXPECT_EQ(none.Load(0), nullptr);
  EXPECT_EQ(none.Read(&a, 4), 0);
  EXPECT_EQ(none.Seek(0, SEEK_SET), 0);
}

// A BIGF archive: big-endian header, directory of {offset, size, name}, then the data.
std::vector<char> MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto be = [](std::vector<char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<char>(x >> (24 - 8 * i));
  };
  // The directory size must be known first, as data offsets count from the start of the archive. A
  // 9-character name takes 8 + 9 + 1 = 18 bytes, its terminator included.
  size_t dirEnd = 16;
  for (const auto& e : entries) dirEnd += 8 + e.first.size() + 1;
  std::vector<char> v(dirEnd);
  std::memcpy(v.data(), "BIGF", 4);
  be(v, 8, static_cast<uint32_t>(entries.size()));
  be(v, 12, static_cast<uint32_t>(dirEnd));
  size_t at = 16;
  for (const auto& e : entries) {
    // The data is appended at the end of this pass, so the current size is its offset. Positions
    // are kept as indexes because insert may move the buffer.
    be(v, at, static_cast<uint32_t>(v.size()));
    be(v, at + 4, static_cast<uint32_t>(e.second.size()));
    std::memcpy(&v[at + 8], e.first.c_str(), e.first.size() + 1);
    at += 8 + e.first.size() + 1;
    v.insert(v.end(), e.second.begin(), e.second.end());
  }
  be(v, 4, static_cast<uint32_t>(v.size()));
  return v;
}

class DescriptionTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    GSetDescriptionPath(folder_.c_str());
    GDescriptionCacheStartup();
  }
  // Undone in reverse: the cache stops while its folder still exists, and the base class deletes
  // the folder last.
  void TearDown() override {
    GDescriptionCacheShutdown();
    GSetDescriptionPath(nullptr);
    FileTest::TearDown();
  }
};

TEST_F(DescriptionTest, NamesInAnyCaseAndSeparatorShareOneFile) {
  WriteAll(dir_ / "System" / "Fonts.gdc", "[Fonts]\r\nArial=1\r\n");
  GDescriptionFile* a = GDescriptionFile::Acquire(GString("system\\fonts.gdc"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->FindSection("Fonts"), nullptr) << "the loose file is found through the path layer";
  GDescriptionFile* b = GDescriptionFile::Acquire(GString("SYSTEM\\FONTS.GDC"));
  GDescriptionFile* c = GDescriptionFile::Acquire(GString("System/Fonts.gdc"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a->GetUseCount(), 3);
  // Release finds the file by name, under the same case and separator rules as Acquire, and gives
  // back one use: 3 - 2 = 1.
  GDescriptionFile::Release(GString("system\\FONTS.gdc"));
  GDescriptionFile::Release(GString("system\\fonts.gdc"));
  EXPECT_EQ(a->GetUseCount(), 1);

  GDescriptionFile* missing = GDescriptionFile::Acquire(GString("nowhere.gui"));
  ASSERT_NE(missing, nullptr) << "a missing file is an empty one";
  EXPECT_EQ(missing->GetSectionCount(), 0u);
  EXPECT_EQ(GDescriptionFile::Acquire(GString("")), nullptr);
}

TEST_F(DescriptionTest, ArchiveEntryComesBeforeTheLooseFile) {
  WriteAll(dir_ / "system" / "GDialogs.gui", "[Loose]\r\nk=1\r\n");
  WriteAll(dir_ / "only.gui", "[OnlyLoose]\r\n");
  const std::vector<char> archive =
      MakeArchive({{"other.gui", "[Other]\n"}, {"SYSTEM\\GDIALOGS.GUI", "[Packed]\r\nk=2\r\n"}});
  GSetDescriptionArchive(archive.data(), archive.size());

  GDescriptionFile* f = GDescriptionFile::Acquire(GString("system\\GDialogs.gui"));
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->FindSection("Packed"), nullptr);
  EXPECT_EQ(f->FindSection("Loose"), nullptr);
  EXPECT_NE(GDescriptionFile::Acquire(GString("only.gui"))->FindSection("OnlyLoose"), nullptr);

  GString text;
  ASSERT_EQ(GReadDescriptionText(GString("system\\gdialogs.gui"), text), 1);
  EXPECT_STREQ(text.GetText(), "[Packed]\r\nk=2\r\n");
  ASSERT_EQ(GReadDescriptionText(GString("only.gui"), text), 1);
  EXPECT_STREQ(text.GetText(), "[OnlyLoose]\r\n");
  EXPECT_EQ(GReadDescriptionText(GString("absent.gui"), text), 0);

  // A directory whose entry points past the archive is not trusted.
  std::vector<char> broken = archive;
  // Byte 20 is the top byte of the first entry's big-endian size, so 8 becomes 0x7F000008, far
  // more than the 85 bytes of the whole archive.
  broken[16 + 4] = 0x7F;
  GSetDescriptionArchive(broken.data(), broken.size());
  EXPECT_EQ(GReadDescriptionText(GString("other.gui"), text), 0);
}

TEST_F(DescriptionTest, ReleasingTheLastUseSavesAChangedFile) {
  GDescriptionFile* f = GDescriptionFile::Acquire(GString("new.gui"));
  ASSERT_NE(f, nullptr);
  f->AddSection("S", 1)->SetKey("k", "v", 1);
  f->SetChanged(1);
  GDescriptionFile::Release(GString("NEW.GUI"));
  // The file is created under the spelling used to acquire it, not the one passed to Release.
  EXPECT_EQ(ReadAll(dir_ / "new.gui"), "[S]\r\nk=v\r\n\r\n\r\n");
}

TEST_F(DescriptionTest, StartupUninstallsTheTextProvider) {
  struct Null : GTextProvider {
    const char* GetText(int32_t) override { return "t"; }
    int32_t FindTextId(const char*) override { return 0; }
    int32_t GetTextLength(int32_t) override { return 1; }
    const char* GetTextName(int32_t) override { return nullptr; }
    int32_t GetLanguageCount() override { return 1; }
    void SetLanguage(int32_t) override {}
    GString& GetLanguageName(GString& out, int32_t) override { return out; }
    int32_t GetLanguage() override { return 0; }
    void EnumTexts(GEnumTextsCallback, void*) override {}
  } provider;
  // SetUp has already started the cache, so it is shut down first; the provider is then in place
  // when the fresh start runs.
  GDescriptionCacheShutdown();
  GSetTextProvider(&provider);
  GDescriptionCacheStartup();
  EXPECT_EQ(GGetTextProvider(), nullptr);
}

}  // namespace
