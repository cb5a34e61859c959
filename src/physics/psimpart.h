// A car's physics parameters gathered from its assembled parts: one flat record (`tCarParams`) that
// the simulation reads for a whole race, built from the car's tPartInfo chain through a fixed table
// of part types and positions. The same table tells the catalogue and the front end which parts a
// car cannot be driven without and which of them a car lacks. The build ends with the engine dyno
// model (dyno.h), which computes the torque table.
//
// Threads: the build keeps no state of its own, so it may run on the main thread and on the
// database thread at the same time, each with its own record. The tyre table is read through the
// catalogue's handle (DbGetTireAux) without a lock.
#pragma once
#include <cstdint>

#include "catalog/apttypes.h"

struct tPartInfo;

struct tTireParams {
  float width;        // section width, mm
  float aspect;       // percent
  float rimDiameter;  // inches
  float auxValue1, auxValue0;
  int32_t auxZero;
  float auxValue88, auxValue90, auxValue92, auxValue91, auxValue89;
  float curveA[26];  // slot 0 is 0, slots 1..25 the tyre row's values 38..62
  float curveB[26];  // slot 0 is 0, slots 1..25 the tyre row's values 63..87
  float mass;
  int32_t duty;
};

struct tBrakeParams {
  float mass;
  int32_t duty, kind, pad, diameter;
  float width;
  int32_t abs;
  float fadeTemp;
};
struct tShockParams {
  float mass;
  int32_t duty;
  float damping, travel;
};
struct tSpringParams {
  float mass;
  int32_t duty;
  float rate;
  int32_t kind;
};
struct tSwayBarParams {
  float mass;
  int32_t duty;
  float rate;
};
struct tTractionBarParams {
  float mass;
  int32_t duty;
  float effect;
};
struct tRimParams {
  float mass;
  int32_t duty, material;
};
struct tAccessoryParams {
  float mass;
  int32_t duty;
  float drag;
};

// Fields in the order the simulation's parts expect them; the build zeroes the whole record first,
// so padding bytes are zero too and the record's bytes are a function of the chain alone.
struct tCarParams {
  // Car and chassis.
  float cd, downforceFront, downforceRear;
  int32_t chassisFlag19;
  float chassisVal20;
  int32_t chassisVal38, chassisVal39;
  float chassisMass, totalMass, maxMass, unsprungMass;
  float wheelbase, trackFront, trackRear, cgHeight, frontWeightFraction, chassisVal34;
  int32_t chassisMaterial, bodyShape, chassisVal8;
  float baseCompression, compressionRatio, chassisVal10;
  int32_t zero;
  uint8_t chassisCodes[4];
  float chassisVal35, chassisVal36;
  int32_t idleRpm, redlineRpm;
  float engineCompression, peakVolEfficiency;
  int32_t cylinders;
  float torqueCurve[25];  // N m at 0, 500 ... 12000 rpm
  uint8_t chassisFlag21;
  int32_t chassisVal22;
  float turnRadius, chassisVal24, chassisVal25;
  float baseRollStiffnessFront, rollStiffnessFront, baseRollStiffnessRear, rollStiffnessRear;
  float tractionFront, tractionRear, chassisVal30, dampingFront, dampingRear, chassisVal31, chassisVal32;
  tTireParams tireFront, tireRear;
  int32_t gearCount, shiftValue;
  float gearRatio[8], gearEfficiency[8], finalDrive;

  // Engine, intake and power adders.
  float blowerMass;
  int32_t blowerDuty, blowerFamily, blowerType;
  float blowerBoost, blowerVal4;
  int32_t blowerUnnamed;
  float blowerVal6, blowerVal7, blowerVal8, blowerVal9;

  float intakeMass;
  int32_t intakeDuty, intakeType, intakeMaterial;
  float intakeFlow;
  int32_t intakeFamily, intakeVal4;

  float carbMass;
  int32_t carbDuty, carbType;
  float carbFlow, carbFactor;
  int32_t carbFamily;

  float nitrousMass;
  int32_t nitrousDuty;
  float nitrousCapacity, nitrousFlow;
  int32_t nitrousFamily;

  float airCleanerMass;
  int32_t airCleanerDuty;
  float airCleanerRating;

  float airScoopMass;
  int32_t airScoopDuty;
  float airScoopBoost;
  int32_t airScoopVal2;

  float chinSpoilerMass;
  int32_t chinSpoilerDuty;
  float chinSpoilerDownforce, chinSpoilerDrag;
  float rearSpoilerMass;
  int32_t rearSpoilerDuty;
  float rearSpoilerDownforce, rearSpoilerDrag;

  float engineMass;
  int32_t engineDuty;
  float engineBore, engineStroke, engineVal3;  // bore and stroke in metres
  int32_t engineCylinders, engineFamily, engineMaterial;
  float engineHeatFactor, flywheelMass;
  char engineName[9];
  char engineCodes[5][4];

  float pistonMass;
  int32_t pistonDuty;
  float pistonsMass;
  int32_t pistonTop, pistonMaterial;
  float pistonCompression;
  int32_t pistonFamily;
  float pistonVal4;

  float crankMass;
  int32_t crankDuty, crankMaterial, crankFamily;
  float crankVal2;

  float rodMass;
  int32_t rodDuty;
  float rodsMass;
  int32_t rodMaterial, rodFamily;
  float rodTorqueLimit, rodVal3;

  float electricMass;
  int32_t electricDuty, electricFamily, rpmLimit;
  float powerLimit;  // kW

  float coolingMass;
  int32_t coolingDuty;
  float coolantMass;
  int32_t coolingFamily;
  float coolingVal2, coolingVal3, boilingTemp;

  float lubeMass;
  int32_t lubeDuty, lubeFamily;
  float oilCapacity, lubeVal2;

  float headMass;
  int32_t headDuty, headPorts, headVal3, headMaterial;
  float headFlow, headCompression;
  int32_t headFamily;
  float intakeValve, exhaustValve;  // mm

  float camMass;
  int32_t camDuty, camGrind, camMaterial;
  float camFactor;
  int32_t camFamily;
  float camIntakeLift, camExhaustLift;  // mm
  float camIntakeOpen, camIntakeClose, camExhaustOpen, camExhaustClose;  // crank degrees

  float valveTrainMass;
  int32_t valveTrainDuty, lifterType;
  float valveTrainFactor;
  int32_t valveTrainFamily, valveFloatRpm;

  float headerMass;
  int32_t headerDuty, headerType, headerMaterial;
  float headerFactor;
  int32_t headerFamily;

  float pipesMass;
  int32_t pipesDuty, pipesMaterial, pipesDual;
  float pipesBoost;  // kW at the power peak

  float mufflerMass;
  int32_t mufflerDuty, mufflerType, mufflerFlag;
  float exhaustBonus;

  float tipsMass;
  int32_t tipsDuty, tipsVal1;
  float tipsVal2;
  int32_t tipsVal3;

  // Chassis parts and accessories.
  tBrakeParams brakeFront, brakeRear;
  tShockParams shockFront, shockRear;
  tSpringParams springFront, springRear;
  tSwayBarParams swayBarFront, swayBarRear;
  tTractionBarParams tractionBarFront, tractionBarRear;

  float transMass;
  int32_t transDuty;
  float transTorqueLimit;
  int32_t transType, transGearCount, transVal3;
  float transRatio[8], transEfficiency[8];

  float rearEndMass;
  int32_t rearEndDuty;
  float axleTorqueLimit, rearEndRatio, rearEndEfficiency;
  int32_t rearEndType;

  float coolerMass;
  int32_t coolerDuty;
  float coolerVal1, coolerVal2;

  tRimParams rimFront, rimRear;

  float topMass;
  int32_t topDuty;
  float topDrag;
  int32_t topStyle;

  float diceMass;
  int32_t diceDuty;
  float tintMass;
  int32_t tintDuty;
  int32_t reservedWords[3];

  tAccessoryParams hoodTach, reservedAccessory1, wheelSkirts, reservedAccessory2, runningBoards;
  tAccessoryParams whiteFogLights[2], amberFogLights[2], spotLight, wheelieBar, bumpers, fenders;

  float hornMass;
  int32_t hornDuty, hasHornSound;
  char hornSound[32];

  float hoodMass;
  int32_t hoodDuty;
  float hoodDrag, hoodScoopFlow;
  int32_t hoodStyle;
};

// Reader results.
enum : int { kReadOk = 0, kReadWrongCount = 1, kReadBadValue = 2, kReadNoTireTable = 4 };

// 1 when every required part is present and every matching part was read and passed its checks; 0
// otherwise. A missing required part leaves the record untouched; any other failure leaves it
// partly filled, and the caller must not use it.
int PSimPart_BuildCarParams(tCarParams* params, tPartInfo* chain);
// True when some table row of the type has a required count: the car cannot be driven without it.
bool PSimPart_IsPhysicsPart(uint32_t aptId);

// A part the chain lacks: its type and the table row's position (0: anywhere).
struct tMissingPart {
  int32_t aptId;
  int32_t position;
  tMissingPart* next;
};
// The missing parts in reverse table order, allocated (tag "MISSPART") for the caller, who gives them
// back with PSimPart_FreeMissingParts; null and a count of 0 when nothing is missing. A record
// that cannot be allocated is left out.
tMissingPart* PSimPart_ListMissingParts(const tPartInfo* chain, int32_t* count);
tMissingPart* PSimPart_FreeMissingParts(tMissingPart* list);  // returns null
int PSimPart_HasPartType(const tPartInfo* chain, uint32_t aptId);

// The readers, one per part type (0 read, else a reader result above).
using PSimPart_tReader = int (*)(tCarParams*, tPartInfo*);
int PSimPart_ReadChassis(tCarParams* p, tPartInfo* part);
int PSimPart_ReadEngineBlock(tCarParams* p, tPartInfo* part);
int PSimPart_ReadCylinderHead(tCarParams* p, tPartInfo* part);
int PSimPart_ReadCamShaft(tCarParams* p, tPartInfo* part);
int PSimPart_ReadCrankShaft(tCarParams* p, tPartInfo* part);
int PSimPart_ReadConnectingRods(tCarParams* p, tPartInfo* part);
int PSimPart_ReadRearEnd(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTransmission(tCarParams* p, tPartInfo* part);
int PSimPart_ReadBrakes(tCarParams* p, tPartInfo* part);
int PSimPart_ReadSprings(tCarParams* p, tPartInfo* part);
int PSimPart_ReadShocks(tCarParams* p, tPartInfo* part);
int PSimPart_ReadSwayBar(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTractionBar(tCarParams* p, tPartInfo* part);
int PSimPart_ReadNitrous(tCarParams* p, tPartInfo* part);
int PSimPart_ReadBlower(tCarParams* p, tPartInfo* part);
int PSimPart_ReadAirCleaner(tCarParams* p, tPartInfo* part);
int PSimPart_ReadAirScoop(tCarParams* p, tPartInfo* part);
int PSimPart_ReadIntakeManifold(tCarParams* p, tPartInfo* part);
int PSimPart_ReadCarburetor(tCarParams* p, tPartInfo* part);
int PSimPart_ReadChinSpoiler(tCarParams* p, tPartInfo* part);
int PSimPart_ReadRearSpoiler(tCarParams* p, tPartInfo* part);
int PSimPart_ReadPistons(tCarParams* p, tPartInfo* part);
int PSimPart_ReadValveTrain(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTransmissionCooler(tCarParams* p, tPartInfo* part);
int PSimPart_ReadExhaustManifold(tCarParams* p, tPartInfo* part);
int PSimPart_ReadExhaustPipes(tCarParams* p, tPartInfo* part);
int PSimPart_ReadMuffler(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTailPipeTips(tCarParams* p, tPartInfo* part);
int PSimPart_ReadCoolingSystem(tCarParams* p, tPartInfo* part);
int PSimPart_ReadElectricalSystem(tCarParams* p, tPartInfo* part);
int PSimPart_ReadLubricationSystem(tCarParams* p, tPartInfo* part);
int PSimPart_ReadNothing(tCarParams* p, tPartInfo* part);
int PSimPart_ReadAccessory(tCarParams* p, tPartInfo* part);
int PSimPart_ReadFogLights(tCarParams* p, tPartInfo* part);
int PSimPart_ReadMassOnly(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTopStyle(tCarParams* p, tPartInfo* part);
int PSimPart_ReadHorn(tCarParams* p, tPartInfo* part);
int PSimPart_ReadHood(tCarParams* p, tPartInfo* part);
int PSimPart_ReadRim(tCarParams* p, tPartInfo* part);
int PSimPart_ReadTire(tCarParams* p, tPartInfo* part);
int PSimPart_ReadDriver(tCarParams* p, tPartInfo* part);

// Helper formulas other parts of the simulation and the spec sheets share.
float PSimPart_RollGradient(const tCarParams* p);  // body roll per unit of lateral acceleration
float PSimPart_ChargeFactor(float bore, float stroke, float ratio);
float PSimPart_BrakeFadeTemp(int32_t pad);  // degrees C
float PSimPart_SpoilerDrag(float value);
float PSimPart_AxleTorqueLimit(int32_t duty);   // N m
float PSimPart_TransTorqueLimit(int32_t duty);  // N m
int32_t PSimPart_RodRpmLimit(int32_t duty, int32_t material);

// Car constants and engine figures the build needs (their own modules keep them).
float PSimCalc_FrontWeightShare(const tCarParams* p);
float PSimCalc_SpoilerScale(float value, float wheelbase);
float PSimEngine_TablePeakPower(const tCarParams* p);  // kW
