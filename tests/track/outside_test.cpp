// An outside check of the loader: a Python reader written from the format's tables alone
// (frd_reader.py) must find every array, count and quad-tree leaf where the loader does, for every
// track file the build generates.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.h"
#include "track/qquad.h"
#include "track/bwinit.h"
#include "track_env.h"

namespace {

namespace fs = std::filesystem;

const uint8_t* gBase = nullptr;
// Turns a pointer into the loaded block into its byte offset, the form in which the two readers
// can be compared. Null gives 0, the same as the block's first byte. gBase must already point at
// the current file's block.
size_t At(const void* p) { return p ? static_cast<size_t>(static_cast<const uint8_t*>(p) - gBase) : 0; }

// The attribute has the compiler check the arguments from the second on against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts a piece at 511 characters, so lines of open length, such as a leaf's items, are
  // built by appending several pieces to a string.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void Objects(const tFrdObject* objects, int32_t count, const std::string& name, std::vector<std::string>& out) {
  for (int32_t i = 0; i < count; ++i) {
    const tFrdObject& o = objects[i];
    // Only the low four bits of the kind word are reported: 0x25 prints as kind 5.
    out.push_back(Format("%s object %d record %zu kind %d data %zu size %u vertices %zu:%d colours %zu polys %zu:%d",
                         name.c_str(), i, At(o.record), o.record->kindWord & 15, At(o.data), o.record->dataSize,
                         At(o.vertices), o.record->vertexCount, At(o.colours), At(o.polys), o.record->polyCount));
  }
}

// The reader's lines, from the loaded track.
std::vector<std::string> Report() {
  // Lines are later compared by index, so their order and spelling here are as much a part of the
  // check as the numbers.
  std::vector<std::string> out;
  int32_t texCoords = 0;
  const float* table = Track_TexCoords(&texCoords);
  out.push_back(Format("header sections %d slices %d texcoords %d", Track_SectionCount(), Track_SliceCount(), texCoords));
  out.push_back(Format("slices %zu", At(Track_GetSlice(0))));
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    const tFrdSection& f = *Track_GetSection(s);
    const tTrackSection& r = *f.record;
    out.push_back(Format("section %d record %zu vertices %zu:%d colours %zu road %zu:%d trackobjects %zu:%d "
                         "further %zu:%d sounds %zu:%d lights %zu:%d",
                         s, At(f.record), At(f.vertices), r.vertexCount, At(f.colours), At(f.roadPolys),
                         r.roadPolyCount, At(f.trackObjects), r.trackObjectCount, At(f.further), r.furtherCount,
                         At(f.sounds), r.soundCount, At(f.lights), r.lightCount));
    std::string lists = Format("section %d lists", s);
    for (int l = 0; l < kFrdPolyLists; ++l) lists += Format(" %zu:%d", At(f.polys[l]), r.polyCount[l]);
    out.push_back(lists);
    for (int l = 0; l < kFrdObjectLists; ++l)
      Objects(f.objects[l], r.objectList[l].count, Format("section %d list %d", s, l), out);
  }
  // Each list's count word lies before its records, else just before what follows it.
  int32_t count[2];
  const tFrdObject* objects[2] = {Track_WorldList(0, &count[0]), Track_WorldList(1, &count[1])};
  size_t at[2];
  // List B is worked out first because an empty list A is placed relative to it. With the texture
  // coordinate table at 1000 and both lists empty, B's count word is at 996 and A's at 992. If B's
  // first record is at 800 instead, its count is at 796 and an empty A's at 792.
  at[1] = count[1] ? At(objects[1][0].record) - 4 : At(table) - 4;
  at[0] = count[0] ? At(objects[0][0].record) - 4 : at[1] - 4;
  for (int l = 0; l < 2; ++l) {
    out.push_back(Format("world %s count %d at %zu", l ? "B" : "A", count[l], at[l]));
    Objects(objects[l], count[l], l ? "world B" : "world A", out);
  }
  out.push_back(Format("texcoords %zu", At(table)));
  // The tree is expected right after the table, at 4 bytes an entry: a table at 1000 with 50
  // entries puts it at 1200.
  out.push_back(Format("quadtree %zu", At(table) + 4 * static_cast<size_t>(texCoords)));
  for (int32_t s = 0; s < Track_SectionCount(); ++s)
    for (int32_t p = 0; p < Track_SectionPolyCount(s); ++p) {
      const tVector3* c[4];
      Track_PolyCorners(s, Track_SectionPoly(s, p), c);
      // Float addition rounds at each step, so the corners are summed in a fixed order; another
      // order could change the last bit and move a centre near a boundary into a different leaf.
      // Corner x values 0, 10, 10, 0 give 5. Height is left at 0.
      const tVector3 centre = {(((c[0]->x + c[1]->x) + c[2]->x) + c[3]->x) * 0.25f, 0.0f,
                               (((c[0]->z + c[1]->z) + c[2]->z) + c[3]->z) * 0.25f};
      const QQuad_tNode* leaf = QQuad_FindLeaf(&centre);
      std::string line = Format("leaf %d:%d", s, p);
      if (!leaf) line += " none";
      // The null test in the condition skips the loop when no leaf was found, leaving the line
      // ending in "none".
      for (int32_t k = 0; leaf && k < QQuad_LeafCount(leaf); ++k) {
        const QQuad_tItem item = QQuad_LeafItem(leaf, k);
        line += Format(" %u:%u", item.section, item.polygon);
      }
      out.push_back(line);
    }
  return out;
}

// Runs the script on one file and splits its output into lines. A failed run gives an empty
// vector, which the test rejects before comparing.
std::vector<std::string> Python(const std::string& file) {
  bool ok = false;
  const std::string text = tracktest::RunPython("frd_reader.py", {file}, &ok);
  if (!ok) return {};
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OutsideReader, AgreesWithTheLoaderOnEveryGeneratedTrackFile) {
  std::vector<std::string> files;
  for (const char* root : {"/demo/Data/Tracks", "/testdata/tracks"})
    for (const auto& folder : fs::directory_iterator(testsupport::BuildDir() + root))
      if (folder.is_directory())
        for (const auto& f : fs::directory_iterator(folder.path()))
          if (f.path().extension() == ".frd") files.push_back(f.path().string());
  // Without a minimum, empty build folders would let the test pass having compared nothing.
  ASSERT_GE(files.size(), 7u);  // the demo tracks with their variants, the ring, the strip, one section
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = tracktest::ReadBytes(file);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    std::string why;
    // std::free goes along as the block's release function, so the test never frees the block
    // itself. Report reads through pointers into it, so Bwinit_FreeFrd has to wait until the
    // report is made.
    ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free, &why)) << file << ": " << why;
    gBase = block;
    const std::vector<std::string> ours = Report();
    const std::vector<std::string> theirs = Python(file);
    ASSERT_FALSE(theirs.empty()) << file;
    EXPECT_EQ(ours.size(), theirs.size()) << file;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
      EXPECT_EQ(ours[i], theirs[i]) << file << " line " << i;
      // One missing or extra line shifts all that follow, so only the first difference is shown.
      // It is an EXPECT and a break, not an ASSERT, so the track is still freed and the remaining
      // files are checked.
      if (ours[i] != theirs[i]) break;
    }
    Bwinit_FreeFrd();
  }
}

}  // namespace
