// The per-car race record. It begins with the car's rigid body, so that the physics and the
// collision code, which see bodies, reach a car's own fields from a body whose isCar is set.
// The records are reserved once at start-up and reused by every race (carload.h); a race clears
// and fills them at its set-up. The simulation's own state (engine, drive train, suspension,
// damage, the drivers' state) joins as those modules are written.
#pragma once
#include <cstdint>
#include <type_traits>

#include "physics/cars.h"
#include "physics/newton.h"
#include "physics/psimcalc.h"
#include "race/cardata.h"
#include "shell/gmesetup.h"
#include "track/cars.h"
#include "track/lights.h"
#include "cars/r3dcar.h"

struct tCarParams;
struct tDtexTexture;
struct Parts_tCar;
struct Mrc_tModel;

// carFlags.
enum : uint32_t {
  kCarRacer = 0x1,           // races for a place: a human racer or a computer opponent
  kCarComputer = 0x2,        // not driven by this machine's player: computer, traffic, remote humans
  kCarPerson = 0x4,          // driven by a person, here or over the network
  kCarTraffic = 0x10,
  kCarExtra = 0x20,          // a car of the set-up's fourth kind (slot bit 8)
  kCarNoStandings = 0x80,    // left out of the standings and results
  kCarNetworkDriven = 0x200, // driven over the network
};

// aiFlags: the driver's and the race's marks on the car.
enum : uint32_t {
  kAiTrafficRespawn = 0x2, // a traffic car that is parked out of sight and respawned
  kAiParked = 0x4,         // a parked traffic car, out of the simulation
  kAiFlashing = 0x8,       // a light flash runs until flashUntil
  kAiTimedReverse = 0x40,  // backs up until reverseUntil
  kAiGhost = 0x80,         // a replay ghost that copies ghostOf
  kAiAgainstRace = 0x200,  // the car travels against the race direction
  kAiFlipped = 0x400,      // toggled with kCarReversed when the car turns round
  kCarReversed = 0x800,    // the race runs the track backward
  kCarFinished = 0x1000,   // the race is over for the car (finished, left, fouled or out of time)
};

// The car's performance figures.
struct Cars_tPerformance {
  int32_t automatic;  // automatic gearbox
  int32_t maxRpm;     // the engine's limit
  float nitrous;      // capacity
};

// One wheel of the car's simulation: 0 front left, 1 front right, 2 rear right, 3 rear left
// (left is negative body x).
struct tSimWheel {
  float steer;        // turns, -1..1
  float slipAngle;    // turns
  float camber;       // turns
  float slipRatio;
  float groundSpeed;  // m/s along the wheel's heading
  tRoadPos roadPos;       // the road under the wheel
  tVector3 contactPoint;  // the road point under it (world)
  int32_t surface;    // road surface kind under the wheel (0..31)
  float grip, gripSlide;
  float lateralSpeed, surfaceSpeed;
  float bumpAccel;    // vertical acceleration from road bumps
  float spin, spinAccel;  // rad/s, and this tick's change
  float inertia;          // about the axle
  float invInertia[3];    // about the axle and the two cross axes
  float spinEnergy;
  float contactTolerance;  // how far above the road the wheel may be and still touch it
  float radius;            // m
  float speedRating;       // highest surface speed the tyre takes undamaged (m/s)
  uint8_t driven;
  uint8_t steered;
  int32_t treadKind, tyreKind;
  float driveShare;        // share of the engine's drive
  float forceX, load, forceZ, aligning;  // N
  float penetration;  // road height at the last probe less the contact point's height before it
  uint8_t onGround;
  float bumpOffset;        // vertical bump displacement, kept from step to step
  float rotation;          // turns, for drawing
  float gripScale, baseGrip;
  tVector3 mount;          // body axes
};

struct Cars_tCar;

// The car's damage state, the physics' vehicle status (physics/vehstatus.cpp): how damaged each
// group of parts ("damage slot") is, the three summary values the HUD's damage meters show, the
// engine's fluid losses, and what was last reported to the database server. The live damage and
// wear sit in the assembled car's part records; the status reaches them through `car`.
// Damage slots the physics reads and damages (1..26; 0 is no slot).
enum : int32_t {
  kSlotFrontTyres = 1, kSlotRearTyres = 2, kSlotFrontRims = 3, kSlotRearRims = 4,
  kSlotFrontBrakes = 5, kSlotRearBrakes = 6, kSlotFrontSprings = 7, kSlotRearSprings = 8,
  kSlotFrontShocks = 9, kSlotRearShocks = 10, kSlotFrontBars = 11, kSlotRearBars = 12,
  kSlotChinSpoiler = 13, kSlotRearSpoiler = 14, kSlotChassis = 15, kSlotInductionParts = 16,
  kSlotValveTrainParts = 17, kSlotBottomEndParts = 18, kSlotElectricalParts = 19, kSlotExhaustParts = 20,
  kSlotCarburettorParts = 21, kSlotCooling = 22, kSlotLubricationParts = 23, kSlotTransmissionParts = 24,
  kSlotRearEndParts = 25, kSlotNitrous = 26,
  kDamageSlots = 27,  // slot numbers 1..26; entry 0 stays 0
};
struct tVehicleStatus {
  // The three summary values, 0..1, and the race tick each last rose by more than 0.01 (the HUD's
  // damage icons flash after it; 0: never).
  float chassisDamage, engineDamage, bodyDamage;
  int32_t chassisChangeTick, engineChangeTick, bodyChangeTick;
  // The engine's fluids: lost oil and coolant (shares), nitrous burnt (its capacity's units), knock
  // 0..1, dirt in the oil, and the two leak rates 0..1.
  float oilLost, coolantLost, nitrousUsed, knock, oilDirt, coolantLeak, oilLeak;
  float slotDamage[kDamageSlots];      // mean live damage of each slot's parts
  float reportedDamage[kDamageSlots];  // slot damage at the last report to the server
  Parts_tCar* car;                     // the assembled car; null for none
  uint8_t slotPresent[kDamageSlots];   // 1 when the car has a part in the slot

  void Init(Parts_tCar* owner);  // at car load: the car and the slots it has
  void Restore();                // online, after the car's stored damage was loaded
  void Clear();                  // at car load for every other car: the car starts new
  void Recompute(int report);
  // A damaging event on a slot: the mean damage taken by the slot's parts (0 when none took any).
  float Damage(int32_t slot, float amount, float threshold, float scale, float randomness);
  void AddWear(int32_t slot, float metres);
  int ReportSlot(int32_t slot);  // 1 when the slot's parts were sent
  float TypeStrength(uint32_t type, int32_t position) const;
};

// The engine's state (physics/psimengine.h). Speeds in rad/s (omega) or whole rpm.
struct tEngineState {
  float fullTorque;      // wide-open-throttle torque at the present speed (N m)
  float torque;          // after throttle, misfire, losses and air density (N m)
  float flywheelTorque;  // what is left to accelerate the engine after the drive line's load
  float power;           // kW, never below 0
  float omega;
  int32_t rpm;
  float omegaAccel;
  float rpmFraction;     // rpm / maxRpm
  int32_t maxRpm;        // the red line, at most 12000
  int32_t governorRpm;   // the rev governor's moving ceiling
  float oilPressure;     // 0..1
  float oilTemp;         // degrees C
  float oilHeatCapacity;
  float tempGauge;       // coolant temperature over its boiling point, 0..1
  float engineTemp;      // degrees C
  float fanPower;        // kW
  int32_t blipStart, blipEnd;  // race ticks of the pre-start rev blip
  float blipBaseRpm, blipC1, blipC2, blipC3;
  float heatFactor;      // 1..1.3125, from the engine parts' materials
  float heatPerPower;
  float heatPerPowerNitrous;
  float idleBrakeTorque;
  float maxTorque;
  float peakPower;       // kW
  float inertia;
  float invInertia;
};
// The drive train's state, beside the engine's. Gears: 0 reverse, 1 neutral, 2 first ...
struct tDriveTrainState {
  float clutch;          // 0 open .. 1 closed
  float clutchCapacity;  // share of the engine torque the clutch passes
  float clutchLoad;      // load torque of the drive line on the engine
  float clutchTorque;
  float inputSpeed;      // gearbox input (rad/s)
  float outputTorque;
  float shaftSpeed;      // drive shaft (rad/s): fastest driven wheel on the ground x final drive
  int32_t currentGear;
  float fluidTemp;       // automatic's fluid (degrees C)
  float upshiftSpeed;    // drive-shaft speeds at which the computer shifts up, and below 0.8 x down
  float downshiftSpeed;
  int32_t shiftTimer;    // ticks left in a gear change; no drive while positive
  float engineSideSpeed;
  float engineSideAccel;
  float shaftDrag;
  float gearboxSpeed;
  float shaftAccel;
  float gearDrag;
  float shaftRatioSpeed;
  float wheelAccel;
  float finalDrag;
  float wheelTorque[4];  // each wheel's share of the drive this tick (N m)
};
// engineFlags.
enum : uint32_t {
  kEngineRunning = 0x1,
  kEngineThrottleFell = 0x4,  // the throttle output fell in the last control update
  kEnginePulling = 0x8,       // the engine drives (cleared on overrun)
  kEngineHeld = 0x20,         // park position or standing still
  kEngineBlip = 0x100,        // the pre-start rev blip runs
};

constexpr int kCarEventsMax = 8;

// A car's headlight beam: the eye point, the beam's frame (the car's orientation dipped by 1/32
// turn on full beam, 1/16 dipped) and its transpose, the eye in beam coordinates, near and far
// distances and colour; the light set its unbroken head lamps give (0 none, 1 both sides, 2 one
// side, whose side flag is 1 for the right), and the projector the track world lays with it:
// `beam` points at `projector` while a set is chosen (tests point it at their own).
struct Cars_tHeadlightView {
  tVector3 eye;
  tMatrix3 matrix, transpose;
  tVector3 eyeInBeam;
  float one;
  float nearDistance, farDistance;
  uint32_t colour;
  int32_t lightSet;
  int32_t side;
  tLightProjector projector;
  const tLightProjector* beam;
};

constexpr int kCarLabelSize = 11;
constexpr int kCarNameSize = 64;

struct Cars_tCar {
  Newton_tObject body;
  char label[kCarLabelSize];  // "unknown" at registration
  char carName[kCarNameSize];  // the assembled car's name
  int32_t carIndex;   // registration order in the race's car table; also its driver controller's
  int32_t humanIndex;  // among the human cars; -1 for the others
  int32_t humanIndexCopy;
  int32_t trackOrder;  // place in the track-order list
  uint32_t carFlags;
  uint32_t fxFlags;
  int32_t laps;
  int32_t lapDebt;     // backward crossings of the start line still to undo
  int32_t wrongWay;     // 1 while the car faces against its own direction of the course
  int32_t wrongWayTick;  // the race tick it last faced its own way (Cars_WrongWayTicks)
  // The participant slot the car races for, as the car loading read it from the race set-up.
  const tPlayerSlot* playerSlot;
  Parts_tCar* parts;   // the assembled car; null outside a race
  // The car's cell of the race's plate texture (left u, top v, right u, bottom v), valid while
  // plateCell is 1: only the first eight cars have one.
  float plateUv[4];
  int32_t plateCell;
  // The last state received for a network-driven car, valid at network tick netStateTick.
  int32_t netStateTick;
  tVector3 netPosition;
  tMatrix3 netOrientation;
  tVector3 netVelocity;
  tVector3 netAngularVelocity;
  // What the car physics leaves for the race after each step: speed in metres per second (signed:
  // negative backwards), the lateral and longitudinal acceleration, the height above the road and
  // the wheels touching it (0 in the air).
  float speed;
  float lateralAccel;
  float longitudinalAccel;
  float heightAboveGround;
  int32_t wheelsOnGround;
  const Cars_tPerformance* performance;  // null: no limits known
  uint8_t stepCounter;   // the cars module's per-step counter, summed into the statistics
  uint8_t measureRuns;   // the race times the car's standing starts (0-60 mph, quarter mile...)
  uint8_t brakeTests;    // the race measures the car's stopping distances
  Race_tCarData raceData;
  tSimWheel wheel[4];
  float roadDistance;  // distance run along the road (m); the phase of the road's bumps
  uint32_t aiFlags;
  int32_t slotIndex;     // the participant slot of the race set-up that the car races for; -1 none
  int32_t roadSlice;     // the road slice under the car
  int32_t roadProgress;  // slices run since the start, laps included
  int32_t lapCount;      // laps completed, as the track-relative step counts them
  // Received with a network-driven car's state: its finish request (0 none, 1 left, 3 finished,
  // 5 fouled) and its drag fouls.
  int32_t finishRequest;
  int32_t netFoulFlags;
  // A drag strip's coordinates of the car's centre: along the strip from its start line (the
  // middle of the start slice and the one before it; forward positive) and across it (lane 0 on
  // the negative side).
  float stripPosition;
  float stripLateral;
  float launchAccel;  // the acceleration it launches at (m/s^2), for the time it takes to roll in
  // The stunt step's view of the car: its contact state (2 crashed into something, 4 resting on a
  // track object) and whether that object rests; set while the car is being reset.
  int32_t contactState;
  uint8_t touchingRestingObject;
  uint8_t resetting;
  // What the cameras read; the car and physics modules keep them.
  uint8_t present;       // the record holds a loaded car
  uint8_t raceOver;      // the car's race is over
  int16_t contact;       // 0 while the wheels hold the road (the in-car road shake runs)
  float uprightness;     // 1 upright; below 0.707 the car leans past 45 degrees
  tMatrix3 bodyFrame;    // the reference frame of the track's camera animations
  float sideSpeed;
  int32_t surface;       // road surface kind under the car, into the bump table
  int32_t view;          // written by the cameras: the view that follows the car
  float lurch;           // the bumper view leans with lurchVector while |lurch| is above 1
  tVector3 lurchVector;
  float speedValue;      // m/s; the bumper view's steer look stops below 8.9406
  float yawRate;         // turns per tick
  int32_t resetCountdown;
  float forwardSpeed, directorSpeed;
  float crossSpeed;      // sideways speed (m/s)
  float steering;        // turns
  int32_t cameraHold[2]; // while set: the orbit, the wide orbit
  // What the race's network messages read of the car and write into it.
  uint8_t active;          // the car takes part; a departed player's car is made inactive
  uint8_t brakeOn;
  uint8_t shiftState;      // the last shift's result: bit 4 and bit 6
  int32_t lapBase;         // the lap count at the race start
  int32_t lightMode;       // 0 lamps off, 1 dipped, 2 full beam
  int32_t contactCounter;
  float effectLevel[4];
  int32_t dragStartFlags;
  int32_t sliceTime;       // race tick at which the car last entered a new road slice
  int32_t ruleTime;        // race tick the race rules stored (at the finish among others)
  // The network state of a network-driven car, besides the target above (netPosition ...):
  // the state word of the last pass (bit 13 while it applied a fresh record), the received
  // progress, the road frame at the received position, the road speed along it, the progress
  // the car should have now, the local view's error against it and the state's age in ticks.
  uint16_t netStateWord;
  int16_t netProgress;
  tMatrix3 netRoadFrame;
  float netRoadSpeed;
  int32_t netPredictedProgress;
  int16_t netProgressError;
  int32_t netAge;
  // Distance between the car and its received position, in whole metres (what the following
  // modes of the driver are chosen by).
  int32_t netError;
  // What the race's sound banks read of the car's engine record and horn: the engine layout value
  // (1 selects the exhaust-idle layer), the supercharger value, the engine-sound code ("" for the
  // generic "snb"), and whether the car has a horn with its code.
  int32_t engineLayout;
  int32_t superchargerValue;
  char engineSoundCode[8];
  uint8_t hornFlag;
  char hornCode[8];
  // The rest of the engine record the engine sound reads: the patch archive's name ("" for
  // "engpatch"), the exhaust codes (turbo, then for supercharger values 1, 2 and any other; ""
  // for the defaults) and the turbo and blow-off valve flags.
  char enginePatch[16];
  char turboExhaustCode[8];
  char exhaustCodes[3][8];
  uint8_t turboFlag;
  uint8_t blowOffFlag;
  // What the car sounds read of the car's state; zero until the vehicle status and the per-car
  // effects fill them: the engine-failure flag, the rough-ground marker, the throttle-held flag,
  // the stall flag, the 16-bit drive state, the wheel-lift value and the traction value (0..1).
  uint8_t engineFailure;
  uint8_t roughGround;
  uint8_t throttleHeld;
  uint8_t stalled;
  int16_t driveState;
  float wheelLift;
  float traction;
  // The car simulation's state. Body axes: x right, y up, z forward; angles in turns.
  tVector3 localAccel;     // linear acceleration in body axes (m/s^2)
  tVector3 localVel;       // linear velocity in body axes (m/s)
  tVector3 localAngAccel;  // x pitch, y yaw, z roll (turns/s^2)
  tVector3 localAngVel;    // turns/s
  // The controls the brakes read (the rest of the control block sits beside them).
  uint8_t gear;            // 0 reverse, 1 neutral, 2 first ...
  uint8_t handbrake;
  int32_t handbrakePull;   // rises by 4 a tick up to 64 while the handbrake brakes
  float brakeOut;          // 0..1
  uint32_t engineFlags;    // bit 5: the car is held by its brakes
  // The rest of the control block: requests written by whoever drives (0..255, steering
  // -127..127, gears as above), the actual values moved toward them and the outputs.
  uint8_t throttleReq, brakeReq, gearReq;
  uint8_t throttleRamp, steerRamp, brakeRamp;
  uint8_t throttle, brake;
  uint8_t controlReady;    // set by a reset
  uint8_t controlHold;     // cleared by a reset and by the stop override
  uint8_t hornOn;
  uint8_t nitrousButton;   // the player holds the nitrous button
  uint8_t nitrousOn;       // nitrous burns this tick; the per-car race update clears it
  uint8_t parked;          // set by a driver controller when the car stops racing
  // Set by a computer driver holding the car at a drag start: the engine stands at a burnout.
  float startHold;
  uint8_t clutchOut;       // the clutch is disengaged
  uint8_t gearShown;       // for the gauges
  int16_t shiftDelay;      // ticks before the automatic gearbox may shift again
  int32_t steerReq, steerPos;
  float steerOut;          // -1..1
  float throttleOut;       // 0..1
  tEngineState engine;
  tDriveTrainState drive;
  float slipAngle;         // body slip angle
  float dragForce;         // along body z (N)
  float dragPitch;         // pitching force of the drag (N)
  float downforceFront, downforceRear, downforce;  // N
  float yawRadius, pitchRadius;
  // The sprung body on its suspension, and the car against the ground under it.
  float bodyPitch, bodyRoll, bodyHeave;  // turns, turns, metres
  float groundPitch, groundRoll;
  float pitchGain;         // factor on the pitch acceleration: anti-dive and anti-squat
  tMatrix3 simOrient;      // the sprung body's orientation the step works in
  tMatrix3 simOrientT;
  float attitudeRate[3];   // the last tick's change of bodyPitch, bodyRoll, bodyHeave
  // The wake this car leaves for a car slipstreaming it, written by that car's drag.
  tVector3 wakeApex;
  tVector3 wakePlanes[4];  // normals of the wake's four sides, pointing in
  // Brakes.
  float brakeTempFront, brakeTempRear;  // disc temperatures (degrees C)
  float discFront, discRear;            // disc diameters (m)
  float brakeForce[4];     // each wheel's braking force at its tyre this tick (N)
  float coolFront, coolRear;
  float heatFront, heatRear;            // heat-capacity factors of the pads
  int32_t brakeCodeFront, brakeCodeRear;
  float motionEnergy, heightEnergy;     // J
  tVehicleStatus status;
  // The assembled body model (its half extents, wheel points and licence point); the chassis
  // record of `parts` owns it. Null until the car is loaded.
  Mrc_tModel* model;
  tCarConsts consts;
  tCarParams* params;      // the car's parameter block among the reserved ones
  // What the cars module reads of the road under the car each pass, for the drivers: the offset
  // from the slice centre along its right axis (m), the lane-data profile cell under it, the heading
  // in 1/1024 turn (0 along +z, positive toward +x), the speed signed by the road's direction and
  // its size.
  float lateralOffset;
  int32_t lane;
  int32_t heading;
  float signedSpeed;
  float roadSpeedAbs;
  // The driver's aim, which the computer-driven model turns into steering, drive and braking:
  // the heading error to the aim point (turns), the signed target speed (m/s), the lateral target
  // (m), the gains, the share of the drive it allows, and the drag start's burnout hold (0..1).
  tVector3 aimVector;
  float steerError;
  float targetSpeed;
  float targetOffset;
  float steerGain, speedGain;
  float throttleScale;
  int32_t reversing;       // 1 while the car backs up
  // What the HUD reads: the time gap in ticks to the camera's target car (kept each step for
  // person-driven cars once the race has started; 0 otherwise; positive: the target car is ahead
  // of this one), and
  // the steering scale the steering indicator multiplies the steering input by.
  int32_t timeGap;
  float steerScale;
  int32_t reverseUntil;    // race tick that ends a timed reverse
  uint8_t aimAhead;        // the aim point lies ahead: the model may counter-steer a slide
  uint8_t launched;        // a drag racer is away: nitrous may burn
  int32_t waitUntil;       // race tick before which the steering is damped after a collision
  float aiParam0, aiParam1, aiParam2, aiParam3, aiParam4, aiParam5;  // from the slot's skill and style
  int32_t stuckCount;
  int32_t stallTicks;
  int32_t progressMark;
  int32_t startTick;
  float aiSteer;           // the lighter model's steering angle (turns), kept between ticks
  int32_t recoverTicks;    // passes left of a collision recovery
  // The reverse manoeuvre's flip-flop watch: changes within 64 ticks of each other, and the race
  // tick of the last change.
  int32_t reverseChanges;
  int32_t reverseChangeTick;
  // Traffic: race ticks of life left before a parked car may come back, passes of grace after a
  // respawn before it may be parked again, and the race tick a light flash ends.
  int32_t trafficLife;
  int32_t trafficGrace;
  int32_t flashUntil;
  // Ticks after a reset in which a received reposition request is not obeyed; kept by the per-car
  // race tasks.
  int32_t resetGrace;
  const Cars_tCar* ghostOf;          // the car a replay ghost copies
  tDtexTexture* pendingBodyTexture;  // a body texture to put on the car at its next task pass
  // Its headlight beam as the world projects it, rebuilt every 64 Hz tick while the lamps are on
  // (Cars_UpdateViewFrame); lightSet 0 throws no light.
  Cars_tHeadlightView headlightView;
  // The effects of the tick (Cars_UpdateCar): sounds leave as events for the audio, at most eight
  // a tick, each {type, channel, kind, value, intensity 16.16 in 0..10, extra}.
  int32_t eventCount;
  int32_t events[kCarEventsMax][6];
  float lookAngle;         // the driver's head turn (turns), within +-0.2
  float flameValue;        // exhaust flame strength of this tick
  int32_t blastTicks;      // countdown after a track object burst beside the car
  float steerAngle;        // steering shown on the front wheels (turns)
  float wheelSlide[4];     // sliding intensity 0..1
  uint8_t wheelSkid[4];    // skid-mark kind each wheel lays (0 none)
  tVector3 markPoint[4];   // last point of each wheel's skid mark
  uint8_t wheelSound[4];   // surface sound of each wheel (0 none)
  uint8_t skidFlags[3];    // the front pair, the rear pair, the body slide is sounding
  uint32_t landingMask;    // wheels that hit the ground; nothing sets it yet, so it stays clear
  int32_t landingTicks;
  int32_t surfaceUnder;    // non-zero while the car stands on a surface that shows effects
  uint32_t netFlags;       // a network-driven car's received slide bits (0x10, 0x20, 0x40)
  // Its render data (r3dcar): where engine effects and exhaust flames sit, the wheels' half sizes
  // in the physics' order, the light markers read from its models, and the frame's drawing state.
  tVector3 engineOffset;
  int32_t exhaustCount;
  tVector3 exhaustOffset[2];
  tVector3 wheelSize[4];
  int32_t lightCount;
  R3dCar_tLight lights[32];
  int32_t wetLook;
  uint32_t lightColour;
  tVector3 lightVector;
  float rearWheelSpin, frontWheelSpin;  // turns, in [0, 1)
  int32_t detailLevel;     // 0 nearest .. 3, -1 not drawn this frame
  float viewDistance;
  float lodDistance;
  int32_t envMapSize;      // its reflection map's size
  // What the cockpit reads: the roof is closed (a hard top, or a convertible the race set-up
  // closes), and the angle its mirrors' reflection has turned by, which grows with the distance
  // driven. Nothing sets them yet: an open roof and a still reflection.
  uint8_t roofClosed;
  float mirrorAngle;
  // The per-car race tasks' own state (cars.cpp): ticks left before a stuck car is put back (0 not
  // counting), the collision notices' flags, the tick of the last notice, the car's extent along
  // the road normal, the slice's heading (1/1024 turn), the cover flag of the tick, the local car's
  // road vibration, the HUD's gap to the camera's car, ticks in the turn-around zone, and how often
  // the car was asked to reset itself and was placed.
  int32_t stuckCountdown;
  uint32_t noticeFlags;
  int32_t lastImpactTick;
  float supportHeight;
  int32_t sliceHeading;
  int32_t coveredCopy;
  float vibrationPhase;
  float vibration;
  int32_t gapToCamera;
  int32_t zoneTicks;
  int32_t autoResetCount;
  int32_t placeCount;
};
static_assert(std::is_standard_layout_v<Cars_tCar>, "the body must stay at the record's start");

// The car whose record begins with this body; only for a body whose isCar is set.
inline Cars_tCar* Cars_FromBody(Newton_tObject* body) { return reinterpret_cast<Cars_tCar*>(body); }
inline const Cars_tCar* Cars_FromBody(const Newton_tObject* body) { return reinterpret_cast<const Cars_tCar*>(body); }

// ---- Per-car race tasks (cars.cpp): resets, the stuck check, laps, progress and the orders ----

// The module's constants, at every race set-up.
struct Cars_tConstants {
  int32_t spare0, spare1;
  int32_t restTicks, rollingRestTicks;
  int32_t resetGrace;
  float resetLift;
};
extern Cars_tConstants gCarsConstants;
void Cars_InitConstants();
// Whether a reset would be allowed now (ask non-zero: the race rules may refuse): 1 or 0.
int Cars_CanReset(Cars_tCar* car, int ask);
// The player's reset by a number of slices ahead (behind for a car running backwards): 0 when
// done, 1 when refused.
int Cars_ManualReset(Cars_tCar* car, int slices);
// The stuck check's reset: counted at every call; the car is put back unless it stands upright,
// still and on the road.
void Cars_AutoReset(Cars_tCar* car);
// A car put somewhere new: at rest there, its controls and state as after a reset.
void Cars_ResetState(Cars_tCar* car);
void Cars_PlaceNear(Cars_tCar* car, int32_t slice);
int Cars_IsSpotFree(Cars_tCar* car, int32_t slice, float offset);
// -10 .. 0: the slices the player's reset costs by the car's place.
int Cars_PlaceScore(const Cars_tCar* car);
// The ticks the car has faced the wrong way without a break, 0 while it faces its own way: the
// HUD's wrong-way counter (the warning from 32, half a second) and the mini-map's (turned past 147).
int32_t Cars_WrongWayTicks(const Cars_tCar* car);
int32_t Cars_SliceHeading(int32_t slice);  // 1/1024 turn, toward the next slice
void Cars_ApplyPendingTextures();          // traffic cars take their pending body textures
uint32_t Cars_GetIntegrityFlags();         // the local car's integrity word (0: unchanged)
// The road values of every car, laps and progress, then the orders ("Sc32", once for all cars).
void Cars_UpdateAll();
void Cars_UpdateLaps(Cars_tCar* car, int32_t oldSlice, int32_t newSlice);
void Cars_UpdateProgress(Cars_tCar* car);
void Cars_SortOrders();

// ---- Per-car effects (cars.cpp) ----

// What a surface shows and sounds like, from the track's surface table for the body's wetness and
// a surface kind: dust speed threshold and range (m/s), dust effect, skid kind (0 none, 1..4),
// spray kind, sliding and rolling sounds.
struct Cars_tSurfaceRow {
  float dustSpeed, dustRange;
  int32_t dustEffect, skidKind, sprayKind, slideSound, rollSound;
};

// The services the effects go out through: the scene renderer's particles and sprays, the track
// world's skid marks and surface table, and the driver's look point.
// The layers above fill the table at start; an empty entry shows and sounds nothing (a missing
// surface row is all zeros, which shows no marks and no dust).
struct tCarEffectServices {
  void (*surfaceRow)(int32_t wetness, int32_t surfaceKind, Cars_tSurfaceRow* out);
  void (*sprayFromEffect)(Cars_tCar* car, const tVector3* point, float strength);
  void (*sprayAtPoint)(int32_t kind, const tVector3* point, const tVector3* velocity, float strength);
  void (*wheelEffect)(Cars_tCar* car, int32_t wheel, int32_t kind, float intensity);
  void (*engineEffect)(Cars_tCar* car, int32_t kind, float intensity);
  void (*fireAt)(Cars_tCar* car, const tVector3* point);
  // A skid mark continues from `from` to `to` (end 0), or the wheel's mark ends at `to` (end 1).
  void (*skidMark)(Cars_tCar* car, int32_t wheel, const tVector3* from, const tVector3* to, float width,
                   float strength, int32_t kind, int32_t end);
  int (*lookAtPoint)(Cars_tCar* car, tVector3* out);
  int (*lightProjection)();  // the track has light projection
  int (*lightingOption)();   // the lighting option is on
  uint8_t (*beamBrightness)(int32_t fullBeam);
  // Debris of a damaged car (kind 13: body pieces, glass) from a world point along a direction.
  void (*debris)(Cars_tCar* car, const tVector3* at, int32_t kind, float strength, const tVector3* direction);
};
extern tCarEffectServices gCarEffectServices;

// Appends an effect event: intensity in 0..1 (stored x 10, clamped to 0..10, as 16.16); an event
// past the eighth of the tick is dropped.
void Cars_AddEffectEvent(Cars_tCar* car, int32_t type, int32_t channel, int32_t kind, int32_t value, float intensity);
void Cars_ImpactEffects(Cars_tCar* car);
void Cars_DisplayAngles(Cars_tCar* car);
void Cars_WheelEffects(Cars_tCar* car);
void Cars_SkidSounds(Cars_tCar* car);
void Cars_EngineBayEffects(Cars_tCar* car);
void Cars_StopWheelSounds(Cars_tCar* car);
// The headlight beam frame and the light set (64 Hz task, one per car).
void Cars_UpdateViewFrame(Cars_tCar* car);
// The car's 32 Hz update: the event queue starts empty and the four effect steps run (the rest of
// the per-car race tasks joins with them).
void Cars_UpdateCar(Cars_tCar* car);
