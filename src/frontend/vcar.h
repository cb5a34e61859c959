// The 3D car widget: one car of the game, lit and textured, inside a camera widget's 3D view (the
// car lots, the garage, the detail shop, the auctions, the profile). It asks its page which car to
// show (event 98, then 97), loads the car's model on a loader thread of its own while the old car
// drives out of view, drives (or backs) the new one into its place, idles its engine, turns when
// the player drags it and lights its lamps while the pointer is over it. Drawing: vcardraw.cpp.
//
// Threads: everything runs on the main thread except VCar::LoadThread, which writes only the new
// car record and then the done flag (release); the main thread reads the record only after it has
// seen the flag at 1 (acquire).
#pragma once
#include <atomic>
#include <cstdint>

#include "gui/ggeometry.h"
#include "gui/gimage.h"
#include "platform/math.h"
#include "platform/thread.h"
#include "shell/fepartcl.h"
#include "shell/gmesetup.h"

struct Parts_tCar;
struct CarRecord;
struct Mrc_tModel;
struct tPartInfo;
struct tDtexTexture;

// Style bits of "VCar.style", and the widget's own state bits that never reach the file.
enum : uint32_t {
  VCAR_LOWDETAIL = 0x1,
  VCAR_SPIN = 0x4,
  VCAR_ENTERINREVERSE = 0x10,
  VCAR_EXITINREVERSE = 0x20,
  VCAR_SHOWDAMAGE = 0x40,
  VCAR_SMOKEONEXIT = 0x80,
  VCAR_FADE = 0x100,
  VCAR_SHOWPLATE = 0x200,
  VCAR_ANTIALIAS = 0x400,
  VCAR_LOADIFHIDDEN = 0x800,
  VCAR_ARRIVING = 0x10000,
  VCAR_REVERSED = 0x20000,
  VCAR_NOCAR = 0x40000,
  VCAR_CARCHANGED = 0x80000,
  VCAR_STATEBITS = 0xF0000,
};

// The second argument of events 98 and 97 (the first is the requested tCarRef): a handler of 98
// that has the car's data fills the reference, puts the data here and answers non-zero; a handler
// of 97 fills the reference alone and answers non-zero.
struct tVCarAsk {
  const CarRecord* car = nullptr;
};

// Car source kinds ("VCar.type").
enum : int32_t { kVCarPlain = 0, kVCarPrepared = 50, kVCarSlowDrive = 98 };

// Engine sound events and state bits.
enum : int32_t { kVCarDriveOn = 1, kVCarParked = 4, kVCarDriveOff = 16 };
enum : uint32_t { kVCarSndArrive1 = 1, kVCarSndArrive2 = 2, kVCarSndIdle = 4, kVCarSndReady = 48 };

// What a load needs of the car layer, replaceable by tests (null restores the car layer's): the
// model of a car record (its parts loaded when it has none, then assembled; the body model or
// null), and its stored damage applied. Both run on the loader thread.
struct tVCarLoader {
  Mrc_tModel* (*loadModel)(Parts_tCar* car, int32_t textureSize, int32_t fullDetail);
  int (*loadDamage)(Parts_tCar* car);
};
void VCar_SetLoader(const tVCarLoader* loader);

// The block the main thread shares with a load's thread.
struct VCarLoadBlock {
  std::atomic<int32_t> done{1};  // 1 when no load runs: the hand-over
  int32_t loading = 0;           // a swap is pending
  Parts_tCar* newCar = nullptr;  // written by the thread while done is 0
  int32_t textureSize = 0;
  tCarRef requested;
  int32_t showDamage = 0;
  int32_t fullDetail = 0;
  tThread thread;
};

// ---- The car's measures, pure (the outside checks compute the same in double precision).
// A tyre's radius in metres from width (mm), aspect (%) and rim (inches), plus the clamped
// offset of itself.
float VCar_TyreRadius(float width, float aspect, float rim);
// The body's pitch in turns from the two radii and the body part's length value.
float VCar_Pitch(float front, float rear, float length);
// How far the body is lowered for a pitch (turns) and the rear wheel point's z.
float VCar_HeightOffset(float pitch, float wheelZ);

// ---- Lamp glows, pure.
// Whether a dummy name is a lamp (H, T, S, R, B, P, I, M first).
bool VCar_IsLamp(const char* name);
uint32_t VCar_LampColour(const char* name);  // 0xRRGGBB by the second letter
float VCar_LampSize(const char* name);       // the fifth character's digit x 0.2, else 1.0
// One lamp's glow: false when it does not show; else its ARGB colour (the colour scale applied)
// and size. `facing` is minus the view-space z of the lamp's direction from the car's centre.
bool VCar_Glow(const char* name, float facing, bool bodyHasOL, int32_t alpha, uint32_t* colour, float* size);
// The shadow's alpha for the car's alpha (0x6E at 255).
uint32_t VCar_ShadowAlpha(int32_t alpha);
// One pass with LOWDETAIL for a car whose translucency byte has any of its top three bits, else two.
int32_t VCar_PassCount(bool lowDetail, uint8_t translucency);
// The car's alpha from its fade level.
int32_t VCar_Alpha(float fade);
// The exhaust smoke record for a point in camera space, with its three random numbers drawn by
// `random` (MATH_randfloat when null) and one random byte.
tFeParticle VCar_SmokeParticle(const tVector3& at, float (*random)() = nullptr);
// Ages the particle table by `ticks` timer ticks (our rule: position by velocity, velocity damped,
// size by growth, colour from start to end over the life; a spent slot freed).
void VCar_AgeParticles(int32_t ticks);

class VCar : public GImage {
 public:
  explicit VCar(GUI* parent);
  ~VCar() override;
  const char* GetClassName() const override { return "VCar"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  void UpdateLayout(GSystem* system) override;
  void Paint(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  void OnCaptureLost(GUI* holder) override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Turns the car data of a page's answer into the prepared part chain for the next load; false
  // when the records or the chain cannot be made.
  bool BuildPreparedParts(const CarRecord* car);
  // One step of the drive (dt seconds); 1 at the swap point.
  int32_t DriveStep(float dt);
  void PrepareLoadedCar(Parts_tCar* car);
  void EngineSound(int32_t event);
  // Loads the engine bank of the shown car (event 126 and a new car).
  void LoadEngineBank(Parts_tCar* car);
  static void LoadThread(void* block);
  // Whether a load runs or a swap is pending (the camera's wait cursor).
  bool IsLoading() const;

  // Properties.
  tVector3 carLoc{0, 0, 0};
  tVector3 carAngle{0, 0, 0};  // turns
  tVector3 angVel{0, 0, 0};    // turns per second
  float mAmbientLight = 0.5f;
  float mPeakLight = 1.0f;
  tVector3 lightNormal{0, 1, 0};
  int32_t type = kVCarPlain;
  int32_t textureSize = 128;
  float enterDist = 0.0f;
  float exitDist = 0.0f;
  int32_t soundMute = 0;
  uint32_t style = 0;

  // Run-time state.
  float driveDist = 0.0f, driveSpeed = 0.0f;
  tVector3 curAngle{0, 0, 0}, curPos{0, 0, 0};
  float fadeLevel = 1.0f;
  float pitch = 0.0f, heightOffset = 0.0f;
  Parts_tCar* shown = nullptr;
  tCarRef shownRef;
  VCarLoadBlock load;
  int32_t engineBank = -1;
  void* engineBankData = nullptr;
  int32_t idleVoice = -1, revVoice = -1;
  uint32_t engineState = 0;
  int32_t dragStartX = 0;
  float dragStartYaw = 0.0f;
  int32_t dragLastX = 0;
  uint32_t dragLastTime = 0;
  float spinSpeed = 0.0f;
  GRect screenBox{0, 0, 0, 0};
  // Set when the car parks with its engine idling: read and cleared by the car lot pages.
  static bool sCarParked;

  // The class-wide prepared part chain (main thread only) and how many widgets are set up.
  static Parts_tCar* PreparedChain();
  static const tCarRef& PreparedRef();
  static int32_t UseCount();

  // The drawing steps of Paint, without its checks (a car shown, a 3D view on): the benchmark's
  // frame. Writes the screen box.
  void DrawCar(GSystem* system);

 private:
  void Choose();
  void StartLoad();
  void FreeEngineBank();
  bool Lit() const;
};

// The shared drawing resources (vcardraw.cpp): made by the first set-up, gone with the last.
struct tVCarArt {
  tDtexTexture* plate = nullptr;
  tDtexTexture* chrome = nullptr;  // "chr0"
  tDtexTexture* glow = nullptr;    // "glw0", only when 32 x 32
  tDtexTexture* shadow = nullptr;  // "shad"
  tDtexTexture* smoke = nullptr;   // "smok"
  tDtexTexture* g128 = nullptr;
  tDtexTexture* shatter = nullptr;  // "shat"
};
extern tVCarArt gVCarArt;
// The folders default to the installation's front-end art (path 12) and game art (path 3).
void VCar_MakeArt(const char* feArtFolder = nullptr, const char* gameArtFolder = nullptr);
void VCar_FreeArt();
// The hook the camera asks for its wait cursor.
bool VCar_IsLoadingWidget(const GUI* car);
// The drawing detail level of the player options (starts at 1; the options file does not carry it).
extern int32_t gVCarDetailLevel;
