// Filling a list box from a folder, checked against Python's own listing of the same scratch
// folder: patterns matched without case ("*.*" every name), attribute masks as Windows applies
// them (folders 0x10, ordinary files 0x20 and 0x80), ".." only when folders are asked for; the
// current directory is never changed, and a folder that cannot be opened lists nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gui/glistbox.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

namespace fs = std::filesystem;

class ListFolderTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    folder_ = Path("listing");
    fs::create_directories(folder_ + "/SubDir");
    fs::create_directories(folder_ + "/other.d");
    for (const char* f : {"Alpha.txt", "beta.TXT", "README", "gamma.tar.gz", ".hidden", "Mixed.Case.Txt", "b"})
      std::ofstream(folder_ + "/" + f) << f;
  }
  // Name and attribute word of every row, sorted.
  static std::vector<std::string> Rows(const GListBox& l) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < l.GetRowCount(); ++r) {
      const GListItem* item = l.GetItem(r, 0);
      out.push_back(std::string(item->mText.GetText()) + " " + std::to_string(item->mData));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Python's listing for every pattern and mask in one run: "pattern|mask|name attributes" lines.
  std::map<std::string, std::vector<std::string>> Python(const std::vector<std::string>& patterns,
                                                         const std::vector<uint32_t>& masks) {
    std::string cmd =
        "python3 -c \"import os,sys,fnmatch\n"
        "d=sys.argv[1]\n"
        "names=[(e.name,e.is_dir()) for e in os.scandir(d)]+[('..',True)]\n"
        "for pat in sys.argv[2].split(','):\n"
        " for mask in map(int,sys.argv[3].split(',')):\n"
        "  for n,isdir in names:\n"
        "   if pat!='*.*' and not fnmatch.fnmatchcase(n.lower(),pat.lower()): continue\n"
        "   a=0x10 if isdir else 0x20|0x80\n"
        "   if n=='..' and not mask&0x10: continue\n"
        "   if a&mask: print(pat+'|'+str(mask)+'|'+n,a)\n"
        "\" '" + folder_ + "' '";
    for (size_t i = 0; i < patterns.size(); ++i) cmd += (i ? "," : "") + patterns[i];
    cmd += "' '";
    for (size_t i = 0; i < masks.size(); ++i) cmd += (i ? "," : "") + std::to_string(masks[i]);
    cmd += "'";
    std::map<std::string, std::vector<std::string>> out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        const size_t bar = s.rfind('|');
        out[s.substr(0, bar)].push_back(s.substr(bar + 1));
      }
      pclose(f);
    }
    for (auto& [key, names] : out) std::sort(names.begin(), names.end());
    return out;
  }
  std::string folder_;
};

TEST_F(ListFolderTest, ListsWhatPythonListsUnderEachPatternAndMask) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  const std::vector<std::string> patterns = {"*.*", "*", "*.txt", "b*", "*.D", "readme", "?eta.*", "nothing*"};
  const std::vector<uint32_t> masks = {0x10u, 0x20u, 0x80u, 0x30u, 0xFFu};
  auto python = Python(patterns, masks);
  ASSERT_FALSE(python.empty());
  for (const std::string& pattern : patterns) {
    for (uint32_t mask : masks) {
      GListBox list(nullptr);
      const int32_t count = list.AddDirectory(0, GString(folder_.c_str()), GString(pattern.c_str()),
                                              LDIR_ATTRIBUTESASDATA, mask, nullptr, nullptr);
      const std::vector<std::string>& expected = python[pattern + "|" + std::to_string(mask)];
      EXPECT_EQ(Rows(list), expected) << pattern << " mask " << mask;
      EXPECT_EQ(count, static_cast<int32_t>(expected.size())) << pattern << " mask " << mask;
    }
  }
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(ListFolderTest, PathsPatternsFlagsAndCallbacks) {
  // Backslashes and a trailing separator both reach the folder; an empty pattern is every name.
  std::string windows = folder_;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  GListBox list(nullptr);
  list.AddItem(GListItem("kept"));
  EXPECT_EQ(list.AddDirectory(1, GString((windows + "\\").c_str()), GString(), LDIR_STRIPEXTENSION, 0x20, nullptr,
                              nullptr),
            7);
  EXPECT_EQ(list.GetRowCount(), 8) << "from the row count on";
  EXPECT_STREQ(list.GetItem(0, 0)->mText.GetText(), "kept");
  std::vector<std::string> names;
  for (int32_t r = 1; r < list.GetRowCount(); ++r) {
    names.push_back(list.GetItem(r, 1)->mText.GetText());
    EXPECT_EQ(list.GetItem(r, 1)->mData, 0) << "no attributes without the flag";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Alpha", "Mixed.Case", "README", "b", "beta", "gamma.tar"}))
      << "the extension is the text from the last dot; a leading dot is none";

  // A callback adds what it wants; 0 stops the listing, that entry counted.
  struct Seen {
    std::vector<std::string> names;
    std::vector<int32_t> rows;
  } seen;
  GListBox called(nullptr);
  const int32_t count = called.AddDirectory(
      2, GString(folder_.c_str()), GString("*.*"), 0, 0x20,
      [](GListBox* l, uint32_t attributes, GString* name, int32_t row, int32_t column, void* user) {
        auto* s = static_cast<Seen*>(user);
        EXPECT_EQ(attributes, 0xA0u);
        EXPECT_EQ(column, 2);
        s->names.push_back(name->GetText());
        s->rows.push_back(row);
        return s->names.size() < 3 ? 1 : 0;
      },
      &seen);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(seen.rows, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(called.GetRowCount(), 0) << "the callback added nothing";

  // A folder that cannot be opened lists nothing.
  for (const std::string& bad : {folder_ + "/missing", folder_ + "/Alpha.txt", std::string("/proc/nonexistent/x")}) {
    GListBox none(nullptr);
    EXPECT_EQ(none.AddDirectory(0, GString(bad.c_str()), GString("*.*"), 0, 0xFF, nullptr, nullptr), 0) << bad;
    EXPECT_EQ(none.GetRowCount(), 0);
  }
}

}  // namespace
}  // namespace widgets
