// The encoder of movie frames, the writer beside the decoder in graphics/video.cpp: intra frames
// (every block coded with its DC and AC codes) and predicted frames (blocks copied from the frame
// before at a motion offset with a brightness delta, where that is as good as coding them).
// Used by mkvideo, which makes movies from pictures, and by the tests.
#pragma once
#include <cstdint>
#include <vector>

namespace videoenc {

using Bytes = std::vector<uint8_t>;

// A picture in 7-bit samples: luma width x height, Cb and Cr at half that both ways.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, cb, cr;
};

// A picture of this size, every sample 0.
Picture BlankPicture(int width, int height);
// From 8-bit RGB (3 bytes per pixel), as the display turns the samples back into colours.
Picture FromRgb(const uint8_t* rgb, int width, int height);
// From a decoded frame (the chroma of each row pair).
Picture FromFrame(const uint8_t* frame, int width, int height);
// The decoded-frame layout of a picture.
Bytes ToFrame(const Picture& picture);

// Coded pictures for VIDEO_setframe; width and height must be multiples of 16 and the quantiser
// at least 1. A predicted frame is coded against `previous`, the decoder's output for the frame
// before (Decode gives it).
Bytes EncodeIntra(const Picture& picture, uint32_t quantiser);
Bytes EncodePredicted(const Picture& picture, const uint8_t* previous, uint32_t quantiser);

// Decodes a coded picture with the decoder, macroblock by macroblock, as the movie player does.
Bytes Decode(const Bytes& coded, bool predicted, uint32_t quantiser, const uint8_t* previous, int width, int height);

// Bit streams of the format: 16-bit little-endian words, most significant bit first.
class BitWriter {
 public:
  void Put(uint32_t bits, int count);
  void PutSmall(int value);  // -16..16
  Bytes Finish();

 private:
  Bytes out_;
  uint32_t word_ = 0;
  int used_ = 0;
};

// One intra block of 7-bit samples (row by row, as displayed): its DC, AC codes and end of block.
// Gives the samples the decoder will make of it.
void PutIntraBlock(BitWriter& out, const uint8_t samples[64], uint32_t quantiser, uint8_t decoded[64]);

}  // namespace videoenc
