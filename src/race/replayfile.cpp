#include "race/replayfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file.h"

int Replay_Encode(const uint8_t* source, int length, uint8_t* destination) {
  int out = 0;
  int s = 0;
  while (s + 1 < length) {
    if (source[s] == source[s + 1]) {
      int run = 2;
      while (s + run < length && source[s + run] == source[s] && run < 127) ++run;
      destination[out++] = static_cast<uint8_t>(run);
      destination[out++] = source[s];
      s += run;
    } else {
      // The literal stops short of the byte that starts a repeat, which the next step takes.
      int count = 2;
      while (s + count < length && source[s + count] != source[s + count - 1] && count < 127) ++count;
      const int literal = count - 1;
      destination[out++] = static_cast<uint8_t>(-literal);
      std::memcpy(destination + out, source + s, static_cast<size_t>(literal));
      out += literal;
      s += literal;
    }
  }
  if (s + 1 == length) {
    destination[out++] = 0xFF;
    destination[out++] = source[s];
  }
  return out;
}

int Replay_Decode(const uint8_t* codes, int codeLength, uint8_t* destination, int length, int* consumed) {
  int in = 0, out = 0;
  while (out < length && in < codeLength) {
    const int c = static_cast<int8_t>(codes[in++]);
    if (c > 0) {
      if (in >= codeLength) break;
      const int n = std::min(c, length - out);
      std::memset(destination + out, codes[in++], static_cast<size_t>(n));
      out += n;
    } else if (c < 0) {
      const int available = std::min(-c, codeLength - in);
      const int n = std::min(available, length - out);
      std::memcpy(destination + out, codes + in, static_cast<size_t>(n));
      out += n;
      in += available;
    }
  }
  if (consumed) *consumed = in;
  return out;
}

bool Replay_HeaderIsValid(const tReplayHeader& header) {
  if (header.headerSize != kReplayHeaderSize) return false;
  return header.version == (header.kind == kReplayKindMotion ? kReplayVersionMotion : kReplayVersionControls);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool Replay_WriteSetupOnly(const char* path, const uint8_t* setup, int setupLength) {
  if (!path || !setup || setupLength < 0) return false;
  std::vector<uint8_t> coded(static_cast<size_t>(setupLength + setupLength / 126 + 2));
  const int codedLength = Replay_Encode(setup, setupLength, coded.data());
  tReplayHeader header{};
  header.kind = kReplayKindMotion;
  header.version = kReplayVersionMotion;
  header.headerSize = kReplayHeaderSize;
  header.setupOffset = 0;  // no motion data before it
  header.setupSize = codedLength;
  File file(std::fopen(FILE_hostpath(path).c_str(), "wb"));
  if (!file) return false;
  bool ok = std::fwrite(&header, sizeof header, 1, file.get()) == 1 &&
            std::fwrite(coded.data(), 1, static_cast<size_t>(codedLength), file.get()) == static_cast<size_t>(codedLength);
  ok = std::fclose(file.release()) == 0 && ok;
  return ok;
}

bool Replay_ReadSetup(const char* path, tReplayHeader* header, uint8_t* setup, int setupLength) {
  if (!path || !header || !setup) return false;
  File file(std::fopen(FILE_hostpath(path).c_str(), "rb"));
  if (!file || std::fread(header, sizeof *header, 1, file.get()) != 1 || !Replay_HeaderIsValid(*header)) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file.get());
  const long data = end - kReplayHeaderSize;
  if (header->setupOffset < 0 || header->setupSize <= 0 || header->setupOffset > data ||
      header->setupSize > data - header->setupOffset)
    return false;
  std::vector<uint8_t> coded(static_cast<size_t>(header->setupSize));
  if (std::fseek(file.get(), kReplayHeaderSize + header->setupOffset, SEEK_SET) != 0 ||
      std::fread(coded.data(), 1, coded.size(), file.get()) != coded.size())
    return false;
  return Replay_Decode(coded.data(), header->setupSize, setup, setupLength) == setupLength;
}
