// The front-end system's shapes, shape files, animations and cursor.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/loadshp.h"
#include "gui/fesystem.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "render/draw.h"
#include "render/dynamictex.h"
#include "shell/paths.h"

namespace {

// Handles 1, 5, 9 ... for shapes and 4, 8, 12 ... for animations, for the whole process.
int32_t gNextShape = 1;
// Shape handles leave 1 when divided by 4 and animation handles leave 0, so a handle of one kind
// is not found in the other's table.
int32_t gLastAnim = 0;

constexpr uint32_t kTrimBudget = 2097152;

// A picture's four-character code: the name's first four characters, blank-padded.
std::string Code(const char* name) {
  // "ab" becomes "ab" and two blanks, and "button" becomes "butt", so names that share their first
  // four characters mean the same picture.
  std::string code(name ? name : "", 0, 4);
  code.resize(4, ' ');
  return code;
}

// Callers join the file name straight onto this, so the path must bring its own trailing
// separator.
std::string ShapeFolder() { return Paths_GetPath(12); }

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Reads the rate from the picture's comment: "FPS: 12.5" gives 12.5. A picture without such a
// comment gives 0, which the animation code takes as having no rate.
float ScanFps(const uint8_t* picture) {
  const char* comment = picture ? SHAPE_comment(const_cast<uint8_t*>(picture)) : nullptr;
  float fps = 0.0f;
  if (!comment || std::sscanf(comment, "FPS: %f", &fps) != 1) return 0.0f;
  return fps;
}

// A binary search that needs the table in rising handle order. New entries go to the end with the
// next handle, and erasing one keeps the order of the rest.
template <class T>
T* ByHandle(const std::vector<T*>& table, int32_t handle) {
  auto it = std::lower_bound(table.begin(), table.end(), handle,
                             [](const T* item, int32_t h) { return item->mHandle < h; });
  return it != table.end() && (*it)->mHandle == handle ? *it : nullptr;
}

// One more reference on a table entry; its handle, or 0 for 0 or an unknown handle.
template <class T>
int32_t AddRefIn(const std::vector<T*>& table, int32_t handle) {
  T* item = handle ? ByHandle(table, handle) : nullptr;
  if (!item) return 0;
  ++item->mRefs;
  return handle;
}

// One reference less; the entry goes at 0. Unknown handles are ignored.
template <class T>
void ReleaseIn(std::vector<T*>& table, int32_t handle) {
  T* item = ByHandle(table, handle);
  if (!item || --item->mRefs > 0) return;
  // Taken out of the table before it is deleted, so the table holds no pointer to a deleted entry.
  table.erase(std::find(table.begin(), table.end(), item));
  delete item;
}

}  // namespace

void FEMeasurePicture(const uint8_t* picture, GRect* source, GPoint* hotSpot) {
  const tShapeView view{const_cast<uint8_t*>(picture)};
  const uint32_t position = view.position();
  // Signed 12-bit fields: x in bits 0-11, y in bits 16-27.
  auto signed12 = [](uint32_t v) { return static_cast<int32_t>((v & 0xFFF) ^ 0x800) - 0x800; };
  // The rectangle takes top before left, so the y field comes first. Flipping bit 11 and
  // subtracting 0x800 extends the sign: 0xFFF becomes 0x7FF - 0x800 = -1, and 0x005 becomes 0x805
  // - 0x800 = 5.
  if (source) *source = GRect(signed12(position >> 16), signed12(position), view.width(), view.height());
  if (hotSpot) *hotSpot = GPoint(view.centreX(), view.centreY());
}

// ---------------------------------------------------------------- shape files

FEShapeFile::~FEShapeFile() {
  if (mImage) MEM_free(mImage);
}

// Takes ownership of the image, whether it is kept or freed here. It overwrites mImage without
// freeing the old one, so it must run at most once on an object.
void FEShapeFile::Adopt(uint8_t* image, uint32_t size) {
  // A truncated or damaged file counts as unreadable: none of its pictures is found.
  if (image && !SHAPE_checkfile(image, size)) {
    MEM_free(image);
    image = nullptr;
  }
  mImage = image;
  mShapeCount = image ? SHAPE_count(image) : 0;
}

void FEShapeFile::Read(const char* path) {
  // The path is stored before the file is looked for. CachedFile therefore finds the entry again
  // even if the file was missing, and does not go back to the disk for it.
  mPath = path;
  if (FILE_sizequiet(path) < 0) return;
  TIMER_service(0);
  int64_t size = 0;
  auto* image = static_cast<uint8_t*>(FILE_loadsizequiet(path, &size, kMemHigh));
  Adopt(image, static_cast<uint32_t>(size));
}

void FEShapeFile::Copy(const void* data, uint32_t size) {
  auto* image = static_cast<uint8_t*>(MEM_alloc("shpfile", static_cast<int32_t>(size), kMemHigh));
  // If the allocation fails, the null image goes on to Adopt and leaves a file without pictures.
  if (image) std::memcpy(image, data, size);
  Adopt(image, size);
}

uint8_t* FEShapeFile::Find(const char* name) {
  // Counted even when the picture is not found; TrimShapeFiles drops the files with the lowest
  // counts first.
  ++mUses;
  return mImage ? SHAPE_find(mImage, Code(name).c_str()) : nullptr;
}

uint8_t* FEShapeFile::Picture(int32_t index) const { return mImage ? SHAPE_at(mImage, index) : nullptr; }

// Returns an entry even for a file that could not be read; Find on it then gives null. The cache
// owns the entry, so callers must not delete it or keep it past a trim.
FEShapeFile* FESystem::CachedFile(const char* path) {
  for (FEShapeFile* f : mShapeFiles)
    if (f->mPath.EqualsText(path)) return f;
  auto* f = new FEShapeFile;
  if (!f) return nullptr;
  f->Read(path);
  mShapeFiles.push_back(f);
  return f;
}

void FESystem::TrimShapeFiles(uint32_t budget) {
  // Needs its own branch, because entries without an image add nothing to the total and the loop
  // below would stop with them still in the list.
  if (budget == 0) {
    for (FEShapeFile* f : mShapeFiles) delete f;
    mShapeFiles.clear();
    return;
  }
  auto total = [this] {
    // Summed in 64 bits, so that many large images cannot wrap round to a small total.
    uint64_t sum = 0;
    for (const FEShapeFile* f : mShapeFiles) sum += f->mImage ? static_cast<uint32_t>(MEM_size(f->mImage)) : 0;
    return sum;
  };
  // The total is taken afresh after each removal. An entry without an image may go first if its
  // count is lowest; the sum then stays the same and the loop goes on. On equal counts the older
  // entry goes.
  while (!mShapeFiles.empty() && total() > budget) {
    auto least = std::min_element(mShapeFiles.begin(), mShapeFiles.end(),
                                  [](const FEShapeFile* a, const FEShapeFile* b) { return a->mUses < b->mUses; });
    delete *least;
    mShapeFiles.erase(least);
  }
}

// ---------------------------------------------------------------- shapes

FEShape::~FEShape() { DynTex_Free(&mTextures); }

FEShape* FESystem::ShapeOf(int32_t handle) const { return ByHandle(mShapes, handle); }
FEAnim* FESystem::AnimOf(int32_t handle) const { return ByHandle(mAnims, handle); }

// Hands the shape to the table with one reference, which belongs to the caller. Taking the handle
// and appending happen together, which keeps mShapes sorted for ByHandle. Without a picture the
// shape gets neither textures nor measures.
int32_t FESystem::AddShape(FEShape* shape, uint8_t* picture) {
  if (picture) {
    shape->mTextures = DynTex_Create(picture, mMaxTexture, mMinTexture);
    FEMeasurePicture(picture, &shape->mSource, &shape->mHotSpot);
  }
  shape->mHandle = gNextShape;
  gNextShape += 4;
  shape->mRefs = 1;
  mShapes.push_back(shape);
  return shape->mHandle;
}

// Takes names of the form "[file] picture": "[ menu ] okay" gives the file MENU and the picture
// okay. Missing or reversed brackets, or an empty part, give 0.
int32_t FESystem::LoadShape(const char* name) {
  if (!name || !*name) return 0;
  const std::string text(name);
  const size_t open = text.find('['), close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return 0;
  std::string file = Trim(text.substr(open + 1, close - open - 1));
  const std::string picture = Trim(text.substr(close + 1));
  for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (file.empty() || picture.empty()) return 0;
  // A shape loaded before is shared and gains a reference, so each successful call needs its own
  // ReleaseShape.
  for (FEShape* s : mShapes)
    if (s->mFileName.EqualsText(file.c_str()) && s->mShapeName.EqualsText(picture.c_str())) {
      ++s->mRefs;
      return s->mHandle;
    }
  FEShapeFile* f = CachedFile((ShapeFolder() + file + ".fsh").c_str());
  if (!f) return 0;
  uint8_t* found = f->Find(picture.c_str());
  if (!found) return 0;
  auto* shape = new FEShape;
  if (!shape) return 0;
  shape->mFileName = file.c_str();
  shape->mShapeName = picture.c_str();
  // Find has already counted one use, so a load that succeeds weighs two and one that fails weighs
  // one when the cache is trimmed.
  ++f->mUses;
  return AddShape(shape, found);
}

int32_t FESystem::CreateShape(const void* shapeImage, const char* name) {
  if (!shapeImage) return 0;
  // A known name returns the earlier shape with one more reference, and the image passed in is not
  // looked at. Only image names are compared, so shapes loaded from files do not match.
  if (name && *name)
    for (FEShape* s : mShapes)
      if (s->mImageName.EqualsText(name)) {
        ++s->mRefs;
        return s->mHandle;
      }
  auto* picture = static_cast<uint8_t*>(const_cast<void*>(shapeImage));
  // A picture that reports 0 bits per pixel is refused before anything is built.
  if (!SHAPE_bpp(picture)) return 0;
  auto* shape = new FEShape;
  if (!shape) return 0;
  shape->mImageName = name ? name : "";
  return AddShape(shape, picture);
}

int32_t FESystem::AddRefShape(int32_t shape) { return AddRefIn(mShapes, shape); }

GString FESystem::GetShapeName(int32_t shape) {
  const FEShape* s = ShapeOf(shape);
  // Shapes made from an image or an animation frame have no file name and give an empty string.
  // The others give a text that LoadShape accepts again.
  if (!s || s->mFileName.GetLength() == 0 || s->mShapeName.GetLength() == 0) return GString("");
  GString out("[");
  out += s->mFileName;
  out.Append("] ");
  out += s->mShapeName;
  return out;
}

int FESystem::GetShapeSize(int32_t shape, GRect* source, GPoint* hotSpot) {
  const FEShape* s = shape ? ShapeOf(shape) : nullptr;
  if (!s) return 0;
  if (source) *source = s->mSource;
  if (hotSpot) *hotSpot = s->mHotSpot;
  return 1;
}

void FESystem::ReleaseShape(int32_t shape) { ReleaseIn(mShapes, shape); }

void FESystem::FlushCaches() {
  // Deletes the shapes whatever their reference counts, so handles held elsewhere stop being
  // found. They do not come to mean other shapes, as gNextShape goes on rising.
  for (FEShape* s : mShapes) delete s;
  mShapes.clear();
  // The cursor's handles are gone with the shapes; the reload below must not release them.
  std::memset(mCursors, 0, sizeof(mCursors));
  Draw_EndFrame();
  LoadCursors();
}

int32_t FESystem::GetCacheCount(uint32_t mask) const {
  int32_t n = 0;
  if (mask & FECACHE_SHAPES) n += static_cast<int32_t>(mShapes.size());
  if (mask & FECACHE_SHAPEFILES) n += static_cast<int32_t>(mShapeFiles.size());
  if (mask & FECACHE_ANIMS) n += static_cast<int32_t>(mAnims.size());
  if (mask & FECACHE_FONTS) n += static_cast<int32_t>(mFonts.size());
  if (mask & FECACHE_PALETTES) n += static_cast<int32_t>(mPalettes.size());
  return n;
}

// ---------------------------------------------------------------- enumeration

void FESystem::EnumShapesInFile(const char* file, GEnumShapeFn callback, void* a, void* user) {
  if (!file || !callback) return;
  // Loaded apart from the cache and freed at the end, so the pointers given to the callback are
  // valid only during the call.
  uint8_t* image = SHAPE_loadfilequiet((ShapeFolder() + file + ".fsh").c_str(), 16);
  if (!image) return;
  const int count = SHAPE_count(image);
  for (int i = 0; i < count; ++i) callback(SHAPE_at(image, i), image, i, a, user);
  MEM_free(image);
}

// Lists the shape folder by path: the process's current directory is never changed.
void FESystem::EnumFsh(GEnumFileFn callback, void* a, void* user) {
  if (!callback) return;
  FindRecord record{};
  int32_t index = 0;
  for (int more = FILE_findfirst((ShapeFolder() + "*.fsh").c_str(), &record); more; more = FILE_findnext(&record)) {
    if (!(record.attributes & (0x20 | kFindNormal))) continue;
    std::string name(record.name);
    // Cuts at the last dot, so "a.b.fsh" is listed as "a.b".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    callback(name.c_str(), index++, a, user);
  }
  FILE_findclose(&record);
}

void FESystem::EnumShapeFiles(GEnumFileFn callback, void* a, void* user) { EnumFsh(callback, a, user); }
void FESystem::EnumAnimFiles(GEnumFileFn callback, void* a, void* user) { EnumFsh(callback, a, user); }

// ---------------------------------------------------------------- animations

namespace {

int32_t AddAnim(std::vector<FEAnim*>& table, FEAnim* anim, const char* name) {
  anim->mName = name ? name : "";
  gLastAnim += 4;
  anim->mHandle = gLastAnim;
  anim->mRefs = 1;
  anim->mHasFrameRate = 0;
  // Stops at the first picture that carries a rate. The result lets GetAnimFPS answer 0 without
  // reading comments for animations that have none.
  for (int32_t i = 0; i < anim->mShapeCount && !anim->mHasFrameRate; ++i)
    anim->mHasFrameRate = ScanFps(anim->Picture(i)) != 0.0f;
  table.push_back(anim);
  return anim->mHandle;
}

}  // namespace

int32_t FESystem::LoadAnim(const char* name) {
  if (!name || !*name) return 0;
  for (FEAnim* a : mAnims)
    if (a->mName.EqualsText(name)) {
      ++a->mRefs;
      return a->mHandle;
    }
  const std::string path = ShapeFolder() + name + ".fsh";
  // A missing file gives 0, but one that exists and cannot be used still makes an animation, with
  // no frames.
  if (!FILE_exists(path.c_str())) return 0;
  auto* anim = new FEAnim;
  if (!anim) return 0;
  // The animation reads its own image rather than going through CachedFile, so trimming the shape
  // files does not touch it.
  anim->Read(path.c_str());
  return AddAnim(mAnims, anim, name);
}

int32_t FESystem::CreateAnim(const void* fileImage, uint32_t size, const char* name) {
  if (!fileImage || !size) return 0;
  if (name && *name)
    for (FEAnim* a : mAnims)
      if (a->mName.EqualsText(name)) {
        ++a->mRefs;
        return a->mHandle;
      }
  auto* anim = new FEAnim;
  if (!anim) return 0;
  // The bytes are copied, so the caller may free its own buffer after this call.
  anim->Copy(fileImage, size);
  return AddAnim(mAnims, anim, name);
}

int32_t FESystem::AddRefAnim(int32_t anim) { return AddRefIn(mAnims, anim); }
void FESystem::ReleaseAnim(int32_t anim) { ReleaseIn(mAnims, anim); }

GString FESystem::GetAnimName(int32_t anim) {
  const FEAnim* a = AnimOf(anim);
  return a ? a->mName : GString("");
}

int FESystem::GetAnimFrameCount(int32_t anim, int32_t* count) {
  const FEAnim* a = AnimOf(anim);
  if (!a) return 0;
  if (count) *count = a->mShapeCount;
  return 1;
}

int32_t FESystem::GetAnimFrame(int32_t anim, int32_t frame) {
  FEAnim* a = AnimOf(anim);
  if (!a || frame < 0 || frame >= a->mShapeCount || !a->mImage) return 0;
  uint8_t* picture = a->Picture(frame);
  if (!picture) return 0;
  auto* shape = new FEShape;
  if (!shape) return 0;
  // Marks the shape as a frame of this animation, which SetAnimFrame and IsAnimFrame check. Each
  // call makes a new shape, so two users can show different frames of one animation.
  shape->mAnim = anim;
  ++a->mUses;
  return AddShape(shape, picture);
}

int FESystem::SetAnimFrame(int32_t anim, int32_t frameShape, int32_t frame) {
  if (!anim || !frameShape) return GERR_BADARGS;
  FEAnim* a = AnimOf(anim);
  if (!a) return GERR_NOTFOUND;
  if (frame < 0 || frame >= a->mShapeCount) return GERR_RANGE;
  FEShape* s = ShapeOf(frameShape);
  if (!s) return GERR_NOTFOUND;
  // Only a shape that GetAnimFrame made from this same animation may be turned.
  if (s->mAnim != anim) return GERR_BADARGS;
  uint8_t* picture = a->Picture(frame);
  if (!picture) return GERR_NOTFOUND;
  ++a->mUses;
  // The textures are updated in place where possible; if there are none or the update is refused,
  // they are freed and made again. The shape keeps its handle in both cases.
  if (!s->mTextures || !DynTex_Update(s->mTextures, picture)) {
    DynTex_Free(&s->mTextures);
    s->mTextures = DynTex_Create(picture, mMaxTexture, mMinTexture);
  }
  // Measured again because frames may differ in size and hot spot.
  FEMeasurePicture(picture, &s->mSource, &s->mHotSpot);
  // A frame shape belongs to the one animation reference that turns it; other references made
  // with AddRefShape stay, so that none of their holders loses the shape.
  return GERR_NONE;
}

// Returns the index of the first match, GERR_BADARGS for a zero handle or a null name, and -1 when
// the animation or the frame is not found.
int32_t FESystem::FindAnimFrame(int32_t anim, const char* frameName) {
  if (!anim || !frameName) return GERR_BADARGS;
  FEAnim* a = AnimOf(anim);
  if (!a || !*frameName) return -1;
  ++a->mUses;
  if (!a->mImage) return -1;
  const std::string code = Code(frameName);
  for (int32_t i = 0; i < a->mShapeCount; ++i) {
    uint32_t word = 0;
    SHAPE_getname(a->mImage, i, &word);
    char name[4];
    // The name is packed with its first character in the lowest byte: 0x64636261 unpacks to
    // "abcd". It has no terminator, hence the memcmp over four bytes.
    for (int k = 0; k < 4; ++k) name[k] = static_cast<char>(word >> (8 * k));
    if (std::memcmp(name, code.data(), 4) == 0) return i;
  }
  return -1;
}

int FESystem::IsAnimFrame(int32_t anim, int32_t shape) {
  if (!anim || !shape) return 0;
  const FEShape* s = ShapeOf(shape);
  return s && s->mAnim == anim ? 1 : 0;
}

float FESystem::GetAnimFPS(int32_t anim, int32_t frame) {
  const FEAnim* a = AnimOf(anim);
  if (!a || !a->mHasFrameRate || frame < 0 || frame >= a->mShapeCount || !a->mImage) return 0.0f;
  return ScanFps(a->Picture(frame));
}

// ---------------------------------------------------------------- cursor

int32_t FESystem::SetCursor(int32_t kind) {
  const int32_t before = mCursorKind;
  mCursorKind = kind;
  return before;
}

int32_t FESystem::GetCursor() { return mCursorKind; }

// A counter, not a switch: after two hides it takes two shows to get back. DrawCursor draws only
// while it is above 0.
int32_t FESystem::ShowCursor(int show) { return mCursorShow += show ? 1 : -1; }

GSize FESystem::GetCursorSize(int32_t) {
  float sx;
  GGetViewFactors(&sx, nullptr, nullptr, nullptr);
  // Divides the view factor out of 32: a factor of 2 gives 16, and 1.5 gives 21.33, rounded to 21.
  const int32_t side = static_cast<int32_t>(std::lround(32.0f * (1.0f / sx)));
  return GSize(side, side);
}

void FESystem::LoadCursors() {
  for (int k = 0; k < 16; ++k)
    for (int f = 0; f < 10; ++f) {
      if (mCursors[k][f]) ReleaseShape(mCursors[k][f]);
      char name[32];
      // Kind 3 and frame 7 give "[+Cursor] c037". The picture name is exactly the four characters
      // that Code keeps, so more than a hundred kinds or ten frames would not fit this pattern.
      std::snprintf(name, sizeof name, "[+Cursor] c%02d%d", k, f);
      mCursors[k][f] = LoadShape(name);
    }
}

void FESystem::DrawCursor() {
  // With kind 0 or a hidden cursor the tool tip is not drawn either.
  if (mCursorKind == 0 || mCursorShow <= 0) return;
  const GPoint p = GGetCursorPos();
  const int32_t t = gplat::TIMER_getticks();
  // Steps the frame once more than 0.05 seconds have passed, so the speed does not follow the
  // drawing rate. The first draw steps at once, as there is no earlier tick to compare with.
  if (!mCursorStepped || t > mCursorTick + GSecondsToTicks(0.05f)) {
    ++mCursorFrame;
    mCursorStepped = true;
    mCursorTick = t;
  }
  mCursorFrame %= 10;
  if (mCursorKind >= 1 && mCursorKind <= 16) {
    const int32_t* row = mCursors[mCursorKind - 1];
    // An empty slot sends the animation back to its start, so a cursor with four pictures runs 0
    // to 3 and then meets the empty slot 4.
    if (!row[mCursorFrame]) mCursorFrame = 0;
    GRect source;
    GPoint hot;
    if (GetShapeSize(row[mCursorFrame], &source, &hot)) {
      const GColor white(0xffffffffu);
      // The hot spot is subtracted so that it lands on the pointer: a pointer at x 100 with a hot
      // spot at 8 puts the left edge at 92.
      DrawShape(row[mCursorFrame], GRect(p.y - hot.y, p.x - hot.x, source.width, source.height), &white, 0);
    }
  }
  DrawToolTip();
}
