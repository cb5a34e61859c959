// Messages for failure codes: the database layer's status codes (0..92) and the online error
// codes (negative), turned into the player's language and shown in a message box.
#pragma once
#include <cstdint>

#include "gui/gstring.h"

// A caller's own wording for some codes: pairs {code, text id}, ended by a pair with text id 0.
struct tFeErrorOverride {
  int32_t code;
  int32_t textId;
};
static_assert(sizeof(tFeErrorOverride) == 8);

// The code's text followed by "\n(code)"; database code 4 (time-out) has no suffix. Codes
// without a text of their own give the "unmapped" text of their kind with the suffix.
GString FeErrorText(int32_t dbStatus);
GString FeOnlineErrorText(int32_t onlineError);
// The text id of a code's message (the unmapped text for codes without one).
int32_t FeErrorTextId(int32_t dbStatus);
int32_t FeOnlineErrorTextId(int32_t onlineError);

// Shows a failed database request's message in a style-1 box. The status word's value is taken
// as it stands: result blocks (outside 0..92), success (1) and pending (2) show nothing; 0 shows
// nothing and leaves a warning in the debugger output. An empty title shows the error title.
void FeShowDbStatusError(intptr_t dbStatus, const GString& title, const tFeErrorOverride* overrides);
// Shows a failed online call's message (left-aligned). Only codes below 0 are shown, and not
// -51: the player cancelled the call.
void FeReportError(int32_t onlineError, const GString& title, const tFeErrorOverride* overrides);
