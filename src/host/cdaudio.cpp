/*
 * Sends each CD and mixer call through one table of functions, held in an atomic pointer that
 * starts at the built-in table for a machine without a drive. CdSetBackend swaps the table, and
 * the calls load the pointer anew each time, so a swap counts from the next call on.
 */
#include "host/cdaudio.h"

#include <atomic>
#include <cstring>

namespace host {
namespace {

void Answer(char* answer, size_t size, const char* text) {
  if (!answer || size == 0) return;
  // strncpy writes no terminator when the text fills its limit, so the last byte is set by hand:
  // with size 4, "false" becomes "fal".
  std::strncpy(answer, text, size - 1);
  answer[size - 1] = '\0';
}

// No drive: the status questions get the answers of an empty device, everything else is refused.
int MachineCommand(const char* text, char* answer, size_t size) {
  // Emptied first, so that a refused command does not leave an earlier answer in the buffer.
  Answer(answer, size, "");
  if (!text) return kCdNoDevice;
  if (std::strcmp(text, "status cdaudio ready") == 0) {
    Answer(answer, size, "false");
    return 0;
  }
  if (std::strcmp(text, "status cdaudio number of tracks") == 0) {
    Answer(answer, size, "0");
    return 0;
  }
  if (std::strcmp(text, "status cdaudio mode") == 0) {
    Answer(answer, size, "not ready");
    return 0;
  }
  return kCdNoDevice;
}
int MachineMixerCount() { return 0; }
bool MachineGetVolume(int, unsigned*) { return false; }
bool MachineSetVolume(int, unsigned) { return false; }
int MachineDrives(char*) { return 0; }
bool MachineDiscHolds(char, const char*) { return false; }

const CdBackend kMachine{MachineCommand, MachineMixerCount, MachineGetVolume, MachineSetVolume, MachineDrives,
                         MachineDiscHolds};
std::atomic<const CdBackend*> gBackend{&kMachine};

}  // namespace

// Only the pointer is kept, so the table must live as long as it is installed.
void CdSetBackend(const CdBackend* backend) { gBackend.store(backend ? backend : &kMachine); }
const CdBackend& CdMachineBackend() { return kMachine; }

int CdCommand(const char* text, char* answer, size_t size) { return gBackend.load()->command(text, answer, size); }
int CdMixerCount() { return gBackend.load()->mixerCount(); }
bool CdGetLineVolume(int index, unsigned* value) { return gBackend.load()->getCdVolume(index, value); }
bool CdSetLineVolume(int index, unsigned value) { return gBackend.load()->setCdVolume(index, value); }
int CdDrives(char* letters) { return gBackend.load()->cdDrives(letters); }
bool CdDiscHolds(char drive, const char* path) { return gBackend.load()->discHolds(drive, path); }

}  // namespace host
