// The display window: which page drawing goes to, its clearing and handing the pending drawing
// to the driver. Plain driver calls for now; the screen module's viewports, video modes and the
// Direct3D clear of one rectangle are still to come.
#pragma once

// Hands the pending drawing to the driver.
void Display_FlushWindow();
// 1 the displayed page, 2 the hidden page, 3 the depth buffer alone.
void Display_SelectWindow(int window);
// Clears the selected window with the clear colour (state 3).
void Display_ClearWindow();
