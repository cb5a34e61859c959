// The scene program's "envmap" mode: the two car reflection maps the frame renders at the
// car-chrome option 5, round a point of the demo oval, on the software driver. The first map
// (the sky and the track) must match the references kept here by day and by night and fill every
// section of its disc; the second (the world's lights alone) has no sky, and the demo oval has no
// lamps of its own. CALDREVO_UPDATE_REFERENCES=1 writes the references anew (look at them once).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/outside.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

constexpr int kMap = 256;

struct Maps {
  std::vector<uint32_t> first, second;
};

std::vector<uint32_t> ReadMap(const std::string& path) {
  bool ok = false;
  const std::vector<uint8_t> rgba = outside::ImageMagickRgba(path, &ok);
  if (!ok || rgba.size() != kMap * kMap * 4u) return {};
  std::vector<uint32_t> argb(kMap * kMap);
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  return argb;
}

// Both maps round the demo oval's second camera point, by day or by night.
Maps RenderMaps(int night) {
  testsupport::TempEnv env;
  const std::string build = testsupport::BuildDir(), first = env.path("first.bmp"), second = env.path("second.bmp");
  const std::string command = "PELTRO_DRIVERNAME=softz.so '" + build + "/tools/scene/scene' '" + build + "/drivers' '" +
                              build + "/demo/Data/GameArt/sfx.fsh' '" + first + "' '" + build + "/demo' " +
                              std::to_string(night) + " 0 0 world 1 envmap '" + second + "'";
  Maps maps;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    return maps;
  }
  maps.first = ReadMap(first);
  maps.second = ReadMap(second);
  EXPECT_FALSE(maps.first.empty()) << command;
  EXPECT_FALSE(maps.second.empty()) << command;
  return maps;
}

std::string Reference(const std::string& name) { return testsupport::SourceDir() + "/tests/render/ref/" + name; }

// The share of a region's pixels that differ from `clear`: the centre disc (radius below 60), or a
// quarter of the outer ring (radius 70 to 122) round the angle given (0 up, 90 left, 180 down, 270
// right, as the sections lie on the map).
double Filled(const std::vector<uint32_t>& map, uint32_t clear, int angle) {
  int inside = 0, filled = 0;
  for (int y = 0; y < kMap; ++y)
    for (int x = 0; x < kMap; ++x) {
      const double dx = x + 0.5 - 128.0, dy = y + 0.5 - 128.0, r = std::hypot(dx, dy);
      bool in = false;
      if (angle < 0) {
        in = r < 60.0;
      } else if (r > 70.0 && r < 122.0) {
        // Degrees anticlockwise from up, on a picture whose rows run down.
        const double a = std::fmod(std::atan2(-dx, -dy) * 180.0 / M_PI + 360.0, 360.0);
        const double off = std::fabs(std::fmod(a - angle + 540.0, 360.0) - 180.0);
        in = off < 40.0;
      }
      if (!in) continue;
      ++inside;
      filled += map[y * kMap + x] != clear;
    }
  return inside ? static_cast<double>(filled) / inside : 0.0;
}

TEST(SceneEnvMap, TheMapsRoundTheDemoOvalMatchTheReferences) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (int night : {0, 1}) {
    SCOPED_TRACE(night);
    const Maps maps = RenderMaps(night);
    ASSERT_EQ(maps.first.size(), static_cast<size_t>(kMap * kMap));
    ASSERT_EQ(maps.second.size(), static_cast<size_t>(kMap * kMap));
    refimage::ExpectMatches(Reference(night ? "envmap_night_256x256.png" : "envmap_day_256x256.png"), maps.first,
                            kMap, kMap);

    // Outside the disc the map keeps the colour it was cleared to, the sky's; the centre disc
    // (the view behind) and the four ring pieces (up, left, right, down) are each pasted over.
    const uint32_t clear = maps.first[0];
    int outside = 0, kept = 0;
    for (int y = 0; y < kMap; ++y)
      for (int x = 0; x < kMap; ++x)
        if (std::hypot(x + 0.5 - 128.0, y + 0.5 - 128.0) > 131.0) {
          ++outside;
          kept += maps.first[y * kMap + x] == clear;
        }
    EXPECT_EQ(kept, outside);
    // (A section left out stays wholly clear; the night sky holds the clear colour in places.)
    for (int angle : {-1, 0, 90, 180, 270}) EXPECT_GT(Filled(maps.first, clear, angle), 0.7) << "section at " << angle;

    // The second map has no sky, and nothing on the demo oval gives light of its own.
    int lit = 0;
    for (uint32_t p : maps.second) lit += (p & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit, 0);
  }
}

}  // namespace
