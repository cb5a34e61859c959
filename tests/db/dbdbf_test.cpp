// The database layer's start and stop of the table library, and its fatal reports.
#include "db/dbdbf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/registry.h"
#include "platform/sysabort.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "tables/except.h"
#include "tables/rectables.h"

namespace {

// Shared by all tests in the program, so SetUp clears it; otherwise the list compared in
// AReportNamesTheFileAndLine could hold texts of earlier tests.
std::vector<std::string> gReports;

// The 0 travels back through DbDbfReport, which is why the Report calls below expect 0.
int RecordAndCancel(const char* text) {
  gReports.push_back(text);
  return 0;
}

// DbDbfReport takes a va_list, so this wrapper builds one from plain arguments. The result is held
// in a variable because va_end must run before returning.
int Report(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = DbDbfReport(file, line, format, args);
  va_end(args);
  return result;
}

class DbDbf : public testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    saved_ = SYS_getreporthook();
    SYS_setreporthook(RecordAndCancel);
  }
  void TearDown() override {
    SYS_setreporthook(saved_);
    DBF_SetReportHook(nullptr);
    // The path is global to the library. WithoutTheDataPathsItDoesNotStart expects it empty, so no
    // test may leave its folder behind.
    DBF_SetPath("");
    // The start filled the run's tables; they go back to empty, closing their files.
    for (DBFTable* table : {static_cast<DBFTable*>(&gAptTable), static_cast<DBFTable*>(&gBrandedPartTable),
                            static_cast<DBFTable*>(&gPartTable), static_cast<DBFTable*>(&gPersonaTable),
                            static_cast<DBFTable*>(&gSkinTable), static_cast<DBFTable*>(&gStockAssemTable),
                            static_cast<DBFTable*>(&gSVATable), static_cast<DBFTable*>(&gTireAuxTable),
                            static_cast<DBFTable*>(&gVehicleTable)}) {
      table->Close();
      table->SetFlags(DBFTable::kDefaultFlags);
      table->Empty();
    }
  }
  // Built before SetUp and destroyed after TearDown, so the tables are already closed when it
  // goes.
  testsupport::TempEnv env_;
  ReportHook saved_ = nullptr;
};

TEST_F(DbDbf, StartsTheLibraryInTheDatabaseFolder) {
  // Must come before Paths_Init, which answers 0 with this value recorded and 1 without it.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
  ASSERT_EQ(Paths_Init(), 0);
  const std::string database = env_.dir() + "/Data/DB";
  std::filesystem::create_directories(database);
  {
    // Set before StoreDefault so the skin file lands in the database folder. The inner scope ends
    // the writing table before the start reads that file.
    DBF_SetPath(database.c_str());
    DBFSkinTable skins;
    skins.SetFlags(DBFTable::kFileBacked | DBFTable::kDefaultFlags);
    // The temporary owner frees the record at the end of the statement, so the record lives just
    // long enough for the Append call.
    skins.Append(std::make_unique<DBFSkinRecord>().get());
    skins.Append(std::make_unique<DBFSkinRecord>().get());
    ASSERT_TRUE(skins.StoreDefault());
  }
  EXPECT_EQ(DbDbfStart(), 1);
  EXPECT_EQ(std::string(DBF_GetPath()), std::string(Paths_GetPath(13)) + "\\");
  // The two records were appended to the local table, so finding them in the global one shows that
  // the start loaded the stored file.
  EXPECT_EQ(gSkinTable.RecordCount(), 2u);
  EXPECT_EQ(gPartTable.IndexCount(), 5u);
  EXPECT_EQ(DbDbfStop(), 1);
}

TEST_F(DbDbf, WithoutTheDataPathsItDoesNotStart) {
  ASSERT_EQ(Paths_Init(), 1);  // no install folder recorded
  EXPECT_EQ(DbDbfStart(), 3);
  EXPECT_STREQ(DBF_GetPath(), "");
}

TEST_F(DbDbf, AReportNamesTheFileAndLine) {
  // A path is cut after its last backslash, a name without one stays whole, and a null file and
  // format leave just "(0): ".
  EXPECT_EQ(Report("C:\\build\\Dbf\\DBF_Table.cpp", 12, "bad %s %d", "record", 7), 0);
  EXPECT_EQ(Report("plain", 3, "%s", "text"), 0);
  EXPECT_EQ(Report(nullptr, 0, nullptr), 0);
  EXPECT_EQ(gReports, (std::vector<std::string>{"DBF_Table.cpp(12): bad record 7", "plain(3): text", "(0): "}));
}

TEST_F(DbDbf, TheLibrarysFatalReportEndsTheProgram) {
  // The statement runs in a child process, so the hooks set in it do not reach later tests. The
  // pattern is matched against the child's stderr, hence the fprintf. The hook's 0 does not keep
  // the program alive.
  EXPECT_DEATH(
      {
        SYS_setreporthook([](const char* text) {
          std::fprintf(stderr, "report: %s\n", text);
          return 0;
        });
        DBF_SetReportHook(DbDbfReport);
        DBF_FatalReport("table %s is gone", "SKN");
      },
      "report: \\(0\\): table SKN is gone");
}

}  // namespace
