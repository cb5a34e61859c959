// The particle emitter of front-end pages: sprites of one shape born at a point of the page at a
// steady rate, moved by a speed, a direction and gravity, turned, grown and recoloured over their
// life and drawn as rotated, tinted quads. Everything is set in the page description.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "gui/gsystem.h"
#include "gui/gui.h"

// VParticle.mParticleStyle flags.
enum : uint32_t { VPS_CLIP = 0x1 };
extern const GValueName kVParticleStyleNames[];
extern const GValueName kVParticleBlendNames[];

class VParticle : public GUI {
 public:
  // The most particles alive at once: a spawn is refused while more than 100 live.
  static constexpr uint32_t kMaxLive = 101;

  struct Particle {
    float x = 0.0f, y = 0.0f;    // screen pixels
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    float age = 0.0f;            // seconds
    float rotation = 0.0f;       // turns
    float cosine = 1.0f, sine = 0.0f;  // of the rotation, kept as it turns so frames need no trig
    float size = 0.0f;           // scale of the shape
    uint32_t color = 0;
  };

  explicit VParticle(GUI* parent);
  const char* GetClassName() const override { return "VParticle"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;
  void OnTick(int32_t elapsed) override;

  // One step of dt seconds: spawning, then every particle's motion and ageing.
  void Step(float dt);
  // Adds one particle at the emission point; refused without a life span or with the list full.
  void Spawn();
  void Clear();
  uint32_t GetCount() const;
  // A copy of the particles, in list order.
  std::vector<Particle> GetParticles() const;

  GShape mShape;
  float mSpawnRate = 0.0f;
  GPoint mPos;
  float mVelocity = 0.0f;
  float mVelocityRandom = 0.0f;
  float mDirection = 0.0f;
  float mDirectionRandom = 0.0f;
  float mGravity = 0.0f;
  float mRotation = 0.0f;
  uint32_t mDestColor = 0;
  float mLifeSpan = 0.0f;
  float mSize = 1.0f;
  float mGrowTo = 0.0f;
  uint32_t mBlendMode = 0;
  uint32_t mParticleStyle = 0;

 private:
  float mSpawnTime = 0.0f;  // seconds since the last spawn
  mutable std::mutex mLock;
  std::vector<Particle> mParticles;
};
