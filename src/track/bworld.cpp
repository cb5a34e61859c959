#include "track/bworld.h"

#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "track/anim.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/track.h"

namespace {

std::string TrackPath(const char* prefix, const char* name) {
  const char* folder = Track_GetFolder(GmeSetup_TrackId());
  return std::string(Paths_GetPath(2)) + (folder ? folder : "") + "\\" + prefix + (name ? name : "");
}

void ClearLightStates() {
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    const tFrdSection* section = Track_GetSection(s);
    for (int32_t i = 0; i < section->record->lightCount; ++i) section->lights[i].state = 0;
  }
}

}  // namespace

std::string BWorld_TrackFilePath(const char* name) { return TrackPath("", name); }

std::string BWorld_TrackPrefixedPath(const char* suffix) { return TrackPath("Tr", suffix); }

void BWorld_LoadTrack() {
  BWorldSm_ResetObjectStates();
  if (Krv_LoadAborted()) return;
  Anim_ResetSlots();
  if (Krv_LoadAborted()) return;
  Bwinit_LoadFrd();
  if (Krv_LoadAborted()) return;
  ClearLightStates();
}

void BWorld_ResetTrackState() {
  BWorldSm_ResetObjectStates();
  ClearLightStates();
  Anim_ResetSlots();
}

void BWorld_FreeTrack() {
  Bwinit_FreeFrd();
  BWorldSm_FreeCoverHeights();
}
