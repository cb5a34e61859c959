// Car assembly's model side: the render lists that say which part of which model the 3D car draws
// at each detail level and in which order, the body's optional sub-meshes chosen from the installed
// parts, the engine-bay point renames, the skin's gloss file names and the shape-texture cache
// that lets every part of one frame's loads share one texture per shape name.
#pragma once
#include <cstdint>

#include "mesh/fce.h"

struct Parts_tCar;
struct tDtexTexture;

// One entry of a render list (nine words on the original record; pointers full width here).
struct Parts_tRenderEntry {
  Parts_tRenderEntry* next;  // null on the last
  void* model;               // the Mrc_tModel that holds the part
  uint32_t reserved2;
  int16_t partIndex;
  int16_t reserved3;
  uint32_t flags;
  int32_t order;             // the list runs largest first
  uint32_t reserved[3];
};

// Render-entry flags besides the level bit (1 << level).
enum : uint32_t {
  kRenderRightSide = 0x40,
  kRenderAttached = 0x80,
  kRenderInterior = 128,
  kRenderRoof = 256,
  kRenderSteer = 384,
};

// Body flags (Parts_tCar::mBodyFlags): one bit per optional sub-mesh of the body model.
enum : uint32_t {
  kBodyHood = 0x1, kBodyHoodHole = 0x2, kBodyScoopLarge = 0x4, kBodyScoopSmall = 0x8, kBodyScoopFact = 0x10,
  kBodyTop = 0x20, kBodyTopChop = 0x40, kBodyConvertible = 0x80, kBodyRMirror = 0x100, kBodyLMirror = 0x200,
  kBodySkirt = 0x400, kBodyBumper = 0x800, kBodyFFender = 0x1000, kBodyRFender = 0x2000, kBodyBoards = 0x4000,
  kBodyChin = 0x8000, kBodyFirewall = 0x10000, kBodyCage = 0x20000, kBodyMaskKnown = 0x40000,
};

// A part's name as a terminated string (the slot holds at most 64 bytes, not always terminated).
const char* PartsModel_PartName(const Mrc_tModel* model, int32_t part, char out[kFceNameSize + 1]);
// The part ":H"/":M"/":S"/":T" + name at the level, or failing that at the nearest finer level;
// -1 when none.
int32_t PartsModel_FindAtLevel(const Mrc_tModel* model, const char* name, int32_t level);

// The sub-meshes the body model has at level 0, plus kBodyMaskKnown.
uint32_t Parts_AvailableBodyMask(const Mrc_tModel* body);
uint32_t Parts_ComputeBodyFlags(Parts_tCar* car);
void Parts_RenameEngineBayPoints(Parts_tCar* car);
// A new list for the level, sorted (stable) by order, largest first; null when it would be empty.
Parts_tRenderEntry* Parts_BuildRenderList(Parts_tCar* car, int32_t level);
// The level's list, or the nearest lower level's that has one; null when none.
const Parts_tRenderEntry* Parts_GetRenderList(const Parts_tCar* car, int32_t level);
// Fits the assembled models together: each wheel's tyre, rim and hub cap sized from the tyre's
// width, aspect and rim diameter (lowered and moved in for tyres past the stock size), then every
// model of the car moved so that the level-0 list's bounds are centred on the origin; the
// dashboard model (mDash), all its parts and points together, moved so that its part named with
// "_W" stands 0.05 above the driver's seated position (left where it is without a driver or such a
// part); the cockpit's driver and steering wheel are raised a little unless the top is chopped. The half
// size of those bounds in *halfSize and the car's mHalfSize.
void Parts_FitModels(Parts_tCar* car, tVector3* halfSize);
void Parts_FreeRenderLists(Parts_tCar* car);

// The skin's gloss files to try, in order: "<skin>g.fsh", then "<first five of skin>ting.fsh" for
// a skin name longer than 3 characters. Returns how many names were written (0 without a skin).
int32_t Parts_GlossFileNames(const char* folder, const char* skin, char names[2][256]);

// The shape-texture cache: 200 entries of {name, texture}. A shape whose name was met since the
// last frame end shares that texture; a full cache answers the first entry's. The count goes back
// to 0 at every frame end; the textures stay with the models that use them, each given back when
// the last model slot holding it is freed (Parts_ReleaseShapeTexture).
constexpr int32_t kPartsCacheSize = 200;
using Parts_tMakeTexture = tDtexTexture* (*)(uint8_t* shapeFile, int32_t index);
using Parts_tFreeTexture = void (*)(tDtexTexture* texture);
// The texture maker (null: none made), and what gives back the textures it made (null: the
// renderer's texture release, under its driver lock); tests put their own.
void Parts_SetTextureMaker(Parts_tMakeTexture make, Parts_tFreeTexture release = nullptr);
// A car's texture given back through the maker's release.
void Parts_FreeTexture(tDtexTexture* texture);
// The maker of the body's own textures (skin, gloss, dashboard): shape `index` of a shape file
// converted in the driver format `format` to a square of side `size` (0: the shape's own size).
// Null (the default): they are made by the part texture maker, in the format it chooses. What it
// makes goes back through the part maker's release.
using Parts_tMakeBodyTexture = tDtexTexture* (*)(uint8_t* shapeFile, int32_t index, int32_t size, int32_t format);
void Parts_SetBodyTextureMaker(Parts_tMakeBodyTexture make);
// The driver format of the body's textures: 3 (1-5-5-5) when the driver's capability word of
// format 3 has its first bit, else 7 (4-4-4-4) when format 7's has; 0 without a driver. A driver
// offering neither is the fatal report "Cannot support texture type" (0 when the report returns).
int32_t Parts_BodyTextureFormat();
tDtexTexture* Parts_ShapeTexture(uint8_t* shapeFile, int32_t index, int32_t alwaysNew);
int32_t Parts_CacheCount();
// One model slot lets go of a texture the cache handed out (alwaysNew 0); the last one frees it.
// A texture the cache did not hand out is left alone.
void Parts_ReleaseShapeTexture(tDtexTexture* texture);
// How many slots hold a texture the cache handed out (0: none, or not one of the cache's).
int32_t Parts_CacheHolds(tDtexTexture* texture);
void Parts_CacheEndFrame();

// ---- Loading ----

// One .fce model "<name>.fce" of an archive, under the model lock: prepared for drawing, mirrored
// in x when asked, with its level-of-detail files when asked. With `check`, the whole archive is
// read and its CRC-32 stored there (the body's check value). Null when the archive, the file or
// its contents are refused: the caller's part then goes without a model.
Mrc_tModel* Parts_LoadModel(const char* archive, const char* name, int32_t withDetail, int32_t mirrored, uint32_t* check);
// Models and part textures of every record that has an archive and no model yet. A variant name
// (a file beginning with '.') names no archive and loads nothing.
void Parts_LoadModels(Parts_tCar* car, int32_t withDetail, int32_t mirrored);
// Frees every record's model (under the model lock) and the render lists.
void Parts_FreeModels(Parts_tCar* car);

// Skin, gloss and dashboard: the skin file "<skins><skin>.fsh", else the body archive's "part.fsh",
// else "<skins>default.fsh" (the skin name then cleared); the gloss from Parts_GlossFileNames;
// the dashboard "dash" model and "dash.fsh" from the body archive. 1 when the car has its body
// texture; 0 without one, with the internal error text (car name, car id, vehicle id, skin id) in
// `error` when given.
int Parts_LoadBodyTextures(Parts_tCar* car, int32_t textureSize, int32_t withDash, int32_t mirrored, int32_t fourShape,
                           char* error, size_t errorSize);
// A texture of a 32-bit ARGB picture through the texture maker (null without one or for a bad size).
tDtexTexture* Parts_PictureTexture(int32_t width, int32_t height, const uint32_t* pixels);
// The same of a 5-6-5 picture (the plates' race atlas).
tDtexTexture* Parts_PictureTexture(int32_t width, int32_t height, const uint16_t* pixels);
// The colour textures: the spoiler's 8 x 8 of the paint at half alpha on the rear spoiler's model;
// each axle's rim texture, shape 0 of the "part.fsh" of its first wheel's hub cap (else rim),
// on the rims and hub caps of both its wheels; the club decal (mDecalTex) from the game art's
// "Club<id / 100>.fsh", shape "cb<id mod 100>", for a car reference with a decal id. Art that is
// missing leaves the texture unset.
void Parts_MakeSpoilerTexture(Parts_tCar* car, int32_t size);
// The driver's picture in the car reference's look (its model's colour template, else a small
// picture of its colours) on the driver record's model, made at `size` (half the car's texture
// size): mDriverTex.
void Parts_MakeDriverTexture(Parts_tCar* car, int32_t size);
// The skin's eighth colour record paints the body: the body colour, the spoiler and the map's
// markers are its colour.
constexpr int32_t kBodySkinRecord = 7;
// The colour skin record `record` (0..7) paints the brightest texel, with `alpha` as its top byte.
// Uses the paint's shared tint table: under the driver's lock off the main thread.
uint32_t Parts_SkinColour(const Parts_tCar* car, int32_t record, uint32_t alpha);
void Parts_MakeRimTextures(Parts_tCar* car, int32_t size);
void Parts_LoadDecalTexture(Parts_tCar* car, int32_t size);
// Replaces the decal texture, giving the old one back.
void Parts_SetDecalTexture(Parts_tCar* car, tDtexTexture* texture);
// Loads, textures and lists a car whose part chain is loaded: default engine-bay models, models,
// textures, body flags, engine-bay renames and a render list per level. The body model, or null
// (the reason in `error` when given).
Mrc_tModel* Parts_Assemble(Parts_tCar* car, int32_t textureSize, int32_t spare, int32_t withDash, int32_t withDetail,
                           int32_t mirrored, int32_t fourShape, char* error = nullptr, size_t errorSize = 0);

// An impact on a race car's body (the point in the body model's axes): every part of the body
// model dented within `radius` up to `strength` (0..1) by the mesh renderer's deformation, the
// dented decal groups added to the live damage summary's last word. The OR of the parts' results
// (kMrcDamageMarked, kMrcDamageMoved, kMrcDamageBroken); 0 for a car without a body model.
struct Cars_tCar;
uint32_t Parts_DeformBody(Cars_tCar* car, const tVector3& impact, float strength, float radius);
