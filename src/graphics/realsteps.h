// The platform start-up's steps that belong to the graphics: choosing and loading the driver, the
// graphics mode with its window, the default font and the clipper, and the driver's report and
// display hook-ups with the platform. The platform's own steps (mouse, keyboard, file system,
// view) are platform/realsteps.h. A program that starts the graphics installs these once before
// REAL_init; a program that uses the platform alone keeps the do-nothing steps.
#pragma once

void REAL_installgraphicssteps();

// The file in the driver folder that a driver library name of the game's driver table stands for:
// the Direct3D 8 family is REAL_direct3dfile's; any other ".dll" name keeps its stem (".so"
// added), a name without ".dll" is taken as it is. `out` gets "" for an empty name.
void REAL_driverfile(const char* dll, char* out, int size);
// What stands for the Direct3D driver ("dx8z.dll"): the setting "Peltro Driver File" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Ostrelli\Caldrevo when it names "glz.so" or "softz.so"; else the
// OpenGL driver "glz.so" when there is a display and an OpenGL 3.3 context can be made; else the
// software driver "softz.so". The driver log says which and why.
const char* REAL_direct3dfile();
