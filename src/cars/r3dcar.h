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

// A loaded car's render data, once its parts are assembled: its reflection map's size (256 for
// the player's car, 128 for traffic, else the race's size for the other cars), the player's
// fuzzy-dice model, the markers above. -1 for a car without an assembled body (it is not drawn).
int32_t R3dCar_SetupCar(Cars_tCar* car, int32_t playerCar);
// The model holding the player's fuzzy dice (":PHfuzzydice" in its second name list); null
// without one.
const Mrc_tModel* R3dCar_FuzzyDiceModel();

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
// The picture of a number from the number art (a loaded "cnum.fsh"; null: none): the "gn32"
// background and the number's glyphs, each a 32-bit shape; a missing or other shape is left out.
void R3dCar_NumberPicture(uint8_t* numberArt, const char* number, uint32_t out[32 * 32]);
// At race start: every car whose participant is not traffic (kind bits 0x0C clear) and has a race
// number gets its number's texture (Parts_tCar::mNumberTex), drawn on its body's number panels.
void R3dCar_BuildNumberTextures();

// Drawing. What the cars need of the camera and the frame, installed by the layers above at
// start-up; an empty entry answers "no target car", "not shown", "no cut" and 30 frames a second.
struct R3dCar_tViewServices {
  Cars_tCar* (*targetCar)();  // the car the current camera follows
  int (*targetShown)();       // the current camera shows its own car's body
  int32_t (*cameraType)();
  int (*cameraCut)(int32_t view);  // the view's camera cut this frame
  float (*frameRate)();
  // The scene around the cars: the light's direction, the sky colour (0xAARRGGBB), whether the
  // cars' headlights light the scene, and a track light's colour by its id (0: off), with whether
  // it lights the ground alone. Empty: a fixed light, a grey sky, no headlights, every lamp off.
  tVector3 (*sceneLight)();
  uint32_t (*skyColour)();
  int (*headlightsLightScene)();
  uint32_t (*trackLightColour)(int32_t id, int32_t* groundOnly);
};
extern R3dCar_tViewServices gR3dCarViewServices;

// The detail level a car is drawn at in the view (-1: not drawn): not for an inactive car, nor
// for the camera's own car in the mirror view or when its camera does not show it, nor for a car
// wholly behind the eye; sets the car's viewDistance (the mean depth of its box's corners), which
// the level follows (R3dCar_LevelAtDistance), or the camera type for the start, finish and pause
// cameras' car.
int32_t R3dCar_CarDetail(const tRenderView* view, Cars_tCar* car, float* distance);
// Colours the car is lit with. The road's light under the body and the four wheels, averaged
// (alpha 0xFF); 0xFF7F7F7F-like grey where no road is found is the track's own answer.
uint32_t R3dCar_RoadLightColour(const Cars_tCar* car);
// The modifiers: each channel gains the summed contribution of the lights that reach the car
// divided by their number (alpha 0xFF); the colour comes back unchanged when none does. Each
// adds its lights' unit directions from the car, times their weights, to *lightVector when given.
// Track lights: the lit ones of the car's own and neighbour sections nearer than 16 m, weighted
// 1 - distance / 16 (ground-only lamps colour without turning the vector). Headlights: the other
// cars' beams and the race's other light sources the car stands in, while headlights light the
// scene.
uint32_t R3dCar_AddTrackLights(const Cars_tCar* car, uint32_t colour, tVector3* lightVector);
uint32_t R3dCar_AddCarHeadlights(const Cars_tCar* car, uint32_t colour, tVector3* lightVector);
// The two shadow tints from the sky's colour (mixed with the car's light under cover, and darker
// the further the cover runs round the car) and the car's lighting colour, each with its value as
// its alpha. 0 (both tints 0) in the mirror view or at the lowest car detail.
int32_t R3dCar_ShadowColours(int32_t mirrorView, const Cars_tCar* car, uint32_t colour, uint32_t tints[2]);
// The front end's lighting of a car: the road light under it and the scene light's direction;
// with modifiers, the headlights and track lights added and the vector normalised (the scene
// light when the sum is zero). Sets the car's lightColour and lightVector.
void R3dCar_LightCarForView(Cars_tCar* car, int32_t withModifiers);
// The mesh renderer's draw mode by the shading setting, its light vector and colour.
void R3dCar_SetupLighting(uint32_t colour, const tVector3* lightVector);
// One car's assembled model into the mesh renderer's open lists at a detail level: each render
// list entry by its render slot (the wheels spun and steered, the right side mirrored, the sprung
// parts pitched and rolled, the cockpit parts only near); the parts drawn (0 for a car not
// loaded, without a body or at level -1). Main thread.
int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view, int32_t level);
// Four world points projected onto the render arena as driver vertices, each with its clip codes
// in colour2 and the given colour: null when the arena refuses the block or all four lie outside
// one plane. `codes`, when given, gets the four codes or'ed (what a caller needs to know whether
// the quad is wholly inside). Shared by the car's glows, its shadow and its licence plate.
tDriverVertex* R3dCar_ProjectQuad(const tRenderView* view, const tVector3 corners[4], uint32_t colour,
                                  uint8_t* codes = nullptr);
// The glows of a car's lit lamps as seen from an eye point: each marker whose lamp is not broken
// (the live damage summary's byte of the marker) and that is lit, facing the eye (the forward axis
// for most lamps, the side for M, up for S), at most two glows a marker; alpha and size by the
// lamp's kind, faded by the car's lighting colour. `at` and `orientation` place the model. Returns
// the glows written (at most `max`).
struct R3dCar_tGlow {
  tVector3 position;  // world
  uint32_t colour;    // ARGB
  float size;         // metres across
};
int32_t R3dCar_LightGlows(const Cars_tCar* car, const tVector3& at, const tMatrix3& orientation, const tVector3& eye,
                          R3dCar_tGlow* out, int32_t max);
// The glows as camera-facing quads on the list (a full arena drops them); the count drawn.
int32_t R3dCar_DrawLights(Cars_tCar* car, const tRenderView* view, const tVector3& at, tRenderList* list);

// The car's shadow: a quad under its box, on the road a little above it, dark by the shadow
// colour and fainter the higher the car stands; appended to the list. Not drawn without a road
// under the car, seen from below the road, or wholly outside the view; a full render arena drops
// it. 1 when drawn.
constexpr uint32_t kR3dShadowColour = 0x90000000u;
constexpr float kR3dShadowLift = 0.075f;
int32_t R3dCar_DrawShadow(Cars_tCar* car, const tRenderView* view, tRenderList* list);
// The same at the level R3dCar_CarDetail gives.
int32_t R3dCar_DrawCar(Cars_tCar* car, const tRenderView* view);
// The level-of-detail distances handed to the mesh renderer: each drawn car's follows its depth
// (scaled up when the cars near the view cost more than the frame rate allows, but never the
// camera's own car's) by at most a metre a frame unless the camera cut; a car not drawn gets 1.
// Not in the mirror view.
void R3dCar_SmoothDetailDistances(const tRenderView* view, Cars_tCar* const* cars, int32_t count);
// Every loaded car of the race for the view, farthest first: the mesh buffers are emptied first,
// so the list answered must be drawn before the next view's cars are.
tRenderList R3dCar_DrawCars(const tRenderView* view);
// What R3dCar_DrawCars does in the game, for the programs that put their own cars in its place
// and draw the race's cars too.
tRenderList R3dCar_DrawRaceCars(const tRenderView* view);

// The per-run reset of the 3D cars: the draw tick goes back to the start.
void Car3D_Reset();
// Race start and end: the environment-map sizes (256, and 128 or 256 for the other cars by the
// detail setting) and the mesh renderer's state.
void R3dCar_RaceStart();
void R3dCar_RaceEnd();
void R3dCar_MarkDrawTick(int32_t tick);
int32_t R3dCar_LastDrawTick();
int32_t R3dCar_OtherEnvMapSize();
