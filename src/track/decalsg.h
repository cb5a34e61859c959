// The decal marking in the flags word of a model triangle: a decal (a sticker, a number) is drawn
// only when its number is switched on for the model. The mesh renderer reads the test and the
// number.
#pragma once
#include <cstdint>

// 1 when bits 19, 20, 21 and 25 are set and bits 18, 22 and 23 clear.
int DecalSg_IsDecal(uint32_t flags);
int DecalSg_GetNumber(uint32_t flags);
void DecalSg_SetLow6(uint32_t* flags, uint32_t value);
// The slot (0..63, higher values wrap) in bits 10..15 and the decal pattern.
void DecalSg_SetDecal(uint32_t* flags, uint32_t slot);
int DecalSg_GetSlot(uint32_t flags);
// 1, and the count raised, for a word that is no decal with bits 0 and 1 set.
int DecalSg_CountSolid(uint32_t flags);
extern int32_t gDecalSgSolidCount;
