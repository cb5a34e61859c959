// mkbank: makes the demo installation's sound banks and streams from a description of generated
// tones and noise (data/sounds/*.sounds; the format is told at the top of each file), packs banks
// into BIG archives and copies the files that go with them (the tunes' descriptions).
//
//   mkbank <description> <output root>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bankwrite.h"
#include "platform/mem.h"
#include "track/bigw.h"

namespace {

using bankwrite::Bytes;
constexpr int kRate = 22050;
// Well under the 16-bit limit of 32767, so tones reach the encoders without clipping.
constexpr double kAmplitude = 12000.0;

// -1 for an unknown name, which main refuses before any encoding.
int Codec(const std::string& name) {
  if (name == "pcm16") return bankwrite::kPcm16;
  if (name == "pcm8") return bankwrite::kPcm8;
  if (name == "adpcm") return bankwrite::kAdpcm;
  return -1;
}

// A tone with 10 ms fades at both ends (a looped tone keeps its level, so that its loop is smooth).
// Noise is white noise from a fixed seed per frequency, so every build makes the same bytes.
std::vector<float> Tone(const std::string& wave, const std::vector<double>& frequencies, double seconds, bool loop,
                        double phase) {
  // The fraction of a sample is dropped: half a second gives 11025.
  const int n = static_cast<int>(seconds * kRate);
  std::vector<float> v(static_cast<size_t>(n), 0.0f);
  const double pi = 3.14159265358979323846;
  const int fade = kRate / 100;
  // The phase is part of the seed, so the two channels of stereo noise differ. `frequencies` must
  // not be empty, which main checks.
  uint32_t noise = 0x9E3779B9u ^ static_cast<uint32_t>(frequencies[0] + phase * 1000.0);
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    if (wave == "noise") {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      // Brings the 32-bit state into the range -1 to 1.
      s = static_cast<double>(noise) / 2147483648.0 - 1.0;
    } else {
      for (double f : frequencies) {
        const double x = std::sin(2.0 * pi * f * i / kRate + phase);
        s += wave == "square" ? (x >= 0 ? 0.5 : -0.5) : x;
      }
      // Dividing by the number of tones keeps the mix within -1 to 1 however many there are.
      s /= static_cast<double>(frequencies.size());
    }
    double gain = 1.0;
    // The first and last samples are exactly 0. A tone shorter than both fades never reaches full
    // level: with 221 samples the gain peaks at 0.5, in the middle.
    if (!loop) gain = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
    v[static_cast<size_t>(i)] = static_cast<float>(kAmplitude * gain * s);
  }
  return v;
}

// Returns 1 so that main can report and leave in one statement.
int Fail(const std::string& file, int line, const std::string& why) {
  std::fprintf(stderr, "mkbank: %s:%d: %s\n", file.c_str(), line, why.c_str());
  return 1;
}

bool WriteOut(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const bool ok = bankwrite::WriteFile(path, bytes);
  if (!ok) std::fprintf(stderr, "mkbank: cannot write %s\n", path.c_str());
  return ok;
}

// Holds what has been described but not yet written: one bank's samples and, when open, the
// archive they go to. An empty bankPath means that no bank is pending.
struct Maker {
  std::string root;
  std::string bankPath;  // a file under the root, or an entry name while an archive is open
  std::vector<std::optional<bankwrite::Sample>> samples;
  std::string archivePath;
  BigW_tArchive* archive = nullptr;

  // Writes the pending bank into the open archive, or to a file under the root when there is none,
  // then forgets it, whether or not that worked. Does nothing without a bank.
  bool FlushBank() {
    if (bankPath.empty()) return true;
    const Bytes bank = bankwrite::WriteBank(samples);
    bool ok;
    if (archive) {
      ok = BigW_Add(archive, bankPath.c_str(), static_cast<uint32_t>(bank.size()), bank.data()) == 1;
      if (!ok) std::fprintf(stderr, "mkbank: cannot add %s to %s\n", bankPath.c_str(), archivePath.c_str());
    } else {
      ok = WriteOut(root + "/" + bankPath, bank);
    }
    bankPath.clear();
    samples.clear();
    return ok;
  }
  bool FlushArchive() {
    // The bank goes first, while the archive is still open; after the archive is gone it would be
    // written as a separate file.
    if (!FlushBank()) return false;
    if (!archive) return true;
    uint32_t size = 0;
    void* image = BigW_Write(archive, &size);
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (!image) std::fprintf(stderr, "mkbank: cannot pack %s\n", archivePath.c_str());
    // The packed image is copied and written before MEM_free gives it back. The test of `image`
    // comes first so that a null one is not read.
    const bool ok = image && WriteOut(root + "/" + archivePath, Bytes(bytes, bytes + size));
    if (image) MEM_free(image);
    BigW_Destroy(archive);
    archive = nullptr;
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkbank <description> <output root>\n");
    return 2;
  }
  const std::string description = argv[1];
  std::ifstream in(description);
  if (!in) {
    std::fprintf(stderr, "mkbank: cannot read %s\n", description.c_str());
    return 1;
  }
  // 64 MiB for the allocator, set up before the first archive because packed images are released
  // through MEM_free.
  if (!MEM_init(64u << 20)) {
    std::fprintf(stderr, "mkbank: no memory\n");
    return 1;
  }
  Maker m{argv[2], {}, {}, {}, nullptr};
  const std::filesystem::path sourceFolder = std::filesystem::path(description).parent_path();
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // A '#' starts a comment anywhere on a line, so no name or path can contain one.
    if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    std::string what;
    if (!(words >> what)) continue;
    if (what == "bank") {
      // A bank has no end line: it is written when the next bank, archive, endarchive or
      // enginetable line comes, or at the end of the description.
      if (!m.FlushBank()) return 1;
      words >> m.bankPath;
      continue;
    }
    // Both words close whatever is open, so a new archive needs no endarchive before it, and a
    // bank begun outside is written as a file before the archive opens.
    if (what == "archive" || what == "endarchive") {
      if (!m.FlushArchive()) return 1;
      if (what == "archive") {
        words >> m.archivePath;
        m.archive = BigW_Create();
        if (m.archivePath.empty() || !m.archive) return Fail(description, line, "bad archive");
      }
      continue;
    }
    if (what == "enginetable") {
      if (!m.FlushBank()) return 1;
      std::string name;
      int rising = 0;
      int8_t slots[16];
      words >> name >> rising;
      for (int8_t& slot : slots) {
        // Read as an int because >> into an int8_t takes a single character: "3" would become 51.
        int v = -1;
        if (!(words >> v)) return Fail(description, line, "an engine table names 16 slots");
        slot = static_cast<int8_t>(v);
      }
      if (!m.archive) return Fail(description, line, "an engine table outside an archive");
      const Bytes table = bankwrite::EngineTable(slots, rising);
      if (BigW_Add(m.archive, name.c_str(), static_cast<uint32_t>(table.size()), table.data()) != 1)
        return Fail(description, line, "cannot add " + name);
      continue;
    }
    if (what == "bytes") {
      // A small binary file spelled out byte by byte (the software reverb descriptions).
      std::string to;
      words >> to;
      Bytes bytes;
      // Base 0 accepts 0x1F as hexadecimal and reads a leading zero as octal, so 010 is 8. Only
      // the low 8 bits are kept.
      for (std::string w; words >> w;) bytes.push_back(static_cast<uint8_t>(std::strtol(w.c_str(), nullptr, 0)));
      if (to.empty() || bytes.empty() || !WriteOut(m.root + "/" + to, bytes)) return Fail(description, line, "bad bytes");
      continue;
    }
    if (what == "copy") {
      std::string from, to;
      words >> from >> to;
      std::error_code ec;
      const std::filesystem::path out = m.root + "/" + to;
      std::filesystem::create_directories(out.parent_path(), ec);
      // The source is looked up beside the description, not in the working directory. A folder
      // that could not be made shows up here as a failed copy, since this call sets `ec` anew.
      std::filesystem::copy_file(sourceFolder / from, out, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return Fail(description, line, "cannot copy " + from + ": " + ec.message());
      continue;
    }
    // The rest are sample lines (codec, seconds, wave) and stream lines (path, codec, seconds),
    // followed by options and frequencies in any order. "sample pcm16 0.5 sine 440 loop pan 32" is
    // a looped 440 Hz tone.
    std::string codecName, wave = "sine", path;
    double seconds = 0.0;
    if (what == "stream") words >> path;
    words >> codecName >> seconds;
    if (what == "sample") words >> wave;
    std::vector<double> frequencies;
    bool loop = false, stereo = false;
    int pan = 64, volume = 127, send = -1;
    for (std::string w; words >> w;) {
      if (w == "loop") loop = true;
      else if (w == "stereo") stereo = true;
      else if (w == "pan") words >> pan;
      else if (w == "volume") words >> volume;
      else if (w == "send") words >> send;
      else frequencies.push_back(std::atof(w.c_str()));
    }
    const int codec = Codec(codecName);
    if (codec < 0 || seconds <= 0.0 || frequencies.empty()) return Fail(description, line, "bad line");
    const int channels = stereo ? 2 : 1;
    if (what == "sample") {
      if (m.bankPath.empty()) return Fail(description, line, "a sample before any bank");
      bankwrite::Zone zone;
      zone.channels = channels;
      std::vector<float> tone;
      for (int c = 0; c < channels; ++c) {
        // The right channel of a stereo tone starts a quarter period later.
        tone = Tone(wave, frequencies, seconds, loop, c * 1.57079632679);
        zone.data.push_back(bankwrite::Encode(codec, tone));
      }
      // `tone` still holds the last channel here; its length stands for all of them, as they share
      // `seconds`.
      zone.tags.Value(132, kRate).Value(133, static_cast<int32_t>(tone.size())).Value(160, codec);
      zone.tags.Value(12, pan).Value(14, volume);
      if (send >= 0) zone.tags.Value(19, send);  // the effect send; without it the sample stays dry
      // The loop's end is the index of its last sample, not the count: 11025 samples loop from 0
      // to 11024.
      if (loop) zone.tags.Value(134, 0).Value(135, static_cast<int32_t>(tone.size()) - 1);
      // Slots are numbered by the order of the sample lines, from 0, so moving a line changes the
      // slots that engine tables must name.
      m.samples.push_back(bankwrite::Sample{{zone}});
    } else if (what == "stream") {
      // A stream plays its frequencies one after another, each for `seconds` with its octave mixed
      // in and its own fades, whereas a sample sounds them all at once.
      std::vector<std::vector<float>> data(static_cast<size_t>(channels));
      for (double f : frequencies)
        for (int c = 0; c < channels; ++c) {
          const std::vector<float> note = Tone("sine", {f, 2 * f}, seconds, false, c * 1.57079632679);
          data[static_cast<size_t>(c)].insert(data[static_cast<size_t>(c)].end(), note.begin(), note.end());
        }
      // Blocks of 1792 samples are 64 whole ADPCM groups, so only the last chunk can need padding.
      // The stream goes straight to a file under the root, even while an archive is open.
      if (!WriteOut(m.root + "/" + path, bankwrite::WriteStream(data, codec, kRate, 28 * 64))) return 1;
    } else {
      return Fail(description, line, "unknown line '" + what + "'");
    }
  }
  // Writes the last bank and an archive still open at the end of the description.
  return m.FlushArchive() ? 0 : 1;
}
