// Audio and media services of modules not written yet: the movie player. It does the least its
// callers need: nothing shows.
#pragma once
#include <cstdint>

#include "audio/audio.h"
#include "platform/math.h"
#include "audio/audioamb.h"
#include "audio/audioann.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "audio/speech.h"

// playmad says in the debug output that it did not play its movie.
int playmad(const char* name, int flag);
