// The track preview ribbon: its build answers, the rebuild rule, the covered colours and length,
// the fit, the spin, and the demo Oval's ribbon painted on the software driver.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/vtrackspline.h"
#include "gui/gclass.h"
#include "gui_fesystem/fe_fixture.h"
#include "support/paths.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kIn = 0xFF00FF00u, kInFade = 0xFF008000u, kOut = 0xFFFF0000u, kOutFade = 0xFF800000u;

// A track file of `count` slices on a circle of radius 160 (10 after the ribbon's ÷16), each
// slice's lateral vector pointing outwards. `declared` overrides the header's count.
std::vector<uint8_t> RingFile(int count, uint32_t magic = 0xFEEEEB19u, int declared = -1) {
  std::vector<uint8_t> bytes(kSplineHeaderSize + static_cast<size_t>(count) * kSplineSliceSize, 0);
  auto put = [&bytes](size_t at, const void* p, size_t n) { std::memcpy(bytes.data() + at, p, n); };
  put(0, &magic, 4);
  const uint32_t n = declared < 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(declared);
  put(48, &n, 4);
  for (int i = 0; i < count; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    const float pos[3] = {160.0f * std::cos(a), 0.0f, 160.0f * std::sin(a)};
    const float lat[3] = {std::cos(a), 0.0f, std::sin(a)};
    const size_t at = kSplineHeaderSize + static_cast<size_t>(i) * kSplineSliceSize;
    put(at, pos, 12);
    put(at + 36, lat, 12);
  }
  return bytes;
}

int gLobbyTrack = 0;
int32_t gLobbyLayout[kSplineLayoutWords] = {};
int LobbySource(uint32_t lobby, int32_t* track, int32_t layout[kSplineLayoutWords]) {
  if (lobby != 42) return 0;
  *track = gLobbyTrack;
  std::memcpy(layout, gLobbyLayout, sizeof gLobbyLayout);
  return 1;
}

class TrackSpline : public fetest::Test {
 protected:
  void SetUp() override {
    fetest::Test::SetUp();
    tracks_ = Path("Data/Tracks");
    for (const auto& [name, id] : {std::pair{"Ring", 7}, std::pair{"Bare", 8}}) {
      fs::create_directories(tracks_ + "/" + name);
      std::ofstream(tracks_ + "/" + name + "/info.ini") << "[basetrackdata]\nid=" << id << "\n";
    }
    Track_FreeList();
    ASSERT_EQ(Track_BuildList(), 2);
    VTrackSpline_SetLobbySource(LobbySource);
  }
  void TearDown() override {
    VTrackSpline_SetLobbySource(nullptr);
    Track_FreeList();
    fetest::Test::TearDown();
  }
  void WriteRing(const std::vector<uint8_t>& bytes) {
    std::ofstream(tracks_ + "/Ring/Tr.frd", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void Colour(VTrackSpline& s) {
    s.mPrimary = kIn, s.mPrimaryFade = kInFade, s.mSecondary = kOut, s.mSecondaryFade = kOutFade;
  }
  std::string tracks_;
};

TEST_F(TrackSpline, BuildAnswersItsCodesAndStaysEmptyOnEveryFailure) {
  const int32_t circuit[kSplineLayoutWords] = {};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool write;
    int track;
    int32_t answer;
  };
  std::vector<uint8_t> truncated = RingFile(64);
  truncated.resize(40);
  const Case cases[] = {
      {"track 0 leaves the preview empty", RingFile(64), true, 0, kSplineOk},
      {"an unlisted track", RingFile(64), true, 99, kSplineUnknownTrack},
      {"a listed track without its file", {}, false, 8, kSplineNoFile},
      {"another magic word", RingFile(64, 0x12345678u), true, 7, kSplineNotTrack},
      {"no slices", RingFile(0), true, 7, kSplineNotTrack},
      // Fewer than two sections make no quad: refused as no track.
      {"15 slices", RingFile(15), true, 7, kSplineNotTrack},
      {"a header cut short", truncated, true, 7, kSplineReadFailed},
      // A count the file cannot hold is refused before anything is allocated.
      {"a count past the file's end", RingFile(64, 0xFEEEEB19u, 0x7FFFFFF0), true, 7, kSplineReadFailed},
      {"a count one slice too many", RingFile(64, 0xFEEEEB19u, 65), true, 7, kSplineReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.write) WriteRing(c.file);
    VTrackSpline spline(nullptr);
    EXPECT_EQ(spline.Build(c.track, circuit), c.answer);
    EXPECT_EQ(spline.mV, nullptr);
    EXPECT_EQ(spline.mTrackId, 0);
  }
  VTrackSpline spline(nullptr);
  EXPECT_EQ(spline.Build(7, nullptr), kSplineNoLayout);
  WriteRing(RingFile(16));
  EXPECT_EQ(spline.Build(7, circuit), kSplineOk);
  EXPECT_EQ(spline.mVertexCount, 8);
  EXPECT_EQ(spline.mQuadCount, 6);  // one pair of sections and the circuit's closing three
}

TEST_F(TrackSpline, TheSameLobbyReadsTheFileOnceAndALayoutChangeRebuilds) {
  WriteRing(RingFile(480));
  gLobbyTrack = 7;
  std::memset(gLobbyLayout, 0, sizeof gLobbyLayout);
  VTrackSpline spline(nullptr);
  const int32_t reads = VTrackSpline::sFileReads;
  EXPECT_EQ(spline.SetLobby(42), kSplineOk);
  EXPECT_EQ(spline.SetLobby(42), kSplineOk);
  EXPECT_EQ(VTrackSpline::sFileReads, reads + 1);
  gLobbyLayout[6] = 3;  // any of the seven words
  EXPECT_EQ(spline.SetLobby(42), kSplineOk);
  EXPECT_EQ(VTrackSpline::sFileReads, reads + 2);
  EXPECT_EQ(spline.SetLobby(5), 0);  // unknown lobby: released
  EXPECT_EQ(spline.mV, nullptr);

  // The idle handler follows the module's lobby word.
  VTrackSpline::SetIdleLobby(42);
  VTrackSpline_IdleTrackSpline(&spline, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(spline.mTrackId, 7);
  VTrackSpline::SetIdleLobby(0);
  VTrackSpline_IdleTrackSpline(&spline, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(spline.mTrackId, 0);
}

TEST_F(TrackSpline, CoveredSectionsAndLength) {
  WriteRing(RingFile(480));
  struct Case {
    const char* what;
    int32_t p2p, start, end;
    int32_t covered;
    int firstIn, lastIn;  // covered sections, inclusive; -1: see wraps
    bool wraps;
  };
  const Case cases[] = {
      {"point to point 80..400", 1, 80, 400, 320, 10, 50, false},
      {"circuit start = end: all", 0, 96, 96, 480, 0, 59, false},
      {"point to point 0..0: all", 1, 0, 0, 480, 0, 59, false},
      // A circuit that passes slice 0 covers both ends of the slice order.
      {"circuit 400..80 wraps", 0, 400, 80, 160, 50, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VTrackSpline spline(nullptr);
    Colour(spline);
    const int32_t layout[kSplineLayoutWords] = {c.p2p, c.start, c.end};
    ASSERT_EQ(spline.Build(7, layout), kSplineOk);
    EXPECT_EQ(spline.mCoveredSlices, c.covered);
    ASSERT_EQ(spline.mVertexCount, 240);
    for (int i = 0; i < 60; ++i) {
      const bool in = c.wraps ? (i >= c.firstIn || i <= c.lastIn) : (i >= c.firstIn && i <= c.lastIn);
      const tDriverVertex* v = spline.mV + 4 * i;
      EXPECT_EQ(v[0].colour, in ? kInFade : kOutFade) << "section " << i;
      EXPECT_EQ(v[1].colour, in ? kIn : kOut) << "section " << i;
      EXPECT_EQ(v[2].colour, in ? kIn : kOut);
      EXPECT_EQ(v[3].colour, in ? kInFade : kOutFade);
    }
    EXPECT_EQ(spline.mQuadCount, c.p2p ? 3 * 59 : 3 * 60);
  }
}

TEST_F(TrackSpline, ACircuitOf3000SlicesFrom1000To200Covers2200) {
  WriteRing(RingFile(3000));
  VTrackSpline spline(nullptr);
  const int32_t layout[kSplineLayoutWords] = {0, 1000, 200};
  ASSERT_EQ(spline.Build(7, layout), kSplineOk);
  EXPECT_EQ(spline.mCoveredSlices, 2200);
}

TEST_F(TrackSpline, FacesFitAndSpin) {
  WriteRing(RingFile(32));  // four sections
  VTrackSpline spline(nullptr);
  spline.mDim = 50.0f;
  const int32_t layout[kSplineLayoutWords] = {};
  ASSERT_EQ(spline.Build(7, layout), kSplineOk);
  const std::vector<uint32_t> faces(spline.mFaces, spline.mFaces + 4 * spline.mQuadCount);
  const std::vector<uint32_t> expected = {0, 4, 5, 1, 1, 5, 6, 2, 2, 6, 7, 3,      // sections 0-1
                                          4, 8, 9, 5, 5, 9, 10, 6, 6, 10, 11, 7,   // 1-2
                                          8, 12, 13, 9, 9, 13, 14, 10, 10, 14, 15, 11,  // 2-3
                                          8, 4, 5, 9, 9, 5, 6, 10, 10, 6, 7, 11};  // closing: B = 8
  EXPECT_EQ(faces, expected);
  // The farthest point lies at mDim from the box's centre.
  float r = 0.0f;
  for (int i = 0; i < spline.mVertexCount; ++i) {
    const tVector3& p = spline.mPoints[i];
    r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  EXPECT_NEAR(r, 50.0f, 1e-3f);
  // The shoulders hang below the road.
  EXPECT_LT(spline.mPoints[0].y, spline.mPoints[1].y);

  spline.OnTick(128);  // one second at 128 Hz
  EXPECT_EQ(spline.mSpin, 0.0f);
  spline.mRotate = 90.0f;
  spline.OnTick(64);
  EXPECT_FLOAT_EQ(spline.mSpin, 45.0f);
}

TEST_F(TrackSpline, RegisteredWithItsDefaults) {
  GUI* made = GClassInfo::Create("VTrackSpline", nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsA("VTrackSpline"));
  delete made;
  VTrackSpline spline(nullptr);
  EXPECT_TRUE(spline.IsA("VTrackSpline"));
  EXPECT_TRUE(spline.IsA("GWidget"));
  EXPECT_FLOAT_EQ(spline.mDepth, 20.0f);
  EXPECT_FLOAT_EQ(spline.mBreadth, 7.5f);
  EXPECT_FLOAT_EQ(spline.mDim, 40.0f);
}

// The ribbon draws with the scene's states; the widgets drawn after it in the frame (a box's text
// above all, whose glyphs are alpha blended) find the front end's states again: blending normal
// (honouring alpha), depth off. Left with the ribbon's states, the OpenGL driver drew a box's
// glyphs as solid blocks.
TEST_F(TrackSpline, TheWidgetsDrawnAfterTheRibbonFindTheFrontEndsStates) {
  WriteRing(RingFile(32));
  GInterface root(nullptr);
  root.mBounds = GRect(0, 0, 800, 600);
  auto* spline = new VTrackSpline(&root);
  spline->mBounds = GRect(100, 100, 300, 300);
  spline->mPos = GVector(0.0f, 0.0f, 90.0f);
  const int32_t layout[kSplineLayoutWords] = {};
  ASSERT_EQ(spline->Build(7, layout), kSplineOk);
  system_->DrawWidgetTree(&root);  // the drawn rectangles the paint reads
  system_->BeginFrame();
  driver_.Clear();
  spline->Paint(system_);
  ASSERT_FALSE(driver_.calls.empty()) << "the ribbon was drawn";
  EXPECT_EQ(driver_.states[kStateBlend], 0) << "blending normal, by alpha";
  EXPECT_EQ(driver_.states[kStateDepthMode], 0) << "depth";
  system_->EndFrame();
}

// The demo Oval seen from above and behind, as the lobby page shows it, painted by the software
// driver.
class TrackSplinePicture : public fetest::SoftTest {};

TEST_F(TrackSplinePicture, TheOvalsRibbonMatchesItsReference) {
  fs::create_directories(Path("Data/Tracks"));
  fs::create_directory_symlink(testsupport::BuildDir() + "/demo/Data/Tracks/Oval", Path("Data/Tracks/Oval"));
  Track_FreeList();
  ASSERT_EQ(Track_BuildList(), 1);

  GInterface root(nullptr);
  StartScreen(root, 0xFF202830u);
  auto* spline = new VTrackSpline(&root);
  spline->mBounds = GRect(100, 150, 500, 400);
  spline->mPos = GVector(0.0f, 0.0f, 90.0f);
  spline->mPitch = 35.0f;
  // The demo Oval is small: deep shoulders and a wide road would hide its shape.
  spline->mDepth = 1.5f;
  spline->mBreadth = 2.5f;
  spline->mYaw = 20.0f;
  spline->mPrimary = 0xFFFFD040u;
  spline->mPrimaryFade = 0xFF806010u;
  spline->mSecondary = 0xFF4080FFu;
  spline->mSecondaryFade = 0xFF102040u;
  const int32_t layout[kSplineLayoutWords] = {0, 64, 200};
  ASSERT_EQ(spline->Build(1, layout), kSplineOk);
  ASSERT_GT(spline->mQuadCount, 0);
  root.BroadcastBegin();
  ExpectScreen(root, "../../frontend/ref/trackspline_oval.png");
  Track_FreeList();
}

}  // namespace
