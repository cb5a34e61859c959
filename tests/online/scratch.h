// A scratch folder of this test process's own, removed at its exit: test programs of several
// build folders run at once on one machine, and fixed names in the shared temporary folder would
// let one run's files meet another's.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace onlinetest {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/caldrevo-online-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) return std::string("/tmp/");
    static std::string removed = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return removed + "/";
  }();
  return dir;
}

}  // namespace onlinetest
