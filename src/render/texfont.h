// The texture fonts as the frame renderer's loading frame uses them. The fonts are not loaded
// yet: the state is kept, no text is drawn.
#pragma once
#include <cstdint>

// Font `font`, scaled by (sx, sy), in the colour, with the state flags (1 centres the text).
void TexFont_SetState(int32_t font, float sx, float sy, uint32_t colour, int32_t flags);
void TexFont_DrawText(const char* text, float x, float y, int32_t mode);
void TexFont_ResetState();
