// Front-end services the game shell calls before the front end is written. The page loop has
// no pages yet: it ends at once with an exit (13) and chooses no exit action.
#pragma once
#include <cstdint>

void FeStartup();
int FeRunPages(int first);
void FeShutdown();
int Quelm_CreateCaches();
void Quelm_DestroyCaches();
void Quelm_InvalidateCaches();
void FeLists_Create();
void FeLists_Destroy();
