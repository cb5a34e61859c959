// Software clip-and-draw: triangles, quads and lines of screen vertices whose clip codes are
// already in the low byte of their second colour word. A primitive wholly outside one plane is
// dropped, one wholly inside goes straight to the driver, one that crosses is cut against the
// near plane and the four screen edges (never the far plane) and drawn as a triangle fan.
//
// The driver's depth is written into each vertex's z: the w form (1 - w, for the plain calls and
// every clipped output) stays in the vertex; the z form (1 - z, the ...Z calls) is put back after
// the driver call. Coordinates that are the processor's default NaN (0xFFC00000, either sign)
// never reach the driver. Main thread only.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

void OzsClip_DrawTri(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2);
void OzsClip_DrawQuad(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2, tDriverVertex* v3);
void OzsClip_DrawTriZ(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2);
void OzsClip_DrawQuadZ(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2, tDriverVertex* v3);
void OzsClip_DrawLine(tDriverVertex* v0, tDriverVertex* v1, uint8_t code0, uint8_t code1);

// For batching: the driver-ready copies in `out` of a wholly inside triangle (3) or quad (4), with
// the depth form written as the single calls write it (into the vertices for the w form, only
// into the copies for the z form); false when those calls' NaN filter would drop it.
bool OzsClip_PrepareInside(tDriverVertex* const* v, int count, bool zForm, tDriverVertex* out);

// The view's bounds: screen edges in pixels, near as a value of w (the clipper's near limit) and
// far (kept, never clipped against). The screen module sets them with each view rectangle.
void OzsClip_SetBounds(float left, float top, float right, float bottom, float nearLimit, float farLimit);
void OzsClip_SetRect(float left, float top, float right, float bottom);

// The vertex's clip code (the low byte of its second colour word).
inline uint8_t OzsClip_Code(const tDriverVertex* v) { return static_cast<uint8_t>(v->colour2); }
// True for the processor's default NaN of either sign (what 0.0f / 0.0f gives).
bool OzsClip_IsDefaultNaN(float f);
// The driver's depth of the w form: 1 - w for w in [0, 1], else 0 (the z form takes the same of
// z).
float OzsClip_DepthFromW(float w);
