/*
 * Puts an animated 3D figure on a page and colours it for an avatar. SetAnimation loads a
 * definition and places a figure with it; ticks advance the figure, and Paint draws it over the
 * widget's image through gFeCamera. An avatar turns a model number into a SetAnimation call when
 * the figure must change, then ApplySkin writes its four colours into the definition's texture.
 * FreeAnimation raises a serial, so data kept for one figure is not used for the next.
 */
#include "frontend/vanim.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "cars/drivermodels.h"
#include "frontend/vcamera.h"
#include "graphics/loadshp.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/texture.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/sceneanim.h"

namespace {

enum : int32_t { kSetOk = 0, kSetNoName = 2, kSetFailed = 6 };
constexpr int32_t kSysIs3D = 1;
constexpr int32_t kTextureFormat32 = 7;

const GValueName kAvatarFlags[] = {
    {"VAF_SECONDARYANIM", 0, VAF_SECONDARYANIM}, {"VAF_RANDOMANIM", 0, VAF_RANDOMANIM}, {nullptr, 0, 0}};

tVector3 Vec(const GVector& v) { return {v.x, v.y, v.z}; }

// Built byte by byte because the persona record's words start at offsets such as 6 and 10, where a
// direct 32-bit read could be misaligned.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The figure's light and colours from the widget.
void Light(AnimFigure* f, const VAnim& w) {
  f->SetLightColour(w.mColor);
  f->lightGiven = 1;
  f->lightDirection = Vec(w.mLightNormal);
  f->ambient = w.mLightLevel;
  f->addedColour = w.mAmbientLight | 0xFF000000u;
  f->heading = w.mHeading;
}

int32_t gRandomOrder[VAvatar::kRandomModels];
int32_t gLivingAvatars = 0;

}  // namespace

// ---------------------------------------------------------------- VAnim

VAnim::VAnim(GUI* parent) : GImage(parent) { mLightNormal = GVector(0.0f, 1.0f, 0.0f); }

VAnim::~VAnim() { FreeAnimation(); }

int VAnim::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAnim") == 0) return 1;
  return GImage::IsA(name);
}

int VAnim::Load(GPropertyFile& file) {
  file.ReadString("VAnim.mFileName", mFileName, GString());
  file.ReadVector("VAnim.mPos", mPos, GVector());
  file.ReadFloat("VAnim.mHeading", mHeading, 0.0f);
  file.ReadVector("VAnim.mLightNormal", mLightNormal, GVector());
  // A normal of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero vector cannot be divided
  // by its length, so it becomes (0, 1, 0).
  const float length = std::sqrt(mLightNormal.x * mLightNormal.x + mLightNormal.y * mLightNormal.y +
                                 mLightNormal.z * mLightNormal.z);
  if (length > 0.0f)
    mLightNormal = GVector(mLightNormal.x / length, mLightNormal.y / length, mLightNormal.z / length);
  else
    mLightNormal = GVector(0.0f, 1.0f, 0.0f);
  file.ReadFloat("VAnim.mLightLevel", mLightLevel, 0.0f);
  file.ReadColor("VAnim.mAmbientLight", mAmbientLight, 0);
  return GImage::Load(file);
}

int VAnim::Save(GPropertyFile& file) {
  file.WriteString("VAnim.mFileName", mFileName.GetText() ? mFileName.GetText() : "", "");
  file.WriteVector("VAnim.mPos", mPos, 2, GVector());
  file.WriteFloat("VAnim.mHeading", mHeading, 2, 0.0f);
  file.WriteVector("VAnim.mLightNormal", mLightNormal, 2, GVector());
  file.WriteFloat("VAnim.mLightLevel", mLightLevel, 2, 0.0f);
  file.WriteColor("VAnim.mAmbientLight", mAmbientLight, 0);
  return GImage::Save(file);
}

// The serial goes up even when there is nothing to free. The figure is deleted before the
// definition it was placed with.
void VAnim::FreeAnimation() {
  ++mFigureSerial;
  delete mFigure;
  mFigure = nullptr;
  if (mDef) BamDef_FreeOwned(&mDef);
}

// An empty name leaves the present figure alone; past that test the old figure goes even if the
// load then fails. The extension is looked for in either case, so "Dance.DEF" is kept and "dance"
// becomes "dance.def".
int32_t VAnim::SetAnimation(const GString& name) {
  const char* given = name.GetText();
  if (!given || !*given) return kSetNoName;
  GString file(given);
  if (!strcasestr(given, ".def")) file = GString((std::string(given) + ".def").c_str());
  FreeAnimation();
  if (!BamDef_LoadOwned(&mDef, file.GetText()) || !mDef) return kSetFailed;
  mFigure = new AnimFigure;
  const tVector3 at = Vec(mPos);
  mFigure->Place(mDef, &at, mHeading, 1, 0xFFFFFFFFu, 0, nullptr, 0.25f, (mStyle & GS_HIDE) ? 1 : 0);
  Light(mFigure, *this);
  mFileName = file;
  return kSetOk;
}

int VAnim::InitParts() {
  if (mFileName.GetLength() > 0) SetAnimation(mFileName);
  return GImage::InitParts();
}

void VAnim::ReleaseParts() {
  FreeAnimation();
  GImage::ReleaseParts();
}

void VAnim::OnTick(int32_t elapsed) {
  if (mFigure) {
    if (!(mAnimState & kAnimPaused)) mFigure->AdvanceTime(GTicksToSeconds(elapsed));
    mFigure->hidden = (mStyle & GS_HIDE) ? 1 : 0;
  }
  GImage::OnTick(elapsed);
}

void VAnim::Paint(GSystem* system) {
  GImage::Paint(system);
  if (!mFigure || !system->Command(kSysIs3D, 0, 0)) return;
  // Light, heading and position are read from the widget at each paint, so a changed field shows
  // without a reload.
  Light(mFigure, *this);
  const tVector3 at = Vec(mPos);
  mFigure->SetPosition(&at);
  // The camera's transform is the view: its matrix is the view's transposed orientation.
  tRenderView view;
  view.position = gFeCamera.position;
  view.transposed = gFeCamera.matrix;
  MATRIX_transpose(&gFeCamera.matrix, &view.orientation);
  view.translation = gFeCamera.translation;
  Draw_SetSceneStates();
  SceneAnim_ResetRenderList();
  mFigure->Draw(&view, 1.0f, 1.0f);
  Draw_SetFlatStates();
}

// ---------------------------------------------------------------- VAvatar

VAvatar::VAvatar(GUI* parent) : VAnim(parent) {
  // Shuffles only when no other avatar is alive, so the order stays fixed while avatars share it.
  // Swapping keeps each model in it exactly once.
  if (gLivingAvatars == 0) {
    for (int32_t i = 0; i < kRandomModels; ++i) gRandomOrder[i] = i;
    for (int pass = 0; pass < 3; ++pass)
      for (int32_t i = 0; i < kRandomModels; ++i) std::swap(gRandomOrder[i], gRandomOrder[MATH_rand() % kRandomModels]);
  }
  // Taken before the count goes up: the first avatar gets slot 0, the second 1, and with thirty
  // alive the next wraps to 0.
  mRandomSlot = gLivingAvatars % kRandomModels;
  ++gLivingAvatars;
}

VAvatar::~VAvatar() { --gLivingAvatars; }

const int32_t* VAvatar::RandomOrder() { return gRandomOrder; }
int32_t VAvatar::LivingCount() { return gLivingAvatars; }

int VAvatar::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAvatar") == 0) return 1;
  return VAnim::IsA(name);
}

int VAvatar::Load(GPropertyFile& file) {
  file.ReadFlags("VAvatar.mAvatarFlags", mAvatarFlags, kAvatarFlags, 0);
  return VAnim::Load(file);
}

int VAvatar::Save(GPropertyFile& file) {
  file.WriteFlags("VAvatar.mAvatarFlags", mAvatarFlags, kAvatarFlags, 0);
  return VAnim::Save(file);
}

int VAvatar::InitParts() {
  // An avatar's figure comes from its look alone, never from a file name.
  const int result = GImage::InitParts();
  if (mAvatarFlags & VAF_RANDOMANIM) {
    tCarRef look;
    Quelm_RandomColorSet(&look);
    SetAvatar(gRandomOrder[mRandomSlot], look.driverColours[0], look.driverColours[1], look.driverColours[2],
              look.driverColours[3]);
  }
  return result;
}

void VAvatar::OnTick(int32_t elapsed) { VAnim::OnTick(elapsed); }

int32_t VAvatar::SetAvatar(int32_t model, uint32_t skin, uint32_t hair, uint32_t shirt, uint32_t pants) {
  // Read unsigned: a peer's record may carry any word here.
  if (static_cast<uint32_t>(model) >= kDriverModelCount) return model;
  // A missing figure counts as a new model, so asking for the same model again retries a failed
  // load.
  const bool newModel = !Figure() || model != mModel;
  if (newModel) {
    const tDriverModel& row = gDriverModels[model];
    const char* name = (mAvatarFlags & VAF_SECONDARYANIM) && row.secondName ? row.secondName : row.modelName;
    if (name) SetAnimation(GString(name));
  }
  // Compared before the fields are overwritten. A newly loaded figure is skinned even for the same
  // look, as its texture has not had these colours yet.
  const bool changed = model != mModel || skin != mSkin || hair != mHair || shirt != mShirt || pants != mPants;
  mModel = model;
  mSkin = skin;
  mHair = hair;
  mShirt = shirt;
  mPants = pants;
  if (changed || newModel) ApplySkin();
  return model;
}

// Hair lies before skin in the record, so offset 14 is passed ahead of 10 to suit SetAvatar. The
// record must hold at least 26 bytes, as its last word starts at 22; null changes nothing and
// returns the current model.
int32_t VAvatar::SetFromPersonaRecord(const uint8_t* record) {
  if (!record) return mModel;
  return SetAvatar(static_cast<int32_t>(Le32(record + 6)), Le32(record + 14), Le32(record + 10), Le32(record + 18),
                   Le32(record + 22));
}

int32_t VAvatar::SetFromCarRef(const tCarRef& car) {
  return SetAvatar(static_cast<int32_t>(car.driverIndex), car.driverColours[0], car.driverColours[1],
                   car.driverColours[2], car.driverColours[3]);
}

// Tries the definition's own shape file first, then the generated driver texture, and puts the
// picture into the definition's texture.
void VAvatar::ApplySkin() {
  tBamDef* def = Definition();
  if (!Figure() || !def || !def->texture) return;
  tCarRef look;
  look.driverIndex = static_cast<uint32_t>(mModel);
  look.driverColours[0] = mSkin;
  look.driverColours[1] = mHair;
  look.driverColours[2] = mShirt;
  look.driverColours[3] = mPants;
  uint8_t* picture = nullptr;
  if (def->shapeFile[0]) {
    // With serial 1 after the first load this is 2, unlike the initial 0, so the file is
    // recoloured directly and nothing is kept. The second colouring finds 2 again and reads the
    // template; the third reuses it. A new figure raises the serial, which drops the old template
    // before it could be used for another shape.
    const uint32_t figure = FigureSerial() + 1;
    if (mSkinnedSerial != figure) {
      mTemplate.reset();
      mSkinnedSerial = figure;
      picture = Quelm_RecolorTexture(&look, def->shapeFile);
    } else {
      if (!mTemplate) {
        mTemplate = std::make_unique<tDriverTemplate>();
        Quelm_ReadTemplate(def->shapeFile, mTemplate.get());
      }
      // An unusable template stays empty and gives nothing, as reading it again would.
      picture = Quelm_RecolorTemplate(&look, *mTemplate);
    }
  }
  if (!picture) {
    picture = Quelm_MakeDriverTexture(&look);
    // The 8 x 8 picture is drawn with its rows the other way up: its two halves change places.
    if (picture && tShapeView{picture}.width() == 8) {
      uint8_t* pixels = tShapeView{picture}.pixels();
      // Holds 8 x 4 pixels of four bytes, 128 bytes; the first half must be saved before the
      // second is copied over it.
      uint8_t half[32 * 4];
      std::memcpy(half, pixels, sizeof half);
      std::memcpy(pixels, pixels + sizeof half, sizeof half);
      std::memcpy(pixels + sizeof half, half, sizeof half);
    }
  }
  if (!picture) return;
  Texture_tTexture& record = def->texture->texture;
  const tShapeView view{picture};
  tDtexTexture* existing = static_cast<tDtexTexture*>(Figure()->GetTexture());
  if (existing && record.width == view.width() && record.height == view.height()) {
    // Refilled in place: whatever holds the texture keeps it.
    Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(picture), 0, &record, kTextureFormat32, existing);
  } else {
    // A picture of another size cannot go into the texture there is: a new one takes its place.
    if (existing) Draw_DestroyTexture(existing);
    record = Texture_tTexture{};
    Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(picture), 0, &record, kTextureFormat32, nullptr);
    // The old texture, if there was one, has just been destroyed, so the definition must take the
    // new handle. A refill in place keeps the handle.
    def->texture->handle = record.texture;
    def->texture->flags = kTextureFormat32;
  }
  // The picture belongs to this method whichever call made it, so it is freed after either branch.
  MEM_free(picture);
}

// Read unsigned, a negative number becomes huge, so one test covers both ends of the table; a row
// without name text also gives an empty string.
GString VAvatar_GetAvatarName(int32_t model) {
  if (static_cast<uint32_t>(model) >= kDriverModelCount || !gDriverModels[model].nameText) return GString("");
  GString name;
  name.SetTextKey(gDriverModels[model].nameText);
  return name;
}
