#include "render/texfont.h"

// Weak: the scene tests' stand-ins take their places until the texture fonts are written.
[[gnu::weak]] void TexFont_SetState(int32_t, float, float, uint32_t, int32_t) {}
[[gnu::weak]] void TexFont_DrawText(const char*, float, float, int32_t) {}
[[gnu::weak]] void TexFont_ResetState() {}
