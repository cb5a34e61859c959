// The value ranges of each part type. Every comparison is written so that a value that is not a
// number fails it.
#include "physics/psimdbg.h"

#include "physics/partvalues.h"
#include "physics/psimpart.h"

using namespace psimvalues;

namespace {


// Failure is a single code, so a caller learns that a part is out of range but not which value
// was.
int Result(bool ok) { return ok ? 0 : 2; }
// A zero from PartComp_CheckFamily counts as a match. Only the checks that take the car's
// parameters use this; the others judge the part by its own values.
bool Family(const tCarParams* p, const tPartInfo* part) { return PartComp_CheckFamily(p, part) == 0; }
// Values from..to (numbered from 1) within lo..hi.
bool AllIn(const tPartInfo* part, int from, int to, float lo, float hi) {
  // Both ends are included, so AllIn(q, 3, 4, 1, 2) tests values 3 and 4 against the same limits.
  // The first failure ends the loop.
  for (int k = from; k <= to; ++k)
    if (!In(Val(part, k), lo, hi)) return false;
  return true;
}

}  // namespace

int PSimDbg_CheckChassis(const tPartInfo* q) {
  // The part's own mass must stay strictly below value 9: 1500 against 1500 fails even though both
  // lie in their ranges.
  const float mass = Mass(q), maxMass = Val(q, 9);
  // A low-slung body shape (6) may sit lower and higher than the others.
  const bool shape6 = Trunc(Val(q, 7)) == 6;
  // The range for shape 6 encloses the other one at both ends, so a height of 0.28 passes for
  // shape 6 and fails for any other shape.
  const bool cgOk = shape6 ? In(Val(q, 5), 0.254f, 1.524f) : In(Val(q, 5), 0.3048f, 1.27f);
  return Result(In(mass, 400, 4000) && In(maxMass, 400, 6000) && mass < maxMass && In(Val(q, 16), 0.3f, 0.95f) &&
                In(Val(q, 17), -5, 5) && In(Val(q, 18), -5, 5) && In(Val(q, 20), -5, 5) && IntIn(Val(q, 19), 0, 1) &&
                In(Val(q, 2), 2, 8) && AllIn(q, 3, 4, 1, 2) && cgOk && In(Val(q, 6), 0.15f, 0.75f) &&
                IntIn(Val(q, 33), 0, 9) && IntIn(Val(q, 7), 0, 7) && IntIn(Val(q, 8), 0, 127) &&
                In(Val(q, 10), 0, 1) && IntIn(Val(q, 21), 0, 1) && In(Val(q, 23), 4, 10) && AllIn(q, 24, 25, 2, 64) &&
                AllIn(q, 26, 27, 200, 2500) && AllIn(q, 28, 29, 0, 1) && In(Val(q, 30), 0.2f, 0.4f) &&
                AllIn(q, 31, 32, 0.1f, 0.5f) && In(Val(q, 35), 1, 60) && In(Val(q, 36), 5, 120));
}

int PSimDbg_CheckEngineBlock(const tPartInfo* q) {
  const int32_t material = Trunc(Val(q, 6));
  // Of the codes 0..9 this leaves 0, 1, 2, 3 and 8. The range test stands beside the exclusions
  // because a code such as 12 would slip past them.
  const bool materialOk = IntIn(Val(q, 6), 0, 9) && !(material >= 4 && material <= 7) && material != 9;
  // A block must name a family from 1 to 26. Zero is refused here, although a cylinder head may
  // carry it.
  const int32_t family = q->mPart.mEngineFamilyId;
  return Result(In(Mass(q), 30, 200) && In(Val(q, 1), 0.0508f, 0.127f) && In(Val(q, 2), 0.0635f, 0.127f) &&
                In(Val(q, 3), 3, 10) && In(Val(q, 7), 5, 40) && IntIn(Val(q, 4), 6, 8) && family >= 1 &&
                family <= 26 && materialOk);
}

int PSimDbg_CheckCylinderHead(const tCarParams* p, const tPartInfo* q) {
  // Which port layouts a head of each kind has.
  bool layoutOk = IntIn(Val(q, 3), 0, 5);
  if (layoutOk) {
    // Kind 1 may have layouts 0 to 3, kind 2 layouts 0, 1, 4 and 5, and the remaining kind only 0
    // and 1. So layout 4 passes with kind 2 and fails with kind 1. A kind outside 0..2 also lands
    // in the last branch, but the final test on value 1 rejects it.
    const int32_t layout = Trunc(Val(q, 3)), kind = Nint(Val(q, 1));
    if (kind == 1) layoutOk = !(layout >= 4 && layout <= 5);
    else if (kind == 2) layoutOk = !(layout >= 2 && layout <= 3);
    else layoutOk = !(layout >= 2 && layout <= 5);
  }
  const int32_t family = q->mPart.mEngineFamilyId;
  return Result(Family(p, q) && In(Mass(q), 10, 80) && IntIn(Val(q, 1), 0, 2) && MaterialOk(Val(q, 2), {8, 9}) &&
                layoutOk && In(Val(q, 4), 0.97f, 1.03f) && In(Val(q, 5), 6, 20) && In(Val(q, 6), 25.4f, 63.5f) &&
                In(Val(q, 7), 25.4f, 50.8f) && family >= 0 && family <= 26);
}

int PSimDbg_CheckCamShaft(const tCarParams* p, const tPartInfo* q) {
  // Values 4 and 5 share one range and are tested separately; no order between them is required.
  return Result(Family(p, q) && In(Mass(q), 5, 25) && AllIn(q, 4, 5, 5, 20) && IntIn(Val(q, 1), 0, 2) &&
                MaterialOk(Val(q, 2), {8, 9}) && In(Val(q, 3), 0.9f, 1.1f));
}

int PSimDbg_CheckCrankShaft(const tCarParams* p, const tPartInfo* q) {
  // The family test comes first in all the checks that have one, and && stops there, so a part of
  // the wrong family fails whatever its values are.
  return Result(Family(p, q) && In(Mass(q), 15, 50) && DutyOk(q) && MaterialOk(Val(q, 1), {2, 3, 9}));
}

int PSimDbg_CheckConnectingRods(const tCarParams* p, const tPartInfo* q) {
  return Result(Family(p, q) && In(Mass(q), 0.1f, 2) && DutyOk(q) && MaterialOk(Val(q, 1), {8, 9}) &&
                In(Val(q, 2), 30, 250));
}

int PSimDbg_CheckPistons(const tCarParams* p, const tPartInfo* q) {
  // Value 3 may be negative here, down to -1, unlike most ranges in these checks.
  return Result(Family(p, q) && In(Mass(q), 0.1f, 2) && IntIn(Val(q, 1), 0, 3) && MaterialOk(Val(q, 2), {8, 9}) &&
                In(Val(q, 3), -1, 4));
}

int PSimDbg_CheckIntakeManifold(const tCarParams* p, const tPartInfo* q) {
  // Value 3 is centred on 1 with a tenth to either side, so 1.05 passes and 1.2 fails. The exhaust
  // manifold uses the same window for its value 3 and the valve train for its value 2.
  return Result(Family(p, q) && In(Mass(q), 5, 50) && IntIn(Val(q, 1), 0, 2) && MaterialOk(Val(q, 2), {9}) &&
                In(Val(q, 3), 0.9f, 1.1f));
}

int PSimDbg_CheckExhaustManifold(const tCarParams* p, const tPartInfo* q) {
  return Result(Family(p, q) && In(Mass(q), 5, 50) && IntIn(Val(q, 1), 0, 3) && MaterialOk(Val(q, 2), {8, 9}) &&
                In(Val(q, 3), 0.9f, 1.1f));
}

int PSimDbg_CheckValveTrain(const tCarParams* p, const tPartInfo* q) {
  return Result(Family(p, q) && In(Mass(q), 5, 30) && IntIn(Val(q, 1), 0, 2) && In(Val(q, 2), 0.9f, 1.1f));
}

int PSimDbg_CheckCarburetor(const tPartInfo* q) {
  // From here on the checks take no car parameters, so a part passes or fails the same way for
  // every car.
  return Result(In(Mass(q), 1, 10) && IntIn(Val(q, 1), 0, 6) && In(Val(q, 2), 0.9f, 1.1f) && In(Val(q, 3), 100, 1600));
}

int PSimDbg_CheckBlower(const tPartInfo* q) {
  return Result(In(Mass(q), 15, 50) && In(Val(q, 3), 0.5f, 16) && DutyOk(q));
}

int PSimDbg_CheckNitrous(const tPartInfo* q) {
  // Neither value may be zero: the lower limits are 1 and 0.5, so an empty record fails.
  return Result(In(Mass(q), 4, 50) && In(Val(q, 1), 1, 16) && In(Val(q, 2), 0.5f, 16));
}

int PSimDbg_CheckAirCleaner(const tPartInfo* q) { return Result(In(Mass(q), 2, 15) && DutyOk(q)); }

int PSimDbg_CheckAirScoop(const tPartInfo* q) { return Result(In(Mass(q), 1, 10) && In(Val(q, 1), 0.01f, 0.05f)); }

// The range of value 1 is symmetric about zero, so either sign is accepted.
int PSimDbg_CheckSpoiler(const tPartInfo* q) { return Result(In(Mass(q), 10, 50) && In(Val(q, 1), -5, 5)); }

int PSimDbg_CheckExhaustPipes(const tPartInfo* q) {
  // Dual pipes carry no boost of their own.
  const bool dualBoost = Val(q, 2) != 0 && Val(q, 3) > 0;
  return Result(In(Mass(q), 1, 15) && In(Val(q, 3), 0, 15) && IntIn(Val(q, 2), 0, 1) && !dualBoost &&
                MaterialOk(Val(q, 1), {9}));
}

int PSimDbg_CheckMuffler(const tPartInfo* q) {
  return Result(In(Mass(q), 2, 20) && IntIn(Val(q, 1), 0, 4) && IntIn(Val(q, 2), 0, 1));
}

int PSimDbg_CheckTransmissionCooler(const tPartInfo* q) {
  // Value 2 may be zero, but value 1 must reach 0.005.
  return Result(In(Mass(q), 5, 25) && In(Val(q, 2), 0, 10) && In(Val(q, 1), 0.005f, 0.05f) && DutyOk(q));
}

int PSimDbg_CheckLubricationSystem(const tPartInfo* q) {
  return Result(In(Mass(q), 5, 50) && In(Val(q, 1), 4, 20) && In(Val(q, 2), 0.0005f, 0.001f) && DutyOk(q));
}

int PSimDbg_CheckCoolingSystem(const tPartInfo* q) {
  return Result(In(Mass(q), 20, 50) && In(Val(q, 1), 10, 50) && In(Val(q, 2), 0.01f, 0.1f) &&
                In(Val(q, 3), 0.01f, 0.2f) && In(Val(q, 4), 100, 150) && DutyOk(q));
}

int PSimDbg_CheckElectricalSystem(const tPartInfo* q) {
  return Result(In(Mass(q), 10, 50) && DutyOk(q) && In(Val(q, 1), 7000, 12000) && In(Val(q, 2), 100, 2000));
}

int PSimDbg_CheckTransmission(const tPartInfo* q) {
  // These tests run before the loop, which does not start once one has failed.
  bool ok = In(Mass(q), 20, 100) && IntIn(Val(q, 1), 0, 1) && IntIn(Val(q, 3), 4, 64) && IntIn(Val(q, 2), 4, 8) &&
            DutyOk(q);
  int32_t ratios = 0;
  for (int k = 0; k < 8 && ok; ++k) {
    // Values 4 to 11 hold the ratios and 12 to 19 the efficiencies, paired by position. An unused
    // gear has the ratio 0, which passes the limit and is left out of the count.
    const float ratio = Val(q, 4 + k), efficiency = Val(q, 12 + k);
    ok = ratio < 5 && efficiency <= 1;  // NaN fails both
    ratios += ratio != 0;
  }
  // The gear count names the reverse gear too.
  return Result(ok && Trunc(Val(q, 2)) == 1 + ratios);
}

int PSimDbg_CheckRearEnd(const tPartInfo* q) {
  // Value 3 has a ceiling of 1, as the transmission's efficiencies do, but also a floor of 0.9.
  return Result(In(Mass(q), 18, 50) && IntIn(Val(q, 2), 0, 1) && In(Val(q, 1), 2.5f, 6) && In(Val(q, 3), 0.9f, 1) &&
                DutyOk(q));
}

int PSimDbg_CheckBrakes(const tPartInfo* q) {
  return Result(In(Mass(q), 2, 20) && IntIn(Val(q, 1), 0, 1) && IntIn(Val(q, 2), 0, 3) && IntIn(Val(q, 3), 0, 20) &&
                In(Val(q, 4), 0.0254f, 0.1016f) && IntIn(Val(q, 5), 0, 1) && DutyOk(q));
}

int PSimDbg_CheckSprings(const tPartInfo* q) {
  // Value 1 spans 10000 to 120000, so a figure entered in thousands, such as 30, fails.
  return Result(In(Mass(q), 2, 30) && In(Val(q, 1), 10000, 120000) && DutyOk(q) && IntIn(Val(q, 2), 0, 3));
}

int PSimDbg_CheckShocks(const tPartInfo* q) {
  return Result(In(Mass(q), 2, 10) && DutyOk(q) && In(Val(q, 1), 0.2f, 0.4f) && In(Val(q, 2), 0.1016f, 0.4064f));
}

int PSimDbg_CheckSwayBar(const tPartInfo* q) {
  return Result(In(Mass(q), 3, 50) && In(Val(q, 1), 40, 500) && DutyOk(q));
}

int PSimDbg_CheckTractionBar(const tPartInfo* q) { return Result(In(Mass(q), 5, 25) && DutyOk(q)); }

int PSimDbg_CheckRim(const tPartInfo* q) { return Result(In(Mass(q), 5, 75) && MaterialOk(Val(q, 1), {9})); }

int PSimDbg_CheckTire(const tPartInfo* q) {
  // The three size values have separate ranges and are not checked against each other or against a
  // rim.
  return Result(In(Val(q, 1), 100, 500) && In(Val(q, 2), 25, 95) && In(Val(q, 3), 12, 25) && In(Mass(q), 8, 30) &&
                DutyOk(q));
}
