// The movie player: plays a .mad movie (video chunks "MADk", "MADm", "MADe" and an "SC" sound
// track) full screen on the main thread, reading it through the stream reader, decoding it into
// YUV frame buffers and showing each frame at its time on a clock that follows the sound. Frames
// go to the screen either as 64 x 64 driver textures drawn as screen quads (texture mode, the
// intro movies') or through the video overlay (overlay.h). One movie at a time: the state is one
// static record.
#pragma once
#include <cstddef>
#include <cstdint>

struct StrmChannel;
struct tWindow;

// What the player needs of the reader, the decoder, the clock, the keys and the 3D driver, as one
// table filled once; tests fill it with fakes. The sound goes through the audio's own table
// (audiohost.h), the overlay through overlay.h.
struct tMovieHost {
  // The stream reader (streamreader.h).
  StrmChannel* (*create)(int requests, int filters, int channels, void* block, size_t size);
  void (*setfilter)(StrmChannel* channel, int filter, uint32_t mask, uint32_t value, int target);
  StrmChannel* (*getchannel)(StrmChannel* channel, int number);
  uint32_t (*openfile)(StrmChannel* channel, const char* name, int64_t start, uint32_t terminator);
  void* (*getblock)(StrmChannel* channel);
  void (*releaseblock)(StrmChannel* channel, void* chunk);
  uint32_t (*available)(const StrmChannel* channel);
  int (*isdone)(const StrmChannel* channel);
  int (*state)(const StrmChannel* channel);
  void (*close)(StrmChannel* channel);
  // The decoder and the converter (graphics/video.h).
  void (*setframe)(const void* picture, size_t size, int predicted, uint32_t quantiser, const void* previous,
                   int width, int height);
  void (*decode)(const void* reference, void* output, int width);
  int (*yuvtorgb)(int x, int y, const void* frame, int width, int height, int mode);
  // Milliseconds of a steady clock, wrapping at 32 bits.
  uint32_t (*ticks)();
  // The platform timer's scheduled callbacks (TIMER_service with 0).
  void (*timerservice)();
  int (*getkey)();
  // The 3D driver's part of texture mode.
  tWindow* (*windowcreate)(int width, int height, int depth);
  void (*windowdestroy)(tWindow* window);
  void (*windowset)(tWindow* window);
  void* (*talloc)(int32_t width, int32_t height, int32_t format);
  void (*tfree)(void* texture);
  void (*tupdate)(void* texture, const void* pixels);
  void (*settexture)(void* texture);
  void (*drawquad)(const void* a, const void* b, const void* c, const void* d);
  void (*setstate)(int32_t state, intptr_t value);
  void (*treset)();
  void (*sync)(int32_t wait);
  void (*selectwindow)(int window);
  void (*clearwindow)();
  void (*flushwindow)();
  void (*pageflip)();
  // The current video mode's size, which the picture is centred in.
  void (*screensize)(int* width, int* height);
};

// The table in use; Movie_SetHost(null) restores the machine's. Only between movies.
extern const tMovieHost* gMovieHost;
void Movie_SetHost(const tMovieHost* host);
const tMovieHost& Movie_MachineHost();

// A texture-mode tile vertex: screen x, y, z, rhw, diffuse and specular colours, u, v.
struct tMovieVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(tMovieVertex) == 32);

constexpr int kMovieMaxBuffers = 16;
constexpr int kMovieTileColumns = 10;
constexpr int kMovieTileRows = 8;
constexpr float kMovieTileZ = 0.9999847412109375f;  // 1 - 1/65536
constexpr float kMovieTileRhw = 1.0f / 65535.0f;

// What one movie did, for the log line and the tests.
struct tMovieResult {
  int width = 0, height = 0;
  int shown = 0;     // frames put on the screen
  int dropped = 0;   // frames dropped late, and due frames passed over for a later one
  int skipped = 0;   // 1 when a key stopped it
  int refused = 0;   // 1 when the file's picture size cannot be played
};

// Plays `name` from the movie folder at double size in texture mode; a nonzero `skippable` lets
// Enter, Escape or Space stop it. The key buffer is emptied before and after, the music stream
// closed for the movie's sound and reopened. Returns 1 in every case (also when the file is
// missing, when nothing at all is touched).
int playmad(const char* name, int skippable);

// Plays the file at `path`. *dropDisposable (the caller zeroes it) becomes 1 when the overlay
// falls back to software conversion; while it is nonzero every "MADe" frame is dropped. `mode` 0
// presents through the overlay, any other value as textures; `scale` 0 at the picture's size,
// else at double size. `softwareOnly` makes overlay mode convert in software from the start.
void showmad(const char* path, int* dropDisposable, int mode, int scale, int softwareOnly, int skippable);
// What the last showmad did.
const tMovieResult& Movie_LastResult();

// The separate operations of showmad.
void initrender(int x, int y, int width, int height, int buffers, int mode, int scale, int softwareOnly);
void freerender();
void* nextframebuffer();
void queueframe(int32_t time);
int showdueframe(int32_t now);
int rendermode();
void startclock(int item);
int32_t readclock();
int checkskipkey();
void drainchannel(StrmChannel* channel);
void* nextmadchunk(StrmChannel* channel);
void entermoviemode();
void leavemoviemode();

// For tests: the texture-mode grid (columns, rows) and a tile's four vertices; the queue's times.
void Movie_TileGrid(int* columns, int* rows);
const tMovieVertex* Movie_TileVertices(int column, int row);
int Movie_QueuedCount();
int32_t Movie_QueuedTime(int slot);
int Movie_StopFlag();
