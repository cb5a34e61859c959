// CD audio and the mixer's CD line, in place of the multimedia command strings and the mixer the
// game drives its CD drive with. The game sends its command strings as they stand ("open
// cdaudio", "status cdaudio ready", "play cdaudio from 3 to 4" ...) and reads the answer texts.
//
// The machine's back end reports no drive: no machine this runs on has one. "status cdaudio
// ready" answers "false", a disc has no tracks, no mixer device has a CD line and no drive holds
// the game disc. Tests install a scripted back end of their own.
#pragma once
#include <cstddef>

namespace host {

// Error code of a command the device cannot take (no such device).
constexpr int kCdNoDevice = 263;

struct CdBackend {
  // Runs one command string; the answer text goes into `answer` (null: none wanted) cut to `size`
  // bytes with its terminator. 0 or an error code.
  int (*command)(const char* text, char* answer, size_t size);
  // Mixer devices, and the volume control (0..65535) of device `index`'s CD line: false when the
  // device has no CD line.
  int (*mixerCount)();
  bool (*getCdVolume)(int index, unsigned* value);
  bool (*setCdVolume)(int index, unsigned value);
  // The drive letters of the machine's CD drives, 'A'..'Z' in order, into `letters` (26 bytes);
  // their count.
  int (*cdDrives)(char* letters);
  // Whether the disc in the drive holds the file (a path below its root, '\\' or '/').
  bool (*discHolds)(char drive, const char* path);
};

// The back end every call below goes to; null restores the machine's.
void CdSetBackend(const CdBackend* backend);
const CdBackend& CdMachineBackend();

int CdCommand(const char* text, char* answer = nullptr, size_t size = 0);
int CdMixerCount();
bool CdGetLineVolume(int index, unsigned* value);
bool CdSetLineVolume(int index, unsigned value);
int CdDrives(char* letters);
bool CdDiscHolds(char drive, const char* path);

}  // namespace host
