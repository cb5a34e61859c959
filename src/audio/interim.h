// Audio and media services the game shell calls before the audio system is written. Nothing
// sounds yet; playmad says in the debug output that it did not play its movie.
#pragma once
#include <cstdint>

void Audio_FadeOutMusic();
void Audio_StopAll();
void Audio_StartFrontEndMusic();
void Audio_StartRaceMusic();
int Audio_GetCDVolume();
void Audio_SetCDVolume(int volume);
int playmad(const char* name, int flag);
void AudioCmn_LoadRaceBanks();
void AudioCmn_RaceSetup();
void AudioCmn_Reset();
void AudioCmn_UnloadRace();
void CollisionAudio_Reset();
void Tunes_Free();

// Radio: saves the radio's station configuration beside the options; no radio yet, nothing to save.
void Radio_SaveConfig();

// The game's audio while the window is in the background: master volume off, then back. Nothing
// sounds yet.
void Audio_Pause();
void Audio_Resume();
