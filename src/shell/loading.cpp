/*
 * Stores the loading bars' values and the tip, and forwards redraws and the abort message to the
 * installed hooks. The bars and their count are atomic because two threads use them.
 */
#include "shell/loading.h"

#include <atomic>
#include <cstdio>

namespace {

// Bars are written by the delivery thread's progress packets and read by the drawing.
std::atomic<float> gProgress[kLoadingBars];
std::atomic<int> gBarCount{0};
char gTip[kTipTextSize];
const tLoadingHooks* gHooks = nullptr;

}  // namespace

void Loading_ClearProgress(int count) {
  count = count < 0 ? 0 : (count > kLoadingBars ? kLoadingBars : count);
  for (auto& p : gProgress) p = 0.0f;
  gBarCount = count;
}

void Loading_SetProgress(int bar, float percent) {
  if (bar < 0 || bar >= kLoadingBars) return;
  gProgress[bar] = percent;
  int count = gBarCount.load();
  // Raises the count but never lowers it: a failed exchange reloads count, so a larger value from
  // another thread ends the loop. With count 2, bar 4 makes it 5.
  while (count < bar + 1 && !gBarCount.compare_exchange_weak(count, bar + 1)) {
  }
}

float Loading_GetProgress(int bar) { return bar >= 0 && bar < kLoadingBars ? gProgress[bar].load() : 0.0f; }
int Loading_BarCount() { return gBarCount.load(); }

const char* Loading_CurrentTip() { return gTip; }
void Loading_SetTip(const char* text) { std::snprintf(gTip, sizeof gTip, "%s", text ? text : ""); }

void Loading_Refresh(float progress) {
  if (gHooks && gHooks->refresh) gHooks->refresh(progress);
}

int Loading_ShowAbort() { return gHooks && gHooks->showAbort ? gHooks->showAbort() : 1; }

void Loading_SetHooks(const tLoadingHooks* hooks) { gHooks = hooks; }
