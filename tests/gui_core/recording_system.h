// A system interface that draws nothing and records what it is asked: fonts and palettes by
// name, shapes and animations with reference counts, and a log of the drawing calls.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "gui/gsystem.h"
#include "gui/gui.h"

// Handles come from two counters that this class only raises, so no handle is given out twice.
// Releasing lowers a count but keeps the entry, which lets a test look at a shape or animation
// after its last release. Calls that return 0 or do nothing are stand-still answers for services
// the tests do not need.
class RecordingSystem : public GSystem {
 public:
  struct Shape {
    std::string name;
    // Zero means released: the entry stays in the map, but AddRefShape refuses it.
    int refs = 0;
    int anim = 0;  // the animation a frame shape came from
  };
  struct Anim {
    std::string name;
    int refs = 0;
    int frames = 3;
  };

  std::vector<std::string> log;
  // When false, Note drops its text, and DrawText and FillRect return before building one.
  bool record = true;
  int trees = 0;
  int nextShape = 100;
  int nextAnim = 500;
  std::map<int, Shape> shapes;
  std::map<int, Anim> anims;
  // Handles must not be 0, since FindFont returns 0 for an unknown name.
  std::map<std::string, int> fonts{{"Arial12", 11}, {"Title", 12}};
  std::map<std::string, int> palettes{{"Blue", 21}};
  int setAnimFrameCalls = 0;

  void Note(const std::string& s) {
    if (record) log.push_back(s);
  }
  // Counts shapes and not references: a shape held twice adds one. Comparing the number before and
  // after some work shows whether a shape was left unreleased.
  int LiveShapes() const {
    int n = 0;
    for (auto& [h, s] : shapes) n += s.refs > 0;
    return n;
  }

  // Counts the pass, then hands the tree to the base class, so the widgets are still drawn.
  void DrawWidgetTree(GUI* widget) override {
    ++trees;
    GSystem::DrawWidgetTree(widget);
  }

  int32_t EnumPalettes(GEnumNamedFn, void*, void*) override { return 0; }
  int32_t EnumFonts(GEnumNamedFn, void*, void*) override { return 0; }
  void EnumFontFaces(GEnumFaceFn, void*, void*) override {}
  void EnumShapesInFile(const char*, GEnumShapeFn, void*, void*) override {}
  void EnumShapeFiles(GEnumFileFn, void*, void*) override {}
  void EnumAnimFiles(GEnumFileFn, void*, void*) override {}

  int32_t FindFont(const char* name) override {
    // A null name is looked up as the empty one, which is not in the table at the start, because
    // std::string cannot be built from null.
    auto it = fonts.find(name ? name : "");
    return it == fonts.end() ? 0 : it->second;
  }
  GString GetFontName(int32_t font) override {
    for (auto& [n, h] : fonts)
      if (h == font) return GString(n.c_str());
    return GString("");
  }
  int32_t CreateFont(int32_t, int, int, int, int, int, const char*, const char*, int) override { return 0; }
  GString MatchFont(const char*, int32_t*, int*, int*) override { return GString(""); }
  // Answers 1 and writes to none of the out parameters, so a caller keeps whatever it put in them.
  int GetFontInfo(int32_t, int32_t*, int*, int*, int*, int*, int*, GString*, int32_t*, int32_t*) override { return 1; }
  int DefineFont(int32_t, int32_t, int, int, int, int, int, const char*) override { return 0; }
  int SaveFont(const char*) override { return 0; }
  int32_t SelectFont(int32_t) override { return 0; }
  int MeasureText(const GString&, GRect*) override { return 0; }
  int32_t GetLineHeight() override { return 10; }

  int32_t DefinePalette(const GColor*, int32_t, const char*) override { return 0; }
  int32_t FindPalette(const char* name) override {
    auto it = palettes.find(name ? name : "");
    return it == palettes.end() ? 0 : it->second;
  }
  GString GetPaletteName(int32_t palette) override {
    for (auto& [n, h] : palettes)
      if (h == palette) return GString(n.c_str());
    return GString("");
  }
  int32_t SelectPalette(int32_t) override { return 0; }
  void SetPaletteColor(int32_t, int32_t, const GColor*) override {}
  GColor GetPaletteColor(int32_t) override { return GColor(0); }
  int SavePalette(const char*) override { return 0; }

  // Takes any name, including those LoadShape refuses, and stores null as an empty name.
  int32_t CreateShape(const void*, const char* name) override { return NewShape(name, 0); }
  // Names beginning "missing" do not exist.
  int32_t LoadShape(const char* name) override {
    // Searching backwards from position 0 can match only at the start, so "missing1" is refused
    // and "a missing" is loaded.
    if (!name || std::string(name).rfind("missing", 0) == 0) return 0;
    return NewShape(name, 0);
  }
  // A shape whose count has reached zero cannot be revived; the answer is then 0 instead of the
  // handle.
  int32_t AddRefShape(int32_t shape) override {
    auto it = shapes.find(shape);
    if (it == shapes.end() || it->second.refs <= 0) return 0;
    ++it->second.refs;
    return shape;
  }
  // Does not look at the count, so a released shape still gives its name.
  GString GetShapeName(int32_t shape) override {
    auto it = shapes.find(shape);
    return GString(it == shapes.end() ? "" : it->second.name.c_str());
  }
  int GetShapeSize(int32_t shape, GRect* source, GPoint* hotSpot) override {
    auto it = shapes.find(shape);
    if (it == shapes.end() || it->second.refs <= 0) return 0;
    // Every live shape has the same size. GRect takes top, left, width, height: 30 wide and 40
    // high, with the hot spot at half of each.
    if (source) *source = GRect(1, 2, 30, 40);
    if (hotSpot) *hotSpot = GPoint(15, 20);
    return 1;
  }
  void ReleaseShape(int32_t shape) override {
    auto it = shapes.find(shape);
    // Releases past zero are ignored, so the count does not go negative and spoil LiveShapes.
    if (it != shapes.end() && it->second.refs > 0) --it->second.refs;
  }

  int32_t LoadAnim(const char* name) override {
    if (!name || std::string(name).rfind("missing", 0) == 0) return 0;
    // The new animation starts with one reference, which belongs to the caller. The handle is
    // stored first and the counter raised on return, so the first one is 500.
    anims[nextAnim] = Anim{name, 1, 3};
    return nextAnim++;
  }
  int32_t AddRefAnim(int32_t anim) override {
    auto it = anims.find(anim);
    if (it == anims.end() || it->second.refs <= 0) return 0;
    ++it->second.refs;
    return anim;
  }
  // The data is ignored and the name rule of LoadAnim applies, so a name beginning "missing" fails
  // here too.
  int32_t CreateAnim(const void*, uint32_t, const char* name) override { return LoadAnim(name); }
  void ReleaseAnim(int32_t anim) override {
    auto it = anims.find(anim);
    if (it != anims.end() && it->second.refs > 0) --it->second.refs;
  }
  int GetAnimFrameCount(int32_t anim, int32_t* count) override {
    auto it = anims.find(anim);
    if (it == anims.end()) return 0;
    if (count) *count = it->second.frames;
    return 1;
  }
  // Each call makes a new shape with its own reference, even for a frame asked for before, so the
  // caller has one release to do for each call. The frame number plays no part.
  int32_t GetAnimFrame(int32_t anim, int32_t) override {
    auto it = anims.find(anim);
    return it == anims.end() ? 0 : NewShape(it->second.name + ".frame", anim);
  }
  int SetAnimFrame(int32_t, int32_t, int32_t) override {
    ++setAnimFrameCalls;
    return 0;
  }
  int32_t FindAnimFrame(int32_t, const char*) override { return -1; }
  int IsAnimFrame(int32_t anim, int32_t shape) override {
    auto it = shapes.find(shape);
    // Ordinary shapes carry 0 as their animation. Without the last test each of them would pass as
    // a frame of animation 0.
    return it != shapes.end() && it->second.anim == anim && anim != 0;
  }
  GString GetAnimName(int32_t anim) override {
    auto it = anims.find(anim);
    return GString(it == anims.end() ? "" : it->second.name.c_str());
  }
  float GetAnimFPS(int32_t, int32_t) override { return 0.0f; }

  void DrawText(const GString& text, int32_t x, int32_t y, const GColor*, GRect*) override {
    if (!record) return;  // the benchmark draws thousands a pass
    Note("text " + std::string(text.GetText() ? text.GetText() : "") + " " + std::to_string(x) + "," +
         std::to_string(y));
  }
  void DrawShapeEx(int32_t, const GPoint*, const GColor*, int32_t) override {}
  void DrawShapeRect(int32_t, const GRect&, const GColor*, const float*, const float*, int32_t) override {}
  void DrawShape(int32_t, const GRect&, const GColor*, int32_t) override {}
  void DrawLine(const GPoint&, const GPoint&, const GColor*, const GColor*) override {}
  void FillRectGradient(const GRect&, const GColor*, const GColor*, const GColor*, const GColor*, int) override {}
  // Logs left before top, then the size: GRect(1, 2, 30, 40) gives "fill 2,1 30x40". The colour is
  // not logged.
  void FillRect(const GRect& r, const GColor*, int) override {
    if (!record) return;
    Note("fill " + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height));
  }
  int32_t GetLineWidth(int) override { return 1; }
  // Returns the cursor that was set before, so that a caller can put it back.
  int32_t SetCursor(int32_t kind) override {
    const int32_t before = cursor;
    cursor = kind;
    return before;
  }
  GSize GetCursorSize(int32_t) override { return GSize(16, 16); }
  int32_t GetCursor() override { return cursor; }
  int32_t ShowCursor(int) override { return 1; }
  int32_t GetTime() override { return 0; }
  void FlushCaches() override {}
  intptr_t Command(int32_t, intptr_t, intptr_t) override { return 0; }
  void SaveScreenshot(const char*, const GRect*) override {}
  intptr_t GetCaretWidget() override { return 0; }
  int IsCaretHidden() override { return 0; }

  int32_t cursor = 0;

 private:
  // Turns null into an empty name. The explicit std::string selects the overload below; passing
  // the pointer on would call this one again without end.
  int32_t NewShape(const char* name, int anim) { return NewShape(std::string(name ? name : ""), anim); }
  int32_t NewShape(const std::string& name, int anim) {
    // The single reference is the caller's. A nonzero anim marks the shape as a frame for
    // IsAnimFrame.
    shapes[nextShape] = Shape{name, 1, anim};
    return nextShape++;
  }
};

// A widget that paints its bounds through the system, so drawing passes show up in the log.
class PaintedWidget : public GUI {
 public:
  explicit PaintedWidget(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "PaintedWidget"; }
  // What reaches the log is the clip rectangle, so an entry shows which part of the widget a pass
  // painted.
  void Paint(GSystem* system) override {
    const GColor c(0xFF000000u);
    system->FillRect(mClipRect, &c, 1);
  }
};
