// Key substitution: a key code bound to a routine. The platform's key fetch hands each key to
// interpretkey, which calls the bound routine in place of passing the key on.
#pragma once

constexpr int kKeySubMax = 64;
using KeySubRoutine = void (*)();

// Forgets every binding and routine.
void interpretclear();
// Binds the code (0..65535) to the routine; a routine not yet listed takes the first free place.
// 0 with "interpretsub -- MAXIMUM 64 KEYSUBS" when all 64 are taken, and for codes above 65535.
int interpretsub(int code, KeySubRoutine routine);
void interpretunsub(int code);
// The code unchanged, or 0 after calling the routine bound to it.
int interpretkey(int code);
