// The loading ticker and the data-file checksums of the race loading.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commlib/boundedptrlist.h"
#include "host/system.h"
#include "platform/hlsfile.h"
#include "game/krv.h"
#include "game/loading.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "track/track.h"

// Paces the loading screen's redraws, and keeps a list of path and checksum records for the
// tracks' data files. A build empties the list, then loads each listed track's two files and adds
// a record for those that load; a compare looks a path up in that list. The functions share one
// list, reached through Checksums().
LoadingTicker gLoadingTicker;

namespace {

void RedrawLoading() { Loading_Refresh(); }

BoundedPtrList gChecksums = {nullptr, 0, 0, nullptr, 0};

void FreeRecord(void* record) { std::free(record); }

BoundedPtrList& Checksums() {
  // Repeated at each access, so the release function is in place whichever entry point runs first.
  gChecksums.Setup(0, FreeRecord);
  return gChecksums;
}

void RecordFiles(const char* fileName) {
  for (int i = 0; i < Track_Count(); ++i) {
    const char* folder = Track_GetFolder(Track_IdAt(i));
    if (!folder) continue;
    tDataChecksum record{};
    std::snprintf(record.path, sizeof record.path, "%s%s\\%s", Paths_GetPath(2), folder, fileName);
    int64_t size = 0;
    void* data = FILE_loadsizequiet(record.path, &size, 0);
    if (!data) continue;
    record.checksum = DataChecksum_Compute(data, size > 0 ? static_cast<size_t>(size) : 0);
    FILE_hookfree(data);
    DataChecksum_Add(record);
  }
}

}  // namespace

int LoadingTicker::Tick() {
  const uint32_t now = clock_ ? clock_() : host::TickCount();
  // Unsigned difference: a clock that wraps still counts forward.
  if (!started_ || now - last_ >= 100) {
    // Stamped before the redraw, so a tick reached from inside it waits its 100 ms too.
    started_ = true;
    last_ = now;
    (redraw_ ? redraw_ : RedrawLoading)();
  }
  return 0;
}

// Little-endian words, each ORed with its own upper half, then leftover bytes singly: 01 02 03 04
// 05 gives 0x04030603 + 5 = 0x04030608.
uint32_t DataChecksum_Compute(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const uint32_t w = p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
    sum += w | (w >> 16);
  }
  for (; i < length; ++i) sum += p[i];
  return sum;
}

void DataChecksum_Clear() { Checksums().Clear(); }

void DataChecksum_Build() {
  DataChecksum_Clear();
  RecordFiles("info.ini");
  RecordFiles("boom.ini");
}

void DataChecksum_Add(const tDataChecksum& record) {
  // The list owns the copy only once Add answers 1; otherwise it is freed here.
  auto* copy = static_cast<tDataChecksum*>(std::malloc(sizeof(tDataChecksum)));
  if (!copy) return;
  *copy = record;
  copy->path[sizeof copy->path - 1] = 0;
  if (Checksums().Add(copy) != 1) std::free(copy);
}

int DataChecksum_Compare(const tDataChecksum& record) {
  BoundedPtrList& list = Checksums();
  for (int32_t i = 0; i < list.count; ++i) {
    const auto* listed = static_cast<const tDataChecksum*>(list.items[i]);
    // The match is exact, case included.
    if (listed && strncmp(listed->path, record.path, sizeof record.path) == 0)
      return listed->checksum != record.checksum ? 1 : 0;
  }
  return -1;
}

int DataChecksum_Count() { return Checksums().count; }

int DataChecksum_Fail() {
  const char* text = TextSys_FindText("kTxtLoadingFailureDataCorrupt", nullptr);
  Krv_AbortLoad(text ? text : "");
  return 0;
}

int DataChecksum_Check() { return 1; }
