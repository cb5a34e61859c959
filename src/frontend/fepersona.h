// Another persona's record fetched while the player waits.
#pragma once
#include <cstdint>

// The 196-byte record of the persona, fetched under the please-wait box: the result block (freed
// through Quelm_CacheDb().freePersona), or 0 after an OK box saying the player was not found when
// the server answered with a code.
intptr_t FeGetPersonaWithWait(uint32_t personaId);
