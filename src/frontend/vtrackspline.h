// The small turning ribbon of a race track on the lobby and race-mode pages: every eighth road
// slice of the track file becomes a section of four points (two shoulders hanging below the
// road, the road's two edges), the part of the road the race covers in one pair of colours and
// the rest in another. Built once per track and layout; each frame only transforms the points
// and draws the quads through the clipper.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/peltro.h"
#include "gui/gwidget.h"
#include "platform/math.h"

// Build answers.
enum : int32_t {
  kSplineOk = 0,
  kSplineNoMemory = 1,
  kSplineNoLayout = 4,
  kSplineNoFile = 8,
  kSplineUnknownTrack = 9,
  kSplineReadFailed = 15,
  kSplineNotTrack = 16,
};

constexpr int kSplineLayoutWords = 7;  // point-to-point flag, start slice, end slice, then four more
constexpr int kSplineSliceSize = 84;
constexpr int kSplineHeaderSize = 56;
constexpr int kSplineSliceStep = 8;
// Fewer slices give fewer than two sections: no quad could be made.
constexpr int kSplineMinSlices = 2 * kSplineSliceStep;

// The track's lookup for a lobby, installed by the lobby screens: 1 with the lobby's track id and
// its seven layout words, 0 for an unknown lobby.
using VTrackSplineLobbyFn = int (*)(uint32_t lobbyId, int32_t* trackId, int32_t layout[kSplineLayoutWords]);
void VTrackSpline_SetLobbySource(VTrackSplineLobbyFn source);

class VTrackSpline : public GWidget {
 public:
  explicit VTrackSpline(GUI* parent);
  ~VTrackSpline() override;
  const char* GetClassName() const override { return "VTrackSpline"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;
  void OnTick(int32_t elapsed) override;

  int32_t SetLobby(uint32_t lobbyId);
  // layout: the seven layout words, or null (answers 4).
  int32_t Build(int32_t trackId, const int32_t* layout);
  // The same from a track file's bytes already in memory (the header and its slices).
  int32_t BuildFromImage(int32_t trackId, const int32_t* layout, const void* image, size_t size);
  void Release();
  // The lobby the idle handler keeps the ribbon on (0: none).
  static void SetIdleLobby(uint32_t lobbyId);
  static uint32_t GetIdleLobby();

  GVector mPos;
  float mPitch = 0.0f, mRoll = 0.0f, mYaw = 0.0f;
  float mDepth = 20.0f, mBreadth = 7.5f, mDim = 40.0f;
  uint32_t mPrimary = 0, mPrimaryFade = 0, mSecondary = 0, mSecondaryFade = 0;
  float mRotate = 0.0f;

  float mSpin = 0.0f;  // degrees
  int32_t mTrackId = 0;
  int32_t mLayout[kSplineLayoutWords] = {};
  int32_t mCoveredSlices = 0;  // road slices the race covers

  int32_t mVertexCount = 0, mQuadCount = 0;
  tVector3* mPoints = nullptr;     // four per section
  tDriverVertex* mV = nullptr;     // one per point
  uint32_t* mFaces = nullptr;      // four point indexes per quad
  uint8_t* mClip = nullptr;        // one clip code per point

  // Counts the track-file reads, for the tests of the rebuild rule.
  static int32_t sFileReads;

 private:
  int32_t Prepare(int32_t trackId, const int32_t* layout);
  int32_t BuildSections(int32_t trackId, const int32_t* layout, const uint8_t* slices, int32_t count);
};

int VTrackSpline_IdleTrackSpline(GUI* widget, int32_t type, GEventParam a, GEventParam b);
