// The lobby's channel encryption against its floor.
//
// BM_DesWrap enciphers 12- to 1000-byte messages into their 4353 wrappers as the Sender does (copy
// into the work buffer, zero the padding, one CBC pass, the header); BM_RawDesCbc runs Crypto++'s
// DES-CBC alone over the same padded bytes, the least any wrapper can cost, and BM_RawAesCbc shows
// AES-CBC on them beside it. over_raw is the wrapper's time over the bare cipher's.
//
// BM_WrappedRoundTrip sends a 100-byte message enciphered in its wrapper over loopback TCP to an
// echo peer that deciphers it and enciphers it back with the server's side of the chains, and
// deciphers the answer; BM_RawSocketRoundTrip echoes the same 100 plain bytes between raw sockets.
// over_raw is the wrapped round trip's time over the raw one's; over_raw_and_des sets it against the
// raw echo plus the four DES passes of the trip, the least any enciphered echo can cost.
//
// Both ratios are medians of five back-to-back repetitions of the two sides, each side settled
// first: the raw echo hands its bytes to a thread across a socket (support/ratio.h).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "netplay/bytes.h"
#include "netplay/lobbycrypto.h"
#include "loopback.h"
#include "support/ratio.h"

namespace {

using benchloop::Loopback;
using benchloop::ReadAll;
using benchloop::WriteAll;

const uint8_t kKey[8] = {0x3B, 0x91, 0x07, 0xC4, 0x5E, 0xA2, 0x68, 0xFD};
const uint8_t kZeroIv[16] = {};

std::vector<uint8_t> Message(size_t n) {
  std::vector<uint8_t> m(n);
  tqn::PutBE16(m.data(), 263);
  tqn::PutBE16(m.data() + 2, uint16_t(n));
  for (size_t i = 4; i < n; ++i) m[i] = uint8_t(i * 7);
  return m;
}

size_t Padded(size_t n) { return (n + 7) / 8 * 8; }

struct Wrapper {
  TQNDesCipher cipher{TQNDesCipher::kEncipher, kKey, TQNChaining::kAcrossMessages};
  std::unique_ptr<uint8_t[]> work = std::make_unique<uint8_t[]>(kTQNWorkBufferSize);
  std::vector<uint8_t> message;
  explicit Wrapper(size_t n) : message(Message(n)) {}
  int operator()() { return TQNEncipherWrapped(cipher, work.get(), message.data(), message.size()); }
};

template <class Mode>
struct Raw {
  Mode mode;
  std::vector<uint8_t> bytes;
  Raw(size_t n, const uint8_t* key, size_t keyLength) : bytes(Padded(n)) {
    std::vector<uint8_t> m = Message(n);
    std::copy(m.begin(), m.end(), bytes.begin());
    mode.SetKeyWithIV(key, keyLength, kZeroIv);
  }
  void operator()() { mode.ProcessData(bytes.data(), bytes.data(), bytes.size()); }
};
using RawDes = Raw<CryptoPP::CBC_Mode<CryptoPP::DES>::Encryption>;
using RawAes = Raw<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>;
const uint8_t kAesKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_DesWrap(benchmark::State& state) {
  Wrapper wrap(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(wrap());
  state.SetBytesProcessed(state.iterations() * state.range(0));
  RawDes raw(size_t(state.range(0)), kKey, 8);
  state.counters["over_raw"] = benchratio::MedianRatio([&] { return wrap(); }, raw);
}

template <class RawMode>
void RunRaw(benchmark::State& state, const uint8_t* key, size_t keyLength) {
  RawMode raw(size_t(state.range(0)), key, keyLength);
  for (auto _ : state) {
    raw();
    benchmark::DoNotOptimize(raw.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawDesCbc(benchmark::State& state) { RunRaw<RawDes>(state, kKey, 8); }
void BM_RawAesCbc(benchmark::State& state) { RunRaw<RawAes>(state, kAesKey, 16); }

BENCHMARK(BM_DesWrap)->Arg(12)->Arg(100)->Arg(1000);
BENCHMARK(BM_RawDesCbc)->Arg(12)->Arg(100)->Arg(1000);
BENCHMARK(BM_RawAesCbc)->Arg(12)->Arg(100)->Arg(1000);

constexpr size_t kRoundTripBytes = 100;

struct RawRoundTrip {
  Loopback link{[](int s, uint8_t* b) { return ReadAll(s, b, kRoundTripBytes) && WriteAll(s, b, kRoundTripBytes); }};
  std::vector<uint8_t> bytes = Message(kRoundTripBytes);
  bool operator()() {
    return WriteAll(link.client(), bytes.data(), bytes.size()) && ReadAll(link.client(), bytes.data(), bytes.size());
  }
};

// Reads one wrapper, taking whatever has arrived in each read as a Listener reading into its
// buffer does (a ping-pong never has a second message behind the first), and deciphers it in
// place: the inner length.
int ReadWrapped(int s, uint8_t* buffer, TQNDesCipher& decipher) {
  size_t have = 0, want = 4;
  while (have < want) {
    ssize_t r = ::recv(s, buffer + have, 65536 - have, 0);
    if (r <= 0) return -1;
    have += size_t(r);
    if (have >= 4) want = tqn::GetBE16(buffer + 2);
    if (want < 4 || have > want) return -1;
  }
  return TQNDecipherWrapped(decipher, buffer, want);
}

struct WrappedRoundTrip {
  // The server's side of the two chains.
  TQNDesCipher serverIn{TQNDesCipher::kDecipher, kKey, TQNChaining::kAcrossMessages};
  TQNDesCipher serverOut{TQNDesCipher::kEncipher, kKey, TQNChaining::kAcrossMessages};
  std::unique_ptr<uint8_t[]> serverWork = std::make_unique<uint8_t[]>(kTQNWorkBufferSize);
  TQNDesCipher clientOut{TQNDesCipher::kEncipher, kKey, TQNChaining::kAcrossMessages};
  TQNDesCipher clientIn{TQNDesCipher::kDecipher, kKey, TQNChaining::kAcrossMessages};
  std::unique_ptr<uint8_t[]> clientWork = std::make_unique<uint8_t[]>(kTQNWorkBufferSize);
  std::unique_ptr<uint8_t[]> received = std::make_unique<uint8_t[]>(65536);
  std::vector<uint8_t> bytes = Message(kRoundTripBytes);
  Loopback link{[this](int s, uint8_t* b) {
    int inner = ReadWrapped(s, b, serverIn);
    if (inner < 0) return false;
    int n = TQNEncipherWrapped(serverOut, serverWork.get(), b, size_t(inner));
    return n > 0 && WriteAll(s, serverWork.get(), size_t(n));
  }};
  bool operator()() {
    int n = TQNEncipherWrapped(clientOut, clientWork.get(), bytes.data(), bytes.size());
    return n > 0 && WriteAll(link.client(), clientWork.get(), size_t(n)) &&
           ReadWrapped(link.client(), received.get(), clientIn) == int(kRoundTripBytes);
  }
};

void BM_RawSocketRoundTrip(benchmark::State& state) {
  RawRoundTrip trip;
  for (auto _ : state)
    if (!trip()) return state.SkipWithError("the echo failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_WrappedRoundTrip(benchmark::State& state) {
  WrappedRoundTrip trip;
  for (auto _ : state)
    if (!trip()) return state.SkipWithError("the echo failed");
  state.SetItemsProcessed(state.iterations());
  RawRoundTrip raw;
  state.counters["over_raw"] = benchratio::MedianRatio(std::ref(trip), std::ref(raw), 0.1, true);
  // The same raw echo with the four DES passes a wrapped trip makes (each side enciphers and
  // deciphers once) run beside it: the floor Crypto++'s DES sets, so over_raw_and_des is what the
  // wrapper and its reads add beyond the cipher itself.
  RawDes des(kRoundTripBytes, kKey, 8);
  auto rawAndDes = [&] {
    for (int pass = 0; pass < 4; ++pass) des();
    return raw();
  };
  state.counters["over_raw_and_des"] = benchratio::MedianRatio(std::ref(trip), rawAndDes, 0.1, true);
}

BENCHMARK(BM_RawSocketRoundTrip);
BENCHMARK(BM_WrappedRoundTrip);

}  // namespace
