/*
 * Builds a drawable car from its chain of part records: loads their models, makes the textures,
 * decides which body sub-meshes show, links one draw list per detail level and fits the whole
 * around its centre. Parts_Assemble runs these steps, and each rests on the one before: the flags
 * need the loaded body, the lists need the flags and the renamed points, and the fitting reads the
 * level 0 list. Positions are written straight into the loaded model images, so placing and
 * fitting change the models themselves. Part textures come from a per-frame cache behind a mutex,
 * which counts the model slots holding each texture.
 */
#include "cars/partsmodel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "cars/cars.h"
#include "cars/drivermodels.h"
#include "cars/parts.h"
#include "catalog/apttypes.h"
#include "commlib/crc.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "mesh/damage.h"
#include "mesh/lod.h"
#include "platform/file.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "render/draw.h"
#include "render/texture.h"
#include "shell/paths.h"
#include "shell/readyviv.h"

namespace {

// Indexed by detail level, 0 being the finest. PartsModel_FindAtLevel walks this table down
// towards 0, so a coarse level can borrow a finer mesh.
const char kLevelPrefix[4][3] = {":H", ":M", ":S", ":T"};
// Upper bound on one draw list. ListBuilder::Add silently drops what comes after it.
constexpr int32_t kMaxEntries = 100;

Mrc_tModel* ModelOf(const tPartInfo* info) { return info ? static_cast<Mrc_tModel*>(info->mModel) : nullptr; }

// Writes into the model's image, three floats at 12 bytes per part. The index is not checked here,
// so callers pass only one that came from a search or a loop over partCount.
void SetPartPosition(Mrc_tModel* m, int32_t part, const tVector3& at) {
  std::memcpy(m->image + kFceOffPartPositions + 12 * part, &at, sizeof at);
}

// The names a part carries when it stands for an attachment point: ":PP", the position code in
// upper case (possibly empty), then the kind.
bool SplitPoint(const char* name, char pos[8], char kind[kFceNameSize + 1]) {
  // ":PPLFwheel" gives position "LF" and kind "wheel"; ":PPcarb" gives an empty position and kind
  // "carb". The split falls at the first character that is not a capital, so kinds must begin in
  // lower case.
  if (std::strncmp(name, ":PP", 3) != 0) return false;
  const char* p = name + 3;
  int32_t n = 0;
  while (*p >= 'A' && *p <= 'Z' && n < 7) pos[n++] = *p++;
  // At most seven letters were taken, which leaves room for this terminator in the eight-byte
  // buffer.
  pos[n] = '\0';
  std::snprintf(kind, kFceNameSize + 1, "%s", p);
  return true;
}

// Gathers the entries of one car at one level. AddBody takes sub-meshes of the body itself, while
// WalkPoints hangs other models on the attachment points, moving them as it goes.
struct ListBuilder {
  Parts_tCar* car;
  int32_t level;
  std::vector<Parts_tRenderEntry> entries;
  // Models whose points were already followed. It stops WalkPoints from recursing without end when
  // models point at each other, and from adding a model's attachments twice.
  std::vector<const Mrc_tModel*> walked;

  void Add(Mrc_tModel* model, int32_t part, uint32_t flags, int32_t order) {
    // A null model or an index of -1 is quietly ignored, so callers can pass the result of a
    // failed search straight in.
    if (!model || part < 0 || static_cast<int32_t>(entries.size()) >= kMaxEntries) return;
    Parts_tRenderEntry e{};
    e.model = model;
    e.partIndex = static_cast<int16_t>(part);
    // The entry also carries its level as a bit in the low flags: level 2 sets 0x4.
    e.flags = flags | (1u << level);
    e.order = order;
    entries.push_back(e);
  }
  void AddBody(Mrc_tModel* body, const char* name, uint32_t flags, int32_t order = 0) {
    Add(body, PartsModel_FindAtLevel(body, name, level), flags, order);
  }

  // The first chain record at the position whose model has the part at the level (or finer).
  tPartInfo* FindAt(const char* pos, const char* part, int32_t* index, uint32_t type = 0) {
    for (tPartInfo* i = car->mParts; i; i = i->mNext) {
      // A type of 0 accepts any part type; the wheel code passes one to tell tyres, hub caps and
      // rims at the same position apart.
      if (type && i->mPart.mAptId != type) continue;
      if (std::strcmp(Parts_GetPositionName(i->mPosition), pos) != 0 || !i->mModel) continue;
      // A record at the right position whose model lacks the part does not end the search; a later
      // record may still have it.
      const int32_t at = PartsModel_FindAtLevel(ModelOf(i), part, level);
      if (at >= 0) {
        *index = at;
        return i;
      }
    }
    return nullptr;
  }

  // A right-side part is stored with x negated, because it is flagged kRenderRightSide and
  // mirrored again when drawn. A point at x = -0.7 is stored as 0.7. Code that reads such
  // positions back has to allow for this, as Parts_FitModels does.
  void Place(Mrc_tModel* m, int32_t part, const tVector3& point, bool right) {
    SetPartPosition(m, part, right ? tVector3{-point.x, point.y, point.z} : point);
  }

  // For each ":PP" part of the model, finds the part that belongs there, moves it to the point and
  // adds it. Wheels, the driver and the rear suspension have their own draw orders; other kinds
  // get order 0 and have their own points followed in turn.
  void WalkPoints(Mrc_tModel* model) {
    if (std::find(walked.begin(), walked.end(), model) != walked.end()) return;
    walked.push_back(model);
    const uint32_t bodyFlags = car->mBodyFlags;
    for (int32_t p = 0; p < model->partCount; ++p) {
      char buffer[kFceNameSize + 1], pos[8], kind[kFceNameSize + 1];
      if (!SplitPoint(PartsModel_PartName(model, p, buffer), pos, kind)) continue;
      const tVector3 point = Mrc_PartPosition(model, p);
      const bool right = pos[0] == 'R';
      const uint32_t side = right ? static_cast<uint32_t>(kRenderRightSide) : 0u;
      int32_t at = -1;
      // The engine is attached only while the firewall flag is set. Parts_BuildRenderList clears
      // that flag for level 3, so there the engine and what hangs from its model through this
      // point are left out.
      if (std::strcmp(kind, "engine") == 0 && !(bodyFlags & kBodyFirewall)) continue;
      if (std::strcmp(kind, "rearsusp") == 0) {
        if (tPartInfo* i = FindAt(pos, "rearsusp", &at)) {
          Place(ModelOf(i), at, point, right);
          Add(ModelOf(i), at, kRenderAttached | side, 15);
        }
      } else if (std::strcmp(kind, "driver") == 0) {
        Mrc_tModel* d = ModelOf(Parts_FindInfo(car, kAptDriver));
        const int32_t body = PartsModel_FindAtLevel(d, "driver", level);
        if (body < 0) continue;
        // Read before Place overwrites it. The head must move by the same offset as the body: a
        // driver going from y 0.2 to 0.5 lifts the head by 0.3.
        const tVector3 was = Mrc_PartPosition(d, body);
        Place(d, body, point, false);
        Add(d, body, kRenderAttached, 17);
        const int32_t head = PartsModel_FindAtLevel(d, "driverhead", level);
        if (head >= 0) {
          const tVector3 h = Mrc_PartPosition(d, head);
          SetPartPosition(d, head, {h.x + point.x - was.x, h.y + point.y - was.y, h.z + point.z - was.z});
          Add(d, head, kRenderAttached, 16);
        }
      } else if (std::strcmp(kind, "wheel") == 0) {
        // Draw orders per wheel. The list is sorted from high to low, so the four tyres (11 to 8)
        // come before the four caps (7 to 4).
        static const struct { const char* pos; int32_t tyre, cap; } kWheels[] = {
            {"LF", 8, 4}, {"RF", 9, 5}, {"LR", 11, 7}, {"RR", 10, 6}};
        for (const auto& w : kWheels) {
          if (std::strcmp(w.pos, pos) != 0) continue;
          if (tPartInfo* i = FindAt(pos, "tire", &at, kAptTire)) {
            Place(ModelOf(i), at, point, right);
            Add(ModelOf(i), at, kRenderAttached | side, w.tyre);
          }
          tPartInfo* cap = FindAt(pos, "hubcap", &at, kAptHubCaps);
          // A rim is looked for only when no hub cap is found, so a wheel draws one or the other.
          if (!cap) cap = FindAt(pos, "rim", &at, kAptRim);
          if (cap) {
            Place(ModelOf(cap), at, point, right);
            Add(ModelOf(cap), at, kRenderAttached | side, w.cap);
          }
        }
      } else if (tPartInfo* i = FindAt(pos, kind, &at)) {
        Mrc_tModel* found = ModelOf(i);
        // The attachment points are shared by all levels, while each level may use a mesh with a
        // position of its own. Shifting them again for a coarser level could move them twice, so
        // it is done for level 0 alone, and that level has to be built first.
        if (level == 0) {
          // The found model's own points follow it to where it is placed.
          const tVector3 from = Mrc_PartPosition(found, at);
          const tVector3 shift = {point.x - from.x, point.y - from.y, point.z - from.z};
          for (int32_t q = 0; q < found->partCount; ++q) {
            char n2[kFceNameSize + 1];
            if (std::strncmp(PartsModel_PartName(found, q, n2), ":PP", 3) != 0) continue;
            const tVector3 v = Mrc_PartPosition(found, q);
            SetPartPosition(found, q, {v.x + (right ? -shift.x : shift.x), v.y + shift.y, v.z + shift.z});
          }
          for (int32_t d = 0; d < found->dummyCount; ++d) {
            tVector3 v = Mrc_DummyPosition(found, d);
            v = {v.x + (right ? -shift.x : shift.x), v.y + shift.y, v.z + shift.z};
            std::memcpy(found->image + kFceOffDummyPositions + 12 * d, &v, sizeof v);
          }
        }
        Place(found, at, point, right);
        Add(found, at, kRenderAttached | side, 0);
        // Comes after the shift above, so that the nested attachments are placed from the points'
        // new positions.
        WalkPoints(found);
      }
    }
  }
};

// Sub-mesh rules: for a part type (and position, -1 any), a variant name and the bits it turns on.
struct BodyRule {
  uint32_t type;
  int32_t position;
  const char* variant;
  uint32_t bits;
};
// The first rule that fits a part wins, so order matters within a type: fuller combinations stand
// before plainer ones, and the empty variant, which matches whatever the file name is, stands
// last.
const BodyRule kBodyRules[] = {
    {kAptTopStyle, -1, ".chopped", 0x40}, {kAptTopStyle, -1, ".convert", 0x80},
    {kAptTopStyle, -1, ".vinyl", 0x20},   {kAptTopStyle, -1, "", 0x20},
    {kAptFenders, 10, "", 0x1000},        {kAptFenders, 11, "", 0x2000},
    {kAptRunningBoards, -1, "", 0x4000},  {kAptBumpers, -1, "", 0x800},
    {kAptWheelSkirts, -1, "", 0x400},     {kAptChinSpoiler, -1, "", 0x8000},
    {kAptHood, -1, ".factory", 0x10},     {kAptHood, -1, ".large", 0x6},
    {kAptHood, -1, ".large", 0x5},        {kAptHood, -1, ".large", 0x4},
    {kAptHood, -1, ".small", 0xA},        {kAptHood, -1, ".small", 0x9},
    {kAptHood, -1, ".small", 0x8},        {kAptHood, -1, ".hole", 0x2},
    {kAptHood, -1, "", 0x1},              {kAptRollBar, -1, "", 0x20000},
};

// Ties each optional sub-mesh name to its flag bit. Parts_AvailableBodyMask uses it to learn what
// a body model really contains.
const struct {
  const char* name;
  uint32_t bit;
} kSubMeshes[] = {{"hood", 0x1},       {"hoodhole", 0x2}, {"scooplarge", 0x4}, {"scoopsmall", 0x8},
                  {"scoopfact", 0x10}, {"top", 0x20},     {"topchop", 0x40},   {"convertible", 0x80},
                  {"rmirror", 0x100},  {"lmirror", 0x200}, {"skirt", 0x400},   {"bumper", 0x800},
                  {"ffender", 0x1000}, {"rfender", 0x2000}, {"boards", 0x4000}, {"chin", 0x8000},
                  {"cage", 0x20000}};

// The shape-texture cache.
struct CacheEntry {
  // The shape's four-byte directory name is the whole key: shapes of the same name from different
  // files share one texture within a frame. Zero marks a cleared slot, which no lookup can match
  // because Parts_ShapeTexture turns away a zero name.
  uint32_t name;
  tDtexTexture* texture;
  uint32_t spare[3];
};
// Guards the cache array, its count and the table of holds below.
std::mutex gCacheLock;
CacheEntry gCache[kPartsCacheSize];
int32_t gCacheCount = 0;
// Set by the renderer. With no maker, Parts_ShapeTexture yields null textures; with no release
// function, Parts_FreeTexture falls back on Draw_DestroyTexture.
Parts_tMakeTexture gMakeTexture = nullptr;
Parts_tMakeBodyTexture gMakeBodyTexture = nullptr;
Parts_tFreeTexture gFreeTexture = nullptr;
// The part textures the cache handed out, with how many model slots hold each: one texture may
// serve several cars loaded in the same frame, so it goes back only with its last holder.
std::unordered_map<tDtexTexture*, int32_t> gPartTextureHolds;

}  // namespace

// A stored name may fill its whole slot with no terminator, so it is copied out and ended here. A
// null model or an index out of range gives an empty string.
const char* PartsModel_PartName(const Mrc_tModel* m, int32_t part, char out[kFceNameSize + 1]) {
  out[0] = '\0';
  if (!m || part < 0 || part >= m->partCount) return out;
  std::memcpy(out, m->image + kFceOffPartNames + kFceNameSize * part, kFceNameSize);
  out[kFceNameSize] = '\0';
  return out;
}

// Tries the asked level, then each finer one. For "body" at level 2 it looks for ":Sbody",
// ":Mbody", then ":Hbody", and gives -1 when none exists. A coarser mesh is not offered in place
// of a missing finer one.
int32_t PartsModel_FindAtLevel(const Mrc_tModel* m, const char* name, int32_t level) {
  if (!m || !name) return -1;
  for (int32_t l = std::clamp(level, 0, 3); l >= 0; --l) {
    // Room for the two-character prefix, a full-length name and the terminator.
    char full[kFceNameSize + 3];
    std::snprintf(full, sizeof full, "%s%s", kLevelPrefix[l], name);
    const int32_t at = Mrc_FindPartIndex(m, full);
    if (at >= 0) return at;
  }
  return -1;
}

// Only the ":H" meshes are looked for. Coarser levels fall back to them, so a sub-mesh found here
// can be drawn at each level.
uint32_t Parts_AvailableBodyMask(const Mrc_tModel* body) {
  uint32_t mask = kBodyMaskKnown;
  for (const auto& s : kSubMeshes) {
    char full[kFceNameSize + 3];
    std::snprintf(full, sizeof full, ":H%s", s.name);
    if (Mrc_FindPartIndex(body, full) >= 0) mask |= s.bit;
  }
  return mask;
}

// Intersects what the parts ask for with what the body model has. It needs the body loaded, and it
// rewrites the file names of the hood and suspension records as a side effect.
uint32_t Parts_ComputeBodyFlags(Parts_tCar* car) {
  if (!car) return 0;
  uint32_t available = Parts_AvailableBodyMask(static_cast<const Mrc_tModel*>(Parts_GetBodyModel(car)));
  const tPartInfo* blower = Parts_FindInfo(car, kAptBlower);
  if (tPartInfo* hood = Parts_FindInfo(car, kAptHood)) {
    // Something has to stick out through the hood, so its variant is forced to ".hole". This must
    // precede the rule loop, which reads the variant from mFile.
    if (Parts_HasPart(car, kAptAirScoop) || (blower && std::strcmp(blower->mFile, ".factory") != 0))
      std::snprintf(hood->mFile, sizeof hood->mFile, ".hole");
  }
  // This runs after Parts_LoadModels has used the file name. Were it done earlier, the loader
  // would take "SUSP" for an archive to open.
  if (tPartInfo* susp = Parts_FindInfo(car, kAptSuspension)) std::snprintf(susp->mFile, sizeof susp->mFile, "SUSP");
  uint32_t choice = kBodyMaskKnown;
  for (const tPartInfo* i = car->mParts; i; i = i->mNext) {
    for (const BodyRule& r : kBodyRules) {
      if (r.type != i->mPart.mAptId || (r.position >= 0 && r.position != i->mPosition)) continue;
      // A rule counts only when the body has all of its meshes. A ".large" hood on a body with
      // "hood" and "scooplarge" but no "hoodhole" fails 0x6 and settles on 0x5.
      if ((r.bits & available) != r.bits) continue;
      if (r.variant[0] && std::strcmp(r.variant, i->mFile) != 0) continue;
      choice |= r.bits;
      break;
    }
  }
  // With none of these chosen the engine bay is open to view, so the firewall is drawn and
  // WalkPoints may attach the engine. The bit goes into both masks because the result is their
  // intersection.
  if (!(choice & (kBodyHood | kBodyScoopLarge | kBodyScoopSmall | kBodyScoopFact))) {
    choice |= kBodyFirewall;
    available |= kBodyFirewall;
  }
  car->mBodyFlags = choice & available;
  return car->mBodyFlags;
}

// Runs after the flags are computed and before the draw lists are built, since WalkPoints goes by
// the point names changed here.
void Parts_RenameEngineBayPoints(Parts_tCar* car) {
  auto rename = [](Mrc_tModel* m, const char* from, const char* to) {
    if (!m) return;
    const int32_t at = Mrc_FindPartIndex(m, from);
    if (at < 0) return;
    char* slot = reinterpret_cast<char*>(m->image + kFceOffPartNames + kFceNameSize * at);
    // The slot is cleared first so that nothing of a longer old name stays behind a shorter new
    // one.
    std::memset(slot, 0, kFceNameSize);
    std::memcpy(slot, to, std::min<size_t>(std::strlen(to), kFceNameSize));
  };
  auto disable = [](Mrc_tModel* m, const char* name) {
    if (!m) return;
    // Turning the leading colon into 'o' makes ":PPcarb" read "oPPcarb", which SplitPoint no
    // longer takes for a point. Each pass removes one match, so the loop ends.
    for (int32_t at; (at = Mrc_FindPartIndex(m, name)) >= 0;) m->image[kFceOffPartNames + kFceNameSize * at] = 'o';
  };
  // With a blower fitted, the intake's carburetor point takes the blower instead. The point's kind
  // is the part name WalkPoints searches for, so renaming the point is enough.
  if (Parts_HasPart(car, kAptBlower)) rename(ModelOf(Parts_FindInfo(car, kAptIntake)), ":PPcarb", ":PPblower");
  auto* body = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car));
  if (car->mBodyFlags & kBodyTopChop) {
    // The ordinary spoiler points must go before the chopped ones take their name; in the other
    // order the renamed points would be disabled too.
    disable(body, ":PPspoiler");
    while (Mrc_FindPartIndex(body, ":PPspoilerchop") >= 0) rename(body, ":PPspoilerchop", ":PPspoiler");
  }
  // Only the body's own points are switched off; those of the same name on other models, such as
  // the intake, still work.
  disable(body, ":PPcarb");
  disable(body, ":PPaircleaner");
}

// Returns a linked list in draw order, or null without a body or memory. Building it also moves
// the attached parts, because WalkPoints writes their positions into the models.
Parts_tRenderEntry* Parts_BuildRenderList(Parts_tCar* car, int32_t level) {
  auto* body = car ? static_cast<Mrc_tModel*>(Parts_GetBodyModel(car)) : nullptr;
  if (!body) return nullptr;
  level = std::clamp(level, 0, 3);
  uint32_t f = car->mBodyFlags;
  if (level > 2) f &= ~kBodyFirewall;
  // WalkPoints reads the flags from the car, not from the local copy, so the level's reduced flags
  // are lent to the car and put back after the walk.
  const uint32_t saved = car->mBodyFlags;
  car->mBodyFlags = f;
  ListBuilder b{car, level, {}, {}};
  // The last argument is the draw order, higher first: the interior at 20 comes before the body at
  // 1, and pieces at the default 0 come last.
  b.AddBody(body, "body", 0, 1);
  b.AddBody(body, "headlight", 0, 2);
  if (level <= 2) {
    b.AddBody(body, "interior", kRenderInterior, 20);
    b.AddBody(body, "dashlight", kRenderInterior, 19);
    b.AddBody(body, "steer", kRenderSteer, 18);
  }
  if (f & kBodyMaskKnown) {
    static const struct { const char* name; uint32_t bit; } kHood[] = {
        {"hood", 0x1}, {"hoodhole", 0x2}, {"scooplarge", 0x4}, {"scoopsmall", 0x8}, {"scoopfact", 0x10}};
    for (const auto& h : kHood)
      if (f & h.bit) b.AddBody(body, h.name, 0);
  }
  if (f & kBodyTop) {
    b.AddBody(body, "top", kRenderRoof);
    b.AddBody(body, "shield", kRenderRoof);
    b.AddBody(body, "swin", kRenderRoof);
  }
  if (f & kBodyConvertible) {
    b.AddBody(body, "convertible", kRenderRoof, 3);
    b.AddBody(body, "shield", kRenderRoof);
    b.AddBody(body, "swin", kRenderRoof, 3);
  }
  if (f & kBodyTopChop) {
    b.AddBody(body, "topchop", kRenderRoof);
    b.AddBody(body, "shieldchop", kRenderRoof);
    b.AddBody(body, "swinchop", kRenderRoof);
  }
  if (f & kBodyCage) b.AddBody(body, f & kBodyTopChop ? "cagechop" : "cage", kRenderRoof);
  if (f & kBodyBumper) b.AddBody(body, "bumper", 0);
  if (f & kBodyRMirror) b.AddBody(body, "rmirror", 0);
  if (f & kBodyLMirror) b.AddBody(body, "lmirror", 0);
  if (f & kBodySkirt) b.AddBody(body, "skirt", 0);
  b.AddBody(body, "wheelwell", 0);
  // The front fender spot is always filled: either the fender mesh or the plain "fenderlight" one.
  b.AddBody(body, f & kBodyFFender ? "ffender" : "fenderlight", 0);
  if (f & kBodyRFender) b.AddBody(body, "rfender", 0);
  if (f & kBodyBoards) b.AddBody(body, "boards", 0);
  if (f & kBodyChin) b.AddBody(body, "chin", 0);
  if (f & kBodyFirewall) b.AddBody(body, "firewall", 0);
  // A car with no top of any kind still keeps its windscreen mesh; with a top flag set, the
  // matching branch above has already added one.
  if (!(f & (kBodyTop | kBodyConvertible | kBodyTopChop))) b.AddBody(body, "shield", kRenderRoof);
  b.WalkPoints(body);
  car->mBodyFlags = saved;
  if (b.entries.empty()) return nullptr;
  // Highest order first. The sort is stable, so entries of equal order stay in the sequence they
  // were added.
  std::stable_sort(b.entries.begin(), b.entries.end(),
                   [](const Parts_tRenderEntry& x, const Parts_tRenderEntry& y) { return x.order > y.order; });
  const size_t n = b.entries.size();
  // All entries share one block and the links point inside it, so freeing the head frees the whole
  // list.
  auto* list = static_cast<Parts_tRenderEntry*>(Parts_Alloc(n * sizeof(Parts_tRenderEntry), 0, "renderlist"));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    list[i] = b.entries[i];
    list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
  }
  return list;
}

// A level with no list of its own gets the next finer one; null means that no list exists at that
// level or finer.
const Parts_tRenderEntry* Parts_GetRenderList(const Parts_tCar* car, int32_t level) {
  if (!car) return nullptr;
  for (int32_t l = std::clamp(level, 0, 3); l >= 0; --l)
    if (car->mRenderList[l]) return static_cast<const Parts_tRenderEntry*>(car->mRenderList[l]);
  return nullptr;
}

void Parts_FreeRenderLists(Parts_tCar* car) {
  if (!car) return;
  for (void*& list : car->mRenderList) {
    Parts_FreeIfSet(list);
    list = nullptr;
  }
}

// Writes up to two candidates in the order they are to be tried and returns how many. Skin
// "abcdefg" gives "abcdefgg.fsh" and then "abcdesting.fsh", the second from its first five
// characters. A skin name of three characters or fewer gives only the first.
int32_t Parts_GlossFileNames(const char* folder, const char* skin, char names[2][256]) {
  if (!skin || !skin[0]) return 0;
  int32_t n = 0;
  std::snprintf(names[n++], 256, "%s%s%s%s", folder, skin, "g", ".fsh");
  if (std::strlen(skin) > 3) std::snprintf(names[n++], 256, "%s%.5sting%s", folder, skin, ".fsh");
  return n;
}

void Parts_SetTextureMaker(Parts_tMakeTexture make, Parts_tFreeTexture release) {
  gMakeTexture = make;
  gFreeTexture = release;
}

void Parts_SetBodyTextureMaker(Parts_tMakeBodyTexture make) { gMakeBodyTexture = make; }

// Returns 0 when there is no driver information or neither format is offered;
// Parts_LoadBodyTextures then uses the plain shape maker.
int32_t Parts_BodyTextureFormat() {
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  if (!info) return 0;
  auto offers = [info](int32_t format) {
    // The format is checked against the driver's highest before it is used as an index into the
    // format table.
    return info->textureFormats && format <= info->maxTextureFormat && (info->textureFormats[format] & 1);
  };
  if (offers(kTexArgb1555)) return kTexArgb1555;
  if (offers(kTexArgb4444)) return kTexArgb4444;
  // Our drivers offer both; a driver offering neither cannot show a car.
  PLATFORM_REPORT(__FILE__, __LINE__, "Cannot support texture type");
  return 0;
}

void Parts_FreeTexture(tDtexTexture* texture) {
  if (!texture) return;
  if (gFreeTexture) gFreeTexture(texture);
  else Draw_DestroyTexture(texture);
}

// Has two kinds of ownership. With alwaysNew the texture belongs to the caller, who frees it with
// Parts_FreeTexture. Otherwise it is shared through the cache, each call adds a hold, and it must
// go back through Parts_ReleaseShapeTexture once per call.
tDtexTexture* Parts_ShapeTexture(uint8_t* shapeFile, int32_t index, int32_t alwaysNew) {
  uint32_t name = 0;
  if (!shapeFile || !SHAPE_getname(shapeFile, index, &name) || name == 0) return nullptr;
  std::lock_guard<std::mutex> hold(gCacheLock);
  auto held = [](tDtexTexture* t) {
    if (t) ++gPartTextureHolds[t];
    return t;
  };
  if (!alwaysNew) {
    // Two cars asking for the same name in one frame get one texture with two holds. A null
    // texture from a failed make is found here too, so it is not tried again in that frame.
    for (int32_t i = 0; i < gCacheCount; ++i)
      if (gCache[i].name == name) return held(gCache[i].texture);
    // A full cache shares its first texture rather than making more than a frame can keep.
    if (gCacheCount >= kPartsCacheSize) return held(gCache[0].texture);
  }
  // The maker runs with the cache lock held, so it must not call back into the cache functions:
  // the mutex is not recursive.
  tDtexTexture* t = gMakeTexture ? gMakeTexture(shapeFile, index) : nullptr;
  if (!alwaysNew && gCacheCount < kPartsCacheSize) gCache[gCacheCount++] = {name, t, {}};
  return alwaysNew ? t : held(t);
}

// Gives back one hold and frees the texture with the last one: two holds drop to one and it stays,
// one drops to none and it goes. Textures the cache does not count are left alone, so a model's
// pages can be passed in without sorting them first.
void Parts_ReleaseShapeTexture(tDtexTexture* texture) {
  if (!texture) return;
  {
    std::lock_guard<std::mutex> hold(gCacheLock);
    auto it = gPartTextureHolds.find(texture);
    // Not one of the cache's: a car's own texture, given back with the car.
    if (it == gPartTextureHolds.end() || --it->second > 0) return;
    gPartTextureHolds.erase(it);
    // Not to be handed out again this frame.
    for (int32_t i = 0; i < gCacheCount; ++i)
      if (gCache[i].texture == texture) gCache[i] = {};
  }
  // The inner block has ended, so the release function runs without the cache lock.
  Parts_FreeTexture(texture);
}

int32_t Parts_CacheHolds(tDtexTexture* texture) {
  std::lock_guard<std::mutex> hold(gCacheLock);
  auto it = gPartTextureHolds.find(texture);
  return it == gPartTextureHolds.end() ? 0 : it->second;
}

int32_t Parts_CacheCount() {
  std::lock_guard<std::mutex> hold(gCacheLock);
  return gCacheCount;
}

// Forgets the names but frees nothing: textures live on through their holds, and a request in a
// later frame makes a new one.
void Parts_CacheEndFrame() {
  std::lock_guard<std::mutex> hold(gCacheLock);
  gCacheCount = 0;
}

// ---- Loading ----

Mrc_tModel* Parts_LoadModel(const char* archive, const char* name, int32_t withDetail, int32_t mirrored, uint32_t* check) {
  // Loads "<name>.fce" from the archive and returns the prepared model, or null on failure. From
  // the lock below onwards there is no early return, so the unlock at the end is reached on each
  // path.
  if (!archive || !archive[0] || !name) return nullptr;
  char file[kFceNameSize + 8];
  std::snprintf(file, sizeof file, "%s.fce", name);
  Parts_LockModels();
  void* block = nullptr;
  int32_t size = 0;
  if (check) {
    // The check value covers the whole archive, so that any change to the body's files shows.
    uint32_t offset = 0, length = 0;
    if (ReadyViv_FindFile(archive, file, &offset, &length) && length <= INT32_MAX) {
      // The archive's name is the game's ("Data\\Models\\ch1.viv"): through the host path layer.
      std::FILE* f = std::fopen(FILE_hostpath(archive).c_str(), "rb");
      std::vector<uint8_t> whole;
      if (f && std::fseek(f, 0, SEEK_END) == 0) {
        const long total = std::ftell(f);
        // Summed in 64 bits, so that a large offset and length cannot wrap round and pass the
        // test.
        if (total > 0 && static_cast<uint64_t>(offset) + length <= static_cast<uint64_t>(total)) {
          whole.resize(static_cast<size_t>(total));
          if (!ReadyViv_ReadAt(f, 0, whole.data(), whole.size())) whole.clear();
        }
      }
      if (f) std::fclose(f);
      if (!whole.empty()) {
        *check = Crc32(static_cast<int>(whole.size()), whole.data());
        // The entry is copied out of the archive bytes already read, so the model comes from
        // exactly the data the check value was taken over.
        block = MEM_alloc(name, static_cast<int32_t>(length), 0);
        if (block) std::memcpy(block, whole.data() + offset, length);
        size = static_cast<int32_t>(length);
      }
    }
  } else {
    block = ReadyViv_LoadFile(archive, file, 0);
    size = block ? MEM_size(block) : 0;
  }
  Mrc_tModel* m = block ? Mrc_PrepareModel(block, size) : nullptr;
  // A prepared model keeps the block; if preparing fails, the block is still ours to free.
  if (block && !m) MEM_free(block);
  if (m) {
    if (withDetail) Mrc_LoadLodFiles(archive, name, &m->lod, m);
    if (mirrored) Mrc_MirrorModel(m);
    // Done last, from the geometry as detail loading and mirroring have left it.
    Mrc_BuildTriangleNodes(m);
  }
  Parts_UnlockModels();
  return m;
}

// Fills in the records that lack a model, so a second call leaves loaded parts alone. A file name
// starting with a dot is a variant such as ".hole", which picks a sub-mesh of the body and has no
// archive to load.
void Parts_LoadModels(Parts_tCar* car, int32_t withDetail, int32_t mirrored) {
  if (!car) return;
  tPartInfo* chassis = Parts_FindInfo(car, kAptChassis);
  for (tPartInfo* i = car->mParts; i; i = i->mNext) {
    if (i->mModel || !i->mFile[0] || i->mFile[0] == '.') continue;
    // Only the chassis record receives the archive's check value.
    uint32_t* check = i == chassis ? &i->mModelCrc : nullptr;
    Mrc_tModel* m = nullptr;
    // A part kept in the body's archive under its own code goes before the part's own archive.
    if (chassis && chassis->mFile[0] && chassis->mFile[0] != '.' && i->mCode[0])
      m = Parts_LoadModel(chassis->mFile, i->mCode, withDetail, mirrored, check);
    if (!m) m = Parts_LoadModel(i->mFile, "part", withDetail, mirrored, check);
    i->mModel = m;
    if (!m) continue;
    const uint32_t t = i->mPart.mAptId;
    // These types get their pages from the textures the car itself owns, made later by the body,
    // spoiler, driver and rim functions, so the cache is not used for them.
    if (t == kAptChassis || t == kAptRearSpoiler || t == kAptDriver || t == kAptRim || t == kAptHubCaps) {
      std::fill(std::begin(m->pages), std::end(m->pages), nullptr);
      continue;
    }
    // The art is read from the part's own archive even when its model came out of the body's.
    auto* shapes = static_cast<uint8_t*>(ReadyViv_LoadFile(i->mFile, "part.fsh", 0));
    if (!shapes) continue;
    if (SHAPE_checkfile(shapes, static_cast<size_t>(MEM_size(shapes))))
      for (int32_t p = 0; p < m->pageCount && p < kFceMaxPages; ++p) m->pages[p] = Parts_ShapeTexture(shapes, p, 0);
    MEM_free(shapes);
  }
}

void Parts_FreeModels(Parts_tCar* car) {
  if (!car) return;
  // The lists go first because their entries point at the models freed below.
  Parts_FreeRenderLists(car);
  Parts_LockModels();
  for (tPartInfo* i = car->mParts; i; i = i->mNext) {
    // The pages mix cached textures with ones the car owns. Parts_ReleaseShapeTexture drops a hold
    // on the first kind and ignores the second.
    if (auto* m = static_cast<Mrc_tModel*>(i->mModel))
      for (int32_t p = 0; p < kFceMaxPages; ++p) Parts_ReleaseShapeTexture(static_cast<tDtexTexture*>(m->pages[p]));
    Mrc_FreeModel(static_cast<Mrc_tModel*>(i->mModel));
    i->mModel = nullptr;
  }
  Mrc_FreeModel(static_cast<Mrc_tModel*>(car->mDash));
  car->mDash = nullptr;
  Parts_UnlockModels();
}

namespace {

constexpr int kGameArtFolder = 3;
constexpr int kPartArtFolder = 15;
constexpr int kSkinsFolder = 16;

// A shape file from disk, checked; null when missing or unsafe.
uint8_t* LoadShapes(const char* path) {
  uint8_t* f = SHAPE_loadfilequiet(path, 0);
  // A file that fails the check is freed and reported just like a missing one, so callers have a
  // single case to handle.
  if (f && !SHAPE_checkfile(f, static_cast<size_t>(MEM_size(f)))) {
    MEM_free(f);
    return nullptr;
  }
  return f;
}
uint8_t* LoadArchiveShapes(const char* archive, const char* name) {
  auto* f = static_cast<uint8_t*>(ReadyViv_LoadFile(archive, name, 0));
  if (f && !SHAPE_checkfile(f, static_cast<size_t>(MEM_size(f)))) {
    MEM_free(f);
    return nullptr;
  }
  return f;
}

// The skin's eight colour records are the paint's tints byte for byte: hue, saturation, top
// value, contrast, input offset, output offset; the eighth paints the body.
static_assert(sizeof(Parts_tCar::mSkinColours) == 8 * sizeof(Texture_tTint));

// Where the picture stands in a file made by OnePictureFile.
constexpr size_t kOnePictureAt = 24;

// A shape file holding one unpacked picture: one directory entry of `name` (its four bytes as they
// stand in a directory), then the picture, its attachments left behind. Empty for a picture with
// no pixels.
std::vector<uint8_t> OnePictureFile(const uint8_t* picture, const void* version, uint32_t name) {
  const int32_t bytes = SHAPE_datasize(picture);
  // The picture's header takes 16 bytes, so anything no larger holds no pixels.
  if (bytes <= 16) return {};
  constexpr size_t kAt = kOnePictureAt;
  std::vector<uint8_t> out(kAt + static_cast<size_t>(bytes), 0);
  auto le = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The layout is the tag, total size, entry count, version, then one directory entry of name and
  // offset, 24 bytes in all, followed by the picture. A 4 by 4 picture of 32 bits takes 16 + 64
  // bytes, which makes a file of 104.
  std::memcpy(out.data(), "SHPI", 4);
  le(4, static_cast<uint32_t>(out.size()));
  le(8, 1);
  std::memcpy(out.data() + 12, version, 4);
  le(16, name);
  le(20, kAt);
  std::memcpy(out.data() + kAt, picture, static_cast<size_t>(bytes));
  // The attachments were not copied, so the copied header's link to them is cleared.
  tShapeView{out.data() + kAt}.setNext(0);
  return out;
}

// Shape `index` of a loaded shape file repainted in the car's skin colours, as a shape file of its
// own the texture makers read like the original (same name, same shape). Empty when the shape is
// not a 32-bit picture: only those carry the marked alphas, the rest are used as they stand.
std::vector<uint8_t> PaintedShapeFile(uint8_t* file, int32_t index, const Parts_tCar* car) {
  uint8_t* shape = SHAPE_at(file, index);
  uint32_t name = 0;
  if (!shape || !SHAPE_getname(file, index, &name)) return {};
  // May hand back the shape itself when there is nothing to unpack. That is why the end of this
  // function frees the result only if it is a different block.
  uint8_t* flat = SHAPE_unpack(shape);
  if (!flat) return {};
  std::vector<uint8_t> out;
  if (SHAPE_bpp(flat) == 32) out = OnePictureFile(flat, file + 12, name);
  if (!out.empty()) {
    constexpr size_t kAt = kOnePictureAt;
    out[kAt] &= 0x7F;
    Texture_tTint tints[8];
    std::memcpy(tints, car->mSkinColours, sizeof tints);
    Texture_TintPicture(out.data() + kAt, tints);
  }
  if (flat != shape) MEM_free(flat);
  return out;
}

}  // namespace

// Loads the dashboard model and the dash, skin and gloss textures, then puts them on the model
// pages. Returns 1, or 0 with a message when the car ends up without a skin. The body model must
// already be loaded to receive its pages.
int Parts_LoadBodyTextures(Parts_tCar* car, int32_t textureSize, int32_t withDash, int32_t mirrored, int32_t fourShape,
                           char* error, size_t errorSize) {
  Mrc_FreeModel(static_cast<Mrc_tModel*>(car->mDash));
  car->mDash = nullptr;
  std::fill(std::begin(car->mBodyTexSet), std::end(car->mBodyTexSet), nullptr);
  car->mBodyTexSetCount = 0;
  const char* body = Parts_GetBodyFile(car);
  const char* skins = Paths_GetPath(kSkinsFolder);
  char path[512];
  // The body's own textures in the format the driver offers, each a texture of its own.
  const int32_t format = Parts_BodyTextureFormat();
  auto bodyTexture = [format](uint8_t* file, int32_t index, int32_t size) {
    // The fallback asks for a new texture rather than a cached one, so either way the result
    // belongs to the car.
    return gMakeBodyTexture && format ? gMakeBodyTexture(file, index, size, format) : Parts_ShapeTexture(file, index, 1);
  };
  // The dashboard and a one-picture skin wear the skin's colours; a four-picture skin is used as it stands.
  auto paintedTexture = [&](uint8_t* file, int32_t index, int32_t size) {
    std::vector<uint8_t> painted = PaintedShapeFile(file, index, car);
    // The painted file holds just the one picture, so its index is 0 whatever the index was in the
    // source file.
    return painted.empty() ? bodyTexture(file, index, size) : bodyTexture(painted.data(), 0, size);
  };
  if (withDash && body && body[0]) {
    car->mDash = Parts_LoadModel(body, "dash", 0, mirrored, nullptr);
    if (car->mDash) {
      if (uint8_t* dash = LoadArchiveShapes(body, "dash.fsh")) {
        car->mDashTex = paintedTexture(dash, 0, textureSize);
        MEM_free(dash);
      }
    }
  }
  uint8_t* skin = nullptr;
  if (car->mSkinName[0]) {
    std::snprintf(path, sizeof path, "%s%s%s", skins, car->mSkinName, ".fsh");
    skin = LoadShapes(path);
  }
  // The skin is looked for first by name on disk, then in the body's archive, then as the default.
  // Only the last step clears the skin name, which makes Parts_GlossFileNames return 0, so a
  // default skin gets no gloss.
  if (!skin && body && body[0]) skin = LoadArchiveShapes(body, "part.fsh");
  if (!skin) {
    std::snprintf(path, sizeof path, "%s%s%s", skins, "default", ".fsh");
    skin = LoadShapes(path);
    car->mSkinName[0] = '\0';
  }
  const bool skinFound = skin != nullptr;
  if (skin) {
    if (fourShape) {
      // A file with fewer than four shapes fills only that many slots; the rest stay null from the
      // reset above.
      const int32_t n = std::min(4, SHAPE_count(skin));
      for (int32_t i = 0; i < n; ++i) car->mBodyTexSet[i] = bodyTexture(skin, i, textureSize);
      car->mBodyTexSetCount = n;
    } else {
      car->mBodyTex = paintedTexture(skin, 0, textureSize);
    }
    MEM_free(skin);
  }
  car->mGlossTex = nullptr;
  char gloss[2][256];
  const int32_t names = Parts_GlossFileNames(skins, car->mSkinName, gloss);
  for (int32_t i = 0; i < names && !car->mGlossTex; ++i) {
    if (uint8_t* g = LoadShapes(gloss[i])) {
      car->mGlossTex = bodyTexture(g, 0, 0);
      MEM_free(g);
    }
  }
  // In four-picture mode mBodyTex is the same texture as the first of the set, so the two fields
  // must not both be freed.
  if (car->mBodyTexSetCount > 0) car->mBodyTex = car->mBodyTexSet[0];
  // Without a texture maker (a program without a renderer) the skin's presence is what counts.
  const bool makesTextures = gMakeTexture || (gMakeBodyTexture && format);
  if (!skinFound || (makesTextures && !car->mBodyTex)) {
    // The original stopped the program here; a car without its skin fails its own load instead.
    if (error && errorSize)
      std::snprintf(error, errorSize, "Internal Error#%d %s(%d) car:%s\nID:%d BPT:%d SKIN:%d", 1, "parts", 0, car->mName,
                    static_cast<int>(car->mRef.instanceId), static_cast<int>(car->mRef.vehicleId),
                    static_cast<int>(car->mRef.skinId));
    return 0;
  }
  // Page 0 carries the picture and, on the body, page 1 the gloss. These pages only borrow the
  // car's textures.
  if (auto* dash = static_cast<Mrc_tModel*>(car->mDash)) dash->pages[0] = car->mDashTex;
  if (auto* m = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car))) {
    m->pages[0] = car->mBodyTex;
    m->pages[1] = car->mGlossTex;
  }
  return 1;
}

namespace {

// The texture maker takes shapes from shape files: a file of this one shape, its pixels
// little-endian (5-6-5 in two bytes, ARGB in four).
template <typename Pixel>
tDtexTexture* PictureFileTexture(int32_t width, int32_t height, const Pixel* pixels, const char tag[4]) {
  // The limit of 1024 a side also keeps the sizes computed below well within 32 bits.
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !pixels) return nullptr;
  constexpr size_t bytes = sizeof(Pixel);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // 24 bytes of file header and directory, 16 of shape header, then the pixels: an 8 by 8 ARGB
  // picture makes 40 + 256 = 296 bytes.
  const size_t shapeAt = 24, size = shapeAt + 16 + bytes * count;
  std::vector<uint8_t> f(size, 0);
  auto le = [&](size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(f.data(), "SHPI", 4);
  le(4, static_cast<uint32_t>(size), 4);
  le(8, 1, 4);
  std::memcpy(f.data() + 12, "G315", 4);
  std::memcpy(f.data() + 16, tag, 4);
  le(20, static_cast<uint32_t>(shapeAt), 4);
  SHAPE_setheader(f.data() + shapeAt, SHAPE_typeforbpp(static_cast<int32_t>(8 * bytes)), width, height);
  for (size_t i = 0; i < count; ++i) le(shapeAt + 16 + bytes * i, pixels[i], bytes);
  // Must ask for a new texture: each picture of a kind carries the same tag as its name, so the
  // cache would return an earlier picture in its place.
  return Parts_ShapeTexture(f.data(), 0, 1);
}

}  // namespace

tDtexTexture* Parts_PictureTexture(int32_t width, int32_t height, const uint32_t* pixels) {
  return PictureFileTexture(width, height, pixels, "pict");
}

tDtexTexture* Parts_PictureTexture(int32_t width, int32_t height, const uint16_t* pixels) {
  return PictureFileTexture(width, height, pixels, "plat");
}

void Parts_MakeDriverTexture(Parts_tCar* car, int32_t size) {
  if (!car) return;
  Mrc_tModel* model = ModelOf(Parts_FindInfo(car, kAptDriver));
  // Only a seated driver shows his picture.
  if (!model) return;
  uint8_t* picture = Quelm_MakeDriverTexture(&car->mRef);
  if (!picture) return;
  // The texture makers take shapes from shape files: a file of this one picture.
  uint32_t drvr;
  // Copied as bytes so that the tag stands in the file's directory in reading order.
  std::memcpy(&drvr, "drvr", 4);
  std::vector<uint8_t> file = OnePictureFile(picture, "G315", drvr);
  MEM_free(picture);
  if (file.empty()) return;
  // The old texture goes only once the new picture is ready; the early returns above leave it in
  // place.
  Parts_FreeTexture(car->mDriverTex);
  car->mDriverTex = gMakeBodyTexture ? gMakeBodyTexture(file.data(), 0, size, 0) : Parts_ShapeTexture(file.data(), 0, 1);
  model->pages[0] = car->mDriverTex;
}

uint32_t Parts_SkinColour(const Parts_tCar* car, int32_t record, uint32_t alpha) {
  // A missing car or a record outside 0 to 7 gives black with the asked alpha: 0x7F yields
  // 0x7F000000.
  if (!car || record < 0 || record >= 8) return alpha << 24;
  // A record paints a texel's brightness through its tint table: the record's own colour is the
  // one it gives the brightest texel, so that a paint capped or offset by its record shows so here.
  Texture_tTint tint;
  std::memcpy(&tint, car->mSkinColours + sizeof tint * static_cast<size_t>(record), sizeof tint);
  return (Texture_TintColour(255, &tint) & 0xFFFFFFu) | (alpha << 24);
}

void Parts_MakeSpoilerTexture(Parts_tCar* car, int32_t) {
  if (!car) return;
  // The body's paint, half see-through, on the spoiler's own model.
  uint32_t pixels[8 * 8];
  std::fill(std::begin(pixels), std::end(pixels), Parts_SkinColour(car, kBodySkinRecord, 0x7F));
  Parts_FreeTexture(car->mSpoilerTex);
  car->mSpoilerTex = Parts_PictureTexture(8, 8, pixels);
  // The texture is made and kept by the car even when it has no rear spoiler to wear it.
  if (Mrc_tModel* m = ModelOf(Parts_FindInfo(car, kAptRearSpoiler))) m->pages[0] = car->mSpoilerTex;
}

namespace {

// Stricter than FindAtPosition: the record must also name an archive of its own, because the
// caller opens that file for its art.
tPartInfo* FirstModelledAt(Parts_tCar* car, uint32_t type, int32_t position) {
  for (tPartInfo* i = car->mParts; i; i = i->mNext)
    if (i->mPart.mAptId == type && i->mPosition == position && i->mModel && i->mFile[0] && i->mFile[0] != '.')
      return i;
  return nullptr;
}

}  // namespace

// Makes one texture per axle, for positions 1 and 2 in front and 3 and 4 behind. The art comes
// from the first position of the pair alone and is put on the rims and hub caps of both wheels.
void Parts_MakeRimTextures(Parts_tCar* car, int32_t) {
  if (!car) return;
  struct Axle {
    int32_t first, second;
    tDtexTexture** texture;
  } axles[] = {{1, 2, &car->mFrontRimTex}, {3, 4, &car->mRearRimTex}};
  for (const Axle& a : axles) {
    Parts_FreeTexture(*a.texture);
    *a.texture = nullptr;
    // The hub cap's art when the wheel has one, else the rim's.
    tPartInfo* from = FirstModelledAt(car, kAptHubCaps, a.first);
    if (!from) from = FirstModelledAt(car, kAptRim, a.first);
    if (!from) continue;
    auto* shapes = static_cast<uint8_t*>(ReadyViv_LoadFile(from->mFile, "part.fsh", 0));
    if (shapes && SHAPE_checkfile(shapes, static_cast<size_t>(MEM_size(shapes))) && SHAPE_count(shapes) > 0)
      *a.texture = Parts_ShapeTexture(shapes, 0, 1);
    if (shapes) MEM_free(shapes);
    if (!*a.texture) continue;
    for (tPartInfo* i = car->mParts; i; i = i->mNext)
      if ((i->mPart.mAptId == kAptRim || i->mPart.mAptId == kAptHubCaps) &&
          (i->mPosition == a.first || i->mPosition == a.second) && i->mModel)
        ModelOf(i)->pages[0] = *a.texture;
  }
}

void Parts_LoadDecalTexture(Parts_tCar* car, int32_t) {
  if (!car || car->mRef.clubDecalId == 0) return;
  char file[512], shape[8];
  // The number's hundreds choose the file and the rest the shape: 1234 reads shape "cb34" from
  // "Club12.fsh". A number of 0 means no decal.
  std::snprintf(file, sizeof file, "%sClub%d.fsh", Paths_GetPath(kGameArtFolder), car->mRef.clubDecalId / 100);
  std::snprintf(shape, sizeof shape, "cb%02d", car->mRef.clubDecalId % 100);
  uint8_t* f = LoadShapes(file);
  if (!f) return;
  for (int32_t i = 0; i < SHAPE_count(f); ++i) {
    uint32_t name = 0;
    char text[5] = {};
    if (!SHAPE_getname(f, i, &name)) continue;
    // The name holds its first character in the lowest byte; the fifth byte of the text stays zero
    // to end the string.
    for (int k = 0; k < 4; ++k) text[k] = static_cast<char>(name >> (8 * k));
    if (std::strcmp(text, shape) != 0) continue;
    Parts_SetDecalTexture(car, Parts_ShapeTexture(f, i, 1));
    break;
  }
  MEM_free(f);
}

void Parts_SetDecalTexture(Parts_tCar* car, tDtexTexture* texture) {
  if (!car) return;
  // The car takes ownership of the texture. Setting the one it already has must not free it.
  if (car->mDecalTex != texture) Parts_FreeTexture(car->mDecalTex);
  car->mDecalTex = texture;
}

namespace {

// Moves every part and point of a model by d.
void MoveModel(Mrc_tModel* m, const tVector3& d) {
  for (int32_t p = 0; p < m->partCount; ++p) {
    const tVector3 v = Mrc_PartPosition(m, p);
    SetPartPosition(m, p, {v.x + d.x, v.y + d.y, v.z + d.z});
  }
  for (int32_t i = 0; i < m->dummyCount; ++i) {
    tVector3 v = Mrc_DummyPosition(m, i);
    v = {v.x + d.x, v.y + d.y, v.z + d.z};
    std::memcpy(m->image + kFceOffDummyPositions + 12 * i, &v, sizeof v);
  }
}

// Unlike FirstModelledAt it asks only for a model, since the fitting does not open the part's
// file.
tPartInfo* FindAtPosition(Parts_tCar* car, uint32_t type, int32_t position) {
  for (tPartInfo* i = car->mParts; i; i = i->mNext)
    if (i->mPart.mAptId == type && i->mPosition == position && i->mModel) return i;
  return nullptr;
}

// The tyre of a wheel position sizes its tyre, rim and hub cap models.
void FitWheel(Parts_tCar* car, int32_t position) {
  tPartInfo* tire = FindAtPosition(car, kAptTire, position);
  if (!tire || tire->mValueCount == 0) return;
  const float width = tire->mPhysValues[0], aspect = tire->mPhysValues[1], rim = tire->mPhysValues[2];
  // Width is in millimetres, aspect in percent and rim in inches; the result is in metres. For
  // 205, 50 and 16 the two sidewalls add 0.205 to a rim of 0.4064, and half of that is a radius of
  // about 0.306.
  const float r = (aspect * 0.01f * width * 0.001f * 2.0f + rim * 0.0254f) * 0.5f;
  const float w = width * 0.001f;
  if (r == 0.0f || w == 0.0f) return;
  // Parts sink only for a radius above 0.37: one of 0.40 lowers them by 0.03. The inward step has
  // a sign: a tyre 0.205 wide gives -0.025, which moves the wheel outwards.
  const float lower = std::max(0.0f, r - 0.37f), inward = w - 0.23f;
  Mrc_tModel* tm = ModelOf(tire);
  tVector3 size{};
  bool sized = false;
  for (int32_t p = 0; p < tm->partCount && !sized; ++p) {
    char buffer[kFceNameSize + 1];
    // The tyre is measured on its first ":PH" mesh that yields extents; without one the wheel
    // keeps its modelled size.
    if (std::strstr(PartsModel_PartName(tm, p, buffer), ":PH")) sized = Mrc_GetPartHalfExtents(tm, p, &size) != 0;
  }
  const float h = std::max(size.y, size.z);
  if (!sized || h == 0.0f || size.x == 0.0f) return;
  // The extent is half the mesh's width, hence the doubling, while the radius compares directly
  // with half the height.
  const float heightScale = r / h, widthScale = w / (2.0f * size.x);
  // Rim and hub cap take the tyre's scales, so the three keep fitting together.
  for (uint32_t type : {kAptTire, kAptRim, kAptHubCaps}) {
    tPartInfo* i = FindAtPosition(car, type, position);
    if (!i) continue;
    Mrc_tModel* m = ModelOf(i);
    for (int32_t p = 0; p < m->partCount; ++p) {
      const tVector3 v = Mrc_PartPosition(m, p);
      // Towards the centre line, whichever side the part stands on.
      SetPartPosition(m, p, {v.x < 0.0f ? v.x + inward : v.x - inward, v.y - lower, v.z});
      Mrc_ScalePart(m, p, widthScale, heightScale, heightScale);
    }
  }
}

}  // namespace

// Sizes the wheels, centres the car on its drawn bounds, then seats the dashboard and raises the
// driver. It needs the level 0 list. The positions are changed in place and the wheel and driver
// offsets add up, so it is meant to run once per load.
void Parts_FitModels(Parts_tCar* car, tVector3* halfSize) {
  if (halfSize) *halfSize = {0, 0, 0};
  if (!car) return;
  for (int32_t position : {1, 2, 4, 3}) FitWheel(car, position);
  // The bounds of what level 0 draws; a right-side part stands mirrored and is drawn mirrored back.
  tVector3 lo{}, hi{};
  bool any = false;
  for (const Parts_tRenderEntry* e = Parts_GetRenderList(car, 0); e; e = e->next) {
    tVector3 a, b;
    if (!Mrc_GetPartBounds(static_cast<const Mrc_tModel*>(e->model), e->partIndex, &a, &b, 0)) continue;
    if (e->flags & kRenderRightSide) {
      // Mirroring swaps the ends as well as the signs: 0.5 to 0.9 becomes -0.9 to -0.5, so the old
      // minimum is kept for the maximum.
      const float ax = a.x;
      a.x = -b.x;
      b.x = -ax;
    }
    // The first part starts the box; otherwise the zeros it was initialised with would stretch it
    // to the origin.
    if (!any) lo = a, hi = b, any = true;
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  }
  if (!any) return;
  const tVector3 centre = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
  // Each model once; a model whose parts stand mirrored moves the other way across.
  std::vector<const Mrc_tModel*> moved;
  // Goes by models, not list entries, because a model with several drawn parts would otherwise be
  // moved once for each.
  for (tPartInfo* i = car->mParts; i; i = i->mNext) {
    Mrc_tModel* m = ModelOf(i);
    if (!m || std::find(moved.begin(), moved.end(), m) != moved.end()) continue;
    moved.push_back(m);
    bool right = false;
    for (const Parts_tRenderEntry* e = Parts_GetRenderList(car, 0); e && !right; e = e->next)
      right = e->model == m && (e->flags & kRenderRightSide);
    MoveModel(m, {right ? centre.x : -centre.x, -centre.y, -centre.z});
  }
  // The dashboard stands in front of the driver: its steering wheel ("_W") is brought just above
  // the seated driver's own position, before the driver is raised for a full roof.
  if (auto* dash = static_cast<Mrc_tModel*>(car->mDash)) {
    const Parts_tRenderEntry* driver = Parts_GetRenderList(car, 0);
    while (driver && driver->order != 17) driver = driver->next;
    int32_t w = -1;
    for (int32_t p = 0; p < dash->partCount && w < 0; ++p) {
      char buffer[kFceNameSize + 1];
      if (std::strstr(PartsModel_PartName(dash, p, buffer), "_W")) w = p;
    }
    if (driver && w >= 0) {
      const tVector3 seat = Mrc_PartPosition(static_cast<const Mrc_tModel*>(driver->model), driver->partIndex);
      const tVector3 from = Mrc_PartPosition(dash, w);
      // The dashboard is not in the part chain, so the centring above did not move it. It is
      // placed from the driver's centred position instead.
      MoveModel(dash, {seat.x - from.x, seat.y + 0.05f - from.y, seat.z - from.z});
    }
  }
  // The driver, his head and the steering wheel sit a little higher under a full roof.
  if (!(car->mBodyFlags & kBodyTopChop))
    for (const Parts_tRenderEntry* e = Parts_GetRenderList(car, 0); e; e = e->next)
      if (e->order >= 16 && e->order <= 18) {
        auto* m = static_cast<Mrc_tModel*>(e->model);
        const tVector3 v = Mrc_PartPosition(m, e->partIndex);
        SetPartPosition(m, e->partIndex, {v.x, v.y + 0.05f, v.z});
      }
  car->mHalfSize = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  if (halfSize) *halfSize = car->mHalfSize;
}

// Returns the body model, which stays owned by the car's records, or null when the chain, chassis,
// body model or skin is missing. Models loaded before a failure stay on the car.
Mrc_tModel* Parts_Assemble(Parts_tCar* car, int32_t textureSize, int32_t, int32_t withDash, int32_t withDetail,
                           int32_t mirrored, int32_t fourShape, char* error, size_t errorSize) {
  if (!car || !car->mParts) return nullptr;
  if (!Parts_FindInfo(car, kAptChassis)) return nullptr;
  // Engine-bay parts that come with every car take the stock models.
  static const struct { uint32_t type; const char* name; } kDefaults[] = {
      {kAptCarburetor, "carbsing"}, {kAptEngineBlock, "engine"}, {kAptIntake, "manising"},
      {kAptValveTrain, "valvev8"},  {kAptAirScoop, "scooprec"},  {kAptAirCleaner, "airstd"},
      {kAptBlower, "blowsmal"},     {kAptTire, "TIREBLAC"},      {kAptRim, "rim00"}};
  for (const auto& d : kDefaults) {
    tPartInfo* i = Parts_FindInfo(car, d.type);
    // Fills in only a record that has no file yet and whose first physical value is not zero.
    if (!i || i->mFile[0] || i->mPhys[0] == 0.0f) continue;
    // With the code set as well, Parts_LoadModels first looks for the part in the body's archive
    // under this name, then in the stock archive.
    std::snprintf(i->mCode, sizeof i->mCode, "%s", d.name);
    std::snprintf(i->mFile, sizeof i->mFile, "%s%s.viv", Paths_GetPath(kPartArtFolder), d.name);
  }
  // Must come before loading, so that an added driver gets his model along with the rest.
  if (!Parts_FindInfo(car, kAptDriver)) Parts_AddDriverInfo(car);
  Parts_LoadModels(car, withDetail, mirrored);
  if (!Parts_GetBodyModel(car)) {
    if (error && errorSize) std::snprintf(error, errorSize, "car:%s has no body model", car->mName);
    return nullptr;
  }
  {
    // The car widget's loader thread assembles while the main thread draws: the textures are made,
    // and the paint's shared tint table used, under the driver's lock.
    struct DriverLock {
      DriverLock() { Draw_Lock(); }
      ~DriverLock() { Draw_Unlock(); }
      DriverLock(const DriverLock&) = delete;
      DriverLock& operator=(const DriverLock&) = delete;
    } lock;
    if (!Parts_LoadBodyTextures(car, textureSize, withDash, mirrored, fourShape, error, errorSize)) return nullptr;
    Parts_MakeDriverTexture(car, textureSize / 2);
    Parts_MakeRimTextures(car, 64);
    Parts_MakeSpoilerTexture(car, 8);
    Parts_LoadDecalTexture(car, textureSize);
    car->mBodyColour = Parts_SkinColour(car, kBodySkinRecord, 0xFF);
  }
  Parts_ComputeBodyFlags(car);
  Parts_RenameEngineBayPoints(car);
  // Level 0 comes first because WalkPoints carries the nested attachment points along only then.
  // Lists that already exist are kept.
  for (int32_t l = 0; l < 4; ++l)
    if (!car->mRenderList[l]) car->mRenderList[l] = Parts_BuildRenderList(car, l);
  Parts_FitModels(car, nullptr);
  auto* body = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car));
  // The race car's rigid box is the fitted car's.
  body->halfExtents = car->mHalfSize;
  Mrc_SetModelColour(body, car->mBodyColour);
  return body;
}

// Dents each part of the body around the impact and returns the parts' results combined bit by
// bit, or 0 without a body.
uint32_t Parts_DeformBody(Cars_tCar* car, const tVector3& impact, float strength, float radius) {
  auto* body = car && car->parts ? static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts)) : nullptr;
  if (!body) return 0;
  // The dented decal groups gather in the live damage summary's last word (little-endian).
  uint8_t* word = car->parts->mDamageLive + sizeof car->parts->mDamageLive - 4;
  // Put together byte by byte, so the host's byte order does not matter. The top byte is widened
  // first, as shifting it by 24 as an int could overflow.
  uint32_t groups = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
  uint32_t result = 0;
  // The same lock that loading and freeing take, so the models cannot be changed by those while
  // they are being dented.
  Parts_LockModels();
  for (int32_t p = 0; p < body->partCount; ++p)
    result |= static_cast<uint32_t>(Mrc_DamagePart(body, p, impact.x, impact.y, impact.z, strength, radius, 1, &groups));
  Parts_UnlockModels();
  // Stored back so that the next impact starts from the groups already dented: 0x102 is kept as
  // the bytes 02 01 00 00.
  for (int i = 0; i < 4; ++i) word[i] = static_cast<uint8_t>(groups >> (8 * i));
  return result;
}
