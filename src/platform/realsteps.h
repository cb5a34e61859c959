// The start-up's steps that belong to the platform's own parts: the activation callback, the
// mouse and keyboard, the file system with the pack hook and the view, and the hook-ups between
// them and the main window. The graphics' steps are graphics/realsteps.h. A program that has all
// of them installs them once before REAL_init; a program that uses the platform alone keeps the
// do-nothing steps.
#pragma once

void REAL_installsteps();
int REAL_stepsinstalled();
