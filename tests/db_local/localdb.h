// A private installation for one test: its settings store, its data paths, the shipped database
// from the build in Data\DB\Online.MDB and the working copy made from it.
#pragma once
#include "catalog/dbcatevents.h"
#include "catalog/dbphysics.h"
#include "db/interim.h"
#include "host/msgbox.h"
#include "host/registry.h"
#include "platform/sysabort.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dblocal {

inline std::string ShippedDb() { return testsupport::BuildDir() + "/demo/Data/DB/Online.MDB"; }

class Install {
 public:
  Install() {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    Paths_Init();
    std::filesystem::create_directories(env.path("Data/DB"));
    std::filesystem::create_directories(env.path("SaveData"));
    std::filesystem::copy_file(ShippedDb(), env.path("Data/DB/Online.MDB"));
    // The catalogue answers in the database service, as the game main puts it there.
    DbCatEvents_Install();
  }
  std::string WorkingCopy() const { return env.path("SaveData/DB/Tmp.MDB"); }
  // The databases sync every change.
  testsupport::TempEnv env{testsupport::Scratch::kMemory};
};

// Fatal reports are recorded and cancelled, so that a test can see them.
class FatalCatcher {
 public:
  FatalCatcher() {
    texts().clear();
    previous_ = SYS_getreporthook();
    SYS_setreporthook([](const char* text) {
      texts().push_back(text);
      return 0;
    });
  }
  ~FatalCatcher() { SYS_setreporthook(previous_); }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }

 private:
  ReportHook previous_;
};

// The working copy open on this thread, without the database thread.
class OpenDb : public ::testing::Test {
 protected:
  void SetUp() override {
    DbMemInit();
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbOpenLocal((std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB").c_str()), DB_SUCCESS);
  }
  void TearDown() override {
    DbCloseLocalDatabase();
    DbFreeTireAux();
  }
  Install install_;
};

// The database service running on the private installation's working copy.
class RunningService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!DbIsReady() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(DbIsReady());
  }
  void TearDown() override {
    if (DbThreadAlive()) DbStop();
  }
  Install install_;
};

}  // namespace dblocal
