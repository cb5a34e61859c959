// Linked into the toolkit's test programs: the platform's memory manager and file system start
// once before the tests, as the game starts them before its toolkit, and end after them. The pool
// this made is given back before the program's end, where the leak check would otherwise read all
// of it for pointers in every test's process; but not while another thread is left (a sound
// service a test started), which may still use it.
#include <gtest/gtest.h>

#include <dirent.h>

#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

bool OnlyThisThread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return false;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count == 1;
}

class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The main pool must hold the largest toolkit pool a test makes (64 MB for the benchmark-sized trees).
    if (!MEM_pool(0)) {
      ownPool_ = true;
      ASSERT_NE(MEM_init(128u * 1024u * 1024u), 0u);
    }
    ASSERT_EQ(FILESYS_init(0, 0), 1);
  }
  void TearDown() override {
    FILESYS_shutdown();
    if (ownPool_ && OnlyThisThread()) MEM_shutdown();
  }

 private:
  bool ownPool_ = false;
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace
