// The track's own cameras: fixed cameras beside the road for a stretch of slices, cameras that fly
// between points, loading-screen cameras and zones that steer the automatic camera choice, read
// once per race from the track's "TrCam.ini"; the loading view; and the handlers that play the
// fixed and travelling cameras. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/math.h"

struct Camera_tCamera;

constexpr int kTrackCamMax = 64;
constexpr int kTrackCamTitle = 100;  // a loading title keeps 99 characters
// Kinds of the file's "type" key (0..15). Kinds 0-12 but 10 are placed cameras, 13 and 14 zones.
enum : int32_t {
  kTrackCamLoading = 10,
  kTrackCamZoneNoRoadside = 13,
  kTrackCamZoneChase = 14,
  kTrackCamCovered = 15,  // a kind the cameras leave alone: a covered stretch's roof
  kTrackCamKinds = 16,
};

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
      char title[kTrackCamTitle];
    } loading;
  };
};

// The table in file order: single-point cameras, three-point cameras, then loading cameras.
extern Camera_tTrackCam gCameraTable[kTrackCamMax];
extern int32_t gCameraTableCount;
extern int32_t gCameraLoadingChoice;  // index of the loading camera, -1 none

// The camera type a kind stands for; -1 for the loading camera, the zones and kinds outside 0..15.
int32_t Camera_TypeOfKind(int32_t kind);

// Reads the race's track camera file and chooses the loading camera (the race set-up, after the
// track is loaded). A missing file leaves the table empty.
void Camera_LoadTrackCameras();
// The same from the camera file at `path`.
void Camera_LoadTrackCameraFile(const std::string& path);
// Reads the common keys of a section of the file at `path` into `entry` (fields whose keys are
// missing or unreadable keep their values); 1 when they are valid for a track of `sliceCount`
// slices, with the end slice clamped and negative slices raised to 0.
int Camera_ReadTrackCamera(const std::string& path, const char* section, int32_t sliceCount, Camera_tTrackCam* entry);
// The first placed camera of `kind` (any kind for -1) whose stretch holds the followed car's slice;
// -1 when none. The view is not used.
int32_t Camera_FindTrackCamera(int view, int32_t kind);
// The kind of the first zone whose stretch holds the followed car's slice; -1 when none.
int32_t Camera_FindZoneKind();
// Stands the current camera at the loading camera (or on slice 50 without one) and answers the
// title to show, or null.
const char* Camera_SetLoadingView();
// Stands the current camera on a slice: side 0 the left edge, 1 the right edge, 2 the centre,
// `height` above it, facing along the road (back along it when `reverse` is not 0).
void Camera_PlaceAtSlice(int32_t slice, int reverse, int side, float height);

// Handlers of the fixed (types 0-3) and travelling (15 dolly, 16 fly-through) track cameras; the
// record's track-camera word names the entry.
void Camera_TrackFixedHandler(Camera_tCamera* camera, int32_t message);
void Camera_TrackMovingHandler(Camera_tCamera* camera, int32_t message);

// The random numbers of the track cameras and the director (the platform's by default); tests
// install a source of their own, null restores the platform's.
void Camera_SetRandomSource(uint32_t (*source)());
// The low 16 bits of a random number.
uint32_t Camera_Random16();
