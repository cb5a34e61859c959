// The authentication ticket service: the ticket library (raverizid.h) loaded from the install's
// network-play folder when the login interface is made and unloaded when it is released, and the
// call that asks it for a user's ticket.
#pragma once
#include <cstddef>

// Loads the library named by the file part of `path` from <install>/tqn/ (".dll" names are also
// looked for as ".so") and keeps the base service and server texts (at most 127 characters each)
// when given. 0, or -1 (logged): no path, no install folder, no such library, no entry point.
// A second load while loaded changes nothing and answers 0.
int LoadRaveRizid(const char* path, const char* baseService, const char* server);
// Unloads the library when loaded; the texts stay.
void FreeRaveRizid();
// Asks the library for the user's ticket: 0 with the ticket in `ticket` (kTQNTicketBufferSize
// bytes; cut at its first line end), -122 library not loaded, -123 it serves nobody, -124 refused:
// then the refusal's code goes to `ticket` and its texts to the reason buffers (each may be null).
int GetTicketSync(const char* user, const char* password, const char* serviceId, char* ticket, char* reasonText,
                  size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize);
// Whether the library is loaded.
bool RaveRizidLoaded();
