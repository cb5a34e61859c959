/*
 * Answers the audio code's sound calls from a table of plain functions, most of which append a
 * line of text to one shared log and return a fixed or scripted value. A scope object resets that
 * state, installs the table and restores the audio defaults; the test then sets the answers it
 * wants, runs the code and reads the log back. Two helpers at the end have Python write ini files.
 */
#include "fake_sound.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "host/profile.h"
#include "shell/gmesetup.h"

namespace audio_test {
namespace {

// The host table holds plain function pointers, so its functions reach their state through the one
// shared instance.
FakeSound& F() { return FakeSound::Get(); }

// Passes the result through so a host function can record and answer in one expression; text
// beyond 255 characters is cut.
int Log(int result, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  F().calls.emplace_back(text);
  return result;
}

std::string Params(const SndParams* p) {
  char text[96];
  std::snprintf(text, sizeof text, "level=%d bend=%d az=%d", p->level, p->bend, p->azimuth);
  std::string s = text;
  if (p->pitchmul != 4096) s += " mul=" + std::to_string(p->pitchmul);  // the engine layers' bend
  return s;
}

int GetConfig(SndConfig* c) {
  *c = F().config;
  return Log(F().getconfigResult, "getconfig");
}
int SetConfig(const SndConfig* c) {
  F().lastSet = *c;
  return Log(0, "setconfig");
}
int Init(void*, uint32_t size) { return Log(F().initResult, "init %u", size); }
int Shutdown() { return Log(0, "shutdown"); }
int IsStarted() { return F().started; }
int Lock() { return Log(1, "lock"); }
int Unlock() { return Log(0, "unlock"); }
int UseTimer() { return Log(0, "usetimerservice"); }
int NullHook() { return 0; }
int InitParams(SndParams* p) {
  *p = SndParams{127, 64, 127, 60, 127, 0, 0, 4096, 4096, 4096, 0, 65535, 0};
  return 0;
}
int PlaySample(int bank, int sample, const SndParams* p) {
  // Taken once, so the logged and returned handles agree: after a reset the first two plays give
  // 100 and 101. Tests parse this text with sscanf and search it for pieces such as "bank=3
  // sample=100 ", so its layout must stay.
  const int handle = F().nextHandle++;
  return Log(handle, "playsample bank=%d sample=%d %s -> %d", bank, sample, Params(p).c_str(), handle);
}
int Stop(int h) { return Log(0, "stop %d", h); }
int IsDone(int h) { return Log(F().isdone, "isdone %d", h); }
int Fade(int h, int ticks, int target) { return Log(0, "fade %d %d %d", h, ticks, target); }
int SetLevel(int h, int v) { return Log(0, "setlevel %d %d", h, v); }
int SetBend(int h, int v) { return Log(0, "setbend %d %d", h, v); }
int SetDirection(int h, int az, int el) { return Log(0, "setdirection %d %d %d", h, az, el); }
int SetMaster(int v) { return Log(0, "setmastervolume %d", v); }
int SetFx(int bus, int mix, int preset, intptr_t, intptr_t) { return Log(0, "setfx %d %d %d", bus, mix, preset); }
int SetFxMix(int bus, int mix) { return Log(0, "setfxmix %d %d", bus, mix); }
int BankAdd(int* index, const void*, uint32_t) {
  *index = F().nextBank++;
  // The logged number is the bank index, which counts up and is not reused after a removal; the
  // return value is 8 regardless.
  return Log(8, "bankadd -> %d", *index);
}
int BankRemove(int index) { return Log(0, "bankremove %d", index); }
uint32_t StreamSize(int items, int blocks) {
  Log(0, "streamsize %d %d", items, blocks);
  return 1000;
}
int StreamOpen(const SndParams*, int items, int blocks, void*, uint32_t size) {
  return Log(7, "streamopen %d %d %u", items, blocks, size);
}
int StreamClose(int s) { return Log(0, "streamclose %d", s); }
int StreamStop(int s) { return Log(0, "streamstop %d", s); }
int StreamQueueFile(int s, int, const char* name, int32_t) { return Log(50, "streamqueuefile %d '%s'", s, name); }
int StreamSetLevel(int s, int v) { return Log(0, "streamsetlevel %d %d", s, v); }
int StreamFade(int s, int ms, int v) { return Log(0, "streamfade %d %d %d", s, ms, v); }
int StreamGetLevel(int) { return F().streamLevel; }
int StreamInfo(int, SndStreamInfo* out) {
  *out = F().stream;
  return 0;
}
int StreamItemInfo(int, SndItemInfo* out) {
  *out = F().item;
  return 0;
}
int Foreground() { return F().foreground; }
int SetFreq(int h, int m) { return Log(0, "setfreq %d %d", h, m); }
int BankHasSample(int bank, int sample) { return Log(F().hasSample, "bankhassample %d %d", bank, sample); }

// Filled by position, so the order must match tAudioHost: swapping SetLevel and SetBend, which
// share a signature, would still compile.
const tAudioHost kTable{GetConfig,      SetConfig,     Init,        Shutdown,     IsStarted,      Lock,
                        Unlock,         UseTimer,      NullHook,    InitParams,   PlaySample,     Stop,
                        IsDone,         Fade,          SetLevel,    SetBend,      SetDirection,   SetMaster,
                        SetFx,          SetFxMix,      BankAdd,     BankRemove,   StreamSize,     StreamOpen,
                        StreamClose,    StreamStop,    StreamQueueFile, StreamSetLevel, StreamFade, StreamGetLevel,
                        StreamInfo,     StreamItemInfo, Foreground,  SetFreq,
                        BankHasSample,  nullptr,       nullptr,     nullptr,      nullptr,        nullptr};

}  // namespace

FakeSound& FakeSound::Get() {
  static FakeSound fake;
  return fake;
}
const tAudioHost* FakeSound::Table() { return &kTable; }
void FakeSound::Reset() { *this = FakeSound{}; }

// Matches at position 0 only, so "setfx" also returns the "setfxmix" lines while "setfx " does
// not. The lines are copies and outlive a clearing of the log.
std::vector<std::string> FakeSound::With(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

std::string FakeSound::Joined() const {
  std::string s;
  for (const auto& c : calls) s += c + "\n";
  return s;
}

FakeSoundScope::FakeSoundScope() {
  FakeSound::Get().Reset();
  Audio_SetHost(FakeSound::Table());
  gGameOptions.audio = {};
  auto& a = gGameOptions.audio;
  a.menuVolume = 100;
  // The options were just zeroed; with sliders at 100 the speech tests expect the verdict at 127 *
  // 127 * 100 >> 14 = 98.
  for (auto& v : a.volumes) v = 100;
  Audio_SetDefaults();
  gAudioMusic = Audio_tMusic{};
  AudioCmn_InitChannelTable();
}

FakeSoundScope::~FakeSoundScope() {
  // Must come before the host is unset, so that the banks are released through the fake that
  // numbered them.
  Audio_FreeBanks();
  Audio_SetHost(nullptr);
}

bool HavePython() {
  static const bool have = std::system("python3 -c 'import configparser' 2>/dev/null") == 0;
  return have;
}

bool WritePythonIni(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files) {
  std::ofstream py(script);
  py << "import configparser\n";
  // Setting optionxform to str keeps the case of keys, which configparser would otherwise lower,
  // and interpolation=None leaves percent signs as plain text. A new parser per file keeps
  // sections from carrying over.
  for (const auto& [path, sections] : files)
    py << "c = configparser.ConfigParser(interpolation=None)\n"
          "c.optionxform = str\n"
          "c.read_dict(" << sections << ")\n"
          "with open('" << path << "', 'w') as f: c.write(f)\n";
  // Closing flushes the script to disk before the interpreter reads it.
  py.close();
  const bool ok = std::system(("python3 " + script).c_str()) == 0;
  profile::ClearCache();
  return ok;
}

}  // namespace audio_test
