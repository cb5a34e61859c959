// The track layouts the generator makes: the demo oval (the demo tracks, and the benchmark's big
// track), and the small one-section tracks the tests pin the file format with. Each builds the
// track as arrays for the writer (src/track/frdwrite.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "track/frdwrite.h"

enum class tOvalVariant { kDay, kNight, kWet };

// An oval of two straights joined by two half circles, run counter-clockwise seen from above,
// with one gentle rise and fall over a lap.
struct tOvalLayout {
  int32_t slices = 256;  // a multiple of 8
  float straight = 200.0f;
  float radius = 70.0f;
  float halfWidth = 9.0f;
  int32_t lanes = 3;
  float hill = 2.0f;
  int32_t coveredFrom = 0, coveredTo = 0;  // slices under a roof
  int32_t seed = 1;                        // varies the scenery
};

// Reads a layout from a profile file's [oval] section; keys it lacks keep their defaults. False,
// with the reason, when a value is out of range.
bool Oval_Read(const std::string& path, tOvalLayout* layout, std::string* why);
// Builds the oval; false for a layout it cannot build.
bool Oval_Build(const tOvalLayout& layout, tOvalVariant variant, tFrdBuild* out);

// The mini-map's triangle batch for the oval, as the bytes of its "map.bin": the road as a
// ribbon of 64 triangles around 32 points of the centre line, centred and scaled, north up, into
// a square of kMapBinSize pixels at the screen's origin, every triangle wound the same way.
constexpr float kMapBinSize = 128.0f;
constexpr uint32_t kMapBinColour = 0xC0808080u;  // translucent grey
std::vector<uint8_t> Oval_MapBin(const tOvalLayout& layout);

// A track of one section of eight slices that holds one of everything the file format has, in
// small numbers: polygon lists with an odd sum, an object with an odd polygon count and one
// without data, a key-track object of one vertex, empty lists, a texture table whose size word
// has bits above 15 set, lights, sounds and knock-over objects.
tFrdBuild Fixture_OneSection();

// The track's camera file "TrCam.ini" for the oval (as profile text): fixed cameras of every kind
// beside the road, a dolly, a fly-through between two end points, a chase-view stretch, the zones
// (no roadside cameras over the covered stretch, the chase family on the back straight) and one
// loading camera per title (text keys or literal titles), the first by the start line.
std::string Oval_CameraFile(const tOvalLayout& layout, const std::vector<std::string>& loadingTitles);
