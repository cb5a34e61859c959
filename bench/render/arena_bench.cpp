// The render arena's requests and the texture converters against their peers.
//
// BM_ArenaRequests: 8,000 node-sized requests (32 to 160 bytes) and a reset, as a frame's builders
// make them; the peers std::pmr::monotonic_buffer_resource over a buffer of the arena's size and
// malloc/free (printed). arena_over_pmr at most 1.0.
// BM_Convert: each converter with an SDL_ConvertPixels counterpart on a 256 x 256 picture at equal
// size; ours_over_sdl at most 2.0 (8888 to 565 multiplies by alpha, which SDL does not: no peer).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

#include "platform/mem.h"
#include "render/render.h"
#include "render/texture.h"
#include "support/ratio.h"

namespace {

constexpr int kRequests = 8000;  // 768 KB: inside the arena

// Sizes cycle through 32, 64, 96, 128 and 160, an average of 96, so 8,000 requests take 768,000
// bytes. Each is a multiple of 32, so the 32-byte alignment asked for in Pmr adds no padding
// between blocks.
int32_t RequestSize(int i) { return 32 + 32 * (i % 5); }

void Arena() {
  void* block = nullptr;
  for (int i = 0; i < kRequests; ++i) {
    Render_GetTm(&block, RequestSize(i));
    benchmark::DoNotOptimize(block);
  }
  // The reset is part of the measured work and lets each pass start over; without it every call
  // would take another 768,000 bytes of the arena.
  Render_ResetArena();
}

void Pmr(std::vector<std::byte>& buffer) {
  // The resource is built anew in each call, so its end of scope stands for the arena's reset. The
  // null upstream throws std::bad_alloc when the buffer runs out, which keeps a heap fallback from
  // slipping into the timing.
  std::pmr::monotonic_buffer_resource r(buffer.data(), buffer.size(), std::pmr::null_memory_resource());
  for (int i = 0; i < kRequests; ++i) benchmark::DoNotOptimize(r.allocate(static_cast<size_t>(RequestSize(i)), 32));
}

void Malloc(std::vector<void*>& blocks) {
  // All blocks stay live until the last request is made, so malloc cannot hand a just-freed block
  // back, much as the arena keeps its blocks until the reset.
  for (int i = 0; i < kRequests; ++i) blocks[static_cast<size_t>(i)] = std::malloc(static_cast<size_t>(RequestSize(i)));
  for (void* b : blocks) std::free(b);
}

void BM_ArenaRequests(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. The
  // static runs the memory set-up once per process, while Render_Init and Render_Shutdown pair up
  // in every call.
  static const bool started = [] {
    MEM_initdefault();
    return true;
  }();
  (void)started;
  Render_Init();
  std::vector<std::byte> buffer(kRenderArenaSize);
  std::vector<void*> blocks(kRequests);
  for (auto _ : state) Arena();
  // The peer goes first and the arena second, and the result is inverted to put the arena's time
  // on top: a peer taking twice as long gives 0.5. This runs after the state loop, so it does not
  // count in the reported time.
  const double overPmr = 1.0 / benchratio::MedianRatio([&] { Pmr(buffer); }, [&] { Arena(); });
  const double overMalloc = 1.0 / benchratio::MedianRatio([&] { Malloc(blocks); }, [&] { Arena(); });
  state.counters["arena_over_pmr"] = overPmr;
  state.counters["arena_over_malloc"] = overMalloc;
  std::printf("BM_ArenaRequests: arena_over_pmr %.3f, arena_over_malloc %.3f\n", overPmr, overMalloc);
  Render_Shutdown();
}
BENCHMARK(BM_ArenaRequests)->Unit(benchmark::kMicrosecond);

// One row sets exactly one of ours16 and ours32, by the width of the target pixel, and leaves the
// other null; BM_Convert picks the call by that.
struct Pair {
  const char* name;
  uint32_t sdlSource, sdlTarget;
  int sourceBytes;
  int (*ours16)(uint16_t*, int, int, const tTextureSource&);
  int (*ours32)(uint32_t*, int, int, const tTextureSource&);
};

const Pair kPairs[] = {
    {"8888_to_1555", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB1555, 4, Texture_Convert8888To1555, nullptr},
    {"8888_to_4444", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB4444, 4, Texture_Convert8888To4444, nullptr},
    {"8888_to_8888", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888, 4, nullptr, Texture_Convert8888To8888},
    {"1555_to_565", SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_RGB565, 2, Texture_Convert1555To565, nullptr},
    {"1555_to_4444", SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_ARGB4444, 2, Texture_Convert1555To4444, nullptr},
    {"1555_to_8888", SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_ARGB8888, 2, nullptr, Texture_Convert1555To8888},
    {"565_to_1555", SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB1555, 2, Texture_Convert565To1555, nullptr},
    {"565_to_4444", SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB4444, 2, Texture_Convert565To4444, nullptr},
    {"565_to_8888", SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB8888, 2, nullptr, Texture_Convert565To8888},
    {"4444_to_4444", SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_ARGB4444, 2, Texture_Convert4444To4444, nullptr},
};

void BM_Convert(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  constexpr int kSide = 256;
  std::vector<uint8_t> source(static_cast<size_t>(kSide * kSide * p.sourceBytes));
  // The fixed seed gives the same picture in every run, with alpha bits as varied as the colours.
  std::mt19937 random(3);
  for (auto& b : source) b = static_cast<uint8_t>(random());
  // Room for the widest target, 256 x 256 x 4 = 262,144 bytes; 16-bit targets fill only the first
  // half.
  std::vector<uint32_t> out(kSide * kSide);
  const tTextureSource s{source.data(), kSide, kSide, kSide * p.sourceBytes};
  const int targetBytes = SDL_BYTESPERPIXEL(p.sdlTarget);
  auto ours = [&] {
    if (p.ours16)
      p.ours16(reinterpret_cast<uint16_t*>(out.data()), kSide, kSide, s);
    else
      p.ours32(out.data(), kSide, kSide, s);
    // Makes the compiler assume the pixels are read, so it keeps the writes.
    benchmark::ClobberMemory();
  };
  auto sdl = [&] {
    SDL_ConvertPixels(kSide, kSide, p.sdlSource, source.data(), kSide * p.sourceBytes, p.sdlTarget, out.data(),
                      kSide * targetBytes);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  const double overSdl = 1.0 / benchratio::MedianRatio(sdl, ours);
  state.counters["ours_over_sdl"] = overSdl;
  state.SetLabel(p.name);
  std::printf("BM_Convert %s: ours_over_sdl %.3f\n", p.name, overSdl);
}
// The range follows the table's size, arguments 0 to 9 for ten rows, so a new row is measured
// without a change here.
BENCHMARK(BM_Convert)->DenseRange(0, static_cast<int>(std::size(kPairs)) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
