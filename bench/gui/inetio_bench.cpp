// The HTML view's fetcher over loopback, beside its peers in the same run: a 10 MB body fetched
// through the fetcher (worker, 8 KB reads, delivery) against libcurl's own transfer of the same
// URL in this process, its body gathered into one growing block as the fetcher gathers it
// (throughput_vs_curl is the fetcher's bytes per second over libcurl's, the two fetching in turns
// so that a load that comes and goes weighs on both; a curl command line would time a process
// start and its libraries' loading too), and a small page from request to delivery with the
// toolkit's idle clock running in real time, against the 0.125 s delivery period
// (latency_vs_period).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "gui/ginetio.h"
#include "gui/gmanager.h"
#include "gui_core/recording_system.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "support/httpserver.h"
#include "support/ratio.h"
#include "support/tempenv.h"

namespace {

constexpr size_t kBigBody = 10u * 1024u * 1024u;

bool gDone = false;
int32_t gLength = 0;
int Hear(GUI*, int32_t type, GEventParam a, GEventParam) {
  gDone = true;
  gLength = type == IEVENT_DONE ? reinterpret_cast<const GInetResult*>(a)->mLength : -1;
  return 1;
}

// A started toolkit and fetcher, a receiving widget and the loopback server with its pages.
class Fetching {
 public:
  Fetching() {
    host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "HttpMaxBytes",
                      static_cast<uint32_t>(2 * kBigBody));
    if (!MEM_pool(0)) MEM_init(64u * 1024u * 1024u);
    // Which start failed, with its code, so that a skipped run says why.
    const int toolkit = GStartup(8u * 1024u * 1024u);
    if (toolkit != 0) {
      why_ = "no fetcher: the toolkit did not start (" + std::to_string(toolkit) + ")";
      return;
    }
    gplat::TIMER_setrate(128);
    system_.MakeCurrent();
    widget_ = new TestWidget(nullptr);
    widget_->AddHandler(IEVENT_DONE, Hear);
    widget_->AddHandler(IEVENT_FAILED, Hear);
    const int fetcher = GInetIO::Startup(nullptr, nullptr, nullptr, nullptr);
    if (fetcher != GINET_STARTED) why_ = "no fetcher: its start answered " + std::to_string(fetcher);
    server_.SetPage("/big", testsupport::HttpTestServer::Bytes(kBigBody));
    server_.SetPage("/small", "<html><body>small</body></html>");
  }
  ~Fetching() {
    GInetIO::Shutdown();
    delete widget_;
    GShutdown();
    gplat::TIMER_setrate(0);
  }
  bool ok() const { return why_.empty(); }
  const char* why() const { return why_.c_str(); }
  std::string Url(const char* path) const { return server_.Url(path); }
  int32_t Ask(const std::string& url) {
    gDone = false;
    return GInetIO::Request(GString(url.c_str()), widget_->mID, 0);
  }

 private:
  class TestWidget : public GUI {
   public:
    explicit TestWidget(GUI* parent) : GUI(parent) {}
    const char* GetClassName() const override { return "BenchWidget"; }
  };
  testsupport::TempEnv env_;
  testsupport::HttpTestServer server_;
  RecordingSystem system_;
  TestWidget* widget_ = nullptr;
  std::string why_;
};

size_t Gather(char* data, size_t size, size_t count, void* body) {
  auto* bytes = static_cast<std::vector<char>*>(body);
  bytes->insert(bytes->end(), data, data + size * count);
  return size * count;
}

// libcurl's own transfer of a URL into one growing block, a fresh block each time (as each fetch
// of the fetcher starts one).
class CurlFetch {
 public:
  explicit CurlFetch(const std::string& url) : url_(url), easy_(curl_easy_init()) {
    if (!easy_) return;
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, Gather);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~CurlFetch() {
    if (easy_) curl_easy_cleanup(easy_);
  }
  bool ok() const { return easy_ != nullptr; }
  // False when the transfer failed or came short.
  bool operator()() {
    std::vector<char>().swap(body_);
    return curl_easy_perform(easy_) == CURLE_OK && body_.size() == kBigBody;
  }

 private:
  std::string url_;
  CURL* easy_;
  std::vector<char> body_;
};

void BM_BigBody_Curl(benchmark::State& state) {
  Fetching f;
  CurlFetch curl(f.Url("/big"));
  if (!curl.ok()) return state.SkipWithError("no libcurl handle");
  for (auto _ : state)
    if (!curl()) return state.SkipWithError("libcurl failed");
  state.SetBytesProcessed(static_cast<int64_t>(kBigBody) * state.iterations());
}
BENCHMARK(BM_BigBody_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One fetch of the big body through the fetcher, delivery polled as the page's idle step would;
// false when it came short.
bool FetchBig(Fetching& f) {
  f.Ask(f.Url("/big"));
  while (!gDone) {
    GInetIO::Get()->Deliver();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return gLength == static_cast<int32_t>(kBigBody);
}

void BM_BigBody_Fetcher(benchmark::State& state) {
  Fetching f;
  if (!f.ok()) return state.SkipWithError(f.why());
  for (auto _ : state)
    if (!FetchBig(f)) return state.SkipWithError("short body");
  state.SetBytesProcessed(static_cast<int64_t>(kBigBody) * state.iterations());
  CurlFetch curl(f.Url("/big"));
  if (!curl.ok()) return state.SkipWithError("no libcurl handle");
  bool whole = true;
  // libcurl's time over the fetcher's for the same body: the fetcher's throughput over libcurl's.
  // Settled: the peer's bytes come from the server's thread across the socket (support/ratio.h).
  state.counters["throughput_vs_curl"] = benchratio::MedianRatio([&] { whole = curl() && whole; },
                                                                 [&] { whole = FetchBig(f) && whole; }, 0.1, true);
  // Each side's time a body, one after the other, beside the ratio.
  state.counters["curl_ms"] = 1e3 * benchratio::SecondsPerCall([&] { whole = curl() && whole; }, 0.1);
  state.counters["fetcher_ms"] = 1e3 * benchratio::SecondsPerCall([&] { whole = FetchBig(f) && whole; }, 0.1);
  if (!whole) state.SkipWithError("a transfer of the comparison came short");
}
BENCHMARK(BM_BigBody_Fetcher)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The idle step as the modal loop runs it: every 1/128 s the elapsed ticks go to the fetcher.
void BM_SmallPage_RequestToDelivery(benchmark::State& state) {
  Fetching f;
  if (!f.ok()) return state.SkipWithError(f.why());
  const std::string url = f.Url("/small");
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    f.Ask(url);
    while (!gDone) {
      std::this_thread::sleep_for(std::chrono::microseconds(7812));
      const auto now = std::chrono::steady_clock::now();
      const auto ticks = static_cast<int32_t>(std::chrono::duration<double>(now - last).count() * 128.0);
      if (ticks > 0) {
        last += std::chrono::microseconds(static_cast<int64_t>(ticks) * 7812);
        GInetIO::OnFrame(ticks);
      }
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["latency_vs_period"] = total / static_cast<double>(state.iterations()) / kGInetDeliveryPeriod;
}
BENCHMARK(BM_SmallPage_RequestToDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace
