// The DCT shape encoder: a picture stored lossily as a "GM" stream, the pixel data of a shape the
// 3D driver decodes. The picture becomes YCbCr 4:2:0 in 16x16 macroblocks of six 8x8 blocks, each
// transformed by the 8x8 DCT, quantised by a scale the picture's quality gives and coded with the
// intra macroblock and block syntax and code tables of MPEG-1 video; an alpha plane of 8- or 4-bit
// samples may follow the coded picture.
//
// Stream: "GM", macroblock columns and rows (a byte each), a little-endian word of bit fields
// (0-19 the stream's length, 20-21 the alpha form, 22-26 the quantiser scale, 27 alpha present),
// the macroblocks column by column, the marker 00 00 01 34, zeros to a multiple of 16, the alpha
// plane, and 16 zero bytes. Reentrant: the coder's state lives in each call.
#pragma once
#include <cstddef>
#include <cstdint>

struct IMAGEINFO;

// The quantiser scale of a quality: (100 - quality) x 0.16 + 1.5 in single precision, truncated
// and limited to 1..17.
int DCT_quantiserscale(int quality);

// The stream of the picture (32-bit B, G, R, A, rows `rowStep` bytes apart; width, height, quality
// and alpha bits from `info`) at `destination` (`capacity` bytes): its length, or 0 when it would
// not fit the destination, would reach 1 MB (the 20-bit length) or the picture has more than 255
// macroblock columns or rows. Alpha bits above 0 add the alpha plane, 4-bit for 1..4 bits.
int DCT_encodeshape(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                    size_t capacity);
// The stream of `width` x `height` pixels with the given quantiser scale (1..31), alpha plane and
// alpha form (0 8-bit, 1 4-bit); as DCT_encodeshape. Samples past the picture repeat its last column
// and row: no pixel outside it is read.
int DCT_encode(const uint8_t* pixels, uint8_t* destination, size_t capacity, int width, int height, ptrdiff_t rowStep,
               bool alpha, int quantiserScale, int alphaForm);

// The forward 8x8 DCT as the encoder computes it (single precision, the AAN factorisation, scaled
// to the orthonormal DCT-II and truncated after adding 0.5): for the tests.
void DCT_forward(const float in[64], int out[64]);
