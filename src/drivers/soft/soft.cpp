// The software display driver: every entry of the driver contract, drawing into memory pages
// and showing the displayed page through the main window's record (state 25).
//
// With more than one drawing thread (state 72), primitives are recorded in the order they come
// and drawn when the page is read, locked, shown or changed under them: the page is cut into
// bands of rows, the threads take bands, and each draws every primitive that reaches its band,
// in order, clipped to it. A pixel belongs to one band and sees the primitives in the order one
// thread would draw them, so the picture is the one a single thread draws.
//
// A render target read as a texture must be whole before it is read, and a band reads every row
// of it: a primitive reading a target drawn earlier in the same batch goes to a later stage. A
// primitive goes to the first stage after those that draw what it reads, and never before a
// stage that draws into the pixels or depths it draws into. A band of a stage is drawn once its
// band of the stages before and the bands of the targets it reads are drawn, so the stages overlap
// where they do not meet. The faces of a car's reflection map are so drawn together with the
// frame, and their pastes onto the map follow beside the frame's last bands, without the drawing
// threads meeting once a face.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <emmintrin.h>

#include "drivers/soft/raster.h"
#include "drivers/contract.h"
#include "drivers/overlay.h"
#include "drivers/soft/workers.h"
#include "drivers/texels.h"
#include "graphics/peltro.h"
#include "host/hostwindow.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using soft::Texture;

constexpr int kMaxDrawThreads = 64;
constexpr int32_t kBandRows = 16;
// Recorded primitives are drawn once this many wait, should a caller draw frame after frame
// without showing or reading any (a few megabytes of vertices).
constexpr size_t kMaxRecorded = 65536;
// And once a chain of targets, each read after the one before is drawn, needs this many stages.
constexpr uint32_t kMaxStages = 256;

tDriverInfo MakeInfo() {
  tDriverInfo info;
  drivers::FillInfo(&info, "Software renderer");
  return info;
}
const tDriverInfo gInfo = MakeInfo();

struct Page {
  std::vector<uint8_t> pixels;
};

// A primitive (or a clear) waiting to be drawn, with the page and the states it was given.
struct Command {
  // kFill: the device's clear of its target's clip rectangle, colours and depths as its first
  // vertex's colour2 says (bit 0 colours, bit 1 depths), to its colour and z.
  enum Kind : uint8_t { kTriangle, kLine, kPoint, kClear, kFill } kind;
  uint16_t stage;          // drawn after every command of a lower stage
  int32_t top, bottom;     // rows it may touch, bottom exclusive
  uint32_t target, state;  // in the queue's tables
  tDriverVertex v[3];      // a clear keeps its colour in v[0]
};

struct Queue {
  std::vector<Command> commands;
  std::vector<soft::Target> targets;
  std::vector<soft::RenderState> states;
  std::vector<std::vector<uint32_t>> bands;  // the commands that reach each band, in order
  // The render targets the recorded commands draw into and read as textures: bands run apart,
  // so a target read after it is drawn, or drawn after it is read, needs care (see Submit).
  std::vector<const Texture*> written, read;
  // The last stage that draws into each storage (pixels or depths) the commands draw into.
  std::vector<std::pair<const void*, uint32_t>> drawnAt;
  uint32_t stages = 0;     // one more than the highest stage recorded
  uint32_t lastStage = 0;  // the stage of the last command, while its target and state are the last
  // Flush's, with more than one stage: the bands (in `bands`, stage by stage) that hold commands,
  // whether each band of each stage is drawn, and the bands of the tallest target each stage reads.
  struct Piece {
    uint32_t stage, band;
  };
  std::vector<Piece> pieces;
  std::unique_ptr<std::atomic<uint32_t>[]> finished;
  size_t finishedCells = 0;
  std::mutex finishedMutex;  // held by a piece going to sleep on another's finish
  std::condition_variable finishedCondition;
  std::atomic<uint32_t> sleepers{0};
  uint32_t bandCount = 0;
  std::vector<uint32_t> readBands;
  // The pictures of targets drawn anew while recorded commands still read them, held for those
  // commands until they are drawn; their storage is then kept for the next such picture.
  std::vector<std::unique_ptr<Texture>> retired;
  std::vector<std::vector<uint32_t>> spare;
};

struct Driver {
  const tPlatformCallbacks* callbacks = nullptr;
  tHostWindow* window = nullptr;
  DriverNotifyRoutine notify = nullptr;
  intptr_t states[128] = {};
  int32_t started = 0;
  int32_t mode = 0;
  int32_t width = 0, height = 0, bits = 32, stride = 0;
  int32_t buffers = 0;
  Page pages[2];  // [0] displayed, [1] hidden
  std::vector<float> depth;
  int32_t current = 0;  // 0 none, 1 displayed, 2 hidden, 3 depth
  int32_t clip[4] = {0, 0, 0, 0};
  tDriverLock lock{};
  bool locked = false;
  std::vector<std::unique_ptr<Texture>> textures;
  Texture* texture = nullptr;
  std::vector<uint32_t> present;
  int32_t drawThreads = 1;  // resolved from state 72
  Texture* target = nullptr;  // the device's render target; null draws into the selected page
  int32_t windowClip[4] = {0, 0, 0, 0};  // the clip in force when the target was selected
  bool inScene = false;
  Queue queue;
  soft::Workers workers;
};
// Never destroyed: the graphics layer's exit handlers restore the driver after this library's
// statics would have gone, so PELTRO_restore frees what the state holds instead.
alignas(Driver) unsigned char gStorage[sizeof(Driver)];
Driver& g = *new (gStorage) Driver;

template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// The cores this process may run on: fewer than the machine has when it is pinned to some (or
// held to them by its container), where a thread per core of the machine would only take turns.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// State 72: 0 (or less) asks for a thread per usable core, at most 8.
int32_t ResolveDrawThreads(intptr_t wanted) {
  if (wanted <= 0) return static_cast<int32_t>(std::clamp(UsableCores(), 1u, 8u));
  return static_cast<int32_t>(std::min<intptr_t>(wanted, kMaxDrawThreads));
}
struct Init {
  Init() {
    drivers::DefaultStates(g.states);
    g.drawThreads = ResolveDrawThreads(g.states[kStateDrawThreads]);
  }
} gInit;

Page* CurrentPage() {
  if (!g.mode) return nullptr;
  if (g.current == 1) return &g.pages[0];
  if (g.current == 2) return &g.pages[g.buffers >= 2 ? 1 : 0];
  return nullptr;
}

bool MakeTarget(soft::Target* t) {
  if (g.target) {
    Texture& r = *g.target;
    t->pixels = reinterpret_cast<uint8_t*>(r.argb.data());
    t->stride = r.width * 4;
    t->bits = 32;
    t->width = r.width;
    t->height = r.height;
    t->depth = r.depth.empty() ? nullptr : r.depth.data();
    t->clipLeft = g.clip[0];
    t->clipTop = g.clip[1];
    t->clipRight = g.clip[2];
    t->clipBottom = g.clip[3];
    return true;
  }
  Page* page = CurrentPage();
  if (!page) return false;
  t->pixels = page->pixels.data();
  t->stride = g.stride;
  t->bits = g.bits;
  t->width = g.width;
  t->height = g.height;
  t->depth = g.depth.empty() ? nullptr : g.depth.data();
  t->clipLeft = g.clip[0];
  t->clipTop = g.clip[1];
  t->clipRight = g.clip[2];
  t->clipBottom = g.clip[3];
  return true;
}

soft::RenderState State() {
  soft::RenderState s;
  s.texture = g.texture;
  s.depthTest = g.states[kStateDepthMode] != 0;
  s.depthWrite = g.states[kStateDepthWrite] != 0;
  s.modulate = static_cast<int32_t>(g.states[kStateModulate]);
  s.flat = g.states[kStateShading] == 1;
  s.clamp = g.states[kStateTextureClamp] != 0;
  s.alphaTest = g.states[kStateAlphaTest] != 0;
  s.blend = drivers::DrawnBlendMode(g.states);
  s.fog = g.states[kStateFog] == 1;
  s.fogDistance = static_cast<float>(g.states[kStateFogDistance]);
  s.fogColour = static_cast<uint32_t>(g.states[kStateFogColour]);
  return s;
}

const tDriverVertex& At(const void* vertices, uint32_t index) { return drivers::VertexAt(g.states, vertices, index); }
uint32_t Index(const void* indices, int32_t i) { return drivers::IndexAt(g.states, indices, i); }

int32_t BytesPerPixel() { return g.bits / 8; }

// ---- drawing at once or by bands

// The device's clear: the colours of the page (when it has one) and the depths, each as asked.
void Fill(const soft::Target& t, const tDriverVertex& what) {
  const uint16_t rgb565 = soft::To565(what.colour);
  for (int32_t row = t.clipTop; row < t.clipBottom; ++row) {
    if ((what.colour2 & 1) && t.pixels) {
      uint8_t* line = t.pixels + static_cast<size_t>(row) * t.stride;
      const auto n = static_cast<size_t>(t.clipRight - t.clipLeft);
      if (t.bits == 16)
        soft::FillRow(reinterpret_cast<uint16_t*>(line) + t.clipLeft, n, rgb565);
      else
        soft::FillRow(reinterpret_cast<uint32_t*>(line) + t.clipLeft, n, what.colour);
    }
    if ((what.colour2 & 2) && t.depth)
      std::fill(t.depth + static_cast<size_t>(row) * t.width + t.clipLeft,
                t.depth + static_cast<size_t>(row) * t.width + t.clipRight, what.z);
  }
}

void Execute(const Command& c, const soft::Target& t, const soft::RenderState& s) {
  switch (c.kind) {
    case Command::kTriangle: soft::DrawTriangle(t, s, c.v[0], c.v[1], c.v[2]); break;
    case Command::kLine: soft::DrawLine(t, s, c.v[0], c.v[1]); break;
    case Command::kPoint: soft::DrawPoint(t, s, c.v[0]); break;
    case Command::kClear: soft::Clear(t, c.v[0].colour); break;
    case Command::kFill: Fill(t, c.v[0]); break;
  }
}

// Rows a primitive through these heights may touch: a row more on either side than its pixel
// centres need, all of the clip rectangle when a height is not a number. A point or a line up to
// half a row above the top lands on the top row (it goes to the nearest centre), so only one
// lying more than a row above it reaches none.
void RowsOf(const soft::Target& t, float a, float b, float c, int32_t* top, int32_t* bottom) {
  *top = t.clipTop;
  *bottom = t.clipBottom;
  if (a != a || b != b || c != c) return;
  const float lo = std::min({a, b, c}), hi = std::max({a, b, c});
  if (lo > static_cast<float>(t.clipTop) + 1.0f)
    *top = lo >= static_cast<float>(t.clipBottom) ? t.clipBottom : static_cast<int32_t>(lo) - 1;
  if (hi < static_cast<float>(t.clipBottom) - 2.0f)
    *bottom = hi < static_cast<float>(t.clipTop) - 1.0f ? t.clipTop : static_cast<int32_t>(hi) + 2;
}

void RunCommands(const Queue& q, const std::vector<uint32_t>& list, int band) {
  const int32_t rowTop = band * kBandRows, rowBottom = rowTop + kBandRows;
  for (uint32_t i : list) {
    const Command& c = q.commands[i];
    soft::Target t = q.targets[c.target];
    t.clipTop = std::max(t.clipTop, rowTop);
    t.clipBottom = std::min(t.clipBottom, rowBottom);
    if (t.clipTop < t.clipBottom) Execute(c, t, q.states[c.state]);
  }
}

void RunBand(void* context, int band) {
  const Queue& q = *static_cast<const Queue*>(context);
  RunCommands(q, q.bands[static_cast<size_t>(band)], band);
}

// One band of one stage, once what it needs is drawn: its band in the stages before (the pixels
// and depths it draws over) and the bands of the targets it reads (drawn in those stages). The
// pieces are taken in the order (stage, band), so what a piece waits for has been taken before it
// and is being drawn; the pieces of a later stage are drawn beside the last bands of an earlier
// one, where the threads would otherwise wait for them.
void RunPiece(void* context, int index) {
  Queue& q = *static_cast<Queue*>(context);
  const Queue::Piece piece = q.pieces[static_cast<size_t>(index)];
  const uint32_t bands = q.bandCount, reach = std::min(q.readBands[piece.stage], bands);
  // (a mutex and condition, not the atomic's own wait: that one's shared table would keep the
  // library from being unloaded)
  auto wait = [&](uint32_t cell) {
    const std::atomic<uint32_t>& f = q.finished[cell];
    for (int spin = 0; spin < 256; ++spin) {
      if (f.load()) return;
      _mm_pause();
    }
    std::unique_lock<std::mutex> lock(q.finishedMutex);
    q.sleepers.fetch_add(1);
    q.finishedCondition.wait(lock, [&] { return f.load() != 0; });
    q.sleepers.fetch_sub(1);
  };
  for (uint32_t s = 0; s < piece.stage; ++s) {
    wait(s * bands + piece.band);
    for (uint32_t b = 0; b < reach; ++b) wait(s * bands + b);
  }
  const uint32_t cell = piece.stage * bands + piece.band;
  RunCommands(q, q.bands[cell], static_cast<int>(piece.band));
  q.finished[cell].store(1);
  if (q.sleepers.load() > 0) {
    std::lock_guard<std::mutex> lock(q.finishedMutex);
    q.finishedCondition.notify_all();
  }
}

// Drops what was recorded, for a page about to go away (and after drawing it).
void Discard() {
  Queue& q = g.queue;
  q.commands.clear();
  q.targets.clear();
  q.states.clear();
  q.written.clear();
  q.read.clear();
  q.drawnAt.clear();
  q.stages = 0;
  for (auto& t : q.retired) q.spare.push_back(std::move(t->argb));
  q.retired.clear();
}

bool Holds(const std::vector<const Texture*>& list, const Texture* t) {
  return std::find(list.begin(), list.end(), t) != list.end();
}

// A render target about to be drawn into while recorded commands read it: they keep its picture
// as it is (moved to a retired texture) and the target takes fresh storage, with a copy of the
// picture unless the new command fills it whole. A GPU driver renames a buffer so; without it
// every frame of drawing into a target and reading it (the car's reflection faces) would wait
// for the drawing threads at each change. `t` is the new command's target, moved to the storage.
void Rename(Texture* target, bool whole, soft::Target* t) {
  Queue& q = g.queue;
  auto old = std::make_unique<Texture>();
  old->width = target->width;
  old->height = target->height;
  old->format = target->format;
  old->target = true;
  old->argb = std::move(target->argb);
  if (!q.spare.empty()) {
    target->argb = std::move(q.spare.back());
    q.spare.pop_back();
  }
  if (whole)
    target->argb.resize(old->argb.size());
  else
    target->argb.assign(old->argb.begin(), old->argb.end());
  for (soft::RenderState& state : q.states)
    if (state.texture == target) state.texture = old.get();
  t->pixels = reinterpret_cast<uint8_t*>(target->argb.data());
  q.read.erase(std::remove(q.read.begin(), q.read.end(), target), q.read.end());
  q.retired.push_back(std::move(old));
}

// Draws what was recorded; every entry that reads, shows or changes what the recorded
// primitives use calls it first.
void Flush() {
  Queue& q = g.queue;
  if (q.commands.empty()) return;
  int32_t rows = 0;
  for (const soft::Target& t : q.targets) rows = std::max(rows, t.clipBottom);
  const size_t bands = static_cast<size_t>((rows + kBandRows - 1) / kBandRows);
  if (q.bands.size() < bands) q.bands.resize(bands);
  g.workers.Resize(g.drawThreads);
  if (q.stages <= 1) {
    for (size_t b = 0; b < bands; ++b) q.bands[b].clear();
    for (uint32_t i = 0; i < q.commands.size(); ++i) {
      const Command& c = q.commands[i];
      for (int32_t b = c.top / kBandRows; b * kBandRows < c.bottom; ++b) q.bands[static_cast<size_t>(b)].push_back(i);
    }
    g.workers.Run(static_cast<int>(bands), RunBand, &q);
  } else {
    // A list for every band of every stage, and the pieces that have commands.
    const size_t cells = q.stages * bands;
    if (q.bands.size() < cells) q.bands.resize(cells);
    for (size_t i = 0; i < cells; ++i) q.bands[i].clear();
    q.readBands.assign(q.stages, 0);
    for (uint32_t i = 0; i < q.commands.size(); ++i) {
      const Command& c = q.commands[i];
      const size_t first = static_cast<size_t>(c.stage) * bands;
      for (int32_t b = c.top / kBandRows; b * kBandRows < c.bottom; ++b) q.bands[first + static_cast<size_t>(b)].push_back(i);
      const Texture* from = q.states[c.state].texture;
      if (from && from->target)
        q.readBands[c.stage] = std::max(q.readBands[c.stage], static_cast<uint32_t>((from->height + kBandRows - 1) / kBandRows));
    }
    if (q.finishedCells < cells) {
      q.finished = std::make_unique<std::atomic<uint32_t>[]>(cells);
      q.finishedCells = cells;
    }
    q.pieces.clear();
    for (size_t i = 0; i < cells; ++i) {
      const bool empty = q.bands[i].empty();
      q.finished[i].store(empty ? 1 : 0, std::memory_order_relaxed);
      if (!empty) q.pieces.push_back({static_cast<uint32_t>(i / bands), static_cast<uint32_t>(i % bands)});
    }
    q.bandCount = static_cast<uint32_t>(bands);
    g.workers.Run(static_cast<int>(q.pieces.size()), RunPiece, &q);
  }
  Discard();
}

uint32_t DrawnAt(const void* storage) {
  if (!storage) return 0;
  for (const auto& [p, stage] : g.queue.drawnAt)
    if (p == storage) return stage;
  return 0;
}

void MarkDrawn(const void* storage, uint32_t stage) {
  if (!storage) return;
  for (auto& [p, at] : g.queue.drawnAt)
    if (p == storage) {
      at = stage;
      return;
    }
  g.queue.drawnAt.emplace_back(storage, stage);
}

// The stage of a command into `t` reading `from` (a render target or null), and what it draws
// marked as drawn there. Stages start at 1 for storage drawn in the batch, so that 0 says "not".
uint32_t StageOf(const soft::Target& t, const Texture* from) {
  uint32_t stage = std::max(DrawnAt(t.pixels), DrawnAt(t.depth));
  if (from) {
    const uint32_t drawn = DrawnAt(from->argb.data());
    if (drawn) stage = std::max(stage, drawn + 1);
  }
  stage = std::max(stage, 1u);
  MarkDrawn(t.pixels, stage);
  MarkDrawn(t.depth, stage);
  return stage;
}

// One primitive: drawn at once with one thread (or while the page is locked, since its holder
// reads the pixels directly), else recorded.
void Submit(Command::Kind kind, const soft::Target& t, const soft::RenderState& s, const tDriverVertex& a,
            const tDriverVertex& b, const tDriverVertex& c) {
  Command cmd{kind, 0, 0, 0, 0, 0, {a, b, c}};
  if (g.drawThreads <= 1 || g.locked) {
    Flush();
    Execute(cmd, t, s);
    return;
  }
  Queue& q = g.queue;
  // Drawing into a target and reading it elsewhere in one batch: the reader goes to a stage after
  // the drawing (StageOf); a target drawn anew while read takes fresh storage (Rename), so that
  // what reads it still sees the picture it had. A target that draws itself is drawn first.
  Texture* into = g.target;
  const Texture* from = s.texture && s.texture->target ? s.texture : nullptr;
  if (from && from == into) Flush();
  soft::Target where = t;
  if (into && Holds(q.read, into)) {
    const bool whole = (kind == Command::kClear || (kind == Command::kFill && (a.colour2 & 1))) &&
                       t.clipLeft == 0 && t.clipTop == 0 && t.clipRight == into->width &&
                       t.clipBottom == into->height;
    // Drawn over in part, the fresh storage starts as a copy: of a finished picture only.
    if (!whole && Holds(q.written, into))
      Flush();
    else
      Rename(into, whole, &where);
  }
  if (into && !Holds(q.written, into)) q.written.push_back(into);
  if (from && !Holds(q.read, from)) q.read.push_back(from);
  const soft::Target& t2 = where;
  bool same = true;
  if (q.targets.empty() || !(q.targets.back() == t2)) {
    q.targets.push_back(t2);
    same = false;
  }
  if (q.states.empty() || !(q.states.back() == s)) {
    q.states.push_back(s);
    same = false;
  }
  // The last command had this target and state, and so this stage.
  if (!same) {
    q.lastStage = StageOf(t2, from);
    if (q.lastStage > kMaxStages) {
      // (`where`: the target's storage now, should it have been renamed)
      Flush();
      Submit(kind, where, s, a, b, c);
      return;
    }
    q.stages = std::max(q.stages, q.lastStage);
  }
  cmd.stage = static_cast<uint16_t>(q.lastStage - 1);
  cmd.target = static_cast<uint32_t>(q.targets.size() - 1);
  cmd.state = static_cast<uint32_t>(q.states.size() - 1);
  if (kind == Command::kClear || kind == Command::kFill) {
    cmd.top = t2.clipTop;
    cmd.bottom = t2.clipBottom;
  } else {
    RowsOf(t2, a.y, b.y, c.y, &cmd.top, &cmd.bottom);
  }
  if (cmd.top < cmd.bottom) q.commands.push_back(cmd);
  if (q.commands.size() >= kMaxRecorded) Flush();
}

void Triangle(const soft::Target& t, const soft::RenderState& s, const tDriverVertex& a, const tDriverVertex& b,
              const tDriverVertex& c) {
  Submit(Command::kTriangle, t, s, a, b, c);
}
void Line(const soft::Target& t, const soft::RenderState& s, const tDriverVertex& a, const tDriverVertex& b) {
  Submit(Command::kLine, t, s, a, b, b);
}
void Point(const soft::Target& t, const soft::RenderState& s, const tDriverVertex& a) {
  Submit(Command::kPoint, t, s, a, a, a);
}

}  // namespace

// The threads end before the library goes, should it be closed without a restore.
__attribute__((destructor)) static void StopDrawThreads() { g.workers.Stop(); }

EXPORT const tDriverInfo* PELTRO_about() { return &gInfo; }
EXPORT int32_t PELTRO_is() { return 100; }

EXPORT int32_t PELTRO_init() {
  g.callbacks = reinterpret_cast<const tPlatformCallbacks*>(g.states[kStateCallbacks]);
  auto* window = reinterpret_cast<tHostWindow*>(g.states[kStateWindowHandle]);
  g.window = window && window->magic == kHostWindowMagic ? window : nullptr;
  g.started = 1;
  return 1;
}

EXPORT int32_t PELTRO_restore() {
  g.workers.Stop();
  Release(g.queue.commands);
  Release(g.queue.targets);
  Release(g.queue.states);
  Release(g.queue.bands);
  Release(g.queue.written);
  Release(g.queue.read);
  Release(g.queue.retired);
  Release(g.queue.spare);
  Release(g.queue.drawnAt);
  Release(g.queue.pieces);
  Release(g.queue.readBands);
  g.queue.finished.reset();
  g.queue.finishedCells = 0;
  g.queue.stages = 0;
  g.started = 0;
  g.mode = 0;
  g.current = 0;
  g.locked = false;
  Release(g.pages[0].pixels);
  Release(g.pages[1].pixels);
  Release(g.depth);
  Release(g.textures);
  Release(g.present);
  g.texture = nullptr;
  g.target = nullptr;
  g.inScene = false;
  return 1;
}

EXPORT int32_t PELTRO_selectdisplay(int32_t) { return 1; }

EXPORT int32_t PELTRO_setvideomode(int32_t mode, int32_t buffers, int32_t depthKind) {
  if (mode < 1 || mode > drivers::kModeCount) return 0;
  const tVideoModeEntry& m = drivers::kModes[mode - 1];
  if (m.usable != 1) return 0;
  if (buffers < 1) buffers = 1;
  if (buffers > (depthKind ? m.maxBuffersDepth : m.maxBuffers)) return 0;
  Discard();
  g.mode = mode;
  g.width = m.width;
  g.height = m.height;
  g.bits = m.bits;
  g.stride = m.width * (m.bits / 8);
  g.buffers = buffers;
  size_t bytes = static_cast<size_t>(g.stride) * g.height;
  g.pages[0].pixels.assign(bytes, 0);
  g.pages[1].pixels.assign(buffers >= 2 ? bytes : 0, 0);
  g.depth.assign(depthKind ? static_cast<size_t>(g.width) * g.height : 0, 1.0f);
  g.clip[0] = g.clip[1] = 0;
  g.clip[2] = g.width;
  g.clip[3] = g.height;
  g.current = 0;
  g.locked = false;
  g.target = nullptr;
  g.inScene = false;
  g.notify = reinterpret_cast<DriverNotifyRoutine>(g.states[kStateNotify]);
  if (g.notify) g.notify(kStateVideoMode, mode);
  g.states[kStateVideoMode] = mode;
  return 1;
}

EXPORT int32_t PELTRO_window(int32_t n) {
  if (n < 0 || n > 3 || (n && !g.mode)) return 0;
  g.current = n;
  return 1;
}

EXPORT tDriverLock* PELTRO_lockwindow() {
  Page* page = CurrentPage();
  if (!page || g.locked) return nullptr;
  Flush();
  g.lock.pixels = page->pixels.data();
  g.lock.stride = g.stride;
  g.lock.format = g.bits == 16 ? kTexRgb565 : kTexArgb8888;
  g.lock.width = g.width;
  g.lock.height = g.height;
  g.locked = true;
  return &g.lock;
}

EXPORT int32_t PELTRO_unlockwindow(tDriverLock* lock) {
  if (lock != &g.lock || !g.locked) return 0;
  g.locked = false;
  return 1;
}

EXPORT int32_t PELTRO_clearwindow() {
  soft::Target t;
  if (!MakeTarget(&t)) return 0;
  tDriverVertex colour{};
  colour.colour = static_cast<uint32_t>(g.states[kStateClearColour]);
  Submit(Command::kClear, t, soft::RenderState{}, colour, colour, colour);
  return 1;
}

// Nothing recorded needs drawing before it is read, shown or changed under it (every such entry
// draws it first), so the frame is drawn in one go at the page flip: the drawing threads meet
// once a frame instead of at every list the renderer flushes.
EXPORT int32_t PELTRO_flushwindow() { return g.mode ? 1 : 0; }

EXPORT int32_t PELTRO_pageflip() {
  if (!g.mode) return 0;
  Flush();
  if (g.buffers >= 2) std::swap(g.pages[0].pixels, g.pages[1].pixels);
  if (g.window && g.window->present) {
    const uint8_t* src = g.pages[0].pixels.data();
    if (g.bits == 32) {
      g.window->present(g.window->context, reinterpret_cast<const uint32_t*>(src), g.width, g.height, g.stride);
    } else {
      g.present.resize(static_cast<size_t>(g.width) * g.height);
      for (int y = 0; y < g.height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(src + static_cast<size_t>(y) * g.stride);
        for (int x = 0; x < g.width; ++x) g.present[static_cast<size_t>(y) * g.width + x] = soft::From565(row[x]);
      }
      g.window->present(g.window->context, g.present.data(), g.width, g.height, g.width * 4);
    }
  }
  if (g.callbacks && g.callbacks->service) g.callbacks->service();
  return 1;
}

EXPORT int32_t PELTRO_sync(int32_t) {
  Flush();
  return 1;
}

EXPORT int32_t PELTRO_clip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Within what is drawn into: a render target smaller than the page takes no rows past its own.
  if (g.target) drivers::ClampClip(g.clip, g.target->width, g.target->height, left, top, right, bottom);
  else drivers::ClampClip(g.clip, g.width, g.height, left, top, right, bottom);
  return 1;
}

namespace {
tPeltroDevice* Device();
}

EXPORT int32_t PELTRO_setstate(int32_t state, intptr_t value) {
  if (state == kStateDevice) {
    if (!value) return 0;
    *reinterpret_cast<tPeltroDevice**>(value) = Device();
    return 1;
  }
  // Asked, never kept: the answer is the window's overlay object.
  if (state == drivers::kStateOverlay) return drivers::AnswerOverlay(g.window, value);
  if (state < 0 || state >= 128) return 0;
  if (state == kStateFog && value == 4) return 1;  // asks whether fog is drawn
  if (state == kStateIndexWidth && value != 2 && value != 4) return 0;
  if (state == kStateDrawThreads) {
    Flush();
    g.drawThreads = ResolveDrawThreads(value);
  }
  g.states[state] = value;
  if (state == kStateTexture) g.texture = reinterpret_cast<Texture*>(value);
  if (state == kStateNotify) g.notify = reinterpret_cast<DriverNotifyRoutine>(value);
  return 1;
}

EXPORT intptr_t PELTRO_getstate(int32_t state) {
  if (state < 0 || state >= 128) return 0;
  if (state == kStateTexture) return reinterpret_cast<intptr_t>(g.texture);
  return g.states[state];
}

EXPORT void* PELTRO_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t) {
  format &= 0xFF;
  if (!drivers::TextureAllowed(width, height, format, paletteKind)) return nullptr;
  auto t = std::make_unique<Texture>();
  t->width = width;
  t->height = height;
  t->format = format;
  t->paletteKind = paletteKind;
  t->argb.assign(static_cast<size_t>(width) * height, 0);
  g.textures.push_back(std::move(t));
  return g.textures.back().get();
}

namespace {
Texture* Find(void* handle) {
  for (auto& t : g.textures)
    if (t.get() == handle) return t.get();
  return nullptr;
}
}  // namespace

EXPORT int32_t PELTRO_tupdate(void* handle, const void* pixels, const void* palette) {
  Texture* t = Find(handle);
  if (!t || !pixels) return 0;
  Flush();
  const bool decoded = drivers::DecodePicture(t->format, t->paletteKind, pixels, palette, t->argb.size(), t->argb.data());
  t->opaque = decoded && (t->format == kTexRgb565 || t->format == kTexRgb888);
  return decoded ? 1 : 0;
}

EXPORT int32_t PELTRO_tupdaterect(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t) {
  return 0;
}

EXPORT int32_t PELTRO_tfree(void* handle) {
  Flush();
  if (g.texture == handle) g.texture = nullptr;
  if (g.target && g.target == handle) {
    g.target = nullptr;
    std::copy(std::begin(g.windowClip), std::end(g.windowClip), g.clip);
  }
  auto it = std::find_if(g.textures.begin(), g.textures.end(), [&](auto& t) { return t.get() == handle; });
  if (it == g.textures.end()) return 0;
  g.textures.erase(it);
  return 1;
}

EXPORT int32_t PELTRO_treset() {
  Flush();
  if (g.target) std::copy(std::begin(g.windowClip), std::end(g.windowClip), g.clip);
  g.target = nullptr;
  g.textures.clear();
  g.texture = nullptr;
  return 1;
}

EXPORT int32_t PELTRO_settexture(void* handle) {
  g.texture = handle ? Find(handle) : nullptr;
  return handle && !g.texture ? 0 : 1;
}

EXPORT int32_t PELTRO_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, int32_t stride) {
  Page* page = CurrentPage();
  if (!page || !buffer || w < 0 || h < 0) return 0;
  Flush();
  const int32_t bpp = BytesPerPixel();
  drivers::RectPart p;
  if (!drivers::CutRect(g.width, g.height, bpp, x, y, w, h, stride, &p)) return 1;
  for (int32_t r = 0; r < p.h; ++r)
    std::memcpy(static_cast<uint8_t*>(buffer) + p.offset + static_cast<size_t>(r) * p.stride,
                page->pixels.data() + static_cast<size_t>(p.y + r) * g.stride + static_cast<size_t>(p.x) * bpp,
                static_cast<size_t>(p.w) * bpp);
  return 1;
}

EXPORT int32_t PELTRO_writerect(int32_t x, int32_t y, int32_t w, int32_t h, const void* buffer, int32_t stride) {
  Page* page = CurrentPage();
  if (!page || !buffer || w < 0 || h < 0) return 0;
  Flush();
  const int32_t bpp = BytesPerPixel();
  drivers::RectPart p;
  if (!drivers::CutRect(g.width, g.height, bpp, x, y, w, h, stride, &p)) return 1;
  for (int32_t r = 0; r < p.h; ++r)
    std::memcpy(page->pixels.data() + static_cast<size_t>(p.y + r) * g.stride + static_cast<size_t>(p.x) * bpp,
                static_cast<const uint8_t*>(buffer) + p.offset + static_cast<size_t>(r) * p.stride,
                static_cast<size_t>(p.w) * bpp);
  return 1;
}

EXPORT int32_t PELTRO_drawpoint(const void* a) {
  soft::Target t;
  if (!a || !MakeTarget(&t)) return 0;
  Point(t, State(), *static_cast<const tDriverVertex*>(a));
  return 1;
}

EXPORT int32_t PELTRO_drawline(const void* a, const void* b) {
  soft::Target t;
  if (!a || !b || !MakeTarget(&t)) return 0;
  Line(t, State(), *static_cast<const tDriverVertex*>(a), *static_cast<const tDriverVertex*>(b));
  return 1;
}

EXPORT int32_t PELTRO_drawtri(const void* a, const void* b, const void* c) {
  soft::Target t;
  if (!a || !b || !c || !MakeTarget(&t)) return 0;
  Triangle(t, State(), *static_cast<const tDriverVertex*>(a), *static_cast<const tDriverVertex*>(b),
           *static_cast<const tDriverVertex*>(c));
  return 1;
}

EXPORT int32_t PELTRO_drawquad(const void* a, const void* b, const void* c, const void* d) {
  soft::Target t;
  if (!a || !b || !c || !d || !MakeTarget(&t)) return 0;
  soft::RenderState s = State();
  const auto& va = *static_cast<const tDriverVertex*>(a);
  const auto& vc = *static_cast<const tDriverVertex*>(c);
  Triangle(t, s, va, *static_cast<const tDriverVertex*>(b), vc);
  Triangle(t, s, va, vc, *static_cast<const tDriverVertex*>(d));
  return 1;
}

namespace {
// Runs a mesh: `per` indices per primitive, `step` indices between primitives.
template <typename Draw>
int32_t Mesh(int32_t count, const void* vertices, const void* indices, int per, int step, Draw draw) {
  soft::Target t;
  if (count < 0 || !vertices || !indices || !MakeTarget(&t)) return 0;
  soft::RenderState s = State();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t idx[4];
    for (int k = 0; k < per; ++k) idx[k] = Index(indices, i * step + k);
    draw(t, s, idx);
  }
  return 1;
}
}  // namespace

EXPORT int32_t PELTRO_drawpointmesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 1, 1, [&](auto& t, auto& s, uint32_t* k) { Point(t, s, At(v, k[0])); });
}

EXPORT int32_t PELTRO_drawlinemesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 2, 2, [&](auto& t, auto& s, uint32_t* k) { Line(t, s, At(v, k[0]), At(v, k[1])); });
}

EXPORT int32_t PELTRO_drawtrimesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 3, 3,
              [&](auto& t, auto& s, uint32_t* k) { Triangle(t, s, At(v, k[0]), At(v, k[1]), At(v, k[2])); });
}

EXPORT int32_t PELTRO_drawquadmesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 4, 4, [&](auto& t, auto& s, uint32_t* k) {
    Triangle(t, s, At(v, k[0]), At(v, k[1]), At(v, k[2]));
    Triangle(t, s, At(v, k[0]), At(v, k[2]), At(v, k[3]));
  });
}

EXPORT int32_t PELTRO_drawlinestrip(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 2, 1, [&](auto& t, auto& s, uint32_t* k) { Line(t, s, At(v, k[0]), At(v, k[1])); });
}

EXPORT int32_t PELTRO_drawtristrip(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 3, 1,
              [&](auto& t, auto& s, uint32_t* k) { Triangle(t, s, At(v, k[0]), At(v, k[1]), At(v, k[2])); });
}

EXPORT int32_t PELTRO_drawtrifan(int32_t count, const void* v, const void* i) {
  soft::Target t;
  if (count < 0 || !v || !i || !MakeTarget(&t)) return 0;
  soft::RenderState s = State();
  uint32_t centre = Index(i, 0);
  for (int32_t n = 0; n < count; ++n)
    Triangle(t, s, At(v, centre), At(v, Index(i, n + 1)), At(v, Index(i, n + 2)));
  return 1;
}

// ---- The device: render targets are textures drawn into; clears and scenes go straight to the
// pixels (after whatever was recorded before them).
namespace {

int32_t DeviceTargetFormat() {
  if (g.target) return g.target->format;
  if (!g.mode) return 0;
  return g.bits == 16 ? kTexRgb565 : kTexArgb8888;
}

int32_t DeviceCheckTargetFormat(int32_t format, int32_t) {
  return g.mode && drivers::TargetFormatAllowed(format) ? 1 : 0;
}

void* DeviceCreateTarget(int32_t width, int32_t height, int32_t format, int32_t depth) {
  if (!DeviceCheckTargetFormat(format, depth)) return nullptr;
  auto* t = static_cast<Texture*>(PELTRO_talloc(width, height, format, 0, 0));
  if (!t) return nullptr;
  t->target = true;
  std::fill(t->argb.begin(), t->argb.end(), 0xFF000000u);
  if (depth) t->depth.assign(t->argb.size(), 1.0f);
  return t;
}

int32_t DeviceSetTarget(void* handle) {
  if (!g.mode) return 0;
  Texture* t = handle ? Find(handle) : nullptr;
  if (handle && (!t || !t->target)) return 0;
  // Nothing to draw first: a recorded command keeps the target and clip it was given, and Submit
  // orders the drawing into a target and the reading of it.
  if (t && !g.target) std::copy(std::begin(g.clip), std::end(g.clip), g.windowClip);
  if (!t && g.target) std::copy(std::begin(g.windowClip), std::end(g.windowClip), g.clip);
  g.target = t;
  if (t) {
    g.clip[0] = g.clip[1] = 0;
    g.clip[2] = t->width;
    g.clip[3] = t->height;
  }
  return 1;
}

void* DeviceGetTarget() { return g.target; }

int32_t DeviceBeginScene() {
  if (!g.mode || g.inScene) return 0;
  g.inScene = true;
  return 1;
}

// As PELTRO_flushwindow, the scene's primitives wait for whatever reads them.
int32_t DeviceEndScene() {
  if (!g.inScene) return 0;
  g.inScene = false;
  return 1;
}

int32_t DeviceClear(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, uint32_t colour, float depth,
                    uint32_t) {
  if (!g.mode || w < 0 || h < 0) return 0;
  soft::Target t;
  if (g.target) {
    t.pixels = reinterpret_cast<uint8_t*>(g.target->argb.data());
    t.stride = g.target->width * 4;
    t.width = g.target->width;
    t.height = g.target->height;
    t.depth = g.target->depth.empty() ? nullptr : g.target->depth.data();
  } else {
    Page* page = CurrentPage();
    if (!page && g.current != 3) return 0;
    // The depth buffer alone while it is the selected window.
    if (page) t.pixels = page->pixels.data();
    t.stride = g.stride;
    t.bits = g.bits;
    t.width = g.width;
    t.height = g.height;
    t.depth = g.depth.empty() ? nullptr : g.depth.data();
  }
  t.clipLeft = std::clamp(x, 0, t.width);
  t.clipTop = std::clamp(y, 0, t.height);
  t.clipRight = std::clamp(x + w, t.clipLeft, t.width);
  t.clipBottom = std::clamp(y + h, t.clipTop, t.height);
  tDriverVertex what{};
  what.colour = colour;
  what.z = depth;
  what.colour2 = ((flags & kDeviceClearTarget) ? 1u : 0u) | ((flags & kDeviceClearDepth) ? 2u : 0u);
  // Recorded with the primitives, so that it falls in their order and is drawn by bands.
  Submit(Command::kFill, t, soft::RenderState{}, what, what, what);
  return 1;
}

int32_t DeviceSetTexture(int32_t stage, void* texture) { return stage == 0 ? PELTRO_settexture(texture) : 0; }

tPeltroDevice gDevice = {
    kPeltroDeviceVersion, static_cast<int32_t>(sizeof(tPeltroDevice)),
    DeviceTargetFormat, DeviceCheckTargetFormat, DeviceCreateTarget, DeviceSetTarget, DeviceGetTarget,
    DeviceBeginScene, DeviceEndScene, DeviceClear, DeviceSetTexture, drivers::OrthoOffCenterRH,
};

tPeltroDevice* Device() { return &gDevice; }

}  // namespace
