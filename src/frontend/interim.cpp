#include "frontend/interim.h"

void FeStartup() {}
int FeRunPages(int) { return 13; }
void FeShutdown() {}
int Quelm_CreateCaches() { return 1; }
void Quelm_DestroyCaches() {}
void Quelm_InvalidateCaches() {}
void FeLists_Create() {}
void FeLists_Destroy() {}
