// The 3D car: each race car's render data (engine and exhaust points, wheel sizes and the light
// markers named by its model's parts), the detail level a car is drawn at, and the race-number
// textures. What is read from a model's part names is decided here alone, so the drawing, the
// headlight beam (cars.cpp) and the front end's car widget agree on it.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;
struct Mrc_tModel;
struct tRenderView;
#include "render/renderlist.h"

constexpr int kR3dMaxLights = 32;
constexpr int kR3dMaxExhausts = 2;

// One light marker of a car (40 bytes, as the car's record keeps them).
struct R3dCar_tLight {
  tVector3 position;  // the model part's position, body axes
  uint32_t colour;    // 0xRRGGBB
  int32_t flagY;
  int32_t hasBeam;    // head and high-beam lamps throw a cone
  float size;
  char kind;          // B brake, H head, I high beam, M, P, R reverse, S, T tail
  char style;
  int32_t digit2, digit3;
};
static_assert(sizeof(R3dCar_tLight) == 40);

// Reads a light marker from a part name; false when the name is no light (its first character is
// not one of B, H, I, M, P, R, S, T).
bool R3dCar_ParseLight(const char* name, tVector3 position, R3dCar_tLight* out);
// Whether a marker is lit for the car's brake, gear and lamps.
bool R3dCar_LightIsLit(const R3dCar_tLight& light, int32_t brake, int32_t gear, int32_t lightMode);

// Appends the light markers of one model's parts to the car (at most 32 in all).
void R3dCar_ParseLights(Cars_tCar* car, const Mrc_tModel* model);
// Engine point, exhausts (the first two ":EXHAUST" parts; one default point without any), wheel
// sizes and the light markers of the car's model and of every other model of its parts.
void R3dCar_ScanModelMarkers(Cars_tCar* car);

// Detail distances of one view and car-detail option (0 high, 1 medium, 2 low).
struct R3dCar_tDetailRow {
  float nearDistance;
  float t[4];
};
const R3dCar_tDetailRow& R3dCar_DetailRow(int32_t mirrorView, int32_t option);
// The thresholds for a car: t1..t3 x 1.5 for a traffic car, t0..t2 x 0.85 with the low-detail
// switch, all four x the zoom when it is not 1.
void R3dCar_Thresholds(const R3dCar_tDetailRow& row, int32_t traffic, int32_t lowDetail, float zoom, float t[4]);
// Level by distance alone: 0 only when t0 is not 0 and the car is nearer; a car exactly at a
// threshold takes the next level out; -1 beyond t3.
int32_t R3dCar_LevelAtDistance(const float t[4], float distance);

// Race numbers. The glyph shape names of a number: a one-character number takes the large glyph
// "b%03x" of its code, a longer one the glyph "%04x" of each character; lower-case letters and
// codes 224..255 are turned to upper case first. Returns the glyph count (at most maxNames).
int32_t R3dCar_NumberGlyphNames(const char* number, char names[][8], int32_t maxNames);
// A 32 x 32 ARGB race-number picture: white, the background shape over it when given, then the
// glyphs centred. A glyph pixel of alpha a is blended as a/256 x (255 - glyph) + (1 - a/256) x
// pixel per channel, alpha likewise.
struct R3dCar_tGlyph {
  int32_t width, height;
  const uint32_t* pixels;  // ARGB, width x height; null: missing
};
void R3dCar_ComposeNumber(const R3dCar_tGlyph* background, const R3dCar_tGlyph* glyphs, int32_t count,
                          uint32_t out[32 * 32]);

// Drawing. One car's assembled body into the mesh renderer's open lists, at the detail level its
// distance from the view gives; the parts drawn (0 for a car not loaded, without a body or beyond
// the last level). Main thread.
int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view);
// Every loaded car of the race for the view: the mesh buffers are emptied first, so the list
// answered must be drawn before the next view's cars are.
tRenderList R3dCar_DrawCars(const tRenderView* view);

// The per-run reset of the 3D cars: the draw tick goes back to the start.
void Car3D_Reset();
// Race start and end: the environment-map sizes (256, and 128 or 256 for the other cars by the
// detail setting) and the mesh renderer's state.
void R3dCar_RaceStart();
void R3dCar_RaceEnd();
void R3dCar_MarkDrawTick(int32_t tick);
int32_t R3dCar_LastDrawTick();
int32_t R3dCar_OtherEnvMapSize();
