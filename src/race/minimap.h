// The HUD's mini-map: its display mode and zoom, which the in-race keys step. The mode, the zoom
// and the shown flag are the player's HUD options (mapMode, mapScale, element 2's flag).
//
// Least form until the mini-map is written: the modes and the zoom follow the player's keys, but
// no outline is built or drawn, and the window, radius and clip lines are not computed.
#pragma once

// Builds the map of the loaded track for the race. Least form: no outline is built yet.
void Map_Build();
// Applies a zoom, a mode (0..4) and whether the map is shown.
void Map_SetMode(float zoom, int mode, int shown);
// Steps the map, while the HUD is shown, through the modes 4, 3, 2, 1, hidden, 4 ...
void Map_CycleMode();
// 0 zooms in by 0.1 (at most 4.0), 1 out by 0.1 (at least 1.0), any other value changes nothing.
void Map_Zoom(int direction);
