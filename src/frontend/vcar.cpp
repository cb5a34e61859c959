/*
 * Shows one car in a page: it asks which car is wanted, loads it on a worker thread, drives the
 * old car out and the new one in, and plays the engine sounds and mouse spin around that. OnTick
 * runs the cycle: Choose polls for a car while no load is on, StartLoad hands a record to
 * LoadThread, and DriveStep reports the tick on which the old car may be replaced. The load block
 * is shared with the worker; its done flag, written with release and read with acquire, passes
 * ownership of the new record back to the main thread. Angles are held in turns and speeds in
 * units per second.
 */
#include "frontend/vcar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vcamera.h"
#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "mesh/fce.h"
#include "mesh/mrcbuf.h"
#include "physics/psimcalc.h"
#include "platform/mem.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "shell/paths.h"
#include "shell/readyviv.h"

bool VCar::sCarParked = false;

namespace {

constexpr float kDegreesToTurns = 0.0027777778f;
constexpr float kTurnsToDegrees = 360.0f;
constexpr float kFadeSeconds = 2.0f;
// Applied once per parked tick, so a thrown car loses about half its spin in 14 ticks.
constexpr float kSpinDecay = 0.95f;
// 800 pixels of drag make one full turn.
constexpr float kDragYawPerPixel = 0.00125f;
constexpr float kSpinPerPixel = 0.00083333335f;
constexpr int32_t kCursorSpin = 15, kCursorSpinning = 16;


const GValueName kStyleNames[] = {
    {"LOWDETAIL", 0, VCAR_LOWDETAIL},       {"SPIN", 0, VCAR_SPIN},
    {"ENTERINREVERSE", 0, VCAR_ENTERINREVERSE}, {"EXITINREVERSE", 0, VCAR_EXITINREVERSE},
    {"SHOWDAMAGE", 0, VCAR_SHOWDAMAGE},     {"SHOWPLATE", 0, VCAR_SHOWPLATE},
    {"SMOKEONEXIT", 0, VCAR_SMOKEONEXIT},   {"FADE", 0, VCAR_FADE},
    {"ANTIALIAS", 0, VCAR_ANTIALIAS},       {"LOADIFHIDDEN", 0, VCAR_LOADIFHIDDEN},
    {nullptr, 0, 0}};

// The layer's load: the parts of a car without a chain from the catalogue (the stock car by its
// vehicle id, a player's car by its instance id), then its models, textures and draw lists.
Mrc_tModel* LayerLoadModel(Parts_tCar* car, int32_t textureSize, int32_t fullDetail) {
  // A record that already carries a prepared chain skips the catalogue; a failed catalogue load
  // ends here with no model.
  if (!car->mParts && !Parts_LoadCar(car)) return nullptr;
  if (car->mParts && !car->mBodyTex) Parts_LoadSkin(car);
  return Parts_Assemble(car, textureSize, 1, 0, fullDetail, 0, 0);
}
const tVCarLoader kLayerLoader = {LayerLoadModel, Parts_LoadDamage};
// LoadThread reads this on the worker without a lock, so the loader may be changed only while no
// load is running.
const tVCarLoader* gLoader = &kLayerLoader;

// The class-wide prepared chain, handed from the page's answer to the next load.
Parts_tCar* gPrepared = nullptr;
tCarRef gPreparedRef;
// Counts widgets between InitParts and ReleaseParts: the first one makes the shared art and the
// last one frees it.
int32_t gUseCount = 0;

// Brings an angle into 0 up to but not including 1: 1.25 gives 0.25 and -0.25 gives 0.75. A tiny
// negative value can round to exactly 1 after the subtraction, hence the last test.
float Wrap(float turns) {
  turns -= std::floor(turns);
  return turns >= 1.0f ? 0.0f : turns;
}

// The kind is left out on purpose of the comparison's result: StartLoad alters it in the record's
// reference. Two cleared references count as the same car, which is how an empty widget stays
// idle.
bool SameCar(const tCarRef& a, const tCarRef& b) {
  return a.instanceId == b.instanceId && a.vehicleId == b.vehicleId && a.skinId == b.skinId;
}

GVector ToG(const tVector3& v, float scale) { return GVector(v.x * scale, v.y * scale, v.z * scale); }
tVector3 FromG(const GVector& v, float scale) { return {v.x * scale, v.y * scale, v.z * scale}; }

int32_t Level(int32_t normal) { return AudioCmn_ScaleVolume(127, 1, normal); }

// Every change to a playing voice goes under the sound library's lock.
struct SoundLock {
  SoundLock() { SND_lock(); }
  ~SoundLock() { SND_unlock(); }
};

int32_t PlayFe(int32_t sound, int32_t level, int32_t pan) {
  // The pan's 0..127 as the library's azimuth: 64 ahead.
  return AudioCmn_PlayBankSound(gAudioBanks[0].id, sound, (pan - 64) * 256, Level(level), 64);
}

}  // namespace

void VCar_SetLoader(const tVCarLoader* loader) { gLoader = loader ? loader : &kLayerLoader; }

// ---------------------------------------------------------------- the car's measures

float VCar_TyreRadius(float width, float aspect, float rim) {
  // Width is in millimetres, aspect in percent and rim in inches. For 225, 50 and 16 the two
  // sidewalls add 0.225 m to a rim of 0.4064 m, and half of the sum is a radius of about 0.316 m.
  const float r = (width * 0.001f * aspect * 0.01f * 2.0f + rim * 0.0254f) * 0.5f;
  return r + PSimCalc_ClampedOffset(r);
}

float VCar_Pitch(float front, float rear, float length) {
  // A body without its length value stands level (atan2 of 0 would tip it a quarter turn).
  if (!(length > 0.0f)) return 0.0f;
  constexpr float kTwoPi = 6.2831855f;
  // One of the two angles is 0, since the differences have opposite signs. With radii 0.30 front
  // and 0.33 rear over a length of 2.5, a is 0 and b about -0.012 radians, so the pitch is about
  // +0.0019 turns; larger front wheels make it negative.
  const float a = std::atan2(std::min(rear - front, 0.0f), length);
  const float b = std::atan2(std::min(front - rear, 0.0f), length);
  return (a - b) / kTwoPi;
}

float VCar_HeightOffset(float pitch, float wheelZ) {
  return std::fabs(std::tan(pitch * 6.2831855f) * wheelZ);
}

// ---------------------------------------------------------------- the widget

VCar::VCar(GUI* parent) : GImage(parent) {}

// The worker writes into the load block inside this object, so the object must outlive it; the
// records may be freed only after the wait.
VCar::~VCar() {
  // A widget destroyed without its release still waits for its loader.
  while (load.done.load(std::memory_order_acquire) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Parts_FreeCar(load.newCar);
  load.newCar = nullptr;
  Parts_FreeCar(shown);
  shown = nullptr;
  FreeEngineBank();
}

int VCar::IsA(const char* name) const {
  if (name && std::strcmp(name, "VCar") == 0) return 1;
  return GImage::IsA(name);
}

int VCar::Load(GPropertyFile& file) {
  GVector v;
  file.ReadVector("VCar.carLoc", v, GVector());
  carLoc = FromG(v, 1.0f);
  file.ReadVector("VCar.carAngle", v, GVector());
  // The property file holds degrees and the members hold turns: 90 becomes 0.25. Save multiplies
  // by 360 to go back.
  carAngle = FromG(v, kDegreesToTurns);
  file.ReadVector("VCar.angVel", v, GVector());
  angVel = FromG(v, kDegreesToTurns);
  file.ReadFloat("VCar.mAmbientLight", mAmbientLight, 0.5f);
  file.ReadFloat("VCar.mPeakLight", mPeakLight, 1.0f);
  file.ReadVector("VCar.lightNormal", v, GVector());
  lightNormal = FromG(v, 1.0f);
  file.ReadInt("VCar.type", type, 0);
  file.ReadInt("VCar.textureSize", textureSize, 0);
  file.ReadFloat("VCar.enterDist", enterDist, 0.0f);
  file.ReadFloat("VCar.exitDist", exitDist, 0.0f);
  file.ReadInt("VCar.soundMute", soundMute, 0);
  uint32_t flags = 0;
  file.ReadFlags("VCar.style", flags, kStyleNames, 0);
  // The file replaces the design flags, while the state bits the running widget keeps in the same
  // word survive. Save masks them out for the same reason.
  style = (style & VCAR_STATEBITS) | (flags & ~VCAR_STATEBITS);
  return GImage::Load(file);
}

int VCar::Save(GPropertyFile& file) {
  file.WriteVector("VCar.carLoc", ToG(carLoc, 1.0f), 2, GVector());
  file.WriteVector("VCar.carAngle", ToG(carAngle, kTurnsToDegrees), 2, GVector());
  file.WriteVector("VCar.angVel", ToG(angVel, kTurnsToDegrees), 2, GVector());
  file.WriteFloat("VCar.mAmbientLight", mAmbientLight, 2, 0.5f);
  file.WriteFloat("VCar.mPeakLight", mPeakLight, 2, 1.0f);
  file.WriteVector("VCar.lightNormal", ToG(lightNormal, 1.0f), 2, GVector());
  file.WriteInt("VCar.type", type, 0);
  file.WriteInt("VCar.textureSize", textureSize, 0);
  file.WriteFloat("VCar.enterDist", enterDist, 2, 0.0f);
  file.WriteFloat("VCar.exitDist", exitDist, 2, 0.0f);
  file.WriteInt("VCar.soundMute", soundMute, 0);
  file.WriteFlags("VCar.style", style & ~VCAR_STATEBITS, kStyleNames, 0);
  return GImage::Save(file);
}

Parts_tCar* VCar::PreparedChain() { return gPrepared; }
const tCarRef& VCar::PreparedRef() { return gPreparedRef; }
int32_t VCar::UseCount() { return gUseCount; }

// Resets the widget to an idle state with its car parked at the page's position. It drops the
// record pointers without freeing them, so it must follow construction or ReleaseParts.
int VCar::InitParts() {
  if (gUseCount++ == 0) VCar_MakeArt();
  curAngle = carAngle;
  curPos = carLoc;
  style &= ~VCAR_ARRIVING;
  driveDist = driveSpeed = 0.0f;
  screenBox = GRect(0, 0, 0, 0);
  fadeLevel = (style & VCAR_FADE) ? 0.0f : 1.0f;
  shown = nullptr;
  shownRef.Clear();
  load.loading = 0;
  load.newCar = nullptr;
  load.textureSize = 0;
  load.requested.Clear();
  load.showDamage = load.fullDetail = 0;
  load.thread = tThread{};
  // Done at 1 with loading at 0 means idle: the waits in ReleaseParts and the destructor pass at
  // once, and the next active tick calls Choose.
  load.done.store(1, std::memory_order_release);
  return GImage::InitParts();
}

void VCar::ReleaseParts() {
  if (gUseCount > 0 && --gUseCount == 0) VCar_FreeArt();
  // The loader owns the new record until it says it is done.
  while (load.done.load(std::memory_order_acquire) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Parts_FreeCar(shown);
  shown = nullptr;
  Parts_FreeCar(load.newCar);
  load.newCar = nullptr;
  FreeEngineBank();
  engineState = 0;
  GImage::ReleaseParts();
}

// The two tests cover different spans: done is 0 while the worker runs, and loading stays set
// until OnTick swaps the cars, so a finished car still waiting for the old one to leave counts as
// loading.
bool VCar::IsLoading() const { return load.loading != 0 || load.done.load(std::memory_order_acquire) == 0; }

bool VCar_IsLoadingWidget(const GUI* car) {
  return car && car->IsA("VCar") && static_cast<const VCar*>(car)->IsLoading();
}

int VCar::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Only a mark is left here; Choose acts on it once no load is under way.
  if (type == kFeEventCarChanged) style |= VCAR_CARCHANGED;
  if (type == kFeEventAudioRestarted) {
    // Voice handles from before the restart are forgotten rather than stopped, and the shown car's
    // bank is loaded again, which also returns the engine state to ready.
    idleVoice = revVoice = -1;
    engineState = 0;
    if (shown) LoadEngineBank(shown);
  }
  return GImage::HandleEvent(type, a, b);
}

// ---------------------------------------------------------------- choosing and loading

bool VCar::BuildPreparedParts(const CarRecord* car) {
  // Choose asks again on every idle tick, so an answer naming the car already shown must stop
  // here, before a new chain is built for it.
  if (SameCar(load.requested, shownRef)) {
    load.loading = 0;
    load.done.store(1, std::memory_order_release);
    return true;
  }
  if (!car || !car->parts || car->partCount == 0) return false;
  tPartInfo* infos = Parts_AllocInfos(car->partCount);
  if (!infos) return false;
  const uint32_t filled = Parts_BuildInfoList(infos, car->parts, car->partCount, nullptr);
  Parts_tCar* chain = Parts_SetInfoChain(nullptr, infos, filled);
  Parts_Free(infos);
  if (!chain) return false;
  // The previous chain is freed only once its replacement exists, so a failed build leaves it as
  // it was. Setting the type then tells StartLoad to take the chain.
  Parts_FreeCar(gPrepared);
  gPrepared = chain;
  gPreparedRef = load.requested;
  type = kVCarPrepared;
  return true;
}

// Hands the requested car to the worker. If the record or the thread can't be made, the block goes
// back to idle and the next active tick tries again.
void VCar::StartLoad() {
  load.textureSize = textureSize;
  Parts_tCar* record = Parts_NewCar(load.requested);
  if (!record) {
    load.loading = 0;
    load.done.store(1, std::memory_order_release);
    return;
  }
  record->mRef.kind |= 0x08;
  if (type == kVCarPrepared && gPrepared) {
    record->mParts = gPrepared->mParts;
    int32_t n = 0;
    for (tPartInfo* p = record->mParts; p; p = p->mNext) ++n;
    record->mPartCount = n;
    // The parts now belong to the record. Emptying the prepared car keeps a later free of it from
    // releasing them a second time, and a later load that finds it empty gets its parts from the
    // catalogue.
    gPrepared->mParts = nullptr;
    gPrepared->mPartCount = 0;
  }
  load.newCar = record;
  load.loading = 1;
  load.fullDetail = (style & VCAR_LOWDETAIL) ? 0 : 1;
  load.showDamage = (style & VCAR_SHOWDAMAGE) ? 1 : 0;
  load.thread = tThread{};
  // This has to come before the thread starts. Set afterwards, it could overwrite the 1 of a
  // worker that had already finished, and the car would wait for ever.
  load.done.store(0, std::memory_order_release);
  PlatformHandle h = THREAD_createarg(&VCar::LoadThread, &load, 0, 0, 0, &load.thread);
  if (!h) {
    // No worker exists to own the record, so it is taken out of the block and freed here.
    load.newCar = nullptr;
    load.loading = 0;
    load.done.store(1, std::memory_order_release);
    Parts_FreeCar(record);
    return;
  }
  // Closing the handle doesn't stop the thread; its end is known from the done flag alone.
  HANDLE_close(h);
}

void VCar::LoadThread(void* argument) {
  auto* block = static_cast<VCarLoadBlock*>(argument);
  FeCountPendingRequest(1);
  block->done.store(0, std::memory_order_relaxed);
  Parts_tCar* car = block->newCar;
  // Damage is loaded only onto a model that loaded, when it was asked for and the car has an
  // instance id. A failed model still ends with done at 1, so the widget can't hang on it.
  if (gLoader->loadModel(car, block->textureSize, block->fullDetail) && block->showDamage &&
      car->mRef.instanceId)
    gLoader->loadDamage(car);
  // Everything the thread wrote is visible to whoever sees the flag at 1.
  block->done.store(1, std::memory_order_release);
  // The block must not be touched any more: once done is 1 the main thread may destroy the widget
  // that holds it.
  FeCountPendingRequest(0);
}

void VCar::Choose() {
  if ((style & VCAR_CARCHANGED) && load.requested.instanceId &&
      load.requested.instanceId == GmeSetup_ActiveCar().instanceId) {
    // A change to the active car keeps its ids, so SameCar would see nothing new. Clearing the
    // request sends the shown car away first; after the swap shownRef is clear too, and the
    // following Choose loads the car afresh.
    load.requested.Clear();
  } else {
    // The first event must both be handled and supply a car record, whose parts are then prepared.
    // Otherwise the fallback event may fill in the reference, and if nobody handles that either
    // the request is cleared.
    tVCarAsk ask;
    if (DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&load.requested),
                      reinterpret_cast<GEventParam>(&ask)) &&
        ask.car) {
      if (!BuildPreparedParts(ask.car)) load.requested.Clear();
    } else if (!DispatchEvent(kFeEventGetCarFallback, reinterpret_cast<GEventParam>(&load.requested),
                              reinterpret_cast<GEventParam>(&ask))) {
      load.requested.Clear();
    }
  }
  style &= ~VCAR_CARCHANGED;
  if (SameCar(load.requested, shownRef)) {
    load.loading = 0;
    load.done.store(1, std::memory_order_release);
    return;
  }
  // Either car id will do, but a skin id is needed with it.
  if ((load.requested.instanceId || load.requested.vehicleId) && load.requested.skinId) {
    StartLoad();
    return;
  }
  // Nothing to show: the old car drives away and nothing takes its place.
  load.loading = 1;
  // With done at 1 and no new record, DriveStep can report the swap as soon as the old car is out,
  // and OnTick then marks the widget as having no car.
  load.done.store(1, std::memory_order_release);
}

void VCar::OnTick(int32_t elapsed) {
  if (!shown || (style & VCAR_NOCAR)) {
    if (GGetCaptureId() == mID) ReleaseCapture();
  }
  // A hidden widget stands still, loading included, unless its style lets it load while hidden.
  if (!(style & VCAR_LOADIFHIDDEN) && !IsVisible()) return GImage::OnTick(elapsed);
  // Motion advances in steps of one tick, however many have elapsed, so speeds and the spin decay
  // don't depend on the frame rate.
  const float dt = GTicksToSeconds(1);
  for (int32_t i = 0; i < elapsed; ++i) {
    if (!DriveStep(dt)) continue;
    if (load.newCar) {
      Parts_FreeCar(shown);
      shown = load.newCar;
      style &= ~VCAR_NOCAR;
    } else {
      Parts_FreeCar(shown);
      shown = nullptr;
      style |= VCAR_NOCAR;
    }
    // The request can't have changed since the load began, because Choose waits for loading to be
    // 0. It is recorded even when no car came, so the same answer isn't loaded again.
    shownRef = load.requested;
    load.loading = 0;
    load.newCar = nullptr;
    // Ticks left over are dropped, so the new car starts its entry from the full distance.
    break;
  }
  if (!load.loading) Choose();
  GImage::OnTick(elapsed);
}

// ---------------------------------------------------------------- driving

int32_t VCar::DriveStep(float dt) {
  // The rate at which a leaving car gains speed; d is the rate at which an arriving one loses it,
  // and also its lowest speed.
  const float a = type == kVCarSlowDrive ? 0.3f : 1.0f;
  const float d = type == kVCarSlowDrive ? 0.08f : 1.0f;
  int32_t swapped = 0;
  if (load.loading) {
    style &= ~VCAR_ARRIVING;
    bool maySwap = true;
    if ((style & VCAR_FADE) && fadeLevel > 0.0f) {
      fadeLevel = std::max(fadeLevel - dt / kFadeSeconds, 0.0f);
      // The tick that ends the fade still blocks the swap, so the old car is drawn at level 0
      // before it is replaced.
      maySwap = false;
    }
    if (driveDist < exitDist) {
      EngineSound(kVCarDriveOff);
      // A car that was spun by hand snaps back to the page's angle, so it leaves along the
      // intended line.
      curAngle = {Wrap(carAngle.x), Wrap(carAngle.y), Wrap(carAngle.z)};
      // From rest, an exit distance of 8 takes about 4 seconds at a rate of 1 and about 7.3 at
      // 0.3. A distance of 0 skips the drive.
      driveSpeed += a * dt;
      driveDist += driveSpeed * dt;
    } else if (maySwap && load.done.load(std::memory_order_acquire) == 1) {
      driveDist = driveSpeed = 0.0f;
      if (enterDist > 0.0f) {
        // Runs the entry backwards in one-second steps to find a matching start. For a distance of
        // 10 and d of 1, the speeds 1, 2, 3, 4 add up to 10, so the car starts there at speed 4. A
        // distance of 8 also ends at 10, as the sum may overshoot.
        while (driveDist < enterDist) {
          driveSpeed += d;
          driveDist += driveSpeed;
        }
      }
      swapped = 1;
      style |= VCAR_ARRIVING;
      // Pitch, height and engine bank are set for the new car on the very tick OnTick makes it the
      // shown one.
      if (load.newCar) PrepareLoadedCar(load.newCar);
    }
  } else {
    style |= VCAR_ARRIVING;
    if (fadeLevel < 1.0f) fadeLevel = std::min(fadeLevel + dt / kFadeSeconds, 1.0f);
    if (driveDist > 0.0f) {
      EngineSound(kVCarDriveOn);
      driveDist -= dt * driveSpeed;
      // Speed never falls below d, so the car can't stall short of its place. From 10 at speed 4
      // it brakes to 1 over 7.5 units and covers the last 2.5 at that speed.
      driveSpeed = std::max(driveSpeed - d * dt, d);
      driveDist = std::max(driveDist, 0.0f);
      driveSpeed = std::max(driveSpeed, 0.0f);
    } else {
      EngineSound(kVCarParked);
      driveDist = driveSpeed = 0.0f;
      curAngle = {Wrap(curAngle.x + angVel.x * dt), Wrap(curAngle.y + angVel.y * dt), Wrap(curAngle.z + angVel.z * dt)};
      // Only a car that can be spun by hand slows down; any other keeps turning at the page's
      // rate.
      if (style & VCAR_SPIN) angVel = {angVel.x * kSpinDecay, angVel.y * kSpinDecay, angVel.z * kSpinDecay};
    }
  }
  const bool arriving = (style & VCAR_ARRIVING) != 0;
  // This is the side of the parking place, not the gear. A normal arrival at yaw 0 and distance 10
  // is placed at z - 10 and moves towards +z, and a normal exit goes on from there to larger z.
  const bool forward = arriving ? (style & VCAR_ENTERINREVERSE) != 0 : (style & VCAR_EXITINREVERSE) == 0;
  const float sign = forward ? 1.0f : -1.0f;
  if (forward) style &= ~VCAR_REVERSED;
  else style |= VCAR_REVERSED;
  const float yaw = curAngle.y * 6.2831855f;
  curPos = {carLoc.x + sign * driveDist * std::sin(yaw), carLoc.y, carLoc.z + sign * driveDist * std::cos(yaw)};
  return swapped;
}

void VCar::PrepareLoadedCar(Parts_tCar* car) {
  if (Parts_FindInfo(car, kAptEngineBlock)) LoadEngineBank(car);
  auto radius = [&](int32_t slot) {
    const tPartInfo* t = Parts_FindInfoAt(car, kAptTire, slot);
    // A missing tyre counts as 0.25, and a missing chassis below gives length 0 and so a level
    // car.
    return t ? VCar_TyreRadius(t->mPhysValues[0], t->mPhysValues[1], t->mPhysValues[2]) : 0.25f;
  };
  const float front = radius(1), rear = radius(3);
  const tPartInfo* body = Parts_FindInfo(car, kAptChassis);
  pitch = VCar_Pitch(front, rear, body ? body->mPhysValues[0] : 0.0f);
  heightOffset = 0.0f;
  if (const auto* model = static_cast<const Mrc_tModel*>(Parts_GetBodyModel(car))) {
    char name[kFceNameSize + 1];
    for (int32_t p = 0; p < model->partCount; ++p)
      if (std::strcmp(PartsModel_PartName(model, p, name), ":PPLRwheel") == 0) {
        heightOffset = VCar_HeightOffset(pitch, Mrc_PartPosition(model, p).z);
        break;
      }
  }
}

// ---------------------------------------------------------------- engine sound

void VCar::FreeEngineBank() {
  // The library must let go of the bank before its memory is freed.
  if (engineBank >= 0) SND_bankremove(engineBank);
  engineBank = -1;
  if (engineBankData) MEM_free(engineBankData);
  engineBankData = nullptr;
}

void VCar::LoadEngineBank(Parts_tCar* car) {
  const tPartInfo* engine = Parts_FindInfo(car, kAptEngineBlock);
  if (!engine) return;
  // Ready is set even with audio off; EngineSound checks the audio itself.
  engineState = kVCarSndReady;
  if (!gAudio.on) return;
  FreeEngineBank();
  // The engine's sound name is its second physics text; an engine without one sounds as the
  // generic small block.
  char code[sizeof engine->mPhysNames[1] + 1] = {};
  // The field may fill its whole width without a terminator; the extra zero byte in the buffer
  // ends the name. An empty name loads snbeng.bnk.
  std::memcpy(code, engine->mPhysNames[1], sizeof engine->mPhysNames[1]);
  const std::string archive = std::string(Paths_GetPath(6)) + "oppeng.viv";
  const std::string file = std::string(code[0] ? code : "snb") + "eng.bnk";
  void* data = ReadyViv_LoadFile(archive.c_str(), file.c_str(), 16);
  if (!data) return;
  int index = -1;
  const int added = SND_bankadd(&index, data, static_cast<uint32_t>(MEM_size(data)));
  if (added == 7) {
    // The library wants the bank where it can keep it: a block of its own size.
    const int size = SND_banksize(index);
    void* moved = size > 0 ? MEM_alloc("engbank", size, 0) : nullptr;
    if (moved) SND_bankrelocate(moved, index);
    MEM_free(data);
    data = moved;
  } else if (added != 0 && index < 0) {
    MEM_free(data);
    return;
  }
  engineBank = index;
  engineBankData = data;
}

// DriveStep calls this on every tick with the current phase, and the state bits let each sound
// start once. State 0 means no engine to hear, so nothing plays until a bank load makes it ready.
void VCar::EngineSound(int32_t event) {
  if (!gAudio.on || engineState == 0 || soundMute) return;
  SoundLock lock;
  if (event == kVCarDriveOn) {
    // The approach sound waits until the car is within 12 units, and one of two arrival sounds,
    // picked at random, until it is within 1.
    if (!(engineState & kVCarSndArrive1) && driveDist < 12.0f) {
      idleVoice = PlayFe(71, 127, 80);
      engineState |= kVCarSndArrive1;
    }
    if (!(engineState & kVCarSndArrive2) && driveDist < 1.0f) {
      PlayFe((MATH_rand() & 1) ? 92 : 76, 90, 64);
      engineState |= kVCarSndArrive2;
    }
  } else if (event == kVCarParked && !(engineState & kVCarSndIdle)) {
    revVoice = -1;
    if (idleVoice >= 0 && !SND_isdone(idleVoice)) SND_stop(idleVoice);
    idleVoice = AudioCmn_PlayBankSound(engineBank, 3, 0, Level(50), 64);
    // Replaces the arrival bits as well, so the idle loop starts once per stay.
    engineState = kVCarSndIdle;
    VCar::sCarParked = true;
  }
  // When a rev has played out, the idle voice comes back up from the lower level OnMouseDown gave
  // it.
  if ((engineState & kVCarSndIdle) && driveDist == 0.0f && revVoice >= 0 && SND_isdone(revVoice)) {
    SND_fade(idleVoice, 10, Level(50));
    revVoice = -1;
  }
  if (engineState & kVCarSndIdle) SND_fade(idleVoice, 500, Level(50));
  if (event == kVCarDriveOff) {
    if (revVoice >= 0 && !SND_isdone(revVoice)) SND_stop(revVoice);
    if (idleVoice >= 0 && !SND_isdone(idleVoice)) SND_stop(idleVoice);
    PlayFe(83, 127, 64);
    idleVoice = revVoice = -1;
    // Later ticks of the same exit now return at the top, so the drive-off sound plays once.
    engineState = 0;
  }
}

// ---------------------------------------------------------------- mouse

int VCar::OnMouseDown(int32_t button, int32_t flags) {
  if (!shown || (style & VCAR_NOCAR) || GGetCaptureId() == mID || (flags & 0xFF))
    return GImage::OnMouseDown(button, flags);
  int handled = 0;
  if ((style & VCAR_SPIN) && (flags & GMOD_BUTTON0)) {
    SetCapture();
    dragStartX = dragLastX = GGetCursorPos().x;
    dragStartYaw = curAngle.y;
    spinSpeed = 0.0f;
    angVel.y = 0.0f;
    // Zero marks that no earlier sample exists, so the first move sets the angle but measures no
    // speed.
    dragLastTime = 0;
    handled = 1;
  }
  if (gAudio.on && !soundMute && (flags & GMOD_BUTTON1) && engineBank >= 0) {
    SoundLock lock;
    revVoice = AudioCmn_PlayBankSound(engineBank, 2, 0, Level(127), 64);
    if (idleVoice >= 0) SND_fade(idleVoice, 10, Level(20));
    // Holding the capture makes the release or loss of the mouse reach OnCaptureLost, which ends
    // the rev.
    SetCapture();
    handled = 1;
  }
  return handled ? 1 : GImage::OnMouseDown(button, flags);
}

int VCar::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (shown && !(style & VCAR_NOCAR) && (style & VCAR_SPIN) && GGetCaptureId() == mID && (flags & GMOD_BUTTON0)) {
    const int32_t x = GGetCursorPos().x;
    // The angle is worked out from where the drag began, so rounding doesn't build up from move to
    // move. Moving 80 pixels left adds 0.1 turn.
    curAngle.y = Wrap((dragStartX - x) * kDragYawPerPixel + dragStartYaw);
    const uint32_t now = TIMER_getticks();
    if (dragLastTime) {
      const float seconds = GTicksToSeconds(static_cast<int32_t>(now - dragLastTime));
      // Twelve pixels left in 0.02 seconds gives 0.5 turns per second. A zero interval keeps the
      // previous speed and avoids the division.
      if (seconds != 0.0f) spinSpeed = (dragLastX - x) * kSpinPerPixel / seconds;
    }
    dragLastX = x;
    dragLastTime = now;
    return 1;
  }
  return GImage::OnMouseMove(movement, flags);
}

int VCar::OnMouseUp(int32_t button, int32_t flags) {
  // With two buttons down, letting one go keeps the capture; it ends when none is held.
  if (!(flags & (GMOD_BUTTON0 | GMOD_BUTTON1 | GMOD_BUTTON2)) && GGetCaptureId() == mID) {
    if (style & VCAR_SPIN) angVel.y = spinSpeed;
    ReleaseCapture();
  }
  return GImage::OnMouseUp(button, flags);
}

void VCar::OnCaptureLost(GUI* holder) {
  if (gAudio.on && !soundMute && revVoice >= 0) {
    SoundLock lock;
    SND_fade(idleVoice, 100, Level(50));
    // The rev sample is let go, not stopped, and plays to its end while the idle voice rises
    // again.
    revVoice = -1;
  }
  if (style & VCAR_SPIN) angVel.y = spinSpeed;
  GImage::OnCaptureLost(holder);
}

int VCar::OnMouseHover(int32_t ticks, int32_t flags) {
  // A hover forgets the measured speed, so letting go after holding still leaves the car where it
  // is.
  spinSpeed = 0.0f;
  dragLastTime = 0;
  return GImage::OnMouseHover(ticks, flags);
}

GUI* VCar::OnFocusLost(GUI* holder) {
  GUI* r = GImage::OnFocusLost(holder);
  if (GGetCaptureId() == mID) ReleaseCapture();
  return r;
}

int VCar::OnSetCursor(GSystem* system) {
  if (!(style & VCAR_SPIN) || !shown || (style & VCAR_NOCAR)) return 0;
  const bool dragging = GGetCaptureId() == mID && (GGetModifierState() & GMOD_BUTTON0);
  if (GSystem* device = GGetSystem()) device->SetCursor(dragging ? kCursorSpinning : kCursorSpin);
  return 1;
}

// Makes the widget's bounds follow the box the car covers on screen, so the mouse meets the car
// and not the whole view. With an empty box it takes the parent's client area and is disabled.
void VCar::UpdateLayout(GSystem* system) {
  GImage::UpdateLayout(system);
  const GRect box = GScreenToVirtualRect(screenBox);
  if (box.width > 0 && box.height > 0) {
    GRect bounds = box;
    // Bounds are relative to the parent unless the style says absolute, so the box is converted
    // first.
    if (mParent && !(mStyle & GS_ABSOLUTE)) bounds = mParent->ScreenToClientRect(box);
    mBounds = bounds;
    Enable(1);
  } else {
    if (mParent) mBounds = mParent->GetClientRect();
    Enable(0);
  }
}

// ---------------------------------------------------------------- registration

namespace {

// Event 98's handler for the player's own car: the car cache's record of the active car.
int VCar_SetFromPlayer(GUI*, int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_GETCARDEF || !a || !b) return 0;
  // While the cache is still fetching, the event is left unhandled and Choose turns to the
  // fallback; its next poll can succeed.
  if (!gFeCaches.car || gFeCaches.car->IsPending()) return 0;
  CarRecord* car = gFeCaches.car->Get(kFeWaitNone, true);
  if (!car) return 0;
  *reinterpret_cast<tCarRef*>(a) = GmeSetup_ActiveCar();
  reinterpret_cast<tVCarAsk*>(b)->car = car;
  return 1;
}

GEventHook gSetFromPlayer("VCar", "QLEVENT_GETCARDEF", QLEVENT_GETCARDEF, "VCar_SetFromPlayer", VCar_SetFromPlayer);

struct InstallCameraHook {
  // Runs before main. The pointer it sets starts as a constant null, so the order in which the
  // modules initialise can't undo it.
  InstallCameraHook() { gVCameraCarLoading = VCar_IsLoadingWidget; }
} gInstallCameraHook;

}  // namespace
