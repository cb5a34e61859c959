// The vehicle status: a race car's damage by slot, its three summary values, wear, and the reports
// of damaged parts to the database server.
#include "physics/vehstatus.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparttree.h"
#include "db/dbstatus.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "host/msgbox.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

// One slot's share in a summary mean. Only the ratios between weights matter, because the sum is
// divided by the weights that took part.
struct tWeight {
  float weight;
  int32_t slot;
};
// The summary groups: weighted means over the slots the car has, each list ended by slot 0.
constexpr tWeight kChassisGroup[] = {{5, 7}, {5, 8}, {5, 9}, {5, 10}, {1, 11}, {1, 12}, {5, 1},
                                     {5, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {0, 0}};
// With all three slots present, slot 15 alone at damage 1 gives 8 / 10 = 0.8, while slot 13 alone
// gives 0.1.
constexpr tWeight kBodyGroup[] = {{1, 13}, {1, 14}, {8, 15}, {0, 0}};
constexpr tWeight kEngineGroup[] = {{2, 16}, {3, 17}, {2, 18}, {2, 19}, {1, 20}, {1, 21},
                                    {3, 22}, {3, 23}, {2, 24}, {1, 25}, {0.5f, 26}, {0, 0}};

tVehStatusHooks gHooks{};

// Any non-zero mode counts as off: Recompute then sets every slot to 0 and Damage leaves the parts
// alone.
bool DamageOff() { return gRaceDamageMode != 0; }
// Guards the arrays indexed by slot. Index 0 stays out because it means "no slot" and ends the
// group lists.
bool ValidSlot(int32_t slot) { return slot > 0 && slot < kDamageSlots; }

// Walks the whole part list, so fn runs once for each part sharing the slot, or not at all; a null
// car counts as having no parts.
template <typename Fn>
void EachPartOf(Parts_tCar* car, int32_t slot, Fn fn) {
  if (!car) return;
  for (tPartInfo* p = car->mParts; p; p = p->mNext)
    if (p->mStatusSlot == slot) fn(*p);
}

// Absent slots drop out of both sums, so a missing part does not pull the mean towards new. With
// only slots 13 and 15 of the body group present, at 0.5 and 0.2, the value is (0.5 + 8 * 0.2) /
// 9, about 0.23.
float GroupValue(const tWeight* group, const tVehicleStatus& s) {
  float sum = 0.0f, weights = 0.0f;
  for (const tWeight* w = group; w->slot != 0; ++w) {
    if (!s.slotPresent[w->slot]) continue;
    sum += w->weight * s.slotDamage[w->slot];
    weights += w->weight;
  }
  return weights > 0.0f ? std::clamp(sum / weights, 0.0f, 1.0f) : 0.0f;
}

// A catalogue record stands for a part when it names one.
bool RecordPresent(const PartRecord& r) { return r.mBrandedPartId != 0 && r.mAptId != 0 && r.mPartId != 0; }

// GroupValue's mean taken from catalogue records, whose damage is in hundredths (25 becomes 0.25).
// Records sharing a slot are averaged first, so two of them weigh no more than one.
float RatingOf(const tWeight* group, const PartRecord* parts, uint32_t count) {
  float sum = 0.0f, weights = 0.0f;
  for (const tWeight* w = group; w->slot != 0; ++w) {
    float damage = 0.0f;
    int32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const PartRecord& r = parts[i];
      if (!RecordPresent(r) || Parts_GetStatusSlot(r.mAptId, static_cast<int32_t>(r.mAttachPointId)) != w->slot)
        continue;
      damage += static_cast<float>(r.mDamage) * 0.01f;
      ++n;
    }
    if (n == 0) continue;
    weights += w->weight;
    sum += w->weight * (damage / static_cast<float>(n));
  }
  return weights > 0.0f ? std::clamp(sum / weights, 0.0f, 1.0f) : 0.0f;
}

// The clearing Restore and Clear share: the car's present parts new, every value and the summary
// block zero.
void ClearAll(tVehicleStatus& s) {
  // Without a car nothing at all is reset, the summary values included.
  if (!s.car) return;
  for (tPartInfo* p = s.car->mParts; p; p = p->mNext)
    if (ValidSlot(p->mStatusSlot) && s.slotPresent[p->mStatusSlot]) p->mDamageLive = 0.0f;
  s.chassisDamage = s.engineDamage = s.bodyDamage = 0.0f;
  s.chassisChangeTick = s.engineChangeTick = s.bodyChangeTick = 0;
  s.oilLost = s.coolantLost = s.nitrousUsed = s.knock = s.oilDirt = s.coolantLeak = s.oilLeak = 0.0f;
  std::fill(std::begin(s.slotDamage), std::end(s.slotDamage), 0.0f);
  std::fill(std::begin(s.reportedDamage), std::end(s.reportedDamage), 0.0f);
  std::fill(std::begin(s.car->mDamageLive), std::end(s.car->mDamageLive), uint8_t{0});
}

}  // namespace

// Positions 1, 2 and 10 count as front, 3, 4 and 11 as rear. Type 110001 at position 3 thus gets
// slot 2, and at position 0 it gets none.
int32_t Parts_GetStatusSlot(uint32_t apt, int32_t position) {
  const bool front = position == 1 || position == 2 || position == 10;
  const bool rear = position == 3 || position == 4 || position == 11;
  auto axle = [&](int32_t f, int32_t r) { return front ? f : rear ? r : 0; };
  switch (apt) {
    case 110001: return axle(1, 2);
    case 100001: return axle(3, 4);
    case 10001: return axle(5, 6);
    case 12001: return axle(7, 8);
    case 11001: return axle(9, 10);
    // These two types accept only positions 10 and 11; the other front and rear positions give 0.
    case 13001:
    case 14001: return position == 10 ? 11 : position == 11 ? 12 : 0;
    // From here on the position is ignored.
    case 29001: return 13;
    case 30001: return 14;
    case 20001: return 15;
    case 24001: case 320001: case 340001: case 340333: case 350001: return 16;
    case 1000001: case 1100001: case 1200001: return 17;
    case 160001: case 180001: case 190001: case 200001: return 18;
    case 240001: return 19;
    case 280001: case 290001: case 300001: case 310001: return 20;
    case 330001: return 21;
    case 150001: case 230001: return 22;
    case 250001: return 23;
    case 130001: return 24;
    case 140001: return 25;
    case 360001: return 26;
    default: return 0;
  }
}

void VehStatus_SetHooks(const tVehStatusHooks* hooks) { gHooks = hooks ? *hooks : tVehStatusHooks{}; }

// Slot presence is cached from the part list here, so the parts need their mStatusSlot beforehand,
// and a later change to the list needs another Init. The damage the car arrives with becomes the
// reported baseline, so only damage gained afterwards can trigger a report.
void tVehicleStatus::Init(Parts_tCar* owner) {
  car = owner;
  std::fill(std::begin(slotPresent), std::end(slotPresent), uint8_t{0});
  if (car)
    for (const tPartInfo* p = car->mParts; p; p = p->mNext)
      if (ValidSlot(p->mStatusSlot)) slotPresent[p->mStatusSlot] = 1;
  Recompute(0);
  std::copy(std::begin(slotDamage), std::end(slotDamage), std::begin(reportedDamage));
}

void tVehicleStatus::Restore() {
  if (car) {
    // Clearing comes before the hook, or it would wipe the values the hook writes; Recompute then
    // derives the slots and summaries from them.
    ClearAll(*this);
    if (gHooks.checkpoint) gHooks.checkpoint(car);
  }
  Recompute(0);
  // Recompute sees restored damage as a rise from zero and stamps the ticks, so they are cleared
  // again afterwards.
  chassisChangeTick = engineChangeTick = bodyChangeTick = 0;
}

void tVehicleStatus::Clear() { ClearAll(*this); }

// Rebuilds the slot values from the parts' live damage, then the summaries from the slots. Damage
// changes only the parts, so its effect shows here at the next call.
void tVehicleStatus::Recompute(int report) {
  for (int32_t slot = 1; slot < kDamageSlots; ++slot) {
    float d = 0.0f;
    if (!DamageOff() && slotPresent[slot]) {
      float sum = 0.0f;
      int32_t n = 0;
      EachPartOf(car, slot, [&](tPartInfo& p) {
        sum += p.mDamageLive;
        ++n;
      });
      if (n > 0) d = sum / static_cast<float>(n);
    }
    // A slot is reported again only after gaining more than 0.25 since its last report: one
    // reported at 0.4 waits until it passes 0.65.
    if (report && d > reportedDamage[slot] + 0.25f) {
      // Raised before the send: a failed send is not repeated for the same damage.
      ReportSlot(slot);
      reportedDamage[slot] = d;
    }
    slotDamage[slot] = d;
  }
  // Each tick marks a rise of more than 0.01 between two successive calls; a fall or a smaller
  // rise leaves it unchanged.
  const float oldChassis = chassisDamage, oldEngine = engineDamage, oldBody = bodyDamage;
  chassisDamage = GroupValue(kChassisGroup, *this);
  bodyDamage = GroupValue(kBodyGroup, *this);
  engineDamage = GroupValue(kEngineGroup, *this);
  if (chassisDamage - oldChassis > 0.01f) chassisChangeTick = gRaceTicks;
  if (engineDamage - oldEngine > 0.01f) engineChangeTick = gRaceTicks;
  if (bodyDamage - oldBody > 0.01f) bodyChangeTick = gRaceTicks;
}

float tVehicleStatus::Damage(int32_t slot, float amount, float threshold, float scale, float randomness) {
  if (RaceRules_Query(kRqNoDamage, nullptr) != 0 || DamageOff() || !ValidSlot(slot) || !slotPresent[slot] ||
      !(amount > 0.0f))
    return 0.0f;
  if (threshold < 0.0f || scale < 0.0f || randomness < 0.0f) {
    host::DebugOutput("tVehicleStatus::Damage: bad input params\n");
    return 0.0f;
  }
  const float r = std::clamp((MATH_randfloat() - 0.5f) * 2.0f, -1.0f, 1.0f);
  // One random roll serves all parts of the slot. A threshold of 0.4 with randomness 0.5 lands
  // between 0.2 and 0.6.
  const float t = std::clamp(threshold * (r * randomness + 1.0f), 0.0f, 1.0f);
  if (!car || !car->mParts) return 0.0f;
  float total = 0.0f;
  int32_t counted = 0;
  EachPartOf(car, slot, [&](tPartInfo& p) {
    const float s = p.mScale;
    if (!(s > 0.0f)) return;
    // A larger mScale makes a part tougher. Amount 2 on scale 4 gives q = 0.5; with t = 0.3 and a
    // damage scale of 2, g is 0.4, and a part already at 0.5 gains half of that and ends at 0.7.
    const float q = amount / s;
    if (!(q > t)) return;
    const float g = (q - t) * scale;
    const float added = std::max(0.0f, 1.0f - p.mDamageLive) * g;
    if (!(added > 0.0f)) return;
    p.mDamageLive = std::clamp(p.mDamageLive + added, 0.0f, 1.0f);
    // The result averages g, not the damage added, so it does not shrink as parts near
    // destruction. Parts under the threshold or already at 1 are not counted.
    total += g;
    ++counted;
  });
  return counted > 0 ? total / static_cast<float>(counted) : 0.0f;
}

// Each part in the slot takes the full distance, capped at its own durability.
void tVehicleStatus::AddWear(int32_t slot, float metres) {
  if (!ValidSlot(slot) || !slotPresent[slot] || !(metres > 0.0f)) return;
  EachPartOf(car, slot, [&](tPartInfo& p) { p.mWearLive = std::min(p.mWearLive + metres, p.mDurability); });
}

int tVehicleStatus::ReportSlot(int32_t slot) {
  if (!GmeSetup_IsOnline() || gReplayRace.load() || !ValidSlot(slot) || !slotPresent[slot]) return 0;
  std::vector<DbPartStatusEntry> entries;
  EachPartOf(car, slot, [&](tPartInfo& p) {
    // Both conversions cut off the fraction: damage 0.379 is sent as 37, and a wear of 12345
    // metres as 12.
    entries.push_back({p.mPart.mPartId, static_cast<uint32_t>(static_cast<int32_t>(p.mDamageLive * 100.0f)),
                       static_cast<uint32_t>(static_cast<int32_t>(p.mWearLive * 0.001f))});
  });
  if (entries.empty()) return 0;
  // The list only points into entries, which must stay alive and unchanged until the send returns.
  const DbPartStatusList list{static_cast<uint32_t>(GmeSetup_RaceId()), static_cast<uint32_t>(entries.size()),
                              entries.data()};
  return DbSendPartStatus(list) == 1 ? 1 : 0;
}

// Mean mScale of the parts of a type, where position 0 matches any position. With no match or a
// zero mean it answers 1, so the result is never zero.
float tVehicleStatus::TypeStrength(uint32_t type, int32_t position) const {
  if (!car) return 1.0f;
  float sum = 0.0f;
  int32_t n = 0;
  for (const tPartInfo* p = car->mParts; p; p = p->mNext) {
    if (p->mPart.mAptId != type || (position != 0 && p->mPosition != position)) continue;
    sum += p->mScale;
    ++n;
  }
  if (n == 0) return 1.0f;
  const float mean = sum / static_cast<float>(n);
  return mean != 0.0f ? mean : 1.0f;
}

void VehStatus_GetConditionRatings(const PartRecord* parts, uint32_t count, float* body, float* chassis,
                                   float* engine) {
  // A null array counts as empty, which makes each requested rating 0.
  const uint32_t n = parts ? count : 0;
  if (body) *body = RatingOf(kBodyGroup, parts, n);
  if (chassis) *chassis = RatingOf(kChassisGroup, parts, n);
  if (engine) *engine = RatingOf(kEngineGroup, parts, n);
}
