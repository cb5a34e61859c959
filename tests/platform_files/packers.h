// Encoders of the packed-data codecs, written for the tests and benchmarks: they make streams
// whose unpacked form is known, so the decoders can be checked against it.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <queue>
#include <vector>

namespace packers {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, highest first: PutBig(o, 0x010203, 3) adds 01 02 03. Bits above
// those n bytes are dropped without notice, so a 3-byte size field can only describe inputs of up
// to 0xFFFFFF bytes.
inline void PutBig(Bytes& o, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// LZ stream (kind 0x10, or 0x90 with `large`): greedy matches found through a 3-byte hash.
inline Bytes Lz(const Bytes& in, bool large = false) {
  Bytes o{static_cast<uint8_t>(large ? 0x90 : 0x10), 0xFB};
  PutBig(o, static_cast<uint32_t>(in.size()), large ? 4 : 3);
  // Latest position seen for each hash key, or -1. Different byte triples can share a key, so an
  // entry is only a candidate until its bytes are compared.
  std::vector<int64_t> head(1 << 16, -1);
  auto key = [&](size_t p) { return ((in[p] << 8) | in[p + 2]) ^ (in[p + 1] << 4); };
  size_t lit = 0, p = 0;  // pending literals start at lit
  // Writes pending literals in runs of a multiple of 4, at most 112 each, until 0 to 3 remain;
  // that rest fits the two literal bits of the next command. With 117 pending: 0xFB and 112 bytes,
  // 0xE0 and 4 bytes, one left over. A longer run would reach 0xFC, where the end codes start.
  auto flushRuns = [&](size_t upto) {
    while (upto - lit >= 4) {
      size_t n = std::min<size_t>((upto - lit) & ~size_t{3}, 112);
      o.push_back(static_cast<uint8_t>(0xE0 | ((n >> 2) - 1)));
      o.insert(o.end(), in.begin() + lit, in.begin() + lit + n);
      lit += n;
    }
  };
  while (p + 3 <= in.size()) {
    const int k = key(p) & 0xFFFF;
    const int64_t c = head[k];
    head[k] = static_cast<int64_t>(p);
    size_t len = 0, dist = 0;
    // The longest form stores distance - 1 in 17 bits and length - 5 in 10 bits, hence the limits
    // 131072 and 1028. The match may run past p into its own output: a distance of 1 repeats one
    // byte.
    if (c >= 0 && p - c <= 131072) {
      while (p + len < in.size() && len < 1028 && in[c + len] == in[p + len]) ++len;
      dist = p - c;
    }
    // Takes the shortest command, of 2, 3 or 4 bytes, whose fields hold this length and distance.
    // Form 0 leaves the byte a literal, for example a match of 3 bytes at distance 2000.
    int form = 0;
    if (len >= 3 && len <= 10 && dist <= 1024) form = 2;
    else if (len >= 4 && len <= 67 && dist <= 16384) form = 3;
    else if (len >= 5) form = 4;
    if (!form) {
      ++p;
      continue;
    }
    // Must come before pl is taken, since pl has only two bits in every form.
    flushRuns(p);
    const size_t pl = p - lit;
    const size_t o1 = dist - 1;
    if (form == 2) {
      // Bits 8 and 9 of the distance go to bits 5 and 6, length - 3 to bits 2 to 4, the literal
      // count to the lowest two. Distance 1, length 10 and no literals give 0x1C 0x00.
      o.push_back(static_cast<uint8_t>(((o1 >> 3) & 0x60) | ((len - 3) << 2) | pl));
      o.push_back(static_cast<uint8_t>(o1));
    } else if (form == 3) {
      o.push_back(static_cast<uint8_t>(0x80 | (len - 4)));
      o.push_back(static_cast<uint8_t>((pl << 6) | (o1 >> 8)));
      o.push_back(static_cast<uint8_t>(o1));
    } else {
      const size_t l5 = len - 5;
      o.push_back(static_cast<uint8_t>(0xC0 | ((o1 >> 12) & 0x10) | ((l5 >> 6) & 0x0C) | pl));
      o.push_back(static_cast<uint8_t>(o1 >> 8));
      o.push_back(static_cast<uint8_t>(o1));
      o.push_back(static_cast<uint8_t>(l5));
    }
    // The 0 to 3 literals follow the command bytes, though they stand before the match in the
    // output.
    o.insert(o.end(), in.begin() + lit, in.begin() + p);
    // Positions inside the match are indexed too, so later matches can start there; the bound
    // keeps the 3-byte key within the input.
    for (size_t i = 1; i < len && p + i + 3 <= in.size(); ++i) head[key(p + i) & 0xFFFF] = static_cast<int64_t>(p + i);
    p += len;
    lit = p;
  }
  flushRuns(in.size());
  // The end code carries the last 0 to 3 literals in its low bits. Empty input gives just the
  // header and 0xFC.
  o.push_back(static_cast<uint8_t>(0xFC | (in.size() - lit)));
  o.insert(o.end(), in.begin() + lit, in.end());
  return o;
}

// Collects bits, highest first, into bytes. out lacks the last partial byte until Finish has
// padded it.
class BitWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((v >> i) & 1);
      if (++bits_ == 8) out.push_back(static_cast<uint8_t>(acc_)), acc_ = 0, bits_ = 0;
    }
  }
  // Variable-length number: z zero bits, a one, then z + 2 bits of offset into the group. Group 0
  // holds 0 to 3, group 1 holds 4 to 11, group 2 holds 12 to 27. So 0 is written 100, and 13 is
  // 001 0001.
  void Prefix(uint32_t v) {
    int z = 0;
    while (v >= (1u << (z + 3)) - 4) ++z;
    Put(0, z);
    Put(1, 1);
    Put(v - ((1u << (z + 2)) - 4), z + 2);
  }
  // Pads the last byte with zero bits; without a partial byte nothing is added.
  Bytes Finish() {
    if (bits_) Put(0, 8 - bits_);
    return out;
  }
  Bytes out;

 private:
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// Huffman stream with runs (kind 0x30, 0x32 or 0x34: the delta kinds are encoded from the
// differences, which the decoder sums back).
inline Bytes Huffman(const Bytes& original, uint8_t kind = 0x30, bool runs = true) {
  Bytes in = original;
  // Each pass runs from the back so that in[i - 1] is still the undifferenced value. 5 7 10
  // becomes 5 2 3, and after a second pass 5 253 1.
  for (int pass = 0; pass < (kind == 0x32 ? 1 : kind == 0x34 ? 2 : 0); ++pass)
    for (size_t i = in.size(); i-- > 1;) in[i] = static_cast<uint8_t>(in[i] - in[i - 1]);
  // Tokens: a byte, or (-n) a run of n more copies of the last byte.
  std::vector<int> tokens;
  for (size_t i = 0; i < in.size();) {
    size_t n = 1;
    while (runs && i + n < in.size() && in[i + n] == in[i] && n < 1000) ++n;
    tokens.push_back(in[i]);
    // Fifty equal bytes become the byte and -49. Runs below 4 stay plain bytes, so a run count is
    // never 0, the value that marks an escaped literal or the end.
    if (n >= 4) tokens.push_back(-static_cast<int>(n - 1)), i += n;
    else i += 1;
  }
  std::vector<uint64_t> freq(256, 0);
  for (uint8_t b : in) ++freq[b];
  // The rarest byte value serves as escape, the lowest one on a tie, so few literals or none need
  // escaping.
  int escape = 0;
  for (int v = 0; v < 256; ++v)
    if (freq[v] < freq[escape]) escape = v;
  std::vector<uint64_t> f(256, 0);
  for (int t : tokens) ++f[t < 0 || t == escape ? escape : t];
  ++f[escape];  // the end marker
  int used = 0;
  for (auto x : f) used += x > 0;
  // Empty input uses only the escape. A second symbol gives the tree two leaves; a lone leaf would
  // have length 0 and leave the code list empty.
  if (used < 2) f[(escape + 1) & 255] = 1;
  std::vector<int> length(256, 0);
  for (;;) {
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent;
    // Leaves get their node numbers in ascending byte order; leafOf below repeats that numbering
    // and must stay in step with it.
    for (int v = 0; v < 256; ++v)
      if (f[v]) q.push({f[v], static_cast<int>(parent.size())}), parent.push_back(-1), length[v] = 0;
    std::vector<int> leafOf(256, -1);
    int leaf = 0;
    for (int v = 0; v < 256; ++v)
      if (f[v]) leafOf[v] = leaf++;
    while (q.size() > 1) {
      auto a = q.top(); q.pop();
      auto b = q.top(); q.pop();
      const int id = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = parent[b.second] = id;
      q.push({a.first + b.first, id});
    }
    int maxLen = 0;
    for (int v = 0; v < 256; ++v)
      if (leafOf[v] >= 0) {
        int d = 0;
        // The code length is the number of steps from the leaf up to the root.
        for (int n = leafOf[v]; parent[n] >= 0; n = parent[n]) ++d;
        length[v] = d;
        maxLen = std::max(maxLen, d);
      }
    if (maxLen <= 16) break;
    // Codes over 16 bits do not fit the length list below, so the counts are flattened and the
    // tree is rebuilt. Adding 1 keeps every used symbol above zero: 100 becomes 51, 1 stays 1.
    for (auto& x : f)
      if (x) x = x / 2 + 1;
  }
  std::vector<int> list;
  for (int L = 1; L <= 16; ++L)
    for (int v = 0; v < 256; ++v)
      if (length[v] == L) list.push_back(v);
  // Canonical codes: they count up in list order and shift left when the length grows. Lengths 1,
  // 2, 2 give 0, 10, 11, so the stream needs only the lengths and the symbol order.
  std::vector<uint32_t> code(256, 0);
  uint32_t c = 0;
  int prevLen = 0;
  for (int v : list) {
    c <<= (length[v] - prevLen);
    prevLen = length[v];
    code[v] = c++;
  }
  Bytes o{kind, 0xFB};
  PutBig(o, static_cast<uint32_t>(original.size()), 3);
  BitWriter w;
  w.Put(static_cast<uint32_t>(escape), 8);
  const int maxLen = length[list.back()];
  for (int L = 1; L <= maxLen; ++L) {
    uint32_t n = 0;
    for (int v : list) n += length[v] == L;
    w.Prefix(n);
  }
  // Each symbol is stored as the number of untaken values skipped since the previous one, wrapping
  // at 256. Starting from 255, 'a' is stored as 97; 'c' after it is stored as 1, for the skipped
  // 'b'.
  std::vector<bool> taken(256, false);
  int prev = 255;
  for (int v : list) {
    uint32_t steps = 0;
    for (int x = prev;;) {
      x = (x + 1) & 255;
      if (!taken[x]) ++steps;
      if (x == v) break;
    }
    w.Prefix(steps - 1);
    taken[v] = true;
    prev = v;
  }
  auto sym = [&](int v) { w.Put(code[v], length[v]); };
  for (int t : tokens) {
    if (t < 0) {
      sym(escape);
      w.Prefix(static_cast<uint32_t>(-t));
    } else if (t == escape) {
      sym(escape);
      w.Prefix(0);
      w.Put(0, 1);
      w.Put(static_cast<uint32_t>(t), 8);
    } else {
      sym(t);
    }
  }
  // End marker: escape, count 0, then a 1 bit, where an escaped literal has a 0 bit.
  sym(escape);
  w.Prefix(0);
  w.Put(1, 1);
  Bytes bits = w.Finish();
  o.insert(o.end(), bits.begin(), bits.end());
  return o;
}

// Byte-pair stream (kind 0x46): one pass that gives the most frequent pairs codes of their own.
inline Bytes Pairs(const Bytes& in, int maxCodes = 64) {
  std::vector<bool> present(256, false);
  for (uint8_t b : in) present[b] = true;
  std::vector<int> freeCodes;
  // Value 0 is left out because the escape followed by 0 ends the stream.
  for (int v = 1; v < 256; ++v)
    if (!present[v]) freeCodes.push_back(v);
  // The highest absent value becomes the escape. If 1 to 255 all occur, 0xFF serves although it is
  // data, no pair codes exist, and each 0xFF in the input is written twice.
  int escape = 0;
  if (!freeCodes.empty()) escape = freeCodes.back(), freeCodes.pop_back();
  else escape = 0xFF;
  std::map<std::pair<int, int>, int> count;
  for (size_t i = 0; i + 1 < in.size(); ++i) ++count[{in[i], in[i + 1]}];
  std::vector<std::pair<int, std::pair<int, int>>> order;
  // A definition costs 3 bytes and each use saves one, so pairs seen fewer than 3 times are left
  // out. Overlapping pairs are counted as well: "aaaa" counts "aa" three times but uses its code
  // twice.
  for (auto& [k, n] : count)
    if (n > 2) order.push_back({n, k});
  std::sort(order.rbegin(), order.rend());
  std::map<std::pair<int, int>, int> codeOf;
  Bytes defs;
  for (auto& [n, k] : order) {
    if (freeCodes.empty() || static_cast<int>(codeOf.size()) >= maxCodes) break;
    const int code = freeCodes.back();
    freeCodes.pop_back();
    codeOf[k] = code;
    defs.insert(defs.end(), {static_cast<uint8_t>(code), static_cast<uint8_t>(k.first), static_cast<uint8_t>(k.second)});
  }
  Bytes o{0x46, 0xFB};
  PutBig(o, static_cast<uint32_t>(in.size()), 3);
  o.push_back(static_cast<uint8_t>(escape));
  o.push_back(static_cast<uint8_t>(codeOf.size()));
  o.insert(o.end(), defs.begin(), defs.end());
  for (size_t i = 0; i < in.size();) {
    if (i + 1 < in.size()) {
      auto it = codeOf.find({in[i], in[i + 1]});
      if (it != codeOf.end()) {
        o.push_back(static_cast<uint8_t>(it->second));
        i += 2;
        continue;
      }
    }
    const uint8_t b = in[i++];
    bool isCode = b == escape;
    for (auto& [k, code] : codeOf) isCode |= code == b;
    if (isCode) o.push_back(static_cast<uint8_t>(escape));
    o.push_back(b);
  }
  o.push_back(static_cast<uint8_t>(escape));
  o.push_back(0);
  return o;
}

// Data that compresses like game data: words from a small vocabulary, some runs, some noise.
inline Bytes SampleData(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"car ", "part ", "engine ", "wheel ", "race ", "track ", "shop ", "garage "};
  Bytes o;
  uint32_t s = seed;
  // Unsigned wraparound makes the sequence depend on the seed alone, so equal arguments give equal
  // data.
  auto rnd = [&] { return s = s * 1664525u + 1013904223u; };
  while (o.size() < n) {
    const uint32_t r = rnd();
    if ((r >> 8) % 10 == 0) o.insert(o.end(), 5 + (r >> 20) % 20, static_cast<uint8_t>(r >> 4));
    else if ((r >> 8) % 10 == 1) o.push_back(static_cast<uint8_t>(r >> 16));
    else for (const char* w = words[(r >> 12) % 8]; *w; ++w) o.push_back(static_cast<uint8_t>(*w));
  }
  // The last run or word may overshoot n and is cut here.
  o.resize(n);
  return o;
}

// A 16-bit 565 picture (little-endian pixels) that packs like a photograph of a street: a sky
// gradient over rolling hills, a road in perspective, a little noise on every pixel.
inline Bytes Picture(int width, int height, uint32_t seed = 1) {
  Bytes o;
  o.reserve(static_cast<size_t>(width) * height * 2);
  uint32_t s = seed;
  auto rnd = [&] { return s = s * 1664525u + 1013904223u; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The horizon varies by column: at height 160 it lies between rows 43 and 63.
      const int hill = height / 3 + static_cast<int>((x * 7 + (x * x) / (width + 1)) % (height / 8 + 1)) - height / 16;
      const int noise = static_cast<int>(rnd() >> 29);  // 0..7
      int r, g, b;
      if (y < hill) {  // sky: light blue fading to white towards the horizon
        r = 90 + 150 * y / (hill + 1);
        g = 140 + 100 * y / (hill + 1);
        b = 235;
      } else if (std::abs(x - width / 2) < (y - hill) * width / (2 * (height - hill + 1)) / 2) {  // the road
        const bool line = std::abs(x - width / 2) < 3 && (y / 16) % 2 == 0;
        r = g = b = line ? 230 : 70 + (y & 7);
      } else {  // grass with a coarse pattern
        r = 40 + ((x / 5 + y / 3) % 4) * 10;
        g = 120 + ((x * 3 + y) % 11) * 6;
        b = 30;
      }
      r = std::min(255, r + noise), g = std::min(255, g + noise), b = std::min(255, b + noise);
      const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      o.push_back(static_cast<uint8_t>(v));
      o.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return o;
}

// Colour-block stream (kind 0x18) of a 565 picture whose sides are multiples of 4: per tile the
// two pixels furthest apart become the colours, the greater value first (the four-colour
// palette), and every pixel takes the nearest palette entry.
inline Bytes Blocks(const Bytes& picture, int width) {
  // The height follows from the byte count; if it is not a multiple of 4, the last tiles read past
  // the picture.
  const int height = static_cast<int>(picture.size() / 2) / width;
  Bytes o{0x18, 0xFB};
  PutBig(o, static_cast<uint32_t>(picture.size()), 3);
  o.push_back(0);  // mode byte
  PutBig(o, static_cast<uint32_t>(width), 2);
  auto px = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 2;
    return static_cast<uint16_t>(picture[at] | (picture[at + 1] << 8));
  };
  auto rgb = [](uint32_t c, int* out) { out[0] = (c >> 11) & 31, out[1] = (c >> 5) & 63, out[2] = c & 31; };
  auto distance = [&](uint32_t a, uint32_t b) {
    int p[3], q[3];
    rgb(a, p), rgb(b, q);
    // One step of 5-bit red or blue is about two steps of 6-bit green, so their squares count four
    // times.
    return (p[0] - q[0]) * (p[0] - q[0]) * 4 + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]) * 4;
  };
  auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
    uint32_t v = 0;
    // Weights are in eighths and each channel is masked by itself, so no carry crosses over.
    // 0xF800 and 0x001F mixed 5 to 3 give 0x980B.
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) v |= ((wa * (a & mask) + wb * (b & mask)) >> 3) & mask;
    return v;
  };
  for (int ty = 0; ty < height; ty += 4) {
    for (int tx = 0; tx < width; tx += 4) {
      uint32_t c0 = px(tx, ty), c1 = c0;
      // Starts below any distance, so that the first of the 120 pairs is always taken, even in a
      // tile of one colour.
      int best = -1;
      for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) {
          const uint32_t a = px(tx + i % 4, ty + i / 4), b = px(tx + j % 4, ty + j / 4);
          if (const int d = distance(a, b); d > best) best = d, c0 = std::max(a, b), c1 = std::min(a, b);
        }
      // A first colour not above the second selects the three-colour palette, whose index 3
      // decodes as 0. A flat 0x1234 tile stores 0x1234 and 0x1233; a black one stores 1 and 0, and
      // its pixels pick index 1.
      if (c0 == c1) c1 = c0 ? c0 - 1 : 0, c0 = c1 + 1;  // keep the four-colour palette
      const uint32_t palette[4] = {c0, c1, mix(c0, c1, 5, 3), mix(c0, c1, 3, 5)};
      o.push_back(static_cast<uint8_t>(c0)), o.push_back(static_cast<uint8_t>(c0 >> 8));
      o.push_back(static_cast<uint8_t>(c1)), o.push_back(static_cast<uint8_t>(c1 >> 8));
      for (int row = 0; row < 4; ++row) {
        uint8_t bits = 0;
        for (int col = 0; col < 4; ++col) {
          const uint32_t p = px(tx + col, ty + row);
          int pick = 0;
          for (int k = 1; k < 4; ++k)
            if (distance(p, palette[k]) < distance(p, palette[pick])) pick = k;
          // The leftmost pixel takes the lowest two bits: picks 1, 0, 2, 3 give 0xE1.
          bits = static_cast<uint8_t>(bits | (pick << (2 * col)));
        }
        o.push_back(bits);
      }
    }
  }
  return o;
}

}  // namespace packers
