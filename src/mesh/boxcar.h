// The demo's box car, made from its description (data/cars/boxcar.txt): a body with a cabin, four
// wheels, dummies, a squashed damaged shape with damage zones, a breakable window, texture pages
// 0 and 1, and a two-level level-of-detail set whose coarse level flattens the cabin.
#pragma once
#include <string>
#include <vector>

#include "mesh/fcewrite.h"

struct tBoxCarSpec {
  float bodyWidth = 1.8f, bodyHeight = 0.7f, bodyLength = 4.2f;
  float cabinWidth = 1.5f, cabinHeight = 0.55f, cabinLength = 2.0f, cabinOffset = -0.3f;
  float wheelRadius = 0.34f, wheelWidth = 0.24f;
  int wheelSides = 8;
  float frontAxle = 1.35f, rearAxle = -1.35f, track = 0.85f;
  float crush = 0.6f;
  std::vector<float> lodDistances{0.0f, 40.0f};
};

// Reads the description; false and a message naming the line on a bad one.
bool BoxCar_Parse(const std::string& text, tBoxCarSpec* spec, std::string* error);
void BoxCar_Build(const tBoxCarSpec& spec, tFceBuild* fce, tFstBuild* fst);

// A plain box from its centre and half extents, its faces on texture page `page`: the pieces
// of the demo's cockpit and dice models.
void BoxCar_AddBox(tFceBuildPart* part, tVector3 centre, tVector3 half, int32_t page);
