// Inside the sound library: the state its files share (the library record, voices, software
// channels' processing nodes, decoder channels of streams, patches) and the calls between them.
// Nothing outside the library's files includes this, but its tests.
//
// Everything here runs under the library lock unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/audio.h"
#include "platform/sound.h"

struct CRITSECT;

namespace snd {

constexpr int kMaxChannels = 4;     // source channels of one sound, and output speakers
constexpr int kBlock = 256;         // the mixer's block of samples
constexpr int kWork = 2048;         // samples of each mixer work buffer
constexpr int kRampSamples = 32;    // gain changes are ramped over this many samples
constexpr int kMaxForeground = 6;
constexpr int kMaxStreams = 32;
// A voice's pitches in cents (base pitch, bend range, vibrato depth) are signed 16-bit.
constexpr int kSndPitchLeast = -32768, kSndPitchMost = 32767;

// ---- The library's heap: the caller's block ----
// Blocks come 16-byte aligned (SSE, and the 64-bit pointers inside records); null when full.
void* Alloc(uint32_t size);
void* AllocZero(uint32_t size);
void Free(void* p);
// Bytes left and the lowest ever seen, for the tests.
uint32_t PoolFree();
uint32_t PoolLowest();

// ---- Processing nodes ----
// A node fills `count` floats at `out` from its source (the next node) and returns the count, or
// a negative value at the end. `scratch` (kWork floats, or null) is the caller's to lend.
struct Node;
using NodeFill = int (*)(Node* node, int count, float* out, float* scratch);
struct Node {
  Node* next = nullptr;
  NodeFill fill = nullptr;
  void (*destroy)(Node* node) = nullptr;  // null: the node is one block of the heap
  int order = 0;
};
// Order numbers of the nodes of a software channel: samples pass decoder -> stretch ->
// resampler -> high-pass -> low-pass -> mixer.
enum : int { kOrderLowPass = 40, kOrderHighPass = 80, kOrderResampler = 160, kOrderStretch = 200, kOrderDecoder = 240 };
void InsertNode(Node** head, Node* node);
// Takes the node out of the chain and frees it.
void RemoveNode(Node** head, Node* node);
void FreeNode(Node* node);

// ---- What a voice plays ----
struct Source {
  int codec = 10;
  int channels = 1;
  int rate = 22050;
  // Memory samples: each channel's data and the bytes it may read.
  const uint8_t* data[kMaxChannels] = {};
  uint32_t bytes[kMaxChannels] = {};
  int32_t length = 0;
  int32_t loopStart = -1;
  int32_t loopEnd = -1;
  // Pitch-period tables for time-stretching, per channel.
  const uint8_t* stretchTable[kMaxChannels] = {};
  uint32_t stretchBytes[kMaxChannels] = {};
  // Streams: the decoder channel the voice's decoders read; -1 for memory samples.
  int decoderChannel = -1;
};

// ---- Patches: one zone of a bank sample, or a stream's header ----
struct Table {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
};
struct Patch {
  const uint8_t* tags = nullptr;  // the tag list it was read from
  int velocityLow = 0, velocityHigh = 127, keyLow = 0, keyHigh = 127;
  int priority = 0;
  int rootKey = 60;
  int releaseIndex = -1;
  int segments = 1;
  int bendRange = 0;
  int pan = 64, panRange = 0;
  int volume = 127, volumeRange = 0;
  int fineTune = 0, pitchRange = 0, playPitchRange = 0;
  int send = 0;
  Table volumeCurve, bendCurve, envelope, tremolo, vibrato;
  int envelopeStart = 127;
  int tremoloPeriod = 0, tremoloRandom = 0;
  int vibratoPeriod = 0, vibratoDepth = 0, vibratoRandom = 0;
  Table blocks[kMaxChannels];
  int blockCount = 0;
  int channels = 1;
  int rate = 22050;
  int32_t length = 0, loopStart = -1, loopEnd = -1;
  uint32_t dataOffset[kMaxChannels] = {};
  int kindMask = 0;
  bool hasKindMask = false;
  int kindFlags = 0;
  Table stretch[kMaxChannels];
  int angleOffset[kMaxChannels] = {};
  int codec = 10;
  int total = 0;  // a stream header's samples of the item
};
// Reads one patch of a tag list lying in [begin, end) from `p` on. Returns the position after
// it with *more set when another patch follows, or null when the list leaves its bytes or names
// a table outside them.
const uint8_t* ParsePatch(const uint8_t* p, const uint8_t* begin, const uint8_t* end, Patch* patch, bool* more);
// The voice kinds a patch's mask accepts, for `channels` channels.
bool KindAccepts(int kind, const Patch& patch);

// ---- Voices ----
struct Voice;
struct VoiceDriver {
  int (*start)(Voice* v, const Source& source);  // sets the channels up; 0 or an error code
  void (*go)(Voice* v);                          // all channels start together
  void (*rate)(Voice* v);
  void (*volume)(Voice* v);
  void (*send)(Voice* v);
  void (*direction)(Voice* v);
  void (*stretch)(Voice* v);
  void (*lowpass)(Voice* v, int cutoff);
  void (*highpass)(Voice* v, int cutoff);
  void (*stop)(Voice* v);
  int (*position)(Voice* v);
};
extern const VoiceDriver kSoftwareDriver;
extern const VoiceDriver kHardwareDriver;

struct Voice {
  int32_t handle = -1;  // serial + index; -1 free or a secondary voice
  int16_t index = 0;
  int16_t secondary[kMaxChannels - 1] = {-1, -1, -1};
  int16_t sample = -1, bank = -1;
  int32_t length = 0, loopEnd = -1;
  uint16_t azimuth = 0;
  int16_t elevation = 0;
  uint16_t sourceRate = 22050;
  uint8_t codec = 0, channels = 1;
  uint16_t kind = 0;
  uint8_t group = 0;
  uint8_t leader = 0;
  int16_t primary = -1;
  uint32_t startTick = 0;
  int32_t rampStep = 0, rampTarget = 0, level = 0;   // 16.16
  int32_t envStep = 0, envValue = 0, envTicks = 0;   // 16.16, ticks
  uint8_t volume = 0;
  uint8_t finalVolume = 0;
  uint16_t panAngle = 0;
  uint8_t priority = 0;
  uint8_t segments = 0, segment = 0, releaseIndex = 0;
  uint16_t channelAngle[kMaxChannels] = {};
  uint8_t patchSend = 0, callerSend = 0;
  int32_t sendAmount[2] = {};
  uint8_t bend = 64;
  uint8_t tremoloPeriod = 0, vibratoPeriod = 0, tremoloPhase = 0, vibratoPhase = 0;
  uint8_t state = 0;  // 0 free, 1 playing, 2 group leader waiting for its group to end
  uint16_t stretch = 4096;
  Table envelope, volumeCurve, bendCurve, tremolo, vibrato;
  int16_t vibratoDepth = 0, bendRange = 0;
  int32_t basePitch = 0;
  uint32_t pitchRatio = 4096;  // 0: recompute
  uint16_t pitchMul = 4096;
  uint32_t rateFactor = 4096;
  const VoiceDriver* driver = nullptr;
};

// Voice kinds of the voice range of a kind.
bool IsHardwareKind(int kind);
// Starts one patch on voices: the primary voice's handle or an error code. `cents` is the play's
// random pitch offset.
int StartPatch(const Patch& patch, const Source& source, const SndParams& params, int bank, int sample, int cents);
// The driver told the end of voice `index`'s channel.
void VoiceEnded(int index);
void VoiceTick();
Voice* VoiceOf(int handle);
// Stops every voice of the handle (its group); the handle's voice index or -8.
int StopHandle(int handle);
int VoiceLevel(int handle);
void RecomputeSends(int bus);
// Cents to the pitch ratio, 4096 = 1.0.
uint32_t CentsToRatio(int cents);
int16_t PanToAngle(int pan);
// The library's own random generator: the next value, and r x (v - 16384) / 16384.
uint32_t Random();
int RandomOffset(int range);

// ---- Mixer ----
// The processor's routines, one family chosen at set-up.
struct Routines {
  void (*mixAdd)(float* out, const float* in, float gain, int count);
  void (*linear)(const float* in, uint32_t fraction, uint32_t step, float* out, int count);
  void (*cubic)(const float* in, uint32_t fraction, uint32_t step, float* out, int count);
};
extern const Routines kPortableRoutines;
extern const Routines kSseRoutines;
// Little-endian 16-bit samples to floats.
void PcmToFloat(const uint8_t* le16, float* out, int count);
// float to 16-bit, rounded to nearest and clamped.
void FloatToPcm(const float* in, int16_t* out, int stride, int count);

int MixerSetup(int rate, int softChannels, int speakers, bool interleave);
void MixerTeardown();
// Mixes n frames of every speaker into out: one speaker, or two interleaved (speaker 1 first).
void Render(int16_t* out, int n);
void BuildPanTable();
// Gains 0..32766 of the pan-table step of `angle` for each speaker.
void PanGains(uint16_t angle, int* gains);
// The resampling quality changed.
void MixerQuality(int quality);
// The order numbers of its chain, head first; the count.
int ChannelChain(int index, int* orders, int max);
// The 9-tap high-pass's taps for a cutoff at a rate: the centre, then distances 1..4.
void HighPassTaps(int cutoff, int rate, float* taps);
const Routines& MixerRoutines();
int MixerRate();

// ---- Time-stretch node, driven by a pitch-period table ----
Node* MakeStretch(const uint8_t* table, uint32_t bytes);
void SetStretchSpeed(Node* stretch, float speed);

// ---- Software reverb ----
int ReverbSetup(const uint8_t* description, int rate);
void ReverbOff();
bool ReverbOn();
// The block's send input, cleared after each block.
float* ReverbInput();
void ReverbProcess(float* const* speakers, int speakers_count, int n, bool hadSend);
// Delay line lengths (tests).
int ReverbLineLength(int line);
int SmallestPrimeAtLeast(int n);

// ---- Decoders ----
// The decoder node of source channel `column`; null when none can be had.
Node* MakeDecoder(const Source& source, int column);
// Samples a decoder produced so far.
int DecoderPosition(const Node* decoder);
// XA ADPCM: one 15-byte group into 28 samples, with the two previous samples carried.
void AdpcmGroup(const uint8_t* group, float* out, float* prev1, float* prev2);
// The speech codec over a bit stream of `bytes` bytes: `count` samples into out, the stream's
// header first. Returns the samples produced (short when the bits run out).
struct SpeechDecoder;
uint32_t SpeechStateBytes();
void SpeechReset(SpeechDecoder* d);
// Reads the stream header (from the bit reader's position); 0 when the bits ran out.
int SpeechHeader(SpeechDecoder* d, const uint8_t* data, uint32_t bytes);
// Continues on a new run of bits without a header.
void SpeechContinue(SpeechDecoder* d, const uint8_t* data, uint32_t bytes);
// Decodes the next frame of 432 samples; 0 when the bits ran out.
int SpeechFrame(SpeechDecoder* d, float* out);
constexpr int kSpeechFrame = 432;
// Bytes of a codec's data for `samples` samples of one channel; -1 when unknown (speech).
int64_t CodecBytes(int codec, int64_t samples);
// Bytes per second of a stream format, for pre-buffering.
uint32_t CodecBytesPerSecond(int codec, int rate, int channels);

// ---- Decoder channels of streams ----
struct DecBlock {
  uint32_t serial;
  int32_t samples;
  const uint8_t* data[kMaxChannels];
  uint32_t bytes[kMaxChannels];
  void* chunk;
  int32_t item;  // item handle of the stream
};
struct DecoderChannel {
  bool used;
  int stream;
  int capacity;  // blocks in the ring
  DecBlock* ring;
  uint32_t first;  // serial of the oldest block held
  uint32_t next;   // serial the next block gets
  int columns;
  int primary;
  uint32_t column[kMaxChannels];  // block serial each column reads
  int32_t offset[kMaxChannels];   // sample within it
  int64_t pending;                // samples the primary column has not read yet
  int voice;  // the stream's voice handle
  void (*consumed)(int stream, int item, int samples);
  void (*release)(int stream, void* chunk);
};
DecoderChannel* GetDecoderChannel(int number);
int FreeBlocks(const DecoderChannel& c);
// Gives back every block the columns have all read.
void ReleaseReadBlocks(DecoderChannel& c);

// ---- Device back end ----
struct Output {
  bool open = false;
  HostAudioOut* out = nullptr;
  int channels = 0;
  uint32_t ring = 0;           // frames
  uint32_t writeAhead = 0;
  uint32_t limit = 0;
  uint32_t writePos = 0;
  uint32_t lastCursor = 0;
  uint32_t written = 0, played = 0;
  uint32_t minMargin = 0;
  uint32_t steps = 0;
  uint32_t stalls = 0;
  uint32_t tickCountdown = 0, tickCount = 0, samplesTicked = 0;
};
int ProbeDevice(HostAudioCaps* caps);
int OutputStart();
void OutputStop();
// One step of the service thread (tests call it with the thread held off by the lock).
void OutputStep();
// Mixes a piece of n frames with the voices' ticks.
void MixPiece(int16_t* out, int n);
const Output& OutputState();

// ---- Streams ----
void StreamService();
void CloseAllStreams();

// ---- The library ----
struct Bus {
  int preset = 0;
  int mix = 0;
  intptr_t parameter[2] = {-1, -1};
};
struct BankSlot {
  const uint8_t* bank = nullptr;
  bool busy = false;
};
struct Lib {
  SndConfig config{};
  bool probed = false;
  int probeResult = 0;
  SndConfig saved{};
  int voiceCount = 0;
  uint32_t caps = 1;  // bit 0 always, bit 1 SSE usable
  int master = 127;
  uint32_t ticks = 0;
  uint16_t sourceAngles[kMaxChannels][kMaxChannels] = {};
  void (*foreground[kMaxForeground])() = {};
  int foregroundCount = 0;
  CRITSECT* lock = nullptr;
  int lockDepth = 0;
  bool started = false;
  Voice* voices = nullptr;
  BankSlot* banks = nullptr;
  Bus buses[2];  // 0 software, 1 hardware
  bool streamsUsed = false;
  bool banksUsed = false;
  const HostAudioDevice* device = nullptr;
  bool deviceChosen = false;
};
extern Lib gLib;

void AddForeground(void (*routine)());
void RemoveForeground(void (*routine)());

// The library lock for a scope.
struct Locked {
  Locked();
  ~Locked();
};

}  // namespace snd
