/*
 * Puts up the loading screen: a picture cut into textured tiles, the players' names and the
 * progress bars, and picks a tip for the race. Loading_Show draws the picture, after which the
 * loaders reach Refresh and ShowAbort through the hooks that Loading_Install hands over.
 * gLoadingState orders the steps: 1 picture shown, 3 bars drawn, 4 ready screen shown, 5 abort
 * shown. Online, progress also travels in packets, and Loading_OnProgress gives each sender a bar
 * in the same order as DrawNames gives the rows.
 */
#include "game/loading.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/clip.h"
#include "graphics/loadshp.h"
#include "graphics/peltro.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "host/crand.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "race/packet.h"
#include "render/draw.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/gmesetup.h"
#include "game/krv.h"
#include "shell/paths.h"
#include "shell/textsys.h"

int32_t gLoadingState = 0;

namespace {

constexpr int kTiles = kLoadingTileColumns * kLoadingTileRows;
constexpr int kTileSize = 32;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
// Depth and 1/w of screen-space rectangles, as the renderer's own 2D quads use them.
const float kQuadDepth = std::bit_cast<float>(0x3F7FFF00u);
// Just above 1/65536, while the depth is 1 - 1/65536, just short of the far end at 1.
const float kQuadW = std::bit_cast<float>(0x37800080u);

// Stored column by column: a tile is at column * kLoadingTileRows + row, so with 15 rows, column
// 2, row 3 is entry 33. BuildTiles, DrawTiles and Loading_Tile must agree on this.
Texture_tTexture gTiles[kTiles];

struct tScale {
  float x, y;
};

// Layout here is in 640 x 480 units, and this gives the pixels per unit: a 1280 x 960 view gives 2
// and 2. An empty view counts as 640 x 480, so the scale is never zero.
tScale ScreenScale() {
  Screen_tRect r = Screen_GetRect(&gScreenMainView);
  if (r.width <= 0 || r.height <= 0) r = {0, 0, 640, 480};
  return {static_cast<float>(r.width) / 640.0f, static_cast<float>(r.height) / 480.0f};
}

// A replay counts as offline even when the set-up is online, so it gets the offline hint and abort
// text.
bool OnlineRace() { return GmeSetup_IsOnline() && !gReplayRace; }

const char* GameText(const char* key) {
  const char* text = TextSys_FindText(key, nullptr);
  return text ? text : "";
}

// The abort hint: no text of the table says how to leave an offline load, so the offline line is
// our own where the table has none.
const char* HintText() {
  if (OnlineRace()) return GameText("kTextPressEscToDisconnect");
  const char* text = TextSys_FindText("kTextCDPressEscape", nullptr);
  return text ? text : "Press Esc to stop loading";
}

// Glyphs are quads whose texels carry the letter in their alpha: the normal blend state draws
// them by it, not as solid boxes over the picture.
void DrawText(const char* text, float x, float y, float scale, int32_t flags) {
  const tScale s = ScreenScale();
  TexFont_SetState(6, scale * s.x, scale * s.y, kWhite, flags);
  Draw_SetRenderState(kStateBlend, 0);
  TexFont_DrawText(text, x * s.x, y * s.y, 1);
}

// The driver's frame: the back page selected; drawn frames end with a flush and a flip, the page
// keeping what was drawn on it (bars are drawn over the picture left there).
void BeginFrame() { Display_SelectWindow(2); }
void EndFrame() {
  Display_FlushWindow();
  if (PELTRO_pageflip) PELTRO_pageflip();
}

// The old tip is cleared first, so a missing tips file leaves none from an earlier race.
void ChooseTip() {
  Loading_SetTip(nullptr);
  char name[300];
  std::snprintf(name, sizeof name, "%stips.bin", Paths_GetPath(2));
  int64_t size = 0;
  void* data = FILE_loadsizequiet(name, &size, 0);
  if (!data) return;
  char tip[kTipTextSize];
  Loading_ChooseTip(static_cast<const uint8_t*>(data), size > 0 ? static_cast<size_t>(size) : 0,
                    GmeSetup_TrackId(), static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)), tip);
  Loading_SetTip(tip);
  FILE_hookfree(data);
}

// 300 textures of the 32 x 32 pieces of a 640 x 480 picture, through a picture-sized window.
void BuildTiles(uint8_t* shape) {
  Draw_ResetRenderStates();
  tWindow* small = WINDOW_create(kTileSize, kTileSize, 16, 0);
  tWindow* large = WINDOW_create(640, 480, 16, 0);
  uint8_t* picture = shape ? Texture_ResolveShape(shape) : nullptr;
  if (small && large && picture) {
    const tWindow* previous = WINDOW_current();
    WINDOW_set(small);
    WINDOW_clear(WINDOW_mapcolour(kBlack));
    WINDOW_set(large);
    WINDOW_clear(0);
    WINDOW_putshape(picture, 0, 0);
    for (int c = 0; c < kLoadingTileColumns; ++c) {
      for (int r = 0; r < kLoadingTileRows; ++r) {
        // Copies the piece from the current window, the large one, into the small window's shape,
        // which serves as the buffer for each tile in turn.
        WINDOW_getshape(small->shape, kTileSize * c, kTileSize * r);
        Texture_tTexture& tile = gTiles[c * kLoadingTileRows + r];
        tile = {};
        Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(small->shape), 0, &tile, 0, nullptr);
      }
    }
    WINDOW_set(const_cast<tWindow*>(previous));
  }
  // Texture_ResolveShape may hand back the shape itself, which belongs to LoadPicture's file
  // block; a picture is freed here when it is a different block.
  if (picture && picture != shape) MEM_free(picture);
  WINDOW_destroy(small);
  WINDOW_destroy(large);
}

// Positions round down and sizes round up, so neighbouring tiles may overlap by a pixel but leave
// no gap. At 1024 wide a tile is 51.2 pixels: column 1 starts at 51 and is 52 wide, reaching 103,
// while column 2 starts at 102.
void DrawTiles() {
  const tScale s = ScreenScale();
  const int32_t w = static_cast<int32_t>(std::ceil(kTileSize * s.x));
  const int32_t h = static_cast<int32_t>(std::ceil(kTileSize * s.y));
  for (int c = 0; c < kLoadingTileColumns; ++c) {
    for (int r = 0; r < kLoadingTileRows; ++r) {
      const int32_t x = static_cast<int32_t>(std::floor(static_cast<float>(kTileSize * c) * s.x));
      const int32_t y = static_cast<int32_t>(std::floor(static_cast<float>(kTileSize * r) * s.y));
      Draw_TexturedRect(gTiles[c * kLoadingTileRows + r].texture, x, y, w, h, kWhite, 32.0f);
    }
  }
}

}  // namespace

// The picture's three passes, each on a cleared back page; the hint line when one is given.
void Loading_DrawPicture(const char* hint) {
  for (int pass = 0; pass < 3; ++pass) {
    // Flips come between the passes, so three passes make two flips and the last picture is not
    // flipped here.
    if (pass > 0) EndFrame();
    Display_SelectWindow(2);
    Display_ClearWindow();
    Draw_ResetRenderStates();
    // Clamped: a filtered tile edge would otherwise blend with the tile's opposite edge.
    Draw_SetRenderState(kStateTextureClamp, 1);
    DrawTiles();
    Draw_SetRenderState(kStateTextureClamp, 0);
    if (hint) {
      char text[300];
      std::snprintf(text, sizeof text, "%s", hint);
      DrawText(text, 5, 60, 0.6f, 0);
    }
    Draw_CountFrame();
  }
}

tDtexTexture* Loading_Tile(int column, int row) {
  if (column < 0 || column >= kLoadingTileColumns || row < 0 || row >= kLoadingTileRows) return nullptr;
  return gTiles[column * kLoadingTileRows + row].texture;
}

namespace {

// The picture of `file` (data path 12), shape `name`, as tiles.
bool LoadPicture(const char* file, const char* name) {
  char path[300];
  std::snprintf(path, sizeof path, "%s%s", Paths_GetPath(12), file);
  uint8_t* shapes = SHAPE_loadfilequiet(path, 16);
  if (!shapes) return false;
  uint8_t* shape = SHAPE_find(shapes, name);
  if (shape) BuildTiles(shape);
  MEM_free(shapes);
  return shape != nullptr;
}

// The own name takes the top row and the others follow in slot order. With own car 2 of 4, cars 0,
// 1 and 3 land at y 10, 20 and 30.
void DrawNames() {
  const int count = std::min(GmeSetup_CarCount(), 12);
  const int local = static_cast<int>(GmeSetup_Get32(kRsOwnCar));
  int k = 0;
  for (int i = 0; i < count; ++i) {
    tPlayerSlot slot = GmeSetup_Slot(i);
    // One byte longer than the slot's field and zeroed, so a name that fills the field still ends
    // in a zero.
    char name[sizeof slot.name + 1] = {};
    std::memcpy(name, slot.name, sizeof slot.name);
    if (i == local) {
      DrawText(name, 15, 0, 0.6f, 0);
    } else {
      ++k;
      DrawText(name, 15, static_cast<float>(10 * k), 0.6f, 0);
    }
  }
}

void DrawBars(int erase) {
  const int count = Loading_BarCount();
  for (int bar = 0; bar < count; ++bar) Loading_DrawProgressBar(bar, Loading_GetProgress(bar), erase);
}

void NamesFrames() {
  for (int i = 0; i < 3; ++i) {
    BeginFrame();
    DrawNames();
    EndFrame();
  }
}

}  // namespace

// Picks evenly among the records that fit the track and race type, where 0 in a record fits any
// value. The first pass counts the matches up to a record with a negative track, which ends the
// table; the second walks to the chosen one. `text` must hold kTipTextSize bytes and is left empty
// when the result is 0.
int Loading_ChooseTip(const uint8_t* data, size_t size, int32_t track, int32_t raceType, char* text) {
  text[0] = 0;
  const size_t records = data ? size / kTipRecordSize : 0;
  auto matches = [&](size_t i) {
    const uint8_t* r = data + i * kTipRecordSize;
    const int32_t t = static_cast<int32_t>(PacketGet32(r));
    const int32_t type = static_cast<int32_t>(PacketGet32(r + 4));
    return (t == 0 || t == track) && (type == 0 || type == raceType);
  };
  size_t end = 0;
  int count = 0;
  for (; end < records && static_cast<int32_t>(PacketGet32(data + end * kTipRecordSize)) >= 0; ++end)
    if (matches(end)) ++count;
  // No match: no tip (the draw would divide by nothing).
  if (count == 0) return 0;
  int pick = host::CrtRand() % count;
  for (size_t i = 0; i < end; ++i) {
    // With three matches and pick 1, the first match is passed over, taking pick to 0, and the
    // second is copied.
    if (!matches(i) || pick-- > 0) continue;
    const char* tip = reinterpret_cast<const char*>(data + i * kTipRecordSize + 8);
    const size_t n = strnlen(tip, kTipTextSize - 1);
    std::memcpy(text, tip, n);
    text[n] = 0;
    break;
  }
  return 1;
}

char Loading_TitleLetter(int language) { return "EGFEEEE"[language >= 0 && language <= 6 ? language : 0]; }

void Loading_Show() {
  if (Krv_LoadAborted()) return;
  ChooseTip();
  Draw_EndFrame();
  LoadPicture("loading.fsh", "back");
  Loading_DrawPicture(HintText());
  gLoadingState = 1;
}

// Leaves gLoadingState alone, so a title picture does not by itself let Refresh draw bars.
void Loading_ShowTitle(const char* shapeName) {
  char file[32];
  std::snprintf(file, sizeof file, "title_%c.fsh", Loading_TitleLetter(Paths_LanguageIndex()));
  if (LoadPicture(file, shapeName ? shapeName : "back")) Loading_DrawPicture(nullptr);
}

void Loading_ShowPlayers() { NamesFrames(); }

// The receiver, Loading_OnProgress, reads the slot at 4, the value at 12 and the player id at 16,
// so these offsets must change on both sides together.
void Loading_SendProgress(int a, float value) {
  if (!GmeSetup_IsOnline()) return;
  const int local = static_cast<int>(GmeSetup_Get32(kRsOwnCar));
  const tPlayerSlot slot = GmeSetup_Slot(local);
  uint8_t packet[kPktLoadingSize] = {};
  PacketPut32(packet, PKT_LOADING);
  PacketPut32(packet + 4, static_cast<uint32_t>(local));
  PacketPut32(packet + 8, static_cast<uint32_t>(a));
  PacketPut32(packet + 12, std::bit_cast<uint32_t>(value));
  PacketPut32(packet + 16, slot.personaId);
  std::memcpy(packet + 20, slot.name, sizeof slot.name);
  Packet_Send(nullptr, packet, sizeof packet, 0);
}

// A peer's packet: its slot and player id must name a participant, and the bar stays below the
// number of participants.
void Loading_OnProgress(tConnQNode*, const uint8_t* bytes, int length) {
  if (!bytes || length < kPktLoadingSize) return;
  const int count = std::min(GmeSetup_CarCount(), kLoadingBars);
  const int32_t slot = static_cast<int32_t>(PacketGet32(bytes + 4));
  const float value = std::bit_cast<float>(PacketGet32(bytes + 12));
  const uint32_t player = PacketGet32(bytes + 16);
  if (slot < 0 || slot >= count || !std::isfinite(value)) return;
  const int local = static_cast<int>(GmeSetup_Get32(kRsOwnCar));
  int bar = -1;
  // Bar 0 is the own car's. For another sender the player id decides the bar, not the slot: with
  // own car 1 of 3, the player in slot 2 gets bar 2, because slot 0 was counted and slot 1
  // skipped.
  if (slot == local) {
    bar = 0;
  } else {
    int others = 0;
    for (int i = 0; i < count; ++i) {
      if (i == local) continue;
      if (GmeSetup_Slot(i).personaId == player) {
        bar = 1 + others;
        break;
      }
      ++others;
    }
  }
  if (bar < 0 || bar >= count) return;
  Loading_SetProgress(bar, value);
}

// 0 gives x 100 and 50 gives 370. From 93 up the bar jumps to 645.4, past the 640 edge, so it
// looks full.
float Loading_BarRight(float percent) { return 100.0f + 5.4f * (percent >= 93.0f ? 101.0f : percent); }

// Bar 0 spans y 9 to 11, bar 1 19 to 21. It fades from black at the left to white at the right, or
// is black throughout when erasing.
void Loading_DrawProgressBar(int bar, float percent, int erase) {
  const tScale s = ScreenScale();
  const float left = 100.0f * s.x, right = Loading_BarRight(percent) * s.x;
  const float top = static_cast<float>(10 * bar + 9) * s.y, bottom = static_cast<float>(10 * bar + 11) * s.y;
  const uint32_t rightColour = erase ? kBlack : kWhite;
  tDriverVertex v[4] = {{left, top, kQuadDepth, kQuadW, kBlack, 0, 0, 0},
                        {right, top, kQuadDepth, kQuadW, rightColour, 0, 0, 0},
                        {right, bottom, kQuadDepth, kQuadW, rightColour, 0, 0, 0},
                        {left, bottom, kQuadDepth, kQuadW, kBlack, 0, 0, 0}};
  for (tDriverVertex& vertex : v) {
    uint8_t code = 0;
    CLIP_outcode(&vertex, &code);
    // The corner's clip code goes in colour2 before the quad reaches the clipper; a full bar does
    // run past the right edge.
    vertex.colour2 = code;
  }
  Draw_SetRenderState(kStateTexture, 0);
  OzsClip_DrawQuad(&v[0], &v[1], &v[2], &v[3]);
}

// Needs state 3, so at least one Refresh must have followed Loading_Show. Moving on to 4 keeps a
// second call from drawing again.
void Loading_ShowReady(int a) {
  if (a != 1 || gLoadingState != 3) return;
  for (int i = 0; i < 3; ++i) {
    BeginFrame();
    Render_LoadingFrame(HintText());
    EndFrame();
  }
  NamesFrames();
  gLoadingState = 4;
}

namespace {

// The loading screen's side of the loaders' progress and abort.
void Refresh(float) {
  // Nothing is drawn before Loading_Show or after the abort text. The first refresh raises the
  // state to 3, and later ones leave a 4 as it is.
  if (gLoadingState < 1 || gLoadingState > 4) return;
  if (gLoadingState < 3) gLoadingState = 3;
  TIMER_service(0);
  for (int i = 0; i < 3; ++i) {
    BeginFrame();
    // The black pass has to come first: both cover the same length, so in the other order the bars
    // would end up black.
    DrawBars(1);
    DrawBars(0);
    EndFrame();
  }
}

int ShowAbort() {
  // The abort text is drawn once; later calls just answer 1 again.
  if (gLoadingState == 5) return 1;
  const char* recorded = Krv_AbortText();
  // A recorded reason wins; without one, the text depends on whether the race is online.
  const char* reason = recorded && *recorded ? recorded
                       : OnlineRace()        ? GameText("kTextConnectionLost")
                                             : GameText("kTextAborted");
  char text[300];
  std::snprintf(text, sizeof text, " ... %s", reason);
  BeginFrame();
  DrawText(text, 320, 60, 0.6f, 2);
  EndFrame();
  gLoadingState = 5;
  return 1;
}

const tLoadingHooks kScreen = {Refresh, ShowAbort};

}  // namespace

void Loading_Install() { Loading_SetHooks(&kScreen); }
