// The screen shown while a race loads, and the title picture shown between the front end and a
// race: a 640 x 480 picture drawn as 300 textured tiles, the line telling how to abort, one tip
// for the race's track and race type from "tips.bin", a progress bar per player (the other
// players' bars fed by their progress packets in an online race), the players' names and the
// closing messages. Coordinates are those of a 640 x 480 screen, scaled to the current mode.
//
// Threads: everything draws on the main thread; the progress packet's handler runs on the
// network delivery thread and only stores a value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/loading.h"

struct tConnQNode;

// Loading state: 0 not shown, 1 shown, 2 (also accepted), 3 refreshing, 4 ready message shown,
// 5 abort message shown.
extern int32_t gLoadingState;

constexpr int kTipRecordSize = 264;
constexpr int kLoadingTileColumns = 20;
constexpr int kLoadingTileRows = 15;

// The loading screen: a tip chosen, "loading.fsh" shape "back" tiled and drawn three times with
// the abort hint; state 1. Nothing when a loading abort is recorded.
void Loading_Show();
// The title picture "title_<E|G|F>.fsh" (by the language), shape `shapeName`, drawn three times
// without text.
void Loading_ShowTitle(const char* shapeName);
// The three passes of the picture last loaded (tiles, the hint line when one is given, a counted
// frame each), with a flip between them; and one of its tiles (null outside the picture).
void Loading_DrawPicture(const char* hint);
struct tDtexTexture;
tDtexTexture* Loading_Tile(int column, int row);
// The players' names, the local player first.
void Loading_ShowPlayers();
// Online races only: a progress packet (type 9) to the other players.
void Loading_SendProgress(int a, float value);
// The progress packet's handler: the sender's bar takes the packet's value.
void Loading_OnProgress(tConnQNode* sender, const uint8_t* bytes, int length);
// One bar: x from 100 to 100 + 5.4 x percent (to 645.4 from 93 % on), y 10 x bar + 9 to + 11,
// black at the left and white at the right, or black all over when erasing.
void Loading_DrawProgressBar(int bar, float percent, int erase);
// Where a bar of that percentage ends, on a 640-wide screen.
float Loading_BarRight(float percent);
// With 1 in state 3: the race's loading view and the names again; state 4.
void Loading_ShowReady(int a);
// Puts this screen behind the loaders' redraws and abort message (shell/loading.h): the redraw
// draws the bars in states 1 to 4 (3 from then on), the abort message once (state 5).
void Loading_Install();

// Chooses a tip from a tip file's bytes for the track and race type into `text` (kTipTextSize
// bytes): only whole records are read and a text is cut at 255 characters. 0 when nothing
// matched (text then "").
int Loading_ChooseTip(const uint8_t* data, size_t size, int32_t track, int32_t raceType, char* text);
// Letter of a language's title picture: E, G or F.
char Loading_TitleLetter(int language);

// The loading ticker: a progress object whose tick redraws the loading screen at most every
// 100 ms of the clock it reads (a monotonic millisecond clock unless a test gives another).
class cProgress {
 public:
  virtual ~cProgress() = default;
  virtual int Tick() { return 0; }
};

class LoadingTicker : public cProgress {
 public:
  using Clock = uint32_t (*)();
  int Tick() override;
  void SetClock(Clock clock) { clock_ = clock; }
  // The redraw; the loading screen's refresh unless a test gives another.
  void SetRedraw(void (*redraw)()) { redraw_ = redraw; }

 private:
  Clock clock_ = nullptr;
  void (*redraw_)() = nullptr;
  uint32_t last_ = 0;
  bool started_ = false;
};

extern LoadingTicker gLoadingTicker;

// Data-file checksums of every track's "info.ini" and "boom.ini", keyed by path.
struct tDataChecksum {
  char path[256];
  uint32_t checksum;
};
uint32_t DataChecksum_Compute(const void* data, size_t length);
// Clears the list and records every listed track's two files that load.
void DataChecksum_Build();
void DataChecksum_Add(const tDataChecksum& record);
// 1 when the path's recorded checksum differs, 0 when equal, -1 when the path is not listed.
int DataChecksum_Compare(const tDataChecksum& record);
int DataChecksum_Count();
void DataChecksum_Clear();
// Ends the race loading with the damaged-data text; answers 0.
int DataChecksum_Fail();
// The race initialisation's check: passes (1).
int DataChecksum_Check();
