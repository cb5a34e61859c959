// Range checks of a part's physics values, one per part type, run by the parameter build before it
// stores a part: a part outside its type's ranges, or an engine part of another engine family,
// fails the build, so a car with bad catalogue data cannot be raced. The checks change nothing.
#pragma once
#include <cstdint>

struct tPartInfo;
struct tCarParams;

// 0 when the part passes, else 2. The engine-internal types also need the engine block's family,
// which the build has stored in the record before it reads them.
int PSimDbg_CheckChassis(const tPartInfo* part);
int PSimDbg_CheckEngineBlock(const tPartInfo* part);
int PSimDbg_CheckCylinderHead(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckCamShaft(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckCrankShaft(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckConnectingRods(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckPistons(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckIntakeManifold(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckExhaustManifold(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckValveTrain(const tCarParams* p, const tPartInfo* part);
int PSimDbg_CheckCarburetor(const tPartInfo* part);
int PSimDbg_CheckBlower(const tPartInfo* part);
int PSimDbg_CheckNitrous(const tPartInfo* part);
int PSimDbg_CheckAirCleaner(const tPartInfo* part);
int PSimDbg_CheckAirScoop(const tPartInfo* part);
int PSimDbg_CheckSpoiler(const tPartInfo* part);  // chin and rear
int PSimDbg_CheckExhaustPipes(const tPartInfo* part);
int PSimDbg_CheckMuffler(const tPartInfo* part);
int PSimDbg_CheckTransmissionCooler(const tPartInfo* part);
int PSimDbg_CheckLubricationSystem(const tPartInfo* part);
int PSimDbg_CheckCoolingSystem(const tPartInfo* part);
int PSimDbg_CheckElectricalSystem(const tPartInfo* part);
int PSimDbg_CheckTransmission(const tPartInfo* part);
int PSimDbg_CheckRearEnd(const tPartInfo* part);
int PSimDbg_CheckBrakes(const tPartInfo* part);
int PSimDbg_CheckSprings(const tPartInfo* part);
int PSimDbg_CheckShocks(const tPartInfo* part);
int PSimDbg_CheckSwayBar(const tPartInfo* part);
int PSimDbg_CheckTractionBar(const tPartInfo* part);
int PSimDbg_CheckRim(const tPartInfo* part);
int PSimDbg_CheckTire(const tPartInfo* part);

// 1 when the part names no engine family (0); 0 when its family is the engine block's; 2 for any
// other family, "none" (-1) included.
int PartComp_CheckFamily(const tCarParams* p, const tPartInfo* part);
