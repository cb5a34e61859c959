// Car and AI services the game shell, the physics and the car loading call before their modules
// are written; each says what it lacks. The modules that own them replace them here.
#pragma once
#include <cstdint>


struct Cars_tCar;

void Cars_PostRace();
void Ai_SetTuning();
void AiOpponents_ResetGrid();

