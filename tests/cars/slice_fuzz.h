// The lane data readers' fuzz body, shared by the unit test and the libFuzzer target: the bytes
// read as sliceInfo.bin (for as many slices as they hold) and as sliceInfo.ini (for four slices).
// 1 when both read back what they wrote, -1 when a read went wrong: a range count above eight, or
// a table that its own writer and reader do not carry through unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cars/aislice.h"
#include "host/profile.h"

namespace carsfuzz {

inline bool SameCells(const AiSlice_tInfo& a, const AiSlice_tInfo& b) {
  return std::memcmp(a.right, b.right, sizeof a.right) == 0 && std::memcmp(a.left, b.left, sizeof a.left) == 0;
}

inline int ReadSliceFiles(const uint8_t* data, size_t size) {
  std::vector<AiSlice_tInfo> records, again;
  AiSlice_tTraffic traffic{}, traffic2{};
  const int32_t count = size >= 76 ? static_cast<int32_t>((size - 76) / 28) : 0;
  if (AiSlice_DecodeBinary(data, size, count, &records, &traffic)) {
    if (traffic.numRanges < 0 || traffic.numRanges > kAiSliceMaxRanges) return -1;
    const std::vector<uint8_t> bytes = AiSlice_EncodeBinary(records.data(), count, traffic);
    if (!AiSlice_DecodeBinary(bytes.data(), bytes.size(), count, &again, &traffic2)) return -1;
    if (std::memcmp(bytes.data(), data, static_cast<size_t>(count) * 28) != 0) return -1;
    if (std::memcmp(&traffic, &traffic2, sizeof traffic) != 0) return -1;
  }

  profile::Document doc;
  doc.Parse(std::string(reinterpret_cast<const char*>(data), size));
  AiSlice_ParseIni(doc, 4, &records, &traffic);
  if (traffic.numRanges < 0 || traffic.numRanges > kAiSliceMaxRanges) return -1;
  profile::Document written;
  AiSlice_FormatIni(records.data(), 4, traffic, &written);
  profile::Document reread;
  reread.Parse(written.Text());
  AiSlice_ParseIni(reread, 4, &again, &traffic2);
  for (int i = 0; i < 4; ++i)
    if (!SameCells(records[i], again[i]) || records[i].speed[0] != again[i].speed[0] ||
        records[i].speed[1] != again[i].speed[1] || (records[i].flags & 0x30) != (again[i].flags & 0x30))
      return -1;
  if (traffic.numRanges != traffic2.numRanges || traffic.max != traffic2.max) return -1;
  for (int i = 0; i < traffic.numRanges; ++i)
    if (traffic.start[i] != traffic2.start[i] || traffic.end[i] != traffic2.end[i]) return -1;
  return 1;
}

}  // namespace carsfuzz
