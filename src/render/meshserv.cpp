#include "render/meshserv.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "commlib/bytes.h"
#include "graphics/set3d.h"
#include "platform/file.h"
#include "render/draw.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

// Vertices start at the far plane with no specular colour.
tDriverVertex InitialVertex() {
  return tDriverVertex{0.0f, 0.0f, std::bit_cast<float>(0x37800080u), std::bit_cast<float>(0x3F7FFF00u), 0, 0, 0, 0};
}

constexpr int32_t kStateLine = 16;

// The 32-bit words of the record from `from` up to `to` (byte offsets), each one read only when
// the file holds all four of its bytes.
void ReadWords(tTriBatch* batch, const uint8_t* bytes, size_t size, size_t from, size_t to) {
  auto* record = reinterpret_cast<unsigned char*>(batch);
  for (size_t o = from; o + 4 <= to && o + 4 <= size; o += 4) {
    const uint32_t word = commlib::LoadLE32(bytes + o);
    std::memcpy(record + o, &word, 4);
  }
}

void ReadBytes(tTriBatch* batch, const uint8_t* bytes, size_t size, size_t from, size_t length) {
  if (size > from) std::memcpy(reinterpret_cast<unsigned char*>(batch) + from, bytes + from, std::min(size - from, length));
}

}  // namespace

void MeshServ_InitLineBatch(tLineBatch* batch) {
  batch->count = 0;
  for (int i = 0; i < kLineBatchVertices; ++i) {
    batch->indices[i] = static_cast<uint32_t>(i);
    batch->vertices[i] = InitialVertex();
  }
}

int MeshServ_AddLine(tLineBatch* batch, const tDriverVertex& a, const tDriverVertex& b) {
  if (batch->count < 0 || batch->count > kLineBatchVertices - 2) return 0;
  batch->vertices[batch->count++] = a;
  batch->vertices[batch->count++] = b;
  return 1;
}

int32_t MeshServ_DrawLineBatch(tLineBatch* batch, int32_t lineState) {
  // A writer that went past the batch is held to what the batch has.
  const int32_t count = std::min(batch->count, kLineBatchVertices);
  if (count <= 0 || !PELTRO_drawlinemesh) return 0;
  Draw_SetRenderState(kStateTexture, 0);
  Draw_SetRenderState(kStateLine, lineState);
  const int32_t result = PELTRO_drawlinemesh(count / 2, batch->vertices, batch->indices);
  batch->count = 0;
  Draw_SetRenderState(kStateLine, 1);
  return result;
}

void MeshServ_InitTriBatch(tTriBatch* batch) {
  batch->indexCount = 0;
  batch->second = 0;
  for (int i = 0; i < kTriBatchVertices; ++i) {
    batch->indices[i] = static_cast<uint32_t>(i);
    batch->vertices[i] = InitialVertex();
  }
}

void MeshServ_ReadTriBatch(tTriBatch* batch, const uint8_t* bytes, size_t size) {
  size = std::min(size, static_cast<size_t>(kTriBatchFileSize));
  ReadWords(batch, bytes, size, 0, offsetof(tTriBatch, reserved8));
  ReadBytes(batch, bytes, size, offsetof(tTriBatch, reserved8), sizeof batch->reserved8);
  ReadWords(batch, bytes, size, offsetof(tTriBatch, vertices), offsetof(tTriBatch, reserved8456));
  ReadBytes(batch, bytes, size, offsetof(tTriBatch, reserved8456), sizeof batch->reserved8456);
  // The file is outside data: a batch that would draw past its vertices or indices is dropped.
  bool valid = batch->indexCount >= 0 && batch->indexCount <= kTriBatchVertices && batch->indexCount % 3 == 0;
  for (int i = 0; valid && i < batch->indexCount; ++i) valid = batch->indices[i] < kTriBatchVertices;
  if (!valid) MeshServ_InitTriBatch(batch);
}

void MeshServ_LoadTriBatch(tTriBatch* batch, const char* path) {
  std::FILE* f = std::fopen(FILE_hostpath(path).c_str(), "rb");
  if (!f) return;
  uint8_t bytes[kTriBatchFileSize];
  const size_t size = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  MeshServ_ReadTriBatch(batch, bytes, size);
}
