// The demo installation's shape files, as tools/mkshape made them from data/shapes: each loads
// through the shape loader, and every shape its source describes is found by name with its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"

namespace {

class DemoShapes : public gfxtest::Test {};

struct Described {
  std::string file, name;
  int width = 0, height = 0, mips = 0;
};

std::vector<Described> Sources() {
  std::vector<Described> shapes;
  for (const auto& entry : std::filesystem::directory_iterator(CALDREVO_SOURCE_DIR "/data/shapes")) {
    std::ifstream in(entry.path());
    std::string file;
    for (std::string line; std::getline(in, line);) {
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
  ASSERT_GE(shapes.size(), 10u);
  for (const Described& d : shapes) {
    const std::string path = CALDREVO_BUILD_DIR "/demo/" + d.file;
    uint8_t* file = SHAPE_loadfilequiet(path.c_str(), gMemDefaultFlags);
    ASSERT_NE(file, nullptr) << path;
    uint8_t* shape = SHAPE_find(file, d.name.c_str());
    ASSERT_NE(shape, nullptr) << d.file << " " << d.name;
    EXPECT_EQ(tShapeView{shape}.width(), d.width) << d.name;
    EXPECT_EQ(tShapeView{shape}.height(), d.height) << d.name;
    EXPECT_EQ(tShapeView{shape}.mips(), d.mips) << d.name;
    uint8_t* plain = SHAPE_unpack(shape);
    EXPECT_NE(plain, nullptr) << d.name;
    if (plain != shape) MEM_free(plain);
    MEM_free(file);
  }
}

TEST_F(DemoShapes, LabelsCarryTheirText) {
  // The title is drawn in white over a dark gradient: some of its pixels are nearly white.
  uint8_t* file = SHAPE_loadfilequiet(CALDREVO_BUILD_DIR "/demo/Data/FeArt/Labels.fsh", gMemDefaultFlags);
  ASSERT_NE(file, nullptr);
  uint8_t* title = SHAPE_find(file, "title");
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title[0], 0x7D);
  int white = 0;
  for (int i = 0; i < 256 * 40; ++i) white += title[16 + 4 * i] > 0xF0 && title[16 + 4 * i + 2] > 0xF0;
  EXPECT_GT(white, 100);
  MEM_free(file);
}

}  // namespace
