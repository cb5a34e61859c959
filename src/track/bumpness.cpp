/*
 * Keeps per-surface road constants and turns them into wheel disturbance. A constant table is
 * copied into the shared gRoadBumpiness, before main and again whenever the table is loaded, and
 * Bump_UpdateWheels reads that copy together with a fixed noise table. The result depends on road
 * distance and speed, plus the offset each wheel carries over from the previous call. A separate
 * constant table answers how strongly a surface reflects light in each weather kind.
 */
#include "track/bumpness.h"

#include <cmath>

#include "cars/cars.h"
#include "platform/math.h"

namespace {

constexpr tRoadBump kBumpTable[kRoadSurfaceKinds] = {
    {0.0f, 0.0f},       {0.025f, 0.016f}, {0.08f, 0.03f},   {0.03f, 0.02f},   {0.025f, 0.016f}, {0.08f, 0.01f},
    {0.15f, 0.03f},     {0.05f, 0.02f},   {0.0f, 0.0f},     {0.03f, 0.03f},   {0.025f, 0.016f}, {0.025f, 0.016f},
    {0.05f, 0.02f},     {0.08f, 0.03f},   {0.0f, 0.0f},     {0.04f, 0.03f},   {0.03f, 0.03f},   {0.2f, 0.15f},
    {0.1f, 0.06f},      {0.15f, 0.05f},   {0.025f, 0.016f}, {0.03f, 0.016f},  {0.03f, 0.06f},   {0.025f, 0.04f},
    {0.015f, 0.016f},   {0.0f, 0.0f},     {0.025f, 0.016f}, {0.025f, 0.016f}, {0.03f, 0.02f},   {0.03f, 0.02f},
    {0.025f, 0.016f},
};

// A permutation of 0..255 whose first sixteen entries are the road's own; the rest were shuffled
// once and are fixed here, so every machine feels the same bumps.
constexpr uint8_t kNoise[256] = {
    90,  146, 230, 66,  54,  205, 187, 115, 164, 150, 87,  222, 143, 95,  125, 61,  106, 11,  212, 68,  55,  247,
    3,   216, 176, 1,   233, 158, 166, 155, 181, 16,  239, 135, 112, 132, 2,   134, 29,  8,   225, 22,  167, 133,
    254, 211, 156, 114, 30,  57,  117, 89,  96,  71,  33,  151, 171, 48,  45,  19,  25,  47,  169, 85,  67,  224,
    76,  88,  207, 201, 140, 10,  97,  144, 24,  161, 38,  110, 28,  0,   23,  228, 83,  119, 17,  109, 124, 145,
    244, 218, 182, 64,  246, 94,  208, 80,  98,  165, 163, 243, 65,  227, 37,  7,   250, 148, 79,  195, 203, 91,
    154, 168, 221, 180, 122, 84,  226, 6,   194, 107, 60,  253, 137, 215, 123, 56,  35,  193, 249, 242, 177, 198,
    223, 220, 5,   43,  14,  20,  202, 36,  81,  121, 130, 174, 190, 15,  204, 178, 72,  93,  92,  58,  157, 9,
    75,  104, 70,  113, 44,  102, 206, 40,  192, 41,  27,  191, 210, 129, 118, 235, 141, 100, 214, 179, 103, 153,
    186, 185, 213, 138, 42,  86,  18,  159, 32,  229, 209, 128, 51,  108, 13,  12,  101, 74,  82,  21,  183, 111,
    234, 120, 31,  63,  46,  77,  62,  172, 199, 173, 188, 73,  217, 238, 237, 39,  248, 152, 200, 162, 149, 241,
    236, 69,  50,  127, 251, 160, 131, 59,  49,  53,  189, 245, 26,  184, 147, 252, 116, 231, 240, 126, 196, 139,
    136, 175, 219, 197, 52,  34,  255, 232, 170, 78,  142, 4,   105, 99,
};

}  // namespace

// Zero until the initialiser below runs; static initialisers in other source files may run earlier
// and would then read zeros.
tRoadBump gRoadBumpiness[kRoadSurfaceKinds];

void Bump_LoadTable() {
  for (int i = 0; i < kRoadSurfaceKinds; ++i) gRoadBumpiness[i] = kBumpTable[i];
}

namespace {
// Filled from the start as well, for readers before the first track (the controller's road rumble).
const bool gTableAtStart = (Bump_LoadTable(), true);
}  // namespace

const uint8_t* Bump_NoiseTable() { return kNoise; }

// Must run once per simulation step: bumpOffset accumulates a 1/32 share of its rate on each call,
// so an extra call would move it twice.
void Bump_UpdateWheels(Cars_tCar* car) {
  for (int w = 0; w < 4; ++w) {
    tSimWheel& wheel = car->wheel[w];
    // Clearing both values in the air makes the offset build up from zero on landing instead of
    // resuming an old one.
    if (!wheel.onGround) {
      wheel.bumpOffset = 0.0f;
      wheel.bumpAccel = 0.0f;
      continue;
    }
    // Surfaces beyond the table (31) have no bumps.
    const tRoadBump bump = wheel.surface >= 0 && wheel.surface < kRoadSurfaceKinds ? gRoadBumpiness[wheel.surface]
                                                                                    : tRoadBump{0.0f, 0.0f};
    const float limit = wheel.contactTolerance * 0.25f;
    const float t = car->roadDistance * bump.frequency;
    // Picks the noise entry. At distance 100 on surface 2, t is 3, so front wheels read entry 3
    // (66, giving s = -0.484) and rear wheels entry 4 (54, giving -0.578). The mask keeps negative
    // distances inside the table too.
    const long n = std::lrint(t);
    // The rear wheels read one entry further on.
    const float s = static_cast<float>(kNoise[static_cast<unsigned long>(n + (w > 1 ? 1 : 0)) & 255]) / 128.0f - 1.0f;
    const float omega = car->speed * bump.frequency * 6.2831855f;
    const float v = s * bump.amplitude * MATH_sin(t);
    const float m = std::fmin(std::fabs(v), limit);
    // The bound follows the current v, so the offset shrinks to zero whenever v does, as on
    // surfaces with zero amplitude.
    wheel.bumpOffset = std::fmax(-m, std::fmin(m, wheel.bumpOffset + v * omega / 32.0f));
    // Uses the unclamped v, so the contact tolerance limits the offset but not this value.
    wheel.bumpAccel = v * omega * omega;
  }
}

// Unlisted entries are zero, which makes the whole dry row zero.
const int32_t kRoadReflection[kRoadWeatherKinds][kRoadSurfaceKinds] = {
    {},
    {0, 200, 0, 200},
    {0, 64, 0, 64},
};

// Callers must mask off higher surface bits first; an unmasked value is rejected with 0, not
// reduced.
int32_t Road_ReflectionBrightness(int32_t surface, int32_t weatherKind) {
  if (surface < 0 || surface >= kRoadSurfaceKinds || weatherKind < 0 || weatherKind >= kRoadWeatherKinds) return 0;
  return kRoadReflection[weatherKind][surface];
}
