// Model damage: a weight per vertex between the rest shape and the fully damaged shape that the
// model carries, raised around impacts; damageable triangles in touched zones are marked damaged
// (drawn with the damage texture) or broken (hidden). A model's weights travel as a deformation
// block, kept by the cars in their records and by the replays, packed to two bits a vertex.
//
// The block, little-endian, read and written field by field:
//   0x00 u16 kind (3)   0x02 u16 packed (0 floats follow, 1 packed bytes)
//   0x04 u32 packed payload length (0 unpacked)   0x08 u32 vertex count x 4
//   0x0C u32 the model's version word   0x10 u32 vertex count   0x14 u32 the caller's value
//   0x18 the payload
// Blocks come from the database server and from replay files: every length is checked against
// the vertex count before anything is read or changed.
#pragma once
#include <cstdint>

struct Mrc_tModel;

constexpr int32_t kMrcDeformHeader = 0x18;
constexpr uint16_t kMrcDeformKind = 3;

// Result bits of Mrc_DamagePart.
enum : int32_t { kMrcDamageMarked = 1, kMrcDamageMoved = 2, kMrcDamageBroken = 4 };

// Raises to `amount` (0..1) the weights of the part's vertices within `radius` of the centre
// (given relative to the part); with markGroups, the decal groups 1..10 of dented triangles set
// their bits in *groupMask. 0 for a null model, a bad part or a part without vertices.
int32_t Mrc_DamagePart(Mrc_tModel* model, int32_t part, float x, float y, float z, float amount, float radius,
                       int32_t markGroups, uint32_t* groupMask);
// A new unpacked block of the model's weights (*size its length), or null.
uint8_t* Mrc_SaveDeformBlock(const Mrc_tModel* model, int32_t* size, int32_t value);
// A new packed block, or null (and *size 0) when the block is not an unpacked one.
uint8_t* Mrc_PackDeformBlock(const uint8_t* block, int32_t* size);
// A new unpacked block, or null unless the block is a packed one of exactly `size` bytes whose
// runs give the vertex count.
uint8_t* Mrc_UnpackDeformBlock(const uint8_t* block, int32_t size, int32_t* sizeOut);
// 1 and the weights x strength applied (also to the level-of-detail meshes), *value the block's
// value; 0 and nothing changed for a block that is not an unpacked one of this model.
int32_t Mrc_ApplyDeformBlock(Mrc_tModel* model, const uint8_t* block, float strength, int32_t* value);
// The rest shape again, every mark cleared.
void Mrc_RestoreVertices(Mrc_tModel* model);
void Mrc_ReleaseBuffer(uint8_t* block);
