// Movie frames: the decoder of their coded pictures and the routines that show decoded frames.
//
// A decoded frame is width x height pixels as 32-bit words, one word per pixel pair (rows of
// width / 2 words); the word's bytes in memory order are Cr, Cb, Y of the right pixel, Y of the
// left pixel, every sample 7-bit (chroma centred on 64), both rows of a row pair with the same
// chroma. Coded pictures are outside input: the decoder reads nothing past the size it is given
// (it reads zeros there) and takes nothing from outside the previous frame.
//
// The decoder keeps one frame's state: decode one frame at a time, on one thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Starts decoding a coded picture of `size` bytes. A predicted frame's blocks may copy from
// `previous` (the frame before, width x height); its motion vectors are kept inside it. The
// quantiser is the frame's quantiser scale (its low 24 bits count).
void VIDEO_setframe(const void* picture, size_t size, int predicted, uint32_t quantiser, const void* previous,
                    int width, int height);
// Decodes the next 16 x 16 macroblock. Both pointers address the macroblock's first word, in the
// previous and in the current frame; `width` is the frame's width in pixels (a multiple of 16).
void VIDEO_decode(const void* reference, void* output, int width);

// Shows a decoded frame in the current 2D window at (x, y), clipped to the window's clip
// rectangle. Modes: 0 one screen pixel per pixel; 1 each pixel doubled across and every second
// screen row left untouched; 2 as 1 with the rows between filled by the average of the rows above
// and below; 3 as 2 and also averaging across. Returns 0; -1 for an unknown mode; -2 when the
// window's pixel format is not one of 15-bit, 16-bit (5-6-5) or 32-bit, or it is 32-bit and the
// mode is not 0.
int VIDEO_yuvtorgb(int x, int y, const void* frame, int width, int height, int mode);
// Packs `words` frame words (pixel pairs) for a YUY2 overlay: bytes Y left, Cb, Y right, Cr, each
// sample x becoming 2x - floor(x / 4) + 16.
void VIDEO_packoverlayrow(const void* row, void* destination, int words);

// The inverse DCT in 16.16 fixed point: takes a block of coefficients in the stored layout, each
// already scaled by its dequantiser, and gives the samples row by row in place.
void VIDEO_idct(int32_t block[64]);

// The transform and the display run processor-specific code (AVX2) where the processor has it,
// with the same results as the portable code. Turns that off (0) or back on where supported (1),
// for tests and benchmarks; returns the setting before.
int VIDEO_fastpaths(int on);
