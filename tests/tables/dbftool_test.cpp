// The table tool: what it writes, it reads back with the same counts and bytes, and a table file it
// cannot trust is reported as not loaded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"
#include "support/paths.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Tool(const std::string& arguments) {
  ToolRun run{-1, ""};
  const std::string command = testsupport::InBuild(DBFTOOL) + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The table lines of the tool's output (an index's line starts with blanks).
std::vector<std::string> TableLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out[at] != ' ') lines.push_back(out.substr(at, end - at));
  }
  return lines;
}

TEST(DbfTool, ReadsBackTheNineTablesItWrites) {
  tabletest::LogEnv log;
  const std::string folder = log.env().dir();
  const ToolRun made = Tool("make " + folder + " 25");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::vector<std::string> tables = TableLines(made.out);
  ASSERT_EQ(tables.size(), 9u) << made.out;
  const char* const expected[] = {"APT records=25 size=483 ",   "BP records=25 size=1524 ",  "PART records=25 size=1596 ",
                                  "PER records=25 size=196 ",   "SKN records=25 size=416 ",  "SA records=25 size=28 ",
                                  "SVA records=25 size=32 ",    "TAUX records=25 size=376 ", "Vehicle records=25 size=2032 "};
  for (size_t t = 0; t < 9; ++t) EXPECT_EQ(tables[t].rfind(expected[t], 0), 0u) << tables[t];
  // The same lines, checksums of the records' bytes included, from the files alone.
  const ToolRun dumped = Tool("dump " + folder);
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, made.out);
  // The data file's size is the header and the records.
  EXPECT_EQ(testsupport::ReadFile(folder + "/SA.DBF").size(), 32u + 25 * 28);

  const ToolRun one = Tool("dump " + folder + " SVA");
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("record 24:"), std::string::npos);
  EXPECT_NE(Tool("dump " + folder + " NOSUCH").status, 0);
}

TEST(DbfTool, ReportsATableItCannotTrust) {
  tabletest::LogEnv log;
  const std::string folder = log.env().dir();
  ASSERT_EQ(Tool("make " + folder + " 3").status, 0);
  // A record size that isn't the class's.
  std::string data = testsupport::ReadFile(folder + "/SA.DBF");
  data[8] = 27;
  std::FILE* f = std::fopen((folder + "/SA.DBF").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  const ToolRun dumped = Tool("dump " + folder);
  EXPECT_EQ(dumped.status, 2);
  EXPECT_NE(dumped.out.find("SA not loaded"), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.out.find("SVA records=3 "), std::string::npos) << dumped.out;
  EXPECT_NE(log.Text().find(" refused: "), std::string::npos);
}

TEST(DbfTool, RefusesWhatItIsNotAsked) {
  EXPECT_EQ(Tool("").status, 1);
  EXPECT_EQ(Tool("list /tmp").status, 1);
  EXPECT_EQ(Tool("make " + std::string(300, 'x')).status, 1);
}

}  // namespace
