// A stand-in driver that records its calls; which entries it exports depends on its build.
#include <cstdint>

#include "graphics/peltro.h"

// C linkage keeps each name unmangled, so it can be looked up by its plain string; default
// visibility keeps it exported even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
tDriverInfo gInfo{};
// Starts zeroed and is reset by nothing here, so a state set by one caller stays for the next.
intptr_t gStates[128];
}  // namespace

extern "C" {
// Slot 0 counts PELTRO_readrect20 calls and slot 1 PELTRO_writerect20 calls.
__attribute__((visibility("default"))) int32_t gFakeCalls[8];
__attribute__((visibility("default"))) int32_t gFakeHeights[64];
}

// The version depends on call order: 107 needs the probe value stored through PELTRO_setstate
// first, otherwise it is 0. A FAKE_WEAKZ build overrides that with 90 either way. The pointer is
// to shared storage that the next call rewrites.
EXPORT const tDriverInfo* PELTRO_about() {
  gInfo.version = gStates[kStateVersion] == kDriverInterfaceProbe ? 107 : 0;
#ifdef FAKE_WEAKZ
  gInfo.version = 90;
  gInfo.caps = 0;
#else
  gInfo.caps = kDriverCapWindowed;
#endif
  return &gInfo;
}
EXPORT int32_t PELTRO_is() {
#ifdef FAKE_WEAKZ
  return 100;
#else
  return 90;
#endif
}
EXPORT int32_t PELTRO_init() { return 1; }
EXPORT int32_t PELTRO_restore() { return 1; }
EXPORT int32_t PELTRO_selectdisplay(int32_t) { return 1; }
EXPORT int32_t PELTRO_setvideomode(int32_t, int32_t, int32_t) { return 1; }
EXPORT int32_t PELTRO_window(int32_t) { return 1; }
EXPORT void* PELTRO_lockwindow() { return nullptr; }
EXPORT int32_t PELTRO_unlockwindow(void*) { return 1; }
EXPORT int32_t PELTRO_clearwindow() { return 1; }
EXPORT int32_t PELTRO_flushwindow() { return 1; }
EXPORT int32_t PELTRO_pageflip() { return 1; }
EXPORT int32_t PELTRO_sync(int32_t) { return 1; }
EXPORT int32_t PELTRO_clip(int32_t, int32_t, int32_t, int32_t) { return 1; }
// An index outside 0..127 is dropped, yet the result is still 1.
EXPORT int32_t PELTRO_setstate(int32_t s, intptr_t v) {
  if (s >= 0 && s < 128) gStates[s] = v;
  return 1;
}
EXPORT void* PELTRO_talloc(int32_t, int32_t, int32_t, int32_t, int32_t) { return nullptr; }
EXPORT int32_t PELTRO_tupdate(void*, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_tupdaterect(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }
EXPORT int32_t PELTRO_treset() { return 1; }
EXPORT int32_t PELTRO_settexture(void*) { return 1; }
#if defined(FAKE_FULLZ) || defined(FAKE_READONLYZ) || defined(FAKE_WEAKZ)
// Reports success without touching the caller's buffer.
EXPORT int32_t PELTRO_readrect(int32_t, int32_t, int32_t, int32_t, void*, int32_t) { return 1; }
#endif
#if defined(FAKE_FULLZ) || defined(FAKE_WEAKZ)
EXPORT int32_t PELTRO_writerect(int32_t, int32_t, int32_t, int32_t, const void*, int32_t) { return 1; }
// An index out of range reads as 0, the same as a state never set.
EXPORT intptr_t PELTRO_getstate(int32_t s) { return s >= 0 && s < 128 ? gStates[s] : 0; }
#endif
#ifdef FAKE_PACKEDZ
// Rows packed; fails on the row at y = 5 to show where the adapter stops.
EXPORT int32_t PELTRO_readrect20(int32_t, int32_t y, int32_t, int32_t h, void*) {
  // The mask wraps the log, so the 65th call overwrites slot 0. The call is counted before the
  // result is chosen: single rows read from y = 0 up to the failure leave a count of 6.
  gFakeHeights[gFakeCalls[0]++ & 63] = h;
  return y == 5 ? 0 : 1;
}
EXPORT int32_t PELTRO_writerect20(int32_t, int32_t, int32_t, int32_t h, const void*) {
  // Writes share the height log with reads but count separately, so the first write replaces the
  // first read's height.
  gFakeHeights[gFakeCalls[1]++ & 63] = h;
  return 1;
}
#endif
EXPORT int32_t PELTRO_drawpoint(const void*) { return 1; }
EXPORT int32_t PELTRO_drawline(const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawtri(const void*, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawquad(const void*, const void*, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawpointmesh(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawlinemesh(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawtrimesh(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawquadmesh(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawlinestrip(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawtristrip(int32_t, const void*, const void*) { return 1; }
EXPORT int32_t PELTRO_drawtrifan(int32_t, const void*, const void*) { return 1; }
