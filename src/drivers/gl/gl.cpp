// The hardware display driver: every entry of the driver contract on OpenGL 3.3 core, in a
// context the host makes (state 25's window record carries the host's OpenGL table). The pages
// are framebuffers of the driver's own, stored as 32-bit colour whatever the mode's depth (a
// 16-bit page reads, locks and writes as 565); the displayed page reaches the window through its
// present, read back through a pixel buffer.
//
// The pictures follow the software driver's per-pixel rules so that the two agree within
// rounding: positions snap to 1/16 pixel, colours are interpolated linearly on the screen and
// texture coordinates and the fog's depth with perspective, texels are fetched at the same
// integer coordinates, the texture, fog and alpha-test arithmetic is the same integer arithmetic
// in the shaders, lines are the software driver's steps drawn as points. Primitives wait in a
// vertex array until the states they were drawn with change or something reads the page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "drivers/contract.h"
#include "drivers/overlay.h"
#include "drivers/gl/glapi.h"
#include "drivers/texels.h"
#include "graphics/peltro.h"
#include "host/hostwindow.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using gldrv::Api;

using drivers::kMaxTextureSide;
constexpr int kMaxModes = 64;

// ---- the vertex the shaders read

struct GlVertex {
  float x, y;          // pixels, snapped
  float z;             // depth 0..1
  float q, uq, vq;     // 1/z and the texture coordinates times it
  float r, g, b, a;    // 0..255
  float sr, sg, sb;    // the specular colour state 6's mode 2 adds, 0..255
};
static_assert(sizeof(GlVertex) == 52);

// What a batch of primitives is drawn with; a change ends the batch.
struct DrawState {
  uint32_t program = 0;  // shader key
  const void* texture = nullptr;
  int32_t clamp = 0;
  int32_t blend = 0;
  int32_t depthTest = 0, depthWrite = 0;
  float fogDistance = 0;
  uint32_t fogColour = 0;
  int32_t clip[4] = {0, 0, 0, 0};
  int32_t page = 0;
  const void* target = nullptr;  // the render target drawn into instead of the page
  uint32_t primitive = GL_TRIANGLES;
  bool operator==(const DrawState&) const = default;
};

// Shader keys: which parts of the per-pixel rules a program holds.
constexpr uint32_t kKeyTextured = 1, kKeyModulate = 2, kKeyAdd = 4, kKeyAlphaTest = 8, kKeyFog = 16,
                   kKeyPage565 = 32, kKeyAttenuate = 64;

struct Texture {
  GLuint id = 0;
  int32_t width = 0, height = 0, format = 0, paletteKind = 0;
  GLuint framebuffer = 0, depth = 0;  // a render target's
};

struct Program {
  GLuint id = 0;
  GLint scale = -1, texSize = -1, clamp = -1, fogDistance = -1, fogColour = -1;
};

struct Page {
  GLuint colour = 0, framebuffer = 0;
};

struct Driver {
  const tPlatformCallbacks* callbacks = nullptr;
  tHostWindow* window = nullptr;
  DriverNotifyRoutine notify = nullptr;
  intptr_t states[128] = {};
  void* context = nullptr;  // the host's
  Api gl;
  tDriverInfo info{};
  tVideoModeEntry modes[kMaxModes] = {};
  int32_t modeCount = 0;
  int32_t mode = 0;
  int32_t width = 0, height = 0, bits = 32;
  int32_t buffers = 0;
  Page pages[2];  // [0] displayed, [1] hidden
  GLuint depth = 0;
  int32_t current = 0;  // 0 none, 1 displayed, 2 hidden, 3 depth
  int32_t clip[4] = {0, 0, 0, 0};
  tDriverLock lock{};
  bool locked = false;
  GLuint lockedFramebuffer = 0;  // of the page the lock copies
  std::vector<uint8_t> lockPixels;
  std::vector<std::unique_ptr<Texture>> textures;
  Texture* texture = nullptr;
  Texture* target = nullptr;  // the device's render target; null draws into the selected page
  int32_t windowClip[4] = {0, 0, 0, 0};  // the clip in force when the target was selected
  bool inScene = false;
  std::map<uint32_t, Program> programs;
  bool programFailed = false;  // reported once
  GLuint vertexArray = 0, vertexBuffer = 0, packBuffer = 0;
  size_t vertexCapacity = 0;
  std::vector<GlVertex> batch;
  DrawState batchState;
  DrawState applied;
  bool appliedValid = false;
  std::vector<uint32_t> frame;  // read-back pixels, ARGB
};
// Never destroyed, as the software driver's: the graphics layer's exit handlers reach the driver
// after this library's statics would have gone; PELTRO_restore frees what it holds.
alignas(Driver) unsigned char gStorage[sizeof(Driver)];
Driver& g = *new (gStorage) Driver;

void Report(const char* format, const char* detail) {
  char text[512];
  std::snprintf(text, sizeof text, format, detail);
  if (g.callbacks && g.callbacks->report) g.callbacks->report(2, text);
}

void SetModes(int count, const tVideoModeEntry* modes) {
  g.modeCount = std::min(count, kMaxModes);
  std::copy(modes, modes + g.modeCount, g.modes);
  g.info.modeCount = g.modeCount;
}

struct Init {
  Init() {
    drivers::DefaultStates(g.states);
    drivers::FillInfo(&g.info, "OpenGL renderer");
    g.info.modes = g.modes;
    SetModes(drivers::kModeCount, drivers::kModes);
  }
} gInit;

// The display's other sizes follow the base modes, at 16 and 32 bits.
void AddDisplayModes() {
  SetModes(drivers::kModeCount, drivers::kModes);
  int32_t sizes[2 * 64];
  const int32_t n = g.window->gl->displayModes(sizes, 64);
  for (int32_t i = 0; i < n && g.modeCount + 2 <= kMaxModes; ++i) {
    const int32_t w = sizes[2 * i], h = sizes[2 * i + 1];
    if (w < 1 || h < 1 || w > 8192 || h > 8192) continue;
    bool known = false;
    for (int m = 0; m < g.modeCount; ++m) known |= g.modes[m].width == w && g.modes[m].height == h;
    if (known) continue;
    for (int32_t bits : {16, 32}) g.modes[g.modeCount++] = tVideoModeEntry{w, h, bits, 0, 1, 3, 3, {}};
  }
  g.info.modeCount = g.modeCount;
}

// ---- shaders

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in float depth;
layout(location = 2) in vec3 texture;
layout(location = 3) in vec4 colour;
layout(location = 4) in vec3 specular;
uniform vec2 scale;
noperspective out float vDepth;
noperspective out vec3 vTexture;
noperspective out vec4 vColour;
noperspective out vec3 vSpecular;
void main() {
  gl_Position = vec4(position * scale - 1.0, 0.0, 1.0);
  gl_PointSize = 1.0;
  vDepth = depth;
  vTexture = texture;
  vColour = colour;
  vSpecular = specular;
}
)";

// Integer arithmetic as the software driver's: colours 0..255, products rounded up by 255 and
// shifted, the fog's weight in 256ths.
const char* const kFragmentShader = R"(
noperspective in float vDepth;
noperspective in vec3 vTexture;
noperspective in vec4 vColour;
noperspective in vec3 vSpecular;
uniform sampler2D tex;
uniform ivec2 texSize;
uniform int clampMode;
uniform float fogDistance;
uniform ivec3 fogColour;
out vec4 fragColour;
int Wrap(int x, int n) {
  if ((n & (n - 1)) == 0) return x & (n - 1);
  int m = x - n * int(floor(float(x) / float(n)));
  if (m < 0) m += n;
  if (m >= n) m -= n;
  return m;
}
void main() {
  ivec4 c = ivec4(clamp(floor(vColour + 0.5), 0.0, 255.0));
  float u = 0.0, v = 0.0, depth = 0.0;
  if (vTexture.x > 0.0) {
    float iq = 1.0 / vTexture.x;
    u = vTexture.y * iq;
    v = vTexture.z * iq;
    depth = iq;
  }
#ifdef TEXTURED
  // To 1/256 of a texel first, as the software driver takes them.
  float fu = clamp(floor(floor(u * float(texSize.x) * 256.0 + 0.5) / 256.0), -1.0e6, 1.0e6);
  float fv = clamp(floor(floor(v * float(texSize.y) * 256.0 + 0.5) / 256.0), -1.0e6, 1.0e6);
  int x = int(fu), y = int(fv);
  if (clampMode != 0) {
    x = clamp(x, 0, texSize.x - 1);
    y = clamp(y, 0, texSize.y - 1);
  } else {
    x = Wrap(x, texSize.x);
    y = Wrap(y, texSize.y);
  }
  ivec4 t = ivec4(round(texelFetch(tex, ivec2(x, y), 0) * 255.0));
#if defined(MODULATE) || defined(ADD)
  c = (t * c + 255) >> 8;
#else
  c = t;
#endif
#endif
#ifdef ADD
  // The one-pass highlight: the specular colour added after the texture.
  c.rgb = min(c.rgb + ivec3(clamp(floor(vSpecular + 0.5), 0.0, 255.0)), ivec3(255));
#endif
#ifdef ALPHA_TEST
  if (c.a == 0) discard;
#endif
#ifdef FOG
  float f = depth / fogDistance;
  if (!(f >= 0.0)) f = 0.0;
  if (f > 1.0) f = 1.0;
  int k = int(f * 256.0);
  c.rgb = (c.rgb * (256 - k) + fogColour * k) >> 8;
#endif
#ifdef PAGE_565
  // What a 565 page keeps, widened again, so that blending reads what the software driver's
  // page would hold. Only an opaque colour replaces the pixel; a translucent one is blended.
  if (c.a == 255) c = ivec4((c.r & 0xF8) | (c.r >> 5), (c.g & 0xFC) | (c.g >> 6), (c.b & 0xF8) | (c.b >> 5), 255);
#endif
#ifdef ATTENUATE
  // The darkening the page takes: the colour times its alpha, rounded as the software driver does.
  c.rgb = (c.rgb * c.a + 127) / 255;
#endif
  fragColour = vec4(c) / 255.0;
  gl_FragDepth = vDepth;
}
)";

GLuint Compile(GLenum kind, const std::string& source, std::string* log) {
  GLuint shader = g.gl.CreateShader(kind);
  const char* text = source.c_str();
  g.gl.ShaderSource(shader, 1, &text, nullptr);
  g.gl.CompileShader(shader);
  GLint ok = 0;
  g.gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[512] = "";
    g.gl.GetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
    g.gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// The program of a key, built the first time it is asked for; null when it cannot be built.
const Program* ProgramFor(uint32_t key) {
  auto found = g.programs.find(key);
  if (found != g.programs.end()) return found->second.id ? &found->second : nullptr;
  std::string defines = "#version 330 core\n";
  if (key & kKeyTextured) defines += "#define TEXTURED\n";
  if (key & kKeyModulate) defines += "#define MODULATE\n";
  if (key & kKeyAdd) defines += "#define ADD\n";
  if (key & kKeyAlphaTest) defines += "#define ALPHA_TEST\n";
  if (key & kKeyFog) defines += "#define FOG\n";
  if (key & kKeyPage565) defines += "#define PAGE_565\n";
  if (key & kKeyAttenuate) defines += "#define ATTENUATE\n";
  Program& p = g.programs[key];
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, &log);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, defines + kFragmentShader, &log) : 0;
  if (vs && fs) {
    p.id = g.gl.CreateProgram();
    g.gl.AttachShader(p.id, vs);
    g.gl.AttachShader(p.id, fs);
    g.gl.LinkProgram(p.id);
    GLint ok = 0;
    g.gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buffer[512] = "";
      g.gl.GetProgramInfoLog(p.id, sizeof buffer, nullptr, buffer);
      log = buffer;
      g.gl.DeleteProgram(p.id);
      p.id = 0;
    }
  }
  if (vs) g.gl.DeleteShader(vs);
  if (fs) g.gl.DeleteShader(fs);
  if (!p.id) {
    if (!g.programFailed) Report("OpenGL driver: a shader did not build: %s\n", log.c_str());
    g.programFailed = true;
    return nullptr;
  }
  g.gl.UseProgram(p.id);
  p.scale = g.gl.GetUniformLocation(p.id, "scale");
  p.texSize = g.gl.GetUniformLocation(p.id, "texSize");
  p.clamp = g.gl.GetUniformLocation(p.id, "clampMode");
  p.fogDistance = g.gl.GetUniformLocation(p.id, "fogDistance");
  p.fogColour = g.gl.GetUniformLocation(p.id, "fogColour");
  g.gl.Uniform1i(g.gl.GetUniformLocation(p.id, "tex"), 0);
  g.appliedValid = false;
  return &p;
}

// ---- pages

void FreePages() {
  for (Page& p : g.pages) {
    if (p.framebuffer) g.gl.DeleteFramebuffers(1, &p.framebuffer);
    if (p.colour) g.gl.DeleteTextures(1, &p.colour);
    p = Page{};
  }
  if (g.depth) g.gl.DeleteRenderbuffers(1, &g.depth);
  g.depth = 0;
  g.appliedValid = false;
}

bool MakePage(Page* p) {
  g.gl.GenTextures(1, &p->colour);
  g.gl.BindTexture(GL_TEXTURE_2D, p->colour);
  g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  std::vector<uint32_t> black(static_cast<size_t>(g.width) * g.height, 0);
  g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g.width, g.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                  black.data());
  g.gl.GenFramebuffers(1, &p->framebuffer);
  g.gl.BindFramebuffer(GL_FRAMEBUFFER, p->framebuffer);
  g.gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->colour, 0);
  if (g.depth) g.gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
  const bool complete = g.gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (g.depth) {  // the depth buffer starts far
    g.gl.Disable(GL_SCISSOR_TEST);
    g.gl.DepthMask(GL_TRUE);
    g.gl.ClearDepth(1.0);
    g.gl.Clear(GL_DEPTH_BUFFER_BIT);
  }
  g.appliedValid = false;
  return complete;
}

// The page the drawing entries reach: null without a mode or with no page selected.
Page* CurrentPage() {
  if (!g.mode) return nullptr;
  if (g.current == 1) return &g.pages[0];
  if (g.current == 2) return &g.pages[g.buffers >= 2 ? 1 : 0];
  return nullptr;
}

// The framebuffer drawing goes into (the render target, else the selected page), 0 for none.
GLuint DrawFramebuffer() {
  if (!g.mode) return 0;
  if (g.target) return g.target->framebuffer;
  const Page* page = CurrentPage();
  return page ? page->framebuffer : 0;
}

// ---- drawing

void Apply(const DrawState& s, const Program& p) {
  const bool all = !g.appliedValid;
  DrawState& a = g.applied;
  const auto* target = static_cast<const Texture*>(s.target);
  const int32_t width = target ? target->width : g.width, height = target ? target->height : g.height;
  if (all || a.page != s.page || a.target != s.target) {
    g.gl.BindFramebuffer(GL_FRAMEBUFFER, target ? target->framebuffer : g.pages[s.page].framebuffer);
    g.gl.Viewport(0, 0, width, height);
  }
  if (all || std::memcmp(a.clip, s.clip, sizeof s.clip) != 0) {
    g.gl.Enable(GL_SCISSOR_TEST);
    g.gl.Scissor(s.clip[0], s.clip[1], s.clip[2] - s.clip[0], s.clip[3] - s.clip[1]);
  }
  if (all || a.blend != s.blend) {
    // The blend modes as the software driver's: 0 normal (by the source's alpha), 1 additive,
    // 2 attenuating (the page darkened by the source times its alpha, its alpha kept), 3
    // modulating.
    g.gl.Enable(GL_BLEND);
    if (s.blend == 1)
      g.gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    else if (s.blend == 2)
      g.gl.BlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    else if (s.blend == 3)
      g.gl.BlendFunc(GL_DST_COLOR, GL_ZERO);
    else
      g.gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  const bool depthTest = s.depthTest && (target ? target->depth : g.depth);
  if (all || a.depthTest != s.depthTest || a.depthWrite != s.depthWrite || a.target != s.target) {
    if (depthTest) {
      g.gl.Enable(GL_DEPTH_TEST);
      g.gl.DepthFunc(GL_LEQUAL);
    } else {
      g.gl.Disable(GL_DEPTH_TEST);
    }
    g.gl.DepthMask(depthTest && s.depthWrite ? GL_TRUE : GL_FALSE);
  }
  g.gl.UseProgram(p.id);
  g.gl.Uniform2f(p.scale, 2.0f / static_cast<float>(width), 2.0f / static_cast<float>(height));
  if (s.program & kKeyTextured) {
    const auto* t = static_cast<const Texture*>(s.texture);
    g.gl.ActiveTexture(GL_TEXTURE0);
    g.gl.BindTexture(GL_TEXTURE_2D, t->id);
    g.gl.Uniform2i(p.texSize, t->width, t->height);
    g.gl.Uniform1i(p.clamp, s.clamp);
  }
  if (s.program & kKeyFog) {
    g.gl.Uniform1f(p.fogDistance, s.fogDistance);
    g.gl.Uniform3i(p.fogColour, static_cast<GLint>((s.fogColour >> 16) & 0xFF),
                   static_cast<GLint>((s.fogColour >> 8) & 0xFF), static_cast<GLint>(s.fogColour & 0xFF));
  }
  a = s;
  g.appliedValid = true;
}

void ReadPagePixels(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out, int32_t stride);
void WritePagePixels(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* in, int32_t stride);

// The page a lock was taken on (pages change places at each flip); null when none is locked.
const Page* LockedPage() {
  if (!g.locked) return nullptr;
  for (const Page& p : g.pages)
    if (p.framebuffer && p.framebuffer == g.lockedFramebuffer) return &p;
  return nullptr;
}

// Runs `draw` on the GPU's pixels: on a locked page it lands over what the holder wrote so far,
// and the holder sees it, as it would in the page's own memory.
template <typename Draw>
void ThroughLock(Draw draw) {
  const Page* locked = LockedPage();
  if (locked) WritePagePixels(*locked, 0, 0, g.width, g.height, g.lockPixels.data(), g.lock.stride);
  draw();
  if (locked) ReadPagePixels(*locked, 0, 0, g.width, g.height, g.lockPixels.data(), g.lock.stride);
}

// Clears a rectangle (already inside) of a framebuffer: `what` of GL_COLOR_BUFFER_BIT and
// GL_DEPTH_BUFFER_BIT, to an ARGB colour and a depth.
void ClearRect(GLuint framebuffer, int32_t x, int32_t y, int32_t w, int32_t h, GLbitfield what, uint32_t c,
               float depth) {
  if (!what || w <= 0 || h <= 0) return;
  ThroughLock([&] {
    g.gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g.gl.Enable(GL_SCISSOR_TEST);
    g.gl.Scissor(x, y, w, h);
    g.gl.ClearColor(static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
    g.gl.DepthMask(GL_TRUE);
    g.gl.ClearDepth(depth);
    g.gl.Clear(what);
  });
  g.appliedValid = false;
}

// Draws the waiting primitives; every entry that reads, shows or changes what they use calls it
// first.
void Flush() {
  if (g.batch.empty()) return;
  const Program* p = ProgramFor(g.batchState.program);
  // The lock's copy goes up first: it binds the page's texture, which the states must then replace.
  if (p) ThroughLock([&] {
    Apply(g.batchState, *p);
    const size_t bytes = g.batch.size() * sizeof(GlVertex);
    g.gl.BindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
    if (bytes > g.vertexCapacity) g.vertexCapacity = std::max(bytes, g.vertexCapacity * 2);
    // A fresh store each time: the draw before may still be reading the old one.
    g.gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.vertexCapacity), nullptr, GL_STREAM_DRAW);
    g.gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), g.batch.data());
    g.gl.DrawArrays(g.batchState.primitive, 0, static_cast<GLsizei>(g.batch.size()));
  });
  g.batch.clear();
}

DrawState StateFor(uint32_t primitive) {
  DrawState s;
  const bool textured = g.texture != nullptr;
  const intptr_t modulate = g.states[kStateModulate];
  s.program = (textured ? kKeyTextured : 0u) | (textured && modulate == 1 ? kKeyModulate : 0u) |
              (modulate == 2 ? kKeyAdd : 0u) | (g.states[kStateAlphaTest] ? kKeyAlphaTest : 0u);
  const float fogDistance = static_cast<float>(g.states[kStateFogDistance]);
  if (g.states[kStateFog] == 1 && fogDistance > 0.0f) {
    s.program |= kKeyFog;
    s.fogDistance = fogDistance;
    s.fogColour = static_cast<uint32_t>(g.states[kStateFogColour]);
  }
  if (textured) {
    s.texture = g.texture;
    s.clamp = g.states[kStateTextureClamp] != 0;
  }
  s.blend = drivers::DrawnBlendMode(g.states);
  // A blended colour is kept as it comes; the page's read-back narrows it.
  if (g.bits == 16 && s.blend == 0 && !g.target) s.program |= kKeyPage565;
  if (s.blend == 2) s.program |= kKeyAttenuate;
  s.depthTest = g.states[kStateDepthMode] != 0;
  s.depthWrite = g.states[kStateDepthWrite] != 0;
  std::copy(std::begin(g.clip), std::end(g.clip), s.clip);
  s.page = (g.current == 2 && g.buffers >= 2) ? 1 : 0;
  s.target = g.target;
  s.primitive = primitive;
  return s;
}

// Room for `count` more vertices drawn with the present states.
GlVertex* Reserve(uint32_t primitive, size_t count) {
  DrawState s = StateFor(primitive);
  if (!(s == g.batchState)) {
    Flush();
    g.batchState = s;
  }
  const size_t at = g.batch.size();
  g.batch.resize(at + count);
  return &g.batch[at];
}

// The software driver's snap: 1/16 pixel, far values held where its integer steps stay exact.
float Snap(float value) {
  float f = value * 16.0f;
  if (!(f > -1.6e7f)) f = -1.6e7f;
  if (!(f < 1.6e7f)) f = 1.6e7f;
  return std::floor(f + 0.5f) / 16.0f;
}

void Colour(GlVertex* out, uint32_t c) {
  out->r = static_cast<float>((c >> 16) & 0xFF);
  out->g = static_cast<float>((c >> 8) & 0xFF);
  out->b = static_cast<float>(c & 0xFF);
  out->a = static_cast<float>(c >> 24);
  out->sr = out->sg = out->sb = 0.0f;
}

void Specular(GlVertex* out, uint32_t c) {
  out->sr = static_cast<float>((c >> 16) & 0xFF);
  out->sg = static_cast<float>((c >> 8) & 0xFF);
  out->sb = static_cast<float>(c & 0xFF);
}

// OpenGL samples pixel (x, y) at (x + 0.5, y + 0.5); the driver keeps the Direct3D family's rule,
// as the software driver does, sampling it at (x, y): the picture moves half a pixel. Where an edge
// runs right through a sampling point, OpenGL's own rule picks the side (the software driver's is
// top-left).
void Corner(GlVertex* out, const tDriverVertex& v, uint32_t colour) {
  out->x = Snap(v.x) + 0.5f;
  out->y = Snap(v.y) + 0.5f;
  out->z = v.z;
  out->q = v.w;
  out->uq = v.u * v.w;
  out->vq = v.v * v.w;
  Colour(out, colour);
}

void Triangle(const tDriverVertex& a, const tDriverVertex& b, const tDriverVertex& c) {
  const bool flat = g.states[kStateShading] == 1;
  GlVertex* v = Reserve(GL_TRIANGLES, 3);
  Corner(v, a, a.colour);
  Corner(v + 1, b, flat ? a.colour : b.colour);
  Corner(v + 2, c, flat ? a.colour : c.colour);
  // Only triangles carry a highlight (state 6's mode 2), as in the software driver.
  Specular(v, a.colour2);
  Specular(v + 1, flat ? a.colour2 : b.colour2);
  Specular(v + 2, flat ? a.colour2 : c.colour2);
}

// A pixel of a point or a line, at its centre, with the attributes already worked out.
void Dot(int x, int y, float z, uint32_t colour, float u, float v, float q) {
  if (x < g.clip[0] || x >= g.clip[2] || y < g.clip[1] || y >= g.clip[3]) return;
  GlVertex* out = Reserve(GL_POINTS, 1);
  out->x = static_cast<float>(x) + 0.5f;
  out->y = static_cast<float>(y) + 0.5f;
  out->z = z;
  // A non-positive q reads as no perspective: the coordinates pass as they are at q = 1.
  const float k = q > 0.0f ? q : 1.0f;
  out->q = q > 0.0f ? q : 1.0f;
  out->uq = u * k;
  out->vq = v * k;
  Colour(out, colour);
}

// The software driver's pixel of a point: the nearest centre, ties to the left or upper one.
int Pixel(float value) { return static_cast<int>((static_cast<int64_t>(Snap(value) * 16.0f) + 7) >> 4); }

void Point(const tDriverVertex& a) { Dot(Pixel(a.x), Pixel(a.y), a.z, a.colour, a.u, a.v, a.w); }

// The software driver's steps along a line, one pixel per step along the longer axis.
void Line(const tDriverVertex& a, const tDriverVertex& b) {
  const int x0 = Pixel(a.x), y0 = Pixel(a.y), x1 = Pixel(b.x), y1 = Pixel(b.y);
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const uint32_t end = g.states[kStateShading] == 1 ? a.colour : b.colour;
  for (int i = 0; i <= steps; ++i) {
    const float f = steps ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
    const int x = x0 + static_cast<int>(std::lround(static_cast<double>(x1 - x0) * i / (steps ? steps : 1)));
    const int y = y0 + static_cast<int>(std::lround(static_cast<double>(y1 - y0) * i / (steps ? steps : 1)));
    uint32_t colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const float c0 = static_cast<float>((a.colour >> shift) & 0xFF), c1 = static_cast<float>((end >> shift) & 0xFF);
      colour |= static_cast<uint32_t>(std::clamp(static_cast<int>(c0 + (c1 - c0) * f + 0.5f), 0, 255)) << shift;
    }
    Dot(x, y, a.z + (b.z - a.z) * f, colour, a.u + (b.u - a.u) * f, a.v + (b.v - a.v) * f, a.w + (b.w - a.w) * f);
  }
}

const tDriverVertex& At(const void* vertices, uint32_t index) { return drivers::VertexAt(g.states, vertices, index); }
uint32_t Index(const void* indices, int32_t i) { return drivers::IndexAt(g.states, indices, i); }

// ---- pixels in and out

// A rectangle of a page as ARGB rows into g.frame, through the pixel buffer.
void ReadArgb(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h) {
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  g.frame.resize(static_cast<size_t>(w) * h);
  g.gl.BindFramebuffer(GL_FRAMEBUFFER, page.framebuffer);
  g.appliedValid = false;
  g.gl.BindBuffer(GL_PIXEL_PACK_BUFFER, g.packBuffer);
  g.gl.BufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
  g.gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g.gl.ReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  if (void* mapped = g.gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT)) {
    std::memcpy(g.frame.data(), mapped, bytes);
    g.gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
  } else {
    std::fill(g.frame.begin(), g.frame.end(), 0);
  }
  g.gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// ARGB rows (`stride` bytes apart) into a rectangle of a page.
void WriteArgb(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* argb, int32_t stride) {
  g.gl.BindTexture(GL_TEXTURE_2D, page.colour);
  g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g.gl.PixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
  g.gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
  g.gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  g.appliedValid = false;
}

int32_t BytesPerPixel() { return g.bits / 8; }

// A page's pixels in its own format (ARGB or 565), `stride` bytes a row.
void ReadPagePixels(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out, int32_t stride) {
  ReadArgb(page, x, y, w, h);
  for (int32_t r = 0; r < h; ++r) {
    const uint32_t* row = g.frame.data() + static_cast<size_t>(r) * w;
    uint8_t* dst = out + static_cast<size_t>(r) * stride;
    if (g.bits == 16) {
      for (int32_t i = 0; i < w; ++i) reinterpret_cast<uint16_t*>(dst)[i] = drivers::To565(row[i]);
    } else {
      std::memcpy(dst, row, static_cast<size_t>(w) * 4);
    }
  }
}

void WritePagePixels(const Page& page, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* in, int32_t stride) {
  if (g.bits == 16) {
    g.frame.resize(static_cast<size_t>(w) * h);
    for (int32_t r = 0; r < h; ++r) {
      const auto* row = reinterpret_cast<const uint16_t*>(in + static_cast<size_t>(r) * stride);
      for (int32_t i = 0; i < w; ++i) g.frame[static_cast<size_t>(r) * w + i] = drivers::From565(row[i]);
    }
    WriteArgb(page, x, y, w, h, g.frame.data(), w * 4);
  } else if (stride % 4 == 0) {
    WriteArgb(page, x, y, w, h, reinterpret_cast<const uint32_t*>(in), stride);
  } else {
    g.frame.resize(static_cast<size_t>(w) * h);
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(&g.frame[static_cast<size_t>(r) * w], in + static_cast<size_t>(r) * stride, static_cast<size_t>(w) * 4);
    WriteArgb(page, x, y, w, h, g.frame.data(), w * 4);
  }
}

void DeleteTexture(const Texture& t) {
  if (t.framebuffer) g.gl.DeleteFramebuffers(1, &t.framebuffer);
  if (t.depth) g.gl.DeleteRenderbuffers(1, &t.depth);
  g.gl.DeleteTextures(1, &t.id);
}

// Drawing goes back to the page, under the clip that was in force when the target was selected.
void DropTarget() {
  if (g.target) std::copy(std::begin(g.windowClip), std::end(g.windowClip), g.clip);
  g.target = nullptr;
}

// What PELTRO_restore and a failed start free.
void FreeAll() {
  if (!g.context) return;
  FreePages();
  for (auto& t : g.textures) DeleteTexture(*t);
  std::vector<std::unique_ptr<Texture>>().swap(g.textures);  // the driver's record outlives the library
  g.texture = nullptr;
  g.target = nullptr;
  g.inScene = false;
  for (auto& [key, p] : g.programs)
    if (p.id) g.gl.DeleteProgram(p.id);
  g.programs.clear();
  if (g.vertexBuffer) g.gl.DeleteBuffers(1, &g.vertexBuffer);
  if (g.packBuffer) g.gl.DeleteBuffers(1, &g.packBuffer);
  if (g.vertexArray) g.gl.DeleteVertexArrays(1, &g.vertexArray);
  g.vertexBuffer = g.packBuffer = g.vertexArray = 0;
  g.vertexCapacity = 0;
  g.window->gl->destroy(g.context);
  g.context = nullptr;
  std::vector<GlVertex>().swap(g.batch);
  std::vector<uint8_t>().swap(g.lockPixels);
  std::vector<uint32_t>().swap(g.frame);
}

}  // namespace

EXPORT const tDriverInfo* PELTRO_about() { return &g.info; }
EXPORT int32_t PELTRO_is() { return 90; }

// Makes the context, looks up the functions, builds the plainest program (a driver whose shaders
// cannot build is of no use) and sets up the vertex array. Any failure leaves nothing made and
// says why through the platform's print channel.
EXPORT int32_t PELTRO_init() {
  g.callbacks = reinterpret_cast<const tPlatformCallbacks*>(g.states[kStateCallbacks]);
  auto* window = reinterpret_cast<tHostWindow*>(g.states[kStateWindowHandle]);
  g.window = window && window->magic == kHostWindowMagic ? window : nullptr;
  if (!g.window || !g.window->gl) {
    Report("OpenGL driver: %s\n", "no window to draw for");
    return 0;
  }
  if (g.context) FreeAll();
  char why[128] = "";
  g.context = g.window->gl->create(why, sizeof why);
  if (!g.context) {
    Report("OpenGL driver: %s\n", why[0] ? why : "no OpenGL context");
    return 0;
  }
  const char* missing = "";
  if (!g.gl.Load(g.window->gl->proc, &missing)) {
    Report("OpenGL driver: the OpenGL library lacks %s\n", missing);
    g.window->gl->destroy(g.context);
    g.context = nullptr;
    return 0;
  }
  g.programFailed = false;
  if (!ProgramFor(0)) {
    FreeAll();
    return 0;
  }
  if (const auto* renderer = reinterpret_cast<const char*>(g.gl.GetString(GL_RENDERER)))
    std::snprintf(g.info.description, sizeof g.info.description, "OpenGL: %s", renderer);
  g.gl.GenVertexArrays(1, &g.vertexArray);
  g.gl.BindVertexArray(g.vertexArray);
  g.gl.GenBuffers(1, &g.vertexBuffer);
  g.gl.GenBuffers(1, &g.packBuffer);
  g.gl.BindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
  const auto stride = static_cast<GLsizei>(sizeof(GlVertex));
  g.gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GlVertex, x)));
  g.gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GlVertex, z)));
  g.gl.VertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GlVertex, q)));
  g.gl.VertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GlVertex, r)));
  g.gl.VertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GlVertex, sr)));
  for (GLuint i = 0; i < 5; ++i) g.gl.EnableVertexAttribArray(i);
  // Pixel-exact depth: the shaders write the interpolated depth, never clipped by it.
  g.gl.Enable(GL_DEPTH_CLAMP);
  AddDisplayModes();
  g.appliedValid = false;
  return 1;
}

EXPORT int32_t PELTRO_restore() {
  FreeAll();
  g.mode = 0;
  g.current = 0;
  g.locked = false;
  SetModes(drivers::kModeCount, drivers::kModes);
  std::strcpy(g.info.description, "OpenGL renderer");
  return 1;
}

EXPORT int32_t PELTRO_selectdisplay(int32_t) { return 1; }

EXPORT int32_t PELTRO_setvideomode(int32_t mode, int32_t buffers, int32_t depthKind) {
  if (!g.context || mode < 1 || mode > g.modeCount) return 0;
  const tVideoModeEntry& m = g.modes[mode - 1];
  if (m.usable != 1) return 0;
  if (buffers < 1) buffers = 1;
  if (buffers > (depthKind ? m.maxBuffersDepth : m.maxBuffers)) return 0;
  g.batch.clear();
  FreePages();
  g.width = m.width;
  g.height = m.height;
  g.bits = m.bits;
  g.buffers = buffers;
  if (depthKind) {
    g.gl.GenRenderbuffers(1, &g.depth);
    g.gl.BindRenderbuffer(GL_RENDERBUFFER, g.depth);
    g.gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, g.width, g.height);
  }
  bool made = MakePage(&g.pages[0]);
  if (buffers >= 2) made = MakePage(&g.pages[1]) && made;
  if (!made) {
    Report("OpenGL driver: %s\n", "the pages of the mode could not be made");
    FreePages();
    g.mode = 0;
    return 0;
  }
  g.mode = mode;
  g.clip[0] = g.clip[1] = 0;
  g.clip[2] = g.width;
  g.clip[3] = g.height;
  g.current = 0;
  g.locked = false;
  g.target = nullptr;
  g.inScene = false;
  g.notify = reinterpret_cast<DriverNotifyRoutine>(g.states[kStateNotify]);
  if (g.notify) g.notify(kStateVideoMode, mode);
  g.states[kStateVideoMode] = mode;
  return 1;
}

EXPORT int32_t PELTRO_window(int32_t n) {
  if (n < 0 || n > 3 || (n && !g.mode)) return 0;
  g.current = n;
  return 1;
}

// The lock holds a copy of the page; unlocking writes it back.
EXPORT tDriverLock* PELTRO_lockwindow() {
  Page* page = CurrentPage();
  if (!page || g.locked) return nullptr;
  Flush();
  const int32_t stride = g.width * BytesPerPixel();
  g.lockPixels.resize(static_cast<size_t>(stride) * g.height);
  ReadPagePixels(*page, 0, 0, g.width, g.height, g.lockPixels.data(), stride);
  g.lock.pixels = g.lockPixels.data();
  g.lock.stride = stride;
  g.lock.format = g.bits == 16 ? kTexRgb565 : kTexArgb8888;
  g.lock.width = g.width;
  g.lock.height = g.height;
  g.lockedFramebuffer = page->framebuffer;
  g.locked = true;
  return &g.lock;
}

EXPORT int32_t PELTRO_unlockwindow(tDriverLock* lock) {
  if (lock != &g.lock || !g.locked) return 0;
  Flush();
  if (const Page* page = LockedPage()) WritePagePixels(*page, 0, 0, g.width, g.height, g.lockPixels.data(), g.lock.stride);
  g.locked = false;
  return 1;
}

EXPORT int32_t PELTRO_clearwindow() {
  const GLuint framebuffer = DrawFramebuffer();
  if (!framebuffer) return 0;
  Flush();
  auto c = static_cast<uint32_t>(g.states[kStateClearColour]);
  if (g.bits == 16 && !g.target) c = drivers::From565(drivers::To565(c));
  const bool depth = g.target ? g.target->depth != 0 : g.depth != 0;
  ClearRect(framebuffer, g.clip[0], g.clip[1], g.clip[2] - g.clip[0], g.clip[3] - g.clip[1],
            GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0), c, 1.0f);
  return 1;
}

EXPORT int32_t PELTRO_flushwindow() {
  Flush();
  return g.mode ? 1 : 0;
}

EXPORT int32_t PELTRO_pageflip() {
  if (!g.mode) return 0;
  Flush();
  if (g.buffers >= 2) std::swap(g.pages[0], g.pages[1]);
  g.appliedValid = false;
  if (g.window->present) {
    ReadArgb(g.pages[0], 0, 0, g.width, g.height);
    g.window->present(g.window->context, g.frame.data(), g.width, g.height, g.width * 4);
  }
  if (g.callbacks && g.callbacks->service) g.callbacks->service();
  return 1;
}

EXPORT int32_t PELTRO_sync(int32_t) {
  Flush();
  if (g.context) g.gl.Flush();
  return 1;
}

EXPORT int32_t PELTRO_clip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Within what is drawn into: a render target smaller than the page takes no rows past its own.
  if (g.target) drivers::ClampClip(g.clip, g.target->width, g.target->height, left, top, right, bottom);
  else drivers::ClampClip(g.clip, g.width, g.height, left, top, right, bottom);
  return 1;
}

namespace {
tPeltroDevice* Device();
}

EXPORT int32_t PELTRO_setstate(int32_t state, intptr_t value) {
  if (state == kStateDevice) {
    if (!value) return 0;
    *reinterpret_cast<tPeltroDevice**>(value) = Device();
    return 1;
  }
  // Asked, never kept: the answer is the window's overlay object.
  if (state == drivers::kStateOverlay) return drivers::AnswerOverlay(g.window, value);
  if (state < 0 || state >= 128) return 0;
  if (state == kStateFog && value == 4) return 1;  // asks whether fog is drawn
  if (state == kStateIndexWidth && value != 2 && value != 4) return 0;
  g.states[state] = value;
  if (state == kStateTexture) g.texture = reinterpret_cast<Texture*>(value);
  if (state == kStateNotify) g.notify = reinterpret_cast<DriverNotifyRoutine>(value);
  return 1;
}

EXPORT intptr_t PELTRO_getstate(int32_t state) {
  if (state < 0 || state >= 128) return 0;
  if (state == kStateTexture) return reinterpret_cast<intptr_t>(g.texture);
  return g.states[state];
}

EXPORT void* PELTRO_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t) {
  format &= 0xFF;
  if (!g.context) return nullptr;
  if (!drivers::TextureAllowed(width, height, format, paletteKind)) return nullptr;
  auto t = std::make_unique<Texture>();
  t->width = width;
  t->height = height;
  t->format = format;
  t->paletteKind = paletteKind;
  g.gl.GenTextures(1, &t->id);
  g.gl.BindTexture(GL_TEXTURE_2D, t->id);
  g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  std::vector<uint32_t> clear(static_cast<size_t>(width) * height, 0);
  g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, clear.data());
  g.appliedValid = false;
  g.textures.push_back(std::move(t));
  return g.textures.back().get();
}

namespace {
Texture* Find(void* handle) {
  for (auto& t : g.textures)
    if (t.get() == handle) return t.get();
  return nullptr;
}
}  // namespace

// Every format is turned into 32-bit texels on the way up, as the software driver decodes them.
EXPORT int32_t PELTRO_tupdate(void* handle, const void* pixels, const void* palette) {
  Texture* t = Find(handle);
  if (!t || !pixels) return 0;
  std::vector<uint32_t> argb(static_cast<size_t>(t->width) * t->height);
  if (!drivers::DecodePicture(t->format, t->paletteKind, pixels, palette, argb.size(), argb.data())) return 0;
  Flush();
  g.gl.BindTexture(GL_TEXTURE_2D, t->id);
  g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  g.appliedValid = false;
  return 1;
}

EXPORT int32_t PELTRO_tupdaterect(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t) {
  return 0;
}

EXPORT int32_t PELTRO_tfree(void* handle) {
  auto it = std::find_if(g.textures.begin(), g.textures.end(), [&](auto& t) { return t.get() == handle; });
  if (it == g.textures.end()) return 0;
  Flush();
  if (g.texture == handle) g.texture = nullptr;
  if (g.target == handle) DropTarget();
  DeleteTexture(**it);
  g.textures.erase(it);
  g.appliedValid = false;
  return 1;
}

EXPORT int32_t PELTRO_treset() {
  Flush();
  DropTarget();
  for (auto& t : g.textures) DeleteTexture(*t);
  g.textures.clear();
  g.texture = nullptr;
  g.appliedValid = false;
  return 1;
}

EXPORT int32_t PELTRO_settexture(void* handle) {
  g.texture = handle ? Find(handle) : nullptr;
  return handle && !g.texture ? 0 : 1;
}

EXPORT int32_t PELTRO_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, int32_t stride) {
  Page* page = CurrentPage();
  if (!page || !buffer || w < 0 || h < 0) return 0;
  Flush();
  drivers::RectPart p;
  if (!drivers::CutRect(g.width, g.height, BytesPerPixel(), x, y, w, h, stride, &p)) return 1;
  ReadPagePixels(*page, p.x, p.y, p.w, p.h, static_cast<uint8_t*>(buffer) + p.offset, p.stride);
  return 1;
}

EXPORT int32_t PELTRO_writerect(int32_t x, int32_t y, int32_t w, int32_t h, const void* buffer, int32_t stride) {
  Page* page = CurrentPage();
  if (!page || !buffer || w < 0 || h < 0) return 0;
  Flush();
  drivers::RectPart p;
  if (!drivers::CutRect(g.width, g.height, BytesPerPixel(), x, y, w, h, stride, &p)) return 1;
  WritePagePixels(*page, p.x, p.y, p.w, p.h, static_cast<const uint8_t*>(buffer) + p.offset, p.stride);
  return 1;
}

EXPORT int32_t PELTRO_drawpoint(const void* a) {
  if (!a || !DrawFramebuffer()) return 0;
  Point(*static_cast<const tDriverVertex*>(a));
  return 1;
}

EXPORT int32_t PELTRO_drawline(const void* a, const void* b) {
  if (!a || !b || !DrawFramebuffer()) return 0;
  Line(*static_cast<const tDriverVertex*>(a), *static_cast<const tDriverVertex*>(b));
  return 1;
}

EXPORT int32_t PELTRO_drawtri(const void* a, const void* b, const void* c) {
  if (!a || !b || !c || !DrawFramebuffer()) return 0;
  Triangle(*static_cast<const tDriverVertex*>(a), *static_cast<const tDriverVertex*>(b),
           *static_cast<const tDriverVertex*>(c));
  return 1;
}

EXPORT int32_t PELTRO_drawquad(const void* a, const void* b, const void* c, const void* d) {
  if (!a || !b || !c || !d || !DrawFramebuffer()) return 0;
  const auto& va = *static_cast<const tDriverVertex*>(a);
  const auto& vc = *static_cast<const tDriverVertex*>(c);
  Triangle(va, *static_cast<const tDriverVertex*>(b), vc);
  Triangle(va, vc, *static_cast<const tDriverVertex*>(d));
  return 1;
}

namespace {
// Runs a mesh: `per` indices per primitive, `step` indices between primitives.
template <typename Draw>
int32_t Mesh(int32_t count, const void* vertices, const void* indices, int per, int step, Draw draw) {
  if (count < 0 || !vertices || !indices || !DrawFramebuffer()) return 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t idx[4];
    for (int k = 0; k < per; ++k) idx[k] = Index(indices, i * step + k);
    draw(idx);
  }
  return 1;
}
}  // namespace

EXPORT int32_t PELTRO_drawpointmesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 1, 1, [&](uint32_t* k) { Point(At(v, k[0])); });
}

EXPORT int32_t PELTRO_drawlinemesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 2, 2, [&](uint32_t* k) { Line(At(v, k[0]), At(v, k[1])); });
}

EXPORT int32_t PELTRO_drawtrimesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 3, 3, [&](uint32_t* k) { Triangle(At(v, k[0]), At(v, k[1]), At(v, k[2])); });
}

EXPORT int32_t PELTRO_drawquadmesh(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 4, 4, [&](uint32_t* k) {
    Triangle(At(v, k[0]), At(v, k[1]), At(v, k[2]));
    Triangle(At(v, k[0]), At(v, k[2]), At(v, k[3]));
  });
}

EXPORT int32_t PELTRO_drawlinestrip(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 2, 1, [&](uint32_t* k) { Line(At(v, k[0]), At(v, k[1])); });
}

EXPORT int32_t PELTRO_drawtristrip(int32_t count, const void* v, const void* i) {
  return Mesh(count, v, i, 3, 1, [&](uint32_t* k) { Triangle(At(v, k[0]), At(v, k[1]), At(v, k[2])); });
}

EXPORT int32_t PELTRO_drawtrifan(int32_t count, const void* v, const void* i) {
  if (count < 0 || !v || !i || !DrawFramebuffer()) return 0;
  const uint32_t centre = Index(i, 0);
  for (int32_t n = 0; n < count; ++n) Triangle(At(v, centre), At(v, Index(i, n + 1)), At(v, Index(i, n + 2)));
  return 1;
}

// ---- The device: render targets are textures with framebuffers of their own (and depth
// renderbuffers when asked), drawn into through the same batches as the pages.
namespace {

int32_t DeviceTargetFormat() {
  if (g.target) return g.target->format;
  if (!g.mode) return 0;
  return g.bits == 16 ? kTexRgb565 : kTexArgb8888;
}

int32_t DeviceCheckTargetFormat(int32_t format, int32_t) { return g.mode && drivers::TargetFormatAllowed(format) ? 1 : 0; }

// Kept as 32-bit texels whatever the format, as the software driver keeps its targets.
void* DeviceCreateTarget(int32_t width, int32_t height, int32_t format, int32_t depth) {
  if (!DeviceCheckTargetFormat(format, depth)) return nullptr;
  auto* t = static_cast<Texture*>(PELTRO_talloc(width, height, format, 0, 0));
  if (!t) return nullptr;
  Flush();
  g.gl.GenFramebuffers(1, &t->framebuffer);
  g.gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
  g.gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->id, 0);
  if (depth) {
    g.gl.GenRenderbuffers(1, &t->depth);
    g.gl.BindRenderbuffer(GL_RENDERBUFFER, t->depth);
    g.gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width, height);
    g.gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
  }
  g.appliedValid = false;
  if (g.gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Report("OpenGL driver: %s\n", "a render target could not be made");
    PELTRO_tfree(t);
    return nullptr;
  }
  ClearRect(t->framebuffer, 0, 0, width, height, GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0),
            0xFF000000u, 1.0f);
  return t;
}

int32_t DeviceSetTarget(void* handle) {
  if (!g.mode) return 0;
  Texture* t = handle ? Find(handle) : nullptr;
  if (handle && (!t || !t->framebuffer)) return 0;
  if (t && !g.target) std::copy(std::begin(g.clip), std::end(g.clip), g.windowClip);
  if (!t) DropTarget();
  g.target = t;
  if (t) {
    g.clip[0] = g.clip[1] = 0;
    g.clip[2] = t->width;
    g.clip[3] = t->height;
  }
  return 1;
}

void* DeviceGetTarget() { return g.target; }

int32_t DeviceBeginScene() {
  if (!g.mode || g.inScene) return 0;
  g.inScene = true;
  return 1;
}

int32_t DeviceEndScene() {
  if (!g.inScene) return 0;
  g.inScene = false;
  Flush();
  return 1;
}

int32_t DeviceClear(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, uint32_t colour, float depth,
                    uint32_t) {
  if (!g.mode || w < 0 || h < 0) return 0;
  GLuint framebuffer = 0;
  int32_t width = g.width, height = g.height;
  bool colours = (flags & kDeviceClearTarget) != 0, depths = (flags & kDeviceClearDepth) != 0;
  if (g.target) {
    framebuffer = g.target->framebuffer;
    width = g.target->width;
    height = g.target->height;
    depths = depths && g.target->depth;
  } else {
    const Page* page = CurrentPage();
    if (!page && g.current != 3) return 0;
    // The depth buffer alone while it is the selected window.
    colours = colours && page;
    framebuffer = page ? page->framebuffer : g.pages[0].framebuffer;
    depths = depths && g.depth;
    if (g.bits == 16) colour = drivers::From565(drivers::To565(colour));
  }
  Flush();
  const int32_t x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
  const int32_t x1 = std::clamp(x + w, x0, width), y1 = std::clamp(y + h, y0, height);
  ClearRect(framebuffer, x0, y0, x1 - x0, y1 - y0,
            (colours ? GL_COLOR_BUFFER_BIT : 0) | (depths ? GL_DEPTH_BUFFER_BIT : 0), colour, depth);
  return 1;
}

int32_t DeviceSetTexture(int32_t stage, void* texture) { return stage == 0 ? PELTRO_settexture(texture) : 0; }

tPeltroDevice gDevice = {
    kPeltroDeviceVersion, static_cast<int32_t>(sizeof(tPeltroDevice)),
    DeviceTargetFormat, DeviceCheckTargetFormat, DeviceCreateTarget, DeviceSetTarget, DeviceGetTarget,
    DeviceBeginScene, DeviceEndScene, DeviceClear, DeviceSetTexture, drivers::OrthoOffCenterRH,
};

tPeltroDevice* Device() { return &gDevice; }

}  // namespace
