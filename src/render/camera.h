// The cameras: once per simulation tick they decide where the race is seen from. A stack of six
// camera records, the top one current, each driven by the handler of its type (messages enter,
// tick, blend step, leave): the cameras that hang on the followed car (chase, bumper, hood, side
// and rival views), the orbits, the track's start and finish animations, the state cameras pushed
// over the player's camera while the car is reset, lost or the race is paused, the player's
// driving-camera selection with its trims, the look controls, the smooth hand-over between camera
// pairs, and the passes that keep a camera out of walls, ceilings, the ground and other bodies.
//
// Main thread only: the race loop's tick, its control handling, the pause menu and the frame
// renderer all run there. Angles in turns, positions in metres, time in 64 Hz ticks.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/bworldsm.h"

struct Cars_tCar;
struct tRenderView;
struct Camera_tCamera;

// Handler messages.
enum : int32_t { kCameraEnter = 0, kCameraTick = 1, kCameraBlend = 2, kCameraLeave = 3 };
using Camera_tHandler = void (*)(Camera_tCamera* camera, int32_t message);

// Flag bits of a camera record.
enum : uint32_t {
  kCamBodyDrawn = 0x001,   // the followed car's body is drawn
  kCamInCar = 0x002,       // bumper view: audio, HUD, flares and particles act in-car
  kCamDriving = 0x004,     // a driving view
  kCamParticles = 0x008,   // read by the particle system
  kCamExpired = 0x010,     // asks the director for a replacement
  kCamBlending = 0x020,    // hand-over in progress: the tick also sends the blend step
  kCamFixed = 0x040,       // fixed track cameras and the in-car views; nothing reads it
  kCamLooks = 0x080,       // the look controls act on this camera
  kCamOrbitHeld = 0x100,   // pause orbit held still
};

// Camera types (the driving variants 0..4 of the player's settings are types 4..8).
enum : int32_t {
  kCamTrackFixed = 0, kCamTrackTurning = 1, kCamTrackZooming = 2, kCamTrackTurnZoom = 3,
  kCamBumper = 4, kCamHood = 5, kCamNearChase = 6, kCamFarLow = 7, kCamFar = 8, kCamFarLowest = 9,
  kCamReset = 10, kCamLost = 11, kCamRoadside = 12, kCamRoadsideTele = 13, kCamRail = 14,
  kCamTrackDolly = 15, kCamTrackFly = 16, kCamSlowOrbit = 17, kCamSideAheadLeft = 18,
  kCamSideAheadRight = 19, kCamSideBehindRight = 20, kCamSideBehindLeft = 21, kCamRival = 22,
  kCamReplayMarker = 23, kCamStartAnim = 24, kCamFinishAnim = 25, kCamWideOrbit = 26,
  kCamPauseOrbit = 27, kCamOrbit = 28,
};
constexpr int kCameraStackSize = 6;
constexpr int kCameraViews = 2;
constexpr int kCameraTrimTypes = 23;  // trims are kept per type 0..22

struct Camera_tCamera {
  int32_t view;
  int32_t type;
  Camera_tHandler handler;
  tVector3 position;
  tMatrix3 orientation;  // rows right, up, forward
  float zoom;
  float tilt;            // pitch about the right axis after every look-at
  tRoadPos roadPos;
  uint32_t flags;
  Cars_tCar* targetCar;
  tVector3 worldOffset;   // position - the target car's position
  tVector3 targetOffset;  // wanted this tick, car space
  tVector3 baseOffset;    // the type's offset with the trims, car space
  tVector3 velocity;
  float lookYaw;
  float orbitAngle;
  int32_t animSlot;       // -1 none
  int32_t direction;      // +1 or -1
  int32_t stepsPerSlice;
  int32_t counter;
  int32_t railSide;
  int32_t recheckTick;
  int32_t holdUntilTick;
  float blend;
  int32_t trackCamera;
  int32_t travelState;
  int32_t rollCounter;    // 0..128
  float steerLook;        // within +-1/24 turn
  Cars_tCar* rivalCar;
};

// The player's driving-camera settings: four slots (0 empty, 1..5 = variant 0..4), the current
// variant and slot, and per camera type the height, distance and zoom trims (-10..10).
struct Camera_tSettings {
  int32_t slots[4];
  int32_t variant;
  int32_t slot;
  int8_t trim[kCameraTrimTypes][3];
};
extern Camera_tSettings gCameraSettings;
// Between the settings and the player options: the options keep the trims of types 0..7; the
// trims of the other types live for the run.
void Camera_LoadSettings();
void Camera_StoreSettings();

// Module state.
extern Camera_tCamera gCameraStack[kCameraStackSize];
extern int32_t gCameraTop;                      // index of the current record
extern Cars_tCar* gCameraFollowed[kCameraViews]; // followed car per view
extern Cars_tCar* gCameraOwn[kCameraViews];      // own car per view
extern Camera_tCamera gCameraPrevious;           // the previous camera of a smooth pair
extern int32_t gCameraDirectorMode;              // 0 off
extern int32_t gCameraReplayIndex;
extern int32_t gCameraSwitchCounters[2];
extern int32_t gCameraReturning;                 // 1 in the tick a look ended
extern int32_t gCameraLoadingView;               // 1 once the loading view placed the camera

// ---- Race lifecycle ----
void Camera_Init();
void Camera_Tick();
void Camera_SetTargetCar(int view, int carIndex);
void Camera_Restart();
// Tells the module which car each view follows and owns (the race set-up).
void Camera_SetViewCars(int view, Cars_tCar* followed, Cars_tCar* own);

// ---- Switching ----
void Camera_Switch(int32_t type, Camera_tHandler handler, int push, int32_t trackCamera);
Camera_tHandler Camera_HandlerForType(int32_t type);
int Camera_IsSmoothPair(int32_t a, int32_t b);
int Camera_IsTypeOnStack(int32_t type);
// Pops the current state camera (never below the base).
void Camera_Pop();

// ---- Player controls ----
void Camera_NextDrivingCamera(int view);
void Camera_NextReplayCamera(int view);
void Camera_ApplySelection();
void Camera_NormaliseSettings(Camera_tSettings* settings);
void Camera_AdjustTrim(int view, int dHeight, int dDistance);
void Camera_AdjustZoom(int view, int dZoom);
int Camera_GetTrim(int view, int which);
void Camera_SetTrim(int view, int which, int value);
void Camera_ResetTrim(int view);
void Camera_ReverseOrbit();
void Camera_ToggleOrbitPause();

// ---- Queries ----
Camera_tCamera* Camera_GetCurrent();
int32_t Camera_GetType();
Cars_tCar* Camera_GetTargetCar();
int32_t Camera_GetSlice();
int32_t Camera_GetSliceGroup();
float Camera_GetZoom(const tRenderView* view);
void Camera_GetView(int which, tVector3* position, tMatrix3* orientation, float* zoom);
void Camera_GetTransform(float out[12]);
int Camera_WasCut(int view);
void Camera_ClearCut();
int Camera_IsLookingBack();
int Camera_IsLookingSideN();
int Camera_IsLookingSideP();
int Camera_IsDrivingView();
int return_false();
int return_false2();

// ---- Camera Parts shared with the handlers ----
void Camera_LookAt(Camera_tCamera* camera, const tVector3* point);
int Camera_KeepOnRoad(Camera_tCamera* camera);
void Camera_ClampToHeadroom(Camera_tCamera* camera);
void Camera_ClampAboveGround(Camera_tCamera* camera);
void Camera_AvoidObjects(Camera_tCamera* camera);
// The four passes above in order: on the road, under the headroom, above the ground, clear of bodies.
void Camera_ApplyConstraints(Camera_tCamera* camera);
void Camera_PushOutOfBody(tVector3* point, const tVector3* centre, const tVector3* halfExtents, const tMatrix3* rows);
int Camera_IsSightBlocked(const Camera_tCamera* camera, const tVector3* point);
void Camera_UpdateOverlays();
// The road position seeded from the followed car's and refined at the camera's position.
void Camera_UpdateRoadPos(Camera_tCamera* camera);

// What every handler's enter sets alike: the view's followed car as the target, the camera at it
// with its orientation, recheck now + 90, hold-until now + 192, zoom 1, no tilt, blend or rival.
// False without a followed car (the handler then waits).
bool Camera_EnterCommon(Camera_tCamera* camera);

// ---- Handlers of the car-bound types ----
void Camera_ChaseHandler(Camera_tCamera* camera, int32_t message);
void Camera_OrbitHandler(Camera_tCamera* camera, int32_t message);
void Camera_AnimatedHandler(Camera_tCamera* camera, int32_t message);
// The chase types' offset in car space; fresh: the type's base offset with the trims (random
// heights drawn anew), else the base offset changed by the look words.
void Camera_ChaseOffset(Camera_tCamera* camera, int fresh);
// The zoom a chase camera enters with.
float Camera_ChaseZoom(int32_t type);
// The road shake of the in-car views at a speed on a surface (amplitude, frequency), within
// -0.09..0.09; phase is the car's bump phase.
float Camera_RoadShake(float speed, float amplitude, float frequency, float phase);

