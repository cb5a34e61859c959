// Bodies of the fuzz targets for UnPack, UnCompress, the login replies' readers and the lobby's
// wrapper decipher, shared with
// the unit test that runs them over generated inputs. Each copies the input into a block of
// exactly its size, so that any read past it is caught by the address sanitizer in the fuzz build.
#pragma once
#include "netplay/lobbycrypto.h"
#include "netplay/loginmsgs.h"
#include "netplay/msgpack.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace fuzz {

inline int RunUnPack(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view kFormats[] = {"b", "c", "l", "p", "s", "lpb", "ss", "ll", "pllpssssbsslc",
                                                  "lplllllsssssspscssllbl", "ppp", "plplll", "x"};
  std::string_view format = kFormats[data[0] % std::size(kFormats)];
  size_t n = size - 1;
  std::unique_ptr<uint8_t[]> input(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(input.get(), data + 1, n);
  uint8_t sinks[32][40];
  UnpackTarget targets[32];
  for (size_t i = 0; i < format.size() && i < 32; ++i) {
    char c = format[i];
    uint32_t width = c == 'c' ? 1 : c == 's' ? 2 : c == 'l' ? 4 : 40;
    targets[i] = UnpackTarget::Bytes(sinks[i], width);
  }
  int r = UnPack(input.get(), n, format, std::span<const UnpackTarget>(targets, format.size()));
  return r <= int(n) ? 0 : 1;
}

inline int RunUnCompress(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  MsgPack m;
  try {
    std::vector<uint8_t> rec = m.UnCompress(input.get(), size);
    if (!rec.empty() && rec.size() < 4) return 1;
  } catch (const TQNPackError&) {
  }
  // The server's reader of requests, over the same image.
  try {
    std::vector<uint8_t> rec = m.UnCompressRequest(input.get(), size);
    if (!rec.empty() && (rec.size() < 4 || rec.size() != 4 + m.recordSize)) return 1;
  } catch (const TQNPackError&) {
  }
  return 0;
}

// Every login reply reader over one image; 1 when a reader accepts it and leaves a field
// unterminated or longer than it may be.
inline int RunLoginReplies(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  TQNLoginReplyMsg login;
  if (ReadLoginReply(input.get(), size, login)) {
    const TQNStatusRecord* records[] = {&login.status1, &login.status2};
    for (const TQNStatusRecord* r : records)
      if (strnlen(r->code, sizeof r->code) > 64 || strnlen(r->text, sizeof r->text) > 256 ||
          strnlen(r->text2, sizeof r->text2) > 256)
        return 1;
    if (login.key.keyLength > 32) return 1;
  }
  TQNTicketMsg ticket;
  if (ReadTicketReply(input.get(), size, ticket) && strnlen(ticket.ticket, sizeof ticket.ticket) > 128) return 1;
  char version[32];
  ReadGameVersionReply(input.get(), size, version);
  return 0;
}

// A received wrapper deciphered in place. A first byte below 2 makes the header match the bytes
// held, so that the fuzzer reaches the decipher; 1 when an accepted inner length is not within
// what was deciphered.
inline int RunUnwrap(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fixHeader = data[0] < 2;
  size_t n = size - 1;
  std::unique_ptr<uint8_t[]> input(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(input.get(), data + 1, n);
  if (fixHeader && n >= 4) {
    input[0] = 0x11, input[1] = 0x01;
    input[2] = uint8_t(n >> 8), input[3] = uint8_t(n);
  }
  static const uint8_t kKey[kTQNDesKeyBytes] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
  TQNDesCipher cipher(TQNDesCipher::kDecipher, kKey, data[0] & 1 ? TQNChaining::kPerMessage : TQNChaining::kAcrossMessages);
  int inner = TQNDecipherWrapped(cipher, input.get(), n);
  return inner >= 0 && (inner < 4 || size_t(inner) + 4 > n) ? 1 : 0;
}

}  // namespace fuzz
