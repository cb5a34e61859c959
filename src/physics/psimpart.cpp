// The physics parameter build: a fixed table of part types and positions, one reader per type, and
// the figures worked out once every part is read.
#include "physics/psimpart.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cars/parts.h"
#include "catalog/dbphysics.h"
#include "db/dbstatus.h"
#include "physics/dyno.h"
#include "physics/partvalues.h"
#include "physics/psimdbg.h"
#include "platform/mem.h"

using namespace psimvalues;

namespace {


// One slot of the build: a part type at one position, how many are needed, how many are read, and
// the reader for it. Position 0 takes the part wherever it sits. With strict at 0 the row is left
// out of the missing-part test and the zero-mass test; the roll bar is the one row that uses this.
struct Row {
  int32_t required, max, strict;
  uint32_t apt;
  int32_t position;
  PSimPart_tReader reader;
};

// Rows in reading order: the engine block comes before every part checked against its family, and
// the wheels' rows run through the positions 1, 2, 4, 3.
const Row kTable[] = {
    {1, 1, 1, kAptChassis, 0, PSimPart_ReadChassis},
    {1, 1, 1, kAptEngineBlock, 0, PSimPart_ReadEngineBlock},
    {1, 1, 1, kAptCylinderHead, 0, PSimPart_ReadCylinderHead},
    {1, 1, 1, kAptCamShaft, 0, PSimPart_ReadCamShaft},
    {1, 1, 1, kAptCrankShaft, 0, PSimPart_ReadCrankShaft},
    {1, 1, 1, kAptConnectingRods, 0, PSimPart_ReadConnectingRods},
    {1, 1, 1, kAptRearEnd, 0, PSimPart_ReadRearEnd},
    {1, 1, 1, kAptTransmission, 0, PSimPart_ReadTransmission},
    {1, 1, 1, kAptBrakes, 1, PSimPart_ReadBrakes},
    {1, 1, 1, kAptBrakes, 2, PSimPart_ReadBrakes},
    {1, 1, 1, kAptBrakes, 3, PSimPart_ReadBrakes},
    {1, 1, 1, kAptBrakes, 4, PSimPart_ReadBrakes},
    {1, 1, 1, kAptSprings, 1, PSimPart_ReadSprings},
    {1, 1, 1, kAptSprings, 2, PSimPart_ReadSprings},
    {1, 1, 1, kAptSprings, 3, PSimPart_ReadSprings},
    {1, 1, 1, kAptSprings, 4, PSimPart_ReadSprings},
    {1, 1, 1, kAptShocks, 1, PSimPart_ReadShocks},
    {1, 1, 1, kAptShocks, 2, PSimPart_ReadShocks},
    {1, 1, 1, kAptShocks, 3, PSimPart_ReadShocks},
    {1, 1, 1, kAptShocks, 4, PSimPart_ReadShocks},
    {0, 1, 1, kAptSwayBar, 10, PSimPart_ReadSwayBar},
    {0, 1, 1, kAptSwayBar, 11, PSimPart_ReadSwayBar},
    {0, 1, 1, kAptTractionBar, 10, PSimPart_ReadTractionBar},
    {0, 1, 1, kAptTractionBar, 11, PSimPart_ReadTractionBar},
    {0, 1, 1, kAptNitrous, 0, PSimPart_ReadNitrous},
    {0, 1, 1, kAptBlower, 0, PSimPart_ReadBlower},
    {0, 1, 1, kAptAirCleaner, 0, PSimPart_ReadAirCleaner},
    {0, 1, 1, kAptAirScoop, 0, PSimPart_ReadAirScoop},
    {1, 1, 1, kAptIntake, 0, PSimPart_ReadIntakeManifold},
    {1, 1, 1, kAptCarburetor, 0, PSimPart_ReadCarburetor},
    {0, 1, 1, kAptChinSpoiler, 0, PSimPart_ReadChinSpoiler},
    {0, 1, 1, kAptRearSpoiler, 0, PSimPart_ReadRearSpoiler},
    {1, 1, 1, kAptPistons, 0, PSimPart_ReadPistons},
    {1, 1, 1, kAptValveTrain, 0, PSimPart_ReadValveTrain},
    {0, 1, 1, kAptTransCooler, 0, PSimPart_ReadTransmissionCooler},
    {1, 1, 1, kAptExhaustManifold, 0, PSimPart_ReadExhaustManifold},
    {1, 1, 1, kAptExhaustPipes, 0, PSimPart_ReadExhaustPipes},
    {0, 1, 1, kAptMuffler, 0, PSimPart_ReadMuffler},
    {0, 1, 1, kAptTailPipeTips, 0, PSimPart_ReadTailPipeTips},
    {1, 1, 1, kAptCooling, 0, PSimPart_ReadCoolingSystem},
    {1, 1, 1, kAptElectrical, 0, PSimPart_ReadElectricalSystem},
    {1, 1, 1, kAptLubrication, 0, PSimPart_ReadLubricationSystem},
    {0, 1, 0, kAptRollBar, 0, PSimPart_ReadNothing},
    {0, 1, 1, kAptHoodTach, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptWheelSkirts, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptRunningBoards, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptWhiteFog, 0, PSimPart_ReadFogLights},
    {0, 1, 1, kAptAmberFog, 0, PSimPart_ReadFogLights},
    {0, 1, 1, kAptSpotLight, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptWheelieBar, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptBumpers, 0, PSimPart_ReadAccessory},
    {0, 1, 1, kAptFuzzyDice, 0, PSimPart_ReadMassOnly},
    {0, 1, 1, kAptWindowTinting, 0, PSimPart_ReadMassOnly},
    {0, 1, 1, kAptTopStyle, 0, PSimPart_ReadTopStyle},
    {0, 1, 1, kAptHorn, 0, PSimPart_ReadHorn},
    {0, 1, 1, kAptHood, 0, PSimPart_ReadHood},
    {0, 2, 1, kAptFenders, 0, PSimPart_ReadAccessory},
    {1, 1, 1, kAptRim, 1, PSimPart_ReadRim},
    {1, 1, 1, kAptRim, 2, PSimPart_ReadRim},
    {1, 1, 1, kAptRim, 4, PSimPart_ReadRim},
    {1, 1, 1, kAptRim, 3, PSimPart_ReadRim},
    {1, 1, 1, kAptTire, 1, PSimPart_ReadTire},
    {1, 1, 1, kAptTire, 2, PSimPart_ReadTire},
    {1, 1, 1, kAptTire, 4, PSimPart_ReadTire},
    {1, 1, 1, kAptTire, 3, PSimPart_ReadTire},
    {0, 1, 1, kAptHubCaps, 1, PSimPart_ReadNothing},
    {0, 1, 1, kAptHubCaps, 2, PSimPart_ReadNothing},
    {0, 1, 1, kAptHubCaps, 4, PSimPart_ReadNothing},
    {0, 1, 1, kAptHubCaps, 3, PSimPart_ReadNothing},
    {0, 1, 1, kAptDriver, 0, PSimPart_ReadDriver},
};
// Stops the build when an edit drops or doubles a row; adding a part type means changing this
// number as well.
static_assert(sizeof kTable / sizeof kTable[0] == 70, "the table has 70 rows");

// Position 0 in the row is a wildcard, so a tyre row with position 3 takes that wheel alone while
// the nitrous row takes the part at any position.
bool Matches(const Row& row, const tPartInfo* part) {
  return part->mPart.mAptId == row.apt && (row.position == 0 || row.position == part->mPosition);
}

// How many of the row's required parts the chain lacks.
int32_t StillRequired(const Row& row, const tPartInfo* chain) {
  // Works on copies of the counts, as the table is constant. For a 1/1 row the first match brings
  // both to 0 and ends the walk; with no match the result stays 1. Optional rows start at 0 and
  // can never report a shortage.
  int32_t required = row.required, max = row.max;
  for (const tPartInfo* part = chain; part && max > 0; part = part->mNext) {
    if (!Matches(row, part)) continue;
    --max;
    if (max >= 0 && required > 0) --required;
  }
  return required;
}

// Broken means that wear has reached durability: 100 of 100 is broken, 99 of 100 is not. A part
// that is not serviceable, lacks either id or has a durability of 0 never counts as broken, so an
// unset record keeps its full effect.
bool IsBroken(const tPartInfo* part) {
  const PartRecord& r = part->mPart;
  const uint32_t durability = r.mDurability, wear = r.mWear;
  return r.mServiceable && r.mPartId && r.mBrandedPartId && durability && durability <= wear;
}

// Durability multipliers.
float DutyScale(int32_t duty) {
  // Indexed by the rounded duty grade 0 to 3: grade 1 is neutral and grade 3 lasts four times as
  // long. Grades outside the table fall back to 1.
  static const float kScale[] = {0.75f, 1.0f, 2.0f, 4.0f};
  return duty >= 0 && duty <= 3 ? kScale[duty] : 1.0f;
}
float ChassisMaterialScale(int32_t m) {
  // The three material tables are not interchangeable: code 5 gives 1.2 here, 1.4 for engine
  // castings and 1.5 for rotating parts. A code outside a table gives 1.
  static const float kScale[] = {0.98f, 0.99f, 0.97f, 0.98f, 1.0f, 1.2f, 1.5f, 2.0f, 0.95f, 1.03f};
  return m >= 0 && m <= 9 ? kScale[m] : 1.0f;
}
float EngineMaterialScale(int32_t m) {
  // Used by the block, the cylinder head, the intake and the exhaust manifold.
  static const float kScale[] = {1.0f, 1.05f, 0.96f, 0.97f, 1.1f, 1.4f, 1.75f, 2.0f};
  return m >= 0 && m <= 7 ? kScale[m] : 1.0f;
}
float RotatingMaterialScale(int32_t m) {
  // Used by the camshaft, the crankshaft, the rods and the pistons; it has one code more than the
  // table for castings.
  static const float kScale[] = {1.0f, 1.04f, 0.95f, 0.96f, 1.2f, 1.5f, 1.65f, 3.0f, 0.93f};
  return m >= 0 && m <= 8 ? kScale[m] : 1.0f;
}
// Pad 1 and unknown codes give 1, so pad 0 is the one grade that wears faster than neutral.
float PadScale(int32_t pad) { return pad == 0 ? 0.8f : pad == 2 ? 1.5f : pad == 3 ? 2.0f : 1.0f; }
// Specific heat (kJ per kg and K) by material code.
float SpecificHeat(int32_t m) {
  // An unknown code gives 0, which drops that part from the engine's heat capacity instead of
  // failing the build.
  static const float kHeat[] = {0.45f, 0.42f, 0.9f, 0.9f, 0.47f, 0.46f, 0.45f, 0.52f, 1.02f, 1.7f};
  return m >= 0 && m <= 9 ? kHeat[m] : 0.0f;
}

// Anything other than position 1 or 2 counts as rear. That holds for the wheel parts because their
// rows admit positions 1 to 4 alone; sway and traction bars use 10 and 11 and test those
// themselves.
bool Front(const tPartInfo* part) { return part->mPosition == 1 || part->mPosition == 2; }

// The start every reader shares: the value count and the type's range check.
// Readers whose type has no range check still never take a value that is not a finite number.
int Begin(const tPartInfo* part, int32_t count, int check) {
  // The count comes first because the loop below trusts it as the last index to read.
  if (part->mValueCount != count) return kReadWrongCount;
  if (check || !std::isfinite(Mass(part)) || !std::isfinite(Duty(part))) return kReadBadValue;
  // Values are numbered from 1, as in all the readers. For a part without values the loop does not
  // run, and mass and duty are the only numbers tested.
  for (int32_t k = 1; k <= count; ++k)
    if (!std::isfinite(Val(part, k))) return kReadBadValue;
  return kReadOk;
}

// A text of the part copied bounded and always terminated: the catalogue's texts fill their 32
// bytes and need not end in a zero.
void CopyText(char* out, size_t size, const char* text, size_t textSize) {
  // One byte is held back for the terminator, so size must be at least 1. A 32-byte text without a
  // zero, copied into 32 bytes, keeps its first 31 characters; the rest of the output is cleared,
  // so no old text stays behind the new one.
  const size_t n = std::min(size - 1, strnlen(text, textSize));
  std::memcpy(out, text, n);
  std::memset(out + n, 0, size - n);
}

}  // namespace

// ---- Readers ----

int PSimPart_ReadChassis(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 39, PSimDbg_CheckChassis(q))) return r;
  // Assigned, not added: this starts the drag sum that the blower, scoop, spoilers, accessories
  // and wide tyres add to. The chassis row must therefore stay ahead of theirs.
  p->cd = Val(q, 16);
  p->downforceFront = Val(q, 17);
  p->downforceRear = Val(q, 18);
  p->chassisFlag19 = Trunc(Val(q, 19));
  p->chassisVal20 = Val(q, 20);
  p->chassisVal38 = Trunc(Val(q, 38));
  p->chassisVal39 = Trunc(Val(q, 39));
  p->chassisMass = Mass(q);
  // Also an assignment. It starts the mass sum, so a part read before the chassis would have its
  // mass wiped out here.
  p->totalMass = Mass(q);
  p->maxMass = Val(q, 9);
  // The wheelbase is needed by the spoiler readers and the two track widths by the spring readers,
  // all further down the table.
  p->wheelbase = Val(q, 2);
  p->trackFront = Val(q, 3);
  p->trackRear = Val(q, 4);
  p->cgHeight = Val(q, 5);
  // Holds the catalogue's figure only during the reading; the build replaces it with the share
  // worked out from the masses of the parts.
  p->frontWeightFraction = Val(q, 6);
  p->chassisVal34 = Val(q, 34);
  p->chassisMaterial = Trunc(Val(q, 33));
  p->bodyShape = Trunc(Val(q, 7));
  p->chassisVal8 = Trunc(Val(q, 8));
  p->baseCompression = 9.0f;
  // A starting value: the cylinder head overwrites it and the pistons then add to the head's
  // figure.
  p->compressionRatio = 9.0f;
  p->chassisVal10 = Val(q, 10);
  p->zero = 0;
  // Values 12 to 15 go into codes 0 to 3, each cut down to one byte.
  for (int k = 0; k < 4; ++k) p->chassisCodes[k] = static_cast<uint8_t>(Trunc(Val(q, 12 + k)));
  p->chassisVal35 = Val(q, 35);
  p->chassisVal36 = Val(q, 36);
  p->chassisFlag21 = static_cast<uint8_t>(Trunc(Val(q, 21)));
  p->chassisVal22 = Trunc(Val(q, 22));
  p->turnRadius = Val(q, 23);
  p->chassisVal24 = Val(q, 24);
  p->chassisVal25 = Val(q, 25);
  // The base figure keeps the chassis's own stiffness, while the other one grows as the left
  // springs and the sway bars are read. The rear pair works the same way.
  p->baseRollStiffnessFront = p->rollStiffnessFront = Val(q, 26);
  p->baseRollStiffnessRear = p->rollStiffnessRear = Val(q, 27);
  // Start of a sum as well: a traction bar adds its effect to the figure of its axle.
  p->tractionFront = Val(q, 28);
  p->tractionRear = Val(q, 29);
  // The chassis damping serves both axles until the build finds a non-zero shock damping at the
  // front and at the rear.
  p->chassisVal30 = p->dampingFront = p->dampingRear = Val(q, 30);
  p->chassisVal31 = Val(q, 31);
  p->chassisVal32 = Val(q, 32);
  // The durability multiplier goes to the part in the chain, not to the parameters, so a build
  // changes the chain it is given.
  q->mScale = ChassisMaterialScale(p->chassisMaterial);
  return kReadOk;
}

int PSimPart_ReadEngineBlock(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 7, PSimDbg_CheckEngineBlock(q))) return r;
  p->engineMass = Mass(q);
  p->engineDuty = Nint(Duty(q));
  p->engineBore = Val(q, 1);
  p->engineStroke = Val(q, 2);
  p->engineVal3 = p->engineCompression = Val(q, 3);
  // Needed before the rods and the pistons are read, since their catalogue mass is multiplied by
  // this count.
  p->engineCylinders = p->cylinders = Trunc(Val(q, 4));
  p->engineFamily = q->mPart.mEngineFamilyId;
  p->engineMaterial = Trunc(Val(q, 6));
  // A neutral value until the build divides 1 by the heat capacity of the finished engine.
  p->engineHeatFactor = 1.0f;
  p->flywheelMass = Val(q, 7);
  CopyText(p->engineName, sizeof p->engineName, q->mPhysNames[0], sizeof q->mPhysNames[0]);
  // Name 0 is the engine's name; names 1 to 5 fill codes 0 to 4.
  for (int k = 0; k < 5; ++k) CopyText(p->engineCodes[k], sizeof p->engineCodes[k], q->mPhysNames[k + 1], 32);
  // Idle and redline are the same for every block here; no value of the part goes into them.
  p->idleRpm = 500;
  p->redlineRpm = 7000;
  std::memset(p->torqueCurve, 0, sizeof p->torqueCurve);
  p->totalMass += Mass(q);
  q->mScale = EngineMaterialScale(p->engineMaterial);
  return kReadOk;
}

int PSimPart_ReadCylinderHead(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 7, PSimDbg_CheckCylinderHead(p, q))) return r;
  p->headMass = Mass(q);
  p->headDuty = Nint(Duty(q));
  p->headPorts = Nint(Val(q, 1));
  p->headVal3 = Nint(Val(q, 3));
  p->headMaterial = Nint(Val(q, 2));
  p->headFlow = Val(q, 4);
  // Replaces the chassis's 9.0, so the head must be read after the chassis and before the pistons.
  // A head of 9.5 with pistons of 0.5 ends at 10.0.
  p->headCompression = p->compressionRatio = Val(q, 5);
  p->headFamily = q->mPart.mEngineFamilyId;
  p->intakeValve = Val(q, 6);
  p->exhaustValve = Val(q, 7);
  p->totalMass += Mass(q);
  q->mScale = EngineMaterialScale(p->headMaterial);
  return kReadOk;
}

int PSimPart_ReadCamShaft(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 9, PSimDbg_CheckCamShaft(p, q))) return r;
  p->camMass = Mass(q);
  p->camDuty = Nint(Duty(q));
  p->camGrind = Nint(Val(q, 1));
  p->camMaterial = Nint(Val(q, 2));
  p->camFactor = Val(q, 3);
  p->camFamily = q->mPart.mEngineFamilyId;
  p->camIntakeLift = Val(q, 4);
  p->camExhaustLift = Val(q, 5);
  p->camIntakeOpen = Val(q, 6);
  p->camIntakeClose = Val(q, 7);
  p->camExhaustOpen = Val(q, 8);
  p->camExhaustClose = Val(q, 9);
  p->totalMass += Mass(q);
  q->mScale = RotatingMaterialScale(p->camMaterial);
  return kReadOk;
}

int PSimPart_ReadCrankShaft(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckCrankShaft(p, q))) return r;
  p->crankMass = Mass(q);
  p->crankDuty = Nint(Duty(q));
  p->crankMaterial = Nint(Val(q, 1));
  p->crankFamily = q->mPart.mEngineFamilyId;
  p->crankVal2 = Val(q, 2);
  p->totalMass += Mass(q);
  q->mScale = RotatingMaterialScale(p->crankMaterial);
  return kReadOk;
}

int PSimPart_ReadConnectingRods(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 3, PSimDbg_CheckConnectingRods(p, q))) return r;
  p->rodMass = Mass(q);
  p->rodDuty = Nint(Duty(q));
  // The catalogue mass is that of one rod. With 8 cylinders a 0.6 kg rod makes 4.8 kg, and that
  // set is what goes into the total mass and the heat capacity.
  p->rodsMass = Mass(q) * static_cast<float>(p->engineCylinders);
  p->rodMaterial = Nint(Val(q, 1));
  p->rodFamily = q->mPart.mEngineFamilyId;
  p->rodTorqueLimit = Val(q, 2);
  p->rodVal3 = Val(q, 3);
  p->totalMass += p->rodsMass;
  q->mScale = RotatingMaterialScale(p->rodMaterial);
  return kReadOk;
}

int PSimPart_ReadRearEnd(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 3, PSimDbg_CheckRearEnd(q))) return r;
  p->rearEndMass = Mass(q);
  p->rearEndDuty = Nint(Duty(q));
  // Derived from the rounded duty, so this line has to follow the one that stores it.
  p->axleTorqueLimit = PSimPart_AxleTorqueLimit(p->rearEndDuty);
  p->rearEndRatio = p->finalDrive = Val(q, 1);
  p->rearEndEfficiency = Val(q, 3);
  p->rearEndType = Nint(Val(q, 2));
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->rearEndDuty);
  return kReadOk;
}

int PSimPart_ReadTransmission(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 19, PSimDbg_CheckTransmission(q))) return r;
  p->transMass = Mass(q);
  p->transDuty = Nint(Duty(q));
  p->transTorqueLimit = PSimPart_TransTorqueLimit(p->transDuty);
  p->transType = Nint(Val(q, 1));
  p->transGearCount = p->gearCount = Nint(Val(q, 2));
  p->transVal3 = p->shiftValue = Nint(Val(q, 3));
  // Values 4 to 11 are the eight ratios and 12 to 19 the eight efficiencies, which uses up the 19
  // values. All eight slots are filled whatever the gear count is, and the part's own copy starts
  // equal to the working one.
  for (int k = 0; k < 8; ++k) {
    p->transRatio[k] = p->gearRatio[k] = Val(q, 4 + k);
    p->transEfficiency[k] = p->gearEfficiency[k] = Val(q, 12 + k);
  }
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->transDuty);
  return kReadOk;
}

int PSimPart_ReadBrakes(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 5, PSimDbg_CheckBrakes(q))) return r;
  // Both wheels of an axle share one record, so the wheel read later stands for the axle: position
  // 2 in front and 4 behind, by the order of the brake rows. The mass sums further down still
  // count each wheel.
  tBrakeParams& b = Front(q) ? p->brakeFront : p->brakeRear;
  b.mass = Mass(q);
  b.duty = Nint(Duty(q));
  b.kind = Trunc(Val(q, 1));
  b.pad = Trunc(Val(q, 2));
  b.diameter = Trunc(Val(q, 3));
  b.width = Val(q, 4);
  b.abs = Trunc(Val(q, 5));
  b.fadeTemp = PSimPart_BrakeFadeTemp(b.pad);
  // A brake counts for at least 4 in the car's mass sums: one of 2.5 adds 4, one of 6 adds 6. The
  // record keeps the real mass, and that is what the front weight share uses.
  const float counted = std::max(Mass(q), 4.0f);
  p->totalMass += counted;
  p->unsprungMass += counted;
  q->mScale = PadScale(b.pad);
  return kReadOk;
}

int PSimPart_ReadSprings(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckSprings(q))) return r;
  tSpringParams& s = Front(q) ? p->springFront : p->springRear;
  s.mass = Mass(q);
  s.duty = Nint(Duty(q));
  s.rate = Val(q, 1);
  s.kind = Trunc(Val(q, 2));
  p->totalMass += Mass(q);
  // Half of a spring moves with the wheel and half with the body; the shocks are split the same
  // way, whereas bars, rims and tyres count in full.
  p->unsprungMass += Mass(q) * 0.5f;
  // The left springs alone give their axle's roll stiffness.
  if (q->mPosition == 1 || q->mPosition == 3) {
    // Zero and negative rates are refused here. The right springs never reach this test, as their
    // rate does not enter the roll stiffness.
    if (!(s.rate > 0)) return kReadBadValue;
    // The lever is a fixed share of the track width, and it enters squared. A front track of 1.5
    // gives 1.14; with a rate of 20000 the axle gains 1.14 * 1.14 * 20000 * 0.0087265, about 227.
    const float arm = q->mPosition == 1 ? p->trackFront * 0.76f : p->trackRear * 0.68f;
    (q->mPosition == 1 ? p->rollStiffnessFront : p->rollStiffnessRear) += arm * arm * s.rate * 0.0087265f;
  }
  // No multiplier is set for springs, so they keep the 1.0 the build gave them before the call.
  return kReadOk;
}

int PSimPart_ReadShocks(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckShocks(q))) return r;
  // One record per axle again, with the later position winning: 2 in front and 4 behind. The
  // damping stored here reaches the car only if the build finds both axles non-zero.
  tShockParams& s = Front(q) ? p->shockFront : p->shockRear;
  s.mass = Mass(q);
  s.duty = Nint(Duty(q));
  s.damping = Val(q, 1);
  s.travel = Val(q, 2);
  p->totalMass += Mass(q);
  p->unsprungMass += Mass(q) * 0.5f;
  q->mScale = DutyScale(s.duty);
  return kReadOk;
}

int PSimPart_ReadSwayBar(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 1, PSimDbg_CheckSwayBar(q))) return r;
  // The two table rows already ensure this; the test keeps a direct call with another position
  // from being taken as the rear bar.
  if (q->mPosition != 10 && q->mPosition != 11) return kReadBadValue;
  tSwayBarParams& s = q->mPosition == 10 ? p->swayBarFront : p->swayBarRear;
  s.mass = Mass(q);
  s.duty = Nint(Duty(q));
  // A broken bar loses its stiffness but goes on counting with its mass.
  s.rate = IsBroken(q) ? 0.0f : Val(q, 1);
  (q->mPosition == 10 ? p->rollStiffnessFront : p->rollStiffnessRear) += s.rate;
  p->totalMass += Mass(q);
  p->unsprungMass += Mass(q);
  q->mScale = DutyScale(s.duty);
  return kReadOk;
}

int PSimPart_ReadTractionBar(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 0, PSimDbg_CheckTractionBar(q))) return r;
  if (q->mPosition != 10 && q->mPosition != 11) return kReadBadValue;
  tTractionBarParams& t = q->mPosition == 10 ? p->tractionBarFront : p->tractionBarRear;
  t.mass = Mass(q);
  t.duty = Nint(Duty(q));
  // The effect comes from the duty alone, as the part has no values: grade 0 gives 0.1 and grade 3
  // gives 0.4, added to the chassis's traction figure for that axle.
  t.effect = IsBroken(q) ? 0.0f : static_cast<float>(t.duty + 1) * 0.1f;
  (q->mPosition == 10 ? p->tractionFront : p->tractionRear) += t.effect;
  p->totalMass += Mass(q);
  p->unsprungMass += Mass(q);
  q->mScale = DutyScale(t.duty);
  return kReadOk;
}

int PSimPart_ReadNitrous(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckNitrous(q))) return r;
  const bool broken = IsBroken(q);
  p->nitrousMass = Mass(q);
  p->nitrousDuty = Trunc(Duty(q));
  // Broken nitrous gear keeps its weight in the car but has neither capacity nor flow.
  p->nitrousCapacity = broken ? 0.0f : Val(q, 1);
  p->nitrousFlow = broken ? 0.0f : Val(q, 2);
  p->nitrousFamily = q->mPart.mEngineFamilyId;
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->nitrousDuty);
  return kReadOk;
}

int PSimPart_ReadBlower(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 9, PSimDbg_CheckBlower(q))) return r;
  p->blowerMass = Mass(q);
  p->blowerDuty = Trunc(Duty(q));
  p->blowerFamily = q->mPart.mEngineFamilyId;
  p->blowerType = Trunc(Val(q, 2));
  // The same value also sets the drag added below: 8 gives 0.08 on top of cd, held within 0.01 to
  // 0.16.
  p->blowerBoost = Val(q, 3);
  p->blowerVal4 = Val(q, 4);
  p->blowerVal6 = Val(q, 6);
  p->blowerVal7 = Val(q, 7);
  p->blowerVal8 = Val(q, 8);
  p->blowerVal9 = Val(q, 9);
  p->totalMass += Mass(q);
  // A broken blower still sits in the air stream.
  p->cd += std::clamp(Val(q, 3) * 0.01f, 0.01f, 0.16f);
  // Has to come after the boost is stored; the drag was taken from the part's value and is not
  // affected.
  if (IsBroken(q)) p->blowerBoost = 0.0f;
  q->mScale = DutyScale(p->blowerDuty);
  return kReadOk;
}

int PSimPart_ReadAirCleaner(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 0, PSimDbg_CheckAirCleaner(q))) return r;
  p->airCleanerMass = Mass(q);
  p->airCleanerDuty = Nint(Duty(q));
  // Grows by 0.0025 per grade: grade 0 gives 0.0025 and grade 3 reaches the ceiling of 0.01. A
  // broken cleaner rates 0, below the clamp's lower bound.
  p->airCleanerRating =
      IsBroken(q) ? 0.0f : std::clamp(static_cast<float>(p->airCleanerDuty + 1) * 0.0025f, 0.0025f, 0.01f);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->airCleanerDuty);
  return kReadOk;
}

int PSimPart_ReadAirScoop(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckAirScoop(q))) return r;
  p->airScoopMass = Mass(q);
  p->airScoopDuty = Nint(Duty(q));
  p->airScoopBoost = IsBroken(q) ? 0.0f : Val(q, 1);
  p->airScoopVal2 = Trunc(Val(q, 2));
  // Uses the stored boost, so a broken scoop adds no drag, unlike a broken blower or spoiler.
  p->cd += p->airScoopBoost * 0.1f;
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->airScoopDuty);
  return kReadOk;
}

int PSimPart_ReadIntakeManifold(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 4, PSimDbg_CheckIntakeManifold(p, q))) return r;
  p->intakeMass = Mass(q);
  p->intakeDuty = Nint(Duty(q));
  p->intakeType = Nint(Val(q, 1));
  p->intakeMaterial = Nint(Val(q, 2));
  p->intakeFlow = Val(q, 3);
  p->intakeFamily = q->mPart.mEngineFamilyId;
  p->intakeVal4 = Trunc(Val(q, 4));
  p->totalMass += Mass(q);
  q->mScale = EngineMaterialScale(p->intakeMaterial);
  return kReadOk;
}

int PSimPart_ReadCarburetor(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 3, PSimDbg_CheckCarburetor(q))) return r;
  p->carbMass = Mass(q);
  p->carbDuty = Trunc(Duty(q));
  p->carbType = Nint(Val(q, 1));
  p->carbFlow = Val(q, 3);
  p->carbFactor = Val(q, 2);
  p->carbFamily = q->mPart.mEngineFamilyId;
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->carbDuty);
  return kReadOk;
}

namespace {

// Common body of the two spoiler readers, which pass pointers to their own four fields. The
// wheelbase must already be read, because the downforce is scaled by it; a value of 0 skips the
// scaling. With a wheelbase of 2.7, a value of 0.2 stays 0.2 and costs 0.01 of drag.
int ReadSpoiler(tCarParams* p, tPartInfo* q, float* mass, int32_t* duty, float* downforce, float* drag) {
  if (int r = Begin(q, 1, PSimDbg_CheckSpoiler(q))) return r;
  *mass = Mass(q);
  *duty = Nint(Duty(q));
  *downforce = Val(q, 1) != 0 ? PSimCalc_SpoilerScale(Val(q, 1), p->wheelbase) : 0.0f;
  *drag = PSimPart_SpoilerDrag(*downforce);
  p->cd += *drag;
  // Cleared after the drag has been worked out from it: a broken spoiler still costs air
  // resistance and gives nothing back.
  if (IsBroken(q)) *downforce = 0.0f;
  p->totalMass += Mass(q);
  q->mScale = DutyScale(*duty);
  return kReadOk;
}

}  // namespace

int PSimPart_ReadChinSpoiler(tCarParams* p, tPartInfo* q) {
  return ReadSpoiler(p, q, &p->chinSpoilerMass, &p->chinSpoilerDuty, &p->chinSpoilerDownforce, &p->chinSpoilerDrag);
}

int PSimPart_ReadRearSpoiler(tCarParams* p, tPartInfo* q) {
  return ReadSpoiler(p, q, &p->rearSpoilerMass, &p->rearSpoilerDuty, &p->rearSpoilerDownforce, &p->rearSpoilerDrag);
}

int PSimPart_ReadPistons(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 4, PSimDbg_CheckPistons(p, q))) return r;
  p->pistonMass = Mass(q);
  p->pistonDuty = Nint(Duty(q));
  // As with the rods, the catalogue mass is for one piston and the set is what counts in the car.
  p->pistonsMass = Mass(q) * static_cast<float>(p->engineCylinders);
  p->pistonTop = Nint(Val(q, 1));
  p->pistonMaterial = Nint(Val(q, 2));
  p->pistonCompression = Val(q, 3);
  p->pistonFamily = q->mPart.mEngineFamilyId;
  p->pistonVal4 = Val(q, 4);
  // Added to the cylinder head's ratio, which is why the head's row stands earlier in the table.
  p->compressionRatio += Val(q, 3);
  p->totalMass += p->pistonsMass;
  q->mScale = RotatingMaterialScale(p->pistonMaterial);
  return kReadOk;
}

int PSimPart_ReadValveTrain(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 3, PSimDbg_CheckValveTrain(p, q))) return r;
  p->valveTrainMass = Mass(q);
  p->valveTrainDuty = Nint(Duty(q));
  p->lifterType = Nint(Val(q, 1));
  p->valveTrainFactor = Val(q, 2);
  p->valveTrainFamily = q->mPart.mEngineFamilyId;
  p->valveFloatRpm = Trunc(Val(q, 3));
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->valveTrainDuty);
  return kReadOk;
}

int PSimPart_ReadTransmissionCooler(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckTransmissionCooler(q))) return r;
  const bool broken = IsBroken(q);
  p->coolerMass = Mass(q);
  p->coolerDuty = Nint(Duty(q));
  // Both cooling figures go to 0 when the cooler is worn out, while its mass still counts.
  p->coolerVal1 = broken ? 0.0f : Val(q, 1);
  p->coolerVal2 = broken ? 0.0f : Val(q, 2);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->coolerDuty);
  return kReadOk;
}

int PSimPart_ReadExhaustManifold(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 3, PSimDbg_CheckExhaustManifold(p, q))) return r;
  p->headerMass = Mass(q);
  p->headerDuty = Nint(Duty(q));
  p->headerType = Nint(Val(q, 1));
  p->headerMaterial = Nint(Val(q, 2));
  p->headerFactor = Val(q, 3);
  p->headerFamily = q->mPart.mEngineFamilyId;
  p->totalMass += Mass(q);
  q->mScale = EngineMaterialScale(p->headerMaterial);
  return kReadOk;
}

int PSimPart_ReadExhaustPipes(tCarParams* p, tPartInfo* q) {
  // Dual pipes carry no boost of their own: the catalogue's value is dropped before the check.
  if (q->mValueCount == 3 && Val(q, 2) != 0) q->mPhysValues[2] = 0.0f;
  if (int r = Begin(q, 3, PSimDbg_CheckExhaustPipes(q))) return r;
  p->pipesMass = Mass(q);
  p->pipesDuty = Nint(Duty(q));
  p->pipesMaterial = Nint(Val(q, 1));
  p->pipesDual = Nint(Val(q, 2));
  p->pipesBoost = Val(q, 3);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->pipesDuty);
  return kReadOk;
}

int PSimPart_ReadMuffler(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckMuffler(q))) return r;
  p->mufflerMass = Mass(q);
  p->mufflerDuty = Nint(Duty(q));
  p->mufflerType = Nint(Val(q, 1));
  p->mufflerFlag = Nint(Val(q, 2));
  // A fitted muffler gives a bonus only when its flag is 1, chosen by the exhaust manifold's type,
  // so the manifold must be read first. Type 2 gives 0.024; a type outside 0 to 3 leaves 0. A car
  // without a muffler gets its bonus in the build instead.
  p->exhaustBonus = 0.0f;
  if (p->mufflerFlag == 1) {
    static const float kBonus[] = {0.0125f, 0.015f, 0.024f, 0.016f};
    if (p->headerType >= 0 && p->headerType <= 3) p->exhaustBonus = kBonus[p->headerType];
  }
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->mufflerDuty);
  return kReadOk;
}

int PSimPart_ReadTailPipeTips(tCarParams* p, tPartInfo* q) {
  // This type has no range check of its own, hence the 0; the count and the finite-number tests
  // still apply. Horns, hoods, accessories and the other dress-up parts do the same.
  if (int r = Begin(q, 3, 0)) return r;
  p->tipsMass = Mass(q);
  p->tipsDuty = Nint(Duty(q));
  p->tipsVal1 = Nint(Val(q, 1));
  p->tipsVal2 = Val(q, 2);
  p->tipsVal3 = Nint(Val(q, 3));
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->tipsDuty);
  return kReadOk;
}

int PSimPart_ReadCoolingSystem(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 4, PSimDbg_CheckCoolingSystem(q))) return r;
  p->coolingMass = Mass(q);
  p->coolingDuty = Nint(Duty(q));
  p->coolantMass = Val(q, 1) * 1.07f;  // litres of coolant to kg
  p->coolingFamily = q->mPart.mEngineFamilyId;
  p->coolingVal2 = Val(q, 2);
  p->coolingVal3 = Val(q, 3);
  p->boilingTemp = Val(q, 4);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->coolingDuty);
  return kReadOk;
}

int PSimPart_ReadElectricalSystem(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckElectricalSystem(q))) return r;
  p->electricMass = Mass(q);
  p->electricDuty = Nint(Duty(q));
  p->electricFamily = q->mPart.mEngineFamilyId;
  p->rpmLimit = Trunc(Val(q, 1));
  p->powerLimit = Val(q, 2);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->electricDuty);
  return kReadOk;
}

int PSimPart_ReadLubricationSystem(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, PSimDbg_CheckLubricationSystem(q))) return r;
  p->lubeMass = Mass(q);
  p->lubeDuty = Nint(Duty(q));
  p->lubeFamily = q->mPart.mEngineFamilyId;
  p->oilCapacity = Val(q, 1);
  p->lubeVal2 = Val(q, 2);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->lubeDuty);
  return kReadOk;
}

// Accepts the part without adding mass or drag. Roll bars and hub caps use it so that they have a
// place in the table; a hub cap with zero mass is still refused by the build itself.
int PSimPart_ReadNothing(tCarParams*, tPartInfo*) { return kReadOk; }

// Seven part types share this reader and differ only in the record they fill. A new table row that
// points here also needs a case in the switch, or the part is refused as a bad value.
int PSimPart_ReadAccessory(tCarParams* p, tPartInfo* q) {
  tAccessoryParams* a = nullptr;
  switch (q->mPart.mAptId) {
    case kAptHoodTach: a = &p->hoodTach; break;
    case kAptWheelSkirts: a = &p->wheelSkirts; break;
    case kAptRunningBoards: a = &p->runningBoards; break;
    case kAptSpotLight: a = &p->spotLight; break;
    case kAptWheelieBar: a = &p->wheelieBar; break;
    case kAptBumpers: a = &p->bumpers; break;
    // The fender row admits two parts. Both write this record, so the second one stays in it, but
    // drag and mass are added for each.
    case kAptFenders: a = &p->fenders; break;
    default: return kReadBadValue;
  }
  if (int r = Begin(q, 1, 0)) return r;
  a->mass = Mass(q);
  a->duty = Nint(Duty(q));
  a->drag = Val(q, 1);
  p->cd += Val(q, 1);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(a->duty);
  return kReadOk;
}

int PSimPart_ReadFogLights(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 1, 0)) return r;
  tAccessoryParams* lights = q->mPart.mAptId == kAptWhiteFog ? p->whiteFogLights : p->amberFogLights;
  // A light away from the two fog-light places fills no record but still drags.
  if (q->mPosition == 5 || q->mPosition == 6) {
    // Place 5 is record 0 and place 6 is record 1. The multiplier is set in this branch too, so a
    // light elsewhere keeps the 1.0 from the build.
    tAccessoryParams& a = lights[q->mPosition - 5];
    a.mass = Mass(q);
    a.duty = Nint(Duty(q));
    a.drag = Val(q, 1);
    q->mScale = DutyScale(a.duty);
  }
  p->cd += Val(q, 1);
  p->totalMass += Mass(q);
  return kReadOk;
}

int PSimPart_ReadMassOnly(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 0, 0)) return r;
  // Any type other than the dice is stored as window tinting, which is the only other row using
  // this reader.
  const bool dice = q->mPart.mAptId == kAptFuzzyDice;
  (dice ? p->diceMass : p->tintMass) = Mass(q);
  (dice ? p->diceDuty : p->tintDuty) = Nint(Duty(q));
  p->totalMass += Mass(q);
  q->mScale = 1.0f;
  return kReadOk;
}

int PSimPart_ReadTopStyle(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, 0)) return r;
  p->topMass = Mass(q);
  p->topDuty = Nint(Duty(q));
  p->topDrag = Val(q, 1);
  p->topStyle = Nint(Val(q, 2));
  p->cd += Val(q, 1);
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->topDuty);
  return kReadOk;
}

int PSimPart_ReadHorn(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 0, 0)) return r;
  p->hornMass = Mass(q);
  p->hornDuty = Nint(Duty(q));
  // A horn without a name leaves the flag at the 0 from the build's clearing, which tells the two
  // cases apart.
  if (q->mPhysNames[0][0]) {
    CopyText(p->hornSound, sizeof p->hornSound, q->mPhysNames[0], sizeof q->mPhysNames[0]);
    p->hasHornSound = 1;
  }
  p->totalMass += Mass(q);
  return kReadOk;
}

int PSimPart_ReadHood(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 2, 0)) return r;
  p->hoodMass = Mass(q);
  p->hoodDuty = Nint(Duty(q));
  p->hoodStyle = Nint(Val(q, 1));
  // Only style 2 has a scoop: a value of 0.5 becomes a flow of 0.05, and for other styles the
  // value is ignored.
  p->hoodScoopFlow = p->hoodStyle == 2 ? Val(q, 2) * 0.1f : 0.0f;
  p->hoodDrag = 0.0f;
  p->cd += p->hoodDrag;
  p->totalMass += Mass(q);
  q->mScale = DutyScale(p->hoodDuty);
  return kReadOk;
}

int PSimPart_ReadRim(tCarParams* p, tPartInfo* q) {
  if (int r = Begin(q, 1, PSimDbg_CheckRim(q))) return r;
  // The rim and tyre rows run 1, 2, 4, 3, so the rear record ends up holding position 3, where for
  // the brakes it is position 4.
  tRimParams& rim = Front(q) ? p->rimFront : p->rimRear;
  rim.mass = Mass(q);
  rim.duty = Nint(Duty(q));
  rim.material = Nint(Val(q, 1));
  p->totalMass += Mass(q);
  p->unsprungMass += Mass(q);
  q->mScale = DutyScale(rim.duty);
  return kReadOk;
}

int PSimPart_ReadTire(tCarParams* p, tPartInfo* q) {
  // The call gives either a table address or a status code in the same integer, so the status test
  // has to come before the cast. A missing table is reported ahead of any fault in the tyre.
  const intptr_t handle = DbGetTireAux();
  if (DbIsStatusCode(handle)) return kReadNoTireTable;
  const auto* table = reinterpret_cast<const DbTireAuxTable*>(handle);
  if (int r = Begin(q, 4, PSimDbg_CheckTire(q))) return r;
  // The row index is the catalogue's: one outside the loaded rows is a bad value.
  const int32_t row = Trunc(Val(q, 4));
  // The raw value is tested besides the whole one, so that -0.5 cannot pass as row 0. The upper
  // limit protects the pointer arithmetic on the next line.
  if (!(Val(q, 4) >= 0) || row < 0 || static_cast<uint32_t>(row) >= table->count) return kReadBadValue;
  // Word 0 of the row's data lies 4 bytes into the row.
  const uint8_t* words = table->rows + static_cast<size_t>(row) * kTireAuxRowSize + 4;
  // Reads word k as the bit pattern of a float; the offset handed to DbPhysWord is in bytes, hence
  // 4 * k.
  auto aux = [words](int k) { return std::bit_cast<float>(DbPhysWord(words, 4 * k)); };
  p->totalMass += Mass(q);
  p->unsprungMass += Mass(q);
  // Width beyond 215 costs drag, for each tyre: 265 adds 50 * 0.00004 = 0.002, and the ceiling of
  // 0.005 is reached at 340.
  if (Val(q, 1) > 215) p->cd += std::clamp((Val(q, 1) - 215) * 0.00004f, 0.0f, 0.005f);
  tTireParams& t = Front(q) ? p->tireFront : p->tireRear;
  t.width = Val(q, 1);
  t.aspect = Val(q, 2);
  t.rimDiameter = Val(q, 3);
  t.mass = Mass(q);
  t.duty = Nint(Duty(q));
  t.auxZero = 0;
  // Values 0 and 1 are the row's whole-number words (the tyre kind and its companion).
  t.auxValue0 = static_cast<float>(static_cast<int32_t>(DbPhysWord(words, 0)));
  t.auxValue1 = static_cast<float>(static_cast<int32_t>(DbPhysWord(words, 4)));
  t.auxValue88 = aux(88);
  t.auxValue89 = aux(89) * 0.01f;
  t.auxValue90 = aux(90);
  t.auxValue91 = aux(91);
  t.auxValue92 = aux(92);
  // Both curves get a zero first point that is not in the table, so the 25 stored points move up
  // by one and each array needs 26 places. Words 38 to 62 feed the first curve and 63 to 87 the
  // second, right up to the single values from 88 on.
  t.curveA[0] = t.curveB[0] = 0.0f;
  for (int k = 0; k < 25; ++k) {
    t.curveA[k + 1] = aux(38 + k);
    t.curveB[k + 1] = aux(63 + k);
  }
  // Row 4 is the one tyre row with a lower durability; it is compared on the raw value.
  q->mScale = Val(q, 4) == 4.0f ? 0.96f : 1.0f;
  // Tested after the record is filled, so a refused tyre leaves its numbers behind; the build then
  // fails as a whole.
  if (!In(t.auxValue90, 0.7f, 2) || !In(t.auxValue92, 127, 508)) return kReadBadValue;
  return kReadOk;
}

int PSimPart_ReadDriver(tCarParams* p, tPartInfo* q) {
  // Does not go through the shared start, so neither the value count nor the duty is checked: the
  // driver contributes nothing but mass.
  if (!std::isfinite(Mass(q))) return kReadBadValue;
  p->totalMass += Mass(q);
  q->mScale = 1.0f;
  return kReadOk;
}

// ---- The build ----

int PSimPart_BuildCarParams(tCarParams* params, tPartInfo* chain) {
  // Missing parts are looked for before anything is written, so a return from here leaves the
  // caller's parameters and the chain untouched.
  for (const Row& row : kTable)
    if (row.strict && StillRequired(row, chain) > 0) return 0;
  // The readers depend on this clearing: the unsprung mass is only ever added to, and the fields
  // of an optional part that is not fitted must read as 0.
  std::memset(static_cast<void*>(params), 0, sizeof *params);

  bool failed = false;
  // Table order drives the reading, not chain order, because later readers use what earlier ones
  // stored. A failure does not end the loop; it is remembered and the whole build is refused
  // afterwards.
  for (const Row& row : kTable) {
    int32_t max = row.max;
    for (tPartInfo* part = chain; part && max > 0; part = part->mNext) {
      if (!Matches(row, part)) continue;
      // Reset before each reading for the readers that set no multiplier, and so that a second
      // build on the same chain does not multiply the cooler and oil links in again.
      part->mScale = 1.0f;
      if (row.strict && Mass(part) == 0.0f) {
        failed = true;
        continue;
      }
      if (row.reader(params, part) != kReadOk) {
        failed = true;
        continue;
      }
      --max;
    }
  }
  // The parameters are partly filled at this point, so a caller that gets 0 must not use them.
  if (failed) return 0;

  // Durability links: a cooler helps the gearbox, the oil system the block.
  auto first = [chain](uint32_t apt) {
    // Takes the first part of the type in the chain, whatever its position.
    for (tPartInfo* part = chain; part; part = part->mNext)
      if (part->mPart.mAptId == apt) return part;
    return static_cast<tPartInfo*>(nullptr);
  };
  // Needs the multipliers the readers have just set, so it cannot move into them. A grade 3 cooler
  // has 4.0 and makes the gearbox's multiplier 1.04 times as large; a grade 1 cooler makes it 1.01
  // times. The block and the oil system follow the same rule.
  if (tPartInfo *trans = first(kAptTransmission), *cooler = first(kAptTransCooler); trans && cooler)
    trans->mScale *= 1.0f + 0.01f * cooler->mScale;
  if (tPartInfo *block = first(kAptEngineBlock), *lube = first(kAptLubrication); block && lube)
    block->mScale *= 1.0f + 0.01f * lube->mScale;

  // The mass is still 0 when no muffler was read. Open pipes then give manifold types 0 and 1
  // twice what a flagged muffler gives them, 0.025 against 0.0125 and 0.03 against 0.015, and
  // other types nothing.
  if (params->mufflerMass <= 0.0f)
    params->exhaustBonus = params->headerType == 0 ? 0.025f : params->headerType == 1 ? 0.03f : 0.0f;
  // Both axles must have a figure; with one at 0 the chassis's damping stays in force for both, so
  // the two sources are never mixed.
  if (params->shockFront.damping != 0.0f && params->shockRear.damping != 0.0f) {
    params->dampingFront = params->shockFront.damping;
    params->dampingRear = params->shockRear.damping;
  }
  // Adds 2 percent of the whole car, 30 for a total of 1500, so it must wait until every part has
  // added its mass.
  params->unsprungMass += params->totalMass * 0.02f;

  const tCarParams& p = *params;
  // Heat capacity of the engine in kJ per K: each part's mass times the specific heat of its
  // material, with pistons and rods as full sets. A 200 kg block of material 0 brings 90. The
  // reciprocal stored below is the rise in temperature per kJ, so a heavier engine warms more
  // slowly.
  const float capacity = SpecificHeat(p.engineMaterial) * p.engineMass + SpecificHeat(p.headMaterial) * p.headMass +
                         SpecificHeat(p.intakeMaterial) * p.intakeMass + SpecificHeat(p.camMaterial) * p.camMass +
                         SpecificHeat(p.pistonMaterial) * p.pistonsMass + SpecificHeat(p.rodMaterial) * p.rodsMass +
                         SpecificHeat(p.crankMaterial) * p.crankMass + p.valveTrainMass * 0.42f +
                         SpecificHeat(p.headerMaterial) * p.headerMass + p.lubeMass * 0.4f * 1.92f;
  params->engineHeatFactor = 1.0f / capacity;
  // Overwrites the chassis's catalogue figure, and needs the masses of all the fitted parts in
  // their records.
  params->frontWeightFraction = PSimCalc_FrontWeightShare(params);
  Dyno_MakeTorqueCurve(params);
  return 1;
}

// True only for types with a required row. Optional ones such as nitrous or a blower give false,
// although they have readers and change the parameters.
bool PSimPart_IsPhysicsPart(uint32_t aptId) {
  for (const Row& row : kTable)
    if (row.apt == aptId && row.required) return true;
  return false;
}

// Gives one entry per required row the chain cannot fill, so a car without tyres gets four.
// Entries are put in front, which makes the list run in reverse table order. The caller owns the
// list and releases it with PSimPart_FreeMissingParts.
tMissingPart* PSimPart_ListMissingParts(const tPartInfo* chain, int32_t* count) {
  tMissingPart* list = nullptr;
  int32_t n = 0;
  for (const Row& row : kTable) {
    if (!row.strict || StillRequired(row, chain) <= 0) continue;
    auto* missing = static_cast<tMissingPart*>(MEM_alloc("MISSPART", sizeof(tMissingPart), 16));
    // An entry that cannot be allocated is left out and not counted, so the count agrees with the
    // length of the list but may fall short of what is really missing.
    if (!missing) continue;
    missing->aptId = static_cast<int32_t>(row.apt);
    missing->position = row.position;
    missing->next = list;
    list = missing;
    ++n;
  }
  // The count may be left out by passing null.
  if (count) *count = n;
  return list;
}

tMissingPart* PSimPart_FreeMissingParts(tMissingPart* list) {
  while (list) {
    // The link is read before the entry is freed. The null returned at the end lets the caller
    // clear its own pointer in the same statement; an empty list is accepted.
    tMissingPart* next = list->next;
    MEM_free(list);
    list = next;
  }
  return nullptr;
}

// Looks at the type alone: position and wear play no part, so a broken part still counts as
// present.
int PSimPart_HasPartType(const tPartInfo* chain, uint32_t aptId) {
  for (; chain; chain = chain->mNext)
    if (chain->mPart.mAptId == aptId) return 1;
  return 0;
}

// ---- Helper formulas ----

float PSimPart_RollGradient(const tCarParams* p) {
  // The mass carried by the springs. With s = 1300, a centre height of 0.55 and a total stiffness
  // of 1000 the result is 6376.5 / 961, about 6.6. The stiffness must exceed the small term
  // subtracted from it, or the quotient turns negative or divides by zero.
  const float s = p->totalMass - p->unsprungMass;
  return s * (p->cgHeight * 0.9090909f) * 9.81f /
         (p->rollStiffnessRear + p->rollStiffnessFront - s * p->cgHeight * 0.3181818f * 0.1712168f);
}

float PSimPart_ChargeFactor(float bore, float stroke, float ratio) {
  // The swept volume of one cylinder; v / (ratio - 1) is the clearance volume. The volume cancels
  // out, so the result depends on the ratio alone: 9 gives 1.125 * 0.8982851 / 1.181, about 0.856.
  // The ratio must be above 1, and bore and stroke must not be 0.
  const float v = 3.14159265f * (bore / 2) * (bore / 2) * stroke;
  return (v + v / (ratio - 1)) * 0.8982851f / (v * 1.181f);
}

float PSimPart_BrakeFadeTemp(int32_t pad) {
  // Pad 0 and unknown codes share the lowest temperature, whereas the durability scale treats an
  // unknown pad as neutral.
  return pad == 1 ? 300.0f : pad == 2 ? 375.0f : pad == 3 ? 450.0f : 225.0f;
}

float PSimPart_SpoilerDrag(float value) { return value * 0.05f; }

float PSimPart_AxleTorqueLimit(int32_t duty) {
  // The limit rises with the square of the grade: grade 0 gives 750, grade 1 gives 1050 and grade
  // 3 gives 2250.
  const float d = static_cast<float>(duty + 1);
  return d * d * 100.0f + 650.0f;
}

// Linear, unlike the axle: grade 0 gives 250 and grade 3 gives 1000.
float PSimPart_TransTorqueLimit(int32_t duty) { return static_cast<float>(duty + 1) * 250.0f; }

int32_t PSimPart_RodRpmLimit(int32_t duty, int32_t material) {
  static const int32_t kByMaterial[] = {-500, -250, 500, 500, 1200, 1600, 2700, 3200, 500};
  // Each duty grade is worth 500 rpm and the material shifts the result: grade 2 with material 4
  // gives 1000 + 5500 + 1200 = 7700. An unknown material shifts nothing, and the result is kept
  // within 5000 to 12000.
  int32_t rpm = 500 * duty + 5500 + (material >= 0 && material <= 8 ? kByMaterial[material] : 0);
  if (rpm < 5001) rpm = 5000;
  if (rpm >= 12000) rpm = 12000;
  return rpm;
}

// ---- Car constants and engine figures the build needs ----

float PSimCalc_FrontWeightShare(const tCarParams* p) {
  const float L = p->wheelbase;
  // Wheel-end records hold one side, hence the doubling. The chassis is split evenly and the
  // gearbox a quarter to the front and three quarters to the rear; other parts count wholly at the
  // end where they sit.
  const float front =
      (2 * (p->tireFront.mass + p->rimFront.mass + p->shockFront.mass + p->springFront.mass + p->brakeFront.mass) +
       p->transMass * 0.25f + p->chassisMass * 0.5f + p->engineMass + p->headMass + p->camMass + p->crankMass +
       p->swayBarFront.mass + p->tractionBarFront.mass + p->nitrousMass + p->blowerMass + p->airCleanerMass +
       p->intakeMass + p->carbMass + p->chinSpoilerMass + p->valveTrainMass + p->headerMass + p->coolingMass +
       p->electricMass + p->lubeMass + p->hoodMass) *
      p->chassisVal34 * L;
  const float rear =
      (2 * (p->tireRear.mass + p->rimRear.mass + p->shockRear.mass + p->springRear.mass + p->brakeRear.mass) +
       p->transMass * 0.75f + p->chassisMass * 0.5f + p->rearEndMass + p->swayBarRear.mass +
       p->tractionBarRear.mass + p->rearSpoilerMass + p->wheelieBar.mass + p->pipesMass + p->mufflerMass +
       p->tipsMass) *
      (1 - p->chassisVal34) * L;
  // The wheelbase cancels out but must not be 0. With 700 in front, 500 behind and chassisVal34 at
  // 0.55, this is 385 / (385 + 225), about 0.63.
  return front / (front + rear);
}

float PSimCalc_SpoilerScale(float value, float wheelbase) {
  // A wheelbase of 2.7 leaves the value as it is, 3.0 scales it by 0.9, and extreme lengths are
  // held between half and double.
  return value * std::clamp(2.7f / wheelbase, 0.5f, 2.0f);
}

float PSimEngine_TablePeakPower(const tCarParams* p) {
  float peak = 0.0f;
  // Entries are 500 rpm apart, so the search covers 2000 to 12000 rpm. The index stands in for
  // engine speed, and the constant turns torque times index into power. An empty curve gives 0.
  for (int k = 4; k <= 24; ++k) peak = std::max(peak, p->torqueCurve[k] * static_cast<float>(k) * kDynoKwPerNmEntry);
  return peak;
}
