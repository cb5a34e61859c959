#include "track/bworld.h"

#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "track/bwinit.h"
#include "track/track.h"

namespace {

std::string TrackPath(const char* prefix, const char* name) {
  const char* folder = Track_GetFolder(GmeSetup_TrackId());
  return std::string(Paths_GetPath(2)) + (folder ? folder : "") + "\\" + prefix + (name ? name : "");
}

}  // namespace

std::string BWorld_TrackFilePath(const char* name) { return TrackPath("", name); }

std::string BWorld_TrackPrefixedPath(const char* suffix) { return TrackPath("Tr", suffix); }

void BWorld_LoadTrack() {
  if (Krv_LoadAborted()) return;
  Bwinit_LoadFrd();
}

void BWorld_FreeTrack() { Bwinit_FreeFrd(); }
