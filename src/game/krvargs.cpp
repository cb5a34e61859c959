/*
 * Answers both start-up hooks with constants that let the game start.
 */
#include "shell/amf.h"
#include "game/krvpc.h"

AMF_MODULE();

int KrvArgs_Parse(const char*) { return 1; }
int KrvArgs_PreStart() { return 0; }
