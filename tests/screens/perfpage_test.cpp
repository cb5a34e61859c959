// The workshop's performance page on a page of the test's own (a "<PERFORMANCE>" list and a
// "<V_DYNO>" container with the three graph sets) over the demo texts: the rows of the three modes
// in both unit systems for two fixture records, checked against a Python reading of the same
// records (perfpage_rows.py); the labels and tips that follow the figures; the colours; the graphs'
// points, ranges and labels; the help box; and pages missing their parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "frontend/box_fixture.h"
#include "frontend/vdisplay.h"
#include "gui/glistbox.h"
#include "gui/gstatictext.h"
#include "screens/perfpage.h"
#include "support/paths.h"

namespace {

using boxtest::Str;
// Looks the key up in the text table the page draws from, so expected strings follow the loaded
// texts instead of being copied into the tests.
std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

// A record written word by word, little-endian, as the server stores it.
struct Record {
  // Starts as zero bytes, so word 0 is 0 and the page takes the record as invalid until a test
  // writes 1 there. The setters return the record for chaining.
  DbPerfSummary r{};
  Record() { std::memset(&r, 0, sizeof r); }
  // The word index times 4 gives the byte offset, and the shifts put the low byte first whatever
  // the host's own order: I(228, 0x01020304) writes 04 at byte 912. The index is not checked, so
  // it has to lie inside DbPerfSummary.
  Record& I(int word, int32_t v) {
    auto* b = reinterpret_cast<unsigned char*>(&r) + 4 * word;
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
    return *this;
  }
  // Moves the bit pattern, not the numeric value, through I, so that not-a-number, infinities and
  // -0.0 reach the record as they are.
  Record& F(int word, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return I(word, static_cast<int32_t>(u));
  }
};

// Before a change of parts. The mass and the drag force are values whose products round
// differently in single and double precision.
Record Before() {
  // Word 0 set to 1 makes the record valid.
  Record x;
  x.I(0, 1);
  // Two engine curves of 23 points, 500 rpm apart from 1000 rpm. Torque (from word 169) climbs
  // from 150 to 254.5 at k 11 and 12, then falls to 159.5; power (from word 194) rises steadily to
  // 153.5.
  for (int k = 0; k < 23; ++k) {
    x.F(169 + k, 150.0f + 9.5f * static_cast<float>(k < 12 ? k : 23 - k));
    x.F(194 + k, 16.0f + 6.25f * static_cast<float>(k));
  }
  x.F(217, 6.85f).F(219, 61.5f);
  // Six gear speeds are stored although word 228 below says 5, so the sixth is left out of the
  // rows until After raises the count to 6.
  const float gears[] = {14.2f, 23.8f, 33.1f, 42.6f, 51.9f, 60.3f};
  for (int k = 0; k < 6; ++k) x.F(222 + k, gears[k]);
  x.I(228, 5).F(229, 145.6f).I(230, 6000).F(231, 0.1196f).F(232, 0.0728f).F(233, 12.0f).F(234, 1.12f);
  x.F(235, 245.3f).I(236, 4500).F(237, 18.4f).F(238, 9.5f).F(239, 86.2f).F(240, 412.7f).F(241, 0.152f);
  x.F(242, 3.607f).F(243, 1217.2275390625f).F(244, 142.6f).F(245, 0.34f).F(246, 0.12f).F(247, 310.0f);
  x.F(248, 420.0f).F(249, 1180.5f).F(250, 201.3f).F(251, 0.35f).F(252, 4.2f).F(253, 0.62f).F(254, 0.55f);
  x.F(255, 11.2f).F(256, 0.0972f).F(257, 0.58f).F(258, 2.62f).F(259, 1.48f).F(260, 1.5f);
  // Two force curves over the slip angle. The first is negative, to show that the page draws
  // magnitudes; the second ends at 19 x 210.5 = 3999.5, just under the 4000 expected as the axis
  // end.
  for (int k = 0; k < 20; ++k) {
    x.F(261 + k, -180.0f * static_cast<float>(k));
    x.F(281 + k, 210.5f * static_cast<float>(k));
  }
  // Two forces growing with the square of the speed, one on each side of zero. At k 49 they reach
  // 264.11 and -96.04, which decides the rounded axis ends in the aero test.
  for (int k = 0; k < 50; ++k) {
    x.F(301 + k, 0.11f * static_cast<float>(k * k));
    x.F(351 + k, -0.04f * static_cast<float>(k * k));
  }
  x.I(401, 7200).I(402, 850);
  return x;
}

// After installing a heavier, stronger part: some figures better, some worse, some unchanged.
Record After() {
  // Words not overwritten here keep their earlier values, which is where the uncoloured rows come
  // from: word 253 stays 0.62 and word 402 stays 850. The curves are unchanged too, but the top
  // speed in word 219 rises from 61.5 to 63 and stretches the speed axis.
  Record x = Before();
  x.F(243, 1246.2578125f).F(217, 6.6f).F(219, 63.0f).I(228, 6).F(229, 158.2f).I(230, 6250);
  x.F(231, 0.1269f).F(232, 0.0772f).F(233, 7.0f).F(234, 0.95f).F(235, 262.0f).I(236, 4750).F(237, 19.9f);
  x.F(238, 10.2f).F(239, 88.0f).F(240, 455.1f).F(241, 0.149f).F(242, 3.535f).F(244, 148.1f).F(245, 0.33f);
  x.F(246, 0.14f).F(247, 335.0f).F(248, 440.0f).F(249, 1239.265625f).F(250, 198.0f).F(251, -0.08f);
  x.F(252, 3.9f).F(254, 0.57f).F(256, 0.1f).F(257, 0.59f).F(259, 1.5f).F(260, 1.52f).I(401, 7500);
  return x;
}

// Builds by name the widget tree PerfPage_Draw searches, then reads the result back from the list,
// graphs and labels. The pointers serve that reading, and the renaming in
// MissingPartsEndTheDrawing; this class deletes none of the widgets.
class PerfPage : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    // Many expectations compare the page's text with a lookup of the same key. Without loaded
    // texts both sides could be equally empty and agree, so a missing key stops the test here.
    ASSERT_NE(GFindTextId("kTxtGHPerfTopSpd6"), 0);
    // The units are a global option that outlives the test; TearDown puts the saved value back.
    savedUnits_ = gGameOptions.hud.units;
    holder_ = new GWidget(page_);
    list_ = Named(new GListBox(holder_), "<PERFORMANCE>");
    GUI* dyno = Named(new GWidget(holder_), "<V_DYNO>");
    power_ = Named(new GWidget(dyno), "<POWER>");
    handling_ = Named(new GWidget(dyno), "<HANDLING>");
    aero_ = Named(new GWidget(dyno), "<AERO>");
    tq_ = Named(new VGraph(power_), "<TQ>");
    hp_ = Named(new VGraph(power_), "<HP>");
    front_ = Named(new VGraph(handling_), "<FRONT>");
    drag_ = Named(new VGraph(aero_), "<DRAG>");
    // The three boxes carry the same six label names. They do not clash because Label searches
    // from one box at a time.
    for (GUI* box : {power_, handling_, aero_})
      for (const char* name : {"<HL>", "<VL>", "<MINY>", "<MAXY>", "<MINX>", "<MAXX>"}) Named(new GText(box), name);
  }
  void TearDown() override {
    gGameOptions.hud.units = savedUnits_;
    Boxes::TearDown();
  }
  // Returns the pointer with its own type, so that a widget can be created, named and stored in
  // one expression.
  template <typename W>
  static W* Named(W* w, const char* name) {
    w->SetName(GString(name));
    return w;
  }
  // 1 is metric and 0 imperial. Rows and graphs already drawn keep their units, so call this
  // before Draw.
  static void Units(bool metric) { gGameOptions.hud.units = static_cast<GameSetup_units>(metric ? 1 : 0); }
  // A null record stands for a car that is not there, which the page must tell apart from a record
  // whose word 0 is 0.
  void Draw(int mode, const Record* prev, const Record* cur) {
    PerfPage_Draw(holder_, mode, prev ? &prev->r : nullptr, cur ? &cur->r : nullptr);
  }
  // Columns are label, previous figure, current figure and unit. A missing cell and an empty text
  // both give "", so tests that need the difference ask GetItem for nullptr.
  std::string Cell(int row, int column) const {
    const GListItem* item = list_->GetItem(row, column);
    return item ? Str(item->mText) : "";
  }
  // The cell's data is the id of the row's help text; -1 marks a cell that does not exist.
  intptr_t Data(int row, int column) const {
    const GListItem* item = list_->GetItem(row, column);
    return item ? item->mData : -1;
  }
  // The tip is read from the label cell in column 0.
  std::string Tip(int row) const {
    const GListItem* item = list_->GetItem(row, 0);
    return item ? Str(item->mTipText) : "";
  }
  // Asks the page's handler directly for the current figure's cell. Column and row share one
  // argument, the column in the upper 16 bits: row 5 of column 2 is 0x20005. A result of 0 means
  // no colour of its own.
  uint32_t Colour(int row) const {
    return static_cast<uint32_t>(PerfPage_CellColor(list_, LEVENT_GETCOLOR, 0, (2 << 16) | row));
  }
  // The child is used without a null check, so the name has to be one that SetUp gave to a label
  // in this box.
  static std::string Label(GUI* box, const char* name) { return Str(box->FindChild(name)->GetText()); }

  GameSetup_units savedUnits_{};
  GWidget* holder_ = nullptr;
  GListBox* list_ = nullptr;
  GUI *power_ = nullptr, *handling_ = nullptr, *aero_ = nullptr;
  VGraph *tq_ = nullptr, *hp_ = nullptr, *front_ = nullptr, *drag_ = nullptr;
};

// ---- the rows ----

// Every row of the three modes, in both unit systems, with the fixture records as previous and
// current in both orders, alone and missing, against the script's own reading of the records.
TEST_F(PerfPage, RowsAgreeWithPythonReadingOfTheRecords) {
  // The file names are appended directly, which relies on TempDir ending in a slash.
  const std::string dir = testing::TempDir();
  const Record before = Before(), after = After();
  const std::string beforePath = dir + "perf_before.bin", afterPath = dir + "perf_after.bin";
  // Dumps each record's raw bytes for the script to read. The stream closes at the end of each
  // pass, so the files are complete before the script starts.
  for (const auto& [path, rec] : {std::pair{beforePath, &before}, std::pair{afterPath, &after}}) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&rec->r), sizeof rec->r);
  }
  struct Pair {
    const Record* prev;
    const Record* cur;
  };
  // After is the current record in three pairs and Before in two, so the gear rows come to 3 x 6 +
  // 2 x 5 = 28 per unit system. With 7 x 35 = 245 fixed rows that makes 273, and 546 over both
  // systems. A new pair changes the count expected below.
  const Pair pairs[] = {{&before, &after}, {&after, &before}, {nullptr, &after}, {nullptr, &before},
                        {&before, nullptr}, {nullptr, nullptr}, {&after, &after}};
  // Tells the records apart by address and gives "-" for a missing one, so the pairs must point at
  // these two locals and not at copies.
  auto pathOf = [&](const Record* r) { return r == &before ? beforePath : r == &after ? afterPath : std::string("-"); };
  const std::string rowsPath = dir + "perf_rows.txt";
  {
    // The inner scope closes this stream before the script is started; otherwise the last lines
    // could still be in its buffer.
    std::ofstream out(rowsPath);
    for (int metric = 0; metric < 2; ++metric) {
      Units(metric != 0);
      for (int mode = 0; mode < 3; ++mode)
        for (const Pair& p : pairs) {
          Draw(mode, p.prev, p.cur);
          // A C line names the mode, the units and the two record files, and the R lines after it
          // hold the rows drawn for that case. Tabs separate the fields because cells may contain
          // or end in spaces, such as "6.6 ".
          out << "C\t" << mode << "\t" << metric << "\t" << pathOf(p.prev) << "\t" << pathOf(p.cur) << "\n";
          for (int row = 0; row < list_->GetRowCount(); ++row) {
            char colour[16];
            std::snprintf(colour, sizeof colour, "%08x", Colour(row));
            out << "R\t" << Cell(row, 1) << "\t" << Cell(row, 2) << "\t" << Cell(row, 3) << "\t" << colour << "\n";
          }
        }
    }
  }
  // The script's error output is joined to its normal output, so a Python traceback appears in the
  // failure message.
  const std::string cmd = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/screens/perfpage_rows.py " +
                          rowsPath + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  // The output is read to its end before the pipe is closed, so the script is not cut off while
  // writing. A status of 0 means that it ran and exited without an error.
  EXPECT_EQ(pclose(p), 0) << output;
  // Per unit system 7 pairs of 7 + 12 + 16 rows, and the current record's gears (6 after, 5 before).
  EXPECT_NE(output.find("546 agree"), std::string::npos) << output;
}

// A few rows written out, so that a fault shows here without the script: single-precision
// products, the imperial factors, the colours by kind.
TEST_F(PerfPage, RowsWrittenOut) {
  const Record before = Before(), after = After();
  struct Case {
    int mode;
    bool metric;
    int row;
    const char* prev;
    const char* cur;
    const char* unit;
    uint32_t colour;
  };
  // Two of the expected strings rest on rounding. 6.85f is stored slightly below 6.85 and prints
  // as "6.8 ", and the drag of 1180.5 lies exactly on a half and prints as the even 1180. The
  // trailing space in the times, engine speeds and ratios belongs to the cell.
  for (const Case& c : {
           Case{0, true, 0, "1217", "1246", "kg", kPerfWorse},  // heavier is worse
           Case{0, false, 0, "2684", "2748", "lbs", kPerfWorse},  // the products in single precision
           Case{0, true, 2, "1180", "1239", "N", kPerfWorse},
           Case{0, false, 2, "265", "278", "lbs", kPerfWorse},
           Case{0, true, 5, "310", "335", "N", kPerfBetter},
           Case{1, true, 3, "62", "62", "%", 0},                  // unchanged
           Case{1, true, 4, "55", "57", "%", 0},                  // no direction
           Case{1, true, 5, "0.35", "-0.08", "", kPerfBetter},    // closer to neutral
           Case{1, false, 7, "36.7", "36.7", "ft", 0},
           Case{1, true, 8, "35.0", "36.0", "deg", kPerfBetter},
           Case{2, true, 1, "6.8 ", "6.6 ", "sec", kPerfBetter},
           Case{2, false, 3, "195", "212", "hp", kPerfBetter},
           Case{2, true, 4, "0.120", "0.127", "kW/kg", kPerfBetter},
           Case{2, false, 4, "0.073", "0.077", "hp/lb", kPerfBetter},
           Case{2, true, 5, "1.120", "0.950", "N/N", kPerfBetter},  // towards 1 from above to below
           Case{2, true, 7, "18.4", "19.9", "J/rpm", kPerfWorse},
           Case{2, false, 8, "413", "455", "cfm", kPerfBetter},
           Case{2, true, 8, "113", "124", "cc/s", kPerfBetter},
           Case{2, true, 9, "7200", "7500", "rpm", kPerfBetter},
           Case{2, true, 10, "850", "850", "rpm", 0},
           Case{2, true, 11, "6000 ", "6250 ", "rpm", 0},
           Case{2, false, 13, "3.61", "3.54", "lb x ft^2", kPerfBetter},
           Case{2, true, 14, "9.50:1 ", "10.20:1 ", "", kPerfBetter},
           Case{2, true, 16, "51", "51", "km/h", 0},
           Case{2, false, 16, "32", "32", "mph", 0},
       }) {
    // The units change from case to case, so they are set again before every drawing.
    Units(c.metric);
    Draw(c.mode, &before, &after);
    // Names the case in a failure, since all of them share the same four expectations.
    const std::string at = "mode " + std::to_string(c.mode) + (c.metric ? " metric" : " imperial") + " row " +
                           std::to_string(c.row);
    EXPECT_EQ(Cell(c.row, 1), c.prev) << at;
    EXPECT_EQ(Cell(c.row, 2), c.cur) << at;
    EXPECT_EQ(Cell(c.row, 3), c.unit) << at;
    EXPECT_EQ(Colour(c.row), c.colour) << at;
  }
}

TEST_F(PerfPage, LabelsTipsAndHelpIds) {
  const Record after = After();
  Units(true);
  Draw(kPerfModePower, nullptr, &after);
  // 16 fixed rows and the six gears of After. This is an assertion because the checks below index
  // rows up to 21.
  ASSERT_EQ(list_->GetRowCount(), 16 + 6);
  EXPECT_EQ(Cell(0, 0), Txt("kTxtWagMass"));
  EXPECT_EQ(Tip(0), Txt("kTxtWagMass_Tip"));
  // The help id sits in the unit cell as well as the label, so the help can be found from either.
  EXPECT_EQ(Data(0, 0), GFindTextId("kTxtGHWeight"));
  EXPECT_EQ(Data(0, 3), GFindTextId("kTxtGHWeight"));
  EXPECT_EQ(Data(0, 1), -1) << "no previous record: cell 1 stays empty";
  EXPECT_EQ(Cell(1, 0), Txt("kTxtWag0To100KPH"));
  EXPECT_EQ(Cell(2, 3), Txt("kTextHudKph"));
  EXPECT_EQ(Cell(7, 0), "Heat Rate");
  EXPECT_EQ(Tip(8), "Maximum recommended carburetor flow for the engine");
  EXPECT_EQ(Data(7, 0), GFindTextId("kTxtGHPerfHeatRate"));
  EXPECT_EQ(Data(8, 0), GFindTextId("kTxtGHPerfMaxCarbFlow"));
  EXPECT_EQ(Cell(14, 0), Txt("kTxtWagCompressionRatio"));
  EXPECT_EQ(list_->GetItem(14, 3), nullptr) << "a row without a unit has no unit cell";
  EXPECT_EQ(Cell(21, 0), Txt("kTxtWag6Speed"));
  EXPECT_EQ(Tip(21), Txt("kTxtWag6stSpeed_Tip"));
  EXPECT_EQ(Data(21, 0), GFindTextId("kTxtGHPerfTopSpd6"));

  Units(false);
  Draw(kPerfModePower, nullptr, &after);
  // The imperial label over the same 0 to 100 km/h time.
  EXPECT_EQ(Cell(1, 0), Txt("kTxtWag0To60MPH"));
  EXPECT_EQ(Tip(1), Txt("kTxtWag0To60MPH_Tip"));
  EXPECT_EQ(Cell(1, 2), "6.6 ");
  EXPECT_EQ(Cell(2, 3), Txt("kTextHudMph"));
  EXPECT_EQ(Cell(6, 3), Txt("kTxtLBFT"));

  // The speed named in the aero tips follows the units, 60 mph or 100 kph, so the tips are checked
  // again after the units change.
  Draw(kPerfModeAero, nullptr, &after);
  EXPECT_EQ(Tip(2), "The air's resistance at 60 mph");
  EXPECT_EQ(Tip(4), "The body's lift at 60 mph");
  Units(true);
  Draw(kPerfModeAero, nullptr, &after);
  EXPECT_EQ(Tip(2), "The air's resistance at 100 kph");
}

TEST_F(PerfPage, SteeringRowFollowsTheCurrentGradient) {
  // Before has a gradient of 0.35, and the current record differs from it in word 251 alone.
  Record prev = Before();
  struct Case {
    float gradient;
    const char* label;
    const char* tip;
    uint32_t colour;  // against a previous 0.35
  };
  // The sign chooses the label, while the colour compares distances from 0: -0.2 is nearer than
  // 0.35 and better, -0.4 is farther and worse. Exactly 0 keeps the understeer label but has a tip
  // of its own.
  for (const Case& c : {Case{0.5f, "kTxtWagUndersteer", "kTxtWagUndersteer_Tip2", kPerfWorse},
                        Case{0.2f, "kTxtWagUndersteer", "kTxtWagUndersteer_Tip2", kPerfBetter},
                        Case{-0.2f, "kTxtWagOversteer", "kTxtWagOversteer_Tip", kPerfBetter},
                        Case{-0.4f, "kTxtWagOversteer", "kTxtWagOversteer_Tip", kPerfWorse},
                        Case{0.0f, "kTxtWagUndersteer", "kTxtWagUndersteer_Tip", kPerfBetter}}) {
    Record cur = Before();
    cur.F(251, c.gradient);
    Draw(kPerfModeHandling, &prev, &cur);
    EXPECT_EQ(Cell(5, 0), Txt(c.label)) << c.gradient;
    EXPECT_EQ(Tip(5), Txt(c.tip)) << c.gradient;
    EXPECT_EQ(Colour(5), c.colour) << c.gradient;
  }
}

TEST_F(PerfPage, PowerTipWarnsOfWeakCars) {
  const std::string low = "WARNING: Vehicle has low power and may have difficulty climbing some steep hills.";
  const std::string none = "WARNING: Vehicle has insufficient power to climb some hills.";
  const std::string fine = Txt("kTxtWagEstMaxPower_Tip");
  struct Case {
    float hills;
    std::string tip;
  };
  // Both limits belong to the lower band: 5.0 still counts as insufficient and 10.0 as low, while
  // 10.5 gets the ordinary tip. A negative value falls into the lowest band.
  for (const Case& c : {Case{4.0f, none}, Case{5.0f, none}, Case{7.0f, low}, Case{10.0f, low},
                        Case{10.5f, fine}, Case{-1.0f, none}}) {
    Record cur = Before();
    cur.F(233, c.hills);
    Draw(kPerfModePower, nullptr, &cur);
    EXPECT_EQ(Tip(3), c.tip) << c.hills;
  }
  // A missing record must not be read as a hill figure of 0, which would bring up the strongest
  // warning.
  Draw(kPerfModePower, nullptr, nullptr);
  EXPECT_EQ(Tip(3), fine) << "without a car nothing is warned of";
}

TEST_F(PerfPage, GearRowsFollowTheCurrentGearCount) {
  const Record prev = Before();
  struct Case {
    int32_t gears;
    int rows;
  };
  // The count is held between 0 and 6: 8 gives six rows and -3 gives none. The previous record's
  // five gears have no influence.
  for (const Case& c : {Case{4, 4}, Case{6, 6}, Case{8, 6}, Case{0, 0}, Case{-3, 0}}) {
    Record cur = Before();
    cur.I(228, c.gears);
    Draw(kPerfModePower, &prev, &cur);
    // The same list is drawn repeatedly, so the exact count also shows that a drawing replaces the
    // earlier rows instead of adding to them.
    EXPECT_EQ(list_->GetRowCount(), 16 + c.rows) << c.gears;
    if (c.rows) {
      // The last gear row is row 19 for four gears and row 21 for six; these are the only non-zero
      // row counts among the cases.
      EXPECT_EQ(Cell(16 + c.rows - 1, 0), Txt(c.rows == 4 ? "kTxtWag4Speed" : "kTxtWag6Speed"));
    }
  }
  Draw(kPerfModePower, &prev, nullptr);
  EXPECT_EQ(list_->GetRowCount(), 16) << "the gears are the current car's";
}

TEST_F(PerfPage, FirstLoadAndReset) {
  const Record cur = After();
  Draw(kPerfModeAero, nullptr, &cur);
  ASSERT_EQ(list_->GetRowCount(), 7);
  // With nothing to compare against, the previous cell is not created at all and the current
  // figure stays uncoloured.
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(list_->GetItem(row, 1), nullptr) << row;
    EXPECT_FALSE(Cell(row, 2).empty()) << row;
    EXPECT_EQ(Colour(row), 0u) << row;
  }
  // After a reset both records are invalid (word 0 is 0): labels, units and tips only.
  Record invalid = After();
  // Only word 0 is cleared. The figures of After are still in the record, so empty cells show that
  // the page checks this word before using them.
  invalid.I(0, 0);
  Units(true);
  Draw(kPerfModeHandling, &invalid, &invalid);
  ASSERT_EQ(list_->GetRowCount(), 12);
  for (int row = 0; row < 12; ++row) {
    EXPECT_FALSE(Cell(row, 0).empty()) << row;
    EXPECT_FALSE(Tip(row).empty()) << row;
    EXPECT_EQ(list_->GetItem(row, 1), nullptr) << row;
    EXPECT_EQ(list_->GetItem(row, 2), nullptr) << row;
  }
  EXPECT_EQ(Cell(0, 3), "kg");
  // An invalid record must not leave points in the graph either.
  EXPECT_EQ(front_->GetRowCount(), 0u);
}

// Needs no page, as the comparison works on plain numbers. Kind 1 prefers the larger figure, -1
// the smaller, 2 the one nearer to 1 and 3 the one nearer to 0; the other kinds tried give no
// colour.
TEST(PerfPageColours, ComparisonKinds) {
  struct Case {
    int kind;
    float p, c;
    uint32_t want;
  };
  for (const Case& c : {
           // For kind 2 the side does not matter: 1.2 to 0.9 shrinks the distance from 0.2 to 0.1
           // and is better, and the way back is worse.
           Case{1, 10, 12, kPerfBetter}, Case{1, 12, 10, kPerfWorse}, Case{1, 5, 5, 0},
           Case{-1, 1300, 1250, kPerfBetter}, Case{-1, 1250, 1300, kPerfWorse},
           Case{2, 1.3f, 1.1f, kPerfBetter}, Case{2, 0.7f, 0.9f, kPerfBetter},   // towards 1 from either side
           Case{2, 1.2f, 0.9f, kPerfBetter}, Case{2, 0.9f, 1.2f, kPerfWorse},
           Case{2, 0.8f, 1.2f, kPerfWorse},                                       // as far off: worse
           Case{3, -0.3f, 0.1f, kPerfBetter}, Case{3, 0.1f, -0.3f, kPerfWorse},
           Case{0, 1, 2, 0}, Case{4, 1, 2, 0}, Case{-2, 1, 2, 0},
       }) {
    EXPECT_EQ(PerfPage_CompareColor(c.kind, c.p, c.c), c.want) << c.kind << " " << c.p << " -> " << c.c;
  }
}

TEST(PerfPageWords, ReadLittleEndianByIndex) {
  Record r;
  r.I(0, 1).I(228, 0x01020304).F(243, 1250.5f).I(410, -7);
  // The raw bytes are checked as well as the reader, so that a byte order mistaken in the same way
  // by the writer and PerfPage_Word would still show.
  auto* bytes = reinterpret_cast<const unsigned char*>(&r.r);
  EXPECT_EQ(bytes[4 * 228], 0x04);
  EXPECT_EQ(PerfPage_Word(&r.r, 228), 0x01020304u);
  EXPECT_EQ(PerfPage_Float(&r.r, 243), 1250.5f);
  EXPECT_EQ(static_cast<int32_t>(PerfPage_Word(&r.r, 410)), -7);
  // An index beyond the last written word, a negative index and a null record must all read as 0.
  EXPECT_EQ(PerfPage_Word(&r.r, 411), 0u);
  EXPECT_EQ(PerfPage_Word(&r.r, -1), 0u);
  EXPECT_EQ(PerfPage_Word(nullptr, 0), 0u);
}

// ---- the graphs ----

TEST_F(PerfPage, ModeShowsItsGraphsOnly) {
  const Record cur = After();
  // One page goes through the modes in turn, so each drawing must also hide the box that the mode
  // before it had shown.
  for (int mode = 0; mode < 3; ++mode) {
    Draw(mode, nullptr, &cur);
    EXPECT_EQ(aero_->IsVisible() != 0, mode == 0) << mode;
    EXPECT_EQ(handling_->IsVisible() != 0, mode == 1) << mode;
    EXPECT_EQ(power_->IsVisible() != 0, mode == 2) << mode;
  }
  EXPECT_TRUE(list_->mListStyle & LS_OWNERDRAW);
  EXPECT_TRUE(list_->mListStyle & LS_ITEMTOOLTIPS);
  EXPECT_TRUE(list_->mStyle & GS_NOTIFY);
}

TEST_F(PerfPage, PowerCurvesReachAtLeast5000Rpm) {
  struct Case {
    int lastTorque;  // the last k with torque; 0 beyond
    const char* maxX;
  };
  // The last torque point lies at 1000 + 500k rpm: k 12 gives 7000 and k 22 gives 12000, while k 4
  // gives 3000 and the axis is held at 5000.
  for (const Case& c : {Case{12, "7000"}, Case{4, "5000"}, Case{22, "12000"}}) {
    Record cur;
    cur.I(0, 1);
    for (int k = 0; k <= c.lastTorque; ++k) cur.F(169 + k, 200.0f + static_cast<float>(k));
    // The power has all 23 points whatever the torque does, so a 7000 rpm axis shows that the
    // range follows the torque curve.
    for (int k = 0; k < 23; ++k) cur.F(194 + k, 10.0f * static_cast<float>(k + 1));
    Units(true);
    Draw(kPerfModePower, nullptr, &cur);
    EXPECT_EQ(tq_->GetRowCount(), static_cast<uint32_t>(c.lastTorque + 1)) << "a zero torque is no point";
    EXPECT_EQ(Label(power_, "<MAXX>"), c.maxX);
    EXPECT_EQ(Label(power_, "<MINX>"), "1000");
    const VGraphPoint* last = tq_->GetPoint(static_cast<int32_t>(tq_->GetRowCount()) - 1, 0);
    ASSERT_NE(last, nullptr);
    // Points are stored as fractions of the axis. For k 4 this is (3000 - 1000) / (5000 - 1000) =
    // 0.5.
    EXPECT_FLOAT_EQ(last->x, (1000.0f + 500.0f * static_cast<float>(c.lastTorque) - 1000.0f) /
                                 (std::stof(c.maxX) - 1000.0f));
  }
  // The labels of every third point, in both unit systems; the common y range over both graphs.
  Record cur;
  cur.I(0, 1);
  // Flat curves make the common range easy to follow: the torque's 300 sets the top and the
  // power's 100 lies at a third of it. The units are still metric from the loop above.
  for (int k = 0; k < 23; ++k) cur.F(169 + k, 300.0f), cur.F(194 + k, 100.0f);
  Draw(kPerfModePower, nullptr, &cur);
  EXPECT_EQ(Str(tq_->GetPoint(0, 0)->label), " 300.00 Nm @ 1000 RPM");
  EXPECT_EQ(Str(hp_->GetPoint(3, 0)->label), " 100.00 kW @ 2500 RPM");
  EXPECT_EQ(Str(tq_->GetPoint(1, 0)->label), "");
  EXPECT_EQ(tq_->GetPoint(0, 0)->color, 0xffff0000u);
  EXPECT_EQ(hp_->GetPoint(0, 0)->color, 0xff0000ffu);
  EXPECT_EQ(Label(power_, "<MINY>"), "0");
  EXPECT_EQ(Label(power_, "<MAXY>"), "300");  // the torque's; the power's 100 is below
  EXPECT_FLOAT_EQ(hp_->GetPoint(0, 0)->y, 100.0f / 300.0f) << "both graphs on the common range";
  EXPECT_EQ(Label(power_, "<VL>"), Txt("kTxtNM") + "\n\n" + Txt("kTxtKW"));
  EXPECT_EQ(Label(power_, "<HL>"), Txt("kTextHudRpm"));
  Units(false);
  // The same curves serve as previous and current, so the two series can differ only in colour and
  // labels. In imperial units 300 Nm becomes 221.28 ft-lb and 100 kW becomes 134.10 hp.
  const Record prev = cur;
  Draw(kPerfModePower, &prev, &cur);
  EXPECT_EQ(Str(tq_->GetPoint(0, 0)->label), " 221.28 ft-lb @ 1000 RPM");
  EXPECT_EQ(Str(hp_->GetPoint(0, 0)->label), " 134.10 hp @ 1000 RPM");
  // The previous car's curves keep their hue in weaker form: the top byte drops from ff to 3f and
  // the colour byte from ff to 7f. They carry no labels.
  EXPECT_EQ(tq_->GetPoint(0, 1)->color, 0x3f7f0000u);
  EXPECT_EQ(hp_->GetPoint(0, 1)->color, 0x3f00007fu);
  EXPECT_EQ(Str(tq_->GetPoint(0, 1)->label), "");
  EXPECT_EQ(Label(power_, "<VL>"), Txt("kTxtLBFT") + "\n\n" + Txt("kTxtHP"));
}

TEST_F(PerfPage, AeroPointsLabelSpeedAndForceInTheUnits) {
  const Record before = Before(), after = After();
  Units(false);
  Draw(kPerfModeAero, &before, &after);
  ASSERT_EQ(drag_->GetRowCount(), 50u);
  // Series 0 and 1 are the current car's curves, 2 and 3 the previous car's.
  ASSERT_EQ(drag_->GetSeriesCount(), 4u);
  // k 4: 0.08 of 63 m/s, force 0.11 x 16 N.
  const float x = 4.0f * 0.02f * 63.0f;
  // Traced by hand: 1.76 N becomes 0.3955 lbf and prints as 0.40, and 5.04 m/s becomes 11.27 mph
  // and prints as 11. The literal text below guards against an error shared by this calculation
  // and the page.
  const float y = 0.11f * 16.0f * 0.22472987f;
  char want[64];
  std::snprintf(want, sizeof want, "% 0.2f lbf @ %0.0f mph", static_cast<double>(y), static_cast<double>(x * 2.23699f));
  EXPECT_EQ(Str(drag_->GetPoint(4, 0)->label), want);
  EXPECT_EQ(Str(drag_->GetPoint(4, 0)->label), " 0.40 lbf @ 11 mph");
  EXPECT_EQ(Str(drag_->GetPoint(3, 0)->label), "");
  EXPECT_EQ(Str(drag_->GetPoint(4, 2)->label), "");
  EXPECT_EQ(Label(aero_, "<HL>"), Txt("kTextHudMph"));
  EXPECT_EQ(Label(aero_, "<VL>"), "lbf");
  // The x range: 0.98 of the faster top speed, in mph.
  char maxX[16];
  // The last point, k 49, lies at 0.98 x 63 = 61.74 m/s, which is 138 mph.
  std::snprintf(maxX, sizeof maxX, "%0.0f", static_cast<double>(49.0f * 0.02f * 63.0f * 2.23699f));
  EXPECT_EQ(Label(aero_, "<MAXX>"), maxX);
  EXPECT_FLOAT_EQ(drag_->GetPoint(49, 0)->x, 1.0f);
  // The previous top speed is 61.5 m/s, so its last point falls at 60.27 / 61.74, about 0.976 of
  // the axis.
  EXPECT_LT(drag_->GetPoint(49, 2)->x, 1.0f) << "the previous car's points at its own top speed";

  Units(true);
  Draw(kPerfModeAero, nullptr, &after);
  EXPECT_EQ(drag_->GetPoint(0, 2), nullptr) << "no previous curve is left behind";
  EXPECT_EQ(Str(drag_->GetPoint(4, 0)->label), " 1.76 N @ 18 kph");
  EXPECT_EQ(Label(aero_, "<VL>"), "N");
  // The second curve is negative: the rounded range goes below 0.
  EXPECT_EQ(Label(aero_, "<MINY>"), "-100");
  // The largest force, 0.11 x 49 x 49 = 264.11 N, is rounded up to 300; the lowest, -96.04 N, is
  // rounded away from zero to -100.
  EXPECT_EQ(Label(aero_, "<MAXY>"), "300");
}

TEST_F(PerfPage, HandlingCurvesTakeMagnitudes) {
  const Record before = Before(), after = After();
  Units(true);
  Draw(kPerfModeHandling, &before, &after);
  ASSERT_EQ(front_->GetRowCount(), 20u);
  // Series 0 comes from the positive curve, 2 x 210.5 = 421, and series 1 from the negative one, 2
  // x 180 = 360 without its sign.
  EXPECT_EQ(Str(front_->GetPoint(2, 0)->label), " 421.00 N @ 2 degrees");
  EXPECT_EQ(Str(front_->GetPoint(2, 1)->label), " 360.00 N @ 2 degrees") << "the magnitude of a negative force";
  EXPECT_EQ(Str(front_->GetPoint(3, 0)->label), "");
  // Points stand 0.05 apart, so the last of the 20 is at 19 x 0.05 and not at 1 as in the other
  // graphs.
  EXPECT_FLOAT_EQ(front_->GetPoint(19, 0)->x, 0.95f) << "x is not normalised";
  EXPECT_EQ(Label(handling_, "<MINY>"), "0");
  EXPECT_EQ(Label(handling_, "<MAXY>"), "4000");  // 19 x 210.5 = 3999.5, rounded up
  EXPECT_EQ(Label(handling_, "<HL>"), "Slip Angle [deg]");
  Units(false);
  Draw(kPerfModeHandling, nullptr, &after);
  // The same 421 N times 0.22472987.
  EXPECT_EQ(Str(front_->GetPoint(2, 0)->label), " 94.61 lbf @ 2 degrees");
  EXPECT_EQ(Label(handling_, "<VL>"), "lbf");
  EXPECT_EQ(front_->GetPoint(0, 2), nullptr) << "no previous curve is left behind";
}

// ---- the help box and the colour query ----

TEST_F(PerfPage, AcceptShowsTheFigureHelp) {
  const Record after = After();
  Draw(kPerfModeHandling, nullptr, &after);
  // The event is sent before any selection is made, so the page has to cope with a list that has
  // no current row.
  list_->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  EXPECT_TRUE(boxtest::gSeen.empty()) << "no row selected";
  // Row 2 of the handling mode is the roll rate; its label becomes the box's title and its help
  // text the body.
  list_->SelectItem(2, 1);
  list_->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxDone | kFeBoxLeftText);
  // The number is checked beside the named flags, so a changed flag value is noticed even though
  // the names still match.
  EXPECT_EQ(boxtest::gSeen[0].style, 264);
  EXPECT_EQ(boxtest::gSeen[0].text, Txt("kTxtGHHandRollRate"));
  EXPECT_EQ(boxtest::gSeen[0].title, Txt("kTxtWagRollRate"));
  // A row of the caller's own without a help text shows nothing.
  PerfList_AddRowText(list_, GString("Extra"), "%0.1f", GString("u"), 1.0f, 2.0f, 1, 1, 1, GString("tip"), 0);
  list_->SelectItem(list_->GetRowCount() - 1, 1);
  list_->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  EXPECT_EQ(boxtest::gSeen.size(), 1u);
}

TEST_F(PerfPage, ColourQueryAnswersColumnTwoOnly) {
  const Record before = Before(), after = After();
  Draw(kPerfModeAero, &before, &after);
  // The drawing asks the list itself; 0 leaves the cell to the list's own colour.
  EXPECT_EQ(static_cast<uint32_t>(list_->DispatchEvent(LEVENT_GETCOLOR, reinterpret_cast<GEventParam>(system_),
                                                       (2 << 16) | 0)),
            kPerfWorse);
  for (int column : {0, 1, 3}) EXPECT_EQ(PerfPage_CellColor(list_, LEVENT_GETCOLOR, 0, (column << 16) | 0), 0) << column;
  EXPECT_EQ(PerfPage_CellColor(list_, LEVENT_GETCOLOR, 0, (2 << 16) | 99), 0) << "a row past the end";
  EXPECT_EQ(PerfPage_CellColor(holder_, LEVENT_GETCOLOR, 0, (2 << 16) | 0), 0) << "not a list";
}

// The list draws cell 2 in the figure's colour through its template, and the other cells and
// uncoloured figures in its own.
TEST_F(PerfPage, DrawnCellsTakeTheColour) {
  GText* parts[4];
  for (int c = 0; c < 4; ++c) {
    // The list finds its column templates by these names, so they must exist before InitParts is
    // called.
    parts[c] = Named(new GText(list_), ("<COLUMN" + std::to_string(c) + ">").c_str());
    parts[c]->mBounds = GRect(60 * c, 0, 60, 15);
  }
  list_->InitParts();
  list_->mBounds = GRect(0, 0, 240, 200);
  // The colours are read from the templates below, which means something only if the list really
  // took these widgets.
  ASSERT_EQ(list_->GetColumnWidget(2), parts[2]);
  const Record before = Before(), after = After();
  Draw(kPerfModeAero, &before, &after);
  list_->DrawCell(system_, 0, 2);  // heavier
  EXPECT_EQ(static_cast<uint32_t>(parts[2]->mColor), kPerfWorse);
  list_->DrawCell(system_, 5, 2);  // more front downforce
  EXPECT_EQ(static_cast<uint32_t>(parts[2]->mColor), kPerfBetter);
  list_->DrawCell(system_, 0, 1);
  // Cell 1 is not coloured by the page, so its template shows the list's own colour, the reference
  // for the last check.
  const uint32_t own = static_cast<uint32_t>(parts[1]->mColor);
  EXPECT_NE(own, kPerfWorse);
  // The template of column 2 still holds the colour of the last draw. Drawing an unchanged figure
  // must set it back to the list's own.
  Draw(kPerfModeAero, &before, &before);  // nothing changed
  list_->DrawCell(system_, 0, 2);
  EXPECT_EQ(static_cast<uint32_t>(parts[2]->mColor), own);
}

// ---- pages missing their parts ----

TEST_F(PerfPage, MissingPartsEndTheDrawing) {
  const Record before = Before(), after = After();
  // Fills the rows and graphs as the state that the failed drawings below are measured against.
  Draw(kPerfModePower, &before, &after);
  const int rows = list_->GetRowCount();
  const uint32_t points = tq_->GetRowCount();
  ASSERT_GT(points, 0u);

  // A graph of the wrong class: the rows are made, the graphs left alone.
  tq_->SetName(GString("<OLD>"));
  auto* wrong = Named(new GText(power_), "<TQ>");
  Draw(kPerfModePower, nullptr, &after);
  EXPECT_EQ(list_->GetRowCount(), 16 + 6);
  EXPECT_EQ(hp_->GetSeriesCount(), 2u) << "the power graph is not touched either";
  wrong->SetName(GString("<SPARE>"));
  tq_->SetName(GString("<TQ>"));

  // A missing container: nothing changes.
  Draw(kPerfModePower, &before, &after);
  // The handling box is missing while the aero mode is asked for, so a container is required even
  // when its graphs are not to be shown. Unchanged rows show that this is checked before the list
  // is cleared.
  handling_->SetName(GString("<GONE>"));
  Draw(kPerfModeAero, nullptr, nullptr);
  EXPECT_EQ(list_->GetRowCount(), rows);
  EXPECT_EQ(tq_->GetRowCount(), points);
  handling_->SetName(GString("<HANDLING>"));

  // A list of the wrong class, or none: nothing happens, no crash.
  list_->SetName(GString("<OTHER>"));
  auto* text = Named(new GText(holder_), "<PERFORMANCE>");
  Draw(kPerfModeAero, &before, &after);
  EXPECT_EQ(list_->GetRowCount(), rows);
  text->SetName(GString("<SPARE>"));
  list_->SetName(GString("<PERFORMANCE>"));
  // These calls have no result to compare: no holder, a mode out of range and no list must simply
  // return.
  PerfPage_Draw(nullptr, kPerfModePower, &before.r, &after.r);
  PerfPage_Draw(holder_, 7, &before.r, &after.r);
  PerfList_AddIntRow(nullptr, GString("x"), "%d", GString(), 1, 2, 1, 1, 1, GString(), 0);
}

// Records from the server that no car has: not-a-number, infinities, the largest values, gear
// counts and engine speeds at the ends of their range. Every mode draws them in both unit systems
// without a crash, with at most 6 gear rows.
TEST_F(PerfPage, HostileRecordsDrawWithoutHarm) {
  const float kNan = std::nanf(""), kInf = INFINITY;
  std::vector<Record> records;
  for (float v : {kNan, kInf, -kInf, 3.4e38f, -3.4e38f, 1e-45f, -0.0f}) {
    Record r = Before();
    // Covers the float words from the curves to word 400. Words 228, 230 and 236 hold whole
    // numbers and are left out here; they get their own extremes in the next loop.
    for (int w = 169; w <= 400; ++w)
      if (w != 228 && w != 230 && w != 236) r.F(w, v);
    records.push_back(r);
  }
  // Takes the gear count and the engine speeds to the ends of their range, together with -1 and 7,
  // one more gear than there are rows for.
  for (int32_t n : {INT32_MIN, INT32_MAX, -1, 7}) {
    Record r = Before();
    r.I(228, n).I(230, n).I(236, n).I(401, n).I(402, n);
    records.push_back(r);
  }
  for (int metric = 0; metric < 2; ++metric) {
    Units(metric != 0);
    // Every record is paired with the not-a-number one, the 3.4e38 one and the seven-gear one, in
    // both orders, so each takes a turn as previous and as current. The pointers stay valid
    // because the vector no longer grows.
    for (const Record& prev : records)
      for (const Record* cur : {&records.front(), &records[3], &records.back()})
        for (int mode = 0; mode < 3; ++mode) {
          Draw(mode, &prev, cur);
          EXPECT_LE(list_->GetRowCount(), 16 + 6);
          Draw(mode, cur, &prev);
          EXPECT_LE(list_->GetRowCount(), 16 + 6);
        }
  }
  // 3.4e38 lies far beyond a 32-bit integer, so the axis label has to be limited before the value
  // becomes a whole number.
  Record huge = Before();
  for (int k = 0; k < 23; ++k) huge.F(169 + k, 3.4e38f);
  Units(true);
  Draw(kPerfModePower, nullptr, &huge);
  EXPECT_EQ(Label(power_, "<MAXY>"), "2000000000") << "an axis label held at the edge";
}

TEST_F(PerfPage, UnknownModeHidesEveryGraph) {
  const Record after = After();
  Draw(7, nullptr, &after);
  // The complete page is present here, so the empty list and hidden boxes come from the mode alone
  // and not from a missing part.
  EXPECT_EQ(list_->GetRowCount(), 0);
  EXPECT_FALSE(power_->IsVisible() || handling_->IsVisible() || aero_->IsVisible());
}

}  // namespace
