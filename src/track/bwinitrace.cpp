// The track file's load as a step of the race's loading, and what the race set-up takes from the
// track: the variant for its lighting and weather, the race span and the speed traps.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/crand.h"
#include "host/profile.h"
#include "platform/hlsfile.h"
#include "render/hrz.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/textsys.h"
#include "track/boom.h"
#include "track/bumpness.h"
#include "track/bwinit.h"
#include "track/bworld.h"

namespace {

void AbortBadTrack() {
  const char* text = TextSys_FindText("kTxtLoadingFailureBadTrackVersion", nullptr);
  Krv_AbortLoad(text ? text : "");
}

// Each object of list B gets its knock-over record, made from a copy of its description.
void SetupKnockOver() {
  int32_t count = 0;
  tFrdObject* objects = Track_WorldList(1, &count);
  gBoomCount = count;
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(gBoomObjects[i].description, objects[i].data, kKnockOverDescriptionSize);
    objects[i].boom = &gBoomObjects[i];
    Boom_InitObject(&gBoomObjects[i]);
  }
}

// The end of a load that nothing aborted; there is nothing to do at it.
void LoadHook() {}

}  // namespace

void Bwinit_LoadFrd() {
  if (Krv_CheckLoadAbort()) return;
  const std::string path = Bwinit_VariantPath(".frd");
  int64_t size = 0;
  void* block = FILE_loadsizereport(path.c_str(), &size, 0);
  std::string why = "it could not be read";
  if (!block || !Bwinit_LoadFrdBlock(static_cast<uint8_t*>(block), static_cast<size_t>(size), FILE_hookfree, &why)) {
    Channel_Error(("Bwinit_LoadFrd - " + path + ": " + why + "\n").c_str());
    AbortBadTrack();
    return;
  }
  if (Krv_CheckLoadAbort()) return;
  Hrz_LoadTrackEnvironment();
  if (Krv_CheckLoadAbort()) return;
  Bwinit_TintTrack();
  if (Krv_CheckLoadAbort()) return;
  Bwinit_SetupAnimObjects();
  if (Krv_CheckLoadAbort()) return;
  SetupKnockOver();
  if (Krv_CheckLoadAbort()) return;
  Bump_LoadTable();
  if (!Krv_LoadAborted()) LoadHook();
}

std::string Bwinit_VariantPath(const char* suffix) {
  const std::string plain = suffix ? suffix : "";
  const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
  std::string candidates[3];
  int n = 0;
  if (night && wet) candidates[n++] = "nw" + plain;
  if (night) candidates[n++] = "n" + plain;
  if (wet) candidates[n++] = "w" + plain;
  for (int i = 0; i < n; ++i) {
    std::string path = BWorld_TrackPrefixedPath(candidates[i].c_str());
    if (FILE_exists(path.c_str())) return path;
  }
  return BWorld_TrackPrefixedPath(plain.c_str());
}

void Bwinit_SetRaceSpan() {
  int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const bool backwards = GmeSetup_Get32(kRsBackward) != 0;
  if (backwards) std::swap(start, finish);
  int32_t span, pointToPoint = 0;
  if (finish == start) {
    span = Track_SliceCount();
  } else if (RaceRules_Query(1, nullptr)) {
    span = finish - start;
  } else {
    pointToPoint = 1;
    span = finish - start;
    if (backwards) span = -span;
    if (span < 0) span += Track_SliceCount();
  }
  GmeSetup_Set32(kRsRaceSpan, static_cast<uint32_t>(span));
  GmeSetup_Set32(kRsPointToPoint, static_cast<uint32_t>(pointToPoint));
}

void Bwinit_LoadSpeedTraps() {
  const std::string path = BWorld_TrackFilePath("info.ini");
  if (!profile::Exists(path)) return;
  char text[64];
  int count = 0;
  profile::GetString(path, "speedtraps", "count", "", text, sizeof text);
  std::sscanf(text, "%d", &count);
  // The race set-up holds five traps: a chosen trap beyond them would name one not read.
  count = count < 0 ? 0 : count > kSpeedTrapSlots ? kSpeedTrapSlots : count;
  GmeSetup_Set32(kRsSpeedTrapCount, static_cast<uint32_t>(count));
  GmeSetup_Set32(kRsSpeedTrapChosen, static_cast<uint32_t>(host::CrtRand() % (count + 1)));
  const char direction = GmeSetup_Get32(kRsBackward) ? 'b' : 'f';
  for (int i = 0; i < count; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "speedtrap%d%c", i, direction);
    const char* keys[2] = {"slice", "lane"};
    for (int k = 0; k < 2; ++k) {
      // A key that is missing or no number leaves the word as it was.
      const int at = kRsSpeedTraps + 8 * i + 4 * k;
      int32_t value = static_cast<int32_t>(GmeSetup_Get32(at));
      profile::GetString(path, section, keys[k], "", text, sizeof text);
      std::sscanf(text, "%d", &value);
      GmeSetup_Set32(at, static_cast<uint32_t>(value));
    }
  }
}
