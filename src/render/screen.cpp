/*
 * Switches the driver between video modes and between a window and full screen, and keeps the
 * rectangles that projection, clipping, borders and clearing work from. A successful switch
 * records the mode and its size in gScreenRect, then sends the view rectangle through
 * Screen_SetViewRect, which gives the driver, the clipper and the draw bounds the same area.
 * Screen_SetupViewports derives the other records from the mode words, so those must be filled
 * first. Display_ClearWindow works on whatever view rectangle was set last. Driver entry points
 * are function pointers tested before use, so without a driver those steps are skipped.
 */
#include "render/screen.h"

#include <algorithm>
#include <cmath>

#include "cars/envmap.h"
#include "cars/interim.h"
#include "graphics/clip.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "graphics/winstate.h"
#include "platform/graph.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "render/draw.h"
#include "render/hudpasses.h"
#include "render/interim.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "shell/amf.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "render/texture.h"

AMF_MODULE();

Screen_tViewport gScreenMainView{{0, 0, 800, 600}, {0, 0, 800, 600}};
Screen_tViewport gScreen3DView{};
Screen_tViewport gScreenMirrorView{};
Screen_tViewport gScreenFrontEndView{};
Screen_tRect gScreenRect{0, 0, 800, 600};
// With current at -1 Screen_ModeEntry finds no entry, so sizes taken before the first switch fall
// back to 640 x 480.
tScreenModeWords gScreenModeWords = {-1, -1, 0, 0};

namespace {

constexpr float kViewNearLimit = 10.0f;            // 1 / the near plane's 0.1
constexpr float kViewFarLimit = 0.0016666667f;     // 1 / the far plane's 600
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int kFindModeLine = 673;
constexpr int kSetModeLine = 957;
constexpr int kSetModeTries = 12;

// A copy of the entry last set, all zero until then; Screen_SaveScreenshot takes a zero size as
// the sign to use the page's own.
tVideoModeEntry gCurrentEntry{};
// Either this or the player's windowed option is enough to make Screen_SetVideoMode ask for a
// window.
int32_t gWindowedRequest = 0;
int32_t gEnvMapFlag = 0;
int32_t gSelectedWindow = 0;
// -1 undecided, 0 clear through the driver, 1 clear through the device. The first
// Display_ClearWindow decides, and the answer holds until Display_ForgetDirectClear.
int32_t gDirectClear = -1;
const tScreenViewHooks* gViewHooks = nullptr;

// Points 0 to 3 lie along the screen's top edge, 4 and 5 are the view's top corners, 6 and 7 its
// bottom corners, and 8 to 11 lie along the screen's bottom edge. kBorderQuads depends on this
// order.
tDriverVertex gBorder[12];
// Four indices per band: left and right over the full screen height, then top and bottom only
// between the view's sides, so no two bands overlap.
const int32_t kBorderQuads[16] = {0, 1, 9, 8, 2, 3, 11, 10, 1, 2, 5, 4, 6, 7, 10, 9};

const tDriverInfo* Info() { return PELTRO_about ? PELTRO_about() : nullptr; }

int DriverCanWindow() {
  const tDriverInfo* info = Info();
  return info && (info->caps & kDriverCapWindowed) ? 1 : 0;
}

// Bit 0 must be set and bit 1 clear: a value of 1 passes, 3 does not.
int Usable(const tVideoModeEntry& m) { return (m.usable & 1) && !(m.usable & 2); }

// A window shares the desktop, so besides fitting in size the mode must have exactly the desktop's
// colour depth.
int FitsDesktop(const tVideoModeEntry& m) {
  return m.width <= Platform_GetDesktopWidth() && m.height <= Platform_GetDesktopHeight() &&
         m.bits == Platform_GetDesktopBpp();
}

// The race mode's size, 640 x 480 for an index past the table.
void RaceModeSize(int* width, int* height) {
  const tVideoModeEntry* m = gScreenModeWords.current >= 256 ? nullptr : Screen_ModeEntry(gScreenModeWords.current);
  *width = m ? m->width : 640;
  *height = m ? m->height : 480;
}

// Rounds to nearest, and under the default rounding mode halves go to the even number: 2.5 gives
// 2, 3.5 gives 4.
int RoundToInt(float v) { return static_cast<int>(std::lrintf(v)); }

void Flip() {
  ProfTimer_Start(20);
  if (PELTRO_pageflip) PELTRO_pageflip();
  ProfTimer_Stop(20);
}

// The clear colour stays black afterwards, so a plain Display_ClearWindow that follows clears to
// black as well.
void ClearBlack() {
  Draw_SetRenderState(kStateClearColour, static_cast<intptr_t>(kBlack));
  Display_ClearWindow();
}

// Copies the two globals, so it must run after gScreenRect and Screen_SetViewRect have been
// brought up to date.
void SetMainRecord() {
  gScreenMainView.proj = gScreenRect;
  gScreenMainView.view = gScreenViewRect;
}

// The switch between a window and full screen (the Part's step 6).
void SwitchWindowed(int mode, int windowed) {
  // Gives up without a word when the mode has no entry or no pages, or when the driver refuses the
  // state. Callers therefore have to ask Screen_IsWindowed afterwards what they really got.
  const tVideoModeEntry* m = Screen_ModeEntry(mode);
  int pages = 0;
  if (m && mode < 256 && m->usable != 0) pages = std::min(m->maxBuffers, 2);
  if (pages == 0) return;
  // Depth buffers are used only when there is one for every page: two pages with two depth buffers
  // give 1, two pages with one give 0.
  const int depth = m->maxBuffersDepth >= pages ? 1 : 0;
  gPlatform.depth = m->bits;
  Display_FlushWindow();
  if (windowed) {
    // Two rounds of clear and flip, because there are up to two pages and each flip brings the
    // other one to the back.
    for (int i = 0; i < 2; ++i) {
      if (PELTRO_window) PELTRO_window(2);
      ClearBlack();
      Flip();
    }
  }
  if (!PELTRO_setstate || !PELTRO_setstate(kStateWindowed, windowed)) return;
  host::WindowThread* window = GRAPH_host();
  const bool live = window && window->Alive();
  // Into a window, the mode is set before the window takes the mode's size. Out of one, the window
  // loses its frame and covers the desktop first, and shrinks to the mode's size only once the
  // mode is set.
  if (windowed) {
    if (PELTRO_setvideomode) PELTRO_setvideomode(mode, pages, depth);
    if (live) window->SetStyle(true, false);
    Screen_SizeWindow(m->width, m->height);
  } else {
    if (live) {
      window->SetStyle(false, true);
      window->Place(0, 0, Platform_GetDesktopWidth(), Platform_GetDesktopHeight(), false);
    }
    if (PELTRO_setvideomode) PELTRO_setvideomode(mode, pages, depth);
    if (live) window->Place(0, 0, m->width, m->height, false);
  }
  if (live) window->Raise();
  // Recorded last, so a refusal by the driver above leaves the old state standing.
  Platform_SetWindowedState(windowed);
}

// Sets a mode with its own pages and depth; the twelve tries with their report. 1 when set.
int TrySetMode(int mode, int pages, int depth) {
  if (!PELTRO_setvideomode) return 0;
  for (int attempt = 1; attempt <= kSetModeTries; ++attempt) {
    // Eleven failures pass silently. The report comes before the twelfth try, which is made only
    // if SYS_abort returns.
    if (attempt == kSetModeTries)
      SYS_abort("Internal Error#%d %s(%d) Failed to set the video mode", 0, "screen", kSetModeLine);
    if (PELTRO_setvideomode(mode, pages, depth)) return 1;
  }
  return 0;
}

// At most two pages, and depth 1 only when the depth buffers cover them all; a mode with three
// buffers and two depth buffers gives 2 and 1.
void PagesOf(const tVideoModeEntry& m, int* pages, int* depth) {
  *pages = std::min(m.maxBuffers, 2);
  *depth = m.maxBuffersDepth >= *pages ? 1 : 0;
}

}  // namespace

// ---- Viewports ----

void Screen_InitProjRect(Screen_tViewport* record, int x, int y, int width, int height) {
  record->proj = {x, y, width, height};
}

void Screen_InitViewRect(Screen_tViewport* record, int x, int y, int width, int height) {
  record->view = {x, y, width, height};
}

Screen_tRect Screen_GetRect(const Screen_tViewport* record) { return record->proj; }
Screen_tRect Screen_GetViewPart(const Screen_tViewport* record) { return record->view; }

void Screen_SetupViewports() {
  int W = 0, H = 0;
  RaceModeSize(&W, &H);
  // The option runs from 0 (full width) to -1 (half width). At 800 x 600 with -0.5 the width is
  // 800 - 200 = 600, the height 450 and the corner (100, 75).
  const float s = std::clamp(gGameOptions.graphics.screenSizeReduction, -1.0f, 0.0f);
  const int w = static_cast<int>(static_cast<float>(W) + s * 0.5f * static_cast<float>(W));
  const int h = static_cast<int>(static_cast<float>(w) * (gGameOptions.graphics.widescreen ? 0.5f : 0.75f));
  const int x = (W - w) / 2, y = (H - h) / 2;
  Screen_InitProjRect(&gScreen3DView, x, y, w, h);
  Screen_InitViewRect(&gScreen3DView, x, y, w, h);

  // The HUD's rectangle has inclusive edges, hence the + 1 in the widths and heights below.
  int32_t px[4] = {0, 0, 0, 0};  // top, left, bottom, right
  Hud_GetElementRect(0, px);
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(px[i]);
  // The mirror projects into a taller area than it shows: at a height of 600 the projection starts
  // 600 * 5 / 60 = 50 pixels above the element and is 150 high, while the view rectangle below
  // clips to the element itself.
  Screen_InitProjRect(&gScreenMirrorView, RoundToInt(r[1]), RoundToInt(r[0]) - H * 5 / 60,
                      RoundToInt(r[3] - r[1] + 1.0f), H / 4);
  Screen_InitViewRect(&gScreenMirrorView, RoundToInt(r[1]), RoundToInt(r[0]), RoundToInt(r[3] - r[1] + 1.0f),
                      RoundToInt(r[2] - r[0] + 1.0f));

  // The front end follows the requested mode, not the race's current one, so the two may differ in
  // size.
  const tVideoModeEntry* fe =
      gScreenModeWords.requested >= 256 ? nullptr : Screen_ModeEntry(gScreenModeWords.requested);
  const int fw = fe ? fe->width : 640, fh = fe ? fe->height : 480;
  Screen_InitProjRect(&gScreenFrontEndView, 0, 0, fw, fh);
  Screen_InitViewRect(&gScreenFrontEndView, 0, 0, fw, fh);
  Screen_UpdateBorders();
}

void Screen_StepViewSize(int direction) {
  int W = 0, H = 0;
  RaceModeSize(&W, &H);
  // At 800 wide a step is 20 pixels across and 15 down, so a 600 x 450 view at (100, 75) becomes
  // 620 x 465 at (90, 68); integer halves are cut off. The option itself is not written, so the
  // next Screen_SetupViewports discards the steps.
  int c = W / 40;
  if (direction < 0) c = -c;
  if (c == 0) return;
  Screen_tViewport& v = gScreen3DView;
  const int width = v.proj.width + c;
  // Both limits are inclusive, and they are tested on the projection rectangle before either
  // rectangle changes, so a refused step leaves the two in agreement.
  if (width < W / 2 || width > W || v.proj.height + 3 * c / 4 < 0) return;
  v.proj = {v.proj.x - c / 2, v.proj.y - (3 * c / 4) / 2, v.proj.width + c, v.proj.height + 3 * c / 4};
  if (gGameOptions.graphics.widescreen)
    v.view = {v.view.x - c / 2, v.view.y - (c / 2) / 2, v.view.width + c, v.view.height + c / 2};
  else
    v.view = {v.view.x - c / 2, v.view.y - (3 * c / 4) / 2, v.view.width + c, v.view.height + 3 * c / 4};
  Screen_UpdateBorders();
}

// Works from gScreenRect and the 3D view's view rectangle as they stand at the call; the points do
// not follow later changes by themselves.
void Screen_UpdateBorders() {
  const float sx = static_cast<float>(gScreenRect.x), sy = static_cast<float>(gScreenRect.y);
  const float W = static_cast<float>(gScreenRect.width), H = static_cast<float>(gScreenRect.height);
  const Screen_tRect& v = gScreen3DView.view;
  const float vx = static_cast<float>(v.x), vy = static_cast<float>(v.y);
  const float vr = static_cast<float>(v.x + v.width), vb = static_cast<float>(v.y + v.height);
  const float points[12][2] = {{sx, sy}, {vx, sy}, {vr, sy}, {W, sy}, {vx, vy}, {vr, vy},
                               {vx, vb}, {vr, vb}, {sx, H},  {vx, H}, {vr, H},  {W, H}};
  for (int i = 0; i < 12; ++i) {
    gBorder[i] = tDriverVertex{points[i][0], points[i][1], 0.0f, 1.0f, kBlack, 0, 0.0f, 0.0f};
  }
}

void Screen_DrawBorders() {
  // A 4:3 view of full width also fills the height and leaves nothing to cover. A wide-screen view
  // leaves bands above and below even at full width.
  if (gScreen3DView.view.width >= gScreenRect.width && !gGameOptions.graphics.widescreen) return;
  if (!PELTRO_drawquadmesh) return;
  Draw_SetRenderState(kStateTexture, 0);
  // Depth mode goes off so the scene's depths cannot hide the bands, and returns to
  // gDrawDepthMode, the mode drawing currently uses.
  Draw_SetRenderState(kStateDepthMode, 0);
  PELTRO_drawquadmesh(4, gBorder, kBorderQuads);
  Draw_SetRenderState(kStateDepthMode, gDrawDepthMode);
}

void Screen_SetViewRect(int x, int y, int width, int height) {
  const int W = gScreenRect.width, H = gScreenRect.height;
  // The corner is kept on the screen first, then the size is cut to what remains: x 700 with width
  // 200 on an 800-wide screen gives width 100.
  x = std::clamp(x, 0, std::max(W - 1, 0));
  y = std::clamp(y, 0, std::max(H - 1, 0));
  width = std::min(width, W - x);
  height = std::min(height, H - y);
  // Stored before the client area narrows the edges, so gScreenViewRect can be larger than the
  // area the driver and the clipper get.
  gScreenViewRect = {x, y, width, height};
  int right = std::min(x + width, W), bottom = std::min(y + height, H);
  host::ScreenRect client;
  if (Screen_IsWindowed() && Window_ClientRect(&client)) {
    right = std::min(right, client.right - client.left);
    bottom = std::min(bottom, client.bottom - client.top);
  }
  // The three receivers must describe the same area but take it differently: the driver's clip and
  // the OzsClip bounds want right and bottom edges, CLIP_setviewport wants a width and height.
  if (PELTRO_clip) PELTRO_clip(x, y, right, bottom);
  CLIP_setviewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(right - x),
                   static_cast<float>(bottom - y), kViewNearLimit, kViewFarLimit);
  OzsClip_SetBounds(static_cast<float>(x), static_cast<float>(y), static_cast<float>(right),
                    static_cast<float>(bottom), kViewNearLimit, kViewFarLimit);
}

void Screen_SetViewFromRecord(const Screen_tViewport* record) {
  Screen_SetViewRect(record->view.x, record->view.y, record->view.width, record->view.height);
}

// Leaves the view rectangle and all clipping as they were; Screen_SetProjection sets both.
void Screen_SetProjectionOnly(const Screen_tViewport* record, float fieldOfView, int mirror) {
  Proj_Set(record->proj.x, record->proj.y, record->proj.width, record->proj.height, fieldOfView, mirror);
}

void Screen_SetProjection(const Screen_tViewport* record, float fieldOfView, int mirror) {
  Screen_SetProjectionOnly(record, fieldOfView, mirror);
  Screen_SetViewFromRecord(record);
}

void Screen_ResetState() { Screen_SetViewFromRecord(&gScreen3DView); }

// ---- Video modes ----

const tVideoModeEntry* Screen_ModeEntry(int mode) {
  // Mode numbers start at 1 while the table starts at 0, and entries past 255 are out of reach
  // however many the driver lists. The driver is asked on each call, so no table pointer is kept
  // here.
  const tDriverInfo* info = Info();
  if (!info || !info->modes || mode < 1 || mode > std::min(info->modeCount, 255)) return nullptr;
  return &info->modes[mode - 1];
}

void Screen_EnumModes(ScreenModeCallback callback, void* context) {
  struct Offered {
    int bits, width, height, depth;
  };
  Offered offered[256];
  int count = 0;
  const int desktop = Platform_GetDesktopBpp();
  // A nonzero answer turns the duplicate filter on.
  const bool excludeDuplicates = Platform_GetIncludeDuplicates() != 0;
  for (int mode = 1; mode <= 255; ++mode) {
    const tVideoModeEntry* m = Screen_ModeEntry(mode);
    if (!m) break;
    // A 16-bit desktop also accepts 15-bit modes; any other depth must match exactly.
    const bool depthMatches = m->bits == desktop || (desktop == 16 && m->bits == 15);
    // The cross product tests 4:3 without division: 800 * 3 equals 600 * 4, while 1280 * 3 is 3840
    // against 1024 * 4 = 4096 and is passed over.
    if (!depthMatches || m->maxBuffers < 2 || m->width < 640 || m->width * 3 != m->height * 4 || !Usable(*m)) continue;
    const Offered o{m->bits, m->width, m->height, m->maxBuffersDepth > 1 ? 1 : 0};
    // The depth flag counts in the comparison, so modes alike in size and colour are both offered
    // when only one has two depth buffers. Of true repeats the lowest number wins.
    if (excludeDuplicates &&
        std::any_of(offered, offered + count, [&](const Offered& e) {
          return e.bits == o.bits && e.width == o.width && e.height == o.height && e.depth == o.depth;
        }))
      continue;
    if (count < 256) offered[count++] = o;
    if (callback) callback(context, mode, m->width, m->height, m->bits, o.depth);
  }
}

void Screen_GfxModeSource(void (*report)(void* context, int id, int width, int height, int bpp, int usable),
                          void* context) {
  // A lambda without captures is needed to make a plain function pointer, so the caller's pair
  // travels through the context. It may live on the stack because Screen_EnumModes makes its calls
  // before returning.
  struct Forward {
    void (*report)(void*, int, int, int, int, int);
    void* context;
  } forward{report, context};
  Screen_EnumModes(
      [](void* c, int mode, int width, int height, int bpp, int) {
        auto* f = static_cast<Forward*>(c);
        f->report(f->context, mode, width, height, bpp, 1);
      },
      &forward);
}

int Screen_FindMode(int width, int bpp) {
  int best = -1, bestDistance = 0;
  for (int mode = 1; mode <= 255; ++mode) {
    const tVideoModeEntry* m = Screen_ModeEntry(mode);
    if (!m) break;
    if (m->maxBuffersDepth < 2 || m->maxBuffers < 2 || m->width * 3 != m->height * 4 || !Usable(*m)) continue;
    // A request for 32 takes only 32-bit modes; any other value takes 15 or 16.
    if (bpp == 32 ? m->bits != 32 : m->bits != 15 && m->bits != 16) continue;
    const int distance = std::abs(m->width - width);
    // Strictly nearer, so the earlier mode keeps a tie. For a width of 900, 800 (100 away) beats
    // 1024 (124 away).
    if (best < 0 || distance < bestDistance) {
      best = mode;
      bestDistance = distance;
    }
  }
  if (best >= 0) return best;
  SYS_abort("Internal Error#%d %s(%d) ", 0, "screen", kFindModeLine);
  return 1;
}

int Screen_CanWindow(int mode) {
  const tVideoModeEntry* m = Screen_ModeEntry(mode);
  return DriverCanWindow() && m && FitsDesktop(*m) ? 1 : 0;
}

void Screen_SetWindowedRequest(int flag) { gWindowedRequest = flag; }
void Screen_SetEnvMapFlag(int flag) { gEnvMapFlag = flag; }

int Screen_SetVideoMode(int mode, int force) {
  if (gEnvMapFlag) EnvMap_Release();
  int windowed = gGameOptions.graphics.windowed || gWindowedRequest ? 1 : 0;
  if (mode <= 0) mode = windowed ? 2 : 1;
  const tVideoModeEntry* asked = Screen_ModeEntry(mode);
  // A window that cannot be had turns the request into full screen instead of failing the switch.
  if (!DriverCanWindow() || !asked || !FitsDesktop(*asked)) windowed = 0;

  // Nothing would change, so the driver is left alone and only the rectangles are reset to the
  // whole screen; force skips this shortcut.
  if (!force && mode == gScreenModeWords.current && Screen_IsWindowed() == windowed && asked) {
    gCurrentEntry = *asked;
    gScreenRect = {0, 0, asked->width, asked->height};
    Screen_SetViewRect(0, 0, asked->width, asked->height);
    SetMainRecord();
    return 1;
  }

  Draw_ResetTextureManager();
  if (Screen_IsWindowed() != windowed && (DriverCanWindow() || !windowed)) SwitchWindowed(mode, windowed);

  // Read again because SwitchWindowed may have given up; what follows must fit the state actually
  // reached.
  windowed = Screen_IsWindowed();
  int result = 1;
  if (mode >= 1 && mode <= 255) {
    const tVideoModeEntry* m = Screen_ModeEntry(mode);
    int pages = 0, depth = 0;
    if (m) PagesOf(*m, &pages, &depth);
    if (!m || !depth) {
      // A mode without a depth buffer for every page is not raced in: mode 1 instead.
      mode = 1;
      m = Screen_ModeEntry(mode);
      if (m) PagesOf(*m, &pages, &depth);
    }
    Display_FlushWindow();
    Flip();
    if (PELTRO_window) PELTRO_window(2);
    // Blackens one page after the other before the switch, so no old picture remains on them; the
    // second clear relies on the colour set here.
    ClearBlack();
    Flip();
    Display_ClearWindow();
    Flip();

    int set = m ? TrySetMode(mode, pages, depth) : 0;
    if (!set && mode != 1) {
      // The twelfth try's report was let through: mode 1, once.
      const tVideoModeEntry* first = Screen_ModeEntry(1);
      if (first) {
        int p = 0, d = 0;
        PagesOf(*first, &p, &d);
        if (PELTRO_setvideomode && PELTRO_setvideomode(1, p, d)) {
          // Everything describing the mode is replaced together, since the bookkeeping below reads
          // these variables for whichever mode was set.
          mode = 1, m = first, pages = p, depth = d, set = 1;
        }
      }
    }
    // The bookkeeping changes only after the driver accepted a mode, so after a failure the entry,
    // index and rectangles still describe the previous one.
    if (set) {
      gCurrentEntry = *m;
      gScreenModeWords.current = mode;
      if (windowed) Screen_SizeWindow(m->width, m->height);
      gDrawSceneDepthMode = depth ? 1 : 0;
      Draw_SetRenderState(kStateDepthMode, depth);
      gScreenRect = {0, 0, m->width, m->height};
      // Comes before the clears below because Display_ClearWindow's device path covers only the
      // view rectangle, which could otherwise still have the old mode's size.
      Screen_SetViewRect(0, 0, m->width, m->height);
      SetMainRecord();
      if (PELTRO_setstate) PELTRO_setstate(kStateFog, 4);
      if (PELTRO_window) PELTRO_window(2);
      ClearBlack();
      Flip();
      Display_ClearWindow();
      Flip();
    } else {
      result = 0;  // the previous mode stays
    }
  }

  if (Screen_IsWindowed()) {
    Window_ConfineCursor(nullptr);
  } else {
    // Uses gScreenRect, not the requested size, so after a failed switch the cursor keeps to the
    // mode still in force.
    host::ScreenRect r{0, 0, gScreenRect.width, gScreenRect.height};
    Window_ConfineCursor(&r);
  }
  if (PELTRO_setstate) PELTRO_setstate(46, static_cast<intptr_t>(std::lrintf(gGameOptions.graphics.gamma)));
  if (gViewHooks && gViewHooks->setViewScale) gViewHooks->setViewScale(800, 600, gScreenRect.width, gScreenRect.height);
  Draw_BeginScene();
  if (gEnvMapFlag) EnvMap_Create();
  return result;
}

void Screen_SetViewHooks(const tScreenViewHooks* hooks) { gViewHooks = hooks; }

int Screen_SizeWindow(int width, int height) {
  if (width == 0 || height == 0) return 0;
  host::WindowThread* window = GRAPH_host();
  if (!window || !window->Alive()) return 0;
  const host::ScreenRect client = window->ClientRect();
  // An unchanged size also answers 0, so 0 does not by itself mean failure.
  if (client.right - client.left == width && client.bottom - client.top == height) return 0;
  // An 800 x 600 area on a 1920 x 1080 desktop goes to (560, 240); a size larger than the desktop
  // starts at 0 rather than off screen.
  const int x = std::max((Platform_GetDesktopWidth() - width) / 2, 0);
  const int y = std::max((Platform_GetDesktopHeight() - height) / 2, 0);
  window->Place(x, y, width, height, false);
  return 1;
}

void Screen_Install() {
  tWindowHooks hooks{};
  hooks.canWindow = Screen_CanWindow;
  hooks.setWindowed = Draw_SetWindowed;
  Window_SetHooks(&hooks);
}

int Draw_SetWindowed(int windowed) {
  windowed = windowed ? 1 : 0;
  if (!DriverCanWindow()) return 0;
  if (windowed && !Screen_CanWindow(gScreenModeWords.current)) return 0;
  // Already being in the wanted state answers 0 as well: 1 means that this call made the change.
  if (Screen_IsWindowed() == windowed) return 0;
  // The fetcher's lock comes before the driver lock.
  Draw_LockFetcher();
  Draw_Lock();
  // Must precede Screen_SetVideoMode, which takes the wish from this request and the option, not
  // from a parameter.
  Screen_SetWindowedRequest(windowed);
  const int set = Screen_SetVideoMode(gScreenModeWords.current, 1);
  Draw_Unlock();
  Draw_UnlockFetcher();
  // Both tests are needed, because the mode can be set successfully while the window state stayed
  // as it was.
  return set && Screen_IsWindowed() == windowed ? 1 : 0;
}

// ---- Screenshot ----

int Screen_SaveScreenshot(const char* fileName, const int* rect) {
  WINDOW_hidden();
  // The pages keep the mode's depth in a window too (the desktop's need not match), so the
  // picture is taken at the hidden page's own depth and, before any mode was set, its size.
  const tWindow* page = WINDOW_current();
  int x = 0, y = 0;
  int width = gCurrentEntry.width ? gCurrentEntry.width : page->width;
  int height = gCurrentEntry.height ? gCurrentEntry.height : page->height;
  // The right and bottom edges are exclusive: (100, 50, 300, 200) gives 200 x 150 pixels from
  // (100, 50).
  if (rect) {
    x = rect[0];
    y = rect[1];
    width = rect[2] - rect[0];
    height = rect[3] - rect[1];
  }
  const int bits = page->bits;
  int written = 0;
  if (fileName && width > 0 && height > 0 && x >= 0 && y >= 0 && bits != 0) {
    if (uint8_t* shape = SHAPE_alloc(width, height, bits, 16)) {
      WINDOW_getshape(shape, x, y);
      written = Texture_SaveShapeAsBmp(shape, fileName);
      // Freed whether or not the picture could be written, and WINDOW_unset below runs on every
      // path to undo WINDOW_hidden.
      MEM_free(shape);
    }
  }
  WINDOW_unset();
  return written;
}

// ---- Display window ----

void Display_FlushWindow() {
  if (!PELTRO_flushwindow || Platform_HasCardQuirk()) return;
  // The setting that disables flushing counts only in hardware mode 0.
  if (Render_GetHardwareMode() == 0 && Platform_IsFlushDisabled()) return;
  PELTRO_flushwindow();
}

void Display_SelectWindow(int window) {
  // Remembered even without a driver, because Display_ClearWindow needs it to know when only the
  // depth buffer is meant.
  gSelectedWindow = window;
  if (PELTRO_window) PELTRO_window(window);
}

int Display_GetSelectedWindow() { return gSelectedWindow; }
void Display_ForgetDirectClear() { gDirectClear = -1; }

void Display_ClearWindow() {
  if (gDirectClear < 0) gDirectClear = Render_HasNoDirectDevice() || Platform_HasCardQuirk() ? 0 : 1;
  // While the environment map is drawn, clearing goes through the driver whatever was decided
  // above.
  if (Render_IsEnvMapDrawing() || gDirectClear == 0) {
    if (PELTRO_clearwindow) PELTRO_clearwindow();
    return;
  }
  if (!PELTRO_getstate) return;
  const uint32_t colour = static_cast<uint32_t>(PELTRO_getstate(kStateClearColour));
  const intptr_t depth = PELTRO_getstate(kStateDepthMode);
  // Pending drawing goes out first, or it could land on top of the freshly cleared page.
  Display_FlushWindow();
  tPeltroDevice* device = Render_GetD3DDevice();
  if (!device) return;
  uint32_t flags = kDeviceClearTarget;
  // Window 3 clears depth and leaves the colours alone; any other window clears colour, and depth
  // too when the depth mode is not 0.
  if (gSelectedWindow == 3) flags = kDeviceClearDepth;
  else if (depth) flags = kDeviceClearTarget | kDeviceClearDepth;
  const Screen_tRect& r = gScreenViewRect;
  device->beginScene();
  device->clear(r.x, r.y, r.width, r.height, flags, colour, 1.0f, 0);
  device->endScene();
}
