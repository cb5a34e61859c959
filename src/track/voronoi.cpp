/*
 * Sweeps a line up through the sorted sites, splitting an arc of the beach line at a new site and
 * closing one at a circle event. Voronoi_Compute sorts the sites, sets the bounds and clip box,
 * runs Sweep, then frees the run's memory. Sweep takes the earlier of the next site and the first
 * queued event, edits the half-edge list, and queues the vertices that Intersect finds between new
 * neighbours. An edge goes to Output when its second end is known, or after the sweep if still
 * open. Bounds and output are globals, so runs must not overlap.
 */
#include "track/voronoi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/msgbox.h"
#include "platform/mem.h"

namespace {

constexpr int kLe = 0, kRe = 1;

// One side of an edge as it stands in the beach line, a doubly linked list between two ends whose
// edge is null. refs counts the hash slots pointed here by ElLeftBound, not the list links.
struct HalfEdge {
  HalfEdge* left;
  HalfEdge* right;
  tVoronoiEdge* edge;
  int32_t refs;
  int32_t pm;
  tVoronoiSite* vertex;
  // The sweep height at which the event is due: the vertex's y plus its distance to its sites. A
  // vertex at y 3, 2 away from them, is due at 5.
  float ystar;
  HalfEdge* next;  // in its circle-event bucket
};

// Every block of a run, chained through its first word and freed together at the end.
struct Block {
  Block* next;
};

// A free list of fixed-size records, grown by s records at a time.
struct FreeNode {
  FreeNode* next;
};
struct FreeList {
  FreeNode* head = nullptr;
  int32_t size = 0;
};

// An edge whose both ends have gone: its slot is marked so that the hash table can tell.
tVoronoiEdge* const kDeleted = reinterpret_cast<tVoronoiEdge*>(static_cast<uintptr_t>(-2));

struct Run {
  Block* blocks = nullptr;
  bool failed = false;  // the memory manager refused a block
  int32_t sqrtN = 0;
  FreeList halfEdges, edges, vertices;
  tVoronoiSite* sites = nullptr;
  int32_t siteCount = 0, next = 0;
  tVoronoiSite* bottom = nullptr;
  int32_t edgeCount = 0, vertexCount = 0;
  // Circle events.
  HalfEdge* pq = nullptr;
  int32_t pqSize = 0, pqCount = 0, pqMin = 0;
  // The beach line.
  HalfEdge** el = nullptr;
  int32_t elSize = 0;
  HalfEdge* leftEnd = nullptr;
  HalfEdge* rightEnd = nullptr;
};

float gXmin = 0, gXmax = 0, gYmin = 0, gYmax = 0, gDx = 0, gDy = 0;
float gPxmin = 0, gPxmax = 0, gPymin = 0, gPymax = 0;
tVoronoiEdge gOutput[kVoronoiOutputEdges];
int32_t gOutputCount = 0;
int32_t gDropped = 0;

void* Alloc(Run& r, const char* tag, size_t bytes) {
  if (r.failed) return nullptr;
  auto* b = static_cast<Block*>(MEM_alloc(tag, static_cast<int32_t>(sizeof(Block) + bytes), 0));
  if (!b) {
    r.failed = true;
    return nullptr;
  }
  b->next = r.blocks;
  r.blocks = b;
  void* p = b + 1;
  std::memset(p, 0, bytes);
  return p;
}

void FreeAll(Run& r) {
  while (r.blocks) {
    Block* next = r.blocks->next;
    MEM_free(r.blocks);
    r.blocks = next;
  }
}

// Takes a zeroed record, first cutting a block of sqrtN records into the list if that is empty.
// Null means that memory ran out. The blocks themselves stay until FreeAll.
void* GetFree(Run& r, FreeList& fl) {
  if (!fl.head) {
    auto* block = static_cast<uint8_t*>(Alloc(r, "freenode", static_cast<size_t>(r.sqrtN) * fl.size));
    if (!block) return nullptr;
    for (int32_t i = 0; i < r.sqrtN; ++i) {
      auto* node = reinterpret_cast<FreeNode*>(block + static_cast<size_t>(i) * fl.size);
      node->next = fl.head;
      fl.head = node;
    }
  }
  FreeNode* node = fl.head;
  fl.head = node->next;
  std::memset(static_cast<void*>(node), 0, static_cast<size_t>(fl.size));
  return node;
}

void MakeFree(FreeList& fl, void* p) {
  auto* node = static_cast<FreeNode*>(p);
  node->next = fl.head;
  fl.head = node;
}

// The caller's sites are never put on the vertex free list: their records are the caller's.
bool IsSite(const Run& r, const tVoronoiSite* s) { return s >= r.sites && s < r.sites + r.siteCount; }

void Ref(tVoronoiSite* s) { ++s->refs; }
void Deref(Run& r, tVoronoiSite* s) {
  if (--s->refs == 0 && !IsSite(r, s)) MakeFree(r.vertices, s);
}

// (v - low) / extent x buckets to the nearest whole bucket, inside 0..buckets - 1 (0 for a value
// that is not a number, as a zero extent gives).
int32_t Bucket(float v, float low, float extent, int32_t buckets) {
  // With low 0, extent 10 and 8 buckets, 5 gives 4, 5.8 gives 4.64 and so 5, and 9 gives 7.2, held
  // at 7. A larger value never lands in a lower bucket, which the event queue's order depends on.
  const float f = (v - low) / extent * static_cast<float>(buckets);
  if (!(f >= 0.0f)) return 0;
  if (f >= static_cast<float>(buckets - 1)) return buckets - 1;
  return static_cast<int32_t>(std::lround(f));
}

// ---- Output ----------------------------------------------------------------------------------

void Output(tVoronoiEdge* e) {
  const float a = e->a, b = e->b, c = e->c;
  tVoronoiSite *s1, *s2;
  // Makes s1 the end with the lower y for a near-vertical edge (a = 1) and the end with the lower
  // x otherwise, as the clipping below assumes.
  if (a == 1.0f && b >= 0.0f) {
    s1 = e->ends[1];
    s2 = e->ends[0];
  } else {
    s1 = e->ends[0];
    s2 = e->ends[1];
  }
  float x1, y1, x2, y2;
  if (a == 1.0f) {
    y1 = gPymin;
    if (s1 && s1->y > gPymin) y1 = s1->y;
    if (y1 > gPymax) return;
    x1 = c - b * y1;
    y2 = gPymax;
    if (s2 && s2->y < gPymax) y2 = s2->y;
    if (y2 < gPymin) return;
    x2 = c - b * y2;
    if ((x1 > gPxmax && x2 > gPxmax) || (x1 < gPxmin && x2 < gPxmin)) return;
    // b is not zero when these divide: with b = 0 both x equal c, and an x outside the box has
    // returned above.
    if (x1 > gPxmax) x1 = gPxmax, y1 = (c - x1) / b;
    if (x1 < gPxmin) x1 = gPxmin, y1 = (c - x1) / b;
    if (x2 > gPxmax) x2 = gPxmax, y2 = (c - x2) / b;
    if (x2 < gPxmin) x2 = gPxmin, y2 = (c - x2) / b;
  } else {
    x1 = gPxmin;
    if (s1 && s1->x > gPxmin) x1 = s1->x;
    if (x1 > gPxmax) return;
    y1 = c - a * x1;
    x2 = gPxmax;
    if (s2 && s2->x < gPxmax) x2 = s2->x;
    if (x2 < gPxmin) return;
    y2 = c - a * x2;
    if ((y1 > gPymax && y2 > gPymax) || (y1 < gPymin && y2 < gPymin)) return;
    if (y1 > gPymax) y1 = gPymax, x1 = (c - y1) / a;
    if (y1 < gPymin) y1 = gPymin, x1 = (c - y1) / a;
    if (y2 > gPymax) y2 = gPymax, x2 = (c - y2) / a;
    if (y2 < gPymin) y2 = gPymin, x2 = (c - y2) / a;
  }
  e->x1 = x1, e->y1 = y1, e->x2 = x2, e->y2 = y2;
  e->end1 = s1 ? s1->number : -1;
  e->end2 = s2 ? s2->number : -1;
  e->site1 = e->sites[0]->number;
  e->site2 = e->sites[1]->number;
  // An edge can come out twice (both its half-edges still on the beach line at the end): its
  // copy then stands where the next edge goes.
  bool again = false;
  for (int32_t i = 0; i < gOutputCount && !again; ++i) again = gOutput[i].number == e->number;
  if (gOutputCount < kVoronoiOutputEdges) {
    gOutput[gOutputCount] = *e;
    gOutput[gOutputCount].ends[0] = gOutput[gOutputCount].ends[1] = nullptr;  // working memory
    gOutput[gOutputCount].sites[0] = gOutput[gOutputCount].sites[1] = nullptr;
    if (!again) ++gOutputCount;
  } else if (!again) {
    ++gDropped;
  }
}

// ---- Geometry --------------------------------------------------------------------------------

tVoronoiEdge* Bisect(Run& r, tVoronoiSite* s1, tVoronoiSite* s2) {
  auto* e = static_cast<tVoronoiEdge*>(GetFree(r, r.edges));
  if (!e) return nullptr;
  e->sites[0] = s1;
  e->sites[1] = s2;
  Ref(s1);
  Ref(s2);
  e->ends[0] = e->ends[1] = nullptr;
  const float dx = s2->x - s1->x, dy = s2->y - s1->y;
  const float adx = std::fabs(dx), ady = std::fabs(dy);
  // Sites (0, 0) and (4, 2) give c = 10 before scaling, then a = 1, b = 0.5, c = 2.5, which the
  // midpoint (2, 1) satisfies. Dividing by the larger difference keeps a and b within -1 to 1.
  e->c = s1->x * dx + s1->y * dy + (dx * dx + dy * dy) * 0.5f;
  if (adx > ady) {
    e->a = 1.0f;
    e->b = dy / dx;
    e->c /= dx;
  } else {
    e->b = 1.0f;
    e->a = dx / dy;
    e->c /= dy;
  }
  e->number = r.edgeCount++;
  return e;
}

// Finds the vertex where two neighbouring half-edges meet, or null if they do not. It comes back
// without references; the caller hands it to PqInsert, which takes the first.
tVoronoiSite* Intersect(Run& r, HalfEdge* el1, HalfEdge* el2) {
  tVoronoiEdge* e1 = el1->edge;
  tVoronoiEdge* e2 = el2->edge;
  if (!e1 || !e2 || e1 == kDeleted || e2 == kDeleted) return nullptr;
  if (e1->sites[1] == e2->sites[1]) return nullptr;
  const float d = e1->a * e2->b - e1->b * e2->a;
  // A d near zero means parallel lines. For the lines x = 2 and y = 3, d is 1 and the crossing
  // comes out as (2, 3).
  if (-1.0e-17f < d && d < 1.0e-17f) return nullptr;
  const float xint = (e1->c * e2->b - e2->c * e1->b) / d;
  const float yint = (e2->c * e1->a - e1->c * e2->a) / d;
  HalfEdge* el;
  tVoronoiEdge* e;
  // The crossing is tested against the edge whose upper site comes first in sweep order: it counts
  // for a kLe half-edge if left of that site, and for a kRe one if at or right of it.
  if (e1->sites[1]->y < e2->sites[1]->y || (e1->sites[1]->y == e2->sites[1]->y && e1->sites[1]->x < e2->sites[1]->x)) {
    el = el1;
    e = e1;
  } else {
    el = el2;
    e = e2;
  }
  const bool rightOfSite = xint >= e->sites[1]->x;
  if ((rightOfSite && el->pm == kLe) || (!rightOfSite && el->pm == kRe)) return nullptr;
  auto* v = static_cast<tVoronoiSite*>(GetFree(r, r.vertices));
  if (!v) return nullptr;
  v->refs = 0;
  v->x = xint;
  v->y = yint;
  return v;
}

// Whether the point lies right of the half-edge.
bool RightOf(HalfEdge* el, float px, float py) {
  tVoronoiEdge* e = el->edge;
  tVoronoiSite* top = e->sites[1];
  // A kLe half-edge runs left of the edge's upper site and a kRe one right of it, so a point on
  // the other side of that site is settled at once.
  const bool rightOfSite = px > top->x;
  if (rightOfSite && el->pm == kLe) return true;
  if (!rightOfSite && el->pm == kRe) return false;
  bool above;
  if (e->a == 1.0f) {
    const float dyp = py - top->y, dxp = px - top->x;
    bool fast = false;
    if ((!rightOfSite && e->b < 0.0f) || (rightOfSite && e->b >= 0.0f)) {
      above = dyp >= e->b * dxp;
      fast = above;
    } else {
      above = px + py * e->b > e->c;
      if (e->b < 0.0f) above = !above;
      if (!above) fast = true;
    }
    if (!fast) {
      // dxs cannot be zero here, since a = 1 means that the sites differ more in x than in y.
      const float dxs = top->x - e->sites[0]->x;
      above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0f + 2.0f * dxp / dxs + e->b * e->b);
      if (e->b < 0.0f) above = !above;
    }
  } else {
    const float yl = e->c - e->a * px;
    // Compares the point's height over the line with the line's distance to the upper site at that
    // x. Sites (0, 0) and (0, 2) have the line y = 1; the point (-3, 5) gives 16 > 9 + 1, so it is
    // above.
    const float t1 = py - yl, t2 = px - top->x, t3 = yl - top->y;
    above = t1 * t1 > t2 * t2 + t3 * t3;
  }
  return el->pm == kLe ? above : !above;
}

float Dist(const tVoronoiSite* a, const tVoronoiSite* b) {
  const float dx = a->x - b->x, dy = a->y - b->y;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- The beach line --------------------------------------------------------------------------

HalfEdge* HeCreate(Run& r, tVoronoiEdge* e, int32_t pm) {
  auto* he = static_cast<HalfEdge*>(GetFree(r, r.halfEdges));
  if (!he) return nullptr;
  he->edge = e;
  he->pm = pm;
  he->next = nullptr;
  he->vertex = nullptr;
  he->refs = 0;
  return he;
}

void ElInsert(HalfEdge* lb, HalfEdge* he) {
  he->left = lb;
  he->right = lb->right;
  lb->right->left = he;
  lb->right = he;
}

// Unlinks the half-edge but keeps its record, since hash slots may still point to it. ElGetHash
// finds the mark, clears the slot, and frees the record with the last one.
void ElDelete(HalfEdge* he) {
  he->left->right = he->right;
  he->right->left = he->left;
  he->edge = kDeleted;
}

HalfEdge* ElGetHash(Run& r, int32_t b) {
  if (b < 0 || b >= r.elSize) return nullptr;
  HalfEdge* he = r.el[b];
  if (!he || he->edge != kDeleted) return he;
  // The table points at a deleted half-edge: forget it, and free it once nothing holds it.
  r.el[b] = nullptr;
  if (--he->refs == 0) MakeFree(r.halfEdges, he);
  return nullptr;
}

// Returns the half-edge just left of the point, possibly the left end. The hash gives a start near
// px, and the list is walked from there.
HalfEdge* ElLeftBound(Run& r, float px, float py) {
  const int32_t bucket = Bucket(px, gXmin, gDx, r.elSize);
  HalfEdge* he = ElGetHash(r, bucket);
  // The two ends are always in the table, so the search outwards ends.
  for (int32_t i = 1; !he && i <= r.elSize; ++i) {
    if ((he = ElGetHash(r, bucket - i))) break;
    he = ElGetHash(r, bucket + i);
  }
  if (!he) he = r.leftEnd;
  // From a start left of the point the walk goes right until it has passed the point, then back
  // one; from any other start it goes left until a half-edge has the point on its right.
  if (he == r.leftEnd || (he != r.rightEnd && RightOf(he, px, py))) {
    do {
      he = he->right;
    } while (he != r.rightEnd && RightOf(he, px, py));
    he = he->left;
  } else {
    do {
      he = he->left;
    } while (he != r.leftEnd && !RightOf(he, px, py));
  }
  // The first and last slots stay with the two list ends; the others remember the latest result
  // found through them.
  if (bucket > 0 && bucket < r.elSize - 1) {
    if (r.el[bucket]) --r.el[bucket]->refs;
    r.el[bucket] = he;
    ++he->refs;
  }
  return he;
}

tVoronoiSite* LeftReg(Run& r, HalfEdge* he) {
  if (!he->edge) return r.bottom;
  return he->pm == kLe ? he->edge->sites[kLe] : he->edge->sites[kRe];
}
tVoronoiSite* RightReg(Run& r, HalfEdge* he) {
  if (!he->edge) return r.bottom;
  return he->pm == kLe ? he->edge->sites[kRe] : he->edge->sites[kLe];
}

// ---- Circle events ---------------------------------------------------------------------------

int32_t PqBucket(Run& r, HalfEdge* he) {
  // Lowers pqMin when an event lands before it; otherwise PqMin would start its scan past the new
  // event.
  const int32_t b = Bucket(he->ystar, gYmin, gDy, r.pqSize);
  if (b < r.pqMin) r.pqMin = b;
  return b;
}

// Queues he for the vertex and takes a reference to it. A bucket starts with a head record that
// holds no event and is kept sorted by ystar, then x, so its first entry is its earliest.
void PqInsert(Run& r, HalfEdge* he, tVoronoiSite* v, float offset) {
  he->vertex = v;
  Ref(v);
  he->ystar = v->y + offset;
  HalfEdge* last = &r.pq[PqBucket(r, he)];
  HalfEdge* next;
  while ((next = last->next) != nullptr &&
         (he->ystar > next->ystar || (he->ystar == next->ystar && v->x > next->vertex->x)))
    last = next;
  he->next = last->next;
  last->next = he;
  ++r.pqCount;
}

// The bucket is worked out again from ystar, so that value must not change while the event is
// queued. A null vertex means that nothing is queued.
void PqDelete(Run& r, HalfEdge* he) {
  if (!he->vertex) return;
  HalfEdge* last = &r.pq[PqBucket(r, he)];
  while (last->next && last->next != he) last = last->next;
  if (last->next == he) {
    last->next = he->next;
    --r.pqCount;
  }
  Deref(r, he->vertex);
  he->vertex = nullptr;
}

bool PqMin(Run& r, float* x, float* y) {
  while (r.pqMin < r.pqSize && !r.pq[r.pqMin].next) ++r.pqMin;
  if (r.pqMin >= r.pqSize) return false;
  *x = r.pq[r.pqMin].next->vertex->x;
  *y = r.pq[r.pqMin].next->ystar;
  return true;
}

// Needs a true PqMin just before, which leaves pqMin on a bucket with an entry. The queue's
// reference to the vertex stays in force until Sweep drops it.
HalfEdge* PqExtractMin(Run& r) {
  HalfEdge* curr = r.pq[r.pqMin].next;
  r.pq[r.pqMin].next = curr->next;
  --r.pqCount;
  return curr;
}

// ---- The sweep -------------------------------------------------------------------------------

tVoronoiSite* NextSite(Run& r) {
  while (r.next < r.siteCount) {
    tVoronoiSite* s = &r.sites[r.next++];
    // A site equal to the one before it adds nothing (its bisector would divide by zero).
    if (r.next >= 2 && s->x == r.sites[r.next - 2].x && s->y == r.sites[r.next - 2].y) continue;
    return s;
  }
  return nullptr;
}

// Stores one end of the edge. Once both are known the edge is put out and its record freed, so the
// caller must not use it afterwards. The reference keeps the vertex from being reused while an
// open edge points to it.
void Endpoint(Run& r, tVoronoiEdge* e, int32_t lr, tVoronoiSite* s) {
  e->ends[lr] = s;
  Ref(s);
  if (!e->ends[kRe - lr]) return;
  Output(e);
  Deref(r, e->sites[kLe]);
  Deref(r, e->sites[kRe]);
  MakeFree(r.edges, e);
}

void Sweep(Run& r) {
  r.halfEdges.size = sizeof(HalfEdge);
  r.edges.size = sizeof(tVoronoiEdge);
  r.vertices.size = sizeof(tVoronoiSite);
  // For 12 sites sqrtN is 4, giving 16 event buckets and 8 beach-line slots.
  r.pqSize = 4 * r.sqrtN;
  r.pq = static_cast<HalfEdge*>(Alloc(r, "pqhash", sizeof(HalfEdge) * static_cast<size_t>(r.pqSize)));
  // The lowest site makes no edge by itself: its region is the whole beach line until the next
  // site splits it.
  r.bottom = NextSite(r);
  r.elSize = 2 * r.sqrtN;
  r.el = static_cast<HalfEdge**>(Alloc(r, "ELHash", sizeof(HalfEdge*) * static_cast<size_t>(r.elSize)));
  if (!r.pq || !r.el) return;
  r.leftEnd = HeCreate(r, nullptr, 0);
  r.rightEnd = HeCreate(r, nullptr, 0);
  if (!r.leftEnd || !r.rightEnd) return;
  r.leftEnd->left = nullptr;
  r.leftEnd->right = r.rightEnd;
  r.rightEnd->left = r.leftEnd;
  r.rightEnd->right = nullptr;
  r.el[0] = r.leftEnd;
  r.el[r.elSize - 1] = r.rightEnd;

  tVoronoiSite* site = NextSite(r);
  for (;;) {
    if (r.failed) return;
    float ix = 0.0f, iy = 0.0f;
    const bool haveEvent = r.pqCount > 0 && PqMin(r, &ix, &iy);
    // On a tie in y the lower x goes first, and the event goes first if both are equal.
    if (site && (!haveEvent || site->y < iy || (site->y == iy && site->x < ix))) {
      // A new site: split the arc above it.
      HalfEdge* lbnd = ElLeftBound(r, site->x, site->y);
      HalfEdge* rbnd = lbnd->right;
      tVoronoiSite* bot = RightReg(r, lbnd);
      // The new site is the higher one and goes second, because Intersect and RightOf take
      // sites[1] as the upper site.
      tVoronoiEdge* e = Bisect(r, bot, site);
      if (!e) return;
      HalfEdge* bisector = HeCreate(r, e, kLe);
      if (!bisector) return;
      ElInsert(lbnd, bisector);
      if (tVoronoiSite* p = Intersect(r, lbnd, bisector)) {
        PqDelete(r, lbnd);
        PqInsert(r, lbnd, p, Dist(p, site));
      }
      lbnd = bisector;
      bisector = HeCreate(r, e, kRe);
      if (!bisector) return;
      ElInsert(lbnd, bisector);
      if (tVoronoiSite* p = Intersect(r, bisector, rbnd)) PqInsert(r, bisector, p, Dist(p, site));
      site = NextSite(r);
    } else if (haveEvent) {
      // A circle event: an arc vanishes and a vertex is found.
      HalfEdge* lbnd = PqExtractMin(r);
      HalfEdge* llbnd = lbnd->left;
      HalfEdge* rbnd = lbnd->right;
      HalfEdge* rrbnd = rbnd->right;
      // The regions are read now because Endpoint may free the edges and ElDelete replaces the
      // pointers to them.
      tVoronoiSite* bot = LeftReg(r, lbnd);
      tVoronoiSite* top = RightReg(r, rbnd);
      tVoronoiSite* v = lbnd->vertex;
      v->number = r.vertexCount++;
      Endpoint(r, lbnd->edge, lbnd->pm, v);
      Endpoint(r, rbnd->edge, rbnd->pm, v);
      ElDelete(lbnd);
      PqDelete(r, rbnd);
      ElDelete(rbnd);
      int32_t pm = kLe;
      // Bisect needs the upper site second, so the pair is swapped if required, and pm tells which
      // half of the new edge runs on.
      if (bot->y > top->y) {
        std::swap(bot, top);
        pm = kRe;
      }
      tVoronoiEdge* e = Bisect(r, bot, top);
      if (!e) return;
      HalfEdge* bisector = HeCreate(r, e, pm);
      if (!bisector) return;
      ElInsert(llbnd, bisector);
      // The new edge starts at v, which fills the end opposite pm; the end at pm is filled when an
      // event uses up this half-edge.
      Endpoint(r, e, kRe - pm, v);
      Deref(r, v);
      if (tVoronoiSite* p = Intersect(r, llbnd, bisector)) {
        PqDelete(r, llbnd);
        PqInsert(r, llbnd, p, Dist(p, bot));
      }
      if (tVoronoiSite* p = Intersect(r, bisector, rrbnd)) PqInsert(r, bisector, p, Dist(p, bot));
    } else {
      break;
    }
  }
  for (HalfEdge* he = r.leftEnd->right; he != r.rightEnd; he = he->right) Output(he->edge);
}

}  // namespace

// For bounds of 0 to 10 in x and 0 to 4 in y, f is 13: x grows by 1.5 on both sides and y by 4.5,
// giving a 13 by 13 square.
void Voronoi_ComputeBox() {
  const float dx = gXmax - gXmin, dy = gYmax - gYmin;
  const float f = 1.3f * std::max(dx, dy);
  gPxmin = gXmin - (f - dx) / 2.0f;
  gPxmax = gXmax + (f - dx) / 2.0f;
  gPymin = gYmin - (f - dy) / 2.0f;
  gPymax = gYmax + (f - dy) / 2.0f;
}

void Voronoi_Compute(tVoronoiSite* sites, int32_t count, const tVoronoiBounds* bounds) {
  gOutputCount = 0;
  gDropped = 0;
  if (!sites || count < 2) return;
  // The sweep needs this order, NextSite needs equal sites side by side, and the y range below is
  // read from the first and last site.
  std::sort(sites, sites + count, [](const tVoronoiSite& a, const tVoronoiSite& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
  });
  if (bounds) {
    gYmin = bounds->ymin, gXmin = bounds->xmin, gYmax = bounds->ymax, gXmax = bounds->xmax;
  } else {
    gXmin = gXmax = sites[0].x;
    for (int32_t i = 1; i < count; ++i) gXmin = std::min(gXmin, sites[i].x), gXmax = std::max(gXmax, sites[i].x);
    gYmin = sites[0].y;
    gYmax = sites[count - 1].y;
  }
  gDx = gXmax - gXmin;
  gDy = gYmax - gYmin;
  Voronoi_ComputeBox();
  for (int32_t i = 0; i < count; ++i) sites[i].refs = 0;

  Run r;
  r.sites = sites;
  r.siteCount = count;
  r.sqrtN = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(count) + 4.0)));
  Sweep(r);
  FreeAll(r);
  if (r.failed) host::DebugOutput("Voronoi: out of memory; the diagram is incomplete\n");
  if (gDropped > 0)
    host::DebugOutput("Voronoi: the output holds " + std::to_string(kVoronoiOutputEdges) + " edges; " +
                      std::to_string(gDropped) + " more were cut\n");
}

int32_t Voronoi_EdgeCount() { return gOutputCount; }
const tVoronoiEdge* Voronoi_Edge(int32_t i) { return i >= 0 && i < gOutputCount ? &gOutput[i] : nullptr; }
int32_t Voronoi_DroppedEdges() { return gDropped; }
void Voronoi_GetBox(float box[4]) {
  box[0] = gPxmin;
  box[1] = gPxmax;
  box[2] = gPymin;
  box[3] = gPymax;
}
