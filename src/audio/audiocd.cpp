// CD audio, through the command strings of the host's CD layer, and the disc prompt that chooses
// between an audio CD and the game's own music.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "host/cdaudio.h"
#include "platform/hlsfile.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/platform.h"

namespace {

auto& Options() { return gGameOptions.audio; }

char gPromptLines[2][64] = {};
int gPromptDepth = 0;  // disc prompts open inside one another
const tAudioPromptHooks* gPromptHooks = nullptr;
int gServiceCalls = 0;
std::chrono::steady_clock::time_point gLastService{};

// An answer that is empty or does not begin with a number counts as 0 tracks.
int ReadTrackCount() {
  char answer[128] = {};
  host::CdCommand("status cdaudio number of tracks", answer, sizeof answer);
  return std::atoi(answer);
}

bool Ready() {
  char answer[128] = {};
  host::CdCommand("status cdaudio ready", answer, sizeof answer);
  return std::strcmp(answer, "true") == 0;
}

// Without hooks the answer is 0, which Audio_AskForMusicDisc treats like any answer other than 2,
// so a full install goes on to game music.
int PromptBox(int32_t style, const char* text) {
  return gPromptHooks && gPromptHooks->messageBox ? gPromptHooks->messageBox(style, text) : 0;
}

void OpenIfClosed() {
  if (!gAudio.cdOpen) Audio_OpenCdDevice();
}

// Game music from now on: the station's next tune when nothing plays.
void ChooseGameMusic() {
  Options().musicType = 0;
  gAudioMusic.source = 0;
  if (gAudio.on && gAudioMusic.state == kMusicStopped)
    Audio_PlayTune(Options().menuVolume, Tunes_ChooseNext(Options().station));
}

}  // namespace

void Audio_OpenCdDevice() {
  host::CdCommand("open cdaudio");
  gAudio.cdOpen = 1;
}

void Audio_CloseCdDevice() {
  host::CdCommand("close cdaudio");
  gAudio.cdOpen = 0;
}

// Clearing waitingForDisc is what lets Audio_ServiceCd work again after a prompt.
void Audio_CloseCdDoor() {
  OpenIfClosed();
  gAudioMusic.waitingForDisc = 0;
  host::CdCommand("set cdaudio door closed");
}

// cdTrack is kept, so the next choice of a track carries on after the one stopped here.
void Audio_StopCd() {
  gAudioMusic.state = kMusicStopped;
  host::CdCommand("stop cdaudio");
}

int Audio_CountCdTracks() { return gAudio.cdTrackCount = ReadTrackCount(); }

// The timeout is a number of polls, not a length of time: a value of 4 asks up to five times, and
// 0 still asks once.
int Audio_WaitCdReady() {
  char path[300];
  std::snprintf(path, sizeof path, "%stunes.cfg", Paths_GetPath(1));
  Audio_IniInt(path, "audiocd", "timeout", &gAudio.cdReadyPolls);
  for (int polls = 0; polls <= gAudio.cdReadyPolls; ++polls)
    if (Ready()) return 1;
  return 0;
}

int Audio_NextCdTrack() {
  const int count = ReadTrackCount();
  // A different track count is taken as a new disc: all tracks are listed again and play starts
  // over from track 1.
  if (count != gAudio.cdTrackCount) {
    gAudio.cdTrackCount = count;
    gAudio.cdTrack = 0;
    std::memset(gAudio.cdPlayList, 1, sizeof gAudio.cdPlayList);
  }
  const int tracks = count < 99 ? count : 99;
  if (tracks <= 0) return 0;
  int track = gAudio.cdTrack;
  // Goes round the disc from the track after the current one. With 5 tracks, current track 4 and
  // track 5 unlisted, it tries 5 and returns 1. With nothing listed it comes back to the current
  // track after a full round.
  for (int step = 0; step < tracks; ++step) {
    track = track + 1 > tracks ? 1 : track + 1;
    if (gAudio.cdPlayList[track - 1]) return track;
  }
  return track;
}

// Returns a music state or, when the disc reports at most one track, that count. A CD already
// marked as playing is left alone, so a caller that wants another track must set the state to
// stopped first.
int Audio_PlayCdTrack(int track) {
  if (Options().musicType != 1) return gAudioMusic.state;
  OpenIfClosed();
  if (gAudioMusic.state == kMusicCd) return kMusicCd;
  gAudioMusic.state = kMusicCd;
  int count = ReadTrackCount();
  if (count <= 1) return count;
  count = ReadTrackCount();
  gAudio.cdTrackCount = count;
  if (count == 0) return 0;
  // In this time format the positions below are read as track numbers.
  host::CdCommand("set cdaudio time format tmsf");
  char command[64];
  // The end point is the start of the next track, which the last one lacks. On a disc of 5, track
  // 3 plays "from 3 to 4" and track 5 just "from 5".
  if (track >= count)
    std::snprintf(command, sizeof command, "play cdaudio from %d", track);
  else
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d", track, track + 1);
  host::CdCommand(command);
  gAudio.cdTrack = track;
  return kMusicCd;
}

void Audio_ServiceCd(int race) {
  if (gAudioMusic.waitingForDisc) return;
  if (race) {
    // Limits how often the drive is asked: every 128th call in a race, at least 128 ms apart
    // elsewhere.
    if (++gServiceCalls % 128) return;
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (now - gLastService < std::chrono::milliseconds(128)) return;
    gLastService = now;
  }
  if (!Ready()) return;
  char mode[128] = {};
  host::CdCommand("status cdaudio mode", mode, sizeof mode);
  if (std::strcmp(mode, "stopped") == 0) {
    // Has to come before the play call, which returns at once while the state is still kMusicCd.
    gAudioMusic.state = kMusicStopped;
    Audio_PlayCdTrack(Audio_NextCdTrack());
  }
}

void Audio_ToggleCDTrack(int track) {
  // Keeps the index into the play list within 0..98.
  if (track < 1 || track > 99) return;
  gAudio.cdPlayList[track - 1] ^= 1;
  int listed = 0;
  for (int i = 0; i < gAudio.cdTrackCount && i < 99; ++i) listed += gAudio.cdPlayList[i];
  // Unlisting the last listed track stops the disc; listing one while all is stopped starts the
  // music again.
  if (gAudioMusic.state == kMusicCd && listed == 0) {
    Audio_StopCd();
  } else if (gAudioMusic.state == kMusicStopped && listed > 0) {
    Audio_StartMusic(Options().menuVolume);
  }
}

void Audio_SetCDVolume(int volume) {
  // Clamps to 0..127 and stretches to 0..65535: 64 becomes 33025 and 127 becomes 65535.
  // Audio_GetCDVolume's shift by 9 turns these back into 64 and 127.
  const unsigned value = static_cast<unsigned>(volume < 0 ? 0 : volume > 127 ? 127 : volume) * 65535u / 127u;
  for (int d = 0, n = host::CdMixerCount(); d < n; ++d) host::CdSetLineVolume(d, value);
}

// No mixer device with a CD line answers 0.
int Audio_GetCDVolume() {
  int volume = 0;
  for (int d = 0, n = host::CdMixerCount(); d < n; ++d) {
    unsigned value = 0;
    // With several devices the last one that answers decides.
    if (host::CdGetLineVolume(d, &value)) volume = static_cast<int>(value >> 9);
  }
  return volume;
}

void Audio_SetDiscPromptText() {
  OpenIfClosed();
  // Holds Audio_ServiceCd off until Audio_CloseCdDoor clears it.
  gAudioMusic.waitingForDisc = 1;
  std::snprintf(gPromptLines[0], sizeof gPromptLines[0], "Insert Game disk for Game Music");
  std::snprintf(gPromptLines[1], sizeof gPromptLines[1], "or an Audio CD");
}

void Audio_SetCdUnavailableText() {
  std::snprintf(gPromptLines[0], sizeof gPromptLines[0], "CD audio Not Available");
  std::snprintf(gPromptLines[1], sizeof gPromptLines[1], "Full install required for CD audio");
}

const char* Audio_PromptLine(int line) { return line == 1 ? gPromptLines[1] : gPromptLines[0]; }

// The game disc is the one whose disc holds the game's music folder.
int Audio_FindGameDisc() {
  char drives[26] = {};
  const int count = host::CdDrives(drives);
  for (int i = 0; i < count && i < 26; ++i)
    if (host::CdDiscHolds(drives[i], "Data\\Audio\\Music")) return 1;
  return 0;
}

// A disc with a single track does not count as an audio CD. The count is stored in gAudio as well.
int Audio_IsAudioCd() { return Audio_CountCdTracks() > 1 ? 1 : 0; }

// 1 for an audio CD, 0 for game music from the disc or a full install, -1 when neither is there or
// the drive is not ready. The audio CD is tested first, so it wins over a full install.
int Audio_CdSourceKind() {
  if (!Audio_WaitCdReady()) return -1;
  if (Audio_IsAudioCd()) return 1;
  return Audio_FindGameDisc() || Platform_IsFullInstall() ? 0 : -1;
}

const char* Audio_DiscPromptMessage(int reason, bool fullInstall) {
  if (reason == 1)
    return fullInstall ? "Insert an Audio CD" : "Insert Game disk for Game Music or an Audio CD";
  return fullInstall ? "This CD does not contain valid audio tracks. Insert an Audio CD."
                     : "This CD does not contain valid audio tracks. Insert an Audio CD or Game disk.";
}

// The pointer itself is kept, so the hooks must stay alive until they are replaced or set to null.
void Audio_SetPromptHooks(const tAudioPromptHooks* hooks) { gPromptHooks = hooks; }

void Audio_AskForMusicDisc(int reason) {
  const bool full = Platform_IsFullInstall() != 0;
  OpenIfClosed();
  char drives[26] = {};
  // With more than one drive and the game disc in one of them, game music starts without asking.
  if (!full && host::CdDrives(drives) > 1 && Options().musicType == 1 && Audio_FindGameDisc()) {
    ChooseGameMusic();
    return;
  }
  // A prompt that comes back without a disc every time (no player to insert one, no drive) ends
  // in game music instead of asking for ever.
  if (gPromptDepth >= 3) {
    Audio_CloseCdDoor();
    ChooseGameMusic();
    return;
  }
  // Audio_SelectCdMusic can call back into this function, so each return below must undo this
  // count. Three prompts can be open; a fourth call ends in game music.
  ++gPromptDepth;
  gAudioMusic.waitingForDisc = 1;
  gAudio.cdTrackCount = 0;
  host::CdCommand("set cdaudio door open");
  const char* text = Audio_DiscPromptMessage(reason, full);
  if (!full) {
    // The answer is not used: without a full install the disc is checked again whatever was
    // pressed.
    PromptBox(1, text);
    Audio_SelectCdMusic();
    --gPromptDepth;
    return;
  }
  const int answer = PromptBox(3, text);
  // 2 asks for another try; any other answer gives up on the CD.
  if (answer == 2) {
    Audio_SelectCdMusic();
    --gPromptDepth;
    return;
  }
  Audio_CloseCdDoor();
  ChooseGameMusic();
  --gPromptDepth;
}

// Checks the disc and stores the source, or hands over to Audio_AskForMusicDisc, which may call
// back here once a disc has been asked for.
void Audio_SelectCdMusic() {
  Audio_CloseCdDoor();
  if (!Audio_WaitCdReady()) {
    Audio_AskForMusicDisc(2);
    return;
  }
  int source = 0;
  if (Audio_CountCdTracks() >= 2) {
    source = 1;
  } else if (!Audio_FindGameDisc() && !Platform_IsFullInstall()) {
    Audio_AskForMusicDisc(2);
    return;
  }
  gAudioMusic.source = source;
  // Set before playback, because Audio_PlayCdTrack does nothing unless the type is 1.
  Options().musicType = source;
  if (source == 1) {
    gAudio.cdTrack = 0;
    std::memset(gAudio.cdPlayList, 1, sizeof gAudio.cdPlayList);
  }
  // The choice is stored even when audio is off or something is already playing; only the start of
  // playback is skipped.
  if (!gAudio.on || gAudioMusic.state != kMusicStopped) return;
  if (source == 1) {
    Audio_SetCDVolume(Options().menuVolume);
    Audio_CountCdTracks();
    Audio_PlayCdTrack(Audio_NextCdTrack());
  } else {
    Audio_PlayTune(Options().menuVolume, Tunes_ChooseNext(Options().station));
  }
}
