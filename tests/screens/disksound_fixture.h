// Sound recorded headless: SDL's disk audio driver writes what the mixer plays into a raw file
// (16-bit stereo at 22050 Hz), and sox's "stat" tells its rough frequency.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/audiohost.h"
#include "audio/speech.h"
#include "shell/gmesetup.h"

namespace disksound {

inline bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// The recording's rough frequency, the stereo channels mixed; -1 when sox could not read it.
inline double RoughFrequency(const std::string& raw) {
  FILE* p = ::popen(("sox -t raw -r 22050 -e signed -b 16 -c 2 '" + raw + "' -n remix - stat 2>&1").c_str(), "r");
  if (!p) return -1;
  double found = -1;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::strncmp(line, "Rough   frequency", 17) == 0 && std::strchr(line, ':'))
      found = std::atof(std::strchr(line, ':') + 1);
  ::pclose(p);
  return found;
}

// Starts the audio system on the disk driver into the file, every volume full.
inline bool Start(const std::string& raw) {
  if (gAudio.on) Audio_Shutdown();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  Audio_SetHost(nullptr);
  auto& a = gGameOptions.audio;
  a = {};
  a.menuVolume = 100;
  for (auto& v : a.volumes) v = 100;
  Audio_SetDefaults();
  Audio_Init();
  return gAudio.on == 1;
}

inline void Stop() {
  Speech_ReleaseDealer();
  Audio_FreeBanks();
  Audio_Shutdown();
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace disksound
