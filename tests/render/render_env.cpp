/*
 * Puts the renderer's global state into a known condition around each test and turns what the
 * recording driver saw into lists to check. The memory pool and file system start once for the
 * whole run, the clip bounds, lock and caches anew for each test. Caught errors collect in one
 * static list, which outlives the fixture until the next set-up empties it.
 */
#include "render/render_env.h"

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/screen.h"
#include "shell/channel.h"
#include "support/ring_road.h"

namespace rendertest {
namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);  // the shape files the texture tests load
  }
  void TearDown() override {
    FILESYS_shutdown();
    MEM_shutdown();
  }
};
// Registered during static initialisation, ahead of the test run; GoogleTest takes ownership and
// deletes the object.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

void CatchError(const char* text) { Test::Errors().push_back(text ? text : ""); }

}  // namespace

std::vector<std::string>& Test::Errors() {
  static std::vector<std::string> errors;
  return errors;
}

void Test::SetUp() {
  Errors().clear();
  Channel_SetErrorHook(CatchError);
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  DTEX_enable();
  Draw_CreateLock();
  // Each test has a new fixture and so a new driver_; states remembered from the previous one
  // would no longer hold.
  Draw_ForgetStateCache();
  // Each test's driver decides afresh whether clearing goes through a device.
  Render_ForgetDevice();
  Display_ForgetDirectClear();
  driver_.states[kStateIndexWidth] = 4;
  // Comes last so that calls recorded during set-up stay out of States.
  driver_.Clear();
}

void Test::TearDown() {
  Draw_SetRenderState(kStateTexture, 0);
  DTEX_clear();
  Draw_DestroyLock();
  Channel_SetErrorHook(nullptr);
}

std::vector<std::pair<int32_t, intptr_t>> Test::States() const {
  std::vector<std::pair<int32_t, intptr_t>> out;
  for (const auto& c : driver_.Of("setstate")) out.emplace_back(static_cast<int32_t>(c.args[0]), c.args[1]);
  return out;
}

// Values keep the order they were sent in, so back() is the latest.
std::vector<intptr_t> Test::StateValues(int32_t state) const {
  std::vector<intptr_t> out;
  for (const auto& [id, value] : States())
    if (id == state) out.push_back(value);
  return out;
}

tDriverVertex Vertex(float x, float y, float w, uint32_t colour, float u, float v) {
  tDriverVertex out{x, y, 0.5f, w, colour, 0, u, v};
  uint8_t code = 0;
  CLIP_outcode(&out, &code);
  out.colour2 = code;
  return out;
}

tDriverVertex Coded(float x, float y, float w, uint8_t code) {
  tDriverVertex out{x, y, 0.5f, w, 0xFFFFFFFFu, code, 0, 0};
  return out;
}

::testing::AssertionResult LoadFlatRing(int slices) {
  if (!ringroad::Load(slices)) return ::testing::AssertionFailure() << "no ring of " << slices << " slices loaded";
  return ::testing::AssertionSuccess();
}

}  // namespace rendertest
