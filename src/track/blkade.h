// Road blockades: the place of blockades in the track world. They hold no behaviour: the race's
// schedules call the two per-tick hooks, which do nothing, and the model and buffer that the free
// releases are never loaded.
#pragma once

// Once per 32 Hz tick, by the race's effects task after the track effects.
void Blkade_Update32();
// Once per 64 Hz tick, at the end of the race's priority-100 task.
void Blkade_Update64();
// Frees the blockade model and buffer when set; may be called any number of times.
void Blkade_Free();
