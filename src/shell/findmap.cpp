/*
 * Reads the symbol map from the end of the program file and answers which symbol an address falls
 * in. FindMap_Load checks the eight-byte trailer, places the text in gStaticMap or a mapped block,
 * and derives the load offset through LoadDelta; FindMap_Lookup then scans the text line by line
 * with NextLine. The text stays owned here until FindMap_Free or the next load, and symbol names
 * point into it. Memory comes from the static buffer or mmap, not the heap.
 */
#include "shell/findmap.h"

#include "shell/amf.h"
#include "shell/clayer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

AMF_MODULE();

namespace {

char gStaticMap[kFindMapStaticSize];
const char* gLoaded = nullptr;
// Set only while the loaded text lies in a mapped block; null means gStaticMap, which must not be
// unmapped.
void* gBlock = nullptr;
size_t gBlockSize = 0;

uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// pread may return fewer bytes than asked or be interrupted, so it repeats until the length is
// met; end of file counts as failure.
bool ReadAt(int fd, char* out, size_t length, off_t at) {
  while (length) {
    ssize_t n = ::pread(fd, out, length, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// One map line: its second field (the name) and its third (the address).
struct Line {
  const char* name;
  size_t nameLength;
  uintptr_t address;
};

// Reads the line starting at *at and moves past it; false for a line without three fields.
bool NextLine(const char*& at, const char* end, Line* line) {
  const char* fields[3];
  size_t lengths[3];
  int count = 0;
  const char* p = at;
  while (p < end && !IsLineEnd(*p)) {
    while (p < end && IsBlank(*p)) ++p;
    const char* start = p;
    while (p < end && !IsBlank(*p) && !IsLineEnd(*p)) ++p;
    if (p > start && count < 3) {
      fields[count] = start;
      lengths[count] = static_cast<size_t>(p - start);
      ++count;
    }
  }
  while (p < end && IsLineEnd(*p)) ++p;
  // Moved even when the line is rejected, otherwise the loops in LoadDelta and FindMap_Lookup
  // would not end.
  at = p;
  if (count < 3) return false;
  uintptr_t address = 0;
  for (size_t i = 0; i < lengths[2]; ++i) {
    char c = fields[2][i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;  // as "%X" reads: up to the first other character
    address = address << 4 | static_cast<uintptr_t>(digit);
  }
  line->name = fields[1];
  line->nameLength = lengths[1];
  line->address = address;
  return true;
}

// The difference is the same for the whole program, so one function is enough: mapped at 0x1200
// and found at 0x51200, it gives 0x50000. Without that line the offset is 0.
intptr_t LoadDelta(const char* text, uint32_t length) {
  static const char kAnchor[] = "TraceStackFromHere";
  const char* at = text;
  const char* end = text + length;
  Line line;
  while (at < end) {
    if (NextLine(at, end, &line) && line.nameLength == sizeof kAnchor - 1 &&
        std::memcmp(line.name, kAnchor, line.nameLength) == 0)
      return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(&TraceStackFromHere) - line.address);
  }
  return 0;
}

}  // namespace

int FindMap_Load(const char* path, tFindMap* map) {
  if (!map) return kFindMapNoFile;
  *map = tFindMap{};
  if (gLoaded) {
    tFindMap previous;
    previous.text = gLoaded;
    FindMap_Free(&previous);
  }
  if (!path || !*path) return kFindMapNoFile;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kFindMapNoFile;
  struct stat st;
  int code = kFindMapLoaded;
  uint8_t tail[8];
  uint32_t length = 0;
  char* text = nullptr;
  if (::fstat(fd, &st) != 0 || st.st_size < 4) {
    code = kFindMapNoLength;
  } else if (st.st_size < 8) {
    code = kFindMapNoMagic;
  } else if (!ReadAt(fd, reinterpret_cast<char*>(tail), 8, st.st_size - 8)) {
    code = kFindMapNoLength;
  } else if (ReadLE32(tail + 4) != kFindMapMagic) {
    code = kFindMapWrongMagic;
  } else if ((length = ReadLE32(tail)) > static_cast<uint64_t>(st.st_size) - 8) {
    // A length beyond the file would read before its start.
    code = kFindMapShortRead;
  } else if (length < kFindMapStaticSize) {
    // At most 65535 bytes get here, which leaves room for the terminating zero.
    text = gStaticMap;
  } else {
    size_t size = static_cast<size_t>(length) + 1;
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      code = kFindMapNoMemory;
    } else {
      gBlock = block;
      gBlockSize = size;
      text = static_cast<char*>(block);
    }
  }
  // The text ends where the trailer begins: in a 1000-byte file with a length of 200 it starts at
  // 792.
  if (text && !ReadAt(fd, text, length, st.st_size - 8 - static_cast<off_t>(length))) {
    code = kFindMapShortRead;
    if (gBlock) ::munmap(gBlock, gBlockSize);
    gBlock = nullptr;
    text = nullptr;
  }
  ::close(fd);
  if (code != kFindMapLoaded) return code;
  text[length] = 0;
  gLoaded = text;
  map->text = text;
  map->length = length;
  map->delta = LoadDelta(text, length);
  return kFindMapLoaded;
}

int FindMap_Free(const tFindMap* map) {
  if (!map || !map->text || map->text != gLoaded) return 1;
  // Cleared before unmapping, so even after a result of 2 the text counts as gone and a second
  // call gives 1.
  gLoaded = nullptr;
  if (gBlock) {
    void* block = gBlock;
    gBlock = nullptr;
    if (::munmap(block, gBlockSize) != 0) return 2;
  }
  return 0;
}

// With lines at 0x1000 and 0x1400 and an offset of 0x50000, address 0x51234 passes the first line
// and stops at 0x51400, so the first is the answer. This depends on ascending lines; on false
// *symbol is left untouched.
bool FindMap_Lookup(const tFindMap* map, uintptr_t address, tMapSymbol* symbol) {
  if (!map || !map->text) return false;
  const char* at = map->text;
  const char* end = map->text + map->length;
  bool have = false;
  Line line, best{};
  while (at < end) {
    if (!NextLine(at, end, &line)) continue;
    if (line.address + static_cast<uintptr_t>(map->delta) > address) {
      if (!have) return false;
      symbol->mapAddress = best.address;
      symbol->address = best.address + static_cast<uintptr_t>(map->delta);
      symbol->name = best.name;
      symbol->nameLength = best.nameLength;
      return true;
    }
    best = line;
    have = true;
  }
  return false;
}
