// The Voronoi diagram of a set of points in the plane, by Fortune's sweep: sites sorted by y, a
// hashed queue of circle events, a hashed list of half-edges along the beach line. The edges come
// out clipped to a square box around the sites. Nothing in the game asks for a diagram yet; the
// computation is kept ready for it.
#pragma once
#include <cstdint>

// A site, or a vertex the sweep finds (numbered from 0 in the order found).
struct tVoronoiSite {
  int32_t number;
  int32_t refs;
  float x, y;
};
static_assert(sizeof(tVoronoiSite) == 16);

// An edge: the bisector a x + b y = c of its two sites, its two ends (null while open), the
// clipped segment, the numbers of its end vertices in clip order (-1 for an open end) and of its
// two sites.
struct tVoronoiEdge {
  int32_t number;
  float a, b, c;
  tVoronoiSite* ends[2];
  tVoronoiSite* sites[2];
  float x1, y1, x2, y2;
  int32_t end1, end2;
  int32_t site1, site2;
};

constexpr int kVoronoiOutputEdges = 256;

// The caller's bounds, in this order; null to take them from the sites.
struct tVoronoiBounds {
  float ymin, xmin, ymax, xmax;
};

// Computes the diagram of `count` sites (the array is sorted in place by y, then x; sites equal
// to one before them are passed over) into the output list. Fewer than two sites give no edges.
void Voronoi_Compute(tVoronoiSite* sites, int32_t count, const tVoronoiBounds* bounds);
// The clip box again from the stored bounding values: 1.3 times their larger extent, square.
void Voronoi_ComputeBox();

// The last run's output: at most 256 edges; edges past those are counted, not kept.
int32_t Voronoi_EdgeCount();
const tVoronoiEdge* Voronoi_Edge(int32_t i);
int32_t Voronoi_DroppedEdges();
// The clip box: xmin, xmax, ymin, ymax.
void Voronoi_GetBox(float box[4]);
