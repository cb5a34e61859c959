/*
 * Drives layered engine samples from curves indexed by engine speed. Load allocates the two sets,
 * fills the bank slots and checks the tables; SetInputs copies one group of inputs into both sets;
 * Update then reads the curves and starts, adjusts or stops a voice per layer. The tables and bank
 * slots are shared by both sets. A layer count of zero is what keeps Update away from tables that
 * failed to load. Unload stops the voices before it removes the banks they play from.
 */
#include "audio/audioeng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/audiohost.h"
#include "cars/cars.h"
#include "host/msgbox.h"
#include "physics/psimpart.h"
#include "track/cars.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/racerules.h"
#include "shell/replay.h"

AudioCmn_tBankSlot gEngBanks[kEngBankSlots];

const uint8_t kEngCentsTable[256] = {
    0, 1, 2, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 12, 13, 14, 14, 15, 16, 17,
    17, 18, 19, 20, 20, 21, 22, 23, 23, 24, 25, 26, 26, 27, 28, 29, 30, 30, 31, 32, 33, 33, 34, 35,
    36, 37, 37, 38, 39, 40, 41, 41, 42, 43, 44, 45, 45, 46, 47, 48, 49, 50, 50, 51, 52, 53, 54, 55,
    55, 56, 57, 58, 59, 60, 61, 61, 62, 63, 64, 65, 66, 67, 67, 68, 69, 70, 71, 72, 73, 74, 75, 75,
    76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98,
    99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 119, 120, 121, 122,
    123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 142, 143, 144, 145, 146, 147,
    148, 149, 150, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 163, 164, 165, 166, 167, 168, 169, 171, 172, 173, 174,
    175, 176, 178, 179, 180, 181, 182, 183, 185, 186, 187, 188, 189, 191, 192, 193, 194, 196, 197, 198, 199, 200, 202, 203,
    204, 205, 207, 208, 209, 210, 212, 213, 214, 216, 217, 218, 219, 221, 222, 223, 225, 226, 227, 229, 230, 231, 232, 234,
    235, 236, 238, 239, 240, 242, 243, 245, 246, 247, 249, 250, 251, 253, 254, 255};

const uint8_t kEngRamp[128] = {
    0,   3,   7,   10,  13,  16,  19,  22,  24,  27,  29,  31,  33,  35,  37,  39,  41,  43,  45,  46,  48,  50,
    51,  53,  54,  55,  57,  58,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  80,  81,  82,  83,  84,  84,  85,  86,  87,  88,  88,  89,  90,  91,  91,  92,  93,  94,  94,
    95,  96,  96,  97,  98,  98,  99,  100, 100, 101, 101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107, 108,
    108, 109, 109, 110, 110, 111, 111, 112, 112, 113, 113, 114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119,
    119, 119, 120, 120, 121, 121, 122, 122, 122, 123, 123, 124, 124, 125, 125, 125, 126, 127};

namespace {

// The five tables, in the order the sets name them.
enum { kTableLoad, kTableCoast, kTableBlow, kTableHead, kTableRpm, kTables };
const char* const kTableNames[kTables] = {"engine.ltb", "engine.ctb", "engine.btb", "engine.htb", "engine.rpm"};
// Byte offsets inside a table: sixteen signed slot numbers from 32, eight volume offsets from 296
// and eight pitch offsets from 328, four bytes each, so the fields end at byte 360.
constexpr int kRelocatedAt = 5, kSlotsAt = 32, kVolumeAt = 296, kPitchAt = 328;

struct Table {
  uint8_t* bytes = nullptr;  // a block of the memory manager; null while missing
  uint32_t size = 0;
};
Table gTables[kTables];
// A non-null first entry also serves as the "already loaded" mark that Load tests.
AudioEng_tSet* gSets[2] = {nullptr, nullptr};

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The start of curve n of a half (volume or pitch) as an offset into the table. The file keeps each
// offset relative to its own field; it is resolved here on every access rather than written back,
// so no address is ever stored in the file's 32-bit words.
int64_t CurveStart(const Table& t, int fieldBase, int n) {
  const int field = fieldBase + 4 * n;
  // Volume curve 1 has its field at 300; a stored 700 puts its start at 1000, and rpm index 32
  // then reads byte 1032. The sum is 64-bit so that a wild offset cannot wrap back into range.
  return field + static_cast<int64_t>(Le32(t.bytes + field));
}

// A table from a file: every curve must answer for rpm indices 32..440 inside the table, or the
// table counts as missing (a bad offset would read outside the block).
bool Valid(const Table& t) {
  // Size comes first: reading the sixteen offset fields below already needs bytes up to 359.
  if (!t.bytes || t.size < static_cast<uint32_t>(kPitchAt + 32)) return false;
  for (int base : {kVolumeAt, kPitchAt})
    for (int n = 0; n < 8; ++n) {
      const int64_t start = CurveStart(t, base, n);
      if (start + kEngRpmFirst < 0 || start + kEngRpmLast >= static_cast<int64_t>(t.size)) return false;
    }
  return true;
}

void InternalError(int line) {
  char text[96];
  std::snprintf(text, sizeof text, "Internal Error#%d %s(%d) ", 0, "AudioEng", line);
  KrvPc_LogLine(text);
  host::DebugOutput(std::string(text) + "\n");
}

// The two tables of a set: layers 0-7 from the first, 8-15 from the second.
void SetTables(int set, int* low, int* high) {
  *low = set == 0 ? kTableCoast : kTableHead;
  *high = set == 0 ? kTableLoad : kTableBlow;
}

const Table& LayerTable(int set, int layer) {
  int low, high;
  SetTables(set, &low, &high);
  return gTables[layer < 8 ? low : high];
}

int LayerSlot(int set, int layer) {
  const Table& t = LayerTable(set, layer);
  // The slot byte is indexed by the full layer number 0-15, unlike the curves, which use the layer
  // modulo 8. It is signed, so 0xFF reads as -1, an unused layer.
  return t.bytes ? static_cast<int8_t>(t.bytes[kSlotsAt + layer]) : -1;
}

struct Request {
  int number;
  const char* suffixes[3];
  int slot;   // of the first suffix; the others follow
  int kind;
};
// Requests that share a first slot are alternatives: 104 or 107 at slot 12, 105 or 106 at 15, 108
// or 109 at 9. Load asks for one of each pair, so neither overwrites the other.
constexpr Request kRequests[] = {
    {100, {"lelo", "lemd", "lehi"}, 0, 0},  {101, {"ceid", "cemd", "cehi"}, 6, 0},
    {102, {"lxlo", "lxmd", "lxhi"}, 3, 1},  {103, {"cxmd", "cxhi", nullptr}, 10, 1},
    {104, {"blowlo", "blowmd", "blowhi"}, 12, 2}, {105, {"headlo", "headmd", "headhi"}, 15, 3},
    {106, {"taplo", "tapmd", "taphi"}, 15, 3},    {107, {"rodlo", "rodmd", "rodhi"}, 12, 2},
    {108, {"cxid", nullptr, nullptr}, 9, 1},      {109, {"2cxid", nullptr, nullptr}, 9, 1},
};

std::string Code(const char* field, size_t size, const char* fallback) {
  // The length is bounded by the field, so a code that fills it without a terminating zero is
  // still read correctly.
  const std::string code(field, strnlen(field, size));
  return code.empty() ? fallback : code;
}

void LoadRequest(int number, const std::string& archive, const std::string& code) {
  for (const Request& r : kRequests) {
    if (r.number != number) continue;
    for (int i = 0; i < 3 && r.suffixes[i]; ++i) {
      AudioCmn_tBankSlot& slot = gEngBanks[r.slot + i];
      // Code "imp" with request 100 gives "implelo.bnk" for slot 0, then "implemd.bnk" and
      // "implehi.bnk" for slots 1 and 2. The kind goes into the slot's spare field, where Update
      // looks it up.
      const std::string entry = code + r.suffixes[i] + ".bnk";
      if (Audio_LoadSfxBankInto(archive.c_str(), entry.c_str(), 0, &slot)) slot.spare = r.kind;
    }
  }
}

Cars_tCar* PlayerCar() {
  const int32_t own = static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

void StopVoice(AudioEng_tLayer& layer) {
  if (layer.voice >= 0) gAudioHost->stop(layer.voice);
  layer.voice = -1;
}

}  // namespace

AudioEng_tSet* AudioEng_GetSet(int set) { return set == 0 || set == 1 ? gSets[set] : nullptr; }

int32_t AudioEng_RevLimit(const Cars_tCar* car) {
  if (!car) return 0;
  if (car->engine.maxRpm > 0) return car->engine.maxRpm;
  return car->params ? car->params->redlineRpm : 0;
}
int32_t AudioEng_IdleRpm(const Cars_tCar* car) { return car && car->params ? car->params->idleRpm : 0; }

int AudioEng_RpmFraction(const Cars_tCar* car) {
  if (!car) return 0;
  // With idle 1000 and limit 7000, 4000 rpm gives 3000 * 127 / 6000 = 63. Speeds below idle come
  // out negative and are clamped to 0.
  const int64_t span = static_cast<int64_t>(AudioEng_RevLimit(car)) - AudioEng_IdleRpm(car);
  if (span <= 0) return 0;  // a record without a rev range would divide by zero
  const int64_t v = (static_cast<int64_t>(car->engine.rpm) - AudioEng_IdleRpm(car)) * 127 / span;
  return static_cast<int>(std::clamp<int64_t>(v, 0, 127));
}

int32_t AudioEng_ExtraCents(int32_t revLimit) { return revLimit > 6000 ? std::min((revLimit - 6000) / 3, 700) : 0; }

int32_t AudioEng_CentsToRatio(int32_t c) {
  int64_t r = 4096;
  if (c >= 1200) {
    // Whole octaves become shifts and the rest goes through the table. The shift stops at 40 so
    // that 4096 and the later multiplication stay within 64 bits.
    r <<= std::min(c / 1200, 40);
    c %= 1200;
  } else if (c <= -1200) {
    const int32_t octaves = -c / 1200;
    r = octaves >= 63 ? 0 : r >> octaves;
    c = -((-c) % 1200);
  }
  // 13981 / 65536 is about 256 / 1200, so this turns cents into table steps. For 600 cents the
  // step is 127, whose entry 106 gives 4096 * 362 >> 8 = 5792. Negative steps read the table from
  // its upper end and shift one bit more, which is an octave down: -1 cent gives step -1 and 4096
  // * 511 >> 9 = 4088.
  int32_t i = (c * 13981) >> 16;
  if (i < -255) i = -255;
  if (i >= 0)
    r = r * (256 + kEngCentsTable[i]) >> 8;
  else
    r = r * (256 + kEngCentsTable[256 + i]) >> 9;
  return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

void AudioEng_Load(int turbo, int blowOff, int supercharger, int kind) {
  if (!gAudio.on || gSets[0]) return;
  for (int s = 0; s < 2; ++s) {
    gSets[s] = static_cast<AudioEng_tSet*>(MEM_alloc("AudioEng", sizeof(AudioEng_tSet), 0));
    // If the second allocation fails, the first set stays with a layer count of 0: Update loops
    // over nothing, and Unload still frees it.
    if (!gSets[s]) {
      InternalError(__LINE__);
      return;
    }
    std::memset(gSets[s], 0, sizeof(AudioEng_tSet));
    // The voice must be -1 here, since the zero left by memset would pass for a playing handle 0.
    for (auto& layer : gSets[s]->layers) layer = {0, 64, 0, 4096, -1};
    gSets[s]->facing = 44;
    gSets[s]->pitchBase = 4096;
  }
  for (auto& slot : gEngBanks) slot = AudioCmn_tBankSlot{};

  const Cars_tCar* car = PlayerCar();
  const std::string archive =
      (car ? Code(car->enginePatch, sizeof car->enginePatch, "engpatch") : std::string("engpatch")) + ".viv";
  const std::string engine = car ? Code(car->engineSoundCode, sizeof car->engineSoundCode, "imp") : "imp";
  std::string exhaust = "imp";
  // A turbo overrides the supercharger's choice. Without one, supercharger 1 takes exhaust code 0,
  // 2 takes code 1 and other values take code 2.
  if (car && turbo)
    exhaust = Code(car->turboExhaustCode, sizeof car->turboExhaustCode, "drg");
  else if (car)
    exhaust = Code(car->exhaustCodes[supercharger == 1 ? 0 : supercharger == 2 ? 1 : 2], 8, "imp");
  LoadRequest(100, archive, engine);
  LoadRequest(101, archive, engine);
  LoadRequest(102, archive, exhaust);
  LoadRequest(103, archive, exhaust);
  LoadRequest(kind == 203 ? 108 : 109, archive, exhaust);
  LoadRequest(blowOff ? 104 : 107, archive, engine);
  LoadRequest(turbo ? 105 : 106, archive, engine);

  bool complete = true;
  for (int t = 0; t < kTables; ++t) {
    void* block = Audio_LoadSfxEntry("engpatch.viv", kTableNames[t]);
    gTables[t] = Table{static_cast<uint8_t*>(block), block ? static_cast<uint32_t>(MEM_size(block)) : 0};
    if (Valid(gTables[t])) {
      gTables[t].bytes[kRelocatedAt] = 1;
      continue;
    }
    InternalError(__LINE__);
    complete = false;
  }
  // One bad table discards all five, because each set draws on two of them. The layer counts stay
  // 0 and the banks remain until Unload.
  if (!complete) {
    for (Table& t : gTables) {
      MEM_free(t.bytes);
      t = Table{};
    }
    return;
  }
  for (int s = 0; s < 2; ++s) {
    int count = 0;
    for (int layer = 0; layer < kEngLayers; ++layer)
      if (LayerSlot(s, layer) >= 0) count = layer + 1;
    gSets[s]->layerCount = count;
  }
}

void AudioEng_SetInputs(int level, int rpmIndex, int load, int32_t distance, int32_t factor, int direction,
                        int32_t facing) {
  // Stretches the top of the range so that 124 already gives 127; after that, values below 4 count
  // as a closed throttle.
  load += load / 32;
  if (load > 127) load = 127;
  if (load < 4) load = 0;
  int index = 44, dir = 0;
  if (distance != 0) {
    // 44 is the neutral index. A negative facing moves it half as fast as a positive one: -65536
    // gives 44 - 32 = 12, while 65536 gives 44 + 64 = 108.
    index = 44 + (facing < 0 ? facing >> 11 : facing >> 10);
    dir = direction;
  }
  index = std::min(index, 127);
  for (AudioEng_tSet* set : gSets) {
    if (!set) continue;
    set->rpmIndex = rpmIndex;
    set->pitchBase = factor >> 4;
    set->load = load;
    set->facing = index;
    set->direction = dir;
    set->level = level;
  }
}

void AudioEng_UpdateCar(Cars_tCar* car) {
  AudioEng_Update(0, car);
  AudioEng_Update(1, car);
}

void AudioEng_Update(int s, Cars_tCar* car) {
  AudioEng_tSet* set = AudioEng_GetSet(s);
  if (!gAudio.on || !set || !car) return;
  // Clamped to the range that Valid checked for each curve, so the table reads below need no
  // bounds test of their own.
  const int rpm = std::clamp(set->rpmIndex, kEngRpmFirst, kEngRpmLast);
  const int32_t revLimit = AudioEng_RevLimit(car);
  const int32_t extra = AudioEng_ExtraCents(revLimit);
  const bool drag = RaceRules_Query(kRqDragStrip, car) != 0;
  const bool replay = Replay_GetPlayState() != 0;
  AudioSndLocked lock;
  for (int i = 0; i < set->layerCount; ++i) {
    const int c = LayerSlot(s, i);
    if (c < 0 || c >= kEngBankSlots || gEngBanks[c].id < 0 || !gEngBanks[c].memory) continue;
    const int kind = gEngBanks[c].spare;
    AudioEng_tLayer& layer = set->layers[i];
    const Table& table = LayerTable(s, i);
    const int64_t volumeAt = CurveStart(table, kVolumeAt, i & 7) + rpm;
    const int64_t pitchAt = CurveStart(table, kPitchAt, i & 7) + rpm;
    const int volume = static_cast<int8_t>(table.bytes[volumeAt]);
    const int bend = table.bytes[pitchAt];

    // 108800 is 64 * 1700, so a curve byte of 64 means no bend, and one step is about 26.6 cents.
    // The extra term is divided by 64 too: its maximum of 700 adds 10 cents.
    const int32_t cents = (extra + bend * 1700 - 108800) >> 6;
    const int64_t mul = static_cast<int64_t>(AudioEng_CentsToRatio(cents)) * set->pitchBase >> 12;
    // Kept to 16 bits because the start parameters hold the multiplier in a 16-bit field.
    const int32_t multiplier = static_cast<int32_t>(std::clamp<int64_t>(mul, 0, 0xffff));

    int t = set->level * volume >> 7;
    // Set 0 cross-fades: layers 8-15 follow the load and layers 0-7 its complement. At load 64 the
    // gains are 94 and 93 of 127, so the middle of the fade does not sag as a straight one would.
    if (s == 0) t = t * kEngRamp[std::clamp(i >= 8 ? set->load : 127 - set->load, 0, 127)] >> 7;
    int w = kind == 1 && drag ? t * 5 >> 1 : t * 5 >> 2;
    w = std::min(w, 127);
    int facing = set->facing;
    // Outside a replay the swing is narrowed, except for kind 2. Between 44 and 75 the kind 1 gain
    // goes from 77 to 101, while that of kinds 0 and 3 goes from 74 to 57.
    if (!replay && kind != 2) facing = std::clamp(facing, 44, 75);
    facing = std::clamp(facing, 0, 127);
    const int ramp = kind == 1 ? kEngRamp[facing] : kEngRamp[(127 - facing) >> 1];
    const int level = std::clamp(w * ramp >> 7, 0, 127);

    // The test is on the gain before the facing balance, so a layer faded out by curve, load or a
    // zero set level gives its voice back.
    if (t <= 0) {
      StopVoice(layer);
      continue;
    }
    if (layer.voice < 0) {
      int sample = 0;
      if (kind == 3 && (car->fxFlags & 0x10)) sample = 1;
      if (kind == 2 && (car->fxFlags & 0x2)) sample = 1;
      SndParams p{};
      gAudioHost->initparams(&p);
      p.level = static_cast<uint8_t>(level);
      p.bend = 64;
      p.azimuth = static_cast<int16_t>(set->direction);
      p.pitchmul = static_cast<uint16_t>(multiplier);
      const int handle = gAudioHost->playsample(gEngBanks[c].id, sample, &p);
      // A failed start leaves -1, so the next update tries again.
      layer.voice = handle >= 0 ? handle : -1;
      layer.level = static_cast<uint8_t>(level);
      layer.direction = set->direction;
      layer.pitchMul = multiplier;
      continue;
    }
    // Compared with the values last sent, so an unchanged layer makes no library calls.
    if (layer.level != level) gAudioHost->setlevel(layer.voice, level);
    if (layer.direction != set->direction) gAudioHost->setdirection(layer.voice, set->direction, 0);
    if (layer.pitchMul != multiplier) gAudioHost->setfreq(layer.voice, multiplier);
    layer.level = static_cast<uint8_t>(level);
    layer.direction = set->direction;
    layer.pitchMul = multiplier;
  }
}

void AudioEng_Silence(int set) {
  // The voices are not stopped here; the next Update sees a zero gain and stops them.
  if (AudioEng_tSet* s = AudioEng_GetSet(set)) s->level = 0;
}

void AudioEng_Unload() {
  {
    AudioSndLocked lock;
    for (AudioEng_tSet*& set : gSets) {
      if (!set) continue;
      if (gAudio.on)
        for (auto& layer : set->layers) StopVoice(layer);
      MEM_free(set);
      // Clearing the pointer is what lets Load run again.
      set = nullptr;
    }
  }
  for (Table& t : gTables) {
    MEM_free(t.bytes);
    t = Table{};
  }
  for (auto& slot : gEngBanks) {
    if (slot.id >= 0 && gAudio.on) gAudioHost->bankremove(slot.id);
    MEM_free(slot.memory);
    slot = AudioCmn_tBankSlot{};
  }
}
