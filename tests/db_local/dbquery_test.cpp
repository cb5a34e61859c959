// The local database layer: saved queries with their parameters, recordsets and their binding
// rules, literal SQL, variants, the working copy and the log.
#include "localdb.h"

#include "db/dbparts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace {

using dblocal::FatalCatcher;
using dblocal::OpenDb;
namespace dao = host::dao;

// Output of the sqlite3 command-line program on a database file.
std::string Sqlite3(const std::string& file, const std::string& command) {
  // The shell gets the file in single quotes and the command in double quotes, so a command may
  // hold SQL texts in single quotes but no double quote or dollar sign. Error output joins the
  // result, so a failing command shows up in the comparison.
  std::string cmd = "sqlite3 '" + file + "' \"" + command + "\" 2>&1";
  std::string out;
  // Without a stream the result stays empty, which fails a comparison with expected output, as
  // that ends in a newline.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Every saved query the database modules run, with parameters, against the seeded rows.
TEST_F(OpenDb, EverySavedQueryRunsWithItsParameters) {
  struct Case {
    const char* name;
    std::vector<int32_t> params;  // 0 is set as NULL
    int rows;                     // -1: an action query
  };
  // The order matters from Part_InsertNew on: the action queries work on part 80001, which that
  // entry creates, until Part_DestroyPart removes it. An entry that needs the part must stand
  // between the two.
  const Case cases[] = {
      {"Player_Validate", {5001}, 1},
      {"Player_Validate", {42}, 0},
      {"Player_SelectVehicleID", {5001}, 1},
      {"BrandPart_SelectE", {4101}, 1},
      {"BrandedPart_SelectOnApt", {101}, 4},
      {"BrandedPart_SelectOnAptGrade", {160001, 2}, 2},
      {"PartCompatibility_SelectChilds", {1}, 3},
      {"EngineBlockFamily_Dump", {}, 26},
      {"Physics_Select", {4}, 1},
      {"Physics_SelectBranded", {4101}, 1},
      {"Physics_SelectByOridinal", {4, 1}, 1},
      {"GetTireAuxData", {}, 3},
      {"Part_SelectENew", {70002}, 1},
      {"Part_SelectParentPartID", {70004}, 1},
      {"Part_SelectOwnerID", {70004}, 1},
      {"Part_SelectAllChildren", {70001}, 8},
      {"Part_SelectChildrenQuick", {70003}, 1},
      {"Part_SelectLosePartsByOwner", {5001}, 4},
      {"Vehicle_SelectSkinID", {70001}, 1},
      {"Vehicle_SelectFlags", {70001}, 1},
      {"StockVehicleAttributes_SelectClass", {1001}, 1},
      {"StockAssembly_Select", {1001}, 41},
      {"StockAssembly_SelectWithFiles", {1002}, 40},
      {"StockAssembly_SelectAPT", {101}, 4},
      {"StockAssembly_SelectBPTWithApt", {36001}, 1},
      {"StockAssembly_SelectAptGrade", {160001, 2}, 2},
      {"StockEngine_Select", {4101, 7101, 7108, 7103, 7109, 7102, 0, 7110, 7106, 7105, 7111, 7104, 0, 7112, 0, 0}, 1},
      {"StockEngine_Select", {4101, 0, 0, 5101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"PTSkin_SelectE", {2}, 1},
      {"PTSkin_SelectBranded", {1}, 4},
      {"PTSkin_SelectBrandedFilter", {1, 1}, 1},
      {"PTSkin_SelectAllIDsWithNamePT", {}, 7},
      {"Badge_Select", {5001, 0}, 1},
      {"EventHistory_Select", {}, 0},
      {"AuctionPersonaMakes_Select", {5001}, 2},
      {"AuctionPersonaMakes_AllDistinct", {}, 2},
      {"Part_InsertNew", {5001, 80001, 6101, 0, 0, 0, 0, 0, 0}, -1},
      {"Part_UpdatePartNew", {5001, 6101, 70001, 1, 2, 3, 80001, 4, 5}, -1},
      {"Part_SetParent", {0, 80001}, -1},
      {"Part_SetParentAndAttach", {70001, 4, 80001}, -1},
      {"Part_SetStatus", {80001, 10, 20}, -1},
      {"Part_Repair", {80001}, -1},
      {"Part_SetOwner", {80001, 5002}, -1},
      {"Part_UnhookChildren", {80001}, -1},
      {"Part_PurgeLoose", {80001}, -1},
      {"Part_DestroyPart", {80001}, -1},
      {"Part_PurgeAllParts", {5002}, -1},
      {"Player_SetVehicleID", {70001, 5001}, -1},
      {"Player_UpdateDriverModelInfo", {1, 2, 3, 4, 5, 5001}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DBQuery q(c.name);
    ASSERT_TRUE(q.IsOpen());
    // Every parameter needs an entry, also the NULL ones: StockEngine_Select lists 16 numbers,
    // with 0 for each place without a part.
    ASSERT_EQ(q.ParamCount(), static_cast<int>(c.params.size()));
    for (size_t i = 0; i < c.params.size(); ++i) {
      if (c.params[i]) EXPECT_EQ(q.SetParam(static_cast<int>(i), c.params[i]), DB_SUCCESS);
      else EXPECT_EQ(q.SetParamNull(static_cast<int>(i)), DB_SUCCESS);
    }
    // An action query has no rows, so it goes through Execute and skips the recordset checks.
    if (c.rows < 0) {
      EXPECT_EQ(q.Execute(), DB_SUCCESS);
      continue;
    }
    DBRecordset rs;
    // Starting from -1 shows whether Open sets the flag at all, as it must become 1 for no rows
    // and 0 otherwise.
    int empty = -1;
    ASSERT_EQ(q.Open(&rs, &empty), DB_SUCCESS);
    EXPECT_EQ(rs.GetRecordCount(), c.rows);
    EXPECT_EQ(empty, c.rows == 0 ? 1 : 0);
  }
  // The writes above went where they should: the new part is gone again, the player kept.
  EXPECT_EQ(DbPartExists(80001), DB_FAILURE);
  EXPECT_EQ(DbValidatePlayer(5001), DB_SUCCESS);
}

TEST_F(OpenDb, ParametersKeepTheirKindsAndRefuseOtherIndexes) {
  DBQuery q("Part_SetStatus");
  ASSERT_EQ(q.ParamCount(), 3);
  EXPECT_EQ(q.Param(0)->kind, DBPT_Long);
  // Three parameters have the indexes 0 to 2, so 5, -1 and the first one past the end, 3, are
  // refused.
  EXPECT_EQ(q.SetParam(5, 7), DB_FAILURE);
  EXPECT_EQ(q.SetParam(-1, 7), DB_FAILURE);
  EXPECT_EQ(q.SetParamString(3, "x"), DB_FAILURE);
  // A refused call must not mark one of the real parameters as set, or Execute would later run
  // with a value nobody gave.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Param(i)->initialised, 0);

  // A long of -1 goes as a missing argument: the column becomes NULL.
  DBQuery parent("Part_SetParent");
  parent.SetParam(0, -1);
  parent.SetParam(1, 70004);
  ASSERT_EQ(parent.Execute(), DB_SUCCESS);
  DBQuery read("Part_SelectParentPartID");
  read.SetParam(0, 70004);
  DBRecordset rs;
  ASSERT_EQ(read.Open(&rs), DB_SUCCESS);
  DbVariant* v = rs.GetFirstValue();
  // The pointer tells a NULL column from a missing row: the row of part 70004 is there, so a
  // variant comes back, of the null kind, and the caller has to free it.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->vt, dao::kVtNull);
  DbFreeVariant(v);
}

TEST_F(OpenDb, TextAndDateParametersAndTheirLimits) {
  ASSERT_TRUE(DbLocalDb()->Run("INSERT INTO SavedQuery VALUES ('T_Names', 'SELECT ?1 AS t, ?2 AS d')", {}, nullptr));
  // Each row gives the query's name, the parameter's index, its name and its type number. The
  // checks below show 10 read as a text and 8 as a timestamp.
  ASSERT_TRUE(DbLocalDb()->Run("INSERT INTO SavedQueryParam VALUES ('T_Names', 0, 'Name', 10), ('T_Names', 1, 'When', 8)",
                               {}, nullptr));
  DBQuery q("T_Names");
  ASSERT_EQ(q.ParamCount(), 2);
  EXPECT_EQ(q.Param(0)->kind, DBPT_String);
  EXPECT_EQ(q.Param(1)->kind, DBPT_TimeStamp);
  // Quotes and SQL in a text are only a value; a text is kept to 255 characters.
  std::string hostile = "x'); DROP TABLE Part; --" + std::string(300, 'y');
  // The text has 324 characters, 24 of SQL and 300 times y. What arrives is the SQL with the first
  // 231 y's, 255 in all.
  q.SetParamString(0, hostile.c_str());
  q.SetParamTimestamp(1, DbTimestamp{2001, 6, 14, 20, 30, 45, 0});
  DBRecordset rs;
  ASSERT_EQ(q.Open(&rs), DB_SUCCESS);
  // The buffer is larger than 255, so the cut seen below comes from the parameter and not from the
  // binding.
  char text[300];
  int32_t textStatus = 0;
  rs.BindText(0, text, sizeof text, &textStatus);
  DbTimestamp ts{};
  int32_t tsStatus = 0;
  rs.BindTimestamp(1, &ts, &tsStatus);
  ASSERT_EQ(rs.Fetch(0), DB_SUCCESS);
  // For a text the status is its length; for the timestamp below, 0 means that a value was read.
  EXPECT_EQ(textStatus, 255);
  EXPECT_EQ(std::string(text), hostile.substr(0, 255));
  EXPECT_EQ(tsStatus, 0);
  EXPECT_EQ(ts.year, 2001);
  EXPECT_EQ(ts.minute, 30);
  EXPECT_EQ(ts.second, 0);  // the seconds are not passed
  // The Part table still answers, so the DROP inside the text was never run as a statement.
  EXPECT_EQ(DbPartExists(70001), DB_SUCCESS);
}

TEST_F(OpenDb, FaultsInQueriesAreFatalReports) {
  // The catcher has to live through the whole test. It collects the text of each fatal report, and
  // the four faults below raise the size from 1 to 4, one at a time.
  FatalCatcher catcher;
  {
    DBQuery missing("No_Such_Query");
    EXPECT_FALSE(missing.IsOpen());
    // Execute on a query that did not open fails quietly: the size checked next is still 1, from
    // the constructor's report.
    EXPECT_EQ(missing.Execute(), DB_FAILURE);
  }
  ASSERT_EQ(FatalCatcher::texts().size(), 1u);
  // Only the beginning and the end of the message are compared; what stands between the brackets
  // is left open.
  EXPECT_NE(FatalCatcher::texts()[0].find("Internal Error#0 DBQuery("), std::string::npos);
  EXPECT_NE(FatalCatcher::texts()[0].find(") DB ERROR: query No_Such_Query not found in db"), std::string::npos);
  {
    DBQuery unset("Part_SetStatus");
    // Parameters 1 and 2 stay unset, and the report names the first of them. Execute has to notice
    // this itself, before it runs the statement.
    unset.SetParam(0, 1);
    EXPECT_EQ(unset.Execute(), DB_FAILURE);
  }
  ASSERT_EQ(FatalCatcher::texts().size(), 2u);
  EXPECT_EQ(FatalCatcher::texts()[1], "Part_SetStatus, Parameter defined but not initialized, index 1 type DBPT_Long");
  ASSERT_TRUE(DbLocalDb()->Run("INSERT INTO SavedQuery VALUES ('T_Money', 'SELECT ?1')", {}, nullptr));
  // Type 5 has no parameter kind here, so the constructor reports it and the query stays closed.
  ASSERT_TRUE(DbLocalDb()->Run("INSERT INTO SavedQueryParam VALUES ('T_Money', 0, 'Price', 5)", {}, nullptr));
  {
    DBQuery money("T_Money");
    EXPECT_FALSE(money.IsOpen());
  }
  ASSERT_EQ(FatalCatcher::texts().size(), 3u);
  EXPECT_EQ(FatalCatcher::texts()[2], "unsupported dbparam type");
  DbCloseLocalDatabase();
  {
    // The constructor alone makes this report; no call on the object is needed.
    DBQuery none("Player_Validate");
  }
  ASSERT_EQ(FatalCatcher::texts().size(), 4u);
  EXPECT_EQ(FatalCatcher::texts()[3], "No database open for query Player_Validate");
}

TEST_F(OpenDb, RecordsetFetchRules) {
  ASSERT_EQ(DbExecSql("UPDATE Brand SET PicName = NULL WHERE BrandID = 2;"), DB_SUCCESS);
  DbDaoRecordset* raw = nullptr;
  ASSERT_EQ(DbSelect("SELECT BrandID, Brand, PicName FROM Brand WHERE BrandID <= 3 ORDER BY BrandID;", &raw), DB_SUCCESS);
  DBRecordset rs;
  // The recordset from DbSelect belongs to the caller until this line hands it to rs. From here on
  // it must not be closed through raw as well.
  rs.Attach(std::unique_ptr<DbDaoRecordset>(raw));
  uint32_t id = 0;
  // Four bytes are too few for the seven-character brand of the first row, while pic below has
  // room for its text and a terminator.
  char name[4];
  char pic[8];
  int32_t st[3];
  ASSERT_EQ(rs.BindULong(0, &id, &st[0]), DB_SUCCESS);
  ASSERT_EQ(rs.BindText(1, name, sizeof name, &st[1]), DB_SUCCESS);
  ASSERT_EQ(rs.BindText(2, pic, sizeof pic, &st[2]), DB_SUCCESS);
  EXPECT_EQ(rs.HighestColumn(), 2);
  EXPECT_EQ(rs.GetRecordCount(), 3);

  // Over-long text: cut at the size, no terminator, the full length as status.
  ASSERT_EQ(rs.Fetch(0), DB_SUCCESS);
  EXPECT_EQ(id, 1u);
  // The length is given because a cut text fills the buffer to its last byte; reading it as a C
  // string would run past the end.
  EXPECT_EQ(std::string(name, 4), "Corv");
  EXPECT_EQ(st[1], 7);
  EXPECT_STREQ(pic, "corv");
  EXPECT_EQ(st[2], 4);
  // A NULL text: empty, status -1.
  ASSERT_EQ(rs.Fetch(1), DB_SUCCESS);
  EXPECT_EQ(pic[0], '\0');
  // The second row's PicName was set to NULL above. Its number column has status 0, so each status
  // speaks for its own column.
  EXPECT_EQ(st[2], -1);
  EXPECT_EQ(st[0], 0);
  // No such row: every status -1 and the destinations -1.
  EXPECT_EQ(rs.Fetch(3), DB_FAILURE);
  EXPECT_EQ(st[0], -1);
  EXPECT_EQ(id, 0xFFFFFFFFu);

  // The column is found without regard to case, and row 2 is the third row. The failed fetch just
  // before does not disturb this direct read.
  DbVariant* v = rs.GetValueByName("brand", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->text, "Ostrix");
  DbFreeVariant(v);
  // A column that does not exist gives a null pointer, by index as by name, so there is no variant
  // to free.
  EXPECT_EQ(rs.GetValue(7, 0), nullptr);
  EXPECT_EQ(rs.GetValueByName("nothing", 0), nullptr);
  EXPECT_EQ(rs.FetchFirstULong(), 1u);
}

// Statements, their descriptions and the saved queries are kept between runs: a run again must
// still read the rows, the query text and the columns as they stand now.
TEST_F(OpenDb, QueriesRunAgainSeeWhatChanged) {
  dao::Database* db = DbLocalDb();
  ASSERT_TRUE(db->Run("CREATE TABLE Probe (A INTEGER, B TEXT)", {}, nullptr));
  ASSERT_TRUE(db->Run("INSERT INTO Probe VALUES (1, 'one'), (2, 'two')", {}, nullptr));
  // The star matters: the column added later can only appear if the text is described anew and not
  // taken from the first run.
  ASSERT_TRUE(db->SetQuerySql("T_Probe", "SELECT * FROM Probe ORDER BY A"));
  std::unique_ptr<dao::QueryDef> q = db->OpenQuery("T_Probe");
  ASSERT_TRUE(q);
  std::unique_ptr<dao::Recordset> rs = q->OpenRecordset();
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->FieldCount(), 2);

  // New rows, and a new column: the same text read again has both.
  ASSERT_TRUE(db->Run("ALTER TABLE Probe ADD COLUMN C INTEGER DEFAULT 7", {}, nullptr));
  ASSERT_TRUE(db->Run("INSERT INTO Probe (A, B) VALUES (3, 'three')", {}, nullptr));
  // Requery works on the recordset already held and must replace both its rows and its columns,
  // which each go from two to three.
  ASSERT_TRUE(rs->Requery(*q));
  EXPECT_EQ(rs->RecordCount(), 3);
  ASSERT_EQ(rs->FieldCount(), 3);
  EXPECT_EQ(rs->FieldName(2), "C");
  ASSERT_TRUE(rs->MoveTo(2));
  EXPECT_EQ(rs->Field(1)->text, "three");
  // The insert gave no value for C, so the third row holds the column's default, 7.
  EXPECT_EQ(rs->Field(2)->i4, 7);
  // The rows can still be written back, to the right column.
  ASSERT_TRUE(rs->SetField(2, dao::Variant::Long(9)));
  // The sqlite3 program opens the file itself, so a 9 here proves that the write reached the
  // database and not just the recordset in memory.
  EXPECT_EQ(Sqlite3(db->Path(), "SELECT C FROM Probe WHERE A = 3"), "9\n");

  // A saved query given a new text is opened with it.
  ASSERT_TRUE(db->SetQuerySql("T_Probe", "SELECT B FROM Probe WHERE A = 2"));
  q = db->OpenQuery("T_Probe");
  ASSERT_TRUE(q);
  rs = q->OpenRecordset();
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->FieldCount(), 1);
  EXPECT_EQ(rs->Field(0)->text, "two");

  // A query that fails leaves an empty recordset, not the rows of the last run.
  ASSERT_TRUE(db->Run("DROP TABLE Probe", {}, nullptr));
  EXPECT_FALSE(rs->Requery(*q));
  EXPECT_EQ(rs->RecordCount(), 0);
  // After the failed run Field gives a null pointer, so a caller has to test it before reading a
  // value.
  EXPECT_EQ(rs->Field(0), nullptr);
  EXPECT_TRUE(db->DeleteQuery("T_Probe"));
  EXPECT_FALSE(db->OpenQuery("T_Probe"));
}

// How often a statement of this connection whose text starts with `prefix` has run.
int Runs(sqlite3* db, const std::string& prefix) {
  int runs = 0;
  // Passing a null statement starts the walk over the connection's prepared statements, and rfind
  // at position 0 tests for the prefix. The last argument 0 leaves SQLite's run counter as it is,
  // so two calls can be compared.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    if (std::string(sqlite3_sql(s)).rfind(prefix, 0) == 0) runs += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
  return runs;
}

TEST_F(OpenDb, LiteralStatementsKeepTheSavedQueriesRead) {
  dao::Database* db = DbLocalDb();
  const std::string lookup = "SELECT SqlText FROM SavedQuery";
  // Both queries are opened once before counting, so that the lookups they need at first do not
  // fall into the measured part.
  ASSERT_TRUE(db->OpenQuery("Part_InsertNew"));
  ASSERT_TRUE(db->OpenQuery("Part_SetParent"));
  const int before = Runs(db->Handle(), lookup);
  for (int i = 0; i < 3; ++i) {
    // DbExecSql stores its text in the row 'tmp' of SavedQuery, so each pass changes the very
    // table the kept queries come from. That write must not throw them away, or every literal
    // statement would cost new lookups.
    ASSERT_EQ(DbExecSql("UPDATE Player SET BankBalance = 100 WHERE PlayerID = 5001;"), DB_SUCCESS);
    ASSERT_TRUE(db->OpenQuery("Part_InsertNew"));
    ASSERT_TRUE(db->OpenQuery("Part_SetParent"));
  }
  EXPECT_EQ(Runs(db->Handle(), lookup), before);
  // A query given a new text opens with it, read or not; a change to the rows of the saved
  // queries by any other statement still makes them be read again.
  ASSERT_TRUE(db->SetQuerySql("Part_SetParent", "SELECT 1"));
  EXPECT_EQ(db->OpenQuery("Part_SetParent")->Sql(), "SELECT 1");
  // This update goes around SetQuerySql, so the database has to notice by itself that its kept
  // text, SELECT 1, is out of date.
  ASSERT_TRUE(db->Run("UPDATE SavedQuery SET SqlText = 'SELECT 2' WHERE Name = 'Part_SetParent'", {}, nullptr));
  EXPECT_EQ(db->OpenQuery("Part_SetParent")->Sql(), "SELECT 2");
}

TEST_F(OpenDb, BatchesWriteTheirRowsAsOneTransaction) {
  // The path is for the sqlite3 program, a connection of its own that sees committed rows only.
  // This makes it the test of when a batch commits.
  const std::string path = DbLocalDb()->Path();
  auto partsOf = [&](int owner) {
    return Sqlite3(path, "SELECT count(*) FROM Part WHERE OwnerID = " + std::to_string(owner));
  };
  auto insert = [](int id, int owner) {
    return DbExecSqlArgs("INSERT INTO Part (PartID, BrandedPartID, OwnerID) VALUES (?1, 6101, ?2);",
                         {dao::Variant::Long(id), dao::Variant::Long(owner)});
  };
  {
    DbBatch outer;
    ASSERT_EQ(insert(400001, 7001), DB_SUCCESS);
    {
      DbBatch inner;
      // Part 400002 goes in here, and the second try with the same number is refused while the
      // transaction stays open with both good rows.
      ASSERT_EQ(insert(400002, 7001), DB_SUCCESS);
      // A failing row leaves the others of the batch.
      EXPECT_EQ(insert(400002, 7001), DB_FAILURE);
    }
    // The inner batch's end commits nothing: another connection sees no row yet, this one all.
    EXPECT_EQ(partsOf(7001), "0\n");
    DbDaoRecordset* rs = nullptr;
    ASSERT_EQ(DbSelect("SELECT PartID FROM Part WHERE OwnerID = 7001;", &rs), DB_SUCCESS);
    EXPECT_EQ(DbRecordCount(rs), 2);
    DbCloseRecordset(rs);
  }
  // The outer batch has ended and committed 400001 and 400002; the refused duplicate adds nothing.
  EXPECT_EQ(partsOf(7001), "2\n");
  // Without a batch each statement is its own.
  ASSERT_EQ(insert(400003, 7002), DB_SUCCESS);
  EXPECT_EQ(partsOf(7002), "1\n");
}

TEST(DbRecordsetTest, BindingSlotsAndColumns) {
  DBRecordset rs;
  uint32_t d;
  int32_t s;
  EXPECT_EQ(rs.HighestColumn(), -1);
  // A column of -1 marks a slot without a binding.
  EXPECT_EQ(rs.Slot(0).column, -1);
  EXPECT_EQ(rs.BindULong(112, &d, &s), DB_FAILURE);
  EXPECT_EQ(rs.BindULong(-1, &d, &s), DB_FAILURE);
  // The columns repeat from 0 to 4, so one column may be bound many times. All slots can still be
  // filled, which shows that the two refused calls above used none.
  for (int i = 0; i < kDbRecordsetSlots; ++i) ASSERT_EQ(rs.BindULong(i % 5, &d, &s), DB_SUCCESS);
  EXPECT_EQ(rs.BindULong(0, &d, &s), DB_FAILURE);
  EXPECT_EQ(rs.HighestColumn(), 4);
  EXPECT_EQ(rs.ClearBindings(), DB_SUCCESS);
  // Slots fill in the order of the calls, not by column: after clearing, column 3 lands in slot 0.
  EXPECT_EQ(rs.BindFloat(3, reinterpret_cast<float*>(&d), &s), DB_SUCCESS);
  EXPECT_EQ(rs.Slot(0).cType, DB_C_REAL);
  EXPECT_EQ(rs.Slot(0).size, 4);
  // Without a recordset nothing is counted or read.
  EXPECT_EQ(rs.GetRecordCount(), 0);
  EXPECT_EQ(rs.FetchFirstULong(), 0u);
  EXPECT_EQ(rs.Fetch(0), DB_FAILURE);
}

TEST_F(OpenDb, LiteralSqlThroughTheTemporaryQuery) {
  // The temporary query exists while the database is open and holds the last text.
  EXPECT_TRUE(DbLocalDb()->QueryExists("tmp"));
  ASSERT_EQ(DbExecSql("UPDATE Player SET BankBalance = 100 WHERE PlayerID = 5001;"), DB_SUCCESS);
  EXPECT_EQ(Sqlite3(DbLocalDb()->Path(), "SELECT SqlText FROM SavedQuery WHERE Name='tmp'"),
            "UPDATE Player SET BankBalance = 100 WHERE PlayerID = 5001;\n");
  EXPECT_EQ(Sqlite3(DbLocalDb()->Path(), "SELECT BankBalance FROM Player WHERE PlayerID=5001"), "100\n");
  EXPECT_EQ(DbExecSql("UPDATE Nowhere SET x = 1;"), DB_FAILURE);
  // Part 70001 exists already, so the insert breaks the key and comes back as a failure code, like
  // the unknown table above.
  EXPECT_EQ(DbExecSql("INSERT INTO Part (PartID, BrandedPartID) VALUES (70001, 1);"), DB_FAILURE);

  DbDaoRecordset* rs = nullptr;
  ASSERT_EQ(DbSelect("SELECT Persona, BankBalance, LastLoggedIn, DLNumber FROM Player WHERE PlayerID = 5001;", &rs), DB_SUCCESS);
  char persona[32];
  uint32_t balance = 0;
  int16_t shortBalance = 0;
  DbTimestamp last{};
  // The buffer starts with text, so the check for an empty string proves that the NULL was written
  // to it.
  char dl[8] = "zz";
  int32_t st[5];
  // These bindings belong to no recordset: DbFetchRow fills whatever is bound at that moment.
  // Clear them before binding for a new statement, or the fetch also writes to the old
  // destinations.
  DbClearBindings();
  ASSERT_EQ(DbBindColumn(0, DB_C_TEXT, persona, sizeof persona, &st[0]), DB_SUCCESS);
  ASSERT_EQ(DbBindColumn(1, DB_C_ULONG, &balance, 4, &st[1]), DB_SUCCESS);
  // Column 1 is bound a second time, as a short, and one fetch fills both destinations with 100.
  ASSERT_EQ(DbBindColumn(1, DB_C_SHORT, &shortBalance, 2, &st[2]), DB_SUCCESS);
  ASSERT_EQ(DbBindColumn(2, DB_C_TIMESTAMP, &last, sizeof last, &st[3]), DB_SUCCESS);
  ASSERT_EQ(DbBindColumn(3, DB_C_TEXT, dl, sizeof dl, &st[4]), DB_SUCCESS);
  EXPECT_EQ(DbFetchRow(rs, 0), DB_SUCCESS);
  EXPECT_STREQ(persona, "Demo Driver");
  EXPECT_EQ(balance, 100u);
  EXPECT_EQ(shortBalance, 100);
  EXPECT_EQ(last.year, 2000);
  EXPECT_EQ(st[4], -1);  // NULL: first byte cleared
  EXPECT_EQ(dl[0], '\0');
  EXPECT_EQ(DbRecordCount(rs), 1);
  EXPECT_EQ(DbFetchFirstULong(rs), 0u);  // a text is no number
  DbCloseRecordset(rs);
  DbClearBindings();
  // The shared table takes kDbGlobalSlots bindings and refuses the next. It is cleared afterwards
  // so that a later user does not find it full.
  for (int i = 0; i < kDbGlobalSlots; ++i) ASSERT_EQ(DbBindColumn(0, DB_C_LONG, &balance, 4, &st[0]), DB_SUCCESS);
  EXPECT_EQ(DbBindColumn(0, DB_C_LONG, &balance, 4, &st[0]), DB_FAILURE);
  DbClearBindings();
  EXPECT_EQ(DbSelect("SELECT nonsense FROM", &rs), DB_FAILURE);
  // A failed select sets the pointer to null. Before the call it still held the address of the
  // recordset closed above, which must not be closed twice.
  EXPECT_EQ(rs, nullptr);
}

TEST_F(OpenDb, FieldWritesOnlyThroughOneTable) {
  DbDaoRecordset* rs = nullptr;
  ASSERT_EQ(DbSelect("SELECT DamageInfo FROM Vehicle WHERE ( VehicleID = 70001 );", &rs), DB_SUCCESS);
  // The zero at the front and the bytes above 0x7F would not survive being handled as a text, so
  // they show that the field is written as bytes.
  const std::vector<uint8_t> blob = {0, 1, 2, 0xFF, 0x80};
  EXPECT_EQ(DbSetFieldValue(rs, 0, 0, DbVariant::Bytes(blob)), DB_SUCCESS);
  // The recordset has one row and one column, so an index of 1 in either place is refused.
  EXPECT_EQ(DbSetFieldValue(rs, 1, 0, DbVariant::Null()), DB_FAILURE);
  EXPECT_EQ(DbSetFieldValue(rs, 0, 1, DbVariant::Null()), DB_FAILURE);
  DbCloseRecordset(rs);
  EXPECT_EQ(Sqlite3(DbLocalDb()->Path(), "SELECT hex(DamageInfo) FROM Vehicle WHERE VehicleID=70001"), "000102FF80\n");

  ASSERT_EQ(DbSelect("SELECT DamageInfo FROM Vehicle WHERE VehicleID = 70001;", &rs), DB_SUCCESS);
  DbVariant* v = DbGetFirstFieldValue(rs);
  uint32_t count = 0;
  const uint8_t* data = nullptr;
  // The data pointer is to be used only between access and unaccess, and the variant freed after
  // that. The comparison below makes its own copy in between.
  ASSERT_EQ(DbArrayAccess(v, &count, &data), DB_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(data, data + count), blob);
  EXPECT_EQ(DbArrayUnaccess(v), DB_SUCCESS);
  DbFreeVariant(v);
  DbCloseRecordset(rs);

  // A joined recordset, and an empty one, are not written.
  ASSERT_EQ(DbSelect("SELECT Part.Damage, BrandedPart.PartName FROM Part INNER JOIN BrandedPart ON "
                     "Part.BrandedPartID = BrandedPart.BrandedPartID;",
                     &rs),
            DB_SUCCESS);
  EXPECT_EQ(DbSetFieldValue(rs, 0, 0, DbVariant::Long(1)), DB_FAILURE);
  DbCloseRecordset(rs);
  ASSERT_EQ(DbSelect("SELECT Damage FROM Part WHERE PartID = 1;", &rs), DB_SUCCESS);
  // With no row to write the answer is 0, which is neither the success nor the failure code, so a
  // caller must not test for DB_FAILURE alone.
  EXPECT_EQ(DbSetFieldValue(rs, 0, 0, DbVariant::Long(1)), 0);
  EXPECT_EQ(DbGetFirstFieldValue(rs), nullptr);
  DbCloseRecordset(rs);
}

TEST(DbVariantTest, Conversions) {
  // The two by-reference variants point at i2 and r8, so these locals have to outlive the cases.
  int16_t i2 = -7;
  double r8 = 9.75;
  DbVariant byRef;
  byRef.vt = dao::kVtR8 | dao::kVtByRef;
  byRef.ref = &r8;
  DbVariant refI2;
  refI2.vt = dao::kVtI2 | dao::kVtByRef;
  refI2.ref = &i2;
  // Sets the kind and lets the setter fill the member that goes with it; a kind that does not
  // match the filled member would make the conversion read another one.
  auto make = [](uint16_t vt, auto setter) {
    DbVariant v;
    v.vt = vt;
    setter(v);
    return v;
  };
  struct Case {
    DbVariant v;
    int32_t asInt;
    double asReal;
    // The Cy conversion differs in one kind only: a currency counts ten-thousandths, so 123456
    // gives 12.3456 here and 0 in the other two.
    double asRealCy;
  };
  // Whole numbers are cut toward zero, -2.75 to -2 and 9.75 to 9, and 1e12 stops at INT32_MAX. A
  // date has a real value but no integer one, and the text "12" is not parsed.
  const Case cases[] = {
      {DbVariant::Long(-42), -42, -42, -42},
      {make(dao::kVtI2, [](DbVariant& v) { v.i2 = 300; }), 300, 300, 300},
      {make(dao::kVtR4, [](DbVariant& v) { v.r4 = -2.75f; }), -2, -2.75, -2.75},
      {DbVariant::Real(1e12), INT32_MAX, 1e12, 1e12},
      {make(dao::kVtUi1, [](DbVariant& v) { v.ui1 = 200; }), 200, 200, 200},
      {make(dao::kVtI1, [](DbVariant& v) { v.i1 = -5; }), -5, -5, -5},
      {DbVariant::Date(36892.5), 0, 36892.5, 36892.5},
      {make(dao::kVtCy, [](DbVariant& v) { v.cy = 123456; }), 0, 0, 12.3456},
      {DbVariant::Text("12"), 0, 0, 0},
      {DbVariant::Null(), 0, 0, 0},
      {DbVariant::Missing(), 0, 0, 0},
      {byRef, 9, 9.75, 9.75},
      {refI2, -7, -7, -7},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DbVariantToInt(&cases[i].v), cases[i].asInt);
    EXPECT_DOUBLE_EQ(DbVariantToReal(&cases[i].v), cases[i].asReal);
    EXPECT_DOUBLE_EQ(DbVariantToRealCy(&cases[i].v), cases[i].asRealCy);
  }
  EXPECT_EQ(DbVariantToInt(nullptr), 0);
  uint32_t count = 9;
  EXPECT_EQ(DbArrayAccess(&cases[0].v, &count), DB_FAILURE);
  DbVariant empty = DbVariant::Bytes({});
  EXPECT_EQ(DbArrayAccess(&empty, &count), DB_FAILURE);
  // Neither failed access touched the count, so after a failure it holds whatever the caller had
  // put there. An empty byte array fails just as a number does.
  EXPECT_EQ(count, 9u);
}

TEST(DbDateTest, PartsTextAndValueAgree) {
  // The cases cover day zero, a half day, a date before 1970 in the last second of its day, and a
  // leap day.
  const int cases[][6] = {{1899, 12, 30, 0, 0, 0}, {2001, 1, 1, 12, 0, 0}, {1969, 9, 1, 23, 59, 59}, {2024, 2, 29, 6, 5, 4}};
  for (const auto& c : cases) {
    double d = dao::DateFromParts(c[0], c[1], c[2], c[3], c[4], c[5]);
    int p[6];
    dao::DateToParts(d, p);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], c[i]) << c[0] << "-" << c[1] << "-" << c[2];
    double back = 0;
    ASSERT_TRUE(dao::DateFromText(dao::DateToText(d), &back));
    // A second is about 0.0000116 of a day, so this tolerance allows rounding but no lost second.
    EXPECT_NEAR(back, d, 1e-9);
  }
  EXPECT_DOUBLE_EQ(dao::DateFromParts(1899, 12, 30, 0, 0, 0), 0.0);
  // Whole days count from 30 December 1899, and the fraction is the time of day: 36892 days and a
  // half for noon.
  EXPECT_DOUBLE_EQ(dao::DateFromParts(2001, 1, 1, 12, 0, 0), 36892.5);
  double d;
  EXPECT_FALSE(dao::DateFromText("Corvane", &d));
  EXPECT_FALSE(dao::DateFromText("2001-13-01", &d));
}

TEST(DbWorkingCopyTest, CopyOpenAndTheCommandLineProgram) {
  dblocal::Install install;
  DbMemInit();
  ASSERT_EQ(DbCreateLocalCopy(), 1);
  ASSERT_EQ(DbOpenLocal(install.WorkingCopy().c_str()), DB_SUCCESS);
  EXPECT_EQ(gDbService.ownerA, 9u);
  EXPECT_EQ(gDbService.ownerB, 13u);
  // Closing comes before the files are examined, as it is the close that removes the temporary
  // query.
  DbCloseLocalDatabase();
  DbFreeTireAux();
  // Both files open in the sqlite3 program with their tables and saved queries; the temporary
  // query is gone from the closed copy.
  for (const std::string& file : {dblocal::ShippedDb(), install.WorkingCopy()}) {
    SCOPED_TRACE(file);
    std::string tables = Sqlite3(file, ".tables");
    for (const char* t : {"Part", "BrandedPart", "VehicleRecords", "VehicleHistory", "SavedQuery", "StockAssembly"})
      EXPECT_NE(tables.find(t), std::string::npos) << t;
    std::string queries = Sqlite3(file, "SELECT Name FROM SavedQuery ORDER BY Name");
    // The newline in the searched text pins the end of the name, so a longer name that begins the
    // same way does not count.
    EXPECT_NE(queries.find("Part_SelectENew\n"), std::string::npos);
    EXPECT_NE(queries.find("StockAssembly_SelectAPT\n"), std::string::npos);
    EXPECT_EQ(queries.find("tmp\n"), std::string::npos);
    EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check"), "ok\n");
  }
  // The shipped file itself is never opened for writing.
  EXPECT_EQ(Sqlite3(dblocal::ShippedDb(), "SELECT count(*) FROM SavedQuery WHERE Name='tmp'"), "0\n");
}

TEST(DbWorkingCopyTest, FailuresAreReported) {
  dblocal::Install install;
  DbMemInit();
  std::vector<std::pair<std::string, std::string>> boxes;
  host::SetMessageBoxHandler([&](const std::string& text, const std::string& caption, unsigned) {
    // The handler receives the text first and the caption second, but the pairs keep the caption
    // first, as the checks below read them.
    boxes.emplace_back(caption, text);
    return host::kIdOk;
  });
  // A copy that fails for want of room or rights: the low-disk warning (here the working copy's
  // folder is a file).
  testsupport::WriteFile(install.env.path("SaveData/DB"), "in the way");
  EXPECT_EQ(DbCreateLocalCopy(), 0);
  // The blocking file goes away so that the next attempt fails for the missing shipped database
  // alone.
  std::filesystem::remove(install.env.path("SaveData/DB"));
  // No shipped database: the warning says so rather than blaming the disk.
  std::filesystem::remove(install.env.path("Data/DB/Online.MDB"));
  EXPECT_EQ(DbCreateLocalCopy(), 0);
  // The handler refers to the local list of boxes, so it is taken out before that list ends.
  host::SetMessageBoxHandler({});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, "Warning");
  // Searching from position 0 only compares the beginning, so the rest of the low-disk text is
  // free to differ.
  EXPECT_EQ(boxes[0].second.rfind("Caldrevo was unable to create the local database. Your hard drive", 0), 0u);
  EXPECT_EQ(boxes[1].first, "Warning");
  EXPECT_EQ(boxes[1].second,
            "Caldrevo was unable to create the local database: the file Online.MDB is missing.\n"
            "Please reinstall Caldrevo.");

  // Not a database, and no file at all: refused, nothing created.
  testsupport::WriteFile(install.env.path("junk.MDB"), "this is not a database");
  EXPECT_EQ(DbOpenLocal(install.env.path("junk.MDB").c_str()), DB_FAILURE);
  EXPECT_EQ(DbOpenLocal(install.env.path("none.MDB").c_str()), DB_FAILURE);
  // SQLite's plain open would make a missing file, so the refusal has to leave no empty database
  // behind.
  EXPECT_FALSE(std::filesystem::exists(install.env.path("none.MDB")));
  EXPECT_FALSE(DbLocalIsOpen());
  EXPECT_EQ(DbCreateEngine(), DB_SUCCESS);
  EXPECT_TRUE(DbEngineExists());
}

TEST(DbLogTest, WritesOnlyWhenSwitchedOnToTheSetFile) {
  testsupport::TempEnv env;
  const std::string file = env.path("logs/db.txt");
  // The log's path comes from this registry value, which is why the setting is made before the
  // first use of the log.
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "DbLogFile", file));
  EXPECT_EQ(DbLogPath(), file);
  DbLogSetEnabled(false);
  DbLog("not written %d\n", 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  DbLogSetEnabled(true);
  DbLog("%s %s(%d)\n", "line", "a", 2);
  // The log is closed before its file is read and removed.
  DbLogClose();
  // The exact match also shows that the line logged while the log was off was dropped and not kept
  // for later.
  EXPECT_EQ(testsupport::ReadFile(file), "line a(2)\n");
  DbRemoveLog();
  EXPECT_FALSE(std::filesystem::exists(file));
  DbLogSetEnabled(false);
}

}  // namespace
