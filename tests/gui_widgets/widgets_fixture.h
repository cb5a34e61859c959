// The widget library's tests: a started toolkit with a recording system interface that also
// measures text (6 pixels a character, lines of 10) and writes down every shape, line, box and
// gradient it is asked to draw, with its colour and mode.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "gui/fesystem.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui_core/toolkit_fixture.h"

namespace widgets {

inline std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}
inline std::string Rect(const GRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}
inline std::string Point(const GPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class MeasuringSystem : public RecordingSystem {
 public:
  static constexpr int32_t kCharWidth = 6;
  int measureCalls = 0;
  GRect shapeRect{1, 2, 30, 40};  // every shape's source rectangle
  int GetShapeSize(int32_t shape, GRect* source, GPoint* hotSpot) override {
    if (!RecordingSystem::GetShapeSize(shape, source, hotSpot)) return 0;
    if (source) *source = shapeRect;
    return 1;
  }
  // Palette colour of class c is 0xFF0000c0 + c, so the logs tell the classes apart.
  GColor GetPaletteColor(int32_t colorClass) override { return GColor(0xFF0000C0u + static_cast<uint32_t>(colorClass)); }
  int MeasureText(const GString& text, GRect* out) override {
    ++measureCalls;
    if (out) *out = GRect(0, 0, text.GetLength() * kCharWidth, 10);
    return 1;
  }
  void FillRect(const GRect& r, const GColor* c, int fill) override {
    Note(std::string(fill ? "fill " : "frame ") + Rect(r) + " " + Hex(*c));
  }
  void FillRectGradient(const GRect& r, const GColor* ul, const GColor* ur, const GColor* lr, const GColor* ll,
                        int fill) override {
    Note(std::string(fill ? "gradient " : "gradient-frame ") + Rect(r) + " " + Hex(*ul) + " " + Hex(*ur) + " " +
         Hex(*lr) + " " + Hex(*ll));
  }
  void DrawLine(const GPoint& from, const GPoint& to, const GColor* c, const GColor*) override {
    Note("line " + Point(from) + " " + Point(to) + " " + Hex(*c));
  }
  void DrawShape(int32_t shape, const GRect& r, const GColor* c, int32_t mode) override {
    Note("shape " + std::to_string(shape) + " " + Rect(r) + " " + Hex(*c) + " mode " + std::to_string(mode));
  }
  void DrawShapeEx(int32_t shape, const GPoint* p, const GColor*, int32_t mode) override {
    Note("shapeex " + std::to_string(shape) + " " + Point(p[0]) + " " + Point(p[1]) + " " + Point(p[2]) + " " +
         Point(p[3]) + " mode " + std::to_string(mode));
  }
  void DrawShapeRect(int32_t shape, const GRect& r, const GColor*, const float* start, const float* end,
                     int32_t mode) override {
    char s[96];
    std::snprintf(s, sizeof s, " %.2f,%.2f-%.2f,%.2f mode %d", start[0], start[1], end[0], end[1], mode);
    Note("tile " + std::to_string(shape) + " " + Rect(r) + s);
  }
};

// The colour the measuring system's palette gives a colour class, as the logs write it.
inline std::string Class(int32_t colorClass) { return Hex(0xFF0000C0u + static_cast<uint32_t>(colorClass)); }

// Writes each text down with its position and colour, beside the shapes the measuring system notes.
class TextRecordingSystem : public MeasuringSystem {
 public:
  void DrawText(const GString& text, int32_t x, int32_t y, const GColor* color, GRect*) override {
    Note("text " + std::string(text.GetText() ? text.GetText() : "") + " " + std::to_string(x) + "," +
         std::to_string(y) + " " + Hex(*color));
  }
};

// What widgets' handlers heard, each event as "type(a,b)": HeardEvents::Note is the handler.
struct HeardEvents {
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  static int Note(GUI*, int32_t type, GEventParam a, GEventParam b) {
    Log().push_back(std::to_string(type) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return 0;
  }
  static void Clear() { Log().clear(); }
  // Everything heard, dispatched or posted, once the queue has run; the log starts again.
  static std::vector<std::string> Take() {
    GProcessEvents();
    std::vector<std::string> out;
    out.swap(Log());
    return out;
  }
};

class Test : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    delete system_;
    measuring_ = new MeasuringSystem;
    system_ = measuring_;
    system_->MakeCurrent();
  }
  // The log since the last call.
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    out.swap(system_->log);
    return out;
  }
  // Writes text as the description file name and opens its section.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
    return name;
  }

  MeasuringSystem* measuring_ = nullptr;
};

// A root for trees made in code: 800 x 600, a plain widget.
inline TestWidget* NewRoot() {
  auto* root = new TestWidget(nullptr);
  root->mBounds = GRect(0, 0, 800, 600);
  root->mStyle = 0;
  return root;
}

}  // namespace widgets
