// The camera director: during a replay, and while a player in a live race watches another car,
// it chooses the cameras like a television director. Every so often it weighs the current camera
// against a list of candidate types, each scored from a random base and bonuses for the track's
// own cameras, the road ahead, the nearest rival and the balance between roadside and car-bound
// shots. Also the replay camera list the camera control steps through, and the two camera kinds
// that exist for the director: the roadside cameras (types 12 and 13) and the rail camera (14).
// Runs inside Camera_Tick on the main thread.
#pragma once
#include <cstdint>

struct Camera_tCamera;

// Director modes (gCameraDirectorMode).
enum : int32_t { kDirectorOff = 0, kDirectorDrag = 1, kDirectorSpectate = 2, kDirectorReplay = 4 };
constexpr int kReplayListSize = 9;
extern const int32_t kReplayCameraList[kReplayListSize];  // 23 (the director), then camera types
constexpr int kDirectorCandidates = 21;
extern const int32_t kDirectorCandidateList[kDirectorCandidates];  // in scoring order

struct Camera_tCandidate {
  int32_t type;
  int32_t score;
  int32_t trackCamera;  // -1 none
  int32_t direct;       // 1: taken straight from a track camera
};

// Selects entry n of the replay camera list; the marker 23 starts the director. The camera control
// steps through the list with Camera_NextReplayCamera (render/camera.h).
void Camera_SelectReplayCamera(int n);
// One director step (the first step of Camera_Tick while the mode is not 0 and the base record is
// current).
void Camera_RunDirector();
// The share of roadside switches in whole per cent (0 before any switch was counted).
int32_t Camera_RoadsideShare();
// Scores candidate type `candidate->type` against the current camera; fills its score and, for the
// track-camera types, its track camera.
void Camera_ScoreCandidate(const Camera_tCamera* current, Camera_tCandidate* candidate, int straight, int32_t zone);
bool Camera_KeepCurrent(const Camera_tCamera* current, const Camera_tCandidate* candidate);
// 0 when the road bends within the stretch the followed car covers in the next few slices.
int Camera_IsRoadAheadStraight(const Camera_tCamera* camera);

void Camera_RoadsideHandler(Camera_tCamera* camera, int32_t message);
void Camera_RailHandler(Camera_tCamera* camera, int32_t message);
