// The animated figure of a page and the player's avatar. `VAnim` stands one scene animation (a
// ".def" definition with its own mesh and texture) in the 3D view of the camera widget above it
// (vcamera.h), lit by its own light settings and advanced on every idle step. `VAvatar` is a
// `VAnim` showing a driver model in a persona's four colours: the model's figure, re-skinned in
// place when only a colour changes.
#pragma once
#include <cstdint>
#include <memory>

#include "gui/gimage.h"
#include "gui/gstring.h"

struct tBamDef;
class AnimFigure;
struct tCarRef;
struct tDriverTemplate;

class VAnim : public GImage {
 public:
  explicit VAnim(GUI* parent);
  ~VAnim() override;
  const char* GetClassName() const override { return "VAnim"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // Draws the figure when a camera's 3D view is on, with the camera's transform.
  void Paint(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;

  // Replaces the figure by the named definition (".def" added when the name has none): 0, 2 for
  // an empty name, 6 when the definition or its figure cannot be made (the widget then has none).
  int32_t SetAnimation(const GString& name);

  AnimFigure* Figure() const { return mFigure; }
  tBamDef* Definition() const { return mDef; }
  // Changes whenever the figure and its definition go: what was kept for one is not the next's.
  uint32_t FigureSerial() const { return mFigureSerial; }

  GString mFileName;  // "VAnim.mFileName"
  GVector mPos;
  float mHeading = 0.0f;      // turns, as the figure takes it
  GVector mLightNormal;       // normalised on load
  float mLightLevel = 1.0f;
  uint32_t mAmbientLight = 0;
  uint32_t mAnimState = 0;    // kAnimPaused

  enum : uint32_t { kAnimPaused = 0x1 };

 protected:
  void FreeAnimation();

 private:
  tBamDef* mDef = nullptr;        // owned, with its own mesh and texture
  AnimFigure* mFigure = nullptr;  // owned
  uint32_t mFigureSerial = 0;
};

enum : uint32_t {
  VAF_SECONDARYANIM = 1,  // the model's second form
  VAF_RANDOMANIM = 2,     // a random model and colour set at set-up
};

class VAvatar : public VAnim {
 public:
  static constexpr int32_t kNoModel = 33;
  static constexpr int32_t kRandomModels = 30;

  explicit VAvatar(GUI* parent);
  ~VAvatar() override;
  const char* GetClassName() const override { return "VAvatar"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;

  // Shows model `model` (0..32; anything else is refused and returned unchanged) in the colours.
  // A new model replaces the figure (row 32, which has no figure, keeps the one shown); a change
  // of model or colour re-skins it; the same look again does nothing. Returns the model.
  int32_t SetAvatar(int32_t model, uint32_t skin, uint32_t hair, uint32_t shirt, uint32_t pants);
  // From a packed persona record: the model at byte 6, hair 10, skin 14, shirt 18, pants 22.
  int32_t SetFromPersonaRecord(const uint8_t* record);
  // From a car reference's appearance words.
  int32_t SetFromCarRef(const tCarRef& car);
  // Recolours the figure's skin for the current look: the definition's own template, else the
  // model's driver texture; an existing texture of the same size is refilled in place.
  void ApplySkin();

  // The class-wide random order of the 30 ordinary models, and the avatars alive.
  static const int32_t* RandomOrder();
  static int32_t LivingCount();

  uint32_t mAvatarFlags = 0;  // "VAvatar.mAvatarFlags"
  int32_t mModel = kNoModel;
  uint32_t mSkin = 0, mHair = 0, mShirt = 0, mPants = 0;
  int32_t mRandomSlot = 0;

 private:
  // A figure coloured once (a random avatar's) keeps nothing; from its second colouring on (the
  // persona page's pickers) it keeps its template, so that each change reads no file.
  std::unique_ptr<tDriverTemplate> mTemplate;
  uint32_t mSkinnedSerial = 0;  // the figure last coloured, + 1 (0: none yet)
};

// The name of a driver model (its row's name text); empty outside the table.
GString VAvatar_GetAvatarName(int32_t model);
