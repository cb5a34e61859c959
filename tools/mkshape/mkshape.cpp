// Makes shape files (.fsh) for the demo installation from a description of their pictures:
// generated pixels (solid colours, gradients, checkers, rings, noise, soft clouds, discs, a skyline,
// asphalt with lane lines) with texts drawn over them in the demo fonts, written through the game's
// own shape writer.
//
//   mkshape SOURCE INSTALL FONTS
//
// SOURCE is read line by line; '#' starts a comment. "file PATH..." starts a shape file (each PATH
// under INSTALL gets the same file); "shape NAME" starts a picture of it; the lines after a
// picture set it:
//   size W H                      pixels (required)
//   type T                        4, 8 (palette), 565, 1555, 4444, 655, yuv, 888 or 8888
//   fill solid C | gradient C C horizontal|vertical|diagonal [STEPS] | checker CELL C C |
//        rings CELL C C | noise SEED | clouds SEED CELL C C | disc C C |
//        skyline SEED C | asphalt SEED C C LINE
//   text FONT C X Y TEXT          FONT a font file of FONTS, C its colour, TEXT the rest of the line
//   polygon C EDGE X Y X Y ...    a filled polygon of colour C over the fill, ringed outside by a
//                                 one-pixel EDGE (a pointer's arrow: its points in pixel corners)
//   mips N                        N mip levels after it (mm1 ...), each half the one before
//   compress lz | compress blocks [stream] | compress dct QUALITY
//                                 LZ-packed pixels; 4x4 colour blocks, plain or as a packed stream;
//                                 the lossy DCT stream at a quality of 0..100
//   alpha BITS                    the picture's alpha bits in place of its type's (colour blocks
//                                 take their kind from them: 0, 1, 2 and 4+ explicit, 3 interpolated)
//   swizzle | comment TEXT | centre X Y | position X Y | points X Y ...
// Colours are ARGB in hexadecimal (FF204080). Indexed types take the picture's colours as their
// palette, in the order they first appear.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/window2d.h"
#include "imagelib/fshwrite.h"
#include "imagelib/imageinfo.h"
#include "imagelib/pixpack.h"
#include "platform/mem.h"

namespace {

struct Text {
  std::string font, text;
  uint32_t colour = 0;
  int x = 0, y = 0;
};

struct Polygon {
  uint32_t colour = 0, edge = 0;
  std::vector<double> points;  // x, y pairs
};

struct Picture {
  std::string name;
  int width = 0, height = 0;
  std::string type = "8888";
  std::vector<std::string> fill{"solid", "FF808080"};
  std::vector<Text> texts;
  std::vector<Polygon> polygons;
  int mips = 0;
  bool lz = false, swizzle = false;
  int compression = 0;  // the writer's kind: blocks or DCT
  bool stream = false;  // colour blocks as a packed stream
  int quality = 0;
  int alpha = -1;       // alpha bits in place of the type's
  std::string comment;
  int centreX = 0, centreY = 0, positionX = 0, positionY = 0;
  std::vector<int> points;
  int line = 0;
};

struct ShapeFile {
  std::vector<std::string> paths;
  std::vector<Picture> pictures;
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "mkshape: %s\n", why.c_str());
  std::exit(1);
}

uint32_t Colour(const std::string& text, int line) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end || errno || v > 0xFFFFFFFFul) Fail("line " + std::to_string(line) + ": bad colour " + text);
  return static_cast<uint32_t>(v);
}

int Number(const std::string& text, int line) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < -100000 || v > 100000) Fail("line " + std::to_string(line) + ": bad number " + text);
  return static_cast<int>(v);
}

std::vector<ShapeFile> Parse(const char* path) {
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot read ") + path);
  std::vector<ShapeFile> files;
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string text = raw.substr(0, raw.find('#'));
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // The rest of the line after the first n words, as written.
    auto rest = [&](size_t n) {
      std::istringstream again(raw);
      std::string skip;
      for (size_t i = 0; i < n; ++i) again >> skip;
      std::string tail;
      std::getline(again, tail);
      const size_t start = tail.find_first_not_of(' ');
      return start == std::string::npos ? std::string() : tail.substr(start);
    };
    const std::string where = "line " + std::to_string(line) + ": ";
    if (w[0] == "file") {
      if (w.size() < 2) Fail(where + "file takes a path");
      files.push_back({{w.begin() + 1, w.end()}, {}});
      continue;
    }
    if (files.empty()) Fail(where + "a shape file must come first");
    std::vector<Picture>& pictures = files.back().pictures;
    if (w[0] == "shape") {
      if (w.size() != 2 || w[1].size() > 31) Fail(where + "shape takes a name of at most 31 characters");
      pictures.push_back({});
      pictures.back().name = w[1];
      pictures.back().line = line;
      continue;
    }
    if (pictures.empty()) Fail(where + "a shape must come first");
    Picture& p = pictures.back();
    const std::string& key = w[0];
    if (key == "size" && w.size() == 3) {
      p.width = Number(w[1], line);
      p.height = Number(w[2], line);
    } else if (key == "type" && w.size() == 2) {
      p.type = w[1];
    } else if (key == "fill" && w.size() >= 2) {
      p.fill.assign(w.begin() + 1, w.end());
    } else if (key == "text" && w.size() >= 6) {
      p.texts.push_back({w[1], rest(5), Colour(w[2], line), Number(w[3], line), Number(w[4], line)});
    } else if (key == "polygon" && w.size() >= 9 && w.size() % 2 == 1) {
      Polygon poly{Colour(w[1], line), Colour(w[2], line), {}};
      for (size_t i = 3; i < w.size(); ++i) poly.points.push_back(Number(w[i], line));
      p.polygons.push_back(poly);
    } else if (key == "mips" && w.size() == 2) {
      p.mips = Number(w[1], line);
    } else if (key == "compress" && w.size() == 2 && w[1] == "lz") {
      p.lz = true;
    } else if (key == "compress" && (w.size() == 2 || (w.size() == 3 && w[2] == "stream")) && w[1] == "blocks") {
      p.compression = kFshCompressBlocks;
      p.stream = w.size() == 3;
    } else if (key == "compress" && w.size() == 3 && w[1] == "dct") {
      p.compression = kFshCompressDct;
      p.quality = Number(w[2], line);
      if (p.quality < 0 || p.quality > 100) Fail(where + "a DCT quality runs from 0 to 100");
    } else if (key == "alpha" && w.size() == 2) {
      p.alpha = Number(w[1], line);
      if (p.alpha < 0 || p.alpha > 8) Fail(where + "alpha takes 0 to 8 bits");
    } else if (key == "swizzle" && w.size() == 1) {
      p.swizzle = true;
    } else if (key == "comment" && w.size() >= 2) {
      p.comment = rest(1);
    } else if (key == "centre" && w.size() == 3) {
      p.centreX = Number(w[1], line);
      p.centreY = Number(w[2], line);
    } else if (key == "position" && w.size() == 3) {
      p.positionX = Number(w[1], line);
      p.positionY = Number(w[2], line);
    } else if (key == "points" && w.size() >= 3 && w.size() % 2 == 1) {
      for (size_t i = 1; i < w.size(); ++i) p.points.push_back(Number(w[i], line));
    } else {
      Fail(where + "cannot read \"" + text + "\"");
    }
  }
  return files;
}

// ---------------------------------------------------------------- pixels

using Pixels = std::vector<uint32_t>;  // ARGB, rows top to bottom

uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(ca + (cb - ca) * t + 0.5) << shift;
  }
  return out;
}

Pixels Fill(const Picture& p) {
  const std::vector<std::string>& f = p.fill;
  const int w = p.width, h = p.height;
  Pixels px(static_cast<size_t>(w) * h);
  auto at = [&](int x, int y) -> uint32_t& { return px[static_cast<size_t>(y) * w + x]; };
  const std::string where = "shape " + p.name + ": ";
  if (f[0] == "solid" && f.size() == 2) {
    std::fill(px.begin(), px.end(), Colour(f[1], p.line));
  } else if (f[0] == "gradient" && (f.size() == 4 || f.size() == 5)) {
    const uint32_t a = Colour(f[1], p.line), b = Colour(f[2], p.line);
    const int steps = f.size() == 5 ? Number(f[4], p.line) : 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double t = f[3] == "horizontal" ? (w > 1 ? x / double(w - 1) : 0)
                   : f[3] == "vertical" ? (h > 1 ? y / double(h - 1) : 0)
                                        : (w + h > 2 ? (x + y) / double(w + h - 2) : 0);
        if (steps > 1) t = static_cast<int>(t * (steps - 1) + 0.5) / double(steps - 1);
        at(x, y) = Mix(a, b, t);
      }
  } else if ((f[0] == "checker" || f[0] == "rings") && f.size() == 4) {
    const int cell = Number(f[1], p.line);
    if (cell < 1) Fail(where + "cells must be at least 1 pixel");
    const uint32_t a = Colour(f[2], p.line), b = Colour(f[3], p.line);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int band;
        if (f[0] == "checker") {
          band = x / cell + y / cell;
        } else {
          const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
          band = static_cast<int>(std::sqrt(dx * dx + dy * dy) / cell);
        }
        at(x, y) = band & 1 ? b : a;
      }
  } else if (f[0] == "asphalt" && f.size() == 5) {
    // Grain between two colours, with a dashed lane line down the left and right edges.
    std::mt19937 random(static_cast<uint32_t>(Number(f[1], p.line)));
    const uint32_t a = Colour(f[2], p.line), b = Colour(f[3], p.line), line = Colour(f[4], p.line);
    const int band = std::max(1, w / 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool edge = x < band || x >= w - band;
        at(x, y) = edge && (y * 4 / h) % 2 == 0 ? line
                                                : Mix(a, b, std::uniform_real_distribution<double>(0.0, 1.0)(random));
      }
  } else if (f[0] == "noise" && f.size() == 2) {
    std::mt19937 random(static_cast<uint32_t>(Number(f[1], p.line)));
    for (uint32_t& c : px) c = 0xFF000000u | (random() & 0xFFFFFF);
  } else if (f[0] == "clouds" && f.size() == 5) {
    // Value noise over a lattice of CELL pixels and its octaves, wrapping at the picture's edges
    // so the texture tiles; the sum blends the two colours.
    const int cell = Number(f[2], p.line);
    if (cell < 1) Fail(where + "cells must be at least 1 pixel");
    const uint32_t a = Colour(f[3], p.line), b = Colour(f[4], p.line);
    std::mt19937 random(static_cast<uint32_t>(Number(f[1], p.line)));
    std::vector<double> sum(px.size(), 0.0);
    double total = 0.0, weight = 1.0;
    for (int c = cell; c >= 1; c /= 2, weight *= 0.5) {
      const int gw = std::max(w / c, 1), gh = std::max(h / c, 1);
      std::vector<double> lattice(static_cast<size_t>(gw) * gh);
      for (double& v : lattice) v = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      auto node = [&](int gx, int gy) { return lattice[static_cast<size_t>(gy % gh) * gw + gx % gw]; };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double fx = x * double(gw) / w, fy = y * double(gh) / h;
          const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
          double tx = fx - gx, ty = fy - gy;
          tx = tx * tx * (3 - 2 * tx);
          ty = ty * ty * (3 - 2 * ty);
          const double top = node(gx, gy) + (node(gx + 1, gy) - node(gx, gy)) * tx;
          const double bottom = node(gx, gy + 1) + (node(gx + 1, gy + 1) - node(gx, gy + 1)) * tx;
          sum[static_cast<size_t>(y) * w + x] += weight * (top + (bottom - top) * ty);
        }
      total += weight;
    }
    for (size_t i = 0; i < px.size(); ++i) px[i] = Mix(a, b, std::clamp((sum[i] / total - 0.35) / 0.4, 0.0, 1.0));
  } else if (f[0] == "disc" && f.size() == 3) {
    // From the first colour at the centre to the second at the edge of the inscribed circle.
    const uint32_t a = Colour(f[1], p.line), b = Colour(f[2], p.line);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = (x - (w - 1) / 2.0) / (w / 2.0), dy = (y - (h - 1) / 2.0) / (h / 2.0);
        at(x, y) = Mix(a, b, std::min(std::sqrt(dx * dx + dy * dy), 1.0));
      }
  } else if (f[0] == "skyline" && f.size() == 3) {
    // Blocks of random widths and heights in the colour, standing on the bottom edge, clear above.
    std::mt19937 random(static_cast<uint32_t>(Number(f[1], p.line)));
    const uint32_t c = Colour(f[2], p.line);
    std::fill(px.begin(), px.end(), c & 0x00FFFFFFu);
    for (int x = 0; x < w;) {
      const int width = std::max(w / 16, 1) + static_cast<int>(random() % std::max(w / 8, 1));
      const int height = h / 5 + static_cast<int>(random() % std::max(h * 4 / 5, 1));
      for (int bx = x; bx < std::min(x + width, w); ++bx)
        for (int y = h - height; y < h; ++y) at(bx, y) = c;
      x += width;
    }
  } else {
    Fail(where + "unknown fill");
  }
  return px;
}

// Pixels whose centres lie inside a polygon (even-odd) take its colour; pixels outside that touch
// one of them, its edge colour.
void DrawPolygons(const Picture& p, Pixels& px) {
  const int w = p.width, h = p.height;
  for (const Polygon& poly : p.polygons) {
    std::vector<uint8_t> inside(static_cast<size_t>(w) * h, 0);
    const size_t n = poly.points.size() / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        bool in = false;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
          const double xi = poly.points[2 * i], yi = poly.points[2 * i + 1];
          const double xj = poly.points[2 * j], yj = poly.points[2 * j + 1];
          if ((yi > cy) != (yj > cy) && cx < (xj - xi) * (cy - yi) / (yj - yi) + xi) in = !in;
        }
        inside[static_cast<size_t>(y) * w + x] = in;
      }
    auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<size_t>(y) * w + x]; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t& pixel = px[static_cast<size_t>(y) * w + x];
        if (at(x, y)) {
          pixel = poly.colour;
          continue;
        }
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (at(x + dx, y + dy)) pixel = poly.edge;
      }
  }
}

// Draws the picture's texts over it with the software font driver, in a 32-bit memory window.
void DrawTexts(const Picture& p, Pixels& px, const std::string& fonts) {
  if (p.texts.empty()) return;
  tWindow* window = WINDOW_create(p.width, p.height, 32, 0);
  if (!window) Fail("shape " + p.name + ": no window for its texts");
  WINDOW_set(window);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(window->pixels + static_cast<ptrdiff_t>(y) * window->stride, &px[static_cast<size_t>(y) * p.width],
                static_cast<size_t>(p.width) * 4);
  FONT_setdriver(FONT_softdriver());
  for (const Text& t : p.texts) {
    std::ifstream in(fonts + "/" + t.font, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tFont* font = data.empty() ? nullptr : FONT_create(data.data(), data.size());
    if (!font) Fail("shape " + p.name + ": cannot read the font " + t.font);
    FONT_setstate(font, kFontTextColour, t.colour);
    FONT_print(font, static_cast<float>(t.x), static_cast<float>(t.y), t.text.c_str());
    FONT_destroy(font);
  }
  for (int y = 0; y < p.height; ++y)
    std::memcpy(&px[static_cast<size_t>(y) * p.width], window->pixels + static_cast<ptrdiff_t>(y) * window->stride,
                static_cast<size_t>(p.width) * 4);
  WINDOW_unset();
  WINDOW_destroy(window);
}

// Half the size (a side stops at 1), each pixel the mean of the ones it covers.
Pixels Halve(const Pixels& px, int w, int h) {
  const int hw = std::max(w / 2, 1), hh = std::max(h / 2, 1);
  Pixels out(static_cast<size_t>(hw) * hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x) {
      uint32_t sum[4] = {};
      int n = 0;
      for (int sy = 2 * y; sy < std::min(2 * y + 2, h); ++sy)
        for (int sx = 2 * x; sx < std::min(2 * x + 2, w); ++sx, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += (px[static_cast<size_t>(sy) * w + sx] >> (8 * c)) & 0xFF;
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= ((sum[c] + n / 2) / n) << (8 * c);
      out[static_cast<size_t>(y) * hw + x] = v;
    }
  return out;
}

// ---------------------------------------------------------------- records

struct Form {
  int depth, a, r, g, b;
};

const std::map<std::string, Form>& Forms() {
  static const std::map<std::string, Form> forms = {
      {"4", {4, 0, 8, 8, 8}},      {"8", {8, 0, 8, 8, 8}},      {"565", {16, 0, 5, 6, 5}},
      {"1555", {16, 1, 5, 5, 5}},  {"4444", {16, 4, 4, 4, 4}},  {"655", {16, 0, 6, 5, 5}},
      {"yuv", {16, 0, 2, 8, 2}},   {"888", {24, 0, 8, 8, 8}},   {"8888", {32, 8, 8, 8, 8}},
  };
  return forms;
}

// Writes one picture (or mip level) of `px`; the pixel buffer it needs is made here.
bool Add(FSHWRITER* writer, const Picture& p, const std::string& name, const Pixels& px, int w, int h) {
  const Form form = Forms().at(p.type);
  auto info = std::make_unique<IMAGEINFO>();
  IMAGEINFO& i = *info;
  i.format = kImageShpi;
  i.size = kImageInfoSize;
  i.width = w;
  i.height = h;
  i.depth = form.depth;
  i.alphaBits = p.alpha >= 0 ? p.alpha : form.a;
  i.redBits = form.r;
  i.greenBits = form.g;
  i.blueBits = form.b;
  std::memcpy(i.name, name.c_str(), name.size());
  i.compression = p.lz ? kFshCompressLz : p.compression;
  i.quality = p.quality;
  i.options = (p.swizzle ? static_cast<int>(kFshSwizzle) : 0) | (p.stream ? static_cast<int>(kFshBlockStream) : 0);
  std::vector<uint8_t> buffer;
  if (form.depth <= 8) {
    // The palette: the picture's colours in the order they first appear.
    i.bits = 8;
    std::vector<uint32_t> palette;
    buffer.resize(px.size());
    for (size_t k = 0; k < px.size(); ++k) {
      auto found = std::find(palette.begin(), palette.end(), px[k]);
      if (found == palette.end()) {
        if (palette.size() == (size_t{1} << form.depth))
          Fail("shape " + p.name + ": more colours than a " + p.type + "-bit palette holds");
        palette.push_back(px[k]);
        found = palette.end() - 1;
      }
      buffer[k] = static_cast<uint8_t>(found - palette.begin());
    }
    i.colours = static_cast<int>(palette.size());
    std::memcpy(i.palette, palette.data(), palette.size() * 4);
  } else {
    i.bits = 32;
    buffer.resize(px.size() * 4);
    std::memcpy(buffer.data(), px.data(), buffer.size());
  }
  if (name == p.name) {
    std::memcpy(i.comment, p.comment.c_str(), std::min(p.comment.size(), sizeof i.comment - 1));
    i.centreX = p.centreX;
    i.centreY = p.centreY;
    i.positionX = p.positionX;
    i.positionY = p.positionY;
    i.pointCount = static_cast<int>(p.points.size() / 2);
    for (size_t k = 0; k < p.points.size(); ++k) i.points[k / 2][k % 2] = p.points[k];
  }
  return FSH_write(writer, &i, buffer.data(), static_cast<ptrdiff_t>(w) * (i.bits / 8)) == 1;
}

void Write(const ShapeFile& file, const std::string& path, const std::filesystem::path& install,
           const std::string& fonts) {
  const std::filesystem::path out = install / path;
  std::filesystem::create_directories(out.parent_path());
  int count = 0;
  for (const Picture& p : file.pictures) count += 1 + p.mips;
  STREAM* stream = STREAM_openwrite(out.string().c_str());
  if (!stream) Fail("cannot write " + out.string());
  FSHWRITER* writer = nullptr;
  if (!FSH_openwrite(&writer, stream, out.string().c_str(), count)) Fail("no memory for " + out.string());
  for (const Picture& p : file.pictures) {
    if (p.width < 1 || p.height < 1) Fail("shape " + p.name + ": no size");
    if (!Forms().count(p.type)) Fail("shape " + p.name + ": unknown type " + p.type);
    Pixels px = Fill(p);
    DrawPolygons(p, px);
    DrawTexts(p, px, fonts);
    if (!Add(writer, p, p.name, px, p.width, p.height)) Fail("shape " + p.name + " was refused");
    int w = p.width, h = p.height;
    for (int level = 1; level <= p.mips; ++level) {
      px = Halve(px, w, h);
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
      if (!Add(writer, p, "mm" + std::to_string(level), px, w, h)) Fail("shape " + p.name + ": a mip level was refused");
    }
  }
  const bool written = FSH_closewrite(writer) == 1;
  if (!STREAM_close(stream) || !written) Fail("cannot write " + out.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkshape SOURCE INSTALL FONTS\n");
    return 2;
  }
  MEM_initdefault();
  for (const ShapeFile& file : Parse(argv[1]))
    for (const std::string& path : file.paths) Write(file, path, argv[2], argv[3]);
  return 0;
}
