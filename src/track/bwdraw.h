// The track world's drawing: per view, which sections are visible and at which detail, their
// polygons and objects turned into quads of the three render lists (opaque, translucent and
// depth-sorted, a third that other drawing appends to), the car lights on them at night, and the
// sections' sound sources. Everything drawn comes from the frame's render arena: nothing is
// allocated while drawing, and a full arena drops the quad it was building. Main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "render/renderlist.h"
#include "track/frd.h"

struct tRenderView;

constexpr int kBWorldViews = 3;

// The lists the scene renderer executes: the opaque one, the depth-sorted one and the third.
extern tRenderList gBWorldPlainList;
extern tRenderList gBWorldSortedList;
extern tRenderList gBWorldFarList;

// ---- Visibility; the camera's section's visible list is the start for every view ----
// Clears the view's row (and, for view 0, the in-range row), then flags every listed section
// whose centre lies within the view distance.
void BWorld_MarkVisibleSections(const tRenderView* view);
// 1 when the section was flagged in that view's last pass; 0 for -1.
int BWorld_IsSectionVisible(int view, int section);
// 1 when the section lay within the main view's distance in its last pass; 0 for -1.
int BWorld_IsSectionInRange(int section);
// 0 when the view position lies inside the outline or a corner lies in front of the view (within
// its zoomed field); else the AND of the corners' clip codes (non-zero: all beyond one plane).
uint32_t BWorld_IsOutlineOutsideView(const tRenderView* view, const tVector3 outline[4], const tMatrix3* matrix,
                                     const tVector3* translation);

// ---- Drawing ----
// Marks, empties the lists, draws the visible sections and the world objects, ends the opaque list.
void BWorld_DrawSections(const tRenderView* view);
// The same, skipping sections whose outline lies outside the view; draws their objects' lights.
void BWorld_DrawSectionsCulled(const tRenderView* view);
// The light flares of the visible sections that have lights.
void BWorld_DrawSectionLights(const tRenderView* view);
void BWorld_DrawVisibleSections(const tRenderView* view);
void BWorld_DrawVisibleSectionsCulled(const tRenderView* view);

// One polygon list of a section over its transformed vertices (n of them), with the render flags
// given to every quad.
void BWorld_DrawPolyList(const tRenderView* view, int32_t section, int list, tDriverVertex* vertices, int32_t n,
                         uint16_t renderFlags);
// One object list of a section (or world list A or B with section 0).
void BWorld_DrawObjectList(const tRenderView* view, int32_t section, tFrdObject* objects, int32_t count);
// At night: every lit car near the section, and every switched-on light source, over the detail's
// polygon lists: vertex light on quads that ask for it, light pools on the others.
void BWorld_DrawCarLitPolys(const tRenderView* view, int32_t section, int detail, tDriverVertex* vertices,
                            int32_t n);
// At night: an object's vertices (at most 499) brightened by the lights near the section.
void BWorld_LightObjectVertices(const tRenderView* view, int32_t section, int32_t count, const tVector3* world,
                                tDriverVertex* vertices);

void BWorld_ResetOpaqueList();
void BWorld_ResetTranslucentList();
void BWorld_ResetThirdList();
void BWorld_ResetRenderLists();
void BWorld_EndOpaqueList();
void BWorld_EndTranslucentList();
void BWorld_EndThirdList();
void BWorld_EndRenderLists();

// ---- Sounds: the sound sources of the visible sections, for the main view only ----
void BWorld_PlaySectionSounds(const tRenderView* listener);
