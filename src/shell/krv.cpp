/*
 * Keeps the game's shared state words and the record of an aborted load. Krv_CheckLoadAbort is the
 * test for stopping, while a failure goes through Krv_AbortLoad; both record a kind in
 * gLoadAbortKind and show the message through the loading screen. Once the kind is nonzero, the
 * check answers 1 at once and shows nothing more.
 */
#include "shell/krv.h"

#include <cstdio>

#include "host/registry.h"
#include "platform/key.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/loading.h"

AMF_MODULE();

std::atomic<int32_t> gGameState{0};
std::atomic<uint8_t> gReplayRace{0};
uint8_t gNoFrontEnd = 0;
unsigned long gMainThreadId = 0;
int32_t gLoadAbortKind = 0;
char gLoadAbortText[256];
volatile int16_t gOnlineAbortPending = 0;

namespace {

int EscapeIsDown() { return KEY_isdown(1); }

// The weight of the last steps, which mark their progress in 23rds of it.
constexpr float kLastWeight = 9.0f;

}  // namespace

int (*gKrvEscapeDown)() = EscapeIsDown;

const float gLoadWeights[kLoadWeightCount] = {0.25f, 0.25f, 0.5f, 1.0f, 20.0f, 1.0f,
                                              35.0f, 1.0f,  1.0f, 2.0f, 19.0f, 10.0f};

// The twelve weights add up to 91, so all of them with k = 23 give 100. Four weights and k = 0
// give 2, where the track's share of 20 begins.
float Krv_LoadProgress(int weights, int k) {
  float p = 0.0f;
  for (int i = 0; i < weights && i < kLoadWeightCount; ++i) p += gLoadWeights[i];
  if (k > 0) p += kLastWeight * static_cast<float>(k) / 23.0f;
  return p;
}

void Krv_ReadNoFrontEnd() {
  uint32_t on = 0;
  host::RegGetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "NoFrontEnd", on);
  gNoFrontEnd = on != 0;
  if (gNoFrontEnd) KrvPc_LogLine("NoFrontEnd is on: one demo race runs without the front end.");
}

int Krv_LoadAborted() { return gLoadAbortKind != 0; }
const char* Krv_AbortText() { return gLoadAbortText; }
// Only the low byte of the flag counts, and a kind recorded earlier is overwritten.
void Krv_RequestAbort(int flag) { gLoadAbortKind = (flag & 0xFF) ? 4 : 3; }

int Krv_AbortLoad(const char* text) {
  // The first recorded kind stands; a later call can still replace the text.
  if (!gLoadAbortKind) {
    if (GmeSetup_IsOnline()) {
      gLoadAbortKind = 2;
      gOnlineAbortPending = 1;
    } else {
      gLoadAbortKind = 3;
    }
  }
  if (text) std::snprintf(gLoadAbortText, sizeof gLoadAbortText, "%s", text);
  return Loading_ShowAbort();
}

int16_t Krv_CheckLoadAbort() {
  if (gLoadAbortKind) return 1;
  bool online = GmeSetup_IsOnline();
  if (online && gOnlineAbortPending) {
    gLoadAbortKind = 2;
    Loading_ShowAbort();
    return 1;
  }
  if (gKrvEscapeDown && gKrvEscapeDown()) {
    if (online) {
      gOnlineAbortPending = 1;
      gLoadAbortKind = 2;
    } else {
      gLoadAbortKind = 1;
    }
    Loading_ShowAbort();
    return 1;
  }
  return 0;
}
