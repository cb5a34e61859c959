// The control-input ring between the input sampler and the race simulation. The sampler pushes
// the local car's control sample once per input poll; the race takes one every second simulation
// tick and the car is driven from the one taken last. When nothing waits the race holds its
// simulation, so it never runs ahead of the player's input; the depth (4 records offline, 32
// online) bounds how far input may run ahead of the race. A reset queues four empty records. Not
// used in a replay, whose cars follow the recording. The input thread pushes while the race takes
// on the main thread; a lock keeps the two apart.
#pragma once
#include <cstdint>

#include "shell/input.h"

constexpr int kRingRecords = 128;
constexpr int32_t kRingDepthOffline = 4;
constexpr int32_t kRingDepthOnline = 32;

// Race set-up (not in a replay): halted, the car-state layer made, the depths for the race's mode.
void Ring_Init();
// Race start: every record cleared, four empty ones queued, running.
void Ring_Reset();
// Race teardown: halted, the car-state layer let go.
void Ring_Shutdown();
// While halted nothing is pushed and the ring never reports itself empty (the race does not hold).
void Ring_SetHalted(int halted);
// Queues a sample: 1, or 0 when halted, full, or the race's connections were given up (which
// halts the ring).
int Ring_Push(const tControlSample* sample);
// Takes the oldest waiting sample as the current one; nothing in a replay or when none waits.
void Ring_Pop();
void Ring_GetCurrent(tControlSample* out);
// 1 when every pushed sample has been taken; 0 while halted.
int Ring_IsEmpty();
// Connects the shell's input sampler (shell/input.h) to the ring: its samples are pushed here and
// the local car's controls take the current one. The game main installs it at start-up.
void Ring_Install();
