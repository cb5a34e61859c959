// The track's own cameras: fixed cameras beside the road for a stretch of slices, cameras that fly
// between points, loading-screen cameras and zones that steer the automatic camera choice, read
// per race from the track's camera file. The file is not read yet: the table stays empty, so every
// race runs with the road-following cameras alone and no stretch of road has a camera-file roof.
#pragma once
#include <cstdint>

#include "platform/math.h"

constexpr int kTrackCamMax = 64;
constexpr int32_t kTrackCamCovered = 15;  // a kind the cameras leave alone: a covered stretch's roof

// One camera of the table.
struct Camera_tTrackCam {
  int32_t kind;
  tVector3 position;  // a covered stretch: its y is the roof's height
  tMatrix3 orientation;
  float zoom;
  int32_t startSlice, slice, endSlice;  // the stretch it serves; slice: its reference slice
  union {
    struct {
      tVector3 positionA;
      tMatrix3 orientationA;
      tVector3 positionB;
      tMatrix3 orientationB;
      float zoomA, zoomB;
    } threePoint;
    struct {
      int32_t titleTextId;  // -1 when the title is no text key
      char title[100];
    } loading;
  };
};

// The table in file order: single-point cameras, three-point cameras, then loading cameras.
extern Camera_tTrackCam gCameraTable[kTrackCamMax];
extern int32_t gCameraTableCount;
