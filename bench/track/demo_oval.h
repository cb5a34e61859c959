// The demo oval track loaded once for a benchmark program, with the memory manager and file
// system it needs; false when the demo data is missing.
#pragma once
#include <cstdint>
#include <string>

#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "track/bwinit.h"

inline bool LoadDemoOval() {
  static bool ready = [] {
    MEM_initdefault();
    FILESYS_init(0, 0);
    int64_t size = 0;
    const std::string path = std::string(CALDREVO_BUILD_DIR) + "/demo/Data/Tracks/Oval/Tr.frd";
    void* block = FILE_loadsizereport(path.c_str(), &size, 0);
    return block && Bwinit_LoadFrdBlock(static_cast<uint8_t*>(block), static_cast<size_t>(size), FILE_hookfree);
  }();
  return ready;
}
