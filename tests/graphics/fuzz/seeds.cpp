// Seeds of the movie-frame decoder's fuzz program. The demo has no movie, so the frames are coded
// by our encoder (mkvideo's): intra frames of each size the harness picks and predicted frames
// against the frame before that the harness holds, at a fine and a coarse quantiser.
#include <cstdlib>
#include <string>

#include "support/fuzz_seeds.h"
#include "video_fuzz.h"
#include "videoenc.h"

namespace {

// A picture with edges and gradients in every block: a sky over a road, a bright sign, noise.
videoenc::Picture Scene(int width, int height, int shift) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 15);
      const bool road = y > height / 2 && std::abs(x - width / 2) < (y - height / 2) + 2;
      const bool sign = (x + shift) % 32 < 8 && y % 16 < 6;
      p[0] = static_cast<uint8_t>(sign ? 250 : road ? 60 + n : 90 + y * 2);
      p[1] = static_cast<uint8_t>(sign ? 200 : road ? 60 + n : 140 + x);
      p[2] = static_cast<uint8_t>(sign ? 20 : road ? 70 + n : 230 - y);
    }
  return videoenc::FromRgb(rgb.data(), width, height);
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  for (int wi = 0; wi < 4; ++wi)
    for (int hi = 0; hi < 3; ++hi) {
      const int width = 16 * (1 + wi), height = 16 * (1 + hi);
      if ((wi + hi) % 2 && !(wi == 3 && hi == 2)) continue;  // a spread of sizes, the largest among them
      // The frame the harness holds as the one before: its own pattern.
      std::vector<uint8_t> previous(static_cast<size_t>(width) * height * 2);
      for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>((i * 37) & 0x7F);
      for (const uint32_t quantiser : {2u, 24u}) {
        const videoenc::Picture picture = Scene(width, height, wi * 5 + hi);
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + "-q" + std::to_string(quantiser);
        for (const bool predicted : {false, true}) {
          const videoenc::Bytes coded =
              predicted ? videoenc::EncodePredicted(picture, previous.data(), quantiser) : videoenc::EncodeIntra(picture, quantiser);
          fuzzseeds::Bytes in{static_cast<uint8_t>(wi), static_cast<uint8_t>(hi), static_cast<uint8_t>(predicted),
                              static_cast<uint8_t>(quantiser), static_cast<uint8_t>(quantiser >> 8),
                              static_cast<uint8_t>(quantiser >> 16)};
          in.insert(in.end(), coded.begin(), coded.end());
          w.Put("graphics_fuzz_video", (predicted ? "predicted-" : "intra-") + size, in,
                !coded.empty() && fuzz::Video(in.data(), in.size()) > 0);
        }
      }
    }
  return w.Finish();
}
