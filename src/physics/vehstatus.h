// The vehicle status's free functions and the seam to the parts module above it. The status record
// itself (tVehicleStatus) sits in every race-car record (cars/cars.h); its operations are here, in
// vehstatus.cpp. Main thread, within the race's simulation; the condition ratings also on the
// front end's threads (they read only the records they are given).
#pragma once
#include <cstdint>

struct PartRecord;
struct Parts_tCar;

// The damage slot (1..26, 0 none) of a part of an abstract type at an attachment position; the
// parts module gives every part record its slot from it when a car is assembled.
int32_t Parts_GetStatusSlot(uint32_t apt, int32_t position);

// The three summary damage values (0 new .. 1 destroyed) of a catalogue car record's parts, for
// the front end's garage, workshop, lots and profile; 0, 0, 0 for a car without parts.
void VehStatus_GetConditionRatings(const PartRecord* parts, uint32_t count, float* body, float* chassis,
                                   float* engine);

// What the status asks of the parts module above it, which the cars install at start-up
// (Carload_Install): the race reset's copy of a car's stored damage into its live values. With
// nothing installed the live values stay as they are.
struct tVehStatusHooks {
  void (*checkpoint)(Parts_tCar* car);
};
void VehStatus_SetHooks(const tVehStatusHooks* hooks);  // null takes them away again
