/*
 * Turns the target car's damage into what three part widgets show, and moves and draws a gauge
 * needle. On a HUD update the base meter settles whether it is shown, then hands the car to the
 * style's UpdateParts, which fetches its widgets through Part with the ids that InitMeter looked
 * up. The needle keeps a target and a shown value: SetValue moves the target, OnTick brings the
 * shown value after it, and Paint draws from the shown value. Its two end angles are worked out
 * from the layout vectors in Load.
 */
#include "race/hudmeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/carload.h"
#include "cars/cars.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "gui/gstatictext.h"
#include "gui/gview.h"
#include "platform/math.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

auto& Options() { return gGameOptions.hud; }

bool Named(const char* name, const char* own) { return name && std::strcmp(name, own) == 0; }

// The needle's profiling timer.
constexpr int kProfNeedle = 21;

const GValueName kNeedleStyleNames[] = {
    {"VNS_FLAT", 0, VNS_FLAT}, {"VNS_TOP", 0, VNS_TOP}, {"VNS_SUBCLIP", 0, VNS_SUBCLIP}, {nullptr, 0, 0}};

// Rounds halves away from zero, 62.5 to 63, where a plain cast would drop the fraction.
int32_t Nearest(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------- damage values

float Damage_PartValue(const Cars_tCar* car, int part) {
  if (!car) return 0.0f;
  switch (part) {
    case kDamagePower: return car->status.engineDamage;
    case kDamageHandling: return car->status.chassisDamage;
    case kDamageAero: return car->status.bodyDamage;
    default: return 0.0f;
  }
}

int32_t Damage_PartHitTick(const Cars_tCar* car, int part) {
  if (!car) return 0;
  switch (part) {
    case kDamagePower: return car->status.engineChangeTick;
    case kDamageHandling: return car->status.chassisChangeTick;
    case kDamageAero: return car->status.bodyChangeTick;
    default: return 0;
  }
}

uint32_t Damage_IconColour(float damage, int32_t hitTick, int32_t now) {
  // A hit tick of 0 means no hit, so the flash is skipped and the damage alone sets the colour.
  if (hitTick != 0) {
    // The subtraction is done in 64 bits so that it cannot overflow. A hit tick later than now
    // counts as 0, and an old hit is held at 120, past the last red window.
    const int64_t k = std::clamp<int64_t>(static_cast<int64_t>(now) - hitTick, 0, kDamageFlashTicks);
    // Red shows for ticks 0 to 14, 31 to 44, 61 to 74 and 91 to 104 after the hit. At tick 20 the
    // test fails and the damage colour below shows between two flashes.
    if (k < 15 || (k > 30 && k < 45) || (k > 60 && k < 75) || (k > 90 && k < 105)) return kDamageBroken;
  }
  // The weights are 16.16 shares of the first colour; a damage outside 0..1 is held at the ends.
  const float d = std::clamp(damage, 0.0f, 1.0f);
  if (d >= 0.5f) {
    // Damage 0.5 gives kDamageHalf the full weight of 65536 and damage 1 gives it 0, so 0.75 comes
    // out as 32768, an even mix with kDamageBroken.
    const float w = (1.0f - (d - 0.5f) * 2.0f) * 65536.0f;
    return MathKrv_BlendColour(kDamageHalf, kDamageBroken, static_cast<uint32_t>(w));
  }
  // Damage 0 gives 65536, all kDamageIntact, and 0.25 gives 32768. Near 0.5 the weight nears 0, so
  // the colour meets the upper branch at kDamageHalf without a jump.
  const float w = (0.5f - d) * 2.0f * 65536.0f;
  return MathKrv_BlendColour(kDamageIntact, kDamageHalf, static_cast<uint32_t>(w));
}

// ---------------------------------------------------------------- the meters

VDamageMeter::VDamageMeter(GUI* parent) : VHudElement(parent) {
  SetName(GString("<DAMAGE>"));
  ApplyLayout(LAYOUT_SIZETOVIEW);
}

int VDamageMeter::IsA(const char* name) const { return Named(name, "VDamageMeter") || VHudElement::IsA(name); }

int VDamageMeter::InitMeter(const char* childrenFile) {
  SetChildrenFileName(childrenFile);
  powerId = FindChildId("<POWER>");
  handlingId = FindChildId("<HANDLING>");
  aeroId = FindChildId("<AERO>");
  return GUI::InitParts();
}

GUI* VDamageMeter::Part(int part) const {
  // An id of 0 means the tag was not found. Part numbers other than power and handling fall to the
  // aero id.
  const uint32_t id = part == kDamagePower ? powerId : part == kDamageHandling ? handlingId : aeroId;
  return id ? FindChildById(id) : nullptr;
}

void VDamageMeter::OnHudUpdate(int32_t elapsed, int32_t force) {
  const bool visible = Hud_IsElementShown(kHudElemDamage) && GmeSetup_Get32(kRsDamage) != 0 &&
                       !RaceRules_Query(kRqNoDamage, nullptr);
  Show(visible ? 1 : 0);
  VHudElement::OnHudUpdate(elapsed, force);
  // The hide flag is read after Show and the base update, so the parts are filled only if the
  // meter is still visible once both have run.
  if (!(mStyle & GS_HIDE)) UpdateParts(Hud_GetTargetCar());
}

void VDamagePercent::UpdateParts(Cars_tCar* car) {
  for (int part = 0; part < kDamageParts; ++part) {
    GUI* w = Part(part);
    if (!w || !w->IsA("GText")) continue;
    // Damage 0.375 leaves a condition of 0.625, shown as 63%. A null car reads as undamaged and
    // shows 100%.
    const float condition = 1.0f - Damage_PartValue(car, part);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", Nearest(condition * 100.0f));
    w->SetText(GString(text));
    // The colour goes by the unrounded condition, so 0.496 reads 50% but is already red.
    w->mColor = condition >= 0.5f ? 0xFFFFFFFFu : 0xFFFF0000u;
  }
}

void VDamageBars::UpdateParts(Cars_tCar* car) {
  for (int part = 0; part < kDamageParts; ++part) {
    GUI* w = Part(part);
    if (!w || !w->IsA("GAnimImage")) continue;
    GAnim& anim = static_cast<GAnimImage*>(w)->GetAnim();
    const int32_t last = anim.GetFrameCount() - 1;
    // An animation without frames gives a last index of -1 and has nothing to select.
    if (last < 0) continue;
    const float intact = std::clamp(1.0f - Damage_PartValue(car, part), 0.0f, 1.0f);
    // The last frame stands for an intact part and frame 0 for a broken one: with 11 frames,
    // damage 0.25 gives 10 * 0.75 = 7.5, so frame 8. The clamp above keeps the index inside the
    // animation.
    anim.SetFrame(Nearest(static_cast<float>(last) * intact));
  }
}

void VDamageIcon::UpdateParts(Cars_tCar* car) {
  // Without a car the icons keep their last picture and colour, unlike the other two styles, which
  // show an undamaged car.
  if (!car) return;
  int set;
  switch (static_cast<int>(Options().style)) {
    case 0: {
      // The automatic style follows the low three bits of the target car's kind. A car without a
      // player slot counts as kind 0 and takes set 2.
      const int kind = car->playerSlot ? car->playerSlot->car.kind & 7 : 0;
      set = kind == 1 ? 0 : kind == 2 ? 1 : 2;
      break;
    }
    case 1: set = 0; break;
    case 2: set = 1; break;
    default: set = 2; break;
  }
  // Rows follow the part numbers and columns the set chosen above, so handling in set 1 is "hnd5".
  static const char* const kFrames[kDamageParts][3] = {
      {"pwr4", "pwr5", "pwr7"}, {"hnd4", "hnd5", "hnd7"}, {"aer4", "aer5", "aer7"}};
  for (int part = 0; part < kDamageParts; ++part) {
    GUI* w = Part(part);
    if (!w || !w->IsA("GAnimImage")) continue;
    static_cast<GAnimImage*>(w)->GetAnim().SetFrameByName(kFrames[part][set]);
    w->mColor = Damage_IconColour(Damage_PartValue(car, part), Damage_PartHitTick(car, part), gRaceTicks);
  }
}

int VDamagePercent::IsA(const char* name) const { return Named(name, "VDamagePercent") || VDamageMeter::IsA(name); }
int VDamageBars::IsA(const char* name) const { return Named(name, "VDamageBars") || VDamageMeter::IsA(name); }
int VDamageIcon::IsA(const char* name) const { return Named(name, "VDamageIcon") || VDamageMeter::IsA(name); }

VDamageMeter* Damage_CreateMeter(GUI* parent, int style) {
  // These numbers must agree with what each class returns from GetStyle.
  switch (style) {
    case 1: return new VDamageBars(parent);
    case 2: return new VDamageIcon(parent);
    case 3: return new VDamagePercent(parent);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- the needle

float Needle_VectorAngle(const GVector& v) { return MATH_atan2(-v.x, v.z); }

void Needle_QuadCorners(float angle, int32_t width, int32_t height, GPoint out[4]) {
  // The corners are turned about the half-size point. A 10 x 20 image at a quarter turn has c = 0
  // and s = 1, so its top-left corner lands at (-5, 15): a positive angle turns it anticlockwise
  // on screen, and corners may be negative.
  const float w = static_cast<float>(width) * 0.5f, h = static_cast<float>(height) * 0.5f;
  const float c = MATH_cos(angle), s = MATH_sin(angle);
  const float xs[4] = {w - w * c - h * s, w + w * c - h * s, w + w * c + h * s, w - w * c + h * s};
  const float ys[4] = {h - h * c + w * s, h - h * c - w * s, h + h * c - w * s, h + h * c + w * s};
  for (int i = 0; i < 4; ++i) out[i] = GPoint(Nearest(xs[i]), Nearest(ys[i]));
}

VNeedle::VNeedle(GUI* parent) : VHudElement(parent) { mStyle |= GS_DISABLE; }

int VNeedle::IsA(const char* name) const { return Named(name, "VNeedle") || VHudElement::IsA(name); }

int VNeedle::Load(GPropertyFile& file) {
  const GVector zero(0.0f, 0.0f, 0.0f);
  file.ReadVector("VNeedle.mStart", start, zero);
  file.ReadVector("VNeedle.mEnd", end, zero);
  file.ReadShape("VNeedle.mImage", image);
  file.ReadFlags("VNeedle.mNeedleStyle", style, kNeedleStyleNames, 0);
  file.ReadRect("VNeedle.mSubClip", subClip, GRect());
  // CurrentAngle reads these angles, not the vectors, so code that changes start or end must work
  // them out again.
  startAngle = Needle_VectorAngle(start);
  endAngle = Needle_VectorAngle(end);
  return VHudElement::Load(file);
}

int VNeedle::Save(GPropertyFile& file) {
  const GVector zero(0.0f, 0.0f, 0.0f);
  file.WriteVector("VNeedle.mStart", start, 2, zero);
  file.WriteVector("VNeedle.mEnd", end, 2, zero);
  file.WriteShape("VNeedle.mImage", image);
  file.WriteFlags("VNeedle.mNeedleStyle", style, kNeedleStyleNames, 0);
  file.WriteRect("VNeedle.mSubClip", subClip, GRect());
  return VHudElement::Save(file);
}

void VNeedle::SetValue(float v, int animate) {
  target = std::clamp(v, 0.0f, 1.0f);
  if (!animate) value = target;
}

void VNeedle::OnTick(int32_t elapsed) {
  const float diff = std::fabs(target - value);
  if (diff == 0.0f) return;
  // A gap of 0.5 over 0.02 seconds closes by 0.05. The cap at the whole gap matters from 0.2
  // seconds up, where the needle would otherwise overshoot.
  const float step = std::min(diff, diff * GTicksToSeconds(elapsed) * 5.0f);
  value += target > value ? step : -step;
  value = std::clamp(value, 0.0f, 1.0f);
}

void VNeedle::OnHudUpdate(int32_t elapsed, int32_t force) {
  if (force) value = target;
  VHudElement::OnHudUpdate(elapsed, force);
}

void VNeedle::Paint(GSystem* system) {
  if (!system) return;
  ProfTimer_Start(kProfNeedle);
  const GRect origin = system->GetOrigin();
  const GColor colour(mColor);
  // The clip is pushed here and popped at the end under the same flag, so a return added in
  // between would leave it on the stack.
  if (style & VNS_SUBCLIP)
    system->PushClip(GRect(subClip.top + origin.top, subClip.left + origin.left, subClip.width, subClip.height));
  const int32_t imageW = image.GetRect().width, imageH = image.GetRect().height;
  if (style & VNS_FLAT) {
    // The image's own width is taken off the travel, so at value 1 its right edge meets the
    // widget's: width 100, image 10 and value 0.5 give 45.
    const int32_t left = static_cast<int32_t>(static_cast<float>(mBounds.width - imageW) * value);
    if (image.GetHandle()) {
      system->DrawShape(image.GetHandle(), GRect(origin.top, origin.left + left, imageW, imageH), &colour, 0);
    } else {
      const int32_t x = origin.left + left;
      system->DrawLine(GPoint(x, origin.top), GPoint(x, origin.top + mBounds.height), &colour, &colour);
      system->DrawLine(GPoint(x + 1, origin.top), GPoint(x + 1, origin.top + mBounds.height), &colour, &colour);
    }
  } else {
    const float a = CurrentAngle();
    const float cosA = MATH_cos(a), sinA = MATH_sin(a);
    // The image is centred at this distance from the middle, so its outer end reaches half the
    // widget's width: width 128 and image height 20 give 54.
    float radius = static_cast<float>(mBounds.width / 2 - imageH / 2);
    // The way to the top edge grows as the needle leans: height 100, cosine 0.5 and image height
    // 20 give 100 - 10 = 90. A cosine of 0 would divide by zero, so the round radius stays.
    if ((style & VNS_TOP) && cosA != 0.0f)
      radius = std::trunc(static_cast<float>(mBounds.height) / (2.0f * cosA) - static_cast<float>(imageH / 2));
    const GPoint c = GetClientRect().GetCenter();
    // Screen y grows downward, so angle 0 puts this point straight above the centre and a quarter
    // turn puts it to the left.
    const GPoint pivot(static_cast<int32_t>(static_cast<float>(c.x) - sinA * radius),
                       static_cast<int32_t>(static_cast<float>(c.y) - radius * cosA));
    if (image.GetHandle()) {
      // This is where the corner of the unturned image would lie. Needle_QuadCorners answers
      // relative to it, hence the shift below.
      const GPoint topLeft(pivot.x + origin.left - imageW / 2, pivot.y + origin.top - imageH / 2);
      GPoint quad[4];
      Needle_QuadCorners(a, imageW, imageH, quad);
      for (GPoint& p : quad) p = GPoint(p.x + topLeft.x, p.y + topLeft.y);
      system->DrawShapeEx(image.GetHandle(), quad, &colour, 0);
    } else {
      const GColor shadow(0x7F000000u);
      const GPoint from(pivot.x + origin.left, pivot.y + origin.top), to(c.x + origin.left, c.y + origin.top);
      system->DrawLine(from, to, &colour, &colour);
      system->DrawLine(GPoint(from.x + 1, from.y), GPoint(to.x + 1, to.y), &shadow, &shadow);
    }
  }
  if (style & VNS_SUBCLIP) system->PopClip();
  ProfTimer_Stop(kProfNeedle);
}

GREGISTER_CLASS(VNeedle, "VNeedle", "VHudElement");
