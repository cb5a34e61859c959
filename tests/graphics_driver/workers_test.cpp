// The software driver's pool of drawing threads: every piece of a job runs once, also while
// another thread ends the pool (the library's unload while the last frame is drawn).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drivers/soft/workers.h"

namespace {

struct Pieces {
  std::vector<std::atomic<int>> runs;
  explicit Pieces(int n) : runs(static_cast<size_t>(n)) {}
  static void Job(void* context, int piece) { ++static_cast<Pieces*>(context)->runs[static_cast<size_t>(piece)]; }
  bool EachOnce() const {
    for (const auto& r : runs)
      if (r.load() != 1) return false;
    return true;
  }
};

TEST(SoftWorkers, EveryPieceRunsOnceWithAnyNumberOfThreads) {
  soft::Workers workers;
  for (int threads : {1, 2, 4, 3, 1}) {
    workers.Resize(threads);
    EXPECT_EQ(workers.count(), threads);
    for (int pieces : {0, 1, 7, 64}) {
      Pieces p(pieces);
      workers.Run(pieces, Pieces::Job, &p);
      EXPECT_TRUE(p.EachOnce()) << threads << " threads, " << pieces << " pieces";
    }
  }
  workers.Stop();
  EXPECT_EQ(workers.count(), 1);
}

TEST(SoftWorkers, StopFromAnotherThreadWhileJobsRun) {
  soft::Workers workers;
  std::atomic<bool> drawing{true};
  std::atomic<int> bad{0};
  std::thread draw([&] {
    for (int frame = 0; frame < 300; ++frame) {
      workers.Resize(3);
      Pieces p(24);
      workers.Run(24, Pieces::Job, &p);
      if (!p.EachOnce()) ++bad;
    }
    drawing = false;
  });
  int stops = 0;
  while (drawing) {
    workers.Stop();
    ++stops;
    std::this_thread::yield();
  }
  draw.join();
  workers.Stop();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(stops, 0);
  EXPECT_EQ(workers.count(), 1);
}

}  // namespace
