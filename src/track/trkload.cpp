/*
 * Loads a track in stages, moving the loading screen on as it goes and giving up with 1 when an
 * abort is seen; 0 means that the world, the race's render data and the default setup values are
 * in place.
 */
#include "render/interim.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/interim.h"
#include "shell/loading.h"
#include "shell/krv.h"
#include "track/bworld.h"
#include "track/track.h"
#include "render/render.h"

AMF_MODULE();

namespace {

// The loading screen at a fraction of the track's step.
void Progress(float fraction) {
  float base = 0.0f;
  for (int i = 0; i < kLoadStepTrack; ++i) base += gLoadWeights[i];
  Loading_Refresh(base + fraction * gLoadWeights[kLoadStepTrack]);
}

bool Aborted() { return Krv_CheckLoadAbort() || Krv_LoadAborted(); }

}  // namespace

int TrkLoad_LoadTrack() {
  Progress(0.2f);
  if (Aborted()) return 1;
  Progress(0.3f);
  BWorld_LoadTrack();
  if (Aborted()) return 1;
  Progress(0.8f);
  Render_LoadForRace();
  if (Aborted()) return 1;
  GmeSetup_Set32(kRsAltitude, 500);
  GmeSetup_Set32(kRsAirTemperature, 15);
  // The settings 4, 8 and 12 past the temperature are zeroed.
  for (int i = 1; i <= 3; ++i) GmeSetup_Set32(kRsAirTemperature + 4 * i, 0);
  Progress(0.9f);
  return 0;
}
