// The track environment and the sky: the environment file's choice, keys, limits and fog by slice
// from files written in a private track folder; the horizon's tables, the sky's drawing on the
// recording driver, and the cloud layers' build, drift and glow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/set3d.h"
#include "host/path.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "render/view.h"
#include "render_sky/track_folder.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bwinit.h"
#include "track/track.h"

namespace {

// Tests write an environment file into a private track folder, load it, and then read the globals
// the load fills: gTrackEnv and the gHrz values. Drawing tests go on to Hrz_Draw and look at what
// the recording driver or the node list received. The ring has 64 slices, so slices read from
// files are held to 63.
class Sky : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    ASSERT_TRUE(skytest::MakeTrackFolder(env_, &folder_));
    profile::ClearCache();
    ASSERT_TRUE(rendertest::LoadFlatRing(64));
    Render_Init();
    TRANSFORM_setview(0, 0, 800, 600, 0.1f, 600.0f, 0.125f);
    Screen_SetViewRect(0, 0, 800, 600);
    gDrawSceneDepthMode = 1;
  }
  void TearDown() override {
    // The sky's textures go first, while the texture manager they belong to still runs;
    // Render_Shutdown comes after.
    SkyHorizon_Free();
    Render_Shutdown();
    Bwinit_FreeFrd();
    Track_FreeList();
    // A load whose file has no ambient keys keeps the former values, so without this reset one
    // test's light would reach the next.
    gHrzAmbient = tHrzAmbient{};
    gHrzCarLights = tHrzCarLights{};
    Test::TearDown();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    // Tests rewrite the same Tr.ini several times. The cache is emptied after each write so the
    // next read sees the new text and not what was read earlier from that path.
    profile::ClearCache();
  }
  // Selects which of the four environment files is read. It only sets the race's settings and so
  // takes effect at the next load; Load itself writes the dry day file, Tr.ini.
  static void Variant(int night, int wet) {
    GmeSetup_Set32(kRsNight, static_cast<uint32_t>(night));
    GmeSetup_Set32(kRsRain, static_cast<uint32_t>(wet));
  }
  // Writes Tr.ini and loads it.
  void Load(const std::string& text) {
    Write("Tr.ini", text);
    Hrz_LoadTrackEnvironment();
  }
  testsupport::TempEnv env_;
  std::string folder_;
};

// --- The environment file ---

TEST_F(Sky, FileFollowsNightAndWet) {
  const struct {
    int night, wet;
    const char* file;
  } cases[] = {{1, 1, "TrNW.ini"}, {1, 0, "TrN.ini"}, {0, 1, "TrW.ini"}, {0, 0, "Tr.ini"}};
  for (const auto& c : cases) {
    Variant(c.night, c.wet);
    Write(c.file, "[strip]\nhrzfRadius=123\n");
    Hrz_LoadTrackEnvironment();
    const std::string& path = Hrz_EnvFilePath();
    // Only the end of the path is compared, as the folder in front differs from run to run.
    EXPECT_EQ(path.substr(path.size() - std::strlen(c.file)), c.file);
    EXPECT_EQ(gTrackEnv.hrzfRadius, 123.0f) << c.file;
    // All four files hold the same radius, so each is removed after its round; the next round
    // cannot get 123 from a file left behind.
    std::filesystem::remove(folder_ + "/" + c.file);
  }
}

TEST_F(Sky, MissingFileKeepsEveryDefault) {
  // Night and dry asks for TrN.ini, which this test does not write, so all the values below come
  // from the load's own defaults.
  Variant(1, 0);
  Hrz_LoadTrackEnvironment();
  const tTrackEnv& e = gTrackEnv;
  EXPECT_EQ(e.hrzNumArts, 8);
  EXPECT_EQ(e.fogDistance, 500);
  EXPECT_EQ(e.lightingRenderOrder, 2);
  EXPECT_EQ(e.lightingOuterRadius, 0.5f);
  EXPECT_EQ(e.lightRho, 0.125f);
  EXPECT_EQ(e.clouds.cloudRenderOrder, 1);
  EXPECT_EQ(e.subclouds.cloudRenderOrder, 0);
  EXPECT_EQ(e.hasSun, 0);
  EXPECT_EQ(e.hrzSkyTopColor, 0u);
  EXPECT_EQ(gHrzWeather.denstiy, 100);
  EXPECT_EQ(gHrzCarLights.allowHeadLights, 1);
  EXPECT_EQ(gHrzCarLights.headLightHighBeamBright, 224);
  EXPECT_EQ(gHrzCarLights.carlightMinB, 0.33f);
  EXPECT_EQ(gHrzReflectionTexture, nullptr);  // no sky shape file either
}

TEST_F(Sky, KeysAreReadWithTheirFormsAndLimits) {
  Load(
      "[STRIP]\nHRZNUMARTS=0\nhrzOppositeSunColor=[300,0,0]\nhrzfRadius=abc\nhrzBottomYOff=nan\n"
      "[clouds]\ncloudType=0\n[subclouds]\ncloudType=1\n"
      "[lightning]\nlightingInnerRadius=0.8\nlightingOuterRadius=0.5\nlightningChance=150\n"
      "[fog]\nfogNumRegions=40\nfogDistance=-5\nfogHorizonDistMult=-2\n"
      "[light]\ncarshadow=[200,10,20,30]\nlightRho=0.7\ncarlightMaxR=0.5\ncarlightMinG=-1\nAmbientRed=50\n"
      "AmbientBlue=250\nheadLightLowBeamBright=300\n"
      "[special]\nflare=[255,0,0]\nmeteor=101\nfireworks=-3\n");
  const tTrackEnv& e = gTrackEnv;
  EXPECT_EQ(e.hrzNumArts, 1);
  // Colour channels keep only their low byte: 300 - 256 = 44. Most other numbers here are held at
  // a limit instead, as hrzNumArts 0 becomes 1.
  EXPECT_EQ(e.hrzOppositeSunColor, 44u << 16);
  EXPECT_EQ(e.hrzfRadius, 0.0f);     // does not parse
  EXPECT_EQ(e.hrzBottomYOff, 0.0f);  // not a finite number
  // The subclouds asked for type 1, but a cloud layer of type 0 switches them off too.
  EXPECT_EQ(e.subclouds.cloudType, 0);
  // The outer radius is raised to the inner one when the file gives a smaller value, so the ring
  // between them never turns inside out.
  EXPECT_EQ(e.lightingOuterRadius, 0.8f);
  EXPECT_EQ(e.lightningChance, 100);
  EXPECT_EQ(e.fogNumRegions, 31);
  EXPECT_EQ(e.fogDistance, 0);
  EXPECT_EQ(e.fogHorizonDistMult, 0.0f);
  // With four numbers the first goes into the top byte: 200, 10, 20, 30 are C8, 0A, 14, 1E.
  EXPECT_EQ(gHrzCarLights.carshadow, 0xC80A141Eu);
  EXPECT_EQ(e.lightRho, 0.5f);
  // The scale for the maximum has a floor of 1 and the one for the minimum a floor of 0, so 0.5
  // becomes 1 and -1 becomes 0.
  EXPECT_EQ(gHrzCarLights.carlightMaxR, 1.0f);
  EXPECT_EQ(gHrzCarLights.carlightMinG, 0.0f);
  // The headlight brightness is cut to a byte like a colour channel, 300 giving 44, and not held
  // at 255.
  EXPECT_EQ(gHrzCarLights.headLightLowBeamBright, 44);
  EXPECT_EQ(gHrzAmbient.red, 50);
  EXPECT_EQ(gHrzAmbient.blue, 200);
  EXPECT_EQ(e.meteor, 100);
  EXPECT_EQ(e.fireworks, 0);
  EXPECT_EQ(Hrz_FlareColour(e.flare), 101u << 16);

  Load("[strip]\nhrzNumArts=12\n");
  // The upper limit is 8, so the count stays within 1 to 8. This second load also shows which
  // values outlive a track: ambient light and car shadow do, the car-light scales do not.
  EXPECT_EQ(gTrackEnv.hrzNumArts, 8);
  EXPECT_EQ(gHrzAmbient.red, 50) << "a file without the key keeps the last track's";
  EXPECT_EQ(gHrzCarLights.carshadow, 0xC80A141Eu);
  EXPECT_EQ(gHrzCarLights.carlightMaxR, 2.0f) << "the car-light scales are put back";
}

TEST_F(Sky, ColourWithFewerNumbersKeepsTheOtherChannels) {
  Write("Tr.ini", "[strip]\nhrzSunColor=[255,128]\n");
  // The preset gives every channel a recognisable value, and the reader is called directly so that
  // the preset is what it starts from. 255 and 128 replace red and green as FF and 80, and blue
  // keeps 33.
  gTrackEnv.hrzSunColor = 0x00112233u;
  Hrz_ReadEnvironment();
  EXPECT_EQ(gTrackEnv.hrzSunColor, 0x00FF8033u);
}

TEST_F(Sky, FogRegionsBlendBySlice) {
  Load(
      "[fog]\nfogColor=[1,2,3]\nfogDistance=250\nfogNumRegions=3\n"
      "[fog region 0]\nstartSlice=50\ncenterSlice=52\nendSlice=54\n"  // all distances 0: never applies
      "[fog region 1]\nstartSlice=10\ns_color=[100,0,200]\ns_dist=100\ncenterSlice=20\nc_color=[200,50,100]\n"
      "c_dist=300\nendSlice=40\ne_color=[0,150,0]\ne_dist=500\n"
      "[fog region 2]\nstartSlice=10\ncenterSlice=5\nendSlice=3\n");
  // Region 2 is given as 10, 5, 3. The centre is raised to the start and the end to the centre, so
  // a region runs in order even when the file does not.
  const tFogRegion& bent = gTrackEnv.fogRegions[2];
  EXPECT_EQ(bent.startSlice, 10);
  EXPECT_EQ(bent.centerSlice, 10);
  EXPECT_EQ(bent.endSlice, 10);
  const struct {
    int slice;
    uint32_t colour;
    int32_t distance;
  } cases[] = {{15, 0xFF961996u, 200}, {20, 0xFFC83264u, 300}, {30, 0xFF646432u, 400},
               {41, 0xFF010203u, 250}, {52, 0xFF010203u, 250}};
  // Colour and distance are blended linearly, start to centre and centre to end. Slice 15 is
  // halfway from 10 to 20: (100,0,200) and (200,50,100) give (150,25,150), or 961996, and 100 and
  // 300 give 200. Slice 41 lies past the end and 52 in the region without distances, so both get
  // the general fog.
  for (const auto& c : cases) {
    uint32_t colour = 0;
    int32_t distance = 0;
    Hrz_SliceFog(c.slice, &colour, &distance);
    EXPECT_EQ(colour, c.colour) << c.slice;
    EXPECT_EQ(distance, c.distance) << c.slice;
  }
}

TEST_F(Sky, WeatherTimesBecomePhaseEnds) {
  Load("[weather]\ntype=5\nstayTimeOn=100\nfadeTimeOff=50\nstayTimeOff=200\nfadeTimeOn=50\nendSlice=999\n");
  EXPECT_EQ(gHrzWeather.type, 2);
  EXPECT_EQ(gHrzWeather.endSlice, 63);
  // The four durations become running totals, so a phase ends when the clock passes its value:
  // 100, then 100 + 50 = 150, 150 + 200 = 350, 350 + 50 = 400. The field names still read like
  // durations.
  EXPECT_EQ(gHrzWeather.stayTimeOn, 100);
  EXPECT_EQ(gHrzWeather.fadeTimeOff, 150);
  EXPECT_EQ(gHrzWeather.stayTimeOff, 350);
  EXPECT_EQ(gHrzWeather.fadeTimeOn, 400);
}

TEST_F(Sky, LightDirectionFollowsThetaAndRho) {
  Load("[light]\nlightTheta=0.25\nlightRho=0.125\n");
  // A quarter turn about the vertical, then raised by an eighth of a turn.
  EXPECT_NEAR(gHrzLightDirection.x, 0.7071f, 1e-4f);
  // Only the size of the vertical part is checked, not its sign. An eighth of a turn splits the
  // unit vector into equal parts, 0.7071 each, and the quarter turn puts the level part wholly on
  // x.
  EXPECT_NEAR(std::fabs(gHrzLightDirection.y), 0.7071f, 1e-4f);
  EXPECT_NEAR(gHrzLightDirection.z, 0.0f, 1e-4f);
}

// An install folder as deep as the platform's paths allow: the environment file's path, longer
// than the 260 characters they keep, is whole.
TEST_F(Sky, LongInstallPathsAreKeptWhole) {
  std::string deep = env_.dir();
  while (deep.size() < 240) deep += "/a-rather-long-folder-name-for-the-install";
  // Cut to exactly 240 characters, each folder name still being short enough for the file system.
  // "/Data/Tracks/Sky/Tr.ini" adds 23, which makes 263 and passes the 260 mark.
  deep.resize(240);
  std::filesystem::create_directories(deep + "/Data/Tracks/Sky");
  std::ofstream(deep + "/Data/Tracks/Sky/info.ini") << "[basetrackdata]\nid=7\nname=kTxtTriOval\n";
  std::ofstream(deep + "/Data/Tracks/Sky/Tr.ini") << "[sun]\nhasSun=1\nradius=77\n";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", deep.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  // The track list built in SetUp describes the old install folder. It is freed and built again
  // only after Paths_Init has read the new path, otherwise the load would still look in the old
  // place.
  Track_FreeList();
  ASSERT_GE(Track_BuildList(), 1);
  Hrz_LoadTrackEnvironment();
  EXPECT_GT(Hrz_EnvFilePath().size(), 260u);
  EXPECT_EQ(gTrackEnv.radius, 77.0f);
}

// Numbers past the 32-bit range are held to it; a colour stops at the first number it cannot read.
TEST_F(Sky, OversizedAndBrokenNumbers) {
  Load("[strip]\nhrzNumArts=99999999999999999999\nhrzSunColor=[1 ,2,3]\nhrzSkyTopColor=(4,5,6)\n"
       "[clouds]\nwindSpeed=-99999999999\n");
  // The number is first held to the 32-bit maximum and then to the limit of 8. A wrap on the way
  // could come out small or negative.
  EXPECT_EQ(gTrackEnv.hrzNumArts, 8);
  // The space before the comma stops the list after the first number, so red is 1 and the others
  // keep 0. The colour below opens with the wrong bracket, yields no number at all and keeps its
  // default.
  EXPECT_EQ(gTrackEnv.hrzSunColor, 1u << 16);
  EXPECT_EQ(gTrackEnv.hrzSkyTopColor, 0u);
  EXPECT_EQ(gTrackEnv.clouds.windSpeed, INT32_MIN);
}

// Values at the top of the 32-bit range (tests/render_sky/hostile/Tr_huge_values.ini) are held
// when read: the weather's phase ends, a fog region's summed distances and its blended distance,
// and the clouds' brightness brought to a byte used to wrap or convert out of range.
TEST_F(Sky, HugeValuesAreHeldWhenRead) {
  // The stored file is passed through Load so that it is read as this track's Tr.ini, under the
  // same path and cache rules as the other tests.
  std::ifstream in(testsupport::SourceDir() + "/tests/render_sky/hostile/Tr_huge_values.ini");
  Load(std::string(std::istreambuf_iterator<char>(in), {}));
  const tHrzWeather& w = gHrzWeather;
  EXPECT_GT(w.stayTimeOn, 0);
  // Each phase end is a sum that includes the one before it, so the ends may be equal but never
  // fall. A wrapped sum would turn negative and break the order.
  EXPECT_GE(w.fadeTimeOff, w.stayTimeOn);
  EXPECT_GE(w.stayTimeOff, w.fadeTimeOff);
  EXPECT_GE(w.fadeTimeOn, w.stayTimeOff);
  EXPECT_EQ(gTrackEnv.clouds.cloudBright, 255);
  EXPECT_EQ(gTrackEnv.clouds.cloudVariance, 0);
  // Grey cells of the full brightness, not bytes of an out-of-range conversion.
  const uint32_t cell = gTrackEnv.clouds.texCoords[0].colour;
  // Multiplying a byte by 0x01010101 copies it into all four bytes, FA giving FAFAFAFA, so
  // equality holds only for a grey word.
  EXPECT_EQ(cell, (cell & 0xFF) * 0x01010101u);
  EXPECT_GE(cell & 0xFF, 250u);
  for (int slice : {0, 5, 10, 15, 20}) {
    uint32_t colour = 0;
    int32_t distance = 0;
    Hrz_SliceFog(slice, &colour, &distance);
    EXPECT_GT(distance, 0) << slice;
    EXPECT_LE(distance, gTrackEnv.fogDistance) << slice;
  }
  // The region applies: its distances add up to more than 0.
  int32_t distance = 0;
  uint32_t colour = 0;
  Hrz_SliceFog(20, &colour, &distance);
  EXPECT_EQ(distance, 2);
}

// A sky file made by the demo's shape tool with only some of the day's shapes: the subclouds take
// the clouds' texture, the missing art turns the strip off, only the clouds have a variance map.
TEST_F(Sky, SkyFileWithoutSomeShapes) {
  const std::string source = env_.path("sky.shapes");
  std::ofstream(source) << "file Data/Tracks/Sky/sky.fsh\n"
                           "shape CLDD\n  size 16 16\n  fill solid FF808080\n"
                           "shape VAMD\n  size 52 26\n  fill gradient FF000000 FFFFFFFF horizontal\n"
                           "shape HDC0\n  size 32 16\n  fill solid FF000000\n";
  const std::string tool = testsupport::BuildDir() + "/tools/mkshape/mkshape";
  // The tool writes sky.fsh into the track folder, so it has to run before Load, which reads the
  // textures. A failed run stops the test here.
  ASSERT_EQ(std::system((tool + " '" + source + "' '" + env_.dir() + "' '" + env_.dir() + "'").c_str()), 0);
  Load("[strip]\nhrzHasPMX=1\nhrzNumArts=3\n[clouds]\ncloudType=1\n[subclouds]\ncloudType=1\n");
  const tTrackEnv& e = gTrackEnv;
  EXPECT_EQ(e.clouds.texture.width, 16);
  EXPECT_EQ(e.subclouds.texture.width, 16);
  // The two layers share one texture record. Code that frees them has to release it once and not
  // once per layer.
  EXPECT_EQ(e.subclouds.texture.texture, e.clouds.texture.texture);
  EXPECT_EQ(e.arts[0].width, 32);
  // Three arts were asked for and only HDC0 exists, so the strip is switched off as a whole,
  // although the art that was found stays loaded in arts[0].
  EXPECT_EQ(e.hrzHasPMX, 0);
  EXPECT_EQ(gHrzReflectionTexture, reinterpret_cast<void* const*>(&gHrzReflection.texture));
  EXPECT_EQ(gHrzSun.width, 0);
  ASSERT_TRUE(e.clouds.varianceMapPresent);
  EXPECT_FALSE(e.subclouds.varianceMapPresent);
  // Entry 26t + u is the pixel in column 2t of every row: the gradient's grey there.
  for (int t = 0; t < 26; t += 5)
    for (int u = 0; u < 26; u += 5) {
      // The map is 52 wide, so the last column is 51 and 255 / 51 = 5 grey steps a column. Entry t
      // reads column 2t, so t = 5 is column 10 and grey 50. The gradient runs sideways, so u does
      // not matter.
      const uint32_t grey = static_cast<uint32_t>(255.0 * (2 * t) / 51 + 0.5);
      EXPECT_EQ(e.clouds.variance[26 * t + u], 0xFF000000u | grey * 0x010101u) << t << "," << u;
      EXPECT_EQ(e.clouds.texCoords[26 * t + u].colour, e.clouds.variance[26 * t + u]);
    }
}

// Counts by walking the texture manager's pool. The callback is a plain function pointer and
// cannot capture, so the counter travels through the void pointer.
int LiveTextures() {
  int n = 0;
  DTEX_foreach([](tDtexTexture*, void* count) { ++*static_cast<int*>(count); }, &n);
  return n;
}

// A second track's environment takes the place of the first one's: the first one's textures are
// freed, not forgotten (they live in the texture manager's pool, where no leak checker sees them),
// and a texture manager emptied in between leaves nothing to free twice.
TEST_F(Sky, ASecondLoadFreesTheFirstLoadsTextures) {
  const std::string source = env_.path("sky.shapes");
  std::ofstream(source) << "file Data/Tracks/Sky/sky.fsh\n"
                           "shape CLDD\n  size 16 16\n  fill solid FF808080\n"
                           "shape CLD2\n  size 16 16\n  fill solid FF404040\n"
                           "shape CHRD\n  size 16 16\n  fill solid FF202020\n"
                           "shape SUND\n  size 16 16\n  fill solid FFFFFF00\n"
                           "shape HDC0\n  size 32 16\n  fill solid FF000000\n"
                           "shape HDC1\n  size 32 16\n  fill solid FF000000\n";
  const std::string tool = testsupport::BuildDir() + "/tools/mkshape/mkshape";
  ASSERT_EQ(std::system((tool + " '" + source + "' '" + env_.dir() + "' '" + env_.dir() + "'").c_str()), 0);
  // A driver that takes textures: without a format for them the sky makes none to count.
  driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
  for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
  // Taken after the driver is set up and before the first load, so textures made by the fixture do
  // not count as the sky's.
  const int before = LiveTextures();
  const std::string ini = "[strip]\nhrzHasPMX=1\nhrzNumArts=2\n[clouds]\ncloudType=1\n[subclouds]\ncloudType=1\n";
  Load(ini);
  const int one = LiveTextures() - before;
  // Without this the comparisons below would hold trivially at 0 = 0.
  ASSERT_GE(one, 2) << "the sky file made no textures";
  Load(ini);
  // A load that only overwrote the records would leave the first set in the pool and give twice
  // the count.
  EXPECT_EQ(LiveTextures() - before, one);
  SkyHorizon_Free();
  EXPECT_EQ(LiveTextures(), before);

  Load(ini);
  Draw_ReleaseAllTextures();  // the records went with the manager's pool
  Load(ini);
  // Compared without `before`, because the release emptied the whole pool. The records from the
  // earlier load pointed into that pool, and this load must not free them again.
  EXPECT_EQ(LiveTextures(), one);
}

TEST_F(Sky, UnreadableSkyFileLoadsNoTextures) {
  // The file exists and begins with the expected letters, but the rest is nonsense. It counts as
  // no sky file, which differs from a readable file lacking an art: there hrzHasPMX is turned off,
  // here it stays 1.
  Write("sky.fsh", std::string("SHPI") + std::string(200, '\x7F'));
  Load("[clouds]\ncloudType=1\n[strip]\nhrzHasPMX=1\n");
  EXPECT_EQ(gTrackEnv.clouds.texture.width, 0);
  EXPECT_EQ(gHrzReflectionTexture, nullptr);
  EXPECT_EQ(gTrackEnv.hrzHasPMX, 1) << "no file: the art strip stays on, untextured";
}

// --- Python's configparser as the outside check ---

// Our loader's value of a key the Python check prints, as a number (colours as their RGB word).
double OurValue(const std::string& section, const std::string& key) {
  const tTrackEnv& e = gTrackEnv;
  // Keyed by section and key as the script prints them. Colours are masked to 24 bits, since the
  // top byte is not part of what the file says.
  const std::map<std::string, double> values = {
      {"strip hrzShouldDrawBlack", e.hrzShouldDrawBlack}, {"strip hrzMirror", e.hrzMirror},
      {"strip hrzfRadius", e.hrzfRadius}, {"strip hrzGouraudHeight", e.hrzGouraudHeight},
      {"strip hrzBottomYOff", e.hrzBottomYOff}, {"strip hrzSkyTopColor", e.hrzSkyTopColor & 0xFFFFFF},
      {"strip hrzEarthTopColor", e.hrzEarthTopColor & 0xFFFFFF}, {"clouds cloudType", e.clouds.cloudType},
      {"clouds cloudBright", e.clouds.cloudBright}, {"clouds windSpeed", e.clouds.windSpeed},
      {"clouds cloudYOffset", e.clouds.cloudYOffset}, {"subclouds cloudHeight", e.subclouds.cloudHeight},
      {"fog fogColor", e.fogColor & 0xFFFFFF}, {"sun hasSun", e.hasSun}, {"sun radius", e.radius},
      {"sun inFront", e.inFront}, {"special flare", e.flare & 0xFFFFFF}};
  const auto it = values.find(section + " " + key);
  // A key missing from the table gives NaN, which equals nothing, so a key added to the Python
  // script alone makes the comparison fail instead of being skipped.
  return it == values.end() ? std::nan("") : it->second;
}

// Runs the check on a file and compares every key it read with ours; answers how many it read.
int CompareWithPython(const char* mode, const std::string& path) {
  // In "read" mode the caller has already loaded the file and the script only reads it. In "write"
  // mode the script creates the file, so ours can be loaded only after the script has ended. The
  // answer is the number of keys compared, or -1 when the script or a line of its output fails.
  const std::string command = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/render_sky/envfile.py " +
                              std::string(mode) + " '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line);
  // pclose waits for the script to end, so a file it writes is complete before the load below.
  if (pclose(pipe) != 0) return -1;
  if (std::string(mode) == "write") {
    profile::ClearCache();
    Hrz_LoadTrackEnvironment();
  }
  for (const std::string& l : lines) {
    char section[64], key[64], value[64];
    // Each line is three words: section, key, value. The width 63 leaves room for the closing zero
    // in the 64-byte buffers. Words end at white space, so a section name with a space in it would
    // not fit this format.
    if (std::sscanf(l.c_str(), "%63s %63s %63s", section, key, value) != 3) return -1;
    const double theirs = std::strtod(value, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(OurValue(section, key)), static_cast<float>(theirs))
        << path << ": [" << section << "] " << key;
  }
  return static_cast<int>(lines.size());
}

TEST_F(Sky, DemoEnvironmentFilesReadAsPythonReadsThem) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  const std::string demo = testsupport::BuildDir() + "/demo";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  Track_FreeList();
  ASSERT_EQ(Track_BuildList(), 2);
  // Two tracks by day and night, dry and wet, make eight files. The sky is freed after each, and
  // at least one key has to be compared for a file to pass.
  for (int id : {1, 2})
    for (int night : {0, 1})
      for (int wet : {0, 1}) {
        GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(id));
        Variant(night, wet);
        Hrz_LoadTrackEnvironment();
        // The environment path is kept in the game's own form, so it is resolved to the host's
        // before Python can open it.
        EXPECT_GT(CompareWithPython("read", host::ResolvePath(Hrz_EnvFilePath())), 0) << Hrz_EnvFilePath();
        SkyHorizon_Free();
      }
}

TEST_F(Sky, KeysInOtherLetterCasesReadAsPythonReadsThem) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  EXPECT_EQ(CompareWithPython("write", folder_ + "/Tr.ini"), 12);
  EXPECT_EQ(gTrackEnv.fogColor & 0xFFFFFF, 0x2C0102u);
}

// --- The horizon's tables ---

TEST_F(Sky, ColourRingMirrorsAroundTheOppositeSide) {
  Load("[strip]\nhrzSunColor=[255,0,0]\nhrzOppositeSunColor=[0,0,255]\nhrzSkyTopColor=[1,2,3]\n");
  const tTrackEnv& e = gTrackEnv;
  for (int k = 0; k < 8; ++k) {
    // Both channels round down: k = 1 gives red 223 from 223.125 and blue 31 from 31.875. The step
    // is an eighth, so at k = 7 blue is 223 and the pure opposite colour is never reached.
    const uint32_t red = static_cast<uint32_t>(std::floor(255.0 - k * 255.0 / 8)), blue = (255u * k) / 8;
    EXPECT_EQ(e.ring[k], red << 16 | blue) << k;
    EXPECT_EQ(e.ring[15 - k], e.ring[k]) << k;
  }
  // The seventeenth entry repeats the first, so a reader of neighbouring pairs can take k + 1 at k
  // = 15 without wrapping.
  EXPECT_EQ(e.ring[16], e.ring[0]);
  EXPECT_EQ(gHrzClearColour, 0xFF010203u);
  // The bytes run blue, green, red, the reverse of the order in the file, so index 0 holds 3 and
  // index 2 holds 1.
  EXPECT_EQ(gHrzSkyColour[0], 3);
  EXPECT_EQ(gHrzSkyColour[2], 1);
}

TEST_F(Sky, MirroredArtTableAndHeightRatios) {
  Load("[strip]\nhrzMirror=1\nhrzNumArts=3\n");
  // The first eight slots count 0, 1, 2 over and over; the other eight are the same row backwards,
  // so slot 15 - i shows the art of slot i and the two halves meet at both ends.
  const int expected[16] = {0, 1, 2, 0, 1, 2, 0, 1, 1, 0, 2, 1, 0, 2, 1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(gHrzArtTable[i] - gTrackEnv.arts, expected[i]) << i;

  Load("[strip]\nhrzNumArts=2\n");
  // Heights are set by hand, as no shape file is loaded, and the table is rebuilt from them. Each
  // ratio is the art's height over the tallest one's: 64 / 128 = 0.5.
  gTrackEnv.arts[0].height = 64;
  gTrackEnv.arts[1].height = 128;
  Hrz_BuildArtTable();
  EXPECT_EQ(gHrzArtRatio[0], 0.5f);
  EXPECT_EQ(gHrzArtRatio[1], 1.0f);
}

TEST_F(Sky, ForwardAlongZPutsRingIndexEightFirst) {
  Load("[strip]\nhrzfRadius=500\n");
  tRenderView view;
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.position = {0, 10, 0};
  tHrzRows rows;
  Hrz_HorizonRows(&view, 30.0f, 5.0f, 0.0f, &rows);
  EXPECT_EQ(rows.angle, 0.5f);
  EXPECT_EQ(rows.first, 8);
  // Column 8 stands straight ahead: the segment starting there has index (8 + 8) mod 16 = 0.
  EXPECT_NEAR(rows.bottom[8].x, 0.0f, 1e-3f);
  EXPECT_NEAR(rows.bottom[8].z, 500.0f, 1e-3f);
  // Rows are relative to the viewer: 30 less the view's height of 10 is 20, and the top lies 5
  // above that. Forgetting the subtraction would make the horizon rise and sink with the camera.
  EXPECT_EQ(rows.bottom[8].y, 20.0f);
  EXPECT_EQ(rows.top[8].y, 25.0f);
  // The step along the row is the arc of one of 16 segments, the radius times a full turn over 16:
  // 500 * 6.28318 * 0.0625, about 196.3.
  EXPECT_NEAR(std::hypot(rows.step.x, rows.step.z), 500.0f * 6.28318f * 0.0625f, 1e-3f);
}

// --- Drawing ---

class SkyDraw : public Sky {
 protected:
  // A view at no special angle, looking along +z. The transposed matrix has to match the
  // orientation; for the identity they are equal, so a test that turns the view must set both.
  // Kind 1 is the mirror.
  tRenderView View(int kind = 0) {
    tRenderView view;
    view.kind = kind;
    view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    view.transposed = view.orientation;
    return view;
  }
  static int Count(tRenderList list) {
    int n = 0;
    for (tRenderNode* node = list.head; node; node = node->next) ++n;
    return n;
  }
};

TEST_F(SkyDraw, BlackSkyDrawsOnlyItsDepthStates) {
  Load("[strip]\nhrzShouldDrawBlack=1\nhrzfRadius=500\nhrzGouraudHeight=100\n[sun]\nhasSun=1\n");
  // Nodes are taken from the arena, so it is reset before each draw; lists made earlier must not
  // be read afterwards.
  Render_ResetArena();
  tRenderView view = View();
  const tRenderList list = Hrz_Draw(&view);
  ASSERT_EQ(Count(list), 2);
  EXPECT_EQ(list.head->type, kNodeState);
  // The head sets the state to 0 and the tail sets it back to 1, so whatever the sky draws in
  // between leaves the state as the rest of the scene expects it. A black sky has nothing in
  // between, not even the sun that the file asks for.
  EXPECT_EQ(reinterpret_cast<tStateNode*>(list.head)->value, 0);
  EXPECT_EQ(reinterpret_cast<tStateNode*>(list.tail)->value, 1);
  EXPECT_EQ(driver_.drawn.size(), 0u);
  EXPECT_EQ(StateValues(kStateClearColour), std::vector<intptr_t>{static_cast<intptr_t>(0xFF000000u)});

  // The mirror gets a black background quad behind it.
  driver_.Clear();
  Render_ResetArena();
  tRenderView mirror = View(1);
  Hrz_Draw(&mirror);
  // The loop below would pass without looking at anything if no quad had been drawn.
  ASSERT_FALSE(driver_.drawn.empty());
  for (const auto& p : driver_.drawn)
    for (const tDriverVertex& v : p.v) {
      EXPECT_EQ(v.colour, 0xFF000000u);
      EXPECT_FLOAT_EQ(v.w, 0.00066666666f);
    }
}

// The sun and a cloud layer in one slot: the sun first; a layer in slot 11 is never drawn.
TEST_F(SkyDraw, SlotsDrawInOrder) {
  Load(
      "[strip]\nhrzfRadius=500\n[sun]\nhasSun=1\nangleTheta=0.25\nangleRho=0.22\nradius=200\ninFront=3\n"
      "[clouds]\ncloudType=3\ncloudBright=128\ncloudYOffset=200\ncloudHeight=300\ncloudRenderOrder=3\n"
      "[subclouds]\ncloudType=3\ncloudBright=64\ncloudRenderOrder=11\n");
  Render_ResetArena();
  tRenderView view = View();
  Hrz_Draw(&view);
  // The layers are recognised in the driver's record by their vertex colours, so the two greys
  // must differ from each other and from the sun's white.
  const uint32_t cloud = gTrackEnv.clouds.texCoords[0].colour, subcloud = gTrackEnv.subclouds.texCoords[0].colour;
  ASSERT_NE(cloud, subcloud);
  int sun = -1, clouds = -1;
  for (size_t i = 0; i < driver_.drawn.size(); ++i)
    for (const tDriverVertex& v : driver_.drawn[i].v) {
      // Keeps the index of the first primitive in each colour. The driver records in drawing
      // order, so a lower index means drawn earlier.
      if (v.colour == 0xFFFFFFFFu && sun < 0) sun = static_cast<int>(i);
      if (v.colour == cloud && clouds < 0) clouds = static_cast<int>(i);
      EXPECT_NE(v.colour, subcloud) << "the subclouds' slot is never reached";
    }
  ASSERT_GE(sun, 0);
  ASSERT_GE(clouds, 0);
  EXPECT_LT(sun, clouds);
}

// The environment map's faces draw the sun five times larger.
TEST_F(SkyDraw, SunScaleGrowsTheSprite) {
  Load("[sun]\nhasSun=1\nangleTheta=0.25\nangleRho=0.22\nradius=40\ninFront=0\n");
  tRenderView view = View();
  float widths[2] = {};
  for (int i = 0; i < 2; ++i) {
    Hrz_SetSunScale(i == 0 ? 1.0f : 5.0f);
    driver_.Clear();
    Render_ResetArena();
    Hrz_Draw(&view);
    // Starting from reversed extremes, a view without any white vertex gives a large negative
    // width, which the check for more than 1 below catches.
    float low = 1e9f, high = -1e9f;
    for (const auto& p : driver_.drawn)
      for (const tDriverVertex& v : p.v)
        if (v.colour == 0xFFFFFFFFu) {
          low = std::min(low, v.x);
          high = std::max(high, v.x);
        }
    widths[i] = high - low;
  }
  // The scale is a global that outlives the test, so it is put back to 1 before any check can end
  // the test.
  Hrz_SetSunScale(1.0f);
  ASSERT_GT(widths[0], 1.0f);
  EXPECT_NEAR(widths[1] / widths[0], 5.0f, 0.05f);
}

TEST_F(SkyDraw, FogPerSetting) {
  Load("[clouds]\ncloudType=1\ncloudBright=100\ncloudFog=1\n");
  tCloudLayer& layer = gTrackEnv.clouds;
  tRenderView view = View();
  // Fog mode 2 adds the bit 0x008 to the strip's flags, 0x443 becoming 0x44B, and changes nothing
  // else. At track detail 3 the layer is not drawn, so its flags column is not used.
  const struct {
    int fogmode, detail;
    int strips;
    uint16_t flags;
  } cases[] = {{0, 0, 24, 0x443}, {2, 0, 24, 0x44B}, {0, 3, 0, 0}};
  for (const auto& c : cases) {
    gGameOptions.graphics.fogmode = c.fogmode;
    gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(c.detail);
    Render_ResetArena();
    // Hrz_DrawCloudLayer adds to the list that is open, so it has to be called between
    // Render_StartList and Render_CloseList; Hrz_Draw returns its own list.
    Render_StartList();
    Hrz_DrawCloudLayer(&view, &layer);
    const tRenderList list = Render_CloseList();
    int n = 0;
    for (tRenderNode* node = list.head; node; node = node->next, ++n) {
      ASSERT_EQ(node->type, kNodeStrip);
      EXPECT_EQ(reinterpret_cast<tStripNode*>(node)->flags, c.flags);
      EXPECT_EQ(reinterpret_cast<tStripNode*>(node)->count, 48);
    }
    EXPECT_EQ(n, c.strips);
  }
  // The game options are global too and are returned to their zero values for the tests that
  // follow.
  gGameOptions.graphics.fogmode = 0;
  gGameOptions.graphics.trackDetail = {};
}

// Files of random values for every key: the limits hold, the sky draws and nothing crashes.
TEST_F(SkyDraw, RandomValuesKeepTheLimits) {
  static const char* const kKeys[][2] = {
      {"strip", "hrzShouldDrawBlack"}, {"strip", "hrzMirror"},      {"strip", "hrzHasPMX"},
      {"strip", "hrzfRadius"},         {"strip", "hrzNumArts"},     {"strip", "hrzGouraudHeight"},
      {"strip", "hrzSunColor"},        {"strip", "hrzAngle"},       {"clouds", "cloudType"},
      {"clouds", "cloudBright"},       {"clouds", "cloudVariance"}, {"clouds", "cloudVisualHeight"},
      {"clouds", "cloudHeight"},       {"clouds", "cloudNimbus"},   {"clouds", "cloudRenderOrder"},
      {"clouds", "windSpeed"},         {"subclouds", "cloudType"},  {"lightning", "lightingInnerRadius"},
      {"fog", "fogNumRegions"},        {"fog", "fogDistance"},      {"fog region 0", "startSlice"},
      {"fog region 0", "centerSlice"}, {"fog region 0", "endSlice"}, {"fog region 0", "c_dist"},
      {"weather", "type"},             {"weather", "endSlice"},     {"light", "carshadow"},
      {"light", "lightRho"},           {"sun", "hasSun"},           {"sun", "radius"},
      {"sun", "inFront"},              {"sun", "rotates"}};
  static const char* const kValues[] = {"0", "1", "-1", "7", "250", "3000", "99999999999", "-2147483648",
                                        "0.5", "1e38", "nan", "inf", "[1,2", "[999,-5,3]", "[", "abc", "",
                                        "  12  ", "0x10"};
  // A fixed seed makes the same 40 files on every run, so a failure can be repeated. The generator
  // hands out its upper bits because the low bits of such a sequence repeat after a few steps.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  tRenderView view = View();
  for (int round = 0; round < 40; ++round) {
    std::string text;
    std::string section;
    for (const auto& key : kKeys) {
      // The header is written only when the section changes, and the assignment happens inside the
      // expression. Keys of one section must therefore stand together in kKeys, or the file would
      // hold the same section twice.
      if (section != key[0]) text += std::string("[") + (section = key[0]) + "]\n";
      text += std::string(key[1]) + "=" + kValues[next() % (sizeof kValues / sizeof *kValues)] + "\n";
    }
    Load(text);
    const tTrackEnv& e = gTrackEnv;
    ASSERT_GE(e.hrzNumArts, 1);
    ASSERT_LE(e.hrzNumArts, 8);
    ASSERT_LE(e.fogNumRegions, 31);
    ASSERT_GE(e.fogNumRegions, 0);
    // However the three slices are drawn, they must come out in order and within the ring's 0 to
    // 63, since the blending measures from one to the next.
    for (int i = 0; i < e.fogNumRegions; ++i) {
      const tFogRegion& r = e.fogRegions[i];
      ASSERT_TRUE(r.startSlice >= 0 && r.startSlice <= r.centerSlice && r.centerSlice <= r.endSlice &&
                  r.endSlice <= 63);
    }
    ASSERT_TRUE(e.lightRho >= 0.0f && e.lightRho <= 0.5f);
    ASSERT_TRUE(std::isfinite(e.hrzfRadius) && std::isfinite(e.radius));
    Render_ResetArena();
    Hrz_Draw(&view);
    // The tick runs on the same values, so the drifting layers are covered as well. Nothing is
    // freed between rounds: each load has to replace the one before.
    Hrz_Tick();
  }
}

// --- Clouds ---

TEST_F(Sky, NoCloudsLayerMeansNoLayerAtAll) {
  Load("[clouds]\ncloudType=0\n[subclouds]\ncloudType=1\ncloudBright=100\n");
  EXPECT_EQ(gTrackEnv.subclouds.cloudType, 0);
  EXPECT_EQ(gTrackEnv.subclouds.strips[1][0], 0u) << "nothing built";
}

TEST_F(Sky, WindScrollsAndWrapsOnlyARisingOffset) {
  Load(
      "[clouds]\ncloudType=1\nwindSpeed=1000\nwindDir=90\ncloudVariance=300\ncloudBright=200\ncloudUscale=0\n"
      "[subclouds]\ncloudType=1\nwindSpeed=-1000\nwindDir=90\n");
  tCloudLayer& c = gTrackEnv.clouds;
  // The variance is held to the brightness, 300 becoming 200, so a cell's brightness cannot be
  // taken below zero.
  EXPECT_EQ(c.cloudVariance, 200);
  EXPECT_EQ(c.texCoords[5 * 26].u, 2.5f) << "uscale 0 becomes 1: u = 0.5 x";
  Hrz_ResetSky();
  for (int tick = 1; tick <= 33; ++tick) Hrz_Tick();
  // A speed of 1000 moves the layer 0.03 a tick, so 33 ticks make 0.99. Direction 90 puts the
  // whole movement on V and leaves U at 0.
  EXPECT_NEAR(c.scrollV, 0.99f, 1e-4f);
  EXPECT_NEAR(c.scrollU, 0.0f, 1e-6f);
  Hrz_Tick();
  // The next step would give 1.02. The offset is set to 0 and does not keep the 0.02 left over.
  EXPECT_EQ(c.scrollV, 0.0f);
  EXPECT_NEAR(gTrackEnv.subclouds.scrollV, -1.02f, 1e-4f) << "a falling offset falls for ever";
}

TEST_F(Sky, DomeHeightsAndTheNimbusShift) {
  Load("[clouds]\ncloudType=1\ncloudYOffset=200\ncloudHeight=100\ncloudInvertNimbus=1\ncloudNimbus=1\n");
  tVector3 rim{3000, 0, 0}, centre{0, 0, 0};
  Hrz_CloudDomeHeight(&rim);
  Hrz_CloudDomeHeight(&centre);
  // The height is the offset plus the cloud height times a cosine whose angle grows to a quarter
  // turn at distance 3000. There the cosine is 0 and leaves 200; in the centre it is 1 and gives
  // 200 + 100 = 300.
  EXPECT_NEAR(rim.y, 200.0f, 1e-3f);
  EXPECT_EQ(centre.y, 300.0f);

  // A white variance map: every cell has brightness 255 and its colour, and rises by 50.
  tCloudLayer& c = gTrackEnv.clouds;
  c.varianceMapPresent = 1;
  for (uint32_t& v : c.variance) v = 0xFFFFFFFFu;
  // The map was changed after the load, so the layer has to be built again before its positions
  // and colours follow it.
  Hrz_BuildCloudLayer(&c);
  // Cells are stored by column, 26 to each, so this is row 3 of column 7, away from the middle
  // where errors in x and z could cancel.
  const int k = 3 + 26 * 7;
  const tVector3& p = c.positions[k];
  const float dome = 200.0f + 100.0f * MATH_cos(std::sqrt(p.x * p.x + p.z * p.z) * 0.25f * 0.00033333333f);
  EXPECT_NEAR(p.y, dome + 50.0f, 1e-3f);
  EXPECT_EQ(c.texCoords[k].colour, 0xFFFFFFFFu);
}

// Without a variance map each cell is a grey word, brightness in every byte; the random field
// varies from cell to cell.
TEST_F(Sky, CellsAreGreyWords) {
  // Variance as large as the brightness gives the random field its widest swing, so more than ten
  // different greys can be expected among the 676 cells.
  Load("[clouds]\ncloudType=1\ncloudBright=180\ncloudVariance=180\n");
  std::vector<uint32_t> seen;
  for (const tCloudTexCoord& t : gTrackEnv.clouds.texCoords) {
    EXPECT_EQ(t.colour, (t.colour & 0xFF) * 0x01010101u);
    if (std::find(seen.begin(), seen.end(), t.colour) == seen.end()) seen.push_back(t.colour);
  }
  EXPECT_GT(seen.size(), 10u);
}

TEST_F(Sky, BoltOverheadLightsTheCellsAroundTheCentre) {
  Load("[clouds]\ncloudType=2\ncloudBright=10\n");
  tCloudLayer& c = gTrackEnv.clouds;
  Hrz_SetCloudGlow(&c, {0.0f, 500.0f, 0.0f}, 200);
  // A bolt straight overhead, at x and z of 0, falls on cell 14, 14. One straight above has no
  // slant, so it must give the same column and row.
  EXPECT_EQ(c.glowColumn, 14);
  EXPECT_EQ(c.glowRow, 14);
  // Gives all projected vertices a known dark grey with half alpha, so the change made by the glow
  // can be seen exactly.
  for (tDriverVertex& v : c.projected) v.colour = 0x80101010u;
  Hrz_LightCloudLayer(&c);
  for (int x = 0; x < 26; ++x)
    for (int z = 0; z < 26; ++z) {
      const bool lit = x >= 13 && x <= 15 && z >= 13 && z <= 15;
      // The nine cells around the centre get the glow's 200, C8, in each colour channel. It
      // replaces the 10 that was there, as adding would give D8, and the alpha of 80 is kept. All
      // nine are equally bright; the cells beyond are untouched.
      EXPECT_EQ(c.projected[z + 26 * x].colour, lit ? 0x80C8C8C8u : 0x80101010u) << x << "," << z;
    }
}

}  // namespace
