// Reference pictures of the drawing tests: a frame (ARGB words) is compared with a PNG file kept
// in the tests; CALDREVO_UPDATE_REFERENCES=1 writes the file anew instead (look at it once).
#pragma once
#include <algorithm>
#include <initializer_list>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace refimage {

inline bool WritePng(const std::string& path, const std::vector<uint32_t>& argb, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, argb.data(), 0, nullptr) != 0;
}

inline bool ReadPng(const std::string& path, std::vector<uint32_t>* argb, int* w, int* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  argb->assign(static_cast<size_t>(image.width) * image.height, 0);
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr) != 0;
}

// A rectangle of the picture left out of the comparison (x, y, width, height).
struct Mask {
  int x = 0, y = 0, w = 0, h = 0;
  bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Whether two pixels differ by more than `levels` in any channel.
inline bool Differ(uint32_t a, uint32_t b, int levels) {
  if (levels == 0) return a != b;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > levels || d < -levels) return true;
  }
  return false;
}

// CALDREVO_UPDATE_REFERENCES=1: comparisons write the reference anew instead.
inline bool Updating() {
  const char* update = std::getenv("CALDREVO_UPDATE_REFERENCES");
  return update && *update == '1';
}

// A failed comparison keeps what was seen beside the test's working folder (the build's tests
// folder), named after the reference, so a failure on another machine can be looked at.
inline std::string KeepActual(const std::string& path, bool failed, const std::vector<uint32_t>& frame, int w,
                              int h) {
  if (!failed) return {};
  std::string name = path.substr(path.find_last_of('/') + 1);
  name = name.substr(0, name.rfind('.')) + ".actual.png";
  return WritePng(name, frame, w, h) ? "seen: " + name : "seen: not written";
}

// Whether a frame equals the reference picture outside the masks (at most `allowed` pixels off by
// more than `levels`); false as well when the reference cannot be read. For tests that wait for a
// picture to come: ExpectMatches reports the one finally seen.
inline bool Matches(const std::string& path, const std::vector<uint32_t>& frame, int w, int h,
                    std::initializer_list<Mask> masks, size_t allowed = 0, int levels = 0) {
  std::vector<uint32_t> ref;
  int rw = 0, rh = 0;
  if (!ReadPng(path, &ref, &rw, &rh) || rw != w || rh != h || ref.size() != frame.size()) return false;
  size_t differing = 0;
  for (size_t i = 0; i < ref.size() && differing <= allowed; ++i)
    if (Differ(ref[i], frame[i], levels) &&
        std::none_of(masks.begin(), masks.end(),
                     [&](const Mask& m) { return m.Holds(static_cast<int>(i % w), static_cast<int>(i / w)); }))
      ++differing;
  return differing <= allowed;
}

// `allowed`: how many pixels may differ (0 for every picture drawn off screen); `levels`: how far
// a channel may be off before its pixel counts as differing.
inline void ExpectMatches(const std::string& path, const std::vector<uint32_t>& frame, int w, int h,
                          std::initializer_list<Mask> masks, size_t allowed = 0, int levels = 0) {
  if (Updating()) {
    ASSERT_TRUE(WritePng(path, frame, w, h));
    return;
  }
  std::vector<uint32_t> ref;
  int rw = 0, rh = 0;
  ASSERT_TRUE(ReadPng(path, &ref, &rw, &rh)) << path;
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < ref.size(); ++i)
    if (Differ(ref[i], frame[i], levels) &&
        std::none_of(masks.begin(), masks.end(),
                     [&](const Mask& m) { return m.Holds(static_cast<int>(i % w), static_cast<int>(i / w)); }) &&
        !differing++)
      first = i;
  EXPECT_LE(differing, allowed) << path << ": first at " << first % w << "," << first / w << ": " << std::hex
                           << frame[first] << " against " << ref[first] << std::dec << "; "
                           << KeepActual(path, differing > allowed, frame, w, h);
}

// For frames whose alpha byte means nothing (guiview's shots): the colours alone, none may differ
// outside the masks.
inline void ExpectColoursMatch(const std::string& path, const std::vector<uint32_t>& frame, int w, int h,
                               std::initializer_list<Mask> masks = {}) {
  if (Updating()) {
    ASSERT_TRUE(WritePng(path, frame, w, h));
    return;
  }
  std::vector<uint32_t> ref;
  int rw = 0, rh = 0;
  ASSERT_TRUE(ReadPng(path, &ref, &rw, &rh)) << path;
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  ASSERT_EQ(frame.size(), ref.size());
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    if ((ref[i] & 0xFFFFFFu) == (frame[i] & 0xFFFFFFu) ||
        std::any_of(masks.begin(), masks.end(), [&](const Mask& m) { return m.Holds(x, y); }))
      continue;
    if (!differing++) first = i;
  }
  EXPECT_EQ(differing, 0u) << path << ": first at " << first % w << "," << first / w << "; "
                          << KeepActual(path, differing != 0, frame, w, h);
}

inline void ExpectMatches(const std::string& path, const std::vector<uint32_t>& frame, int w, int h,
                          Mask mask = {}, size_t allowed = 0) {
  ExpectMatches(path, frame, w, h, {mask}, allowed);
}

}  // namespace refimage
