// The replay file: its 1188-byte header, the run-length coder that packs everything in it but the
// header and the cars' full records, the records and delta columns of the cars' motion, the
// knocked-object key frame and the car cache files. Replay files come from other players and from
// disk: every reader here is bounded by its input as well as its output.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/math.h"

constexpr int kReplayHeaderSize = 1188;
constexpr int16_t kReplayKindMotion = 1;  // the chunked motion stream, version 11
constexpr int16_t kReplayVersionMotion = 11;
constexpr int16_t kReplayVersionControls = 6;  // any other kind: the control-input stream
constexpr int kReplayMaxChunks = 128;
constexpr int kReplayCarBlocks = 6;  // cars 0..5 keep their parts and damage
constexpr int kReplayChunkRoom = 112640;  // a chunk never leaves one of the two buffer halves
constexpr int kReplayChunkHeadSize = 8;   // {chunk number i16, 0, race tick i32}
constexpr int kReplayFullRecordSize = 16;
constexpr int kReplayDeltaColumns = 11;
constexpr int kReplayBlockTicks = 32;     // ticks of one delta block
constexpr int kReplayPassBlocks = 6;      // delta blocks after each full pass
constexpr int kReplayChunkPasses = 6;     // full passes of one chunk
constexpr int kReplayKeyColumns = 29;
constexpr int kReplayKeyObjectsMax = 256;
constexpr int kReplayCacheHeadSize = 16;

// Every offset is relative to the data area, which starts right after the header.
struct tReplayHeader {
  int16_t kind;
  int16_t version;
  int16_t headerSize;
  int16_t chunkCount;
  int32_t dataSize;  // bytes of motion data at the start of the data area
  struct {
    int32_t offset;
    int32_t size;
  } chunks[kReplayMaxChunks];
  int32_t setupOffset;
  int32_t setupSize;  // coded
  int32_t partsOffset[kReplayCarBlocks];
  int32_t partsSize[kReplayCarBlocks];  // coded; 0: no block
  int32_t partsDecoded[kReplayCarBlocks];
  int32_t damageOffset[kReplayCarBlocks];
  int32_t damageSize[kReplayCarBlocks];
  int32_t damageDecoded[kReplayCarBlocks];
};
static_assert(sizeof(tReplayHeader) == kReplayHeaderSize);
static_assert(offsetof(tReplayHeader, chunks) == 12 && offsetof(tReplayHeader, setupOffset) == 1036 &&
              offsetof(tReplayHeader, partsOffset) == 1044 && offsetof(tReplayHeader, damageDecoded) == 1164);

// The header as it lies in the file (little-endian, field by field) and back.
void Replay_HeaderToBytes(const tReplayHeader& header, uint8_t out[kReplayHeaderSize]);
void Replay_HeaderFromBytes(const uint8_t in[kReplayHeaderSize], tReplayHeader* header);

// Whether a header read from a file of `fileSize` bytes can be played: valid as above, at most 128
// chunks, each chunk within one buffer half and within the file, the data size and the set-up and
// car blocks within the file, no negative offset or size. Kind 1 only checks its chunks.
bool Replay_HeaderFitsFile(const tReplayHeader& header, int64_t fileSize);

// A position as the full record packs it: sign bits and magnitudes in millimetres, |x| and |z|
// limited to 2097 m and |y| to 524 m (8 bytes).
void Replay_PackPosition(const tVector3& position, uint8_t out[8]);
tVector3 Replay_UnpackPosition(const uint8_t in[8]);
// The full record: the packed position, then the quaternion's x, y, z, w in units of 1/16384.
void Replay_PackFullRecord(const tVector3& position, const tQuat& q, uint8_t out[kReplayFullRecordSize]);
void Replay_UnpackFullRecord(const uint8_t in[kReplayFullRecordSize], tVector3* position, tQuat* q);
// A position change as delta bytes 0..4: dx and dz in millimetres (low 12 bits kept), dy in tenths
// of a millimetre (low 13 bits), signs apart. The same packing carries a knocked object's spin.
void Replay_PackDelta(const tVector3& delta, uint8_t out[5]);
tVector3 Replay_UnpackDelta(const uint8_t in[5]);

// One knocked-over track object in a key frame.
struct tReplayKeyObject {
  uint32_t id;
  uint8_t moving;  // its moving value was above 0
  tVector3 position;
  tQuat orientation;
  tVector3 axis;  // unit
  tVector3 spin;
};
// Codes the key frame of `count` objects (1..256) as its 29 columns into `out` (`room` bytes);
// the bytes written, or -1 when it does not fit.
int Replay_EncodeKeyFrame(const tReplayKeyObject* objects, int count, uint8_t* out, int room);
// Decodes a key frame of `count` objects from at most `length` code bytes; the code bytes read,
// or -1 when the codes end before every column is whole.
int Replay_DecodeKeyFrame(const uint8_t* codes, int length, int count, tReplayKeyObject* objects);

// Codes `length` bytes of `source` into `destination`, which must hold length + length / 126 + 2
// bytes; the coded length. Runs of 2..127 equal bytes are {count, byte}, other bytes literals
// {-count, bytes...} of at most 126.
int Replay_Encode(const uint8_t* source, int length, uint8_t* destination);

// Decodes from `codes` (at most `codeLength` bytes) until `length` bytes are made; a run or a
// literal that would pass either end is cut there. The bytes made; `consumed`, when given, gets
// the code bytes read.
int Replay_Decode(const uint8_t* codes, int codeLength, uint8_t* destination, int length, int* consumed = nullptr);

// The header is accepted for viewing: its size is 1188 and its version matches its kind.
bool Replay_HeaderIsValid(const tReplayHeader& header);

// A car cache file: its 16-byte head {parts coded, parts decoded, damage coded, damage decoded}
// and the codes. Writing codes the two blocks (either may be empty); false when the file cannot be
// written.
bool Replay_WriteCacheFile(const char* path, const uint8_t* parts, int partsLength, const uint8_t* damage,
                           int damageLength);
struct tReplayCarBlocks {
  int32_t partsCoded = 0, partsDecoded = 0, damageCoded = 0, damageDecoded = 0;
  std::vector<uint8_t> codes;  // the parts codes, then the damage codes
};
// Reads a cache file; false (and empty blocks) when it is missing or its head does not match its
// length.
bool Replay_ReadCacheFile(const char* path, tReplayCarBlocks* blocks);

// Writes a replay file of no motion: the header (kind 1, version 11) and the coded set-up block of
// `setupLength` bytes. False when the file cannot be written.
bool Replay_WriteSetupOnly(const char* path, const uint8_t* setup, int setupLength);

// Reads a file's header and decodes its set-up block into `setup` (`setupLength` bytes). False
// when the file cannot be read, its header is not valid, or the block lies outside the file or
// does not decode to `setupLength` bytes.
bool Replay_ReadSetup(const char* path, tReplayHeader* header, uint8_t* setup, int setupLength);
