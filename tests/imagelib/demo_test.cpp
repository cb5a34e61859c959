// The demo installation's shape files, as tools/mkshape made them from data/shapes: each loads
// through the shape loader, and every shape its source describes is found by name with its size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "imagelib/blocks.h"
#include "imagelib/outside.h"
#include "platform/mem.h"
#include "support/paths.h"

namespace {

class DemoShapes : public gfxtest::Test {};

// One shape as its text describes it; a size or level count that the text leaves out stays 0, so a
// shape with no "mips" line is expected to load with a mip count of 0.
struct Described {
  std::string file, name;
  int width = 0, height = 0, mips = 0;
};

// Reads each description in data/shapes line by line. The "file" value is local to one description
// and is copied into every shape that follows it there, while "size" and "mips" fill in the shape
// added last, so they must come after a "shape" line.
std::vector<Described> Sources() {
  std::vector<Described> shapes;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::SourceDir() + "/data/shapes")) {
    std::ifstream in(entry.path());
    std::string file;
    for (std::string line; std::getline(in, line);) {
      // Cuts the comment off; on a line without '#', find gives npos and substr keeps the whole
      // line.
      std::istringstream words(line.substr(0, line.find('#')));
      std::string key;
      words >> key;
      if (key == "file") words >> file;
      if (key == "shape") {
        shapes.push_back({file, {}});
        words >> shapes.back().name;
      }
      if (key == "size") words >> shapes.back().width >> shapes.back().height;
      if (key == "mips") words >> shapes.back().mips;
    }
  }
  return shapes;
}

TEST_F(DemoShapes, EveryDescribedShapeLoads) {
  const std::vector<Described> shapes = Sources();
  // Without this floor an empty or misread source directory would leave the loop nothing to do and
  // the test would pass.
  ASSERT_GE(shapes.size(), 10u);
  for (const Described& d : shapes) {
    const std::string path = testsupport::BuildDir() + "/demo/" + d.file;
    uint8_t* file = SHAPE_loadfilequiet(path.c_str(), gMemDefaultFlags);
    ASSERT_NE(file, nullptr) << path;
    uint8_t* shape = SHAPE_find(file, d.name.c_str());
    ASSERT_NE(shape, nullptr) << d.file << " " << d.name;
    EXPECT_EQ(tShapeView{shape}.width(), d.width) << d.name;
    EXPECT_EQ(tShapeView{shape}.height(), d.height) << d.name;
    EXPECT_EQ(tShapeView{shape}.mips(), d.mips) << d.name;
    uint8_t* plain = SHAPE_unpack(shape);
    EXPECT_NE(plain, nullptr) << d.name;
    // SHAPE_unpack may hand back the shape itself, which lies inside the file's block and goes
    // with it; only a separate copy is freed here.
    if (plain != shape) MEM_free(plain);
    MEM_free(file);
  }
}

TEST_F(DemoShapes, LabelsCarryTheirText) {
  // The title is drawn in white over a dark gradient: some of its pixels are nearly white.
  uint8_t* file = SHAPE_loadfilequiet((testsupport::BuildDir() + "/demo/Data/FeArt/Labels.fsh").c_str(), gMemDefaultFlags);
  ASSERT_NE(file, nullptr);
  uint8_t* title = SHAPE_find(file, "title");
  ASSERT_NE(title, nullptr);
  // The loop below steps four bytes a pixel from byte 16, which only fits the 32-bit code.
  ASSERT_EQ(title[0], 0x7D);
  int white = 0;
  for (int i = 0; i < 256 * 40; ++i) white += title[16 + 4 * i] > 0xF0 && title[16 + 4 * i + 2] > 0xF0;
  EXPECT_GT(white, 100);
  MEM_free(file);
}

// Every colour-block picture of Samples.fsh, unpacked by the shape loader, against the same
// picture written plain in 32 bits by tools/mkshape from the same description: within one 565
// step (pixels the transparent kind leaves out excepted).
TEST_F(DemoShapes, ColourBlockPicturesComeBackWithinOne565Step) {
  char dir[] = "/tmp/caldrevo_demo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::ifstream in(testsupport::SourceDir() + "/data/shapes/samples.shapes");
  std::ofstream plain(std::string(dir) + "/plain.shapes");
  plain << "file Plain.fsh\n";
  std::vector<std::string> names;
  std::string current, body;
  bool blocks = false;
  // Writes out the shape gathered so far if it was marked "compress blocks". It has to wait for
  // the next "shape" or "file" line, as the mark may stand anywhere among the shape's lines.
  auto flush = [&] {
    if (blocks) {
      plain << "shape " << current << "\n" << body << "  type 8888\n";
      names.push_back(current);
    }
    body.clear();
    blocks = false;
  };
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string key, value;
    words >> key >> value;
    if (key == "shape" || key == "file") {
      // Must run before current changes, or the gathered lines would go out under the next shape's
      // name.
      flush();
      current = key == "shape" ? value : "";
    } else if (key == "compress" && value == "blocks") {
      blocks = true;
    } else if (!key.empty() && key != "type" && key != "mips" && key != "alpha" && key != "compress") {
      body += line + "\n";
    }
  }
  // The last shape has no line after it to trigger its flush.
  flush();
  // Closed now so that the buffered text is on disk before mkshape reads it.
  plain.close();
  ASSERT_GE(names.size(), 12u);
  bool ok = false;
  outside::Run(testsupport::BuildDir() + "/tools/mkshape/mkshape '" + dir + "/plain.shapes' '" + dir + "' '" +
                   (testsupport::BuildDir() + "/demo/Data/Fonts'"),
               &ok);
  ASSERT_TRUE(ok);
  uint8_t* file = SHAPE_loadfilequiet((testsupport::BuildDir() + "/demo/Data/GameArt/Samples.fsh").c_str(), gMemDefaultFlags);
  uint8_t* reference = SHAPE_loadfilequiet((std::string(dir) + "/Plain.fsh").c_str(), gMemDefaultFlags);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(reference, nullptr);
  std::set<int> codes;
  for (const std::string& name : names) {
    uint8_t* shape = SHAPE_find(file, name.c_str());
    uint8_t* source = SHAPE_find(reference, name.c_str());
    ASSERT_NE(shape, nullptr) << name;
    ASSERT_NE(source, nullptr) << name;
    // With the high bit set, the code only says the data is packed, so the stream's first two
    // bytes identify it instead: 0x18 then 0xFB gives 0x18FB.
    codes.insert(shape[0] & 0x80 ? shape[16] << 8 | shape[17] : shape[0]);
    uint8_t* unpacked = SHAPE_unpack(shape);
    ASSERT_NE(unpacked, nullptr) << name;
    EXPECT_EQ(unpacked[0], 0x78) << name;
    const int w = tShapeView{shape}.width(), h = tShapeView{shape}.height();
    const bool transparent = name.rfind("cb1", 0) == 0;
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* bgra = source + 16 + 4 * i;
      if (transparent && bgra[3] <= 64) continue;
      const int c = unpacked[16 + 2 * i] | unpacked[17 + 2 * i] << 8;
      const int got[3] = {blocks::Widen(c >> 11, 5), blocks::Widen((c >> 5) & 63, 6), blocks::Widen(c & 31, 5)};
      // Neighbouring five-bit levels lie 8 or 9 apart once widened to eight bits (255 / 31 is
      // about 8.2), six-bit ones 4 or 5 (255 / 63 is about 4.05). The order is red, green, blue,
      // hence bgra[2 - k] below.
      const int step[3] = {9, 5, 9};
      for (int k = 0; k < 3; ++k)
        ASSERT_LE(std::abs(got[k] - bgra[2 - k]), step[k]) << name << " pixel " << i % w << "," << i / w << " channel " << k;
    }
    MEM_free(unpacked);
  }
  // Plain codes and streams of every kind.
  EXPECT_EQ(codes, (std::set<int>{0x60, 0x61, 0x62, 0x18FB, 0x1AFB, 0x1CFB}));
  MEM_free(file);
  MEM_free(reference);
  std::filesystem::remove_all(dir);
}

}  // namespace
