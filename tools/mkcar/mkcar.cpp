// Makes the demo's car archive: the box car of a description file as "<name>.fce", "<name>.fst"
// and "<name>.lod" in one .viv (BIG) archive.
//
//   mkcar DESCRIPTION NAME OUT.viv
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh/boxcar.h"
#include "platform/mem.h"
#include "track/bigw.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkcar DESCRIPTION NAME OUT.viv\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mkcar: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  tBoxCarSpec spec;
  std::string error;
  if (!BoxCar_Parse(text.str(), &spec, &error)) {
    std::fprintf(stderr, "mkcar: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(spec, &fce, &fst);
  const std::string name = argv[2];
  const std::vector<uint8_t> files[3] = {Fce_Write(fce), Fst_Write(fst), Lod_Write(0, spec.lodDistances)};
  const std::string names[3] = {name + ".fce", name + ".fst", name + ".lod"};
  MEM_initdefault();
  BigW_tArchive* archive = BigW_Create();
  bool ok = archive != nullptr;
  for (int i = 0; ok && i < 3; ++i)
    ok = BigW_Add(archive, names[i].c_str(), static_cast<uint32_t>(files[i].size()), files[i].data()) == 1;
  uint32_t size = 0;
  void* image = ok ? BigW_Write(archive, &size) : nullptr;
  BigW_Destroy(archive);
  std::FILE* out = image ? std::fopen(argv[3], "wb") : nullptr;
  ok = out && std::fwrite(image, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  if (image) MEM_free(image);
  if (!ok) {
    std::fprintf(stderr, "mkcar: %s could not be written\n", argv[3]);
    return 1;
  }
  return 0;
}
