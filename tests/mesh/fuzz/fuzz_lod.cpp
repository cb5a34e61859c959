// libFuzzer target: arbitrary bytes as a .lod image.
#include "mesh/mesh_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_init(64u << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  meshtest::LoadLod(data, size);
  return 0;
}
