/*
 * Runs the sound library against a device made of plain memory and measures what it renders. The
 * device functions all work on the one FakeDevice, where a test sets cursors and status and reads
 * back counts. A Library object brackets a test with SND_init and SND_shutdown; zones and banks
 * made here feed it, and Render, Side and Rms take its output apart. The FakeDevice lasts for the
 * whole run, so what one test leaves in it stays until Reset.
 */
#include "support.h"

#include <cmath>
#include <list>

#include "platform/mem.h"
#include "platform/nfile.h"

namespace sound_test {

namespace {

class Environment : public ::testing::Environment {
 public:
  // Streams read through the file system.
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);
  }
};
// googletest takes ownership of the object. Initialising the variable is what registers the set-up
// before the tests run.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

struct HostAudioOutFake {};
HostAudioOutFake gOut;
struct HostAudioInFake {};
HostAudioInFake gIn;

FakeDevice& D() { return FakeDevice::Get(); }

int Probe(HostAudioCaps* caps) {
  std::lock_guard<std::mutex> g(D().lock);
  *caps = D().caps;
  return D().probeResult;
}

HostAudioOut* Open(int rate, int channels, uint32_t frames, int* error) {
  std::lock_guard<std::mutex> g(D().lock);
  ++D().opens;
  if (D().openError) {
    *error = D().openError;
    return nullptr;
  }
  D().rate = rate;
  D().channels = channels;
  D().frames = frames;
  // A sentinel shows what the library wrote.
  D().ring.assign(static_cast<size_t>(frames) * channels, 0x7777);
  return reinterpret_cast<HostAudioOut*>(&gOut);
}
void Close(HostAudioOut*) {}
int Status(HostAudioOut*) {
  std::lock_guard<std::mutex> g(D().lock);
  ++D().statusCalls;
  return D().status;
}
int Restore(HostAudioOut*) {
  std::lock_guard<std::mutex> g(D().lock);
  // Remembers how many status calls came before the first restore; later restores leave it alone.
  if (!D().restores) D().statusAtRestore = D().statusCalls;
  ++D().restores;
  return 0;
}
int Play(HostAudioOut*) {
  std::lock_guard<std::mutex> g(D().lock);
  ++D().plays;
  return 0;
}
void Cursors(HostAudioOut*, uint32_t* play, uint32_t* write) {
  std::lock_guard<std::mutex> g(D().lock);
  ++D().cursorCalls;
  if (play) *play = D().play;
  if (write) *write = D().write;
}
int16_t* Ring(HostAudioOut*) { return D().ring.data(); }
void Commit(HostAudioOut*, uint32_t end) {
  std::lock_guard<std::mutex> g(D().lock);
  ++D().commits;
  D().committed = end;
}
HostAudioIn* CaptureOpen(int, int bits, uint32_t bytes, int*) {
  std::lock_guard<std::mutex> g(D().lock);
  D().captureBytes = bytes;
  D().captureBits = bits;
  D().captureRing.assign(bytes, 0);
  D().captureCursor = 0;
  return reinterpret_cast<HostAudioIn*>(&gIn);
}
uint32_t CaptureCursor(HostAudioIn*) {
  std::lock_guard<std::mutex> g(D().lock);
  return D().captureCursor;
}
const uint8_t* CaptureRing(HostAudioIn*) { return D().captureRing.data(); }
void CaptureClose(HostAudioIn*) {}

// Filled by position, so the order must follow HostAudioDevice's fields.
const HostAudioDevice kFake{Probe, Open, Close, Status, Restore, Play, Cursors, Ring, Commit,
                            CaptureOpen, CaptureCursor, CaptureRing, CaptureClose};

}  // namespace

FakeDevice& FakeDevice::Get() {
  static FakeDevice d;
  return d;
}

const HostAudioDevice* FakeDevice::Table() { return &kFake; }

// The mutex keeps the struct from being assigned as a whole, so the fields are reset one by one; a
// new field has to be added here too.
void FakeDevice::Reset() {
  std::lock_guard<std::mutex> g(lock);
  probeResult = 0;
  caps = {};
  openError = 0;
  status = kHostAudioPlaying;
  play = write = frames = committed = 0;
  channels = rate = 0;
  ring.clear();
  opens = statusCalls = restores = plays = commits = cursorCalls = statusAtRestore = 0;
  captureBytes = 0;
  captureBits = 0;
  captureRing.clear();
  captureCursor = 0;
}

// The config is reset first, as an earlier test may have changed it. Device and config are in
// place before SND_init, and config_ is read back afterwards. The result is kept, not checked, so
// a test can look at a failed start.
Library::Library(const std::function<void(SndConfig&)>& change, const HostAudioDevice* device, uint32_t block)
    : block_(block) {
  SND_resetconfig();
  SND_setdevice(device);
  SndConfig c;
  SND_getconfig(&c);
  if (change) change(c);
  SND_setconfig(&c);
  result_ = SND_init(block_.data(), static_cast<uint32_t>(block_.size()));
  SND_getconfig(&config_);
}

// The library stops while its device is set and block_ still exists; block_ is freed after this
// body.
Library::~Library() {
  SND_shutdown();
  SND_setdevice(nullptr);
}

// SND_render gets no channel count, so `channels` has to match the library's output or the buffer
// has the wrong size.
std::vector<int16_t> Render(int frames, int channels) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  EXPECT_EQ(SND_render(out.data(), frames), 0);
  return out;
}

std::vector<int16_t> Side(const std::vector<int16_t>& stereo, int side) {
  std::vector<int16_t> v;
  for (size_t i = static_cast<size_t>(side); i < stereo.size(); i += 2) v.push_back(stereo[i]);
  return v;
}

// An empty range, also one that starts past the end, gives 0 instead of dividing by zero. The
// samples 3 and 4 give sqrt(25 / 2), about 3.54.
double Rms(const std::vector<int16_t>& v, size_t from, size_t to) {
  to = std::min(to, v.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

bankwrite::Zone ToneZone(const std::vector<float>& samples, int codec) {
  bankwrite::Zone z;
  z.data.push_back(bankwrite::Encode(codec, samples));
  z.tags.Value(132, 22050).Value(133, static_cast<int32_t>(samples.size())).Value(160, codec);
  return z;
}

Bytes OneSampleBank(const bankwrite::Zone& zone) { return bankwrite::WriteBank({bankwrite::Sample{{zone}}}); }

int AddBank(Bytes bank) {
  static std::list<Bytes> kept;
  kept.push_back(std::move(bank));
  int index = -1;
  EXPECT_EQ(SND_bankadd(&index, kept.back().data(), static_cast<uint32_t>(kept.back().size())), 8);
  return index;
}

std::vector<float> Constant(int samples, float value) { return std::vector<float>(static_cast<size_t>(samples), value); }

}  // namespace sound_test
