#include "graphics/set3d.h"

PELTRO_setstate_t PELTRO_setstate = nullptr;
PELTRO_getstate_t PELTRO_getstate = nullptr;
PELTRO_drawline_t PELTRO_drawline = nullptr;
PELTRO_drawtri_t PELTRO_drawtri = nullptr;
PELTRO_drawquad_t PELTRO_drawquad = nullptr;
PELTRO_drawmesh_t PELTRO_drawtrimesh = nullptr;
PELTRO_drawmesh_t PELTRO_drawquadmesh = nullptr;
