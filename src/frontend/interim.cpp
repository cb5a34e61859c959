#include "frontend/interim.h"

void Tutor_AttachToPage(GUI*) {}
void VTutor::SendEvent(const char*, const char*) {}
