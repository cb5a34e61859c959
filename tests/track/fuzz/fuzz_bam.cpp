// libFuzzer target: arbitrary bytes as an animated mesh and as an animation definition, each read
// from the BAMSource folder of a scratch installation the way the game reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "track/bamanim.h"
#include "track/bamdef.h"

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // mkdtemp overwrites the X's in place with the name it picks, so the template has to be a
  // writable array.
  char scratch[] = "/tmp/caldrevo-fuzz-bam-XXXXXX";
  const std::string root = ::mkdtemp(scratch);
  ::setenv("CALDREVO_REGISTRY", (root + "/registry.ini").c_str(), 1);
  // The install path must be in the registry before Paths_Init runs below.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", root);
  MEM_initdefault();
  FILESYS_init(0, 0);
  ReadyViv_Init();
  Paths_Init();
  gFolder = root + "/Data/GameArt/BAMSource/";
  std::filesystem::create_directories(gFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both readers get the same bytes from each input. Mode "wb" truncates, so a short input keeps
  // no tail of a longer one before it.
  for (const char* name : {"f.bam", "f.def"}) {
    if (std::FILE* f = std::fopen((gFolder + name).c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  tBamAnim anim{};
  if (BamAnim_Read("f.bam", &anim) == 0) {
    tVector3 p, n;
    // Asks for the last frame only, but for every vertex in it.
    for (int32_t v = 0; v < anim.header.vertexCount; ++v) BamAnim_Vertex(&anim, anim.header.frameCount - 1, v, &p, &n);
    MEM_free(anim.data);
  }
  tBamDef def{};
  if (BamDef_Compile(&def, "f.def") == 0) {
    BamDef_SetDurations(&def, 10);
    // Each tag below kBamTagCount is tried, whether or not the input defined it; the phase found
    // for 3.7 feeds straight into the step lookup.
    for (int32_t tag = 0; tag < kBamTagCount; ++tag) BamDef_StepAtPhase(&def, tag, BamDef_GetPhase(&def, tag, 3.7f));
    BamDef_Release(&def);
  }
  return 0;
}
