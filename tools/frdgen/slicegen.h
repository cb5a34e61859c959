// The AI lane data of a demo track, made from its road slices: the cells across the road (P on
// it, S at its edge, O on the verge, U beyond), target speeds that fall ahead of each bend in both
// race directions, a driving line toward the inside of the bends, coast slices where a driver lifts
// before braking, and one traffic range on the stretch opposite the start.
#pragma once
#include <vector>

#include "cars/aislice.h"
#include "track/frd.h"

struct tSliceData {
  std::vector<AiSlice_tInfo> records;
  AiSlice_tTraffic traffic{};
};

// For a ring of road slices (the demo tracks are rings).
tSliceData SliceGen_Make(const std::vector<tTrackSlice>& slices);
