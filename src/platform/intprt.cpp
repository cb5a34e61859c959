/*
 * Turns a bound key code into a routine call in two steps: a byte table gives the code a number,
 * and a shared list gives that number its routine.
 */
#include "platform/intprt.h"

#include <cstdint>

#include "platform/settings.h"

namespace {

// Substitution numbers 1..64 (0: none): one table for the codes 0..255, one for the extended
// codes by their high byte.
KeySubRoutine gRoutines[kKeySubMax];
uint8_t gPlain[256];
uint8_t gExtended[256];

// Extended codes with the same high byte share one entry: 0x3B00 and 0x3B01 both use
// gExtended[0x3B].
uint8_t* Entry(int code) {
  if (code < 0 || code > 0xFFFF) return nullptr;
  return code < 256 ? &gPlain[code] : &gExtended[code >> 8];
}

}  // namespace

void interpretclear() {
  for (auto& r : gRoutines) r = nullptr;
  for (auto& b : gPlain) b = 0;
  for (auto& b : gExtended) b = 0;
}

int interpretsub(int code, KeySubRoutine routine) {
  int place = -1;
  for (int i = 0; i < kKeySubMax && place < 0; ++i)
    if (gRoutines[i] == routine) place = i;
  for (int i = 0; i < kKeySubMax && place < 0; ++i)
    if (!gRoutines[i]) place = i;
  if (place < 0) {
    PLATFORM_REPORT("cmn\\intprt", __LINE__, "interpretsub -- MAXIMUM 64 KEYSUBS");
    return 0;
  }
  // Looked up before the routine is stored, so a code out of range takes up no place.
  uint8_t* entry = Entry(code);
  if (!entry) return 0;
  gRoutines[place] = routine;
  *entry = static_cast<uint8_t>(place + 1);
  return 1;
}

// The routine keeps its place in the list; only interpretclear empties places.
void interpretunsub(int code) {
  if (uint8_t* entry = Entry(code)) *entry = 0;
}

int interpretkey(int code) {
  uint8_t* entry = Entry(code);
  if (!entry || !*entry) return code;
  if (KeySubRoutine routine = gRoutines[*entry - 1]) routine();
  return 0;
}
