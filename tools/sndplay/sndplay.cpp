// sndplay: plays a sample of a sound bank, or a sound stream, through the sound library, on the
// sound device (SDL audio) or into a WAV file, so that a bank or a stream can be heard before the
// game's own audio runs.
//
//   sndplay [options] <bank> <sample>
//   sndplay [options] --stream <file>
//
// Options: --wav <file> (render into a WAV file instead of the device), --seconds <s> (stop after
// this long; a looped sample plays until then, 3 s unless given, a stream at most a minute), --note <0..127>, --level <0..127>,
// --azimuth <angle, 0x4000 right>, --pitch <multiplier, 4096 = 1.0>, --lowpass <Hz>,
// --highpass <Hz>, --reverb <mix 0..127>, --rate <Hz>, --mono, --cubic.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/sound.h"
#include "platform/streamreader.h"

namespace {

struct Options {
  std::string wav;
  std::string bank;
  std::string stream;
  int sample = 0;
  double seconds = 0.0;
  int rate = 22050;
  int channels = 2;
  bool cubic = false;
  int reverb = -1;
  SndParams params{};
};

int Usage() {
  std::fprintf(stderr,
               "usage: sndplay [options] <bank> <sample>\n"
               "       sndplay [options] --stream <file>\n"
               "options: --wav <file> --seconds <s> --note <n> --level <l> --azimuth <a> --pitch <m>\n"
               "         --lowpass <Hz> --highpass <Hz> --reverb <mix> --rate <Hz> --mono --cubic\n");
  return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out->resize(size > 0 ? static_cast<size_t>(size) : 0);
  const bool ok = size >= 0 && std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  return ok;
}

void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A canonical 44-byte header of 16-bit PCM.
bool WriteWav(const std::string& path, const std::vector<int16_t>& frames, int rate, int channels) {
  std::vector<uint8_t> b;
  const auto data = static_cast<uint32_t>(frames.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(b, 16, 4);
  Put(b, 1, 2);
  Put(b, static_cast<uint32_t>(channels), 2);
  Put(b, static_cast<uint32_t>(rate), 4);
  Put(b, static_cast<uint32_t>(rate * channels * 2), 4);
  Put(b, static_cast<uint32_t>(channels * 2), 2);
  Put(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put(b, data, 4);
  for (int16_t s : frames) Put(b, static_cast<uint16_t>(s), 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  SND_initparams(&o->params);
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (a != name) return nullptr;
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (a == "--mono") o->channels = 1;
    else if (a == "--cubic") o->cubic = true;
    else if (const char* v = value("--wav")) o->wav = v;
    else if (const char* v = value("--stream")) o->stream = v;
    else if (const char* v = value("--seconds")) o->seconds = std::atof(v);
    else if (const char* v = value("--rate")) o->rate = std::atoi(v);
    else if (const char* v = value("--reverb")) o->reverb = std::atoi(v);
    else if (const char* v = value("--note")) o->params.note = static_cast<uint8_t>(std::atoi(v));
    else if (const char* v = value("--level")) o->params.level = static_cast<uint8_t>(std::atoi(v));
    else if (const char* v = value("--azimuth")) o->params.azimuth = static_cast<int16_t>(std::strtol(v, nullptr, 0));
    else if (const char* v = value("--pitch")) o->params.pitchmul = static_cast<uint16_t>(std::atoi(v));
    else if (const char* v = value("--lowpass")) o->params.lowpass = static_cast<uint16_t>(std::atoi(v));
    else if (const char* v = value("--highpass")) o->params.highpass = static_cast<uint16_t>(std::atoi(v));
    else if (a.size() > 2 && a.compare(0, 2, "--") == 0) return false;
    else rest.push_back(a);
  }
  if (!o->stream.empty()) return rest.empty();
  if (rest.size() != 2) return false;
  o->bank = rest[0];
  o->sample = std::atoi(rest[1].c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();
  const bool toFile = !o.wav.empty();
  if (toFile) SND_setdevice(nullptr);

  SndConfig config;
  const int probe = SND_getconfig(&config);
  if (probe < 0) {
    std::fprintf(stderr, "sndplay: no sound device (%d)\n", probe);
    return 1;
  }
  config.rate = static_cast<uint16_t>(o.rate);
  config.channels = static_cast<uint8_t>(o.channels);
  config.quality = o.cubic ? 50 : 25;
  SND_setconfig(&config);
  SND_getconfig(&config);
  std::vector<uint8_t> block(409600);
  if (const int r = SND_init(block.data(), static_cast<uint32_t>(block.size())); r < 0) {
    std::fprintf(stderr, "sndplay: the sound library did not start (%d)\n", r);
    return 1;
  }
  if (o.reverb >= 0) SND_setfx(0x10, o.reverb, 2, 0, 0);

  std::vector<uint8_t> bank, streamBlock;
  int handle = -1, stream = -1;
  if (!o.stream.empty()) {
    MEM_initdefault();
    FILESYS_init(0, 0);
    const uint32_t size = SND_streamsize(4, 64) + 256 * 1024;
    streamBlock.resize(size);
    stream = SND_streamopen(&o.params, 4, 64, streamBlock.data(), size);
    if (stream < 0 || SND_streamqueuefile(stream, 0, o.stream.c_str(), 0) < 0) {
      std::fprintf(stderr, "sndplay: cannot stream %s\n", o.stream.c_str());
      SND_shutdown();
      return 1;
    }
  } else {
    int index = -1;
    if (!ReadFile(o.bank, &bank)) {
      std::fprintf(stderr, "sndplay: cannot read %s\n", o.bank.c_str());
      SND_shutdown();
      return 1;
    }
    if (SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())) < 0) {
      std::fprintf(stderr, "sndplay: %s is not a sound bank the library takes\n", o.bank.c_str());
      SND_shutdown();
      return 1;
    }
    handle = SND_playsample(index, o.sample, &o.params);
    if (handle < 0) {
      std::fprintf(stderr, "sndplay: sample %d does not play (%d)\n", o.sample, handle);
      SND_shutdown();
      return 1;
    }
  }

  // Looped samples would play for ever; everything else ends by itself.
  const double limit = o.seconds > 0 ? o.seconds : stream >= 0 ? 60.0 : 3.0;
  auto playing = [&] {
    if (handle >= 0) return SND_isdone(handle) == 0;
    SndStreamInfo info{};
    return SND_streaminfo(stream, &info) == 0 && info.items > 0;
  };
  std::vector<int16_t> frames;
  const int channels = config.channels;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t rendered = 0;;) {
    SND_service();
    const double elapsed = toFile ? static_cast<double>(rendered) / config.rate
                                  : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= limit || (!playing() && (o.seconds <= 0 || elapsed >= o.seconds))) break;
    if (toFile) {
      // Rendering runs far ahead of the file system: a stream's data is waited for (a moment, so
      // that its very end, reported a piece late, does not hold the render for long).
      for (int waited = 0; stream >= 0 && waited < 200; ++waited) {
        SndStreamInfo info{};
        SND_streaminfo(stream, &info);
        if (info.items == 0 || info.waitingms > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SND_service();
      }
      std::vector<int16_t> piece(256 * static_cast<size_t>(channels));
      SND_render(piece.data(), 256);
      frames.insert(frames.end(), piece.begin(), piece.end());
      rendered += 256;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Let the device play out what it has queued.
  if (!toFile) std::this_thread::sleep_for(std::chrono::milliseconds(SND_getlatency() + 50));
  if (stream >= 0) SND_streamclose(stream);
  SND_shutdown();
  if (toFile && !WriteWav(o.wav, frames, config.rate, channels)) {
    std::fprintf(stderr, "sndplay: cannot write %s\n", o.wav.c_str());
    return 1;
  }
  return 0;
}
