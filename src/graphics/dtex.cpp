/*
 * Lets many textures share the few slots the driver can hold. Textures equal in size, chosen
 * format, palette kind and mips form one slot type, and slots change hands only within a type. An
 * unlocked texture keeps a converted copy in the manager's own pool, so a lost slot can be
 * refilled. Create and update fill the copies, the first select shares the slots out, and later
 * selects bind a texture, evicting another when needed. All state sits in one global, and clearing
 * it ends every texture at once.
 */
#include "graphics/dtex.h"

#include <cstring>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

#define DTEX_REPORT(...) PLATFORM_REPORT("cmn\\dtex", __LINE__, __VA_ARGS__)

// One managed texture. The record, its copy and its palette are allocated from the manager's pool,
// so none of them outlives DTEX_clear.
struct tDtexTexture {
  tDtexTexture* next;  // in its type's texture list
  // Index into g.types; it stays valid because types are only ever removed all together.
  int32_t type;
  tDtexTexture* nextResident;
  tDtexTexture* prevResident;
  void* handle;        // the driver texture it holds, null when not resident
  uint8_t* copy;       // shape header and pixels in the slot's format; null for a locked texture
  uint8_t* pixels;
  uint8_t* palette;    // 1024 bytes for formats 1 and 2
  int32_t number;
  // The format the caller's pixels arrive in. The slot's own format is in the type and may differ,
  // in which case each update converts.
  int32_t requestedFormat;
  int32_t requestedPaletteKind;
  uint32_t flags;
  char name[8];
  intptr_t user;
};

namespace {

// kStored says the copy has received pixels, kUploaded that the slot needs no refresh from it.
// Storing new pixels clears kUploaded, and so does losing the slot.
enum : uint32_t { kStored = 1, kUploaded = 2, kManagedCap = 4, kPaletteStored = 8, kLockedBit = 16 };
constexpr uint32_t kPoolStep = 0x40000;
constexpr uint32_t kPoolFloor = 0x80000;
constexpr int kStateOutOfTextureMemory = 419;

struct SlotType {
  int32_t count = 0;
  // The low byte counts the levels below the base. The whole value is compared when types are
  // matched, so differing upper bits make separate types.
  int32_t mips = 0;
  int32_t format = 0, paletteKind = 0;
  int32_t width = 0, height = 0;
  int32_t bytes = 0;
  // How many textures of this type may get a slot in each of the sharing-out phases 0 to 2.
  int32_t quota[3] = {};
  tDtexTexture* textures = nullptr;
  tDtexTexture* front = nullptr;  // most recently used resident
  tDtexTexture* back = nullptr;
  std::vector<void*> spare;       // slots of freed textures, kept for the next one
  // Sharing out.
  tDtexTexture* cursor = nullptr;
  bool finished = false, failed = false;
};

struct Manager {
  bool enabled = false;
  bool sharedOut = false;
  // The last value given to DTEX_settexture. It is untyped because small numbers, which are not
  // records, go through to the driver too.
  void* current = nullptr;
  bool mostRecent = false;
  DtexEvictCallback evict = nullptr;
  DtexCostRoutine cost = DTEX_defaultcost;
  SlotType types[kDtexMaxTypes];
  int typeCount = 0;
  uint32_t poolSize = kDtexDefaultPool;
  int pool = -1;
  void* region = nullptr;
  // Rises with each DTEX_clear, so a holder of texture pointers can compare it to learn that they
  // have died.
  uint32_t generation = 0;
  int32_t formatList[18][12] = {};
};
Manager g;

// Default preference lists (zero-terminated).
const int32_t kFormatDefaults[18][12] = {
    {}, {1, 2, 7, 6, 3, 4, 11, 5}, {2, 7, 6, 3, 4, 11, 5}, {3, 7, 6, 11, 4, 5}, {4, 11, 3, 5, 7, 6},
    {5, 4, 11, 3, 7, 6}, {6, 7, 3, 5, 4, 11}, {7, 6, 3, 4, 11, 5}, {8, 7, 6, 3, 4, 11, 5}, {9, 7, 6, 3, 4, 11, 5},
    {}, {11, 3, 4, 5, 7, 6}, {12, 4, 11, 3, 5, 7, 6}, {13, 7, 6, 3, 4, 11, 5}, {}, {}, {}, {},
};
// The row is the requested palette kind, and an earlier place in it costs less.
const int32_t kPaletteLists[10][8] = {
    {}, {1, 2, 6, 3, 5, 4}, {2, 1, 6, 3, 5, 4}, {3, 4, 2, 1, 6, 5}, {4, 5, 6, 3, 2, 1},
    {5, 4, 6, 2, 1, 3}, {6, 5, 4, 1, 2, 3}, {}, {8, 2, 1, 6, 3, 5, 4}, {},
};
bool gListsReady = false;

// Loads the defaults once only, so that lists changed later by DTEX_setpreference are not
// overwritten.
void EnsureLists() {
  if (gListsReady) return;
  gListsReady = true;
  std::memcpy(g.formatList, kFormatDefaults, sizeof g.formatList);
}

// Alpha bits and bits per pixel of each driver format.
constexpr int kAlphaBits[18] = {0, 0, 0, 1, 0, 0, 8, 4, 4, 8, 0, 0, 0, 4, 0, 0, 4, 8};
constexpr int kFormatBits[18] = {0, 4, 8, 16, 16, 24, 32, 16, 8, 16, 16, 16, 4, 8, 16, 24, 28, 32};
constexpr const char* kFormatNames[18] = {
    "TEXTURE_NA", "TEXTURE_INDEX_4", "TEXTURE_INDEX_8", "TEXTURE_ARGB_1555", "TEXTURE_RGB_565",
    "TEXTURE_RGB_888", "TEXTURE_ARGB_8888", "TEXTURE_ARGB_4444", "TEXTURE_ALPHAINTENSITY_44",
    "TEXTURE_ALPHAINDEX_88", "TEXTURE_YUV_8888", "TEXTURE_RGB_555", "TEXTURE_DXT1", "TEXTURE_DXT3",
    "TEXTURE_MPEG_555", "TEXTURE_MPEG_888", "TEXTURE_MPEG_4888", "TEXTURE_MPEG_8888",
};

bool Indexed(int format) { return format == 1 || format == 2 || format == 9; }
bool PaletteAlpha(int kind) { return kind == 4 || kind == 5 || kind == 6; }
int FormatIndex(int format) { return format >= 0 && format < 18 ? format : 0; }

// Place of a value in a zero-terminated list. A missing value gives 20, beyond any real place,
// since the longest list has 12 entries.
int Position(const int32_t* list, int size, int value) {
  for (int i = 0; i < size && list[i]; ++i)
    if (list[i] == value) return i;
  return 20;
}

int32_t Capability(const int32_t* words, int32_t max, int index) {
  return words && index >= 0 && index <= max ? words[index] : 0;
}

// ---- pool

bool MakePool() {
  if (g.pool >= 0) return true;
  const int index = MEM_findfreepool();
  if (index >= kMemPools) return false;
  // Asks for less memory after each refusal and gives up at the floor. With a size of 0x100000 it
  // tries 0x100000 and 0xC0000; 0x80000 is no longer above the floor, so the function returns
  // false.
  for (uint32_t size = g.poolSize; size > kPoolFloor; size = size > kPoolStep ? size - kPoolStep : 0) {
    size_t bytes = size;
    void* region = MEM_pagealloc(&bytes);
    if (!region) continue;
    MEM_initpool(index, "DTEX", region, static_cast<uint32_t>(bytes), 64, 64, 0, 0, 1, 1);
    g.region = region;
    g.pool = index;
    return true;
  }
  return false;
}

void DropPool() {
  if (g.pool < 0) return;
  // The pool is closed while its memory still exists, and only then are the pages given back.
  MEM_closepool(g.pool);
  MEM_pagefree(g.region);
  g.pool = -1;
  g.region = nullptr;
}

// ---- resident lists

void Unlink(SlotType& t, tDtexTexture* x) {
  // A neighbour is relinked where there is one; otherwise the list end moves, but only if it
  // points at this texture. A texture that is in no list therefore changes nothing.
  if (x->prevResident) x->prevResident->nextResident = x->nextResident;
  else if (t.front == x) t.front = x->nextResident;
  if (x->nextResident) x->nextResident->prevResident = x->prevResident;
  else if (t.back == x) t.back = x->prevResident;
  x->nextResident = x->prevResident = nullptr;
}

// The texture must be out of the list already, since its old neighbours are not repaired here.
void LinkFront(SlotType& t, tDtexTexture* x) {
  x->prevResident = nullptr;
  x->nextResident = t.front;
  if (t.front) t.front->prevResident = x;
  t.front = x;
  if (!t.back) t.back = x;
}

void Upload(tDtexTexture* x) {
  // A texture without a copy has nothing to send from here; DTEX_tupdate writes its slot directly.
  if (x->copy && PELTRO_tupdate) PELTRO_tupdate(x->handle, x->pixels, (x->flags & kPaletteStored) ? x->palette : nullptr);
  x->flags |= kUploaded;
}

tDtexDescription Describe(const tDtexTexture* x) {
  const SlotType& t = g.types[x->type];
  return tDtexDescription{t.format, t.paletteKind, x->requestedFormat, x->name};
}

// Gives `x` a driver slot of its type: a spare one, or the victim's.
bool TakeSlot(tDtexTexture* x) {
  SlotType& t = g.types[x->type];
  // A spare slot costs no other texture its place, so it is used before any eviction.
  if (!t.spare.empty()) {
    x->handle = t.spare.back();
    t.spare.pop_back();
    LinkFront(t, x);
    return true;
  }
  tDtexTexture* victim = nullptr;
  // Walks from the least recently used end, or from the other end in most-recent mode, to the
  // first unlocked texture. As the victim is noted before the lock test, a list of locked textures
  // only yields the last one visited.
  for (tDtexTexture* v = g.mostRecent ? t.front : t.back; v; v = g.mostRecent ? v->nextResident : v->prevResident) {
    victim = v;
    if (!(v->flags & kLockedBit)) break;
  }
  // The type has no resident texture and no spare slot, so there is nothing to take over.
  if (!victim) return false;
  // The callback runs while the victim still owns its slot.
  if (g.evict) {
    const tDtexDescription in = Describe(x), out = Describe(victim);
    g.evict(&in, &out);
  }
  x->handle = victim->handle;
  victim->handle = nullptr;
  // The slot is about to hold other pixels, so the victim must upload its copy again when it
  // returns.
  victim->flags &= ~kUploaded;
  Unlink(t, victim);
  // Otherwise the manager would go on naming as current a texture whose slot now belongs to
  // another.
  if (g.current == victim) g.current = nullptr;
  LinkFront(t, x);
  return true;
}

bool MakeResident(tDtexTexture* x) {
  SlotType& t = g.types[x->type];
  // Moving a resident texture to the front on each use is what keeps the list in order of use.
  if (x->handle) {
    Unlink(t, x);
    LinkFront(t, x);
  } else if (!TakeSlot(x)) {
    return false;
  }
  if (!(x->flags & kUploaded)) {
    // No texture is bound while the slot's pixels are replaced; DTEX_settexture binds the new one
    // afterwards.
    if (PELTRO_settexture) PELTRO_settexture(nullptr);
    Upload(x);
  }
  return true;
}

int TypeBytes(int32_t width, int32_t height, int32_t format, int32_t mips) {
  // Worked in 64 bits so that the product does not overflow. A 64 by 64 texture of 16 bits has
  // 8192 bytes; two further levels add 2048 and 512, giving 10752.
  int64_t level = static_cast<int64_t>(width) * height * kFormatBits[FormatIndex(format)] / 8;
  int64_t bytes = level + ((format == kTexDxt1 || format == kTexDxt3) ? 8 : 0);
  for (int i = 0; i < (mips & 0xFF); ++i) {
    level /= 4;
    bytes += level;
  }
  return static_cast<int>(bytes);
}

// The slot type of a shape, added when new; -1 after the message when the table is full.
int FindType(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips) {
  // Bits 8 to 11 of the palette kind play no part in matching, so kinds that differ only there
  // share a type.
  paletteKind &= ~0xF00;
  for (int i = 0; i < g.typeCount; ++i) {
    const SlotType& t = g.types[i];
    if (t.width == width && t.height == height && t.format == format && t.paletteKind == paletteKind && t.mips == mips)
      return i;
  }
  if (g.typeCount == kDtexMaxTypes) {
    PRINT_printf(6,
                 "[DTEXTURE] dtexture Error too many different texture types used\n Try using more textures of the "
                 "same width/mipmap levels/ pixel format\n");
    SYS_exit();
  }
  SlotType& t = g.types[g.typeCount];
  t = SlotType{};
  t.width = width;
  t.height = height;
  t.format = format;
  t.paletteKind = paletteKind;
  t.mips = mips;
  t.bytes = TypeBytes(width, height, format, mips);
  return g.typeCount++;
}

// Pixels of all levels together, so that one conversion run covers the whole mip chain: 64 by 64
// with two further levels gives 4096 + 1024 + 256 = 5376.
int PixelCount(const SlotType& t) {
  int64_t level = static_cast<int64_t>(t.width) * t.height, count = level;
  for (int i = 0; i < (t.mips & 0xFF); ++i) count += (level /= 4);
  return static_cast<int>(count);
}

// Values up to 16 are not addresses of records; the callers treat them as plain driver values or
// ignore them.
tDtexTexture* AsTexture(void* value) {
  return reinterpret_cast<uintptr_t>(value) <= 16 ? nullptr : static_cast<tDtexTexture*>(value);
}

}  // namespace

// ---------------------------------------------------------------- switches and pool

int DTEX_setpoolsize(uint32_t bytes) {
  // Zero only restores the default size for the next pool; a pool already in use stays as it is.
  if (bytes == 0) {
    g.poolSize = kDtexDefaultPool;
    return 0;
  }
  // MakePool keeps an existing pool, so the old one has to go first, and every texture goes with
  // it.
  if (g.pool >= 0) DTEX_clear();
  g.poolSize = bytes;
  return MakePool() ? 1 : 0;
}

void DTEX_enable() { g.enabled = true; }
void DTEX_disable() { g.enabled = false; }
int DTEX_enabled() { return g.enabled ? 1 : 0; }
uint32_t DTEX_generation() { return g.generation; }

// ---------------------------------------------------------------- driver entries

void* DTEX_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips) {
  // While the manager is enabled the caller gets a record in place of a driver texture, so handles
  // from one mode must not be used in the other.
  if (g.enabled) return DTEX_create(width, height, format, paletteKind, mips, "PELTRO");
  return PELTRO_talloc ? PELTRO_talloc(width, height, format, paletteKind, mips) : nullptr;
}

int DTEX_tupdate(void* texture, const void* pixels, const void* palette) {
  if (!g.enabled) return PELTRO_tupdate ? PELTRO_tupdate(texture, pixels, palette) : 0;
  tDtexTexture* x = AsTexture(texture);
  if (!x) return 0;
  const SlotType& t = g.types[x->type];
  if (x->copy) {
    DTEX_update(x, pixels, palette);
    // A texture locked after its creation still has a copy. Its slot is refreshed at once, while
    // an unlocked one waits until it is next selected.
    if ((x->flags & kLockedBit) && x->handle) Upload(x);
    return 1;
  }
  // A locked texture keeps no copy: its pixels go straight into its slot, which it takes first
  // when the slots are shared out and it holds none.
  if (!x->handle && !(g.sharedOut && TakeSlot(x))) return 0;
  if (!PELTRO_tupdate || !pixels) return 0;
  if (x->requestedFormat == t.format && x->requestedPaletteKind == t.paletteKind)
    return PELTRO_tupdate(x->handle, pixels, palette);
  // One block holds the converted pixels and, behind them, room for 256 palette entries of four
  // bytes.
  auto* temporary = static_cast<uint8_t*>(MEM_alloc("DTEXlock", t.bytes + 1024, gMemDefaultFlags));
  if (!temporary) return 0;
  int result = 0;
  if (TEXTURE_converttype(x->requestedFormat, x->requestedPaletteKind, t.format, t.paletteKind, pixels, temporary,
                          palette, temporary + t.bytes, PixelCount(t)))
    result = PELTRO_tupdate(x->handle, temporary, Indexed(t.format) ? temporary + t.bytes : nullptr);
  MEM_free(temporary);
  return result;
}

int DTEX_tselect(void* texture) {
  if (!g.enabled) return PELTRO_settexture ? PELTRO_settexture(texture) : 0;
  // The first select after a start or a reset shares the slots out, so textures created before it
  // take part in the sharing.
  if (!g.sharedOut) DTEX_prime();
  DTEX_settexture(texture);
  return 1;
}

int DTEX_treset() {
  if (!g.enabled) return PELTRO_treset ? PELTRO_treset() : 0;
  // Goes further than the driver's own reset: the records are released as well, and the caller
  // must create its textures anew.
  DTEX_clear();
  return 1;
}

// ---------------------------------------------------------------- textures

tDtexTexture* DTEX_create(int32_t width, int32_t height, int32_t format, int32_t paletteKind, int32_t mips,
                          const char* name) {
  EnsureLists();
  if (width <= 0 || height <= 0 || !MakePool()) return nullptr;
  auto* x = static_cast<tDtexTexture*>(MEM_alloc("DTEXrecord", sizeof(tDtexTexture), static_cast<uint32_t>(g.pool)));
  if (!x) return nullptr;
  std::memset(x, 0, sizeof *x);
  // Seven characters at most; the cleared record supplies the closing zero.
  if (name) std::strncpy(x->name, name, 7);
  // The lock request travels as a bit of the format and is removed before the format is used for
  // choosing.
  if (format & kDtexLocked) {
    x->flags |= kLockedBit;
    format &= ~kDtexLocked;
  }
  x->requestedFormat = format & 0xFF;
  x->requestedPaletteKind = paletteKind & ~0xF00;
  // Keeps the format's upper bits, because the cost routine reads the ignore-alpha request from
  // them.
  int32_t chosen = format, kind = paletteKind;
  DTEX_chooseformat(&chosen, &kind);
  const int index = FindType(width, height, chosen, kind, mips);
  SlotType& t = g.types[index];
  x->type = index;
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  if (info && (info->caps & kDriverCapManaged)) x->flags |= kManagedCap;
  if (!(x->flags & kLockedBit)) {
    // Sixteen bytes for the shape header come before the pixels.
    x->copy = static_cast<uint8_t*>(MEM_alloc(x->name, t.bytes + 16, static_cast<uint32_t>(g.pool)));
    if (!x->copy) {
      MEM_free(x);
      return nullptr;
    }
    std::memset(x->copy, 0, static_cast<size_t>(t.bytes) + 16);
    SHAPE_setheader(x->copy, SHAPE_typeoftexformat(chosen), width, height);
    // The low four bits of the mip value go into the top four bits of the header's position word.
    tShapeView{x->copy}.setPosition(static_cast<uint32_t>(mips & 15) << 28);
    x->pixels = x->copy + 16;
    if (chosen == kTexIndex4 || chosen == kTexIndex8) {
      x->palette = static_cast<uint8_t*>(MEM_alloc("DTEXclut", 1024, static_cast<uint32_t>(g.pool)));
      if (x->palette) std::memset(x->palette, 0, 1024);
    }
  }
  // New textures go in at the head, so DTEX_prime serves the newest first.
  x->next = t.textures;
  t.textures = x;
  // The count does not fall when a texture is freed, so numbers are not reused within a type.
  x->number = t.count++;
  return x;
}

// The record must have been created since the last DTEX_clear; older ones lie in a pool that has
// been released.
void DTEX_free(tDtexTexture* x) {
  if (!x) return;
  SlotType& t = g.types[x->type];
  for (tDtexTexture** p = &t.textures; *p; p = &(*p)->next)
    if (*p == x) {
      *p = x->next;
      break;
    }
  // A resident texture leaves its resident list too; its slot waits for the type's next texture.
  if (x->handle) {
    Unlink(t, x);
    t.spare.push_back(x->handle);
  }
  if (g.current == x) g.current = nullptr;
  if (x->palette) MEM_free(x->palette);
  if (x->copy) MEM_free(x->copy);
  MEM_free(x);
}

int DTEX_update(tDtexTexture* x, const void* pixels, const void* palette) {
  // A texture created locked has no copy to update and returns 0 here; DTEX_tupdate handles it.
  if (!x || !x->copy || !pixels) return 0;
  const SlotType& t = g.types[x->type];
  const bool same = x->requestedFormat == t.format;
  const int count = PixelCount(t);
  if (!TEXTURE_converttype(x->requestedFormat, x->requestedPaletteKind, t.format, t.paletteKind, pixels, x->pixels,
                           palette, x->palette, count)) {
    // Done by hand when the converter declines this pair. The high four bits become alpha and the
    // low four are repeated for each colour: 0xA7 gives 0xA700 + 7 * 17 = 0xA777, stored low byte
    // first.
    if (x->requestedFormat == kTexAlphaIntensity44 && t.format == kTexArgb4444) {
      const auto* s = static_cast<const uint8_t*>(pixels);
      for (int i = 0; i < count; ++i) {
        const uint32_t v = s[i] * 256u + (s[i] & 15u) * 17u;
        x->pixels[2 * i] = static_cast<uint8_t>(v);
        x->pixels[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
    } else if (same) {
      // Formats the converter does not know are copied raw, so the caller's pixels must cover the
      // type's full byte size, mip levels included.
      std::memcpy(x->pixels, pixels, static_cast<size_t>(t.bytes));
    }
  }
  if (same && palette && x->palette) std::memcpy(x->palette, palette, 1024);
  if (palette && x->palette) x->flags |= kPaletteStored;
  // The slot, if there is one, now holds old pixels; clearing the flag makes the next select
  // upload again.
  x->flags = (x->flags | kStored) & ~kUploaded;
  return 1;
}

int DTEX_settexture(void* value) {
  tDtexTexture* x = AsTexture(value);
  // Rebinding is skipped for null or for a texture whose slot is up to date. One updated since
  // then goes through again, and small non-null values always reach the driver.
  if (value == g.current && (!value || (x && (x->flags & kUploaded)))) return 1;
  int result = 0;
  if (!x) {
    result = PELTRO_settexture ? PELTRO_settexture(value) : 0;
  } else if (!g.enabled || !g.sharedOut) {
    result = PELTRO_settexture ? PELTRO_settexture(nullptr) : 0;
  } else {
    MakeResident(x);
    // If no slot could be had the handle is null and the driver is given no texture. The next
    // select tries again, as kUploaded is still unset.
    result = PELTRO_settexture ? PELTRO_settexture(x->handle) : 0;
  }
  g.current = value;
  return result;
}

int DTEX_prime() {
  for (int i = 0; i < g.typeCount; ++i) {
    SlotType& t = g.types[i];
    // The walk starts at the head whether or not textures hold slots, so sharing out belongs after
    // a reset, when none do.
    t.cursor = t.textures;
    t.finished = !t.cursor;
    t.failed = false;
  }
  auto allFinished = [] {
    for (int i = 0; i < g.typeCount; ++i)
      if (!g.types[i].finished) return false;
    return true;
  };
  // Phase -1 gives each type one slot, phases 0 to 2 follow the quotas, and later phases give one
  // each until all are finished. If types A and B have five textures each, A has quota 2 in phase
  // 0 and the other quotas are zero, A holds three slots and B one after phase 0. With no refusal,
  // B's last texture is served in phase 6, which is the result.
  int phase = -1;
  for (; !allFinished(); ++phase) {
    // Each round gives at most one slot per type, so a large quota does not take all the memory
    // before the others have had a turn.
    for (int k = 0;; ++k) {
      bool gave = false;
      for (int i = 0; i < g.typeCount; ++i) {
        SlotType& t = g.types[i];
        const int quota = phase >= 0 && phase <= 2 ? t.quota[phase] : 1;
        if (t.finished || k >= quota) continue;
        void* handle = PELTRO_talloc ? PELTRO_talloc(t.width, t.height, t.format, t.paletteKind, t.mips) : nullptr;
        if (!handle) {
          // A refusal ends the sharing for this type alone; another type may still fit.
          t.failed = t.finished = true;
          continue;
        }
        tDtexTexture* x = t.cursor;
        x->handle = handle;
        if (x->flags & kStored) Upload(x);
        LinkFront(t, x);
        t.cursor = x->next;
        t.finished = !t.cursor;
        gave = true;
      }
      if (!gave) break;
    }
    // Leaves before the phase is counted up, so the result is the phase that finished the work. It
    // is -1 when one slot per type was enough.
    if (allFinished()) break;
  }
  g.sharedOut = true;
  // A type's head is served first, so a head without a slot means the type got none. This is
  // looked at only when the driver refused every type.
  bool everyFailed = g.typeCount > 0;
  for (int i = 0; i < g.typeCount; ++i) everyFailed &= g.types[i].failed;
  if (everyFailed)
    for (int i = 0; i < g.typeCount; ++i)
      if (g.types[i].textures && !g.types[i].textures->handle) {
        if (PELTRO_getstate) PELTRO_getstate(kStateOutOfTextureMemory);
        return -1;
      }
  return phase;
}

void DTEX_reset() {
  if (!g.sharedOut) return;
  // The driver drops its textures here, so handles and spare slots are forgotten rather than freed
  // one by one. The copies stay, and the next select shares out again.
  if (PELTRO_treset) PELTRO_treset();
  for (int i = 0; i < g.typeCount; ++i) {
    SlotType& t = g.types[i];
    t.front = t.back = nullptr;
    t.spare.clear();
    for (tDtexTexture* x = t.textures; x; x = x->next) {
      x->handle = nullptr;
      x->nextResident = x->prevResident = nullptr;
      x->flags &= ~kUploaded;
    }
  }
  g.current = nullptr;
  g.sharedOut = false;
}

void DTEX_clear() {
  // The reset walks the records, so it has to come before the type table is emptied and the pool
  // is released. Quotas go with the types and must be set again; preference lists and the cost
  // routine stay.
  DTEX_reset();
  for (int i = 0; i < g.typeCount; ++i) g.types[i] = SlotType{};
  g.typeCount = 0;
  g.current = nullptr;
  DropPool();
  ++g.generation;
}

// ---------------------------------------------------------------- formats

int DTEX_defaultcost(int request, int requestKind, int format, int kind) {
  EnsureLists();
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  const int32_t formatCap = info ? Capability(info->textureFormats, info->maxTextureFormat, format) : 0;
  const int32_t kindCap = info ? Capability(info->paletteKinds, info->maxPaletteKind, kind) : 0;
  const bool ignoreAlpha = request & kDtexIgnoreAlpha;
  request = FormatIndex(request & 0xFF);
  requestKind &= ~0xF00;
  // 10000 rules a pair out: an indexed format without a palette kind on either side, or an indexed
  // slot for direct-colour pixels.
  if ((Indexed(request) && !requestKind) || (Indexed(format) && !kind) || (!Indexed(request) && Indexed(format)))
    return 10000;
  // Lower is better. With capability bit 1 set and bit 4 clear, a request for format 4 costs 1 in
  // format 11 and 2 in format 3, so 11 wins.
  int cost = Position(g.formatList[request], 12, format);
  if (kAlphaBits[request] && !ignoreAlpha && (!kAlphaBits[FormatIndex(format)] || (formatCap & 4))) cost += 20;
  if (!(formatCap & 1)) cost += 20;
  // Giving up the palette costs 10. With the same capabilities and default lists, a request for
  // format 2 of kind 3 costs 1 + 10 = 11 in format 7 but 0 + 3 in format 2 of kind 1.
  if (Indexed(request) && !Indexed(format)) return cost + 10;
  if (!Indexed(request)) return cost;
  const int k = requestKind >= 0 && requestKind < 10 ? requestKind : 0;
  cost += Position(kPaletteLists[k], 8, kind);
  if (PaletteAlpha(k) && !ignoreAlpha && (!PaletteAlpha(kind) || (kindCap & 4))) cost += 20;
  if (!(kindCap & 1)) cost += 20;
  return cost;
}

// Null brings the default back. A routine must return less than 10000 for a format to be chosen at
// all.
void DTEX_setcostroutine(DtexCostRoutine routine) { g.cost = routine ? routine : DTEX_defaultcost; }

int DTEX_chooseformat(int32_t* format, int32_t* paletteKind) {
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  int best = 0, bestKind = 0, bestCost = 10000;
  if (info) {
    for (int f = 1; f <= info->maxTextureFormat && f < 18; ++f) {
      if (!Capability(info->textureFormats, info->maxTextureFormat, f)) continue;
      if (!Indexed(f)) {
        const int c = g.cost(*format, *paletteKind, f, 0);
        // Only a strictly lower cost replaces the best, so on a tie the lower format number stays.
        // If nothing qualifies, both results are 0.
        if (c < bestCost) bestCost = c, best = f, bestKind = 0;
        continue;
      }
      for (int k = 1; k <= info->maxPaletteKind; ++k) {
        if (!Capability(info->paletteKinds, info->maxPaletteKind, k)) continue;
        const int c = g.cost(*format, *paletteKind, f, k);
        if (c < bestCost) bestCost = c, best = f, bestKind = k;
      }
    }
  }
  *format = best;
  *paletteKind = bestKind;
  return best;
}

int DTEX_setthreshold(int phase, int value, int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                      int32_t mips) {
  if (phase < 0 || phase > 2) return 0;
  EnsureLists();
  // The same choice DTEX_create makes, so the quota lands on the type its textures will use. A
  // type not seen before is added empty.
  DTEX_chooseformat(&format, &paletteKind);
  const int index = FindType(width, height, format, paletteKind, mips);
  g.types[index].quota[phase] = value;
  return 1;
}

void DTEX_setpreference(int format, const int32_t* list) {
  EnsureLists();
  if (format < 0 || format >= 18) return;
  int32_t* into = g.formatList[format];
  std::memset(into, 0, sizeof g.formatList[format]);
  // At most 11 entries are taken, which keeps the closing zero. A null list leaves the row empty,
  // and each format then costs the 20 of a missing one.
  for (int i = 0; list && i < 11 && list[i]; ++i) into[i] = list[i];
}

void DTEX_preferindex8(int flag) {
  EnsureLists();
  static const int32_t kIndex8[] = {2, 7, 6, 3, 4, 11, 5, 0};
  // Format 2 is absent and so costs at least 20, against 0 + 10 for format 4 when the capabilities
  // add nothing. The second 4 has no effect, as the search stops at the first.
  static const int32_t kRgb565First[] = {4, 7, 6, 3, 4, 11, 5, 0};
  DTEX_setpreference(kTexIndex8, flag ? kIndex8 : kRgb565First);
}

void DTEX_setevictcallback(DtexEvictCallback routine) { g.evict = routine; }
void DTEX_evictlru() { g.mostRecent = false; }
// Suits textures used in a fixed cycle longer than the slots, where the least recently used one is
// the next to be needed.
void DTEX_evictmru() { g.mostRecent = true; }

// The routine may free the texture it is given, but not the one after it, whose address is already
// held.
void DTEX_foreach(void (*routine)(tDtexTexture*, void*), void* user) {
  if (!routine) return;
  for (int i = 0; i < g.typeCount; ++i)
    for (tDtexTexture* x = g.types[i].textures; x;) {
      tDtexTexture* next = x->next;  // the routine may free it
      routine(x, user);
      x = next;
    }
}

void DTEX_dump(int channel) {
  const char* rule = "------------------------------------\n";
  PRINT_printf(channel, "Dynamic Texture manager current info\n");
  PRINT_printf(channel, "%s\n", rule);
  int64_t total = 0, loaded = 0;
  for (int i = 0; i < g.typeCount; ++i) {
    const SlotType& t = g.types[i];
    // Slots are counted by the textures holding them, so spare ones do not appear in the figures.
    int count = 0, slots = 0;
    for (tDtexTexture* x = t.textures; x; x = x->next) {
      ++count;
      if (x->handle) ++slots;
    }
    PRINT_printf(channel, "Texture Slot Type %d Info \n", i);
    PRINT_printf(channel, "Number textures in this list %d \n", count);
    PRINT_printf(channel, "Width %d Height %d Format %s ClutType %d Bytes %d Mips %d Stage %d\n", t.width, t.height,
                 kFormatNames[FormatIndex(t.format)], t.paletteKind, t.bytes, t.mips & 0xFF, (t.mips >> 16) & 0xFF);
    PRINT_printf(channel, "%s", rule);
    for (tDtexTexture* x = t.textures; x; x = x->next)
      PRINT_printf(channel, "Texture number %4d name %s currently %s", x->number, x->name,
                   x->handle ? "In VRAM\n" : "Not In VRAM\n");
    PRINT_printf(channel, "Total VRAM Slots of this type %d\n", slots);
    PRINT_printf(channel, "Total RAM for this type %d currently loaded in video mem %d\n", count * t.bytes,
                 slots * t.bytes);
    PRINT_printf(channel, "%s", rule);
    // The sums are kept in 64 bits and narrowed only for printing.
    total += static_cast<int64_t>(count) * t.bytes;
    loaded += static_cast<int64_t>(slots) * t.bytes;
  }
  PRINT_printf(channel, "Total RAM overall %d currently loaded in video mem %d\n", static_cast<int>(total),
               static_cast<int>(loaded));
}

void DTEX_checkmemory() {
  g.sharedOut = true;
  for (int i = 0; i < g.typeCount; ++i)
    if (g.types[i].textures && !g.types[i].textures->handle)
      DTEX_REPORT("Texture Manager Error - Not enough texture memory.\n");
}

// May be a small driver value rather than a record, so check it before using it as a texture.
void* DTEX_getcurrent() { return g.current; }
int DTEX_isresident(const tDtexTexture* x) { return x && x->handle ? 1 : 0; }
const char* DTEX_getname(const tDtexTexture* x) { return x ? x->name : nullptr; }
intptr_t DTEX_getuser(const tDtexTexture* x) { return x ? x->user : 0; }
void DTEX_setuser(tDtexTexture* x, intptr_t value) {
  if (x) x->user = value;
}
int DTEX_getlocked(const tDtexTexture* x) { return x && (x->flags & kLockedBit) ? 1 : 0; }
void DTEX_setlocked(tDtexTexture* x, int locked) {
  if (!x) return;
  // Changes only the flag; a copy is neither made nor released.
  if (locked) x->flags |= kLockedBit;
  else x->flags &= ~kLockedBit;
}
// Reports the slot's format and palette kind, which can differ from those asked for at creation.
int DTEX_getformat(const tDtexTexture* x, int32_t* paletteKind) {
  if (!x) return 0;
  if (paletteKind) *paletteKind = g.types[x->type].paletteKind;
  return g.types[x->type].format;
}
