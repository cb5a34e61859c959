// What the benchmarks that draw render lists on a driver that draws nothing start with: the memory
// pool, the texture manager, the driver lock and an 800 x 600 clip view, once a program, then the
// 4-byte index width the driver is told for each run.
#pragma once
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"

namespace benchdraw {

inline void Start() {
  static const bool started = [] {
    if (!MEM_largestdefault()) MEM_initdefault();
    DTEX_enable();
    Draw_CreateLock();
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    CLIP_settype(3);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    return true;
  }();
  (void)started;
  tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
  DrawAcc_ExecuteList(&first.head);
}

}  // namespace benchdraw
