// mkvideo: makes a movie of video chunks, from pictures (binary PPM files, width and height
// multiples of 16) or from a description of a drawn title animation (data/movies/*.movie; the
// format is told at the top of each file). The first frame and every key interval's one is a key
// frame ("MADk"); with a disposable interval d, every d-th frame after a key frame is a disposable
// frame ("MADe", coded against the last frame that is not one); the others are predicted ("MADm").
// A sound stream (chunks "SC.." as mkbank writes them) is interleaved with the frames, each sound
// chunk half a second ahead of the frame it plays with.
//
//   mkvideo [-q quantiser] [-k key interval] [-e disposable interval] [-f frames per second]
//           [-s stream [-r sample rate]] OUT.mad PICTURE.ppm...
//   mkvideo -d DESCRIPTION.movie [-s stream [-r sample rate]] OUT.mad
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "videoenc.h"

namespace {

using videoenc::Bytes;

bool ReadPpm(const char* path, Bytes* rgb, int* width, int* height) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> *width >> *height >> maxval) || magic != "P6" || maxval != 255 || *width <= 0 || *height <= 0)
    return false;
  f.get();
  rgb->resize(static_cast<size_t>(*width) * *height * 3);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size())));
}

void Put(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The 24-byte header of a video chunk, then the coded picture.
Bytes Chunk(char kind, const Bytes& coded, uint32_t period, int width, int height, int quantiser) {
  Bytes c;
  c.insert(c.end(), {'M', 'A', 'D', static_cast<uint8_t>(kind)});
  Put(c, static_cast<uint32_t>(24 + coded.size()), 4);
  Put(c, 0, 4);
  Put(c, period, 4);
  Put(c, static_cast<uint32_t>(width), 2);
  Put(c, static_cast<uint32_t>(height), 2);
  Put(c, 0, 1);
  Put(c, static_cast<uint32_t>(quantiser), 1);
  Put(c, 0, 2);
  c.insert(c.end(), coded.begin(), coded.end());
  return c;
}

// ---------------------------------------------------------------- drawn frames

// 5 x 7 capitals, a row a byte, the leftmost pixel in bit 4.
const uint8_t kFont[26][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};

struct Canvas {
  int width, height;
  Bytes rgb;
  void Blend(int x, int y, const int c[3], double alpha) {
    if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0) return;
    alpha = std::min(alpha, 1.0);
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::lround(p[i] + (c[i] - p[i]) * alpha));
  }
};

// One drawing command of a description, shown on frames from..to.
struct Command {
  std::string what;
  int from = 0, to = 0;
  std::vector<double> n;  // its numbers
  std::string text;
};

// Where a command stands at frame `f`: the share of its frames gone by, 0..1.
double Progress(const Command& c, int f) { return c.to > c.from ? static_cast<double>(f - c.from) / (c.to - c.from) : 1.0; }

void Draw(Canvas& canvas, const Command& c, int f) {
  if (f < c.from || f > c.to) return;
  const double p = Progress(c, f);
  auto colour = [&](size_t at, int out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(c.n[at + static_cast<size_t>(i)]);
  };
  if (c.what == "gradient" && c.n.size() >= 6) {  // top colour, bottom colour
    for (int y = 0; y < canvas.height; ++y) {
      const double t = static_cast<double>(y) / (canvas.height - 1);
      int col[3];
      for (int i = 0; i < 3; ++i) col[i] = static_cast<int>(std::lround(c.n[static_cast<size_t>(i)] * (1 - t) + c.n[3 + static_cast<size_t>(i)] * t));
      for (int x = 0; x < canvas.width; ++x) canvas.Blend(x, y, col, 1.0);
    }
  } else if (c.what == "rect" && c.n.size() >= 9) {  // x y w h r g b dx dy: moves by (dx, dy) over its frames
    int col[3];
    colour(4, col);
    const int x0 = static_cast<int>(std::lround(c.n[0] + c.n[7] * p)), y0 = static_cast<int>(std::lround(c.n[1] + c.n[8] * p));
    for (int y = y0; y < y0 + static_cast<int>(c.n[3]); ++y)
      for (int x = x0; x < x0 + static_cast<int>(c.n[2]); ++x) canvas.Blend(x, y, col, 1.0);
  } else if (c.what == "ring" && c.n.size() >= 8) {  // cx cy r0 r1 thickness r g b: grows from r0 to r1
    int col[3];
    colour(5, col);
    const double r = c.n[2] + (c.n[3] - c.n[2]) * p, half = c.n[4] / 2;
    for (int y = 0; y < canvas.height; ++y) {
      for (int x = 0; x < canvas.width; ++x) {
        const double d = std::hypot(x + 0.5 - c.n[0], y + 0.5 - c.n[1]);
        canvas.Blend(x, y, col, half + 0.5 - std::fabs(d - r));
      }
    }
  } else if (c.what == "text" && c.n.size() >= 6) {  // x y scale r g b "TEXT": fades in over its first frames
    int col[3];
    colour(3, col);
    const int scale = static_cast<int>(c.n[2]);
    const double alpha = std::min(1.0, (f - c.from + 1) / 8.0);
    int x = static_cast<int>(c.n[0]);
    for (char ch : c.text) {
      if (ch >= 'A' && ch <= 'Z') {
        for (int row = 0; row < 7; ++row)
          for (int col5 = 0; col5 < 5; ++col5)
            if (kFont[ch - 'A'][row] & (0x10 >> col5))
              for (int sy = 0; sy < scale; ++sy)
                for (int sx = 0; sx < scale; ++sx)
                  canvas.Blend(x + col5 * scale + sx, static_cast<int>(c.n[1]) + row * scale + sy, col, alpha);
      }
      x += 6 * scale;
    }
  }
}

struct Description {
  int width = 320, height = 240, frames = 0, key = 15, disposable = 0, quantiser = 4;
  double fps = 15;
  std::vector<Command> commands;
};

bool ReadDescription(const char* path, Description* d) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::string text;
    const size_t quote = line.find('"');
    if (quote != std::string::npos) {
      const size_t end = line.find('"', quote + 1);
      if (end == std::string::npos) {
        std::fprintf(stderr, "mkvideo: %s:%d: unterminated text\n", path, number);
        return false;
      }
      text = line.substr(quote + 1, end - quote - 1);
      line.erase(quote);
    }
    std::istringstream words(line);
    std::string what;
    if (!(words >> what)) continue;
    bool ok = true;
    if (what == "size") ok = static_cast<bool>(words >> d->width >> d->height);
    else if (what == "fps") ok = static_cast<bool>(words >> d->fps);
    else if (what == "frames") ok = static_cast<bool>(words >> d->frames);
    else if (what == "key") ok = static_cast<bool>(words >> d->key);
    else if (what == "disposable") ok = static_cast<bool>(words >> d->disposable);
    else if (what == "quantiser") ok = static_cast<bool>(words >> d->quantiser);
    else {
      Command c;
      c.what = what;
      c.text = text;
      ok = static_cast<bool>(words >> c.from >> c.to);
      for (double v; words >> v;) c.n.push_back(v);
      ok = ok && (what == "gradient" || what == "rect" || what == "ring" || what == "text");
      d->commands.push_back(c);
    }
    if (!ok) {
      std::fprintf(stderr, "mkvideo: %s:%d: cannot read \"%s\"\n", path, number, what.c_str());
      return false;
    }
  }
  return d->frames > 0 && d->width > 0 && d->height > 0 && d->fps > 0 && d->key > 0;
}

Bytes DrawFrame(const Description& d, int f) {
  Canvas canvas{d.width, d.height, Bytes(static_cast<size_t>(d.width) * d.height * 3, 0)};
  for (const Command& c : d.commands) Draw(canvas, c, f);
  return canvas.rgb;
}

// ---------------------------------------------------------------- the sound track

struct SoundChunk {
  Bytes bytes;
  double start;  // seconds into the sound
};

bool ReadStream(const char* path, int rate, std::vector<SoundChunk>* out) {
  std::ifstream f(path, std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.eof() && !f) return false;
  uint64_t samples = 0;
  for (size_t at = 0; at + 8 <= all.size();) {
    const uint32_t size = Le32(&all[at + 4]);
    if (all[at] != 'S' || all[at + 1] != 'C' || size < 8 || at + size > all.size()) return false;
    out->push_back(SoundChunk{Bytes(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + size)),
                              static_cast<double>(samples) / rate});
    if (all[at + 2] == 'D' && size >= 12) samples += Le32(&all[at + 8]);
    at += size;
  }
  return !out->empty();
}

int Usage() {
  std::fprintf(stderr,
               "usage: mkvideo [-q quantiser 1..31] [-k key interval] [-e disposable interval] [-f frames per second]\n"
               "               [-s stream [-r sample rate]] OUT.mad PICTURE.ppm...\n"
               "       mkvideo -d DESCRIPTION.movie [-s stream [-r sample rate]] OUT.mad\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int quantiser = 4, keyInterval = 30, disposable = 0, rate = 22050;
  double fps = 15;
  const char* stream = nullptr;
  const char* descriptionPath = nullptr;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "-q")) quantiser = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-k")) keyInterval = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-e")) disposable = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-f")) fps = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-s")) stream = argv[i + 1];
    else if (!std::strcmp(argv[i], "-r")) rate = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-d")) descriptionPath = argv[i + 1];
    else return Usage();
  }
  Description description;
  if (descriptionPath) {
    if (!ReadDescription(descriptionPath, &description)) {
      std::fprintf(stderr, "mkvideo: %s is not a movie description\n", descriptionPath);
      return 1;
    }
    quantiser = description.quantiser;
    keyInterval = description.key;
    disposable = description.disposable;
    fps = description.fps;
    if (argc - i != 1 || description.width % 16 || description.height % 16) return Usage();
  } else if (argc - i < 2) {
    return Usage();
  }
  if (quantiser < 1 || quantiser > 31 || keyInterval < 1 || disposable < 0 || fps <= 0 || rate <= 0) return Usage();
  const char* outPath = argv[i++];
  const uint32_t period = static_cast<uint32_t>(1000.0 / fps * 65536.0 + 0.5);

  std::vector<SoundChunk> sound;
  if (stream && !ReadStream(stream, rate, &sound)) {
    std::fprintf(stderr, "mkvideo: %s is not a sound stream\n", stream);
    return 1;
  }
  size_t nextSound = 0;
  const int frames = descriptionPath ? description.frames : argc - i;

  Bytes movie, reference;
  int width = 0, height = 0;
  for (int n = 0; n < frames; ++n) {
    Bytes rgb;
    int w = description.width, h = description.height;
    if (descriptionPath) {
      rgb = DrawFrame(description, n);
    } else if (!ReadPpm(argv[i + n], &rgb, &w, &h)) {
      std::fprintf(stderr, "mkvideo: %s is not a binary PPM picture\n", argv[i + n]);
      return 1;
    }
    if (w % 16 || h % 16 || w > 32752 || h > 32752 || (n && (w != width || h != height))) {
      std::fprintf(stderr, "mkvideo: frame %d: the pictures must share one size, a multiple of 16\n", n);
      return 1;
    }
    width = w;
    height = h;
    // The sound that plays up to half a second after this frame's end goes before it.
    const double until = (n + 1) / fps + 0.5;
    for (; nextSound < sound.size() && sound[nextSound].start < until; ++nextSound)
      movie.insert(movie.end(), sound[nextSound].bytes.begin(), sound[nextSound].bytes.end());

    const videoenc::Picture picture = videoenc::FromRgb(rgb.data(), w, h);
    const int phase = n % keyInterval;
    const char kind = phase == 0 ? 'k' : (disposable && phase % disposable == 0 ? 'e' : 'm');
    const Bytes coded = kind == 'k' ? videoenc::EncodeIntra(picture, static_cast<uint32_t>(quantiser))
                                    : videoenc::EncodePredicted(picture, reference.data(), static_cast<uint32_t>(quantiser));
    if (coded.size() + 24 >= (1u << 24)) {
      std::fprintf(stderr, "mkvideo: frame %d: the coded picture is too large for a chunk\n", n);
      return 1;
    }
    // A disposable frame never becomes the picture the next frames are coded against.
    if (kind != 'e')
      reference = videoenc::Decode(coded, kind != 'k', static_cast<uint32_t>(quantiser),
                                   kind == 'k' ? nullptr : reference.data(), w, h);
    const Bytes chunk = Chunk(kind, coded, period, w, h, quantiser);
    movie.insert(movie.end(), chunk.begin(), chunk.end());
  }
  for (; nextSound < sound.size(); ++nextSound)
    movie.insert(movie.end(), sound[nextSound].bytes.begin(), sound[nextSound].bytes.end());

  std::ofstream out(outPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
  if (!out) {
    std::fprintf(stderr, "mkvideo: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}
