#include "render/render.h"

#include "graphics/set3d.h"
#include "shell/amf.h"
#include "shell/platform.h"

AMF_MODULE();

namespace {
int32_t gNoDirectDevice = -1;
}

tPeltroDevice* Render_GetD3DDevice() {
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  if (!info || info->renderLevel < 8 || Platform_GetDriverId() == 7 || !PELTRO_setstate) return nullptr;
  tPeltroDevice* device = nullptr;
  if (!PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device))) return nullptr;
  return device;
}

int Render_HasNoDirectDevice() {
  if (gNoDirectDevice < 0) gNoDirectDevice = Render_GetD3DDevice() ? 0 : 1;
  return gNoDirectDevice;
}

void Render_ForgetDevice() { gNoDirectDevice = -1; }

int Render_GetHardwareMode() { return 0; }
int Render_IsEnvMapDrawing() { return 0; }
