/*
 * Fills the performance page's list and graphs from two records, a previous and a current one, so
 * that the player can compare them. PerfPage_Draw picks the rows and the panel for the mode;
 * constant tables say which word, unit, format and comparison each row uses, and the row helpers
 * turn that into list items. A record counts as present when its word 0 is not zero, and an absent
 * one leaves its cells and curves out. Colours and help ids travel inside the list items, where
 * the cell-colour and help handlers find them later.
 */
#include "screens/perfpage.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "catalog/dbparts.h"
#include "frontend/feformat.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/vdisplay.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"

// The record is read by word index, as the estimates lay it out, never through the struct's
// fields: the page's word numbers are the contract with the server's figures.
static_assert(sizeof(DbPerfSummary) == 1644, "a performance record is 411 words");

namespace {

// The bound that PerfPage_Word checks: 1644 bytes make 411 words of 4, so 410 is the last index
// that is read.
constexpr int32_t kWords = 411;

// A text of the game's table by key, or a text of its own (the few figures the table lacks).
struct Text {
  const char* text = nullptr;
  bool byId = false;
  // The key is looked up at each call and not when the tables are built, so the tables hold plain
  // pointers and the text is the one found at drawing time. A null text gives an empty string.
  GString Get() const {
    if (!text) return GString();
    return byId ? FeTextById(GFindTextId(text)) : GString(text);
  }
  // A literal or null text has no id and gives 0, which PerfPage_ShowHelp takes as "no help". A
  // row marked kSpeedInTip therefore needs a tip by key.
  int32_t Id() const { return byId && text ? GFindTextId(text) : 0; }
};
constexpr Text Id(const char* key) { return Text{key, true}; }
constexpr Text Lit(const char* text) { return Text{text, false}; }

// The factor multiplies the stored float to give the shown figure. Integer rows ignore it.
struct Unit {
  Text text;
  float factor = 1.0f;
};

// How a row's label or tool tip depends on the record rather than on the table alone.
enum class Special : uint8_t {
  kNone,
  kSpeedInTip,   // the tip is a format of the speed its force is measured at
  kSteer,        // label and tip by the sign of the current understeer gradient
  kPowerWarning, // the tip warns of a car too weak for the hills
};

// One line of the list as data. The kind is the rule of PerfPage_CompareColor: 1 when more is
// better, -1 when less is, 2 when nearer to 1 is, 3 when nearer to 0 is, 0 for no colour. The
// format must take an int32_t when integer is set and a float otherwise, or the cell stays empty.
struct Row {
  Text label, labelImperial;  // labelImperial: null text for the same label
  Text tip, tipImperial;
  Text help;
  int16_t word, wordImperial;  // wordImperial -1 for the same word
  Unit metric, imperial;
  const char* format;
  int8_t kind;
  bool integer = false;
  Special special = Special::kNone;
};

// Multipliers from the stored units to the shown ones: a stored speed of 50 shows as 180 with kKph
// and, rounded, 112 with kMph; a force of 1000 N shows as 225 with kLbf.
constexpr float kLb = 2.2046f, kFt = 3.2808f, kKph = 3.6f, kMph = 2.23699f, kHp = 1.341f, kFtLb = 0.7376f,
                kLbf = 0.22472987f, kCal = 0.23889f;
constexpr Text kNone{};

// The first row of all three tables. They copy it, so it must stand above them.
const Row kMass = {Id("kTxtWagMass"), kNone, Id("kTxtWagMass_Tip"), kNone, Id("kTxtGHWeight"), 243, -1,
                   {Lit("kg")}, {Lit("lbs"), kLb}, "%0.0f", -1};

// Less drag and less lift count as better (-1), more down force at either end as better (1).
const Row kAeroRows[] = {
    kMass,
    {Id("kTxtWagDragC"), kNone, Id("kTxtWagDragC_Tip"), kNone, Id("kTxtGHAeroDragCoefficient"), 245, -1, {}, {},
     "%0.2f", -1},
    {Id("kTxtWagDragForce"), kNone, Id("kTxtWagDragForce_Tip"), kNone, Id("kTxtGHAeroDragForce"), 249, -1,
     {Lit("N")}, {Lit("lbs"), kLbf}, "%0.f", -1, false, Special::kSpeedInTip},
    {Id("kTxtWagLiftC"), kNone, Id("kTxtWagLiftC_Tip"), kNone, Id("kTxtGHAeroLiftCoefficient"), 246, -1, {}, {},
     "%0.2f", -1},
    {Id("kTxtWagLiftForce"), kNone, Id("kTxtWagLiftForce_Tip"), kNone, Id("kTxtGHAeroLiftForce"), 250, -1,
     {Lit("N")}, {Lit("lbs"), kLbf}, "%0.0f", -1, false, Special::kSpeedInTip},
    {Id("kTxtWagFrontDownForce"), kNone, Id("kTxtWagFrontDownForce_Tip"), kNone, Id("kTxtGHAeroFrontDownForce"), 247,
     -1, {Lit("N")}, {Lit("lbs"), kLbf}, "%0.0f", 1},
    {Id("kTxtWagRearDownForce"), kNone, Id("kTxtWagRearDownForce_Tip"), kNone, Id("kTxtGHAeroRearDownForce"), 248,
     -1, {Lit("N")}, {Lit("lbs"), kLbf}, "%0.0f", 1},
};

// Bias and weight figures are stored as fractions, so 0.55 times 100 shows as 55 %. The steering
// angle is stored in whole turns: 0.1 times 360 shows as 36.0 deg. The row of word 251 has no
// label or tip here because ShowRow supplies both.
const Row kHandlingRows[] = {
    kMass,
    {Id("kTxtWagUnsprungMass"), kNone, Id("kTxtWagUnsprungMass_Tip"), kNone, Id("kTxtGHHandUnsprMass"), 244, -1,
     {Lit("kg")}, {Lit("lbs"), kLb}, "%0.0f", -1},
    {Id("kTxtWagRollRate"), kNone, Id("kTxtWagRollRate_Tip"), kNone, Id("kTxtGHHandRollRate"), 252, -1,
     {Lit("deg/g")}, {Lit("deg/g")}, "%0.1f", -1},
    {Id("kTxtWagBrakeProp"), kNone, Id("kTxtWagBrakeProp_Tip"), kNone, Id("kTxtGHHandBrakeProp"), 253, -1,
     {Lit("%"), 100.0f}, {Lit("%"), 100.0f}, "%0.0f", 0},
    {Id("kTxtWagSpringBias"), kNone, Id("kTxtWagSpringBias_Tip"), kNone, Id("kTxtGHHandFrSprBias"), 254, -1,
     {Lit("%"), 100.0f}, {Lit("%"), 100.0f}, "%0.0f", 0},
    {kNone, kNone, kNone, kNone, Id("kTxtGHHandUSGradient"), 251, -1, {}, {}, "%0.2f", 3, false, Special::kSteer},
    {Id("kTxtWagFrontWeight"), kNone, Id("kTxtWagFrontWeight_Tip"), kNone, Id("kTxtGHHandFrontWtBias"), 257, -1,
     {Lit("%"), 100.0f}, {Lit("%"), 100.0f}, "%0.0f", 0},
    {Id("kTxtWagTurnCircle"), kNone, Id("kTxtWagTurnCircle_Tip"), kNone, Id("kTxtGHHandTurnCircle"), 255, -1,
     {Lit("m")}, {Lit("ft"), kFt}, "%0.1f", -1},
    {Id("kTxtWagMaxSteer"), kNone, Id("kTxtWagMaxSteer_Tip"), kNone, Id("kTxtGHHandMaxSteerAngle"), 256, -1,
     {Lit("deg"), 360.0f}, {Lit("deg"), 360.0f}, "%0.1f", 1},
    {Id("kTxtWagWheelbase"), kNone, Id("kTxtWagWheelbase_Tip"), kNone, Id("kTxtGHHandWheelbase"), 258, -1,
     {Lit("m")}, {Lit("ft"), kFt}, "%0.2f", 0},
    {Id("kTxtWagFrontTrack"), kNone, Id("kTxtWagFrontTrack_Tip"), kNone, Id("kTxtGHHandFrontTrack"), 259, -1,
     {Lit("m")}, {Lit("ft"), kFt}, "%0.2f", 0},
    {Id("kTxtWagRearTrack"), kNone, Id("kTxtWagRearTrack_Tip"), kNone, Id("kTxtGHHandRearTrack"), 260, -1,
     {Lit("m")}, {Lit("ft"), kFt}, "%0.2f", 0},
};

const Unit kRpm = {Id("kTextHudRpm")};

// Power to weight and engine inertia have a word of their own for each unit system (231 and 232,
// 241 and 242), so their units carry no factor; adding one would convert twice. The rpm rows are
// stored as integers and must keep the integer flag, as a float read would take the same bits for
// another number.
const Row kPowerRows[] = {
    kMass,
    // The imperial label says 0 to 60 mph over the same 0 to 100 km/h time: the figure is one.
    {Id("kTxtWag0To100KPH"), Id("kTxtWag0To60MPH"), Id("kTxtWag0To100KPH_Tip"), Id("kTxtWag0To60MPH_Tip"),
     Id("kTxtGHPerf0to60"), 217, -1, {Lit("sec")}, {Lit("sec")}, "%0.1f ", -1},
    {Id("kTxtWagEstTopSpeed"), kNone, Id("kTxtWagEstTopSpeed_Tip"), kNone, Id("kTxtGHPerfTopSpeed"), 219, -1,
     {Id("kTextHudKph"), kKph}, {Id("kTextHudMph"), kMph}, "%0.0f", 1},
    {Id("kTxtWagEstMaxPower"), kNone, Id("kTxtWagEstMaxPower_Tip"), kNone, Id("kTxtGHPerfMaxHP"), 229, -1,
     {Id("kTxtKW")}, {Id("kTxtHP"), kHp}, "%0.0f", 1, false, Special::kPowerWarning},
    {Id("kTxtWagPowToWeight"), kNone, Id("kTxtWagPowToWeight_Tip"), kNone, Id("kTxtGHPerfPWRatio"), 231, 232,
     {Lit("kW/kg")}, {Lit("hp/lb")}, "%0.3f", 1},
    {Id("kTxtWagDriveToTraction"), kNone, Id("kTxtWagDriveToTraction_Tip"), kNone, Id("kTxtGHPerfDrivetoTraction"),
     234, -1, {Lit("N/N")}, {Lit("lbf/lbf")}, "%0.3f", 2},
    {Id("kTxtWagMaxTorque"), kNone, Id("kTxtWagMaxTorque_Tip"), kNone, Id("kTxtGHPerfMaxTorque"), 235, -1,
     {Id("kTxtNM")}, {Id("kTxtLBFT"), kFtLb}, "%0.0f", 1},
    {Lit("Heat Rate"), kNone, Lit("Heat produced by the engine per RPM per second"), kNone,
     Id("kTxtGHPerfHeatRate"), 237, -1, {Lit("J/rpm")}, {Lit("cal/rpm"), kCal}, "%0.1f", -1},
    // The flow is stored in cfm; the metric factor is the one the figures have always been shown with.
    {Lit("Max Carb Flow"), kNone, Lit("Maximum recommended carburetor flow for the engine"), kNone,
     Id("kTxtGHPerfMaxCarbFlow"), 240, -1, {Lit("cc/s"), 0.27317128f}, {Lit("cfm")}, "%0.0f", 1},
    {Id("kTxtWagMaxRPM"), kNone, Id("kTxtWagMaxRPM_Tip"), kNone, Id("kTxtGHPerfMaxRPMs"), 401, -1, kRpm, kRpm, "%d",
     1, true},
    {Id("kTxtWagIdleRPM"), kNone, Id("kTxtWagIdleRPM_Tip"), kNone, Id("kTxtGHPerfIdleRPMs"), 402, -1, kRpm, kRpm,
     "%d", 0, true},
    {Id("kTxtWagPowerRPM"), kNone, Id("kTxtWagPowerRPM_Tip"), kNone, Id("kTxtGHPerfRPMmaxHP"), 230, -1, kRpm, kRpm,
     "%d ", 0, true},
    {Id("kTxtWagTorqueRPM"), kNone, Id("kTxtWagTorqueRPM_Tip"), kNone, Id("kTxtGHPerfRPMTorque"), 236, -1, kRpm, kRpm,
     "%d", 0, true},
    {Id("kTxtWagEngineInertia"), kNone, Id("kTxtWagEngineInertia_Tip"), kNone, Id("kTxtGHPerfEngineInertia"), 241,
     242, {Lit("kg x m^2")}, {Lit("lb x ft^2")}, "%0.2f", -1},
    {Id("kTxtWagCompressionRatio"), kNone, Id("kTxtWagCompressionRatio_Tip"), kNone, Id("kTxtGHPerfCompRatio"), 238,
     -1, {}, {}, "%0.2f:1 ", 1},
    {Id("kTxtWagVolEff"), kNone, Id("kTxtWagVolEff_Tip"), kNone, Id("kTxtGHPerfVolEfficiency"), 239, -1, {Lit("%")},
     {Lit("%")}, "%0.1f", 1},
};

// The gear speeds fill words 222 to 227 and word 228 holds the gear count, so a seventh row would
// show the count as a speed.
constexpr int32_t kMaxGearRows = 6;

// A null record reads as word 0 equal to 0, so callers can pass null for a car they do not have.
bool Valid(const DbPerfSummary* r) { return PerfPage_Word(r, 0) != 0; }
int32_t Int(const DbPerfSummary* r, int32_t word) { return static_cast<int32_t>(PerfPage_Word(r, word)); }

// The row tables' formats through the checked formatter: a format that does not suit its value
// shows nothing rather than what printf would make of it.
template <typename... A>
GString Format(const char* format, const A&... values) {
  const std::optional<std::string> s = FeFormatChecked(format, values...);
  return s ? GString(s->c_str()) : GString();
}

// An axis label's whole number; a figure no car has (not finite, out of range) is held at the edge
// rather than left to the conversion.
int32_t Whole(float v) {
  // This test comes first because every comparison with a NaN is false: it would pass both limits
  // and reach the conversion.
  if (std::isnan(v)) return 0;
  // The limits lie inside the int32_t range and also catch the infinities.
  if (v >= 2.0e9f) return 2000000000;
  if (v <= -2.0e9f) return -2000000000;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::lround(v));
}

bool Empty(const GString& s) { return !s.GetText() || !*s.GetText(); }

// One row of the list; values already in the shown unit.
void AddRow(GListBox* list, const GString& label, const GString& prevText, const GString& curText, uint32_t colour,
            const GString& unit, const GString& tip, int32_t helpId) {
  // Read once, before an item is set, so that all the columns land on the same new row even as the
  // count grows.
  const int32_t row = list->GetRowCount();
  if (!Empty(unit)) list->SetItem(GListItem(unit, helpId), row, 3);
  // The help id rides in the item's data, from which PerfPage_ShowHelp takes it when the row is
  // accepted.
  GListItem first(label, helpId);
  first.mTipText = tip;
  list->SetItem(first, row, 0);
  if (!Empty(prevText)) list->SetItem(GListItem(prevText, 0), row, 1);
  // The data of column 2 is the colour, not a value: PerfPage_CellColor hands it back when the
  // list asks. An empty text leaves the cell without an item, which that handler answers with 0.
  if (!Empty(curText)) list->SetItem(GListItem(curText, static_cast<intptr_t>(colour)), row, 2);
}

void AddFloatRow(GListBox* list, const GString& label, const char* format, const GString& unit, float prev, float cur,
                 int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId) {
  if (!list) return;
  const GString p = prevValid ? Format(format, prev) : GString();
  const GString c = curValid ? Format(format, cur) : GString();
  // A colour needs both cars. The comparison uses the unrounded figures, so 100.2 against 100.4 is
  // coloured though both show as 100 under "%0.0f". Since the values are already in the shown
  // unit, a row of kind 2 must have a factor of 1, or its distance from 1 would depend on the unit
  // system.
  const uint32_t colour = (prevValid && curValid) ? PerfPage_CompareColor(kind, prev, cur) : 0;
  AddRow(list, label, p, c, colour, unit, tip, helpId);
}

// A label, a tip and a unit of the row as this unit system shows them.
struct Shown {
  GString label, tip, unit;
  float factor;
  int32_t word;
};

// Resolves everything about a row that depends on the unit system or on the current record, so
// AppendRows has only to read the word and scale it. The previous record has no say in the label
// or the tip.
Shown ShowRow(const Row& row, bool metric, const DbPerfSummary* cur) {
  Shown s;
  const Text& label = (!metric && row.labelImperial.text) ? row.labelImperial : row.label;
  const Text& tip = (!metric && row.tipImperial.text) ? row.tipImperial : row.tip;
  s.label = label.Get();
  s.tip = tip.Get();
  const Unit& unit = metric ? row.metric : row.imperial;
  s.unit = unit.text.Get();
  s.factor = unit.factor;
  // A negative wordImperial falls back to the common word; the conversion is then left to the
  // unit's factor.
  s.word = (!metric && row.wordImperial >= 0) ? row.wordImperial : row.word;
  const bool curValid = Valid(cur);
  switch (row.special) {
    case Special::kSpeedInTip:
      // The tip's text is a format with one place for the speed, so it is fetched by id and filled
      // in here, replacing the raw text set above.
      s.tip = FeFormatTextById(tip.Id(), metric ? "100 kph" : "60 mph");
      break;
    case Special::kSteer: {
      // Positive means understeer and negative oversteer. Zero, which also stands for a missing
      // current record, keeps the understeer label but takes a tip of its own.
      const float gradient = curValid ? PerfPage_Float(cur, 251) : 0.0f;
      if (gradient > 0.0f) {
        s.label = Id("kTxtWagUndersteer").Get();
        s.tip = Id("kTxtWagUndersteer_Tip2").Get();
      } else if (gradient < 0.0f) {
        s.label = Id("kTxtWagOversteer").Get();
        s.tip = Id("kTxtWagOversteer_Tip").Get();
      } else {
        s.label = Id("kTxtWagUndersteer").Get();
        s.tip = Id("kTxtWagUndersteer_Tip").Get();
      }
      break;
    }
    case Special::kPowerWarning:
      // Without a current record there is no car to warn about: the figure's own tip.
      if (curValid) {
        const float hills = PerfPage_Float(cur, 233);
        // The lower limit must be tested first, since a figure under 5 is under 10 as well: 4
        // gives the first warning, 8 the second, and 12 leaves the figure's own tip.
        if (hills <= 5.0f)
          s.tip = GString("WARNING: Vehicle has insufficient power to climb some hills.");
        else if (hills <= 10.0f)
          s.tip = GString("WARNING: Vehicle has low power and may have difficulty climbing some steep hills.");
      }
      break;
    case Special::kNone: break;
  }
  return s;
}

void AppendRows(GListBox* list, const Row* rows, size_t count, bool metric, const DbPerfSummary* prev,
                const DbPerfSummary* cur) {
  // The words of an absent record are still read below, which is harmless for null as they come
  // back as 0; these two flags are what keeps them out of the list.
  const int pv = Valid(prev), cv = Valid(cur);
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    const Shown s = ShowRow(row, metric, cur);
    const int32_t help = row.help.Id();
    if (row.integer) {
      // Integers go through without the unit's factor, in their own helper, because "%d" must be
      // given an integer.
      PerfList_AddIntRow(list, s.label, row.format, s.unit, Int(prev, s.word), Int(cur, s.word), pv, cv, row.kind,
                         s.tip, help);
    } else {
      // The product in single precision, as the figures have always been shown.
      const float p = PerfPage_Float(prev, s.word) * s.factor;
      const float c = PerfPage_Float(cur, s.word) * s.factor;
      AddFloatRow(list, s.label, row.format, s.unit, p, c, pv, cv, row.kind, s.tip, help);
    }
  }
}

// One top-speed row for each gear, added after the fixed power rows because their number depends
// on the car.
void AppendGearRows(GListBox* list, bool metric, const DbPerfSummary* prev, const DbPerfSummary* cur) {
  const int pv = Valid(prev), cv = Valid(cur);
  // The current car alone sets the number of rows: without it there are none, even if the previous
  // record has gears.
  const int32_t gears = cv ? Int(cur, 228) : 0;
  // Only the first gear's ids are looked up and k is added to them, so the labels, tips and help
  // texts of the gears must keep consecutive ids in gear order.
  const int32_t label = GFindTextId("kTxtWag1Speed"), tip = GFindTextId("kTxtWag1Speed_Tip"),
                help = GFindTextId("kTxtGHPerfTopSpd1");
  const GString unit = metric ? Id("kTextHudKph").Get() : Id("kTextHudMph").Get();
  const float factor = metric ? kKph : kMph;
  // A count of 8 gives six rows, and a zero or negative count gives none.
  for (int32_t k = 0; k < gears && k < kMaxGearRows; ++k) {
    const float p = PerfPage_Float(prev, 222 + k) * factor;
    const float c = PerfPage_Float(cur, 222 + k) * factor;
    AddFloatRow(list, FeTextById(label + k), "%0.0f", unit, p, c, pv, cv, 1, FeTextById(tip + k), help + k);
  }
}

// Gives null for a missing parent, a missing child or a child of another class. The class test has
// to come before the cast, which checks nothing itself.
template <typename W>
W* Child(GUI* parent, const char* name, const char* cls) {
  GUI* w = parent ? parent->FindChild(name) : nullptr;
  return (w && w->IsA(cls)) ? static_cast<W*>(w) : nullptr;
}

// A label the layout lacks is skipped, but the container must not be null.
void SetLabel(GUI* container, const char* name, const GString& text) {
  if (GUI* w = container->FindChild(name)) w->SetText(text);
}

void DrawHandling(GUI* box, bool metric, const DbPerfSummary* prev, const DbPerfSummary* cur) {
  auto* graph = Child<VGraph>(box, "<FRONT>", "VGraph");
  if (!graph) return;
  // Cleared before the records are looked at, so that with neither of them valid the old curves
  // still go.
  graph->Clear();
  const bool pv = Valid(prev), cv = Valid(cur);
  if (!pv && !cv) return;
  const float unit = metric ? 1.0f : kLbf;
  for (int32_t k = 0; k < 20; ++k) {
    // The points go in at 0 to 0.95 across the graph. The x axis is not normalised afterwards, as
    // it is for power and drag, so the step has to suit the graph as it stands.
    const float x = 0.05f * static_cast<float>(k);
    if (cv) {
      // The stored forces may be negative; their size is what is drawn. The two curves use words
      // 281 to 300 and 261 to 280, one word per degree of slip angle.
      const float y1 = std::fabs(PerfPage_Float(cur, 281 + k)) * unit;
      const float y2 = std::fabs(PerfPage_Float(cur, 261 + k)) * unit;
      // Every third point gets a text: 2, 5, 8 and so on up to 17 degrees.
      const bool labelled = (k + 1) % 3 == 0;
      const char* format = metric ? "% 0.2f N @ %d degrees" : "% 0.2f lbf @ %d degrees";
      graph->AddPoint(0, x, y1, 0xffff0000, labelled ? Format(format, y1, k) : GString());
      graph->AddPoint(1, x, y2, 0xff0000ff, labelled ? Format(format, y2, k) : GString());
    }
    if (pv) {
      graph->AddPoint(2, x, std::fabs(PerfPage_Float(prev, 281 + k)) * unit, 0x3f7f0000, GString());
      graph->AddPoint(3, x, std::fabs(PerfPage_Float(prev, 261 + k)) * unit, 0x3f00007f, GString());
    }
  }
  float lo = 0.0f, hi = 0.0f;
  // Asked once all the points are in, so that both cars' curves are on one scale.
  graph->GetYRange(lo, hi, 1);
  SetLabel(box, "<HL>", GString("Slip Angle [deg]"));
  SetLabel(box, "<VL>", GString(metric ? "N" : "lbf"));
  SetLabel(box, "<MINY>", FeFormatString("%d", 0));
  SetLabel(box, "<MAXY>", FeFormatString("%0.0f", static_cast<double>(hi)));
  graph->NormaliseY(lo, hi);
}

void DrawPower(GUI* box, bool metric, const DbPerfSummary* prev, const DbPerfSummary* cur) {
  auto* torqueGraph = Child<VGraph>(box, "<TQ>", "VGraph");
  auto* powerGraph = Child<VGraph>(box, "<HP>", "VGraph");
  // Both graphs are needed, as they share one scale and one set of axis labels.
  if (!torqueGraph || !powerGraph) return;
  torqueGraph->Clear();
  powerGraph->Clear();
  const bool pv = Valid(prev), cv = Valid(cur);
  if (!pv && !cv) return;
  const float torqueUnit = metric ? 1.0f : kFtLb, powerUnit = metric ? 1.0f : kHp;
  // The axis reaches at least 5000 rpm, further as far as a curve has torque.
  float highest = 5000.0f;
  for (int32_t k = 0; k < 23; ++k) {
    // Kept as an integer for the "%d" in the point's text, with x as its float twin. The 23 steps
    // run from 1000 to 12000 rpm.
    const int32_t rpm = 1000 + 500 * k;
    const float x = static_cast<float>(rpm);
    if (cv) {
      const float torque = PerfPage_Float(cur, 169 + k) * torqueUnit;
      const float power = PerfPage_Float(cur, 194 + k) * powerUnit;
      const bool labelled = k % 3 == 0;
      // A zero marks a speed without a figure: skipping it ends the curve there instead of drawing
      // it down to the axis.
      if (torque != 0.0f) {
        torqueGraph->AddPoint(0, x, torque, 0xffff0000,
                              labelled ? Format(metric ? "% 0.2f Nm @ %d RPM" : "% 0.2f ft-lb @ %d RPM", torque, rpm)
                                       : GString());
        // Only torque points stretch the axis: with torque up to 7000 rpm it ends at 7000, with
        // torque up to 4500 it stays at 5000.
        if (x > highest) highest = x;
      }
      if (power != 0.0f)
        powerGraph->AddPoint(0, x, power, 0xff0000ff,
                             labelled ? Format(metric ? "% 0.2f kW @ %d RPM" : "% 0.2f hp @ %d RPM", power, rpm)
                                      : GString());
    }
    if (pv) {
      const float torque = PerfPage_Float(prev, 169 + k) * torqueUnit;
      const float power = PerfPage_Float(prev, 194 + k) * powerUnit;
      if (torque != 0.0f) {
        torqueGraph->AddPoint(1, x, torque, 0x3f7f0000, GString());
        if (x > highest) highest = x;
      }
      if (power != 0.0f) powerGraph->AddPoint(1, x, power, 0x3f00007f, GString());
    }
  }
  float tqLo = 0.0f, tqHi = 0.0f, hpLo = 0.0f, hpHi = 0.0f;
  torqueGraph->GetYRange(tqLo, tqHi, 1);
  powerGraph->GetYRange(hpLo, hpHi, 1);
  // One range for both graphs, so that the single pair of labels holds for either curve. If torque
  // reaches 400 and power 300, both are scaled to 400.
  const float lo = std::fmin(tqLo, hpLo), hi = std::fmax(tqHi, hpHi);
  torqueGraph->NormaliseY(lo, hi);
  powerGraph->NormaliseY(lo, hi);
  torqueGraph->NormaliseX(1000.0f, highest);
  powerGraph->NormaliseX(1000.0f, highest);
  SetLabel(box, "<HL>", Id("kTextHudRpm").Get());
  const GString torqueName = Id(metric ? "kTxtNM" : "kTxtLBFT").Get();
  const GString powerName = Id(metric ? "kTxtKW" : "kTxtHP").Get();
  // A null text must not reach "%s", hence the empty strings in its place.
  SetLabel(box, "<VL>", FeFormatString("%s\n\n%s", torqueName.GetText() ? torqueName.GetText() : "",
                                       powerName.GetText() ? powerName.GetText() : ""));
  SetLabel(box, "<MINY>", FeFormatString("%d", Whole(lo)));
  SetLabel(box, "<MAXY>", FeFormatString("%d", Whole(hi)));
  SetLabel(box, "<MINX>", GString("1000"));
  SetLabel(box, "<MAXX>", FeFormatString("%d", Whole(highest)));
}

void DrawAero(GUI* box, bool metric, const DbPerfSummary* prev, const DbPerfSummary* cur) {
  auto* graph = Child<VGraph>(box, "<DRAG>", "VGraph");
  if (!graph) return;
  graph->Clear();
  const bool pv = Valid(prev), cv = Valid(cur);
  if (!pv && !cv) return;
  const float unit = metric ? 1.0f : kLbf, speed = metric ? kKph : kMph;
  for (int32_t k = 0; k < 50; ++k) {
    const float step = static_cast<float>(k) * 0.02f;
    if (cv) {
      // The curve is sampled at steps of a fiftieth of the car's own top speed, word 219, so the
      // two cars' points need not lie at the same speeds. The last step is 0.98 of it.
      const float x = step * PerfPage_Float(cur, 219);
      const float y1 = PerfPage_Float(cur, 301 + k) * unit;
      const float y2 = PerfPage_Float(cur, 351 + k) * unit;
      const bool labelled = (k + 1) % 5 == 0;
      const char* format = metric ? "% 0.2f N @ %0.0f kph" : "% 0.2f lbf @ %0.0f mph";
      // Only the text gets the speed in the shown unit; the point's x keeps the stored one.
      graph->AddPoint(0, x, y1, 0xffff0000, labelled ? Format(format, y1, x * speed) : GString());
      graph->AddPoint(1, x, y2, 0xff0000ff, labelled ? Format(format, y2, x * speed) : GString());
    }
    if (pv) {
      const float x = step * PerfPage_Float(prev, 219);
      graph->AddPoint(2, x, PerfPage_Float(prev, 301 + k) * unit, 0x3f7f0000, GString());
      graph->AddPoint(3, x, PerfPage_Float(prev, 351 + k) * unit, 0x3f00007f, GString());
    }
  }
  float yLo = 0.0f, yHi = 0.0f, xLo = 0.0f, xHi = 0.0f;
  graph->GetYRange(yLo, yHi, 1);
  // This range is in the stored speed unit, like the points. The label below converts it, while
  // NormaliseX must get it unconverted. A top speed of 60 puts the last point at 58.8, which is
  // labelled 212 in kph.
  graph->GetXRange(xLo, xHi);
  SetLabel(box, "<HL>", Id(metric ? "kTextHudKph" : "kTextHudMph").Get());
  SetLabel(box, "<VL>", GString(metric ? "N" : "lbf"));
  SetLabel(box, "<MAXY>", FeFormatString("%0.0f", static_cast<double>(yHi)));
  SetLabel(box, "<MINY>", FeFormatString("%0.0f", static_cast<double>(yLo)));
  SetLabel(box, "<MAXX>", FeFormatString("%0.0f", static_cast<double>(xHi * speed)));
  graph->NormaliseY(yLo, yHi);
  graph->NormaliseX(xLo, xHi);
}

// Returns 1 only when the help box was shown and gave a result other than 0.
int AcceptHelp(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  return PerfPage_ShowHelp(static_cast<GListBox*>(widget)) ? 1 : 0;
}

}  // namespace

uint32_t PerfPage_Word(const DbPerfSummary* record, int32_t index) {
  // Null and any index outside the record read as 0, which spares the callers their own tests and
  // makes a null record invalid.
  if (!record || index < 0 || index >= kWords) return 0;
  unsigned char b[4];
  std::memcpy(b, reinterpret_cast<const unsigned char*>(record) + 4 * index, 4);
  // The bytes are joined lowest first whatever the machine's own order: 01 02 00 00 gives 513.
  // Each is widened before its shift, as a high byte moved up by 24 would not fit a signed int.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

float PerfPage_Float(const DbPerfSummary* record, int32_t index) {
  const uint32_t w = PerfPage_Word(record, index);
  float f;
  // Takes over the bits unchanged, with no conversion of the number: 0x3f800000 becomes 1.0.
  // Copying avoids reading an integer through a float pointer.
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// Here p is the previous figure and c the current one, and the answer judges the current one. With
// kind 2, going from 1.2 to 0.9 is better, as 0.1 is less than 0.2; with kind 3, going from -3 to
// 2 is better.
uint32_t PerfPage_CompareColor(int32_t kind, float p, float c) {
  // Equal figures leave before the switch, whose strict comparisons would otherwise report them as
  // worse.
  if (p == c) return 0;
  bool better;
  switch (kind) {
    case 1: better = c > p; break;
    case -1: better = c < p; break;
    case 2: better = std::fabs(c - 1.0f) < std::fabs(p - 1.0f); break;
    case 3: better = std::fabs(c) < std::fabs(p); break;
    default: return 0;
  }
  return better ? kPerfBetter : kPerfWorse;
}

void PerfList_AddRowText(GListBox* list, const GString& label, const char* format, const GString& unit, float prev,
                         float cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId) {
  AddFloatRow(list, label, format, unit, prev, cur, prevValid, curValid, kind, tip, helpId);
}

// Takes the label by text id and resolves it at once, so the row keeps the text it was made with.
void PerfList_AddRowIdText(GListBox* list, int32_t labelId, const char* format, const GString& unit, float prev,
                           float cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId) {
  AddFloatRow(list, FeTextById(labelId), format, unit, prev, cur, prevValid, curValid, kind, tip, helpId);
}

// As above, with the unit by id too.
void PerfList_AddRowIds(GListBox* list, int32_t labelId, const char* format, int32_t unitId, float prev, float cur,
                        int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId) {
  AddFloatRow(list, FeTextById(labelId), format, FeTextById(unitId), prev, cur, prevValid, curValid, kind, tip,
              helpId);
}

void PerfList_AddIntRow(GListBox* list, const GString& label, const char* format, const GString& unit, int32_t prev,
                        int32_t cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId) {
  if (!list) return;
  const GString p = prevValid ? Format(format, prev) : GString();
  const GString c = curValid ? Format(format, cur) : GString();
  // The comparison is made in float, which holds whole numbers exactly up to 16777216; larger
  // neighbours can become equal there and then get no colour.
  const uint32_t colour = (prevValid && curValid && prev != cur)
                              ? PerfPage_CompareColor(kind, static_cast<float>(prev), static_cast<float>(cur))
                              : 0;
  AddRow(list, label, p, c, colour, unit, tip, helpId);
}

int PerfPage_CellColor(GUI* list, int32_t, intptr_t, intptr_t b) {
  if (!list || !list->IsA("GListBox")) return 0;
  // The list packs the cell into one value, the row in the low 16 bits and the column in the next
  // 16: 0x00020005 is row 5 of column 2.
  const int32_t row = static_cast<int32_t>(b & 0xFFFF), column = static_cast<int32_t>((b >> 16) & 0xFFFF);
  // Column 0 and column 3 keep help ids in their data, which must not be given out as colours.
  if (column != 2) return 0;
  const GListItem* item = static_cast<GListBox*>(list)->GetItem(row, 2);
  return item ? static_cast<int>(static_cast<uint32_t>(item->mData)) : 0;
}

int PerfPage_ShowHelp(GListBox* list) {
  if (!list) return 0;
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
  // No selection, no item and no help id all end here with 0, and no box is opened.
  if (!item || item->mData == 0) return 0;
  return FeMessageBox(kFeBoxDone | kFeBoxLeftText, FeTextById(static_cast<int32_t>(item->mData)), item->mText);
}

void PerfPage_Draw(GUI* page, int32_t mode, const DbPerfSummary* prev, const DbPerfSummary* cur) {
  auto* list = Child<GListBox>(page, "<PERFORMANCE>", "GListBox");
  if (!list) return;
  list->AddHandler(LEVENT_GETCOLOR, PerfPage_CellColor);
  list->AddHandler(WEVENT_ACCEPT, AcceptHelp);
  list->mListStyle |= LS_OWNERDRAW | LS_ITEMTOOLTIPS;

  GUI* dyno = page->FindChild("<V_DYNO>");
  GUI* power = dyno ? dyno->FindChild("<POWER>") : nullptr;
  GUI* handling = dyno ? dyno->FindChild("<HANDLING>") : nullptr;
  GUI* aero = dyno ? dyno->FindChild("<AERO>") : nullptr;
  // All three panels are needed. If one is missing, the list keeps the rows it had, because it is
  // emptied only after this test.
  if (!power || !handling || !aero) return;

  list->RemoveAll();
  list->mStyle |= GS_NOTIFY;
  // At most one panel is visible: a mode that matches none hides all three and, through the
  // default case below, leaves the list empty.
  power->Show(mode == kPerfModePower);
  handling->Show(mode == kPerfModeHandling);
  aero->Show(mode == kPerfModeAero);

  // Read once per drawing, so the list and the graph cannot differ in their units.
  const bool metric = FeUseMetricUnits() != 0;
  switch (mode) {
    case kPerfModeAero:
      AppendRows(list, kAeroRows, std::size(kAeroRows), metric, prev, cur);
      DrawAero(aero, metric, prev, cur);
      break;
    case kPerfModeHandling:
      AppendRows(list, kHandlingRows, std::size(kHandlingRows), metric, prev, cur);
      DrawHandling(handling, metric, prev, cur);
      break;
    case kPerfModePower:
      AppendRows(list, kPowerRows, std::size(kPowerRows), metric, prev, cur);
      AppendGearRows(list, metric, prev, cur);
      DrawPower(power, metric, prev, cur);
      break;
    default: break;
  }
}
