/*
 * Leaves tutorials and help without effect, while the screen-tips-off flag is kept and normalised
 * to 0 or 1.
 */
#include "frontend/interim.h"

void Tutor_AttachToPage(GUI*) {}
void VTutor::SendEvent(const char*, const char*) {}

namespace {
int gScreenTipsOff = 0;
}  // namespace
int Help_Show(int) { return 0; }
int Help_OpenRequestDialog() { return 0; }
int Help_GetScreenTipsOff() { return gScreenTipsOff; }
void Help_SetScreenTipsOff(int off) { gScreenTipsOff = off ? 1 : 0; }
