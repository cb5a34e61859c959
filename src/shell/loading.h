// The loading screen as the loaders below the game main see it: the progress bars (one per race
// participant: the loaders mark the local player's, the other players' progress packets theirs),
// the tip on show, and the redraw and abort message, which the game's loading screen
// (game/loading.h) installs when the game main starts. Before that nothing is drawn: a redraw
// does nothing and the abort message answers 1 without showing.
//
// Threads: the progress packets' handler runs on the network delivery thread and only stores a
// value; everything else runs on the main thread.
#pragma once

constexpr int kTipTextSize = 256;
constexpr int kLoadingBars = 12;  // one per race participant at most

void Loading_ClearProgress(int count);
// Bars outside 0..11 are not kept.
void Loading_SetProgress(int bar, float percent);
float Loading_GetProgress(int bar);
int Loading_BarCount();

// The current tip's text: "" when no tip was chosen.
const char* Loading_CurrentTip();
// Cut at kTipTextSize - 1 characters; null clears it.
void Loading_SetTip(const char* text);

// Redraws the bars while the loading screen shows. The value is the caller's progress, which the
// bars already hold; it is not read.
void Loading_Refresh(float progress = 0.0f);
// The abort message (once); answers 1.
int Loading_ShowAbort();

struct tLoadingHooks {
  void (*refresh)(float progress);
  int (*showAbort)();
};
// Null takes the screen away again.
void Loading_SetHooks(const tLoadingHooks* hooks);
