// A sound library that records every call the game's audio makes, as text, and answers as the
// test scripts it; installed for one test and removed at its end.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "audio/audiohost.h"

namespace audio_test {

struct FakeSound {
  std::vector<std::string> calls;
  SndConfig config{};
  int getconfigResult = 0;
  int initResult = 0;
  int started = 1;
  int isdone = 0;       // SND_isdone's answer
  int foreground = 1;   // the window's focus
  int nextHandle = 100; // handles given out, counting up
  int nextBank = 0;
  int hasSample = 1;    // SND_bankhassample's answer
  int streamLevel = 0;
  SndStreamInfo stream{};
  SndItemInfo item{};
  SndConfig lastSet{};

  static FakeSound& Get();
  static const tAudioHost* Table();
  void Reset();
  // The calls whose text starts with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const;
  std::string Joined() const;
};

// Installs a fresh fake for the test's life and puts the audio's switches and tables back to
// their defaults; the machine's table again at the end.
class FakeSoundScope {
 public:
  FakeSoundScope();
  ~FakeSoundScope();
  FakeSound& fake() { return FakeSound::Get(); }
};

// Settings files written by Python's configparser, as the outside check of the game's ini reader:
// each file from a Python dict literal of its sections ({'section': {'key': 'value'}, ...}), keys
// as given, through one script run at `script`; false when Python fails.
bool HavePython();
bool WritePythonIni(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace audio_test
