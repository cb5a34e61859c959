// The installation every race-room fuzz program runs in: a private settings store and scratch
// folder (removed at exit) whose track list holds the Oval.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "pit_fuzz.h"
#include "support/tempenv.h"

namespace pitfuzz {

inline void StartProgram() {
  static testsupport::TempEnv env;
  if (!InstallOval(env.dir())) {
    std::fprintf(stderr, "pit fuzz: the scratch installation's track list does not hold the Oval\n");
    std::abort();
  }
}

// Ends the run at a broken rule, with what broke.
inline int Check(const std::string& why) {
  if (why.empty()) return 0;
  std::fprintf(stderr, "pit fuzz: %s\n", why.c_str());
  std::abort();
}

}  // namespace pitfuzz
