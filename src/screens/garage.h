// The player's current car and storage, as every shop page uses them: the car is forgotten,
// restored from the saved "activeCar" option, or set, except while a race room or a sponsored
// time-trial lobby holds it; and the storage is asked whether a number of parts still fits.
// Main thread only.
#pragma once
#include <cstdint>

// Clears the current car and the saved active car id, and saves the player options.
void Garage_ForgetCurrentCar();
// With the primary lobby connected and no car current, brings the saved active car back from the
// car list (wait set: behind the wait box; else whatever the list cache holds now). A loaded list
// without the car forgets the saved id; no list yet keeps it for a later call.
void Garage_RestoreCurrentCar(int wait);
// Makes the car current and saves it as the active car, unless the car is locked, the id is 0 or
// it is already current (then nothing is saved).
void Garage_SetCurrentCar(uint32_t carInstanceId, uint32_t vehicleId);
// 0 while the current car is locked (a pit page, or a lobby page whose lobby has race type 25).
int Garage_CanChangeCar();

// 1 when `count` more parts fit the storage (0 always fits), else 0; with show set a full
// storage tells the player the capacity and the excess. No persona record: 0, silently.
int Inventory_CheckRoom(int32_t count, int show);

// The storage's capacity and the parts it holds, as the persona record carries them (byte
// offsets 133 and 137, little-endian); tests and the inventory read them here.
struct PersonaRecord;
uint32_t Garage_StorageCapacity(const PersonaRecord* record);
uint32_t Garage_StoragePartsHeld(const PersonaRecord* record);
