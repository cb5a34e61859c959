// Small shape files built byte by byte for the tests: a directory of shapes, each a header, its
// pixels and a chain of attachment records.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace shapebytes {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Shape {
  std::string dirName;  // 4 characters
  int type = 0x7B, width = 0, height = 0;
  uint32_t position = 0;
  Bytes pixels;
  std::vector<Bytes> attachments;  // whole records, code in byte 0; the links are filled in
};

inline Bytes Header(int type, int width, int height, uint32_t position = 0) {
  Bytes h(16, 0);
  h[0] = static_cast<uint8_t>(type);
  Put(h, 4, static_cast<uint32_t>(width), 2);
  Put(h, 6, static_cast<uint32_t>(height), 2);
  Put(h, 12, position, 4);
  return h;
}

inline Bytes NameRecord(const std::string& text) {
  Bytes r(4, 0);
  r[0] = 0x70;
  r.insert(r.end(), text.begin(), text.end());
  r.push_back(0);
  return r;
}

inline Bytes CommentRecord(const std::string& text) {
  Bytes r(8, 0);
  r[0] = 0x6F;
  Put(r, 4, static_cast<uint32_t>(text.size() + 1), 4);
  r.insert(r.end(), text.begin(), text.end());
  r.push_back(0);
  return r;
}

// A palette record of `code` with `count` entries of `entryBytes` each, taken from `entries`.
inline Bytes PaletteRecord(int code, int count, const Bytes& entries) {
  Bytes r(16, 0);
  r[0] = static_cast<uint8_t>(code);
  Put(r, 4, static_cast<uint32_t>(count), 2);
  Put(r, 6, 1, 2);
  r.insert(r.end(), entries.begin(), entries.end());
  return r;
}

inline Bytes File(const std::vector<Shape>& shapes, const char* id = "SHPI") {
  Bytes f(16 + 8 * shapes.size(), 0);
  std::memcpy(f.data(), id, 4);
  Put(f, 8, static_cast<uint32_t>(shapes.size()), 4);
  std::memcpy(f.data() + 12, "GIMX", 4);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    std::memcpy(f.data() + 16 + 8 * i, s.dirName.data(), 4);
    Put(f, 16 + 8 * i + 4, static_cast<uint32_t>(f.size()), 4);
    size_t record = f.size();
    Bytes h = Header(s.type, s.width, s.height, s.position);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), s.pixels.begin(), s.pixels.end());
    for (const Bytes& a : s.attachments) {
      Put(f, record + 1, static_cast<uint32_t>(f.size() - record), 3);
      record = f.size();
      f.insert(f.end(), a.begin(), a.end());
      Put(f, record + 1, 0, 3);
    }
  }
  Put(f, 4, static_cast<uint32_t>(f.size()), 4);
  return f;
}

}  // namespace shapebytes
