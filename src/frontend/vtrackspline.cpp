/*
 * Turns a track's slices into a ribbon of four points per section, scales it to a fixed radius and
 * draws it turning inside the widget. SetLobby asks a module-wide source for the track and layout;
 * Build reads the track's file, BuildFromImage takes the same bytes from memory, and both end in
 * BuildSections, which fills the buffers. Paint transforms the points into the vertices at every
 * call, and OnTick only advances the spin. A request for the track and layout already held keeps
 * the ribbon.
 */
#include "frontend/vtrackspline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/clip.h"
#include "gui/fesystem.h"
#include "gui/gproperty.h"
#include "gui/gview.h"
#include "gui/gsystem.h"
#include "host/path.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/trsproj.h"
#include "shell/paths.h"
#include "track/frd.h"
#include "track/track.h"

// Counts the files Build has opened; a build that keeps the ribbon leaves it unchanged.
int32_t VTrackSpline::sFileReads = 0;

namespace {

// While this is null, SetLobby empties the widget and answers 0.
VTrackSplineLobbyFn gLobbySource = nullptr;
// One lobby for all widgets of this class that the idle hook serves.
uint32_t gIdleLobby = 0;

// Put together byte by byte, so neither alignment nor the host's byte order matters: 01 02 00 00
// gives 513.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

float LeFloat(const uint8_t* p) {
  const uint32_t bits = Le32(p);
  float f;
  // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
  // forbid.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

tVector3 LeVector(const uint8_t* p) { return {LeFloat(p), LeFloat(p + 4), LeFloat(p + 8)}; }

bool Is(const char* name, const char* own) { return name && std::strcmp(name, own) == 0; }

// The slice count of a header, or a build answer (negated) when the header is not a track's.
int32_t HeaderSlices(const uint8_t* header) {
  if (Le32(header) != kFrdMagic) return -kSplineNotTrack;
  const uint32_t count = Le32(header + kFrdSliceCountAt);
  if (count < static_cast<uint32_t>(kSplineMinSlices)) return -kSplineNotTrack;
  // Capped so that a huge count cannot turn negative and be taken for a build answer.
  return static_cast<int32_t>(std::min<uint32_t>(count, 0x7FFFFFFF));
}

// Closes the file on each early return of Build.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void VTrackSpline_SetLobbySource(VTrackSplineLobbyFn source) { gLobbySource = source; }

VTrackSpline::VTrackSpline(GUI* parent) : GWidget(parent) {}

VTrackSpline::~VTrackSpline() { Release(); }

int VTrackSpline::IsA(const char* name) const { return Is(name, "VTrackSpline") ? 1 : GWidget::IsA(name); }

// Breadth, depth, size and colours go into the ribbon when it is built, so new values show with
// the next real build; position and angles act at the next Paint.
int VTrackSpline::Load(GPropertyFile& file) {
  file.ReadVector("VTrackSpline.mPos", mPos, GVector());
  file.ReadFloat("VTrackSpline.mPitch", mPitch, 0.0f);
  file.ReadFloat("VTrackSpline.mRoll", mRoll, 0.0f);
  file.ReadFloat("VTrackSpline.mYaw", mYaw, 0.0f);
  file.ReadFloat("VTrackSpline.mDepth", mDepth, 20.0f);
  file.ReadFloat("VTrackSpline.mBreadth", mBreadth, 7.5f);
  file.ReadFloat("VTrackSpline.mDim", mDim, 40.0f);
  file.ReadColor("VTrackSpline.mPrimary", mPrimary, 0);
  file.ReadColor("VTrackSpline.mPrimaryFade", mPrimaryFade, 0);
  file.ReadColor("VTrackSpline.mSecondary", mSecondary, 0);
  file.ReadColor("VTrackSpline.mSecondaryFade", mSecondaryFade, 0);
  file.ReadFloat("VTrackSpline.mRotate", mRotate, 0.0f);
  return GWidget::Load(file);
}

int VTrackSpline::Save(GPropertyFile& file) {
  file.WriteVector("VTrackSpline.mPos", mPos, 2, GVector());
  file.WriteFloat("VTrackSpline.mPitch", mPitch, 2, 0.0f);
  file.WriteFloat("VTrackSpline.mRoll", mRoll, 2, 0.0f);
  file.WriteFloat("VTrackSpline.mYaw", mYaw, 2, 0.0f);
  file.WriteFloat("VTrackSpline.mDepth", mDepth, 2, 20.0f);
  file.WriteFloat("VTrackSpline.mBreadth", mBreadth, 2, 7.5f);
  file.WriteFloat("VTrackSpline.mDim", mDim, 2, 40.0f);
  file.WriteColor("VTrackSpline.mPrimary", mPrimary, 0);
  file.WriteColor("VTrackSpline.mPrimaryFade", mPrimaryFade, 0);
  file.WriteColor("VTrackSpline.mSecondary", mSecondary, 0);
  file.WriteColor("VTrackSpline.mSecondaryFade", mSecondaryFade, 0);
  file.WriteFloat("VTrackSpline.mRotate", mRotate, 2, 0.0f);
  return GWidget::Save(file);
}

// Clearing mV matters most, as Prepare and Paint take it as the sign that a ribbon exists. mLayout
// keeps its old words, which count for nothing while mV is null.
void VTrackSpline::Release() {
  MEM_free(mPoints);
  MEM_free(mV);
  MEM_free(mFaces);
  MEM_free(mClip);
  mPoints = nullptr;
  mV = nullptr;
  mFaces = nullptr;
  mClip = nullptr;
  mVertexCount = mQuadCount = 0;
  mTrackId = 0;
  mCoveredSlices = 0;
}

int32_t VTrackSpline::SetLobby(uint32_t lobbyId) {
  int32_t track = 0;
  int32_t layout[kSplineLayoutWords] = {};
  // The source fills in both track and layout; if it refuses, the old ribbon goes too.
  if (!gLobbySource || !gLobbySource(lobbyId, &track, layout)) {
    Release();
    return 0;
  }
  return Build(track, layout);
}

// Steps 1 and 2 of a build: 0 to go on reading, -1 when the ribbon stays as it is, else the answer.
int32_t VTrackSpline::Prepare(int32_t trackId, const int32_t* layout) {
  // Checked before anything is released, so a null layout leaves the current ribbon alone.
  if (!layout) return kSplineNoLayout;
  // Testing mV as well means that a build that failed is tried again for the same track and
  // layout.
  if (mV && trackId == mTrackId && std::equal(layout, layout + kSplineLayoutWords, mLayout)) return -1;
  // Released before the remaining checks, so an unknown track or a missing file leaves an empty
  // widget, not the previous track.
  Release();
  if (trackId == 0) return -1;
  if (!Track_GetFolder(trackId)) return kSplineUnknownTrack;
  return 0;
}

int32_t VTrackSpline::Build(int32_t trackId, const int32_t* layout) {
  const int32_t prepared = Prepare(trackId, layout);
  if (prepared) return prepared < 0 ? kSplineOk : prepared;
  // Prepare has already found the folder for this id; a null one could not be appended to the
  // string.
  const std::string path = host::ResolvePath(std::string(Paths_GetPath(2)) + Track_GetFolder(trackId) + "\\Tr.frd");
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return kSplineNoFile;
  ++sFileReads;
  uint8_t header[kSplineHeaderSize];
  if (std::fread(header, 1, sizeof header, file.f) != sizeof header) return kSplineReadFailed;
  const int32_t count = HeaderSlices(header);
  // HeaderSlices negates its answers to tell them from counts; this turns them back.
  if (count < 0) return -count;
  // The count comes from the file: it must fit in what the file holds before anything is allocated.
  if (std::fseek(file.f, 0, SEEK_END) != 0) return kSplineReadFailed;
  const long size = std::ftell(file.f);
  // The header was read in full, so the file is at least that long and the subtraction cannot
  // wrap. The product is made in 64 bits so that a large count cannot overflow it.
  if (size < 0 || static_cast<uint64_t>(count) * kSplineSliceSize > static_cast<uint64_t>(size) - kSplineHeaderSize)
    return kSplineReadFailed;
  if (std::fseek(file.f, kSplineHeaderSize, SEEK_SET) != 0) return kSplineReadFailed;
  auto* slices = static_cast<uint8_t*>(MEM_alloc("VTrackSpline.mSlices", count * kSplineSliceSize, 0));
  if (!slices) return kSplineNoMemory;
  if (std::fread(slices, kSplineSliceSize, static_cast<size_t>(count), file.f) != static_cast<size_t>(count)) {
    MEM_free(slices);
    return kSplineReadFailed;
  }
  std::fclose(file.f);
  // Cleared so that FileCloser does not close the file a second time.
  file.f = nullptr;
  const int32_t answer = BuildSections(trackId, layout, slices, count);
  MEM_free(slices);
  return answer;
}

// Takes the same steps as Build without looking up a folder. The image is only read during the
// call and stays the caller's.
int32_t VTrackSpline::BuildFromImage(int32_t trackId, const int32_t* layout, const void* image, size_t size) {
  if (!layout) return kSplineNoLayout;
  if (mV && trackId == mTrackId && std::equal(layout, layout + kSplineLayoutWords, mLayout)) return kSplineOk;
  Release();
  if (trackId == 0) return kSplineOk;
  const auto* bytes = static_cast<const uint8_t*>(image);
  if (!bytes || size < kSplineHeaderSize) return kSplineReadFailed;
  const int32_t count = HeaderSlices(bytes);
  if (count < 0) return -count;
  // The size was checked against the header above, so this subtraction cannot wrap.
  if (static_cast<uint64_t>(count) * kSplineSliceSize > size - kSplineHeaderSize) return kSplineReadFailed;
  return BuildSections(trackId, layout, bytes + kSplineHeaderSize, count);
}

int32_t VTrackSpline::BuildSections(int32_t trackId, const int32_t* layout, const uint8_t* slices, int32_t count) {
  // One section for every kSplineSliceStep slices; a remainder at the end is left out.
  const int32_t n = count / kSplineSliceStep;
  const bool pointToPoint = layout[0] != 0;
  const int32_t start = layout[1], end = layout[2];
  mVertexCount = 4 * n;
  // Three quads join each pair of neighbours, and a circuit needs three more to close. With 50
  // sections that is 147 for a point-to-point track and 150 for a circuit. It must match the quads
  // written below, since it sizes mFaces.
  mQuadCount = 3 * (n - 1) + (pointToPoint ? 0 : 3);
  mPoints = static_cast<tVector3*>(MEM_alloc("VTrackSpline.mPoints", mVertexCount * sizeof(tVector3), 0));
  mV = static_cast<tDriverVertex*>(MEM_alloc("VTrackSpline.mV", mVertexCount * sizeof(tDriverVertex), 0));
  mFaces = static_cast<uint32_t*>(MEM_alloc("VTrackSpline.mFaces", mQuadCount * 4 * sizeof(uint32_t), 0));
  mClip = static_cast<uint8_t*>(MEM_alloc("VTrackSpline.mClip", mVertexCount, 0));
  // Release also clears the counts, so a partly allocated ribbon is never drawn.
  if (!mPoints || !mV || !mFaces || !mClip) {
    Release();
    return kSplineNoMemory;
  }
  // Only the colours are set here; the other vertex fields start at zero.
  std::memset(mV, 0, mVertexCount * sizeof(tDriverVertex));

  // A circuit whose finish lies before its start wraps through slice 0: both ends are covered.
  const bool all = pointToPoint ? (start == 0 && end == 0) : start == end;
  const int32_t first = start / kSplineSliceStep, last = end / kSplineSliceStep;
  const float b = mBreadth;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* s = slices + static_cast<size_t>(i) * kSplineSliceStep * kSplineSliceSize;
    const tVector3 raw = LeVector(s);
    // The file's positions are divided by 16 before breadth and depth are applied, so those two
    // count in the reduced units.
    const tVector3 p{raw.x / 16.0f, raw.y / 16.0f, raw.z / 16.0f};
    const tVector3 lat = LeVector(s + 36);
    tVector3* q = mPoints + 4 * i;
    // The outer points lie a full breadth to each side and mDepth lower, the inner ones half a
    // breadth out at track height. With the defaults and a lateral vector of length 1, that is 7.5
    // out and 20 down against 3.75 out: a flat top with sloping sides.
    q[0] = {p.x - b * lat.x, p.y - b * lat.y - mDepth, p.z - b * lat.z};
    q[1] = {p.x - b / 2 * lat.x, p.y - b / 2 * lat.y, p.z - b / 2 * lat.z};
    q[2] = {p.x + b / 2 * lat.x, p.y + b / 2 * lat.y, p.z + b / 2 * lat.z};
    q[3] = {p.x + b * lat.x, p.y + b * lat.y - mDepth, p.z + b * lat.z};
    bool covered = all;
    // When a circuit wraps with first = 40 and last = 5 of 50 sections, sections 40 to 49 and 0 to
    // 5 are covered.
    if (!all) covered = end < start && !pointToPoint ? (i >= first || i <= last) : (i >= first && i <= last);
    const uint32_t inner = covered ? mPrimary : mSecondary, outer = covered ? mPrimaryFade : mSecondaryFade;
    tDriverVertex* v = mV + 4 * i;
    v[0].colour = v[3].colour = outer;
    v[1].colour = v[2].colour = inner;
  }

  uint32_t* f = mFaces;
  // Writes four vertex indexes and moves on, so the quads lie in mFaces in the order of the calls.
  auto quad = [&f](uint32_t a, uint32_t b2, uint32_t c, uint32_t d) {
    f[0] = a, f[1] = b2, f[2] = c, f[3] = d;
    f += 4;
  };
  for (int32_t i = 0; i + 1 < n; ++i) {
    const uint32_t k = 4 * static_cast<uint32_t>(i);
    // Section i has vertices 4i to 4i + 3 and the next one 4i + 4 to 4i + 7; the first quad is 0,
    // 4, 5, 1.
    quad(k, k + 4, k + 5, k + 1);
    quad(k + 1, k + 5, k + 6, k + 2);
    quad(k + 2, k + 6, k + 7, k + 3);
  }
  if (!pointToPoint) {
    // The last section lies over the first: the ring closes from the one before it to section 1.
    const uint32_t B = 4 * static_cast<uint32_t>(n - 2);
    // Vertices 4 to 7 are section 1. With 50 sections B is 192, and this quad is 192, 4, 5, 193.
    quad(B, 4, 5, B + 1);
    quad(B + 1, 5, 6, B + 2);
    quad(B + 2, 6, 7, B + 3);
  }

  // Fit: centred on the box of all points, the farthest point at mDim.
  tVector3 lo = mPoints[0], hi = mPoints[0];
  for (int32_t i = 1; i < mVertexCount; ++i) {
    const tVector3& q = mPoints[i];
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  const tVector3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  float r = 0.0f;
  for (int32_t i = 0; i < mVertexCount; ++i) {
    tVector3& q = mPoints[i];
    q = {q.x - centre.x, q.y - centre.y, q.z - centre.z};
    // The distance is taken after centring, so r is the radius of the whole ribbon about the
    // origin it turns around.
    r = std::max(r, std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z));
  }
  // r is zero when all points coincide, and the scale would then divide by zero.
  if (r != 0.0f) {
    // With the farthest point at 800 and mDim at 40, every point is scaled by 0.05.
    const float scale = mDim / r;
    for (int32_t i = 0; i < mVertexCount; ++i) mPoints[i] = {mPoints[i].x * scale, mPoints[i].y * scale, mPoints[i].z * scale};
  }

  // Kept for the next request, which is compared with these words and the track id.
  std::copy(layout, layout + kSplineLayoutWords, mLayout);
  mTrackId = trackId;
  // Counted in slices, not sections. A wrap from 700 to 100 on a track of 800 gives 100 - 700 +
  // 800 = 200.
  if (start == end)
    mCoveredSlices = count;
  else if (end > start)
    mCoveredSlices = end - start;
  else
    mCoveredSlices = end - start + count;
  return kSplineOk;
}

void VTrackSpline::Paint(GSystem* system) {
  // These tests come before any drawing state is changed, so the early returns have nothing to
  // restore.
  if (!mV || mVertexCount == 0 || !system) return;
  const GRect origin = system->GetOrigin();
  if (origin.width == 0 || origin.height == 0) return;
  if (!system->Command(1, 0, 0)) return;
  // The ribbon is seen through the widget: the projection is centred on it.
  const GRect screen = GVirtualToScreenRect(origin);
  Proj_Set(screen.left, screen.top, screen.width, screen.height, 90.0f, 0);

  // The transform writes one clip code per vertex into mClip, and the mesh call reads them. The
  // previous buffer is put back at the end because Release frees this one.
  uint8_t* previousCodes = TRANSFORM_setclipcodes(mClip);
  Draw_SetRenderState(kStateTexture, 0);
  tMatrix3 pitch, yawed, rotation;
  // Angles are kept in degrees and passed as fractions of a turn: 90 becomes 0.25. The spin adds
  // to the yaw.
  MATRIX_rotx(&pitch, mPitch * (1.0f / 360.0f));
  MATRIX_rotatey(&pitch, (mYaw + mSpin) * (1.0f / 360.0f), &yawed);
  MATRIX_rotatez(&yawed, mRoll * (1.0f / 360.0f), &rotation);
  const tVector3 translation{mPos.x, mPos.y, mPos.z};
  // The setters get pointers to local variables, so the old matrix and translation must be
  // restored before this function returns.
  const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&rotation);
  const tVector3* oldTranslation = TRANSFORM_settranslation(&translation);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  // The points are packed vectors, but the results go into larger vertices; the output stride
  // steps from one vertex to the next.
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, mVertexCount,
                     mPoints, mV);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  TRANSFORM_setmatrix(oldMatrix);
  TRANSFORM_settranslation(oldTranslation);
  Draw_SetSceneStates();
  Draw_SetRenderState(kStateBlend, 0);
  CLIP_drawquadmesh(mQuadCount, mV, mFaces, mClip);
  // What the front end's widgets draw with: the plain reset leaves blending off, and a box's
  // glyphs drawn after the ribbon came out as solid blocks.
  if (auto* frontEnd = dynamic_cast<FESystem*>(system))
    frontEnd->ResetWidgetStates();
  else
    Draw_ResetRenderStates();
  TRANSFORM_setclipcodes(previousCodes);
}

void VTrackSpline::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  // mRotate is in degrees a second: at 30, half a second adds 15.
  mSpin += GTicksToSeconds(elapsed) * mRotate;
}

// Only stores the id; the widgets take it up at their next idle event.
void VTrackSpline::SetIdleLobby(uint32_t lobbyId) { gIdleLobby = lobbyId; }
uint32_t VTrackSpline::GetIdleLobby() { return gIdleLobby; }

int VTrackSpline_IdleTrackSpline(GUI* widget, int32_t, GEventParam, GEventParam) {
  // The class is checked by name before the cast. Repeated idle events are cheap because an
  // unchanged track and layout keep the ribbon.
  if (widget && widget->IsA("VTrackSpline")) static_cast<VTrackSpline*>(widget)->SetLobby(gIdleLobby);
  return 0;
}

// Ties the idle event of this widget class to the function above.
static GEventHook gTrackSplineHooks[] = {
    {"VTrackSpline", "GEVENT_IDLE", GEVENT_IDLE, "VTrackSpline_IdleTrackSpline", VTrackSpline_IdleTrackSpline},
};
