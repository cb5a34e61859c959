// The animated meshes' vertex normals: a mesh file stores, per vertex and frame, an index into
// this fixed table of unit vectors (the vertices of a twice-subdivided icosahedron) instead of
// the normal itself. The table's order is part of the file format; tools/mkcar writes its meshes
// against the same table.
#pragma once

constexpr int kBamNormalCount = 162;
extern const float kBamNormals[kBamNormalCount][3];
