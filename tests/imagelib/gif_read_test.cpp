// The GIF reader: files described to giflib's gifbuild with the canvases their reads must give,
// worked out by hand; animations made by ImageMagick, each picture read as ImageMagick's frames
// replayed by the rules of the reader (pictures that stay drawn, rectangles cleared); LZW streams
// made here for what no encoder writes; damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/image_fuzz.h"
#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/outside.h"
#include "imagelib/pictures.h"
#include "imagelib/reading.h"
#include "support/memstream.h"
#include "support/tempenv.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GifRead : public gfxtest::Test {};

const IMAGEHANDLER kGif{GIF_about, GIF_identify, GIF_open, GIF_info, GIF_read, GIF_close};

Bytes GifBuild(const testsupport::TempEnv& env, const std::string& text) {
  const std::string in = env.path("in.txt");
  if (!outside::Save(in, Bytes(text.begin(), text.end()))) return {};
  return outside::Make(std::string(outside::kGifBuild) + " '" + in + "' > '" + env.path("out.gif") + "'",
                       env.path("out.gif"));
}

const char* kFourColours = R"(screen width 6
screen height 4
screen colors 4
screen background 1
screen map
	rgb 000 000 000 is a
	rgb 255 000 000 is b
	rgb 000 255 000 is c
	rgb 000 000 255 is d
end
)";

// A graphic control extension comes before the picture it belongs to.
TEST_F(GifRead, DisposalReplayedUpToThePictureRead) {
  if (!outside::Have(outside::kGifBuild)) GTEST_SKIP() << "giflib-tools is not installed";
  testsupport::TempEnv env;
  const Bytes file = GifBuild(env, std::string(kFourColours) + R"(
graphics control
	disposal mode 1
	delay 4
	transparent index 3
end
image
image left 1
image top 1
image bits 3 by 2
abc
dda

graphics control
	disposal mode 2
	delay 0
end
image
image left 0
image top 0
image bits 2 by 2
cc
cc

image
image left 4
image top 2
image bits 2 by 2
dd
dd
)");
  ASSERT_FALSE(file.empty());
  struct Case {
    int image;
    Bytes canvas;
    float fps;
    int transparent;  // the palette entry of alpha 0, or -1
  };
  const Case cases[] = {
      // The first picture over the background; its transparent pixels leave the canvas as it was.
      {0, {3, 3, 3, 3, 3, 3,
           3, 0, 1, 2, 3, 3,
           3, 3, 3, 0, 3, 3,
           3, 3, 3, 3, 3, 3}, 25, 3},
      // The second over the first, which stays: the canvas starts at the background.
      {1, {2, 2, 1, 1, 1, 1,
           2, 2, 1, 2, 1, 1,
           1, 1, 1, 0, 1, 1,
           1, 1, 1, 1, 1, 1}, 15, -1},
      // The third: the first drawn, the second's rectangle back to the background, then the third.
      {2, {1, 1, 1, 1, 1, 1,
           1, 1, 1, 2, 1, 1,
           1, 1, 1, 0, 3, 3,
           1, 1, 1, 1, 3, 3}, 15, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const reading::Picture p = reading::Read(kGif, file, c.image);
    ASSERT_EQ(p.images, 3);
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.pixels, c.canvas);
    const IMAGEINFO& r = p.record;
    EXPECT_EQ(r.image, c.image);
    EXPECT_EQ(r.width, 6);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.bits, 8);
    EXPECT_EQ(r.depth, 2);
    EXPECT_EQ(r.colours, 4);
    EXPECT_EQ(r.fps, c.fps);
    EXPECT_EQ(r.alphaBits, c.transparent >= 0 ? 1 : 0);
    EXPECT_EQ(r.compression, 1);
    EXPECT_EQ(r.options, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.palette[i][3], i == c.transparent ? 0 : 255) << i;
    EXPECT_EQ(r.palette[1][2], 255);  // red, stored B, G, R, A
    EXPECT_EQ(r.palette[3][0], 255);
  }
}

TEST_F(GifRead, LocalTablesInterlacingAndClipping) {
  if (!outside::Have(outside::kGifBuild)) GTEST_SKIP() << "giflib-tools is not installed";
  testsupport::TempEnv env;
  struct Case {
    const char* what;
    std::string text;
    Bytes canvas;
    int depth, options;
    uint8_t firstRed;  // of palette entry 1
  };
  const Case cases[] = {
      {"a local table of two colours, interlaced", std::string(kFourColours) + R"(
image
image interlaced
image map
	rgb 010 020 030 is x
	rgb 040 050 060 is y
end
image bits 6 by 4
xyxyxy
yyyyyy
xxxxxx
yxxxxy
)", {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1, 1, 40},
      {"nine interlaced rows: every pass", R"(screen width 2
screen height 9
screen colors 16
screen map
)" + [] {
         std::string map;
         for (int i = 0; i < 16; ++i) map += "\trgb " + std::to_string(i * 16) + " 0 0 is " + static_cast<char>('a' + i) + "\n";
         return map;
       }() + R"(end
image
image interlaced
image bits 2 by 9
aa
bb
cc
dd
ee
ff
gg
hh
ii
)", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}, 4, 1, 16},
      {"a picture reaching past the canvas is cut", std::string(kFourColours) + R"(
image
image left 4
image top 3
image bits 3 by 2
ddd
ccc
)", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3}, 2, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = GifBuild(env, c.text);
    ASSERT_FALSE(file.empty());
    const reading::Picture p = reading::Read(kGif, file);
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.pixels, c.canvas);
    EXPECT_EQ(p.record.depth, c.depth);
    EXPECT_EQ(p.record.colours, 1 << c.depth);
    EXPECT_EQ(p.record.options, c.options);
    EXPECT_EQ(p.record.palette[1][2], c.firstRed);
  }
}

// ---- animations made by ImageMagick

struct Frame {
  int width, height, left, top;
  const char* dispose;  // ImageMagick's name of the disposal method
  int delay;
  bool holes;  // some pixels transparent
};

Bytes FramePicture(const Frame& f, int seed) {
  Bytes rgb = pictures::Colours(f.width + seed, f.height, 60);
  if (!f.holes) {
    rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    return outside::MakePpm(f.width, f.height, rgb);
  }
  Bytes rgba;
  for (int i = 0; i < f.width * f.height; ++i) {
    rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
    rgba.push_back(i % 7 == 3 ? 0 : 255);
  }
  return outside::MakeNetpbm(f.width, f.height, 4, 255, rgba);
}

// The replay of a read of picture k from ImageMagick's own frames (R, G, B, A of each frame's
// rectangle): the canvas in the fill colour, the frames before k that stay drawn over it, the
// rectangles of those disposed to the background filled, and frame k drawn.
Bytes Replay(const std::vector<Frame>& frames, const std::vector<Bytes>& rgba, int k, const uint8_t fill[4], int w, int h) {
  Bytes canvas(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = fill[i % 4];
  auto draw = [&](int j) {
    const Frame& f = frames[j];
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const uint8_t* s = &rgba[j][4 * (y * f.width + x)];
        if (s[3] == 0 || f.left + x >= w || f.top + y >= h) continue;
        std::copy(s, s + 4, canvas.begin() + 4 * ((f.top + y) * w + f.left + x));
      }
  };
  for (int j = 0; j < k; ++j) {
    const Frame& f = frames[j];
    if (std::string(f.dispose) == "None") draw(j);
    if (std::string(f.dispose) == "Background")
      for (int y = f.top; y < std::min(h, f.top + f.height); ++y)
        for (int x = f.left; x < std::min(w, f.left + f.width); ++x) std::copy(fill, fill + 4, canvas.begin() + 4 * (y * w + x));
  }
  draw(k);
  return canvas;
}

struct Animation {
  const char* what;
  int width, height;
  const char* options;  // before the frames
  std::vector<Frame> frames;
};

std::vector<Animation> Animations() {
  return {
      {"each disposal method", 30, 20, "",
       {{30, 20, 0, 0, "None", 4, false}, {12, 9, 3, 2, "Background", 0, false}, {9, 11, 14, 6, "Previous", 7, false},
        {10, 10, 18, 9, "Undefined", 2, false}, {7, 5, 1, 13, "None", 0, false}, {6, 6, 20, 3, "None", 10, false}}},
      {"transparent pixels", 25, 17, "",
       {{25, 17, 0, 0, "None", 5, true}, {11, 8, 4, 3, "Background", 5, true}, {13, 9, 9, 7, "None", 5, true},
        {8, 8, 2, 2, "None", 5, true}}},
      {"interlaced", 19, 23, "-interlace GIF",
       {{19, 23, 0, 0, "None", 3, false}, {11, 13, 5, 7, "Background", 3, false}, {9, 17, 2, 1, "None", 3, false}}},
      {"one picture of many colours", 97, 61, "", {{97, 61, 0, 0, "None", 0, false}}},
  };
}

Bytes MakeAnimation(const testsupport::TempEnv& env, const Animation& a) {
  std::string command = std::string(outside::kConvert) + " " + a.options;
  for (size_t j = 0; j < a.frames.size(); ++j) {
    const Frame& f = a.frames[j];
    const std::string in = env.path("f" + std::to_string(j) + (f.holes ? ".pam" : ".ppm"));
    if (!outside::Save(in, a.frames.size() == 1 ? outside::MakePpm(f.width, f.height, pictures::Colours(f.width, f.height, 0))
                                                : FramePicture(f, static_cast<int>(j))))
      return {};
    command += std::string(" -dispose ") + f.dispose + " -delay " + std::to_string(f.delay) + " -page " +
               std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(f.left) + "+" +
               std::to_string(f.top) + " '" + in + "'";
  }
  // One colour table for every frame; a picture of more than 256 colours is cut to 256 without
  // dithering.
  command += " +dither +map '" + env.path("out.gif") + "'";
  return outside::Make(command, env.path("out.gif"));
}

TEST_F(GifRead, AnimationsReadAsImageMagickFramesReplayed) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  for (const Animation& a : Animations()) {
    SCOPED_TRACE(a.what);
    const Bytes file = MakeAnimation(env, a);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(file[10] & 0x80, 0x80) << "one global table";
    const std::string path = env.path("out.gif");
    std::vector<Bytes> frames;
    for (size_t j = 0; j < a.frames.size(); ++j) {
      bool ok = false;
      frames.push_back(outside::Run(std::string(outside::kConvert) + " '" + path + "[" + std::to_string(j) +
                                        "]' -depth 8 rgba:-",
                                    &ok));
      ASSERT_TRUE(ok);
      ASSERT_EQ(frames.back().size(), static_cast<size_t>(a.frames[j].width * a.frames[j].height * 4));
    }
    for (int k = 0; k < static_cast<int>(a.frames.size()); ++k) {
      SCOPED_TRACE(k);
      const reading::Picture p = reading::Read(kGif, file, k);
      ASSERT_EQ(p.images, static_cast<int>(a.frames.size()));
      ASSERT_TRUE(p.read);
      EXPECT_EQ(p.record.fps, a.frames[k].delay ? 100.0f / a.frames[k].delay : 15.0f);
      EXPECT_EQ(p.record.options, std::string(a.options).empty() ? 0 : 1);
      // The fill: the transparent entry where the picture has one, else the background's.
      uint8_t fill[4] = {0, 0, 0, 0};
      if (p.record.alphaBits == 0) {
        const uint8_t* b = p.record.palette[file[11]];
        fill[0] = b[2], fill[1] = b[1], fill[2] = b[0], fill[3] = 255;
      }
      const Bytes expect = Replay(a.frames, frames, k, fill, a.width, a.height);
      const Bytes ours = reading::Rgba(p);
      ASSERT_EQ(ours.size(), expect.size());
      int wrong = 0;
      for (size_t i = 0; i < ours.size(); i += 4)
        wrong += expect[i + 3] == 0 ? ours[i + 3] != 0 : !std::equal(ours.begin() + i, ours.begin() + i + 4, expect.begin() + i);
      EXPECT_EQ(wrong, 0);
    }
  }
}

// ---- LZW streams made here

// A GIF of one picture of `width` x `height` on a canvas of that size, with a global table of
// 2^bits grey entries and the given LZW data (minimum code size first), in sub-blocks.
Bytes OnePicture(int width, int height, int bits, const Bytes& lzw) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0};
  for (int i = 0; i < 1 << bits; ++i) g.insert(g.end(), 3, static_cast<uint8_t>(i));
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                     static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, lzw[0]});
  for (size_t at = 1; at < lzw.size(); at += 255) {
    const size_t n = std::min<size_t>(255, lzw.size() - at);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), lzw.begin() + static_cast<ptrdiff_t>(at), lzw.begin() + static_cast<ptrdiff_t>(at + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

// Codes packed least significant bit first after the minimum code size.
struct Codes {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  explicit Codes(int minimum) : out{static_cast<uint8_t>(minimum)} {}
  void Put(int code, int width) {
    acc |= static_cast<uint32_t>(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
  }
  Bytes Done() {
    if (bits) out.push_back(static_cast<uint8_t>(acc));
    return out;
  }
};

// An LZW encoder that, once its table is full, goes on with the codes it has instead of sending
// a clear code: what the format allows and few encoders do.
Bytes EncodeWithoutClear(const Bytes& pixels, int minimum) {
  const int clear = 1 << minimum;
  Codes codes(minimum);
  std::map<std::pair<int, uint8_t>, int> table;
  int next = clear + 2, width = minimum + 1;
  codes.Put(clear, width);
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const auto found = table.find({prefix, pixels[i]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.Put(prefix, width);
    if (next < 4096) {
      table[{prefix, pixels[i]}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    }
    prefix = pixels[i];
  }
  codes.Put(prefix, width);
  // The decoder makes one more entry on reading that last code, and may widen its codes for it.
  if (next < 4096 && ++next > (1 << width) && width < 12) ++width;
  codes.Put(clear + 1, width);
  return codes.Done();
}

Bytes Lzw(int minimum, const std::vector<std::pair<int, int>>& codesAndWidths) {
  Codes c(minimum);
  for (auto [code, width] : codesAndWidths) c.Put(code, width);
  return c.Done();
}

TEST_F(GifRead, LzwStreams) {
  // A table filled and then used without a clear code.
  Bytes pixels(200 * 150);
  std::mt19937 random(7);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 16);
  const reading::Picture full = reading::Read(kGif, OnePicture(200, 150, 4, EncodeWithoutClear(pixels, 4)));
  ASSERT_TRUE(full.read);
  EXPECT_EQ(full.pixels, pixels);

  struct Case {
    const char* what;
    Bytes lzw;
    int images;
    bool read;
    Bytes pixels;  // 4 x 1
  };
  const Case cases[] = {
      {"clear, 1, 2, the entry being made, end", Lzw(2, {{4, 3}, {1, 3}, {2, 3}, {7, 3}, {5, 4}}), 1, true,
       {1, 2, 2, 2}},
      {"a code past the next free entry", Lzw(2, {{4, 3}, {1, 3}, {7, 3}}), 1, false, {}},
      {"a first code that is not a colour", Lzw(2, {{4, 3}, {6, 3}}), 1, false, {}},
      {"data ending early leaves the rest of the fill", Lzw(2, {{4, 3}, {3, 3}}), 1, true, {3, 0, 0, 0}},
      {"a minimum code size of 1", Lzw(1, {{2, 2}, {1, 2}, {3, 2}}), 0, false, {}},
      {"a minimum code size of 12", Lzw(12, {{4096, 13}}), 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(kGif, OnePicture(4, 1, 2, c.lzw));
    EXPECT_EQ(p.images, c.images);
    EXPECT_EQ(p.read, c.read);
    if (c.read) {
      EXPECT_EQ(p.pixels, c.pixels);
    }
  }
}

TEST_F(GifRead, IdentifyAndBrokenWalks) {
  for (const char* start : {"GIF87a", "GIF89a"}) EXPECT_EQ(GIF_identify(testsupport::ReadStream(Bytes(start, start + 6)).get()), 100);
  for (const char* start : {"GIF88a", "GIF8", "gif89a"})
    EXPECT_EQ(GIF_identify(testsupport::ReadStream(Bytes(start, start + std::strlen(start))).get()), 0);
  const Bytes good = OnePicture(4, 1, 2, Lzw(2, {{4, 3}, {1, 3}, {2, 3}, {7, 3}, {5, 4}}));
  ASSERT_EQ(reading::Read(kGif, good).images, 1);
  Bytes unknownBlock = good;
  unknownBlock.insert(unknownBlock.end() - 1, 0x99);
  Bytes noTrailer(good.begin(), good.end() - 1);
  Bytes noCanvas = good;
  noCanvas[6] = noCanvas[7] = 0;
  for (const Bytes& bad : {unknownBlock, noTrailer, noCanvas}) EXPECT_EQ(reading::Read(kGif, bad).images, 0);
}

TEST_F(GifRead, DamagedCopiesOfEveryPictureFailCleanly) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  std::mt19937 random(43);
  for (const Animation& a : Animations()) {
    SCOPED_TRACE(a.what);
    const Bytes file = MakeAnimation(env, a);
    ASSERT_EQ(fuzz::Image(kGif, file.data(), file.size()), std::min<int>(4, static_cast<int>(a.frames.size())));
    // Cut anywhere, the walk finds no trailer: no pictures.
    for (size_t n = 0; n + 1 < file.size(); ++n) EXPECT_EQ(fuzz::Image(kGif, file.data(), n), 0) << n;
    for (int i = 0; i < 1000; ++i) {
      Bytes b = file;
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) b[random() % b.size()] = static_cast<uint8_t>(random());
      fuzz::Image(kGif, b.data(), b.size());
    }
  }
}

}  // namespace
