/*
 * Puts functions of its own into the PELTRO entry slots, so that code which draws through them
 * leaves a record instead of a picture. Each call goes by way of Log into the call list of the
 * driver gActive points to; draw calls also copy their vertices, and texture and state calls keep
 * just enough for later calls to be answered consistently. The constructor saves the slots before
 * it fills them and the destructor puts them back, so drivers can be nested but must end in the
 * reverse order of their making. Answers are success unless the test has set a failure, a limit or
 * a refusal on the driver.
 */
#include "support/recording_driver.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "drivers/contract.h"
#include "graphics/set3d.h"

namespace recdriver {
namespace {

// The slots are plain function pointers with no room for an object, so the functions find their
// driver here. Log, Fails and Record accept null; functions that read the driver directly need a
// living one.
RecordingDriver* gActive = nullptr;
// What each living driver found when it took the slots, in the order they were made: a benchmark
// may keep one in a set-up shared by the whole program while others come and go inside its life,
// and each must put back what it found (one list for all left the slots pointing here with no
// driver, and the graphics shutdown at exit called into nothing).
struct Taken {
  RecordingDriver* driver;
  // What gActive was before this driver, null for the outermost one.
  RecordingDriver* previous;
  // In the order of PELTRO_entries(), which the destructor relies on when it writes them back.
  std::vector<PeltroAnyFn> slots;
};
std::vector<Taken> gTaken;

// Arguments are cast to whole numbers: pointers go through Ptr first, and a fraction has to be
// scaled by the caller or it is cut off.
template <typename... A>
void Log(const char* entry, A... args) {
  if (gActive && gActive->logging) gActive->calls.push_back(Call{entry, {static_cast<intptr_t>(args)...}});
}

bool Logging() { return gActive && gActive->logging; }
// Works by name and only for the entries that ask; adding another name to the set changes no
// answer.
bool Fails(const char* entry) { return gActive && gActive->failing.count(entry) != 0; }

// Copies the vertices at the time of the call, since the caller may reuse its buffer before the
// test looks. The texture selected at that moment is kept with them.
void Record(const char* entry, std::initializer_list<const void*> vertices) {
  if (!Logging()) return;
  RecordingDriver::Primitive p{entry, {}, gActive->selected};
  for (const void* v : vertices) p.v.push_back(*static_cast<const tDriverVertex*>(v));
  gActive->drawn.push_back(std::move(p));
}

intptr_t Ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

const tDriverInfo* About() {
  Log("about");
  return &gActive->info;
}
// The comma form used from here on logs first and then yields the answer to its right.
int32_t Is() { return Log("is"), 100; }
int32_t Init() { return Log("init"), 1; }
int32_t Restore() { return Log("restore"), 1; }
int32_t SelectDisplay(int32_t n) { return Log("selectdisplay", n), 1; }
// A mode listed in failingModes is refused with 0, but the attempt is still logged.
int32_t SetVideoMode(int32_t mode, int32_t buffers, int32_t depth) {
  return Log("setvideomode", mode, buffers, depth), gActive->failingModes.count(mode) ? 0 : 1;
}
int32_t Window(int32_t n) { return Log("window", n), 1; }
tDriverLock* LockWindow() { return Log("lockwindow"), nullptr; }
int32_t UnlockWindow(tDriverLock* lock) { return Log("unlockwindow", Ptr(lock)), 1; }
int32_t ClearWindow() { return Log("clearwindow"), 1; }
int32_t FlushWindow() { return Log("flushwindow"), 1; }
int32_t PageFlip() { return Log("pageflip"), 1; }
int32_t Sync(int32_t n) { return Log("sync", n), 1; }
int32_t Clip(int32_t l, int32_t t, int32_t r, int32_t b) { return Log("clip", l, t, r, b), 1; }
// The device: every operation logged as "device.<name>"; targets are texture handles.
int32_t DevTargetFormat() { return Log("device.targetFormat"), kTexArgb8888; }
int32_t DevCheckTargetFormat(int32_t format, int32_t depth) {
  return Log("device.checkTargetFormat", format, depth), format == kTexArgb8888 || format == kTexRgb565;
}
// Targets take their numbers from the same counter as textures, so no number stands for both. A
// refused target uses up no number and none of them counts against textureSlots.
void* DevCreateTarget(int32_t w, int32_t h, int32_t format, int32_t depth) {
  Log("device.createTarget", w, h, format, depth);
  if (Fails("device.createTarget")) return nullptr;
  return RecordingDriver::Handle(gActive->nextTexture++);
}
int32_t DevSetTarget(void* t) {
  return Log("device.setTarget", t ? RecordingDriver::Number(t) : 0), Fails("device.setTarget") ? 0 : 1;
}
// Null even after a target was set: the driver does not remember it.
void* DevGetTarget() { return Log("device.getTarget"), nullptr; }
int32_t DevBeginScene() { return Log("device.beginScene"), Fails("device.beginScene") ? 0 : 1; }
int32_t DevEndScene() { return Log("device.endScene"), 1; }
// The depth is logged in thousandths, so 0.5 appears as 500 and 1.0 as 1000.
int32_t DevClear(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
  return Log("device.clear", x, y, w, h, flags, colour, static_cast<intptr_t>(depth * 1000.0f), stencil), 1;
}
// Only stage 0 is accepted; a higher stage is logged and answered with 0.
int32_t DevSetTexture(int32_t stage, void* t) {
  return Log("device.setTexture", stage, t ? RecordingDriver::Number(t) : 0), stage == 0 && !Fails("device.setTexture");
}
// The matrix is really computed, because callers go on to use it; the bounds are fractions and are
// left out of the log.
void DevOrtho(float out[16], float l, float r, float b, float t, float zn, float zf) {
  Log("device.orthoOffCenterRH");
  drivers::OrthoOffCenterRH(out, l, r, b, t, zn, zf);
}
// Filled by position: the order must follow the fields of tPeltroDevice.
tPeltroDevice gDevice = {kPeltroDeviceVersion, static_cast<int32_t>(sizeof(tPeltroDevice)), DevTargetFormat,
                         DevCheckTargetFormat, DevCreateTarget, DevSetTarget, DevGetTarget, DevBeginScene,
                         DevEndScene, DevClear, DevSetTexture, DevOrtho};

int32_t SetState(int32_t state, intptr_t value) {
  Log("setstate", state, value);
  // For this state the value is the address of a pointer to fill in, not a setting, so it is not
  // kept in states. With the device switched off the pointer is set to null and the answer is 0.
  if (state == kStateDevice) {
    if (value) *reinterpret_cast<tPeltroDevice**>(value) = gActive->device ? &gDevice : nullptr;
    return gActive->device && value ? 1 : 0;
  }
  // A state with a zero answer is refused and keeps its former value; one without an entry is
  // accepted.
  auto answer = gActive->stateAnswers.find(state);
  if (answer != gActive->stateAnswers.end() && !answer->second) return 0;
  gActive->states[state] = value;
  return 1;
}
// A state never set reads as 0, just like one set to 0.
intptr_t GetState(int32_t state) {
  Log("getstate", state);
  auto it = gActive->states.find(state);
  return it == gActive->states.end() ? 0 : it->second;
}
void* TAlloc(int32_t w, int32_t h, int32_t format, int32_t kind, int32_t mips) {
  Log("talloc", w, h, format, kind, mips);
  // A negative textureSlots means no limit. With 2 slots and 2 live textures the third request
  // gets null, and succeeds again after one tfree.
  if (gActive->textureSlots >= 0 && gActive->liveTextures >= gActive->textureSlots) return nullptr;
  ++gActive->liveTextures;
  // Bits per pixel, indexed by the texture format.
  const int bits[] = {0, 4, 8, 16, 16, 24, 32, 16, 8, 16, 32, 16};
  // The size of the top level only: 64 x 32 in format 3 is 64 * 32 * 16 / 8 = 4096 bytes. A format
  // outside the table counts as 0 bytes, so its uploads are kept empty.
  gActive->textureBytes[gActive->nextTexture] =
      format >= 0 && format < 12 ? static_cast<size_t>(w) * h * bits[format] / 8 : 0;
  return RecordingDriver::Handle(gActive->nextTexture++);
}
int32_t TUpdate(void* texture, const void* pixels, const void* palette) {
  uint32_t first = 0;
  // The first four bytes serve as a fingerprint in the log, so pixels must hold at least four,
  // however small the texture.
  if (pixels) std::memcpy(&first, pixels, 4);
  Log("tupdate", RecordingDriver::Number(texture), first, Ptr(palette));
  const auto size = gActive->textureBytes.find(RecordingDriver::Number(texture));
  // Copies as many bytes as talloc worked out, which the caller's buffer must hold. A later upload
  // replaces the earlier one, and a handle that talloc did not give out stores nothing.
  if (pixels && size != gActive->textureBytes.end()) {
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    gActive->uploads[RecordingDriver::Number(texture)].assign(bytes, bytes + size->second);
  }
  return 1;
}
int32_t TUpdateRect(void* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g,
                    intptr_t h) {
  return Log("tupdaterect", RecordingDriver::Number(t), a, b, c, d, e, f, g, h), 1;
}
// Only the count drops; the uploads stay, so a test can still look at them afterwards.
int32_t TFree(void* t) {
  Log("tfree", RecordingDriver::Number(t));
  --gActive->liveTextures;
  return 1;
}
// The numbering goes on from where it was, so old handles are not given out again.
int32_t TReset() {
  Log("treset");
  gActive->liveTextures = 0;
  return 1;
}
int32_t SetTexture(void* t) {
  Log("settexture", t ? RecordingDriver::Number(t) : 0);
  // Keeps the handle itself, 0 for none, while the log holds its number.
  gActive->selected = Ptr(t);
  return 1;
}
int32_t ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, void* b, int32_t s) {
  Log("readrect", x, y, w, h, Ptr(b), s);
  // The smaller of what the test supplied and what the rectangle needs: 4 x 2 at 2 bytes per pixel
  // needs 16, but with 10 supplied only 10 are written and the rest of the buffer stays untouched.
  // Rows are packed without gaps.
  const size_t n = std::min(gActive->readBytes.size(), static_cast<size_t>(w) * h * gActive->readBytesPerPixel);
  if (b && n) std::memcpy(b, gActive->readBytes.data(), n);
  return gActive->readAnswer;
}
int32_t WriteRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* b, int32_t s) {
  return Log("writerect", x, y, w, h, Ptr(b), s), 1;
}
int32_t ReadRect20(int32_t x, int32_t y, int32_t w, int32_t h, void* b) { return Log("readrect20", x, y, w, h, Ptr(b)), 1; }
int32_t WriteRect20(int32_t x, int32_t y, int32_t w, int32_t h, const void* b) {
  return Log("writerect20", x, y, w, h, Ptr(b)), 1;
}
int32_t DrawPoint(const void* a) { return Log("drawpoint", Ptr(a)), Record("drawpoint", {a}), 1; }
int32_t DrawLine(const void* a, const void* b) { return Log("drawline", Ptr(a), Ptr(b)), Record("drawline", {a, b}), 1; }
int32_t DrawTri(const void* a, const void* b, const void* c) {
  return Log("drawtri", Ptr(a), Ptr(b), Ptr(c)), Record("drawtri", {a, b, c}), 1;
}
int32_t DrawQuad(const void* a, const void* b, const void* c, const void* d) {
  return Log("drawquad", Ptr(a), Ptr(b), Ptr(c), Ptr(d)), Record("drawquad", {a, b, c, d}), 1;
}
// Index n of an array of 32-bit entries (the quad meshes), or at the width state 70 sets.
int32_t Index(const void* indices, int n) {
  uint32_t v;
  // Copied rather than dereferenced, since the index buffer need not be aligned.
  std::memcpy(&v, static_cast<const uint8_t*>(indices) + 4 * n, 4);
  return static_cast<int32_t>(v);
}
int32_t IndexAtWidth(const void* indices, int n) {
  auto it = gActive->states.find(kStateIndexWidth);
  // Only the value 2 selects 16-bit indices; unset or anything else means 32-bit.
  if (it == gActive->states.end() || it->second != 2) return Index(indices, n);
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(indices) + 2 * n, 2);
  return v;
}
// The vertices a mesh call draws: `per` indices for each of `count` primitives, `step` apart
// (a fan repeats its first index before each pair).
void RecordMesh(const char* entry, int32_t count, const void* v, const void* i, int per, int step, bool fan) {
  // An empty mesh leaves no primitive, though its call is already in the log.
  if (!Logging() || count <= 0) return;
  RecordingDriver::Primitive p{entry, {}, gActive->selected};
  const auto* vertices = static_cast<const tDriverVertex*>(v);
  for (int k = 0; k < count; ++k) {
    if (fan) {
      // Two triangles of a fan give the indices 0 1 2 and 0 2 3.
      for (int j : {0, k + 1, k + 2}) p.v.push_back(vertices[IndexAtWidth(i, j)]);
      continue;
    }
    // With 3 indices and step 1, two strip triangles give 0 1 2 and 1 2 3; with step 3 they give 0
    // 1 2 and 3 4 5.
    for (int j = 0; j < per; ++j) p.v.push_back(vertices[IndexAtWidth(i, k * step + j)]);
  }
  gActive->drawn.push_back(std::move(p));
}
// Recorded twice: as one primitive with all its vertices, and as a separate Quad for each four
// indices.
int32_t DrawQuadMesh(int32_t count, const void* v, const void* i) {
  Log("drawquadmesh", count, Ptr(v), Ptr(i));
  if (!Logging()) return 1;
  RecordMesh("drawquadmesh", count, v, i, 4, 4, false);
  const auto* vertices = static_cast<const tDriverVertex*>(v);
  for (int q = 0; q < count; ++q) {
    RecordingDriver::Quad quad{};
    for (int k = 0; k < 4; ++k) quad.v[k] = vertices[Index(i, 4 * q + k)];
    quad.texture = gActive->selected;
    gActive->quads.push_back(quad);
  }
  return 1;
}
// The name is a template argument because a slot takes a bare function; each entry thus gets its
// own instance.
template <const char* Name, int Per, int Step, bool Fan = false>
int32_t Mesh(int32_t count, const void* v, const void* i) {
  Log(Name, count, Ptr(v), Ptr(i));
  // A mesh made to fail is in the call log but not among the drawn primitives.
  if (Fails(Name)) return 0;
  RecordMesh(Name, count, v, i, Per, Step, Fan);
  return 1;
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kPointMesh[] = "drawpointmesh", kLineMesh[] = "drawlinemesh", kTriMesh[] = "drawtrimesh",
               kLineStrip[] = "drawlinestrip", kTriStrip[] = "drawtristrip", kTriFan[] = "drawtrifan";
intptr_t DrawSprite(intptr_t a, intptr_t b) { return Log("drawsprite", a, b), 1; }
intptr_t DrawSpriteMesh(intptr_t a, intptr_t b, intptr_t c) { return Log("drawspritemesh", a, b, c), 1; }
intptr_t CreateWindow(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return Log("createwindow", a, b, c, d), 0; }
intptr_t DestroyWindow(intptr_t a) { return Log("destroywindow", a), 1; }
intptr_t GetWindowTexture(intptr_t a) { return Log("getwindowtexture", a), 0; }

}  // namespace

RecordingDriver::RecordingDriver() {
  // Must come before gActive changes, or the driver would record itself as the previous one.
  gTaken.push_back(Taken{this, gActive, {}});
  gActive = this;
  info.version = kDriverInterfaceProbe;
  info.maxTextureFormat = 17;
  info.textureFormats = formats;
  info.maxPaletteKind = 9;
  info.paletteKinds = paletteKinds;
  std::strcpy(info.description, "Recording driver");
  // Must come before the assignments below, or the destructor would put back this driver's own
  // functions.
  for (int i = 0; i < kPeltroEntryCount; ++i) gTaken.back().slots.push_back(*PELTRO_entries()[i].slot);
  PELTRO_about = About;
  PELTRO_is = Is;
  PELTRO_init = Init;
  PELTRO_restore = Restore;
  PELTRO_selectdisplay = SelectDisplay;
  PELTRO_setvideomode = SetVideoMode;
  PELTRO_window = Window;
  PELTRO_lockwindow = LockWindow;
  PELTRO_unlockwindow = UnlockWindow;
  PELTRO_clearwindow = ClearWindow;
  PELTRO_flushwindow = FlushWindow;
  PELTRO_pageflip = PageFlip;
  PELTRO_sync = Sync;
  PELTRO_clip = Clip;
  PELTRO_setstate = SetState;
  PELTRO_getstate = GetState;
  PELTRO_talloc = TAlloc;
  PELTRO_tupdate = TUpdate;
  PELTRO_tupdaterect = TUpdateRect;
  PELTRO_tfree = TFree;
  PELTRO_treset = TReset;
  PELTRO_settexture = SetTexture;
  PELTRO_readrect = ReadRect;
  PELTRO_writerect = WriteRect;
  PELTRO_readrect20 = ReadRect20;
  PELTRO_writerect20 = WriteRect20;
  PELTRO_drawpoint = DrawPoint;
  PELTRO_drawline = DrawLine;
  PELTRO_drawtri = DrawTri;
  PELTRO_drawquad = DrawQuad;
  PELTRO_drawpointmesh = Mesh<kPointMesh, 1, 1>;
  PELTRO_drawlinemesh = Mesh<kLineMesh, 2, 2>;
  PELTRO_drawtrimesh = Mesh<kTriMesh, 3, 3>;
  PELTRO_drawquadmesh = DrawQuadMesh;
  // The count is of segments, not indices: 3 segments read indices 0 to 3.
  PELTRO_drawlinestrip = Mesh<kLineStrip, 2, 1>;
  PELTRO_drawtristrip = Mesh<kTriStrip, 3, 1>;
  PELTRO_drawtrifan = Mesh<kTriFan, 3, 1, true>;
  PELTRO_drawsprite = DrawSprite;
  PELTRO_drawspritemesh = DrawSpriteMesh;
  PELTRO_createwindow = CreateWindow;
  PELTRO_destroywindow = DestroyWindow;
  PELTRO_getwindowtexture = GetWindowTexture;
}

RecordingDriver::~RecordingDriver() {
  // Searched from the newest, which is the usual one to end.
  for (auto it = gTaken.rbegin(); it != gTaken.rend(); ++it) {
    if (it->driver != this) continue;
    for (int i = 0; i < kPeltroEntryCount && i < static_cast<int>(it->slots.size()); ++i)
      *PELTRO_entries()[i].slot = it->slots[static_cast<size_t>(i)];
    gActive = it->previous;
    // A reverse iterator's base() is one element further on, so the step by one is what hits this
    // entry. The erase invalidates the iterator, hence the break.
    gTaken.erase(std::next(it).base());
    break;
  }
}

// The name must match exactly; device operations need their "device." prefix.
int RecordingDriver::Count(const std::string& entry) const {
  int n = 0;
  for (const Call& c : calls) n += c.entry == entry;
  return n;
}

// One name for each recorded draw call, in order, however many primitives a mesh held.
std::vector<std::string> RecordingDriver::DrawEntries() const {
  std::vector<std::string> out;
  for (const Primitive& p : drawn) out.push_back(p.entry);
  return out;
}

// Returns copies, which stay valid when the driver logs more calls.
std::vector<Call> RecordingDriver::Of(const std::string& entry) const {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.entry == entry) out.push_back(c);
  return out;
}

}  // namespace recdriver
