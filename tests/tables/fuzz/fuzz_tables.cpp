// libFuzzer target: arbitrary bytes as a table's data and index files.
#include <cstdlib>
#include <filesystem>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::TempEnv env;
  tablefuzz::LoadTables(data, size, env.dir());
  return 0;
}
