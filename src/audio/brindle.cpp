/*
 * Plays a movie by decoding video chunks from a stream into a few frame buffers and showing them
 * when a clock steered by the sound says they are due. playmad switches the screen mode and music
 * around showmad, which reads, decodes, queues and finally drains. The queue, clock and tile grid
 * live in one shared player record, so one movie plays at a time. initrender must come before the
 * frame functions, startclock before readclock, and freerender last. Streams, drawing, ticks and
 * keys go through a replaceable host table.
 */
#include "audio/brindle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "audio/audiohost.h"
#include "audio/overlay.h"
#include "graphics/peltro.h"
#include "graphics/set3d.h"
#include "graphics/video.h"
#include "graphics/window2d.h"
#include "host/msgbox.h"
#include "host/system.h"
#include "platform/hlsfile.h"
#include "platform/key.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/streamreader.h"
#include "platform/timer.h"
#include "render/draw.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/platform.h"

namespace {

constexpr const char* kSource = "brindle.cpp";
constexpr uint32_t kStreamBufferSize = 1u << 20;
constexpr uint32_t kSoundFilterValue = 0x4353;  // "SC"
constexpr int kChunkHeader = 24;                // a video chunk's header before its coded picture
constexpr int32_t kDisposableLead = 133;        // a "MADe" frame with less lead than this is dropped
constexpr int32_t kLateLead = 67;               // any frame with less is dropped up to the next key frame
constexpr int32_t kDriftLimit = 264;
constexpr int kTile = 64;

// ---------------------------------------------------------------- the machine's table

StrmChannel* Create(int r, int f, int c, void* b, size_t s) { return STRM_create(r, f, c, b, s); }
void SetFilter(StrmChannel* c, int f, uint32_t m, uint32_t v, int t) { STRM_setfilter(c, f, m, v, t); }
StrmChannel* GetChannel(StrmChannel* c, int n) { return STRM_getchannel(c, n); }
uint32_t OpenFile(StrmChannel* c, const char* n, int64_t s, uint32_t t) { return STRM_openfile(c, n, s, t); }
void* GetBlock(StrmChannel* c) { return STRM_getblock(c); }
void ReleaseBlock(StrmChannel* c, void* b) { STRM_releaseblock(c, b); }
uint32_t Available(const StrmChannel* c) { return STRM_available(c); }
int IsDone(const StrmChannel* c) { return STRM_isdone(c); }
int State(const StrmChannel* c) { return STRM_state(c); }
void Close(StrmChannel* c) { STRM_close(c); }
uint32_t Ticks() { return host::TickCount(); }
void TimerService() { TIMER_service(0); }
tWindow* WindowCreate(int w, int h, int depth) { return WINDOW_create(w, h, depth, 0); }
void WindowSet(tWindow* w) { WINDOW_set(w); }
// The PELTRO entries are function pointers that may be unset, so these wrappers test them first:
// drawing then does nothing and a texture request returns null.
void* TAlloc(int32_t w, int32_t h, int32_t format) { return PELTRO_talloc ? PELTRO_talloc(w, h, format, 0, 0) : nullptr; }
void TFree(void* t) {
  if (PELTRO_tfree && t) PELTRO_tfree(t);
}
void TUpdate(void* t, const void* pixels) {
  if (PELTRO_tupdate) PELTRO_tupdate(t, pixels, nullptr);
}
void SetTexture(void* t) {
  if (PELTRO_settexture) PELTRO_settexture(t);
}
void DrawQuad(const void* a, const void* b, const void* c, const void* d) {
  if (PELTRO_drawquad) PELTRO_drawquad(a, b, c, d);
}
void SetState(int32_t s, intptr_t v) {
  if (PELTRO_setstate) PELTRO_setstate(s, v);
}
void TReset() {
  if (PELTRO_treset) PELTRO_treset();
}
void Sync(int32_t w) {
  if (PELTRO_sync) PELTRO_sync(w);
}
void PageFlip() {
  if (PELTRO_pageflip) PELTRO_pageflip();
}
void ScreenSize(int* w, int* h) {
  *w = gScreenRect.width;
  *h = gScreenRect.height;
}

// Filled by position: the order must match the fields of tMovieHost.
const tMovieHost kMachine{
    Create,       SetFilter,        GetChannel,          OpenFile,        GetBlock,       ReleaseBlock,
    Available,    IsDone,           State,               Close,           VIDEO_setframe, VIDEO_decode,
    VIDEO_yuvtorgb, Ticks,          TimerService,        KEY_getkey,      WindowCreate,   WINDOW_destroy,
    WindowSet,    TAlloc,           TFree,               TUpdate,         SetTexture,     DrawQuad,
    SetState,     TReset,           Sync,                Display_SelectWindow, Display_ClearWindow,
    Display_FlushWindow, PageFlip,  ScreenSize,
};

// ---------------------------------------------------------------- the player's record

struct Slot {
  int32_t time;
  uint8_t* buffer;
};

struct Player {
  int x = 0, y = 0, width = 0, height = 0;
  int buffers = 0;
  int mode = 0;
  int scale = 0;
  // Time per frame in milliseconds as 16.16 fixed point, taken from the first video chunk.
  uint32_t period = 0;
  // The clock.
  uint32_t startTick = 0;
  int audioValid = 0;
  int item = -1;
  int32_t lastAudio = 0;
  // A leaky sum of the gap between sound and clock, about eight times a steady gap; see readclock.
  int32_t drift = 0;
  int stop = 0;
  // The queue: slots 0..count-1 queued in time order, the free buffers after them.
  Slot slots[kMovieMaxBuffers] = {};
  int count = 0;
  // The picture a predicted frame decodes against before any key frame: zeros.
  uint8_t* blank = nullptr;
  // Texture mode.
  tWindow* window = nullptr;
  int columns = 0, rows = 0;
  void* textures[kMovieTileRows][kMovieTileColumns] = {};
  tMovieVertex vertices[kMovieTileRows][kMovieTileColumns][4] = {};
  // Counts for the log line.
  tMovieResult result;
};

Player gPlayer;
tMovieResult gLast;

uint32_t Le32(const uint8_t* p) { return ENDIAN_getlittle(p, 4); }
int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(ENDIAN_getlittle(p, 2)); }

bool IsVideo(const uint8_t* chunk) { return chunk[0] == 'M' && chunk[1] == 'A' && chunk[2] == 'D'; }
bool IsKey(const uint8_t* chunk) { return chunk[3] == 'k'; }
bool IsDisposable(const uint8_t* chunk) { return chunk[3] == 'e'; }

// A video chunk the player can decode: one of the three kinds, with its whole header.
bool IsPlayable(const uint8_t* chunk) {
  return IsVideo(chunk) && (chunk[3] == 'k' || chunk[3] == 'm' || chunk[3] == 'e') && Le32(chunk + 4) >= kChunkHeader;
}

// Frame buffers hold whole 16 x 16 blocks, as the decoder writes them.
size_t BufferBytes(int width, int height) {
  // Two bytes per pixel after rounding both sides up to 16: 300 x 200 takes 304 * 208 * 2 = 126464
  // bytes.
  return static_cast<size_t>((width + 15) & ~15) * static_cast<size_t>((height + 15) & ~15) * 2;
}

// Carries the fraction from frame to frame so that rounding does not build up. With a period of
// 4369066 (about 66.67 ms) the times run 0, 66, 133: the first step leaves 43690 over, which makes
// the second step 67.
void Advance(int32_t* t, uint32_t* fraction) {
  *fraction += gPlayer.period;
  *t += static_cast<int32_t>(*fraction >> 16);
  *fraction &= 0xFFFF;
}

void Service() {
  gMovieHost->timerservice();
  if (gAudioHost->service) gAudioHost->service();
}

// Puts one frame buffer on the screen.
void Present(const uint8_t* frame) {
  Player& p = gPlayer;
  if (p.mode == 0) {
    OVERLAY_show(frame);
    return;
  }
  const tMovieHost& h = *gMovieHost;
  // Every tile's texture is loaded before the page is cleared and any quad drawn: a driver that
  // queues its drawing must finish what is queued before a texture changes, and would do so once
  // a tile (and once more for the clear alone).
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      // One 64 x 64 window serves as scratch for the whole grid. Shifting the picture by a
      // negative offset brings the tile's own corner to the window's origin, so column 2, row 1 is
      // converted at (-128, -64) and copied to its texture before the next tile overwrites the
      // window.
      h.windowset(p.window);
      h.yuvtorgb(-kTile * c, -kTile * r, frame, p.width, p.height, 0);
      h.tupdate(p.textures[r][c], p.window ? p.window->pixels : nullptr);
    }
  }
  h.selectwindow(2);
  h.clearwindow();
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      h.settexture(p.textures[r][c]);
      const tMovieVertex* v = p.vertices[r][c];
      h.drawquad(&v[0], &v[1], &v[2], &v[3]);
    }
  }
  h.flushwindow();
  h.selectwindow(0);
  h.pageflip();
}

void SetTileVertices(int r, int c, int step, int scale) {
  Player& p = gPlayer;
  const float left = static_cast<float>(p.x + c * step), top = static_cast<float>(p.y + r * step);
  float right = left + static_cast<float>(step), bottom = top + static_cast<float>(step);
  float u = 1.0f, v = 1.0f;
  const int s = scale ? 2 : 1;
  // The last column and row end at the picture's last pixel, their texture at its last texel.
  if (c == p.columns - 1 && p.width % kTile) {
    // For a picture 100 wide the last column holds 36 pixels. Unscaled, the edge is x + 99 and u
    // is 35 / 64; doubled, they are x + 199 and 35.5 / 64. The row below is treated the same way.
    right = static_cast<float>(p.x + p.width * s - 1);
    u = (static_cast<float>(p.width % kTile) - 1.0f / static_cast<float>(s)) / 64.0f;
  }
  if (r == p.rows - 1 && p.height % kTile) {
    bottom = static_cast<float>(p.y + p.height * s - 1);
    v = (static_cast<float>(p.height % kTile) - 1.0f / static_cast<float>(s)) / 64.0f;
  }
  // The corners run clockwise from the top left, in the order Present hands them to drawquad.
  const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
  const float us[4] = {0, u, u, 0}, vs[4] = {0, 0, v, v};
  for (int i = 0; i < 4; ++i)
    p.vertices[r][c][i] = tMovieVertex{xs[i], ys[i], kMovieTileZ, kMovieTileRhw, 0xFFFFFFFFu, 0, us[i], vs[i]};
}

// Decodes one video chunk into `buffer`, showing due frames between bands of 16 rows until one is.
void DecodeChunk(const uint8_t* chunk, uint8_t* buffer, const uint8_t* reference, bool showBetween) {
  Player& p = gPlayer;
  const tMovieHost& h = *gMovieHost;
  // A predicted frame before the first reference reads the zeroed buffer instead of a null
  // pointer.
  const uint8_t* ref = reference ? reference : p.blank;
  // Cannot wrap below zero: IsPlayable has refused chunks whose size is under the 24-byte header.
  const size_t size = Le32(chunk + 4) - kChunkHeader;
  h.setframe(chunk + kChunkHeader, size, IsKey(chunk) ? 0 : 1, chunk[21], ref, p.width, p.height);
  // Starting as true switches the check between bands off, which the pre-roll needs because the
  // clock is not running yet.
  bool shown = !showBetween;
  for (int y = 0; y < p.height; y += 16) {
    for (int x = 0; x < p.width; x += 16) {
      // Byte offset of the block, two bytes per pixel: at a width of 320, block (16, 16) starts at
      // 2 * (320 * 16 + 16) = 10272 in both pictures.
      const size_t o = 2 * (static_cast<size_t>(p.width) * static_cast<size_t>(y) + static_cast<size_t>(x));
      h.decode(ref + o, buffer + o, p.width);
    }
    // Checked after each band so that a slow decode does not hold back a frame that falls due
    // meanwhile. Showing one rotates the slots, but the buffer being written moves along with the
    // queue's end and stays the next free one.
    if (!shown) shown = showdueframe(readclock()) != 0;
  }
}

void LogResult(const char* name) {
  const tMovieResult& r = gLast;
  char line[400];
  if (r.refused) {
    std::snprintf(line, sizeof line, "playmad - %s: %d x %d cannot be played, not shown", name, r.width, r.height);
  } else {
    std::snprintf(line, sizeof line, "playmad - %s: %d x %d, %d frames shown, %d dropped, %s", name, r.width,
                  r.height, r.shown, r.dropped, r.skipped ? "skipped" : "not skipped");
  }
  KrvPc_LogLine(line);
}

}  // namespace

const tMovieHost* gMovieHost = &kMachine;
void Movie_SetHost(const tMovieHost* host) { gMovieHost = host ? host : &kMachine; }
const tMovieHost& Movie_MachineHost() { return kMachine; }
const tMovieResult& Movie_LastResult() { return gLast; }

// ---------------------------------------------------------------- presentation

void initrender(int x, int y, int width, int height, int buffers, int mode, int scale, int softwareOnly) {
  Player& p = gPlayer;
  // The slot array has a fixed size, so a larger request is reported and cut down rather than
  // written past its end.
  if (buffers > kMovieMaxBuffers) {
    PLATFORM_REPORT(kSource, 0, "initrender - too many frame buffers specified");
    buffers = kMovieMaxBuffers;
  }
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  p.buffers = buffers;
  p.mode = mode;
  p.scale = scale;
  p.count = 0;
  const size_t bytes = BufferBytes(width, height);
  for (int i = 0; i < buffers; ++i) p.slots[i] = Slot{0, static_cast<uint8_t*>(MEM_alloc("YUVBUF", static_cast<int32_t>(bytes), 0))};
  p.blank = static_cast<uint8_t*>(MEM_alloc("YUVBUF", static_cast<int32_t>(bytes), 0));
  if (p.blank) std::memset(p.blank, 0, bytes);
  // The overlay takes whole frames, so this mode needs no window, textures or tile grid.
  if (mode == 0) {
    OVERLAY_init(x, y, width, height, scale, softwareOnly);
    return;
  }
  const tMovieHost& h = *gMovieHost;
  p.window = h.windowcreate(kTile, kTile, 16);
  h.treset();
  h.setstate(2, 1);
  h.setstate(7, 1);
  h.setstate(13, 0);
  // Rounded up so that a partial tile gets its own column, 300 pixels giving 5, and capped at what
  // the arrays hold.
  p.columns = std::min((width + kTile - 1) / kTile, kMovieTileColumns);
  p.rows = std::min((height + kTile - 1) / kTile, kMovieTileRows);
  const int step = kTile * (scale ? 2 : 1);
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      p.textures[r][c] = h.talloc(kTile, kTile, kTexRgb565);
      SetTileVertices(r, c, step, scale);
    }
  }
}

void freerender() {
  Player& p = gPlayer;
  for (int i = 0; i < p.buffers; ++i) {
    if (p.slots[i].buffer) MEM_free(p.slots[i].buffer);
    p.slots[i] = Slot{};
  }
  if (p.blank) MEM_free(p.blank);
  p.blank = nullptr;
  p.buffers = 0;
  p.count = 0;
  // Relies on the mode initrender stored, so the matching half is torn down. The frame buffers
  // above belong to both modes.
  if (p.mode == 0) {
    OVERLAY_release();
    return;
  }
  const tMovieHost& h = *gMovieHost;
  if (p.window) h.windowdestroy(p.window);
  p.window = nullptr;
  h.sync(0);
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.columns; ++c) p.textures[r][c] = nullptr;
  h.treset();
  p.columns = p.rows = 0;
}

void* nextframebuffer() {
  Player& p = gPlayer;
  // Returns the same buffer until queueframe takes it, so calling twice for one frame is harmless.
  // Null means that every buffer is queued and one must be shown first.
  return p.count < p.buffers ? p.slots[p.count].buffer : nullptr;
}

void queueframe(int32_t time) {
  Player& p = gPlayer;
  if (p.count >= p.buffers) return;
  // Takes the buffer from the first free slot, the one nextframebuffer handed out; the caller must
  // have decoded into that one.
  uint8_t* buffer = p.slots[p.count].buffer;
  int i = p.count;
  // Later frames move up one slot, filling the free one. A frame for 100 put into 0, 66, 133 gives
  // 0, 66, 100, 133; with equal times the new frame goes first.
  for (; i > 0 && p.slots[i - 1].time >= time; --i) p.slots[i] = p.slots[i - 1];
  p.slots[i] = Slot{time, buffer};
  ++p.count;
}

int showdueframe(int32_t now) {
  Player& p = gPlayer;
  if (p.count == 0 || p.slots[0].time > now) return 0;
  int k = 0;
  while (k < p.count && p.slots[k].time <= now) ++k;
  // Just the newest due frame is shown and the older ones count as dropped: with 0, 66 and 133
  // queued at time 140, the third is shown and two are dropped.
  Present(p.slots[k - 1].buffer);
  ++p.result.shown;
  p.result.dropped += k - 1;
  // Rotates the slots left by k, swapping the buffers so that none is lost. Those just passed end
  // up in the last k places and are handed out after the other free ones, which helps because one
  // of them may still be the reference of the next predicted frame.
  for (int i = 0; i < p.buffers - k; ++i) {
    p.slots[i].time = p.slots[i + k].time;
    std::swap(p.slots[i].buffer, p.slots[i + k].buffer);
  }
  p.count -= k;
  return 1;
}

int rendermode() { return gPlayer.mode ? 3 : OVERLAY_status(); }

// ---------------------------------------------------------------- clock and keys

void startclock(int item) {
  Player& p = gPlayer;
  // A negative item means no sound, and readclock then runs on ticks alone.
  p.item = item;
  p.audioValid = item >= 0;
  p.startTick = gMovieHost->ticks();
  p.lastAudio = 0;
  p.drift = 0;
}

int32_t readclock() {
  Player& p = gPlayer;
  // The unsigned difference stays right when the tick counter wraps.
  int32_t now = static_cast<int32_t>(gMovieHost->ticks() - p.startTick);
  if (!p.audioValid) return now;
  SndItemInfo info{};
  gAudioHost->lock();
  const int ok = gAudioHost->streamiteminfo(p.item, &info);
  gAudioHost->unlock();
  if (ok < 0) return now;
  // The position less what is still queued ahead of the device, so that pictures follow what is
  // heard rather than what was submitted.
  const int32_t audio = info.positionms - (gAudioHost->getlatency ? gAudioHost->getlatency() : 0);
  // A position that has not moved on would count the same reading again, so it is ignored.
  if (audio > p.lastAudio) {
    p.lastAudio = audio;
    // Each new reading adds the current gap and lets an eighth of the old sum leak away, so a
    // steady gap settles near eight times itself. A gap of 33 ms levels out at 264 and is
    // tolerated. One of 40 ms goes 40, 75, 106 and passes 264 at the 13th reading.
    p.drift = p.drift + audio - p.drift / 8 - now;
    if (p.drift > kDriftLimit || p.drift < -kDriftLimit) {
      // An eighth of the sum is about the real gap: 266 gives 33 ms. Moving the start back puts
      // the clock forward when the sound leads, and a negative drift does the opposite. The sum
      // then restarts from zero.
      p.startTick -= static_cast<uint32_t>(p.drift / 8);
      p.drift = 0;
      now = static_cast<int32_t>(gMovieHost->ticks() - p.startTick);
    }
  }
  return now;
}

int checkskipkey() {
  const int key = gMovieHost->getkey();
  // The ASCII codes of Enter, Escape and Space. The key is returned whether or not it stops the
  // movie.
  if (key == 13 || key == 27 || key == 32) gPlayer.stop = 1;
  return key;
}

void drainchannel(StrmChannel* channel) {
  const tMovieHost& h = *gMovieHost;
  while (void* block = h.getblock(channel)) h.releaseblock(channel, block);
}

void* nextmadchunk(StrmChannel* channel) {
  const tMovieHost& h = *gMovieHost;
  for (;;) {
    // The block returned belongs to the caller, who must release it. Other blocks are released
    // here, so the ring keeps moving.
    void* block = h.getblock(channel);
    if (block) {
      if (IsPlayable(static_cast<const uint8_t*>(block))) return block;
      h.releaseblock(channel, block);
      continue;
    }
    // Asked after getblock has come back empty, so chunks still waiting at the end of the file are
    // not lost.
    if (h.isdone(channel)) return nullptr;
    // A file whose sound runs far ahead of its pictures fills the ring with sound nobody takes
    // yet: that sound goes, rather than the reader waiting for space for ever.
    if (h.state(channel) == kStrmWaitingForSpace) {
      if (StrmChannel* audio = h.getchannel(channel, 2)) drainchannel(audio);
    }
    h.timerservice();
    std::this_thread::yield();
  }
}

// ---------------------------------------------------------------- the movie

void showmad(const char* path, int* dropDisposable, int mode, int scale, int softwareOnly, int skippable) {
  Player& p = gPlayer;
  const tMovieHost& h = *gMovieHost;
  const tAudioHost& snd = *gAudioHost;
  // Starts from a clean record, which drops old pointers without freeing them; the previous movie
  // must have gone through freerender.
  p = Player{};
  gLast = tMovieResult{};

  void* block = MEM_alloc("Stream Buffer", static_cast<int32_t>(kStreamBufferSize), 0);
  if (!block) return;
  StrmChannel* video = h.create(2, 2, 2, block, kStreamBufferSize);
  if (!video) {
    MEM_free(block);
    return;
  }
  StrmChannel* audio = h.getchannel(video, 2);
  // Sends the sound chunks to channel 2, so the two kinds can be taken at different speeds. It is
  // set before the file is opened so that the first chunks are sorted too.
  h.setfilter(video, 1, 0xFFFF, kSoundFilterValue, 2);
  const uint32_t request = h.openfile(video, path, 0, 0);

  auto* chunk = static_cast<uint8_t*>(nextmadchunk(video));
  if (!chunk) {
    PLATFORM_REPORT(kSource, 0, "showmad - no MAD chunks found");
    h.close(video);
    MEM_free(block);
    return;
  }
  // The first video chunk sets the period and size for the whole movie. It is kept, not released,
  // because the pre-roll decodes it as frame 0.
  p.period = Le32(chunk + 12);
  const int width = Le16(chunk + 16), height = Le16(chunk + 18);
  p.result.width = width;
  p.result.height = height;
  // The decoder's blocks and the texture grid bound what can be shown.
  if (width <= 0 || height <= 0 || (mode && (width > kTile * kMovieTileColumns || height > kTile * kMovieTileRows))) {
    p.result.refused = 1;
    gLast = p.result;
    h.releaseblock(video, chunk);
    h.close(video);
    MEM_free(block);
    return;
  }
  int screenWidth = 0, screenHeight = 0;
  h.screensize(&screenWidth, &screenHeight);
  // When doubled, half the shown width equals the picture's width: on an 800-pixel screen a
  // 320-pixel picture starts at 400 - 320 = 80, and unscaled at 240.
  const int x = scale ? screenWidth / 2 - width : (screenWidth - width) / 2;
  const int y = scale ? screenHeight / 2 - height : (screenHeight - height) / 2;
  initrender(x, y, width, height, 6, mode, scale, softwareOnly);

  // Pre-roll: decode what fits before the clock starts.
  int32_t t = 0;
  uint32_t fraction = 0;
  const uint8_t* reference = nullptr;
  while (chunk && nextframebuffer()) {
    auto* buffer = static_cast<uint8_t*>(nextframebuffer());
    DecodeChunk(chunk, buffer, reference, false);
    // Read before the chunk is released. A disposable frame does not become the reference, so
    // dropping one later harms no other frame.
    if (!IsDisposable(chunk)) reference = buffer;
    h.releaseblock(video, chunk);
    queueframe(t);
    Advance(&t, &fraction);
    chunk = static_cast<uint8_t*>(nextmadchunk(video));
  }

  // The sound, at the library's own levels: the movie is not scaled by the game's settings.
  SndParams params{};
  snd.initparams(&params);
  // Every step of opening the sound may fail or be absent. The stream or item then stays -1 and
  // the movie plays silent.
  const uint32_t overheadSize = snd.streamchannelsize ? snd.streamchannelsize(1, 30) : 0;
  void* overhead = overheadSize ? MEM_alloc("Audio Overhead", static_cast<int32_t>(overheadSize), 0) : nullptr;
  int stream = -1, item = -1;
  if (overhead && snd.streamopenchannel) stream = snd.streamopenchannel(audio, &params, 1, 30, overhead, overheadSize);
  if (stream >= 0 && h.available(audio) && snd.streamqueuechannel) item = snd.streamqueuechannel(stream, 0, request);
  if (item < 0) item = -1;
  // Started after the pre-roll, so the time spent decoding it does not make the first frames late.
  startclock(item);
  p.stop = 0;

  while (chunk && !p.stop) {
    Service();
    // Once the overlay reports software drawing, this stays set for the rest of the movie and
    // every disposable frame from then on is dropped.
    if (OVERLAY_status() == kOverlaySoftware) *dropDisposable = 1;
    int32_t now = readclock();
    // The lead is the frame's time less the clock: a disposable frame for 1000 is dropped once the
    // clock has passed 867.
    if (IsDisposable(chunk) && (*dropDisposable || t - now < kDisposableLead)) {
      ++p.result.dropped;
      // Time moves on for a dropped frame as well, or the later pictures would run ahead of the
      // sound.
      Advance(&t, &fraction);
      h.releaseblock(video, chunk);
      chunk = static_cast<uint8_t*>(nextmadchunk(video));
      continue;
    }
    if (t - now < kLateLead) {
      // Too late to catch up frame by frame: this frame goes, a key frame too, and everything up
      // to the next key frame, which is then decoded at once.
      do {
        ++p.result.dropped;
        Advance(&t, &fraction);
        h.releaseblock(video, chunk);
        chunk = static_cast<uint8_t*>(nextmadchunk(video));
      } while (chunk && !IsKey(chunk));
      if (!chunk) break;
    }
    while (!nextframebuffer()) showdueframe(readclock());
    // A buffer is free by now: the wait above keeps showing due frames until one comes back.
    auto* buffer = static_cast<uint8_t*>(nextframebuffer());
    DecodeChunk(chunk, buffer, reference, true);
    if (!IsDisposable(chunk)) reference = buffer;
    h.releaseblock(video, chunk);
    queueframe(t);
    // With no sound playing nobody takes the sound chunks, and they would fill the ring and hold
    // up the pictures.
    if (item < 0) drainchannel(audio);
    Advance(&t, &fraction);
    chunk = static_cast<uint8_t*>(nextmadchunk(video));
    if (skippable & 0xFF) checkskipkey();
  }
  // After a skip one chunk is still held; it goes back before the channel is closed.
  if (chunk) h.releaseblock(video, chunk);

  // The frames already decoded are shown at their times, after a skip too.
  for (int32_t now = readclock(); now < t; now = readclock()) {
    showdueframe(now);
    Service();
  }
  // The queued times do not exceed t, so this shows the newest frame still waiting, if there is
  // one.
  showdueframe(t);
  if (item >= 0) {
    for (;;) {
      SndItemInfo info{};
      snd.lock();
      const int ok = snd.streamiteminfo(item, &info);
      snd.unlock();
      Service();
      if (skippable & 0xFF) checkskipkey();
      // Waits for the sound to finish. A failed query ends the wait too, and after a skip the loop
      // leaves on its first pass.
      if (ok < 0 || info.state == 3 || p.stop) break;
    }
  }
  if (stream >= 0) {
    // The stream is closed before its overhead block is freed and the reader before its buffer,
    // since both work inside memory allocated here.
    snd.streamstop(stream);
    snd.streamclose(stream);
  }
  h.close(video);
  MEM_free(block);
  if (overhead) MEM_free(overhead);
  p.result.skipped = p.stop;
  gLast = p.result;
  freerender();
}

// ---------------------------------------------------------------- around the movie

namespace {

// Both pages cleared, so that neither shows what was there before the switch.
void ClearBothPages() {
  Draw_SetRenderState(kStateDepthMode, gDrawSceneDepthMode);
  if (PELTRO_window) PELTRO_window(2);
  // Two passes with a flip between them, so that the front and the back page each take a turn at
  // being cleared.
  for (int i = 0; i < 2; ++i) {
    Display_ClearWindow();
    if (PELTRO_flushwindow) PELTRO_flushwindow();
    if (PELTRO_pageflip) PELTRO_pageflip();
  }
}

}  // namespace

void entermoviemode() {
  ClearBothPages();
  Screen_SetVideoMode(Platform_CheckDisplayMode(800, 600, Platform_GetDesktopBpp()), 0);
  if (PELTRO_setstate) PELTRO_setstate(46, static_cast<intptr_t>(std::lrintf(gGameOptions.graphics.gamma)));
  Draw_SetRenderState(kStateDepthMode, 0);
  // The saved floating-point control word is not loaded again: SSE arithmetic has no such word.
}

void leavemoviemode() {
  ClearBothPages();
  Screen_SetVideoMode(gScreenModeWords.requested, 0);
  Draw_EndFrame();
  Draw_SetRenderState(kStateDepthMode, 0);
}

int playmad(const char* name, int skippable) {
  char path[260];
  std::snprintf(path, sizeof path, "%s%s", Paths_GetPath(14), name ? name : "");
  // Tested before the mode switch, so a missing movie leaves screen and music alone. The result is
  // 1 as well, so the caller cannot tell the two cases apart.
  if (!name || !FILE_exists(path)) {
    host::DebugOutput(std::string("playmad - ") + (name ? name : "") + ": no such movie\n");
    return 1;
  }
  // Discards keys pressed earlier, which could skip the movie at once; the flush at the end keeps
  // the skip key from reaching whatever reads keys next.
  KEY_flush();
  entermoviemode();
  Audio_CloseMusicStream();
  Draw_Lock();
  int dropDisposable = 0;
  // Texture mode, with a non-zero scale that doubles the picture: 320 x 240 covers 640 x 480.
  showmad(path, &dropDisposable, 1, 3, 0, skippable);
  Draw_Unlock();
  leavemoviemode();
  LogResult(name);
  KEY_flush();
  Audio_OpenMusicStream();
  return 1;
}

// ---------------------------------------------------------------- for tests

void Movie_TileGrid(int* columns, int* rows) {
  *columns = gPlayer.columns;
  *rows = gPlayer.rows;
}
// The arguments come column first, while the array is stored row first.
const tMovieVertex* Movie_TileVertices(int column, int row) { return gPlayer.vertices[row][column]; }
int Movie_QueuedCount() { return gPlayer.count; }
int32_t Movie_QueuedTime(int slot) { return gPlayer.slots[slot].time; }
int Movie_StopFlag() { return gPlayer.stop; }
