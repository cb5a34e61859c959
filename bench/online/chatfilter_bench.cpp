// The word filter's masking of one chat line against its plain core, in the same run
// (bench/support/ratio.h): a 120-character line with 500 listed words and none of them in it,
// against 500 strstr calls of the normalised words over the normalised line; and a line with ten
// listed words, against as many such passes as the filter makes (one per masked word, and the
// last that finds nothing). The filter may cost at most twice its core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "online/chatfilter.h"
#include "support/ratio.h"

namespace {

uint32_t Fixed() { return 3; }

struct Words {
  Words() {
    ChatFilter_Create();
    ChatFilter_SetRandom(Fixed);
    ChatFilter_Words()->Clear();
    char word[16];
    for (int i = 0; i < 500; ++i) {
      // Letters only, so that no word is part of the line unless put there.
      std::snprintf(word, sizeof word, "zq%c%c%c", 'a' + i % 26, 'a' + (i / 26) % 26, 'a' + i / 676);
      ChatFilter_AddWord(word);
      normalised.emplace_back(word);
    }
  }
  ~Words() { ChatFilter_Destroy(); }
  std::vector<std::string> normalised;
};

void Report(benchmark::State& state, double ratio, const char* what) {
  state.counters["vs_strstr"] = ratio;
  std::fprintf(stderr, "%s: %.3f of the strstr passes\n", what, ratio);
  if (ratio > 2.0) state.SkipWithError("the filter costs more than twice its strstr passes");
}

// The peer: `passes` normalisations of the line and strstr of every word over it.
template <typename Line>
auto Peer(const Words& words, Line& line, int passes) {
  return [&words, &line, passes] {
    char norm[256];
    int32_t positions[256];
    size_t found = 0;
    for (int p = 0; p < passes; ++p) {
      ChatFilter_Normalise(line.c_str(), line.size(), norm, positions, true);
      for (const std::string& w : words.normalised) found += std::strstr(norm, w.c_str()) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  };
}

void BM_ChatFilterLine(benchmark::State& state) {
  Words words;
  std::string line;
  while (line.size() < 120) line += "Nice race, see you at the docks tonight! ";
  line.resize(120);
  std::string work;
  auto ours = [&] {
    work = line;
    benchmark::DoNotOptimize(ChatFilter_Filter(work.data()));
  };
  double ratio = 0;
  for (auto _ : state) ratio = 1.0 / benchratio::MedianRatio(Peer(words, line, 1), ours);
  if (work != line) state.SkipWithError("the line was masked");
  Report(state, ratio, "a line without words");
}
BENCHMARK(BM_ChatFilterLine)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatFilterTenWords(benchmark::State& state) {
  Words words;
  std::string line;
  for (int i = 0; i < 10; ++i) line += words.normalised[size_t(i) * 50] + " ";
  while (line.size() < 120) line += "x";
  std::string work;
  auto ours = [&] {
    work = line;
    benchmark::DoNotOptimize(ChatFilter_Filter(work.data()));
  };
  double ratio = 0;
  // The filter stops its walk at the first word it masks, so its passes walk part of the list;
  // the peer walks all of it eleven times.
  for (auto _ : state) ratio = 1.0 / benchratio::MedianRatio(Peer(words, line, 11), ours);
  if (work.find("zq") != std::string::npos) state.SkipWithError("a word was left");
  Report(state, ratio, "ten words");
}
BENCHMARK(BM_ChatFilterTenWords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
