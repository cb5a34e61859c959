// Box-built animated figures for the demo: a description of boxes hung from joints and of the
// frames that turn those joints, built into the animated mesh format that the scene animations
// read (track/bamanim.h): 24 vertices and 12 triangles a box, every frame quantised to bytes with
// its own scale and offset, each face's normal the nearest of the fixed normal table.
//
// Description lines ('#' starts a comment):
//   mesh NAME                  the mesh file's name in the archive
//   rate FPS                   frames per second
//   part NAME W H D PX PY PZ CX CY CZ [PARENT]
//                              a box W x H x D whose centre is (CX, CY, CZ) from its joint at
//                              (PX, PY, PZ); the joint is on the parent's (its position taken in
//                              the parent's frame) or on the figure's root
//   uv NAME U0 V0 U1 V1        the part's rectangle of the texture (every face; default 0 0 1 1)
//   frame [root=DX,DY,DZ,ROLL,YAW] [PART=PITCH[,ROLL]] ...
//                              one frame: the root's shift and turns, each part's turn about its
//                              joint (degrees; pitch about x, roll about z); parts unnamed stay
//   repeat N                   the frames since the last repeat line (or the start) N more times
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace figure {

struct Vec {
  double x = 0, y = 0, z = 0;
};

struct Part {
  std::string name;
  Vec size, joint, centre;
  int parent = -1;
  double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct Pose {
  Vec shift;
  double roll = 0, yaw = 0;
  std::vector<double> pitch, partRoll;  // per part, degrees
};

struct Figure {
  std::string mesh;
  int rate = 10;
  std::vector<Part> parts;
  std::vector<Pose> frames;
};

// false with a reason naming the line.
bool Parse(const std::string& text, Figure* out, std::string* error);
// The mesh file's bytes.
std::vector<uint8_t> Build(const Figure& figure);

}  // namespace figure
