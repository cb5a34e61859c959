// A 3D driver for tests that draws nothing: it takes the driver layer's entry slots while it
// lives, logs every entry call with its arguments, answers getstate with the values set (and
// setstate and readrect as the test says), hands out numbered texture handles (as many as the
// test allows), keeps the vertices of every primitive drawn and, when asked, hands out a device
// whose operations it logs as well. One may live at a time; it puts
// the previous slots back when it goes. With logging off it is a null driver (benchmarks).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/peltro.h"

namespace recdriver {

struct Call {
  std::string entry;           // the entry's name without "PELTRO_"
  std::vector<intptr_t> args;  // its words; tupdate logs the handle and the first pixel word
};

class RecordingDriver {
 public:
  RecordingDriver();
  ~RecordingDriver();
  RecordingDriver(const RecordingDriver&) = delete;
  RecordingDriver& operator=(const RecordingDriver&) = delete;

  // The log, and how often an entry was called.
  std::vector<Call> calls;
  int Count(const std::string& entry) const;
  std::vector<Call> Of(const std::string& entry) const;
  void Clear() {
    calls.clear();
    quads.clear();
    drawn.clear();
  }

  // Answers. The information record reports these formats and palette kinds (capability words
  // by number); talloc fails once `textureSlots` textures are live (-1: never).
  tDriverInfo info{};
  int32_t formats[18] = {};
  int32_t paletteKinds[10] = {};
  int textureSlots = -1;
  std::map<int32_t, intptr_t> states;
  // What setstate answers for a state (1 for any other). A state set with an answer of 0 is not
  // taken, as a driver refuses a value.
  std::map<int32_t, int32_t> stateAnswers;
  // readrect copies these bytes (as many as the rectangle holds at `readBytesPerPixel`) and
  // answers readAnswer.
  std::vector<uint8_t> readBytes;
  int readBytesPerPixel = 4;
  int32_t readAnswer = 1;
  bool logging = true;
  // Whether state 440 hands out the device (its operations are logged as "device.<name>").
  bool device = false;
  // Modes that setvideomode refuses.
  std::set<int32_t> failingModes;
  // Entries, named as logged ("drawtrimesh", "device.setTexture", "device.createTarget" ...), that
  // fail while named here: they are logged, do nothing and answer 0 (null for a target).
  std::set<std::string> failing;

  // Handles are small numbers from 1 up, offset so that none looks like a state value (<= 16).
  static void* Handle(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n)); }
  static int Number(const void* handle) { return static_cast<int>(reinterpret_cast<uintptr_t>(handle)) - 0x1000; }
  int liveTextures = 0;
  int nextTexture = 1;
  // The pixel bytes last uploaded to each texture (by number; formats up to 11), and the sizes
  // its talloc gave.
  std::map<int, std::vector<uint8_t>> uploads;
  std::map<int, size_t> textureBytes;

  // Every quad of the quad meshes drawn since the last Clear, with the texture selected then.
  struct Quad {
    tDriverVertex v[4];
    intptr_t texture;
  };
  std::vector<Quad> quads;
  intptr_t selected = 0;

  // Every primitive drawn since the last Clear, one entry per driver call: the entry's name, its
  // vertices in drawing order (meshes and fans resolved through their indices at the index width
  // of state 70, 4 bytes when unset) and the texture selected then.
  struct Primitive {
    std::string entry;
    std::vector<tDriverVertex> v;
    intptr_t texture;
  };
  std::vector<Primitive> drawn;
  // The entries of the draw calls in order, e.g. {"drawquad", "drawtrifan"}.
  std::vector<std::string> DrawEntries() const;
};

}  // namespace recdriver
