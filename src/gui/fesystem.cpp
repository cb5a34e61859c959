// The front-end system as a whole: construction, one frame of a widget tree, the drawing
// primitives, the commands, the screenshot request and the caret. Fonts, palettes and shapes are
// in fefont.cpp, fepalette.cpp and feshape.cpp.
#include "gui/fesystem.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/speech.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/set3d.h"
#include "graphics/winstate.h"
#include "gui/gplatform.h"
#include "gui/gui.h"
#include "gui/gview.h"
#include "host/system.h"
#include "shell/sim.h"
#include "render/draw.h"
#include "render/dynamictex.h"
#include "render/ozsclip.h"
#include "render/ozsfont.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "shell/channel.h"

namespace {

// Everything the front end draws sits at the front: depth 0.99998474, 1/w 1.5259022e-5.
const float kDepth = std::bit_cast<float>(0x3f7fff00u);
const float kRhw = std::bit_cast<float>(0x37800080u);

constexpr int32_t kStateTextOff = 9;
constexpr int32_t kStateLineWidth = 16;
constexpr int32_t kStateGamma = 46;

// The shape modes 0 normal (by alpha), 1 additive, 2 attenuating and 3 modulating are the driver
// layer's blend state as they stand.
constexpr intptr_t kBlendNormal = 0;

// Halves go away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
int32_t Nearest(float v) { return static_cast<int32_t>(std::lround(v)); }

// Builds an untextured vertex in screen pixels. The clip code is worked out here and kept in
// colour2, so callers bring the clip up to date with ApplyClip before they build one.
tDriverVertex ScreenVertex(float x, float y, uint32_t colour) {
  tDriverVertex v{x, y, kDepth, kRhw, colour, 0, 0, 0};
  uint8_t code = 0;
  CLIP_outcode(&v, &code);
  v.colour2 = code;
  return v;
}

}  // namespace

// The driver's limits are narrowed to 32 at least and 512 at most: a driver reporting 1 to 4096
// gives 32 to 512. Without driver information the header's 32 and 256 stay. Fonts, palettes and
// cursors are not loaded here.
FESystem::FESystem() {
  if (PELTRO_about) {
    if (const tDriverInfo* info = PELTRO_about()) {
      mMinTexture = std::max({info->minTextureWidth, info->minTextureHeight, 32});
      mMaxTexture = std::min({info->maxTextureWidth, info->maxTextureHeight, 512});
    }
  }
  mLineWidth = PELTRO_getstate ? static_cast<int32_t>(PELTRO_getstate(kStateLineWidth)) : 1;
  if (mLineWidth < 1) mLineWidth = 1;
  CompleteFontParams(&mDefaultFont);
}

// The system owns the entries of its tables and deletes them whatever their reference counts say.
FESystem::~FESystem() {
  for (FEShape* s : mShapes) delete s;
  for (FEAnim* a : mAnims) delete a;
  for (FEShapeFile* f : mShapeFiles) delete f;
  for (FEFont* f : mFonts) delete f;
  for (GPalette* p : mPalettes) delete p;
}

// Shapes and animations stay; cached shape files are only trimmed to 2 MiB of images. The current
// font and palette go back to the defaults because the table entries that could have been selected
// are deleted.
void FESystem::Reload() {
  for (FEFont* f : mFonts) delete f;
  mFonts.clear();
  for (GPalette* p : mPalettes) delete p;
  mPalettes.clear();
  TrimShapeFiles(2097152);
  mCurrentPalette = &mDefaultPalette;
  mCurrentFont = &mDefaultFont;
  LoadFonts();
  LoadPalettes();
}

// ---------------------------------------------------------------- one frame

void FESystem::DrawWidgetTree(GUI* widget) {
  // Speech is serviced before the early return, so it goes on while there is no tree or the window
  // cannot be drawn.
  if (!Sim_IsInRace()) Speech_Service();
  if (!widget || !Window_CanDraw()) return;
  BeginFrame();
  GSystem::DrawWidgetTree(widget);
  EndFrame();
}

// Shows the frame drawn last time and prepares the next, so what a frame draws becomes visible
// when the following one begins. Takes the lock that EndFrame gives back, so the two must be
// called in pairs.
void FESystem::BeginFrame() {
  TexFont_FlushQueued();
  ProfTimer_Start(19);
  Display_FlushWindow();
  ProfTimer_Stop(19);
  // A request made during one frame is met here, at the start of the next, when the drawing is
  // complete but not yet flipped. Emptying the name ends the request, so one call saves one
  // picture.
  if (mScreenshotName.GetLength() > 0) {
    const GRect s = GVirtualToScreenRect(mScreenshotRect);
    const int rect[4] = {s.left, s.top, s.left + s.width, s.top + s.height};
    if (PELTRO_sync) PELTRO_sync(0);
    Screen_SaveScreenshot(mScreenshotName.GetText(), rect);
    mScreenshotName.Empty();
  }
  Present();
  // 0 stands for no change waiting. The driver gets the float's bits, not a rounded value: 1.0
  // goes as 0x3f800000.
  if (gDrawPendingGamma != 0.0f) {
    if (PELTRO_setstate) PELTRO_setstate(kStateGamma, static_cast<intptr_t>(std::bit_cast<int32_t>(gDrawPendingGamma)));
    gDrawPendingGamma = 0.0f;
  }
  ResetStacks();
  const GRect& screen = GGetScreenRect();
  Screen_SetViewRect(screen.left, screen.top, screen.width, screen.height);
  // The screen's view is the whole screen again, so that is what the next clip compares with.
  mAppliedView = screen;
  TexFont_SetClipAll(static_cast<float>(screen.left), static_cast<float>(screen.top),
                     static_cast<float>(screen.width), static_cast<float>(screen.height));
  Draw_Lock();
  if (PELTRO_window) PELTRO_window(2);
  // The states are reset first, then the clear's colour and depth mode are set on top. The depth
  // mode is back at 0 before the widgets draw.
  ResetWidgetStates();
  Draw_SetRenderState(kStateClearColour, static_cast<intptr_t>(GetClearColor().GetValueWord()));
  Draw_SetRenderState(kStateDepthMode, gDrawDepthMode);
  Display_ClearWindow();
  Draw_SetRenderState(kStateDepthMode, 0);
  DTEX_settexture(nullptr);
}

void FESystem::ResetWidgetStates() {
  // The reset leaves the blend state normal, which honours alpha: every widget part, a text's
  // glyphs above all, draws blended by its alpha.
  Draw_ResetRenderStates();
}

// The cursor goes on top of the tree and inside the lock. Its kind is reset after drawing, so a
// widget has to ask for its cursor again in the next frame.
int32_t FESystem::EndFrame() {
  ApplyClip();
  DrawCursor();
  ResetStacks();
  Draw_Unlock();
  return SetCursor(1);
}

void FESystem::Present() {
  if (SYS_isdriverlocked()) return;
  if (PELTRO_sync) PELTRO_sync(0);
  if (PELTRO_pageflip) PELTRO_pageflip();
}

GColor FESystem::GetClearColor() { return GColor(0xff000000u); }

// ---------------------------------------------------------------- clip and primitives

bool FESystem::ApplyClip(GRect* screen) {
  // mAppliedView remembers the view rectangle last given to the screen, so runs of drawing under
  // one clip set it once. Code that calls Screen_SetViewRect elsewhere must update it too, as
  // BeginFrame does, or a needed change is passed over.
  GRect clip = GetClip();
  clip.Intersect(GGetVirtualRect());
  const GRect s = GVirtualToScreenRect(clip);
  if (s != mAppliedView) {
    Screen_SetViewRect(s.left, s.top, s.width, s.height);
    mAppliedView = s;
  }
  if (screen) *screen = s;
  return s.width != 0 || s.height != 0;
}

void FESystem::ScreenLine(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  tDriverVertex a = ScreenVertex(x1, y1, c1), b = ScreenVertex(x2, y2, c2);
  DTEX_settexture(nullptr);
  CLIP_drawline(&a, &b, OzsClip_Code(&a), OzsClip_Code(&b));
}

void FESystem::ScreenQuad(float x, float y, float w, float h, const uint32_t colours[4]) {
  tDriverVertex v[4] = {ScreenVertex(x, y, colours[0]), ScreenVertex(x + w, y, colours[1]),
                        ScreenVertex(x + w, y + h, colours[2]), ScreenVertex(x, y + h, colours[3])};
  DTEX_settexture(nullptr);
  OzsClip_DrawQuad(&v[0], &v[1], &v[2], &v[3]);
}

// A null colour becomes the word 0, whose alpha is 0, whereas DrawText takes null as opaque white.
void FESystem::DrawLine(const GPoint& from, const GPoint& to, const GColor* fromColor, const GColor* toColor) {
  if (!ApplyClip()) return;
  const GPoint a = GVirtualToScreenPoint(from), b = GVirtualToScreenPoint(to);
  ScreenLine(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y),
             fromColor ? fromColor->GetValueWord() : 0, toColor ? toColor->GetValueWord() : 0);
}

void FESystem::FillRectGradient(const GRect& rect, const GColor* upperLeft, const GColor* upperRight,
                                const GColor* lowerRight, const GColor* lowerLeft, int fill) {
  if (!ApplyClip()) return;
  const GRect s = GVirtualToScreenRect(rect);
  const uint32_t c[4] = {upperLeft ? upperLeft->GetValueWord() : 0, upperRight ? upperRight->GetValueWord() : 0,
                         lowerRight ? lowerRight->GetValueWord() : 0, lowerLeft ? lowerLeft->GetValueWord() : 0};
  const float x = static_cast<float>(s.left), y = static_cast<float>(s.top);
  if (fill) {
    ScreenQuad(x, y, static_cast<float>(s.width), static_cast<float>(s.height), c);
    return;
  }
  // The outline stays inside the rectangle: at left 10 with width 100 and line width 1, the right
  // side is drawn at x 109.
  const float w = static_cast<float>(s.width - mLineWidth), h = static_cast<float>(s.height - mLineWidth);
  ScreenLine(x, y, x + w, y, c[0], c[1]);
  ScreenLine(x + w, y, x + w, y + h, c[1], c[2]);
  ScreenLine(x + w, y + h, x, y + h, c[2], c[3]);
  ScreenLine(x, y + h, x, y, c[3], c[0]);
}

void FESystem::FillRect(const GRect& rect, const GColor* color, int fill) {
  FillRectGradient(rect, color, color, color, color, fill);
}

int32_t FESystem::GetLineWidth(int) { return mLineWidth; }

// ---------------------------------------------------------------- shapes

bool FESystem::ShapeDrawStart(int32_t shape, const GColor* color, int32_t mode, FEShape** out) {
  // What can refuse the draw is tested before a state is changed: no shape, no textures, no
  // colour, or an alpha of 0 in the top byte, as in 0x00ffffff. On true the caller must put the
  // blend state back.
  FEShape* s = ShapeOf(shape);
  if (!s || !s->mTextures || !color || !(color->GetValueWord() >> 24)) return false;
  if (!ApplyClip()) return false;
  Draw_SetRenderState(kStateAlphaTest, 0);
  if (mode >= 0 && mode <= 3) Draw_SetRenderState(kStateBlend, mode);
  *out = s;
  return true;
}

void FESystem::DrawShape(int32_t shape, const GRect& rect, const GColor* color, int32_t mode) {
  FEShape* s = nullptr;
  if (!ShapeDrawStart(shape, color, mode, &s)) return;
  const GRect r = GVirtualToScreenRect(rect);
  DynTex_DrawRect(s->mTextures, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.width),
                  static_cast<float>(r.height), kRhw, kDepth, color->GetValueWord());
  // Text and fills set no blend state of their own and count on the normal one, so it goes back at
  // once.
  if (mode >= 0 && mode <= 3) Draw_SetRenderState(kStateBlend, kBlendNormal);
}

void FESystem::DrawShapeRect(int32_t shape, const GRect& rect, const GColor* color, const float start[2],
                             const float end[2], int32_t mode) {
  FEShape* s = nullptr;
  if (!start || !end || !ShapeDrawStart(shape, color, mode, &s)) return;
  const GRect r = GVirtualToScreenRect(rect);
  const intptr_t kept = PELTRO_getstate ? PELTRO_getstate(kStateAlphaTest) : 0;
  Draw_SetRenderState(kStateAlphaTest, 1);
  DynTex_DrawTexture(s->mTextures, static_cast<float>(r.left), static_cast<float>(r.top),
                     static_cast<float>(r.width), static_cast<float>(r.height), kRhw, kDepth, color->GetValueWord(),
                     start, end);
  Draw_SetRenderState(kStateAlphaTest, kept);
  if (mode >= 0 && mode <= 3) Draw_SetRenderState(kStateBlend, kBlendNormal);
}

// The corners pair with the picture's upper left, upper right, lower right and lower left, so
// their order sets its orientation: swapping the left and right corners mirrors it. They need not
// form an upright rectangle.
void FESystem::DrawShapeEx(int32_t shape, const GPoint corners[4], const GColor* color, int32_t mode) {
  FEShape* s = nullptr;
  if (!corners || !ShapeDrawStart(shape, color, mode, &s)) return;
  static const float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  tDriverVertex v[4];
  for (int i = 0; i < 4; ++i) {
    const GPoint p = GVirtualToScreenPoint(corners[i]);
    v[i] = tDriverVertex{static_cast<float>(p.x), static_cast<float>(p.y), kDepth, kRhw, color->GetValueWord(), 0,
                         kUv[i][0], kUv[i][1]};
  }
  DynTex_DrawQuad(s->mTextures, v);
  if (mode >= 0 && mode <= 3) Draw_SetRenderState(kStateBlend, kBlendNormal);
}

// ---------------------------------------------------------------- text

void FESystem::DrawText(const GString& text, int32_t x, int32_t y, const GColor* color, GRect* bounds) {
  // Empty text, an empty clip, or a missing font or mesh returns with bounds untouched, so the
  // caller should set it beforehand.
  const char* chars = text.GetText();
  if (!chars || !*chars) return;
  GRect clip;
  if (!ApplyClip(&clip)) return;
  tFont* font = TexFont_GetFont(mCurrentFont->index);
  if (!font) return;
  FONT_setclip(font, static_cast<float>(clip.left), static_cast<float>(clip.top), static_cast<float>(clip.width),
               static_cast<float>(clip.height));
  float sx, sy, ox, oy;
  GGetViewFactors(&sx, &sy, &ox, &oy);
  // The origin is rounded to a whole pixel after scaling: x 11 at a factor of 1.6 and offset 0
  // gives 17.6, drawn at 18.
  const float px = static_cast<float>(Nearest(static_cast<float>(x) * sx + ox));
  const float py = static_cast<float>(Nearest(static_cast<float>(y) * sy + oy));
  const uint32_t colour = color ? color->GetValueWord() : 0xffffffffu;
  const uint32_t style = mCurrentFont->style;
  // The built-in font is shared by all parameters that name its index, so scale, colour and slant
  // are set for each text. The slant is set to 0 as well, or a previous italic would remain.
  FONT_setstatef(font, kFontScaleX, sx * mCurrentFont->scaleX);
  FONT_setstatef(font, kFontScaleY, sy * mCurrentFont->scaleY);
  FONT_setstate(font, kFontVertexColours, colour);
  FONT_setstatef(font, kFontSlant, (style & FEF_ITALIC) ? 0.33f : 0.0f);
  tFontMesh* mesh = FONT_createmesh(font, px, py, chars);
  if (!mesh) return;
  if (PELTRO_setstate) PELTRO_setstate(kStateTextOff, 0);
  // Drawn first so that the text covers it. The shadow is black with the text's alpha: 0x80ff8040
  // gives 0x80000000. The text's colour is put back before the main draw.
  if (style & FEF_DROPSHADOW) {
    FONT_setmeshstate(mesh, kFontVertexColours, colour & 0xff000000u);
    FONT_movemesh(mesh, px + 0.75f, py + 0.75f);
    FONT_drawmesh(mesh);
    FONT_movemesh(mesh, px - 0.75f, py - 0.75f);
    FONT_setmeshstate(mesh, kFontVertexColours, colour);
  }
  FONT_drawmesh(mesh);
  // A second pass in the same place thickens the blended edges: coverage of 0.5 becomes 0.75,
  // while opaque pixels stay as they are.
  if (style & FEF_BOLD) FONT_drawmesh(mesh);
  const uint32_t lines = style & (FEF_STRIKEOUT | FEF_UNDERLINE);
  if (bounds || lines) {
    float l, t, w, h;
    OzsFont_GetMeshBounds(mesh, &l, &t, &w, &h);
    // GRect takes top before left. The casts cut fractions off towards 0.
    const GRect box(static_cast<int32_t>(t), static_cast<int32_t>(l), static_cast<int32_t>(w),
                    static_cast<int32_t>(h));
    if (lines && (box.width || box.height)) {
      // The mesh gives only the ends of the lines; their heights come from the font. With 20
      // pixels and ratio 0.78 the strikeout lies 8 below py (8.3 rounded) and the underline 17
      // below (16.1 rounded, plus 1).
      const float height = static_cast<float>(Nearest(mCurrentFont->height * sy));
      const float left = static_cast<float>(box.left), right = static_cast<float>(box.left + box.width);
      if (style & FEF_STRIKEOUT) {
        const float ly = py + static_cast<float>(Nearest(height * mCurrentFont->ascentRatio * 0.5f + 0.5f));
        ScreenLine(left, ly, right, ly, colour, colour);
      }
      if (style & FEF_UNDERLINE) {
        const float ly = py + 1.0f + static_cast<float>(Nearest(height * mCurrentFont->ascentRatio + 0.5f));
        ScreenLine(left, ly, right, ly, colour, colour);
      }
    }
    if (bounds) *bounds = GScreenToVirtualRect(box);
  }
  if (PELTRO_setstate) PELTRO_setstate(kStateTextOff, 1);
  FONT_freemesh(mesh);
}

// ---------------------------------------------------------------- commands, screenshot, caret

intptr_t FESystem::Command(int32_t command, intptr_t target, intptr_t argument) {
  switch (command) {
    case 1: {
      ApplyClip();
      return mAppliedView.width != 0 || mAppliedView.height != 0;
    }
    case 2: {
      const GRect s = target ? GVirtualToScreenRect(*reinterpret_cast<const GRect*>(target)) : GGetScreenRect();
      const float fov = argument ? static_cast<float>(argument) : 90.0f;
      Screen_tViewport record{};
      Screen_InitProjRect(&record, s.left, s.top, s.width, s.height);
      Screen_SetProjection(&record, fov, 0);
      return 1;
    }
    case 3:
      if (gDrawDepthMode != 0) {
        // The depth buffer alone (window 3): what the page drew behind a 3D view stays, and the
        // front end's drawing goes on into the back buffer, window 2, as each frame starts it.
        Display_SelectWindow(3);
        Draw_SetRenderState(kStateDepthMode, gDrawDepthMode);
        ApplyClip();
        Display_ClearWindow();
        Draw_SetRenderState(kStateDepthMode, 0);
        Display_SelectWindow(2);
      }
      return 1;
    case 4: {
      FEShape* s = ShapeOf(static_cast<int32_t>(target));
      auto* picture = reinterpret_cast<uint8_t*>(argument);
      if (!target || !picture || !s) return 0;
      // New pixels go into the existing textures when DynTex_Update accepts them; otherwise the
      // set is freed and made anew. The shape keeps its handle, so whoever draws by that handle
      // gets the new picture.
      if (!s->mTextures || !DynTex_Update(s->mTextures, picture)) {
        DynTex_Free(&s->mTextures);
        s->mTextures = DynTex_Create(picture, mMaxTexture, mMinTexture);
      }
      FEMeasurePicture(picture, &s->mSource, &s->mHotSpot);
      return 1;
    }
    default:
      return 0;
  }
}

// Only notes the request; BeginFrame saves it. A second call before then replaces the first. The
// rectangle is virtual and is converted when the picture is taken.
void FESystem::SaveScreenshot(const char* name, const GRect* rect) {
  mScreenshotName = name ? name : "";
  mScreenshotName.Append(".bmp");
  mScreenshotRect = rect ? *rect : GGetVirtualRect();
}

intptr_t FESystem::GetCaretWidget() { return 0; }
int32_t FESystem::GetTime() { return 0; }

// The phase moves on only when this is asked, by one change per call, and the next change counts
// from now, so a long gap is not caught up. With a blink of 10 ticks the caret is hidden for 10
// and shown for 20.
int FESystem::IsCaretHidden() {
  const int32_t blink = GSecondsToTicks(static_cast<float>(host::CaretBlinkTime()) * 0.001f);
  if (blink == 0) return 1;
  const int32_t now = gplat::TIMER_getticks();
  if (now - mCaretNextTick >= 0) {
    mCaretPhase ^= 1;
    mCaretNextTick = now + (mCaretPhase ? blink : 2 * blink);
  }
  return mCaretPhase;
}
