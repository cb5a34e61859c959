// Checks by others: sound the library plays through SDL's disk audio driver (output to a file),
// measured by Debian's sox for its frequency and level; WAV files rendered by tools/sndplay, read
// by Python's wave module; capture through SDL from a file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support.h"
#include "support/paths.h"

namespace {

const std::string kBuild = testsupport::BuildDir();
const std::string kPlay = kBuild + "/tools/sndplay/sndplay";
const std::string kBank = kBuild + "/demo/Data/Audio/demo.bnk";
const std::string kStream = kBuild + "/demo/Data/Audio/Music/demo.asf";

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

// A value of sox's "stat" report.
double Stat(const std::string& report, const std::string& name) {
  const size_t at = report.find(name);
  if (at == std::string::npos) return -1.0;
  return std::atof(report.c_str() + report.find(':', at) + 1);
}

class Outside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "Debian's sox is needed";
    ASSERT_EQ(access(kPlay.c_str(), X_OK), 0);
    ASSERT_EQ(access(kBank.c_str(), R_OK), 0);
    dir_ = std::filesystem::temp_directory_path() / ("caldrevo_sound_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Plays sample 0 of the demo bank (a 440 Hz sine of amplitude 12000) through SDL's disk driver;
  // the file it wrote.
  std::string PlayOnDisk(const std::string& options) {
    const std::string raw = (dir_ / "out.raw").string();
    Output("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " " + kPlay + " " + options + " " + kBank + " 0");
    return raw;
  }
  // sox's report of one channel of 60 ms of the sound, `at` seconds after it starts (the device
  // may start with a little silence).
  static std::string Measure(const std::string& raw, int channel, double at) {
    return Output("sox -t raw -r 22050 -e signed -b 16 -c 2 " + raw + " -n silence 1 0.005 0.5% remix " +
                  std::to_string(channel) + " trim " + std::to_string(at) + " 0.06 stat");
  }
  // Five such windows' reports of one channel, each read for every value the test takes.
  static std::vector<std::string> Windows(const std::string& raw, int channel) {
    std::vector<std::string> reports;
    for (int k = 0; k < 5; ++k) reports.push_back(Measure(raw, channel, 0.1 + 0.06 * k));
    return reports;
  }
  // The median of the windows' values: a machine loaded enough to hold the mixer off for a moment
  // drops out one window, not the measure.
  static double Median(const std::vector<std::string>& reports, const std::string& name) {
    std::vector<double> v;
    for (const std::string& report : reports) v.push_back(Stat(report, name));
    std::sort(v.begin(), v.end());
    return v[2];
  }
  std::filesystem::path dir_;
};

TEST_F(Outside, SoxMeasuresPitchPanAndLevelOfTheDiskDriversOutput) {
  constexpr double kSine = 12000.0 / std::sqrt(2.0) / 32768.0;
  // Gains: level x pan-table gain (a full side 127, the middle 95) as the mixer applies them.
  const double full = (127 * 256 * (127 * 258) / 32768) / 32767.0;
  const double middle = (127 * 256 * (95 * 258) / 32768) / 32767.0;
  struct Case {
    std::string options;
    double left, right, frequency;
  };
  const Case cases[] = {
      {"", middle, middle, 440.0},
      {"--azimuth 0x4000", 0.0, full, 440.0},
      {"--azimuth -0x4000", full, 0.0, 440.0},
      {"--note 72", middle, middle, 880.0},
      {"--pitch 2048 --cubic", middle, middle, 220.0},
      {"--level 64", middle * 64 / 127, middle * 64 / 127, 440.0},
  };
  for (const Case& c : cases) {
    const std::string raw = PlayOnDisk(c.options);
    for (int side : {1, 2}) {
      const double want = kSine * (side == 1 ? c.left : c.right);
      const std::vector<std::string> reports = Windows(raw, side);
      const double rms = Median(reports, "RMS     amplitude");
      ASSERT_GE(rms, 0.0);
      EXPECT_NEAR(rms, want, 0.004 + want * 0.03) << c.options << " side " << side;
      if (want > 0.0) {
        EXPECT_NEAR(Median(reports, "Rough   frequency"), c.frequency, c.frequency * 0.03) << c.options;
      }
    }
  }
}

TEST_F(Outside, PythonReadsTheWavFilesWeRender) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is needed";
  const std::string wav = (dir_ / "stream.wav").string();
  ASSERT_EQ(std::system((kPlay + " --wav " + wav + " --stream " + kStream + " > /dev/null 2>&1").c_str()), 0);
  const std::string report = Output(
      "/usr/bin/python3 -c \"import wave, struct, math\n"
      "w = wave.open('" + wav + "')\n"
      "n = w.getnframes()\n"
      "d = struct.unpack('<%dh' % (2 * n), w.readframes(n))\n"
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, "
      "int(math.sqrt(sum(x * x for x in d) / len(d))))\"");
  int channels = 0, width = 0, rate = 0, frames = 0, rms = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%d %d %d %d %d", &channels, &width, &rate, &frames, &rms), 5) << report;
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(rate, 22050);
  // Eight notes of 0.4 s.
  EXPECT_NEAR(frames, 8 * 0.4 * 22050, 22050 * 0.1);
  EXPECT_GT(rms, 2000);
  // sox agrees on the notes' frequency: the first is 262 Hz with its octave.
  const std::string first = Output("sox " + wav + " -n remix 1 trim 0.05 0.3 stat");
  EXPECT_GT(Stat(first, "Rough   frequency"), 250.0) << first;
}

TEST_F(Outside, CaptureFromTheDiskDriversFile) {
  const std::string in = (dir_ / "in.raw").string();
  std::vector<int16_t> samples(22050);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  ASSERT_TRUE(bankwrite::WriteFile(in, bankwrite::Bytes(reinterpret_cast<uint8_t*>(samples.data()),
                                                        reinterpret_cast<uint8_t*>(samples.data() + samples.size()))));
  const char* was = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = was ? was : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
  // The capture ring holds 0.3 s of sound, after which the device writes over what was not read.
  // At its own pace (a buffer of 256 samples every 12 ms) a reader held up that long by a loaded
  // machine loses blocks; a buffer every 100 ms gives it 2.8 s.
  setenv("SDL_DISKAUDIODELAY", "100", 1);
  {
    sound_test::Library lib({}, HOST_sdlaudio());
    ASSERT_EQ(lib.result(), 0);
    ASSERT_EQ(SND_capturestart(1024, 16, 22050), 0);
    std::vector<int16_t> got;
    std::vector<int16_t> block(1024);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < 4096 && std::chrono::steady_clock::now() < until) {
      if (SND_captureread(block.data()) == 0) got.insert(got.end(), block.begin(), block.end());
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SND_capturestop();
    ASSERT_GE(got.size(), 4096u);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(got[i], samples[i]) << i;
  }
  setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  unsetenv("SDL_DISKAUDIOFILEIN");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}

}  // namespace
