/*
 * Loads animated meshes and their textures, from a loose file in the art folder if there is one,
 * else from the bam.viv archive. A mesh file is measured and its indices checked before its arrays
 * are copied into one block, which also holds vertex buffers and prepared triangle records for
 * drawing. Media loaded by name are shared through two linked lists with use counts, while own
 * media are created for one tBamDef and stay off the lists. Shared media go back through the
 * release functions; own media can be freed outright.
 */
#include "track/bamanim.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/loadshp.h"
#include "host/msgbox.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "shell/amf.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "track/bamdef.h"
#include "track/bamnormals.h"

AMF_MODULE();

namespace {

tBamAnim* gAnims = nullptr;
tBamTexture* gTextures = nullptr;

std::string LoosePath(const char* name) {
  char path[2 * kPathLength];
  std::snprintf(path, sizeof path, "%s%s%s", Paths_GetPath(3), "BAMSource\\", name);
  return path;
}

std::string ArchivePath() {
  char path[2 * kPathLength];
  std::snprintf(path, sizeof path, "%sbam.viv", Paths_GetPath(3));
  return path;
}

// Reads byte by byte, so the position in the file needs no alignment. The top byte is widened to
// unsigned first, since shifting it as an int would reach the sign bit.
uint32_t Word(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

float Float(const uint8_t* p) {
  const uint32_t w = Word(p);
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

size_t Align(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// Walks the links rather than the entries, so the head needs no special case. Nothing happens for
// an entry that isn't listed.
void Unlink(tBamAnim* anim) {
  for (tBamAnim** at = &gAnims; *at; at = &(*at)->next)
    if (*at == anim) {
      *at = anim->next;
      return;
    }
}

void Unlink(tBamTexture* texture) {
  for (tBamTexture** at = &gTextures; *at; at = &(*at)->next)
    if (*at == texture) {
      *at = texture->next;
      return;
    }
}

void ClearArrays(tBamAnim* anim) {
  // The other pointers lead into this one block, so a single free covers them and they must be
  // nulled with it.
  if (anim->data) MEM_free(anim->data);
  anim->data = nullptr;
  anim->triangles = nullptr;
  anim->uv = nullptr;
  anim->frames = nullptr;
  anim->frameVertices = nullptr;
  anim->positions = nullptr;
  anim->vertices[0] = anim->vertices[1] = nullptr;
  anim->prepared[0] = anim->prepared[1] = nullptr;
}

void DestroyTexture(tBamTexture* texture) {
  if (texture->texture.texture) Draw_DestroyTexture(texture->texture.texture);
  texture->texture = Texture_tTexture{};
  texture->handle = nullptr;
  texture->flags = 0;
}

tBamAnim* NewAnim(const char* tag) {
  auto* anim = static_cast<tBamAnim*>(MEM_alloc(tag, sizeof(tBamAnim), 0));
  if (anim) std::memset(anim, 0, sizeof *anim);
  return anim;
}

tBamTexture* NewTexture(const char* tag) {
  auto* texture = static_cast<tBamTexture*>(MEM_alloc(tag, sizeof(tBamTexture), 0));
  if (texture) std::memset(texture, 0, sizeof *texture);
  return texture;
}

// The layout of a mesh file, checked against its length before anything is copied.
struct Layout {
  size_t triangles, uvs, frames;
  size_t frameBytes;
};

bool Measure(const uint8_t* file, size_t size, const tBamAnimHeader& h, Layout* out, std::string* why) {
  if (h.extraBlocks < 0 || h.frameCount < 0 || h.triangleCount < 0 || h.vertexCount < 0 || h.uvCount < 0) {
    *why = "a negative count";
    return false;
  }
  if (h.vertexCount > kBamIndexLimit || h.uvCount > kBamIndexLimit) {
    *why = "more vertices or texture coordinates than 16-bit indices reach";
    return false;
  }
  // Extra blocks start at byte 40, each a 32-bit length followed by that many bytes, and are
  // skipped. The length word is bounds-checked before it is read; a length that is too large is
  // caught in the next round or by the final test.
  uint64_t at = 40;
  for (int32_t i = 0; i < h.extraBlocks; ++i) {
    if (at + 4 > size) {
      *why = "an extra block past the end";
      return false;
    }
    at += 4 + static_cast<uint64_t>(Word(file + at));
  }
  // A frame is 24 bytes of scale and offset plus 4 bytes per vertex. With no extra blocks, 2
  // triangles, 4 texture coordinates, 4 vertices and 1 frame, the parts start at 40, 88 and 120,
  // and need is 160. The 64-bit sums keep large counts from wrapping.
  const uint64_t frameBytes = 24 + 4 * static_cast<uint64_t>(h.vertexCount);
  const uint64_t need = at + 24ull * static_cast<uint64_t>(h.triangleCount) + 8ull * static_cast<uint64_t>(h.uvCount) +
                        frameBytes * static_cast<uint64_t>(h.frameCount);
  if (at > size || need > size) {
    *why = "counts that run past the end of the file";
    return false;
  }
  out->triangles = static_cast<size_t>(at);
  out->uvs = out->triangles + 24 * static_cast<size_t>(h.triangleCount);
  out->frames = out->uvs + 8 * static_cast<size_t>(h.uvCount);
  out->frameBytes = static_cast<size_t>(frameBytes);
  return true;
}

// Every index inside its array: vertex and texture-coordinate indices of the triangles, normal
// indices of the frames.
bool CheckIndices(const uint8_t* file, const tBamAnimHeader& h, const Layout& l, std::string* why) {
  for (int32_t t = 0; t < h.triangleCount; ++t) {
    const uint8_t* p = file + l.triangles + 24 * static_cast<size_t>(t);
    for (int k = 0; k < 6; ++k) {
      // A triangle holds three vertex indices, then three texture-coordinate indices. A word of
      // 0x80000000 or more turns negative in the cast and is refused by the same test.
      const int32_t index = static_cast<int32_t>(Word(p + 4 * k));
      const int32_t limit = k < 3 ? h.vertexCount : h.uvCount;
      if (index < 0 || index >= limit) {
        *why = "triangle " + std::to_string(t) + " points outside its " + (k < 3 ? "vertices" : "texture coordinates");
        return false;
      }
    }
  }
  for (int32_t f = 0; f < h.frameCount; ++f) {
    const uint8_t* v = file + l.frames + l.frameBytes * static_cast<size_t>(f) + 24;
    // The fourth byte of a vertex is its normal index. BamAnim_Vertex looks it up in kBamNormals
    // without a check and relies on this loop.
    for (int32_t i = 0; i < h.vertexCount; ++i)
      if (v[4 * i + 3] >= kBamNormalCount) {
        *why = "frame " + std::to_string(f) + " has a normal index past the table";
        return false;
      }
  }
  return true;
}

}  // namespace

// The returned block belongs to the caller, who frees it with MEM_free as BamAnim_Read does. A
// loose file hides the archive entry of the same name: if it exists but can't be loaded, the
// result is null and the archive isn't tried.
void* BamFile_Load(const char* name, uint32_t memoryFlags, int* fromFolder, size_t* size) {
  if (size) *size = 0;
  if (!name || !*name) return nullptr;
  const std::string loose = LoosePath(name);
  if (FILE_exists(loose.c_str())) {
    if (fromFolder) *fromFolder = 1;
    int64_t length = 0;
    void* block = FILE_loadsizereport(loose.c_str(), &length, memoryFlags);
    if (block && size) *size = static_cast<size_t>(length);
    return block;
  }
  const std::string archive = ArchivePath();
  uint32_t offset = 0, length = 0;
  if (!ReadyViv_FindFile(archive.c_str(), name, &offset, &length)) return nullptr;
  void* block = ReadyViv_LoadFile(archive.c_str(), name, memoryFlags);
  if (!block) return nullptr;
  if (fromFolder) *fromFolder = 0;
  if (size) *size = length;
  return block;
}

void* BamFile_Load(const char* name) { return BamFile_Load(name, 16, nullptr); }

bool BamFile_Exists(const char* name) {
  if (!name || !*name) return false;
  if (FILE_exists(LoosePath(name).c_str())) return true;
  uint32_t offset = 0, length = 0;
  return ReadyViv_FindFile(ArchivePath().c_str(), name, &offset, &length) != 0;
}

// The old arrays go before the new file is looked for. A failure therefore leaves the mesh with a
// zero header and no block, and BamAnim_Vertex answers false for it.
int32_t BamAnim_Read(const char* name, tBamAnim* anim) {
  ClearArrays(anim);
  anim->header = tBamAnimHeader{};
  size_t size = 0;
  auto* file = static_cast<uint8_t*>(BamFile_Load(name, 16, nullptr, &size));
  if (!file) {
    host::DebugOutput(std::string(name ? name : "") + ": animated mesh not found\n");
    return kBamFailure;
  }
  std::string why;
  tBamAnimHeader h{};
  Layout l{};
  bool ok = size >= sizeof h;
  if (!ok) why = "shorter than its header";
  if (ok) {
    std::memcpy(&h, file, sizeof h);
    ok = Measure(file, size, h, &l, &why) && CheckIndices(file, h, l, &why);
  }
  // The one block: the file's arrays, then what the drawing fills.
  const size_t V = ok ? static_cast<size_t>(h.vertexCount) : 0, T = ok ? static_cast<size_t>(h.triangleCount) : 0;
  const size_t U = ok ? static_cast<size_t>(h.uvCount) : 0, F = ok ? static_cast<size_t>(h.frameCount) : 0;
  // Each array starts at a multiple of 16 bytes in the block: for 2 frames of 3 vertices, the 24
  // vertex bytes are padded to 32 before the positions begin. For a refused file the counts are
  // zero and the offsets go unused.
  const size_t offTriangles = 0;
  const size_t offUv = Align(offTriangles + T * sizeof(tBamTriangle));
  const size_t offFrames = Align(offUv + U * 2 * sizeof(float));
  const size_t offBytes = Align(offFrames + F * sizeof(tBamFrame));
  const size_t offPositions = Align(offBytes + F * V * 4);
  const size_t offVertices0 = Align(offPositions + V * sizeof(tVector3));
  const size_t offVertices1 = Align(offVertices0 + V * sizeof(tDriverVertex));
  const size_t offPrepared0 = Align(offVertices1 + V * sizeof(tDriverVertex));
  const size_t offPrepared1 = Align(offPrepared0 + T * sizeof(tPolyNode));
  const size_t total = Align(offPrepared1 + T * sizeof(tPolyNode));
  // MEM_alloc is given the size as a signed 32-bit number, and this limit keeps the cast positive.
  if (ok && total > 0x7FFFFFF0u) {
    ok = false;
    why = "too large";
  }
  uint8_t* block = nullptr;
  if (ok) {
    // A mesh with no contents still asks for 16 bytes, so its data pointer can tell it from one
    // that failed to load.
    block = static_cast<uint8_t*>(MEM_alloc("bamdata", static_cast<int32_t>(std::max<size_t>(total, 16)), 0));
    if (!block) {
      ok = false;
      why = "out of memory";
    }
  }
  if (!ok) {
    host::DebugOutput(std::string(name) + ": animated mesh refused: " + why + "\n");
    MEM_free(file);
    return kBamFailure;
  }
  std::memset(block, 0, total);
  anim->header = h;
  anim->data = block;
  anim->triangles = reinterpret_cast<tBamTriangle*>(block + offTriangles);
  anim->uv = reinterpret_cast<float(*)[2]>(block + offUv);
  anim->frames = reinterpret_cast<tBamFrame*>(block + offFrames);
  anim->frameVertices = block + offBytes;
  anim->positions = reinterpret_cast<tVector3*>(block + offPositions);
  anim->vertices[0] = reinterpret_cast<tDriverVertex*>(block + offVertices0);
  anim->vertices[1] = reinterpret_cast<tDriverVertex*>(block + offVertices1);
  anim->prepared[0] = reinterpret_cast<tPolyNode*>(block + offPrepared0);
  anim->prepared[1] = reinterpret_cast<tPolyNode*>(block + offPrepared1);

  for (size_t t = 0; t < T; ++t) {
    const uint8_t* p = file + l.triangles + 24 * t;
    for (int k = 0; k < 3; ++k) {
      // Narrowing to 16 bits loses nothing, because the indices were checked against counts that
      // kBamIndexLimit caps.
      anim->triangles[t].vertex[k] = static_cast<uint16_t>(Word(p + 4 * k));
      anim->triangles[t].uv[k] = static_cast<uint16_t>(Word(p + 12 + 4 * k));
    }
  }
  for (size_t u = 0; u < U; ++u) {
    anim->uv[u][0] = Float(file + l.uvs + 8 * u);
    anim->uv[u][1] = Float(file + l.uvs + 8 * u + 4);
  }
  for (size_t f = 0; f < F; ++f) {
    const uint8_t* p = file + l.frames + l.frameBytes * f;
    for (int k = 0; k < 3; ++k) {
      anim->frames[f].scale[k] = Float(p + 4 * k);
      anim->frames[f].offset[k] = Float(p + 12 + 4 * k);
    }
    std::memcpy(anim->frameVertices + 4 * V * f, p + 24, 4 * V);
  }
  // Two triangle records per triangle, one per vertex buffer, ready for a render list but not in
  // one: a frame then only fills the vertices.
  for (int b = 0; b < 2; ++b)
    for (size_t t = 0; t < T; ++t) {
      // A record points into the vertex buffer of its own set, and those pointers hold until
      // ClearArrays frees the block. Texture coordinates are copied per corner, since one vertex
      // may carry different ones in different triangles.
      tPolyNode& node = anim->prepared[b][t];
      node.head.next = nullptr;
      node.head.type = kNodeTri;
      node.head.key = 0.0f;
      node.flags = kNodeNodeUv;
      for (int k = 0; k < 3; ++k) {
        node.v[k] = &anim->vertices[b][anim->triangles[t].vertex[k]];
        node.uv[k][0] = anim->uv[anim->triangles[t].uv[k]][0];
        node.uv[k][1] = anim->uv[anim->triangles[t].uv[k]][1];
      }
      node.v[3] = nullptr;
      node.texture = nullptr;
    }
  MEM_free(file);
  return 0;
}

bool BamAnim_Vertex(const tBamAnim* anim, int32_t frame, int32_t index, tVector3* position, tVector3* normal) {
  if (!anim || !anim->data || frame < 0 || frame >= anim->header.frameCount || index < 0 ||
      index >= anim->header.vertexCount)
    return false;
  // Coordinates are stored as bytes and stretched by the frame's own scale and offset: byte 200
  // with scale 0.5 and offset -10 gives 90. With 10 vertices a frame, vertex 3 of frame 2 lies at
  // byte 4 * 23 = 92.
  const tBamFrame& f = anim->frames[frame];
  const uint8_t* v = anim->frameVertices + 4 * (static_cast<size_t>(anim->header.vertexCount) * frame + index);
  if (position) {
    position->x = v[0] * f.scale[0] + f.offset[0];
    position->y = v[1] * f.scale[1] + f.offset[1];
    position->z = v[2] * f.scale[2] + f.offset[2];
  }
  if (normal) *normal = tVector3{kBamNormals[v[3]][0], kBamNormals[v[3]][1], kBamNormals[v[3]][2]};
  return true;
}

void BamTexture_Load(tBamTexture* texture, const char* shapeName) {
  if (!texture) return;
  DestroyTexture(texture);
  if (!shapeName) return;
  // The part behind the last separator is what gets looked up, so a name like "art/wheel.fsh"
  // becomes "wheel.fsh".
  const char* bare = shapeName;
  for (const char* p = shapeName; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') bare = p + 1;
  size_t size = 0;
  auto* file = static_cast<uint8_t*>(BamFile_Load(bare, 16, nullptr, &size));
  if (!file) {
    host::DebugOutput(std::string(bare) + ": texture shape file not found\n");
    return;
  }
  // The shape is used in place inside the loaded file, so the file can be freed only after the
  // texture has been created from it.
  uint8_t* shape = SHAPE_checkfile(file, size) ? SHAPE_at(file, 0) : nullptr;
  if (shape) {
    texture->flags = SHAPE_bpp(shape) == 32 ? 7 : 0;
    Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(shape), 0, &texture->texture, texture->flags,
                            nullptr);
    texture->handle = texture->texture.texture;
  } else {
    host::DebugOutput(std::string(bare) + ": not a shape file with a picture\n");
  }
  MEM_free(file);
}

void BamDef_SetDurations(tBamDef* def, int32_t framesPerSecond) {
  // 30 frames at 15 per second last 2.0 seconds. A rate of zero, as in the header of a mesh that
  // failed to load, gives 0 instead of a division by zero.
  for (tBamSequence& s : def->sequences)
    s.duration = framesPerSecond > 0 ? static_cast<float>(s.totalFrames) / static_cast<float>(framesPerSecond) : 0.0f;
}

// Names match without regard to case, and a match raises the use count without reading a file. A
// new entry joins its list even when its file could not be read, so later requests for that name
// share the empty entry instead of trying the file again.
void BamDef_LoadMedia(tBamDef* def, const char* animationName, const char* shapeName) {
  tBamAnim* anim = nullptr;
  for (tBamAnim* a = gAnims; a && !anim; a = a->next)
    if (strcasecmp(a->name, animationName) == 0) anim = a;
  if (anim) {
    def->animation = anim;
    BamDef_SetDurations(def, anim->header.framesPerSecond);
    ++anim->useCount;
  }
  tBamTexture* texture = nullptr;
  for (tBamTexture* t = gTextures; t && !texture; t = t->next)
    if (strcasecmp(t->name, shapeName) == 0) texture = t;
  if (texture) {
    def->texture = texture;
    ++texture->useCount;
  }
  if (!anim && (anim = NewAnim("pbamtex")) != nullptr) {
    BamAnim_Read(animationName, anim);
    std::snprintf(anim->name, sizeof anim->name, "%s", animationName);
    anim->useCount = 1;
    BamDef_SetDurations(def, anim->header.framesPerSecond);
    anim->next = gAnims;
    gAnims = anim;
    def->animation = anim;
  }
  if (!texture && (texture = NewTexture("ptexture")) != nullptr) {
    texture->useCount = 1;
    BamTexture_Load(texture, shapeName);
    std::snprintf(texture->name, sizeof texture->name, "%s", shapeName);
    texture->next = gTextures;
    gTextures = texture;
    def->texture = texture;
  }
}

void BamAnim_Release(tBamAnim* anim) {
  // Each use is given back by one call, and the last one frees the mesh. It is unlinked first so
  // that the list doesn't keep a pointer to freed memory.
  if (!anim || --anim->useCount > 0) return;
  Unlink(anim);
  ClearArrays(anim);
  MEM_free(anim);
}

void BamTexture_Release(tBamTexture* texture) {
  if (!texture || --texture->useCount > 0) return;
  Unlink(texture);
  DestroyTexture(texture);
  MEM_free(texture);
}

tBamAnim* BamAnim_List() { return gAnims; }
tBamTexture* BamTexture_List() { return gTextures; }

void BamMedia_EmptyLists() {
  while (tBamAnim* anim = gAnims) {
    gAnims = anim->next;
    anim->next = nullptr;
    // Emptying the list gives up one use of each entry. A mesh with a count of 2 stays allocated
    // with a count of 1, off the list, and a later BamAnim_Release frees it.
    if (--anim->useCount <= 0) {
      ClearArrays(anim);
      MEM_free(anim);
    }
  }
  while (tBamTexture* texture = gTextures) {
    gTextures = texture->next;
    texture->next = nullptr;
    if (--texture->useCount <= 0) {
      DestroyTexture(texture);
      MEM_free(texture);
    }
  }
}

// ---- Own media ----

void BamDef_LoadOwnAnimation(tBamDef* def, const char* name) {
  // The mesh is reloaded inside the existing object, so whoever else holds the pointer sees the
  // new contents too.
  if (!def->animation) return;
  BamAnim_Read(name, def->animation);
  std::snprintf(def->animation->name, sizeof def->animation->name, "%s", name);
}

void BamDef_CreateOwnAnimation(tBamDef* def, const char* name) {
  def->animation = NewAnim("pbamtex");
  if (!def->animation) return;
  def->animation->useCount = 1;
  BamDef_LoadOwnAnimation(def, name);
  BamDef_SetDurations(def, def->animation->header.framesPerSecond);
}

void BamDef_ReloadOwnAnimation(tBamDef* def, const char* name) {
  if (!def->animation) return;
  BamDef_LoadOwnAnimation(def, name);
  ++def->animation->useCount;
  BamDef_SetDurations(def, def->animation->header.framesPerSecond);
}

void BamDef_LoadOwnTexture(tBamDef* def, const char* name) {
  if (!def->texture) return;
  BamTexture_Load(def->texture, name);
  std::snprintf(def->texture->name, sizeof def->texture->name, "%s", name);
}

void BamDef_CreateOwnTexture(tBamDef* def, const char* name) {
  def->texture = NewTexture("ptexture");
  if (!def->texture) return;
  def->texture->useCount = 1;
  BamDef_LoadOwnTexture(def, name);
}

void BamDef_ReloadOwnMedia(tBamDef* def, const char* animationName, const char* shapeName) {
  BamDef_LoadOwnAnimation(def, animationName);
  BamDef_LoadOwnTexture(def, shapeName);
}

void BamDef_CreateOwnMedia(tBamDef* def, const char* animationName, const char* shapeName) {
  BamDef_CreateOwnAnimation(def, animationName);
  BamDef_CreateOwnTexture(def, shapeName);
}

void BamDef_LoadMediaByOwnNames(tBamDef* def) { BamDef_LoadMedia(def, def->animationFile, def->shapeFile); }

void BamAnim_FreeOwn(tBamAnim* anim) {
  // Frees at once, whatever the use count, and doesn't unlink. It must not be given a listed mesh,
  // since gAnims would go on pointing to it.
  if (!anim) return;
  ClearArrays(anim);
  MEM_free(anim);
}

void BamTexture_FreeOwn(tBamTexture* texture) {
  if (!texture) return;
  DestroyTexture(texture);
  MEM_free(texture);
}
