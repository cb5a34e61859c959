// The symbol map appended to the program file, through which the crash report names the
// functions of a stack trace. The build appends it to every program that links the shell:
//
//   file end - (L + 8)   L bytes   the map text
//   file end - 8         4 bytes   L, little-endian
//   file end - 4         4 bytes   0x12345678, little-endian
//
// The text is lines "kind name ADDRESS" (fields split at blanks and tabs, the address in
// hexadecimal as the linker placed the symbol), in ascending address order. The map's address of
// TraceStackFromHere against that function's real address gives the load offset of the program.
// Everything here is safe inside a signal handler; one map is loaded at a time, and callers
// serialise their use of it (the crash report's lock).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kFindMapMagic = 0x12345678u;
// Maps shorter than this are read into one static buffer; longer ones into a block of their own.
constexpr uint32_t kFindMapStaticSize = 65536u;

struct tFindMap {
  const char* text = nullptr;  // terminated
  uint32_t length = 0;
  intptr_t delta = 0;          // added to every map address to give the address in memory
};

struct tMapSymbol {
  uintptr_t mapAddress;  // as the map has it
  uintptr_t address;     // in memory
  const char* name;      // inside the map text, not terminated
  size_t nameLength;
};

enum : int {
  kFindMapLoaded = 0,
  kFindMapNoFile = 1,      // no path, or the file does not open
  kFindMapNoLength = 2,    // the length cannot be read
  kFindMapNoMagic = 3,     // the magic cannot be read
  kFindMapWrongMagic = 4,
  kFindMapNoMemory = 5,
  kFindMapShortRead = 6,   // the map is cut, or its length runs past the file's start
};

// Loads the map appended to the program file at `path`; one of the codes above. A map loaded
// earlier is freed first.
int FindMap_Load(const char* path, tFindMap* map);
// 0 freed; 1 not the loaded map; 2 freeing its memory failed.
int FindMap_Free(const tFindMap* map);
// The symbol whose range holds `address` (in memory): the last line at or below it, provided a
// later line exists. False before the first line and past the last.
bool FindMap_Lookup(const tFindMap* map, uintptr_t address, tMapSymbol* symbol);
