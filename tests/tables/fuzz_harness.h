// Body of the value reader's fuzz target: reads values from arbitrary bytes until the reader
// refuses, and checks that every value it accepted holds exactly what it consumed: written back,
// it gives the same bytes. Its numbers and texts go through the conversions and comparisons too.
// The libFuzzer program and the unit test both call it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tables/except.h"
#include "tables/value.h"

namespace tablefuzz {

inline void Exercise(const DBF_Value& v, const DBF_Value& previous) {
  try {
    double d;
    int32_t n;
    uint32_t u;
    if (v.IsNumeric()) {
      v.GetDouble(d);
      v.GetULong(u);
      v.GetLong(n);
    }
  } catch (const DBF_Except&) {
  }
  try {
    v.CompareText("abc");
    v.CompareBytes(previous.Data(), previous.Length());
    v.Compare(previous);
    v.NotEqual(previous);
    v.LessEq(previous);
  } catch (const DBF_Except&) {
  }
  DBF_Value copy(v);
  if (copy.CompareBytes(v.Data(), v.Length()) != 0 && v.Length() != 0) std::abort();
}

// Returns the number of values read.
inline int ReadValues(const uint8_t* data, size_t size) {
  // A buffer of exactly the input's size, so that a read past it is caught by ASan.
  std::vector<uint8_t> in(data, data + size);
  std::FILE* stream = std::tmpfile();
  if (!stream) std::abort();
  if (size) std::fwrite(in.data(), 1, size, stream);
  std::rewind(stream);
  int count = 0;
  DBF_Value previous;
  for (;;) {
    const long start = std::ftell(stream);
    DBF_Value v;
    if (!v.Read(stream)) break;
    const long end = std::ftell(stream);
    if (end <= start || static_cast<size_t>(end) > size) std::abort();
    if (v.Length() > static_cast<size_t>(end - start)) std::abort();
    // Written back, the value is the bytes it was read from.
    char* out = nullptr;
    size_t outSize = 0;
    std::FILE* back = open_memstream(&out, &outSize);
    if (!v.Write(back)) std::abort();
    std::fclose(back);
    const bool same = outSize == static_cast<size_t>(end - start) && std::memcmp(out, in.data() + start, outSize) == 0;
    std::free(out);
    if (!same) std::abort();
    Exercise(v, previous);
    previous = v;
    ++count;
  }
  std::fclose(stream);
  return count;
}

}  // namespace tablefuzz
