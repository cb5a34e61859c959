// The replay file: its 1188-byte header, the run-length coder that packs everything in it but the
// header and the cars' records, and the last race's file as a race that recorded no motion leaves
// it (the header and the coded race set-up block). The motion chunks, the knocked-object key
// frames and the car blocks are not written yet: a file holds no chunk and no car block, which
// its header says (chunk count 0, car block sizes 0).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the header is written as it lies in memory");

constexpr int kReplayHeaderSize = 1188;
constexpr int16_t kReplayKindMotion = 1;  // the chunked motion stream, version 11
constexpr int16_t kReplayVersionMotion = 11;
constexpr int16_t kReplayVersionControls = 6;  // any other kind: the control-input stream
constexpr int kReplayMaxChunks = 128;
constexpr int kReplayCarBlocks = 6;  // cars 0..5 keep their parts and damage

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

// Writes a replay file of no motion: the header (kind 1, version 11) and the coded set-up block of
// `setupLength` bytes. False when the file cannot be written.
bool Replay_WriteSetupOnly(const char* path, const uint8_t* setup, int setupLength);

// Reads a file's header and decodes its set-up block into `setup` (`setupLength` bytes). False
// when the file cannot be read, its header is not valid, or the block lies outside the file or
// does not decode to `setupLength` bytes.
bool Replay_ReadSetup(const char* path, tReplayHeader* header, uint8_t* setup, int setupLength);
