#include "frontend/interim.h"

#include <cmath>
#include <cstring>

#include "frontend/gameevents.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "shell/ozinput.h"

void Tutor_AttachToPage(GUI*) {}
void VTutor::SendEvent(const char*, const char*) {}

#include <cstdio>
#include <vector>

#include "cars/drivermodels.h"
#include "gui/gtext.h"

namespace {

constexpr uint32_t kOrdinaryModels = 30;

std::vector<uint32_t> Distinct(std::initializer_list<uint32_t tDriverModel::*> fields) {
  std::vector<uint32_t> out;
  for (uint32_t row = 0; row < kOrdinaryModels; ++row)
    for (auto field : fields) {
      const uint32_t c = gDriverModels[row].*field;
      bool seen = false;
      for (uint32_t o : out) seen = seen || o == c;
      if (!seen) out.push_back(c);
    }
  return out;
}

const std::vector<uint32_t>& Hair() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::hair});
  return list;
}
const std::vector<uint32_t>& Skin() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::skin});
  return list;
}
const std::vector<uint32_t>& Clothes() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::shirt, &tDriverModel::pants});
  return list;
}

uint32_t At(const std::vector<uint32_t>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : 0;
}

GString Named(const char* kind, int32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %d", kind, static_cast<int>(index + 1));
  return GString(text);
}

}  // namespace

int32_t Quelm_HairColorCount() { return static_cast<int32_t>(Hair().size()); }
GString Quelm_HairColorName(int32_t index) { return Named("Hair", index); }
uint32_t Quelm_HairColor(int32_t index) { return At(Hair(), index); }
int32_t Quelm_SkinColorCount() { return static_cast<int32_t>(Skin().size()); }
GString Quelm_SkinColorName(int32_t index) { return Named("Skin", index); }
uint32_t Quelm_SkinColor(int32_t index) { return At(Skin(), index); }
int32_t Quelm_ClothesColorCount() { return static_cast<int32_t>(Clothes().size()); }
GString Quelm_ClothesColorName(int32_t index) { return Named("Colour", index); }
uint32_t Quelm_ClothesColor(int32_t index) { return At(Clothes(), index); }

GString VAvatar_GetAvatarName(int32_t model) {
  if (model < 0 || static_cast<uint32_t>(model) >= kDriverModelCount || !gDriverModels[model].nameText)
    return GString("");
  GString name;
  name.SetTextKey(gDriverModels[model].nameText);
  return name;
}

namespace {
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

int VDeadZone::IsA(const char* name) const {
  if (name && std::strcmp(name, "VDeadZone") == 0) return 1;
  return GWidget::IsA(name);
}

int VDeadZone::Load(GPropertyFile& file) {
  file.ReadInt("VDeadZone.mAxis", mAxis, 0);
  return GWidget::Load(file);
}

int VDeadZone::Save(GPropertyFile& file) {
  file.WriteInt("VDeadZone.mAxis", mAxis, 0);
  return GWidget::Save(file);
}

void VDeadZone::SetDevice(int32_t device) {
  mDevice = device;
  const tOzDeviceInfo* info = OzInput_GetDeviceInfo(device);
  const bool hasAxis = info && mAxis >= 0 && mAxis < 8 && (info->axisMask & (1u << mAxis));
  if (hasAxis) {
    const int centre = OzInput_GetAxisDeadZone(device, mAxis, 0);
    const int end = OzInput_GetAxisDeadZone(device, mAxis, 1);
    if (centre >= 0) mCenter = Clamp01(static_cast<float>(centre) * 0.01f);
    if (end >= 0) mEnd = Clamp01(1.0f - static_cast<float>(end) * 0.01f);
  }
  Enable(hasAxis ? 1 : 0);
}

void VDeadZone::Draw(GSystem* system) {
  GWidget::Draw(system);
  const GRect r = system->GetOrigin();
  if (r.width <= 0 || r.height <= 0) return;
  const bool on = IsEnabled();
  const GColor travel(on ? 0xff3a4a5au : 0xff303030u), full(on ? 0xffc04020u : 0xff505050u),
      dead(on ? 0xffe0c040u : 0xff606060u);
  const int32_t half = r.width / 2, middle = r.left + half;
  const auto span = [&](float f) { return static_cast<int32_t>(std::lround(static_cast<float>(half) * f)); };
  const int32_t bar = r.height / 3;
  const GRect track(r.top + bar, r.left, r.width, r.height - 2 * bar);
  system->FillRect(track, &full, 1);
  const int32_t endSpan = span(mEnd);
  system->FillRect(GRect(track.top, middle - endSpan, 2 * endSpan, track.height), &travel, 1);
  const int32_t centreSpan = span(mCenter);
  system->FillRect(GRect(track.top, middle - centreSpan, 2 * centreSpan, track.height), &dead, 1);
}

void VDeadZone::DragTo(int32_t x) {
  const GRect client = GetClientRect();
  if (client.width <= 1) return;
  const float half = static_cast<float>(client.width) * 0.5f;
  const float d = Clamp01(std::fabs(static_cast<float>(x - client.left) - half) / half);
  if (mDraggingEnd)
    mEnd = d < mCenter ? mCenter : d;
  else
    mCenter = d > mEnd ? mEnd : d;
  PostEvent(QLEVENT_DZONE_CHANGED, 0, 0);
}

int VDeadZone::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0 || (flags & 0xFF) != 0 || !IsEnabled()) return GWidget::OnMouseDown(button, flags);
  const GPoint p = ScreenToClient(GGetCursorPos());
  const GRect client = GetClientRect();
  const float half = static_cast<float>(client.width) * 0.5f;
  const float d = half > 0.0f ? std::fabs(static_cast<float>(p.x - client.left) - half) / half : 0.0f;
  mDraggingEnd = std::fabs(d - mEnd) < std::fabs(d - mCenter);
  mDragging = true;
  SetCapture();
  DragTo(p.x);
  return 1;
}

int VDeadZone::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (!mDragging) return GWidget::OnMouseMove(movement, flags);
  DragTo(ScreenToClient(GGetCursorPos()).x);
  return 1;
}

int VDeadZone::OnMouseUp(int32_t button, int32_t flags) {
  if (!mDragging) return GWidget::OnMouseUp(button, flags);
  mDragging = false;
  ReleaseCapture();
  return 1;
}
