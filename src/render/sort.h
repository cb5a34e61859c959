// The depth sort: see-through geometry drawn after what lies behind it. Two bucket sorts over the
// nodes' depth keys (renderlist.h), neither allocating:
// - the list sort spreads a list over 1600 buckets spanning exactly its nearest and farthest key
//   and joins them far to near; inside a bucket the keys ascend, equal keys in list order;
// - the far list is a second set of 1600 buckets keyed by the stored key times 8, filled during a
//   view (the track world's far list, the light flares) and collected once per view.
// Main thread only.
#pragma once

#include "render/renderlist.h"

constexpr int kSortBuckets = 1600;

// keepKeys 0 computes each node's key from its vertices and writes it back (quads: the sum of
// their four z values x 150; triangles and two-pass triangles: the sum of three x 199.98; mesh
// nodes: the stored key x 600); types 4 to 8 keep their key and are left out of the result.
// The tail argument is not used. The result's tail ends the list.
tRenderList Sort_DepthSortList(tRenderNode* head, tRenderNode* tail, int keepKeys);

void Sort_ClearFarBuckets();
// Every node of the list into bucket key x 8 (rounded, clamped to 0..1599), before the first node
// of a smaller key, so equal keys keep their order.
void Sort_InsertFar(tRenderNode* head);
// The far buckets joined from 1599 down to 0; (null, null) when all are empty.
tRenderList Sort_CollectFar();
