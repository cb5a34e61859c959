#include "imagelib/blockenc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagelib/imageinfo.h"
#include "platform/mem.h"

namespace {

constexpr double kWeights[3] = {0.3, 0.4, 0.3};  // red, green, blue
// The weights of the fits running on this thread (BLOCK_encodetiles sets them).
thread_local const double* gW = kWeights;
constexpr int kBits[3] = {5, 6, 5};
constexpr int64_t kLargeInput = 16000000;      // arranged bytes above which the tag gets 0x8000
constexpr int64_t kMaxSize = 0xFFFFFF;         // the 3-byte size field
constexpr int kTransparentBelow = 65;          // alpha 64 or less is left out

int Expand(int q, int bits) { return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4); }

// ---------------------------------------------------------------- single-colour table

// For each channel, target value and way of reaching it (0 the end itself, 1 the midpoint of the
// three-colour form, 2 the third point (2 e1 + e0 + 1) / 3 of the four-colour form): the pair of
// grid values that hits the target exactly with the ends closest together.
struct SingleEntry {
  bool ok;
  uint8_t e0, e1;
};
struct SingleTable {
  SingleEntry entry[3][256][3];
};

const SingleTable& Singles() {
  static const SingleTable table = [] {
    SingleTable t{};
    for (int c = 0; c < 3; ++c) {
      const int top = (1 << kBits[c]) - 1;
      for (int e0 = 0; e0 <= top; ++e0)
        for (int e1 = 0; e1 <= top; ++e1) {
          const int x0 = Expand(e0, kBits[c]), x1 = Expand(e1, kBits[c]);
          const int distance = std::abs(x0 - x1);
          const int value[3] = {e0 == e1 ? x0 : -1, (x0 + x1) / 2, (2 * x1 + x0 + 1) / 3};
          for (int way = 0; way < 3; ++way) {
            if (value[way] < 0) continue;
            SingleEntry& s = t.entry[c][value[way]][way];
            const int best = s.ok ? std::abs(Expand(s.e0, kBits[c]) - Expand(s.e1, kBits[c])) : 1 << 20;
            if (distance < best || (distance == best && (e0 > s.e0 || (e0 == s.e0 && e1 > s.e1))))
              s = {true, static_cast<uint8_t>(e0), static_cast<uint8_t>(e1)};
          }
        }
    }
    return t;
  }();
  return table;
}

int WayValue(int way, int x0, int x1) { return way == 0 ? x0 : way == 1 ? (x0 + x1) / 2 : (2 * x1 + x0 + 1) / 3; }

// ---------------------------------------------------------------- a tile's colours

struct Colours {
  int n = 0;               // distinct colours
  double raw[16][3];       // R, G, B in 0..1
  double share[16];        // of the samples
  int count[16];
  int of[16];              // each pixel's colour, -1 when left out
  int samples = 0;
};

// The tile's end colours (grid values) and each pixel's index.
struct Ends {
  int q0[3], q1[3];
  int index[16];
  bool four;
  double error;
};

// Weighted squared error of the colours against ends q0, q1 in one form; fills the indices of
// the colours when `index` is given.
double Evaluate(const Colours& s, const int q0[3], const int q1[3], bool four, int* index) {
  double palette[4][3];
  for (int c = 0; c < 3; ++c) {
    const double x0 = Expand(q0[c], kBits[c]), x1 = Expand(q1[c], kBits[c]);
    palette[0][c] = x0;
    palette[1][c] = x1;
    palette[2][c] = four ? (2 * x0 + x1) / 3 : (x0 + x1) / 2;
    palette[3][c] = (x0 + 2 * x1) / 3;
  }
  const int entries = four ? 4 : 3;
  double total = 0;
  for (int i = 0; i < s.n; ++i) {
    double best = 1e300;
    int at = 0;
    for (int p = 0; p < entries; ++p) {
      double e = 0;
      for (int c = 0; c < 3; ++c) {
        const double d = gW[c] * (s.raw[i][c] * 255.0 - palette[p][c]) / 255.0;
        e += d * d;
      }
      if (e < best) best = e, at = p;
    }
    total += best * s.count[i];
    if (index) index[i] = at;
  }
  return total;
}

// The ends nearest the fitted ones (0..1 per channel) on the 5-6-5 grid: per channel the values
// below and above each end, the 64 combinations tried. The channels' distances to each palette
// entry are worked out once per choice; a combination adds them up.
Ends Quantize(const Colours& s, const double e0[3], const double e1[3], bool four) {
  int choice[3][2][2];
  for (int c = 0; c < 3; ++c) {
    const int top = (1 << kBits[c]) - 1;
    const double ends[2] = {e0[c], e1[c]};
    for (int e = 0; e < 2; ++e) {
      const double v = std::clamp(ends[e] * 255.0, 0.0, 255.0);
      int q = static_cast<int>(v * top / 255.0);
      while (q < top && Expand(q + 1, kBits[c]) <= v) ++q;
      while (q > 0 && Expand(q, kBits[c]) > v) --q;
      choice[c][e][0] = q;
      choice[c][e][1] = Expand(q, kBits[c]) < v && q < top ? q + 1 : q;
    }
  }
  const int entries = four ? 4 : 3;
  // distance[i][c][pair][p]: colour i, channel c, pair of choices (bit 0 end 0, bit 1 end 1).
  double distance[16][3][4][4];
  for (int c = 0; c < 3; ++c)
    for (int pair = 0; pair < 4; ++pair) {
      const double x0 = Expand(choice[c][0][pair & 1], kBits[c]), x1 = Expand(choice[c][1][pair >> 1], kBits[c]);
      const double palette[4] = {x0, x1, four ? (2 * x0 + x1) / 3 : (x0 + x1) / 2, (x0 + 2 * x1) / 3};
      for (int i = 0; i < s.n; ++i)
        for (int p = 0; p < entries; ++p) {
          const double d = gW[c] * (s.raw[i][c] * 255.0 - palette[p]) / 255.0;
          distance[i][c][pair][p] = d * d;
        }
    }
  double bestError = 1e300;
  int bestCombo = 0;
  for (int combo = 0; combo < 64; ++combo) {
    const int p0 = combo & 3, p1 = (combo >> 2) & 3, p2 = combo >> 4;
    double total = 0;
    for (int i = 0; i < s.n && total < bestError; ++i) {
      double best = 1e300;
      for (int p = 0; p < entries; ++p)
        best = std::min(best, distance[i][0][p0][p] + distance[i][1][p1][p] + distance[i][2][p2][p]);
      total += best * s.count[i];
    }
    if (total < bestError) bestError = total, bestCombo = combo;
  }
  Ends best{};
  best.four = four;
  for (int c = 0; c < 3; ++c) {
    const int pair = (bestCombo >> (2 * c)) & 3;
    best.q0[c] = choice[c][0][pair & 1];
    best.q1[c] = choice[c][1][pair >> 1];
  }
  best.error = Evaluate(s, best.q0, best.q1, four, best.index);
  return best;
}

// ---------------------------------------------------------------- cluster fit

using Order = uint8_t[16];

struct Cluster {
  int n;
  double p[16][3];  // weighted colours relative to the weighted mean
  double w[16];
  double mean[3];   // weighted
  double variance;  // sum of w |p|^2
};

void PrincipalAxis(const Cluster& k, double axis[3]) {
  double m[3][3] = {};
  for (int i = 0; i < k.n; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) m[a][b] += k.w[i] * k.p[i][a] * k.p[i][b];
  for (int iteration = 0; iteration < 3; ++iteration) {
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace <= 1e-300) break;
    for (auto& row : m)
      for (double& v : row) v *= 3.5 / trace;
    for (int square = 0; square < 4; ++square) {
      double r[3][3] = {};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          for (int c = 0; c < 3; ++c) r[a][b] += m[a][c] * m[c][b];
      std::memcpy(m, r, sizeof m);
    }
  }
  int best = 0;
  double length = -1;
  for (int col = 0; col < 3; ++col) {
    const double l = m[0][col] * m[0][col] + m[1][col] * m[1][col] + m[2][col] * m[2][col];
    if (l > length) length = l, best = col;
  }
  if (length <= 1e-300) {
    axis[0] = axis[1] = axis[2] = 1 / std::sqrt(3.0);
    return;
  }
  for (int a = 0; a < 3; ++a) axis[a] = m[a][best] / std::sqrt(length);
}

// Orders the colours by their projection on the axis; equal projections keep the lower index
// first, or the higher with `higherFirst`.
void SortByAxis(const Cluster& k, const double axis[3], bool higherFirst, Order order) {
  double key[16];
  for (int i = 0; i < k.n; ++i) {
    order[i] = static_cast<uint8_t>(i);
    key[i] = k.p[i][0] * axis[0] + k.p[i][1] * axis[1] + k.p[i][2] * axis[2];
  }
  std::sort(order, order + k.n, [&](uint8_t a, uint8_t b) {
    if (key[a] != key[b]) return key[a] < key[b];
    return higherFirst ? a > b : a < b;
  });
}

bool SameOrder(const Order a, const Order b, int n) {
  bool same = true, reversed = true;
  for (int i = 0; i < n && (same || reversed); ++i) {
    same = same && a[i] == b[i];
    reversed = reversed && a[i] == b[n - 1 - i];
  }
  return same || reversed;
}

// Per channel, the ends of the least-squares line through the groups with both ends inside
// [lo, hi]: the quadratic F(e0, e1) = Q - 2 (e0 a + e1 b) + e0^2 A + 2 e0 e1 C + e1^2 B.
double BoundedChannel(double Q, double a, double b, double A, double B, double C, double lo, double hi, double* e0,
                      double* e1) {
  auto F = [&](double x, double y) { return Q - 2 * (x * a + y * b) + x * x * A + 2 * x * y * C + y * y * B; };
  const double det = A * B - C * C;
  if (det > 1e-18) {
    const double x = (a * B - b * C) / det, y = (b * A - a * C) / det;
    if (x >= lo && x <= hi && y >= lo && y <= hi) {
      *e0 = x, *e1 = y;
      return F(x, y);
    }
  }
  double best = 1e300;
  for (int edge = 0; edge < 4; ++edge) {
    double x, y;
    if (edge < 2) {
      x = edge ? hi : lo;
      y = B > 1e-18 ? std::clamp((b - x * C) / B, lo, hi) : x;
    } else {
      y = edge == 3 ? hi : lo;
      x = A > 1e-18 ? std::clamp((a - y * C) / A, lo, hi) : y;
    }
    const double f = F(x, y);
    if (f < best) best = f, *e0 = x, *e1 = y;
  }
  return best;
}

// The best cut of the ordered colours into k + 1 consecutive groups (groups may be empty) and its
// fitted ends (weighted, relative to the mean); the error of the fit. With `bounded` the ends stay
// inside the colour cube.
double ClusterFit(const Cluster& k, const Order order, int groups, bool bounded, double e0[3], double e1[3]) {
  const int n = k.n;
  double W[17] = {}, S[17][3] = {}, Q[17][3] = {};
  for (int i = 0; i < n; ++i) {
    const int at = order[i];
    W[i + 1] = W[i] + k.w[at];
    for (int c = 0; c < 3; ++c) {
      S[i + 1][c] = S[i][c] + k.w[at] * k.p[at][c];
      Q[i + 1][c] = Q[i][c] + k.w[at] * k.p[at][c] * k.p[at][c];
    }
  }
  const int last = groups;  // 3 (four colours) or 2 (three colours)
  double best = bounded ? 1e300 : -1;
  int cut[3] = {0, 0, 0};
  bool found = false;
  int b[3];
  if (!bounded) {
    // With the group number g = the count of cuts at or before a colour: sum w g is the sum over
    // the cuts of the weight after them, sum w g^2 weighs the j-th cut's by 2j - 1, and sum w g c
    // is the sum of the colour sums after the cuts.
    const double T = W[n];
    double after[17][3];
    for (int i = 0; i <= n; ++i)
      for (int c = 0; c < 3; ++c) after[i][c] = S[n][c] - S[i][c];
    for (int b0 = 0; b0 <= n; ++b0) {
      const double w0 = T - W[b0];
      for (int b1 = b0; b1 <= n; ++b1) {
        const double w1 = T - W[b1];
        const double v01[3] = {after[b0][0] + after[b1][0], after[b0][1] + after[b1][1], after[b0][2] + after[b1][2]};
        const int top = last == 3 ? n : b1;
        for (int b2 = last == 3 ? b1 : b1; b2 <= top; ++b2) {
          const double w2 = last == 3 ? T - W[b2] : 0;
          const double sg = w0 + w1 + w2, sgg = w0 + 3 * w1 + 5 * w2;
          const double den = sgg - sg * sg;
          if (den <= 1e-12) continue;
          double value = 0;
          for (int c = 0; c < 3; ++c) {
            const double v = v01[c] + (last == 3 ? after[b2][c] : 0);
            value += v * v;
          }
          value /= den;
          if (value > best) {
            best = value;
            found = true;
            cut[0] = b0, cut[1] = b1, cut[2] = last == 3 ? b2 : n;
          }
        }
      }
    }
  } else
  for (b[0] = 0; b[0] <= n; ++b[0])
    for (b[1] = b[0]; b[1] <= n; ++b[1])
      for (b[2] = last == 3 ? b[1] : n; b[2] <= n; ++b[2]) {
        // Group g holds order[b[g-1] .. b[g]); b[-1] = 0 and b[last] = n.
        const int edges[5] = {0, b[0], b[1], last == 3 ? b[2] : n, n};
        double sg = 0, sgg = 0, sv[3] = {0, 0, 0};
        double A = 0, B = 0, C = 0, a[3] = {0, 0, 0}, bb[3] = {0, 0, 0};
        for (int g = 0; g <= last; ++g) {
          const double wg = W[edges[g + 1]] - W[edges[g]];
          if (wg <= 0) continue;
          const double t = static_cast<double>(g) / last;
          sg += g * wg;
          sgg += g * g * wg;
          A += wg * (1 - t) * (1 - t);
          B += wg * t * t;
          C += wg * t * (1 - t);
          for (int c = 0; c < 3; ++c) {
            const double cg = S[edges[g + 1]][c] - S[edges[g]][c];
            sv[c] += g * cg;
            a[c] += cg * (1 - t);
            bb[c] += cg * t;
          }
        }
        if (!bounded) {
          const double den = sgg - sg * sg;
          if (den <= 1e-12) continue;
          const double value = (sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]) / den;
          if (value > best) {
            best = value;
            found = true;
            std::copy(b, b + 3, cut);
          }
        } else {
          double f = 0, x0[3], x1[3];
          for (int c = 0; c < 3; ++c) {
            const double lo = -k.mean[c], hi = gW[c] - k.mean[c];
            f += BoundedChannel(Q[n][c], a[c], bb[c], A, B, C, lo, hi, &x0[c], &x1[c]);
          }
          if (f < best) {
            best = f;
            found = true;
            std::copy(x0, x0 + 3, e0);
            std::copy(x1, x1 + 3, e1);
          }
        }
      }
  if (bounded) return found ? best : k.variance;
  if (!found) {
    std::fill(e0, e0 + 3, 0.0);
    std::fill(e1, e1 + 3, 0.0);
    return k.variance;
  }
  // The line through the groups' evenly spaced points: A + g B.
  const int edges[5] = {0, cut[0], cut[1], last == 3 ? cut[2] : n, n};
  double sg = 0, sgg = 0, sv[3] = {0, 0, 0};
  for (int g = 0; g <= last; ++g) {
    const double wg = W[edges[g + 1]] - W[edges[g]];
    sg += g * wg;
    sgg += g * g * wg;
    for (int c = 0; c < 3; ++c) sv[c] += g * (S[edges[g + 1]][c] - S[edges[g]][c]);
  }
  const double den = sgg - sg * sg;
  for (int c = 0; c < 3; ++c) {
    const double slope = sv[c] / den;
    e0[c] = -slope * sg;
    e1[c] = e0[c] + last * slope;
  }
  return k.variance - best;
}

// Re-orders along the fitted ends until an order repeats: the best fit seen and its ends.
double Pass(const Cluster& k, const double start[3], int groups, bool bounded, int limit, double e0[3], double e1[3]) {
  Order seen[16];
  int seenCount = 0;
  double axis[3] = {start[0], start[1], start[2]};
  double best = 1e300;
  for (int iteration = 0; iteration < limit; ++iteration) {
    Order order;
    SortByAxis(k, axis, iteration > 0, order);
    bool repeated = false;
    for (int i = 0; i < seenCount && !repeated; ++i) repeated = SameOrder(order, seen[i], k.n);
    if (repeated) break;
    std::copy(order, order + 16, seen[seenCount++]);
    double x0[3], x1[3];
    const double error = ClusterFit(k, order, groups, bounded, x0, x1);
    if (error < best) {
      best = error;
      std::copy(x0, x0 + 3, e0);
      std::copy(x1, x1 + 3, e1);
    }
    double length = 0;
    for (int c = 0; c < 3; ++c) {
      axis[c] = x1[c] - x0[c];
      length += axis[c] * axis[c];
    }
    if (length <= 1e-24) break;
  }
  return best;
}

bool Outside(const Cluster& k, const double e[3]) {
  for (int c = 0; c < 3; ++c) {
    const double v = (e[c] + k.mean[c]) / gW[c];
    if (v < -1e-9 || v > 1 + 1e-9) return true;
  }
  return false;
}

// The fitted ends (0..1 per channel) of three or more distinct colours.
void FitCluster(const Colours& s, int groups, double e0[3], double e1[3]) {
  Cluster k{};
  k.n = s.n;
  for (int i = 0; i < s.n; ++i) {
    k.w[i] = s.share[i];
    for (int c = 0; c < 3; ++c) k.mean[c] += k.w[i] * gW[c] * s.raw[i][c];
  }
  for (int i = 0; i < s.n; ++i)
    for (int c = 0; c < 3; ++c) {
      k.p[i][c] = gW[c] * s.raw[i][c] - k.mean[c];
      k.variance += k.w[i] * k.p[i][c] * k.p[i][c];
    }
  double axis[3];
  PrincipalAxis(k, axis);
  double a0[3], a1[3], b0[3], b1[3];
  const double errorA = Pass(k, axis, groups, false, 16, a0, a1);
  // Pass B: from the axis through the two colours furthest apart.
  int far0 = 0, far1 = 0;
  double reach = -1;
  for (int i = 0; i < k.n; ++i)
    for (int j = i + 1; j < k.n; ++j) {
      double d = 0;
      for (int c = 0; c < 3; ++c) d += (k.p[i][c] - k.p[j][c]) * (k.p[i][c] - k.p[j][c]);
      if (d > reach) reach = d, far0 = i, far1 = j;
    }
  double axisB[3];
  for (int c = 0; c < 3; ++c) axisB[c] = k.p[far1][c] - k.p[far0][c];
  const double errorB = Pass(k, axisB, groups, false, 16, b0, b1);
  double* x0 = errorA < errorB ? a0 : b0;
  double* x1 = errorA < errorB ? a1 : b1;
  if (Outside(k, x0) || Outside(k, x1)) {
    double along[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
    double y0[3], y1[3];
    if (Pass(k, along, groups, true, 8, y0, y1) < 1e300) {
      std::copy(y0, y0 + 3, x0);
      std::copy(y1, y1 + 3, x1);
    }
  }
  for (int c = 0; c < 3; ++c) {
    e0[c] = std::clamp((x0[c] + k.mean[c]) / gW[c], 0.0, 1.0);
    e1[c] = std::clamp((x1[c] + k.mean[c]) / gW[c], 0.0, 1.0);
  }
}

// The single-colour fit of one colour (0..1 per channel); the midpoint only where the
// three-colour form is allowed, the third point only where the four-colour form is.
Ends FitSingle(const Colours& s, bool fourAllowed, bool threeAllowed) {
  const SingleTable& table = Singles();
  Ends best{};
  best.error = 1e300;
  for (int way = 0; way < (fourAllowed ? 3 : 2); ++way) {
    if (way == 1 && !threeAllowed) continue;
    int q0[3], q1[3];
    double error = 0;
    for (int c = 0; c < 3; ++c) {
      const int target = static_cast<int>(std::lround(255.0 * s.raw[0][c]));
      const SingleEntry* pick = nullptr;
      if (table.entry[c][target][way].ok) {
        pick = &table.entry[c][target][way];
      } else {
        // The nearest reachable targets below and above; the one of smaller error.
        double pickError = 1e300;
        for (int step : {-1, 1})
          for (int t = target + step; t >= 0 && t <= 255; t += step)
            if (table.entry[c][t][way].ok) {
              const double d = gW[c] * (t - target) / 255.0;
              if (d * d < pickError) pickError = d * d, pick = &table.entry[c][t][way];
              break;
            }
      }
      q0[c] = pick->e0;
      q1[c] = pick->e1;
      const double d = gW[c] * (WayValue(way, Expand(q0[c], kBits[c]), Expand(q1[c], kBits[c])) - 255.0 * s.raw[0][c]) / 255.0;
      error += d * d;
    }
    if (error < best.error) {
      best.error = error;
      best.four = way == 2;
      std::copy(q0, q0 + 3, best.q0);
      std::copy(q1, q1 + 3, best.q1);
      best.index[0] = way == 0 ? 0 : way == 1 ? 2 : 3;
    }
  }
  return best;
}

uint16_t Pack565(const int q[3]) { return static_cast<uint16_t>(q[0] << 11 | q[1] << 5 | q[2]); }

// The colour block of a tile: ends and indices fitted, ordered for their form, written. After an
// alpha block (`fourOnly`) the colour block is read in the four-colour form whatever the order of
// its ends, as S3TC's explicit- and interpolated-alpha formats have it: no three-colour form there.
void EncodeColour(const uint8_t* px, uint8_t* out, bool transparent, bool fourOnly, bool bigEndian) {
  Colours s;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = px + 4 * i;
    s.of[i] = -1;
    if (transparent && p[3] < kTransparentBelow) continue;
    ++s.samples;
    const double rgb[3] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
    int at = 0;
    while (at < s.n && !(s.raw[at][0] == rgb[0] && s.raw[at][1] == rgb[1] && s.raw[at][2] == rgb[2])) ++at;
    if (at == s.n) {
      std::copy(rgb, rgb + 3, s.raw[s.n]);
      s.count[s.n++] = 0;
    }
    ++s.count[at];
    s.of[i] = at;
  }
  for (int i = 0; i < s.n; ++i) s.share[i] = static_cast<double>(s.count[i]) / s.samples;
  const bool all = s.samples == 16;
  Ends ends{};
  bool single = s.n >= 1;
  for (int i = 1; i < s.n && single; ++i)
    for (int c = 0; c < 3; ++c) single = single && std::fabs(s.raw[i][c] - s.raw[0][c]) <= 1.0 / 2048;
  if (s.n == 0) {
    ends.four = false;
  } else if (single) {
    ends = FitSingle(s, all, !fourOnly);
    for (int i = 1; i < s.n; ++i) ends.index[i] = ends.index[0];
  } else {
    double e0[3], e1[3];
    if (s.n == 2) {
      std::copy(s.raw[0], s.raw[0] + 3, e0);
      std::copy(s.raw[1], s.raw[1] + 3, e1);
    } else {
      FitCluster(s, all ? 3 : 2, e0, e1);
    }
    ends = Quantize(s, e0, e1, all);
    if (all && !fourOnly) {
      // The three-colour form from its own fit, where it does better.
      if (s.n > 2) FitCluster(s, 2, e0, e1);
      const Ends three = Quantize(s, e0, e1, false);
      if (three.error < ends.error) ends = three;
    }
  }
  uint16_t c0 = Pack565(ends.q0), c1 = Pack565(ends.q1);
  uint8_t index[16];
  for (int i = 0; i < 16; ++i) index[i] = static_cast<uint8_t>(s.of[i] < 0 ? 3 : ends.index[s.of[i]]);
  if (s.n == 0) c0 = c1 = 0;
  if (c0 == c1) {
    // One colour: index 0 of the three-colour form. An end of 0xFFFF cannot be raised: white is
    // then index 1 over 0xFFFE.
    const bool top = c1 == 0xFFFF;
    if (top) c0 = 0xFFFE; else c1 = static_cast<uint16_t>(c1 + 1);
    for (int i = 0; i < 16; ++i)
      if (s.of[i] >= 0) index[i] = top ? 1 : 0;
  } else if (ends.four ? c0 < c1 : c0 > c1) {
    std::swap(c0, c1);
    for (int i = 0; i < 16; ++i)
      if (s.of[i] >= 0) index[i] = ends.four ? index[i] ^ 1 : index[i] < 2 ? index[i] ^ 1 : index[i];
  }
  if (!bigEndian) {
    uint32_t word = 0;
    for (int i = 15; i >= 0; --i) word = (word << 2) | index[i];
    const uint32_t v[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) out[2 * e] = static_cast<uint8_t>(v[e]), out[2 * e + 1] = static_cast<uint8_t>(v[e] >> 8);
    for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<uint8_t>(word >> (8 * b));
  } else {
    out[0] = static_cast<uint8_t>(c0 >> 8), out[1] = static_cast<uint8_t>(c0);
    out[2] = static_cast<uint8_t>(c1 >> 8), out[3] = static_cast<uint8_t>(c1);
    for (int row = 0; row < 4; ++row) {
      uint8_t b = 0;
      for (int x = 0; x < 4; ++x) b = static_cast<uint8_t>(b | index[4 * row + x] << (6 - 2 * x));
      out[4 + row] = b;
    }
  }
}

// ---------------------------------------------------------------- alpha

void EncodeExplicit(const uint8_t* px, uint8_t* out) {
  for (int row = 0; row < 4; ++row) {
    uint32_t v = 0;
    for (int x = 0; x < 4; ++x) v |= static_cast<uint32_t>((px[4 * (4 * row + x) + 3] * 15 + 128) / 255) << (4 * x);
    out[2 * row] = static_cast<uint8_t>(v);
    out[2 * row + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// Least-squares ends for values assigned to levels j / (n - 1) between them; false when the
// assignment leaves them undetermined.
bool SolveEnds(const double* v, const int* level, int m, int n, double* lo, double* hi) {
  double A = 0, B = 0, C = 0, a = 0, b = 0;
  for (int i = 0; i < m; ++i) {
    const double t = static_cast<double>(level[i]) / (n - 1);
    A += (1 - t) * (1 - t), B += t * t, C += t * (1 - t), a += v[i] * (1 - t), b += v[i] * t;
  }
  const double det = A * B - C * C;
  if (det <= 1e-18) return false;
  *lo = (a * B - b * C) / det;
  *hi = (b * A - a * C) / det;
  return true;
}

double LevelError(const double* v, const int* level, int m, int n, double lo, double hi) {
  double e = 0;
  for (int i = 0; i < m; ++i) {
    const double d = v[i] - (lo + (hi - lo) * level[i] / (n - 1));
    e += d * d;
  }
  return e;
}

void Assign(const double* v, int m, int n, double lo, double hi, int* level) {
  for (int i = 0; i < m; ++i)
    level[i] = hi - lo <= 1e-12 ? 0 : std::clamp(static_cast<int>(std::lround((v[i] - lo) / (hi - lo) * (n - 1))), 0, n - 1);
}

// Fits the ends of n evenly spaced levels to the values (0..1).
void FitAlpha(const double* v, int m, int n, double* lo, double* hi) {
  if (m == 0) {
    *lo = *hi = 0;
    return;
  }
  *lo = *std::min_element(v, v + m);
  *hi = *std::max_element(v, v + m);
  int level[16], trial[16];
  for (int restart = 0; restart < 16; ++restart) {
    Assign(v, m, n, *lo, *hi, level);
    for (int iteration = 0; iteration < 64; ++iteration) {
      double l = *lo, h = *hi;
      if (!SolveEnds(v, level, m, n, &l, &h)) break;
      *lo = l, *hi = h;
      Assign(v, m, n, *lo, *hi, trial);
      if (std::equal(level, level + m, trial)) break;
      std::copy(trial, trial + m, level);
    }
    // Moving a level's outermost member to the next level may find a better fit.
    const double current = LevelError(v, level, m, n, *lo, *hi);
    bool moved = false;
    for (int j = 0; j < n && !moved; ++j)
      for (int direction : {-1, 1}) {
        if (j + direction < 0 || j + direction >= n) continue;
        int extreme = -1;
        for (int i = 0; i < m; ++i)
          if (level[i] == j && (extreme < 0 || (direction > 0 ? v[i] > v[extreme] : v[i] < v[extreme]))) extreme = i;
        if (extreme < 0) continue;
        std::copy(level, level + m, trial);
        trial[extreme] = j + direction;
        double l, h;
        if (SolveEnds(v, trial, m, n, &l, &h) && LevelError(v, trial, m, n, l, h) < current - 1e-12) {
          *lo = l, *hi = h;
          moved = true;
          break;
        }
      }
    if (!moved) break;
  }
}

// The interpolated alpha block of the sixteen alphas, in the configuration of least error.
void EncodeInterpolated(const uint8_t* px, uint8_t* out) {
  uint8_t alpha[16];
  bool zero = false, full = false;
  for (int i = 0; i < 16; ++i) {
    alpha[i] = px[4 * i + 3];
    zero = zero || alpha[i] == 0;
    full = full || alpha[i] == 255;
  }
  struct Config {
    int levels;
    bool extraZero, extraFull, enabled;
  };
  const Config configs[5] = {{8, false, false, true},
                             {6, false, false, true},
                             {6, true, false, zero},
                             {6, false, true, full},
                             {6, true, true, zero || full}};
  double bestError = 1e300;
  uint8_t bestA0 = 0, bestA1 = 0, bestIndex[16] = {};
  for (const Config& cfg : configs) {
    if (!cfg.enabled) continue;
    double v[16];
    int m = 0;
    for (int i = 0; i < 16; ++i) {
      if ((cfg.extraZero && alpha[i] == 0) || (cfg.extraFull && alpha[i] == 255)) continue;
      v[m++] = alpha[i] / 255.0;
    }
    double lo, hi;
    FitAlpha(v, m, cfg.levels, &lo, &hi);
    const int b0 = static_cast<int>(std::clamp(std::lround(255 * lo), 0L, 255L));
    const int b1 = static_cast<int>(std::clamp(std::lround(255 * hi), 0L, 255L));
    int a0, a1;
    bool eight = cfg.levels == 8 && b0 != b1;
    if (eight) {
      a0 = std::max(b0, b1), a1 = std::min(b0, b1);
    } else {
      a0 = std::min(b0, b1), a1 = std::max(b0, b1);
      // Equal ends: end 1 raised by one (end 0 lowered where end 1 is already 255).
      if (a0 == a1) {
        if (a1 < 255) ++a1; else --a0;
      }
    }
    int palette[8] = {a0, a1};
    if (eight) {
      for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
      for (int i = 2; i < 6; ++i) palette[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
      palette[6] = 0, palette[7] = 255;
    }
    uint8_t index[16];
    double error = 0;
    for (int i = 0; i < 16; ++i) {
      int at = 0;
      if (!eight && cfg.extraZero && alpha[i] == 0) {
        at = 6;
      } else if (!eight && cfg.extraFull && alpha[i] == 255) {
        at = 7;
      } else {
        for (int p = 1; p < 8; ++p)
          if (std::abs(alpha[i] - palette[p]) < std::abs(alpha[i] - palette[at])) at = p;
      }
      index[i] = static_cast<uint8_t>(at);
      error += static_cast<double>(alpha[i] - palette[at]) * (alpha[i] - palette[at]);
    }
    if (error < bestError) {
      bestError = error;
      bestA0 = static_cast<uint8_t>(a0), bestA1 = static_cast<uint8_t>(a1);
      std::copy(index, index + 16, bestIndex);
    }
  }
  out[0] = bestA0, out[1] = bestA1;
  for (int group = 0; group < 2; ++group) {
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint32_t>(bestIndex[8 * group + i]) << (3 * i);
    for (int b = 0; b < 3; ++b) out[2 + 3 * group + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
}

// ---------------------------------------------------------------- arranging

int64_t Padded(int side, uint32_t flags) {
  const int unit = (flags & kBlockTiled) ? 16 : 4;
  return (static_cast<int64_t>(side) + unit - 1) / unit * unit;
}

// Copies the picture into 64-byte tiles; padding is made, never read.
void Arrange(const IMAGEINFO& info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* tiles, uint32_t flags) {
  const int w = info.width, h = info.height;
  const int64_t pw = Padded(w, flags), ph = Padded(h, flags);
  const int64_t tilesX = pw / 4;
  auto fill = [&](int64_t tx, int64_t ty, uint8_t* tile, bool repeatFirst) {
    const int64_t x0 = tx * 4, y0 = ty * 4;
    if (x0 >= w || y0 >= h) return;  // no picture pixels: left zero
    const uint8_t first = pixels[y0 * rowStep + x0 * 4];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* out = tile + 16 * y + 4 * x;
        if (x0 + x < w && y0 + y < h)
          std::memcpy(out, pixels + (y0 + y) * rowStep + (x0 + x) * 4, 4);
        else if (repeatFirst)
          std::memset(out, first, 4);
      }
  };
  if (!(flags & kBlockTiled)) {
    for (int64_t ty = 0; ty < ph / 4; ++ty)
      for (int64_t tx = 0; tx < tilesX; ++tx) fill(tx, ty, tiles + 64 * (ty * tilesX + tx), false);
    return;
  }
  const int64_t groupsX = pw / 8;
  for (int64_t gy = 0; gy < ph / 8; ++gy)
    for (int64_t gx = 0; gx < groupsX; ++gx)
      for (int sub = 0; sub < 4; ++sub)
        fill(2 * gx + (sub & 1), 2 * gy + (sub >> 1), tiles + 64 * ((gy * groupsX + gx) * 4 + sub), true);
}

}  // namespace

uint32_t BLOCK_kindflags(int alphaBits, int target) {
  if (target == kBlockTargetTiled) return kBlockTiled;
  if (alphaBits <= 0) return 0;
  if (alphaBits == 1) return kBlockTransparent;
  if (alphaBits == 3) return kBlockInterpolated;
  return kBlockExplicit;
}

int BLOCK_recordbytes(uint32_t flags) { return (flags & (kBlockExplicit | kBlockInterpolated)) ? 16 : 8; }

int64_t BLOCK_tilebytes(int width, int height, uint32_t flags) {
  if (width < 1 || height < 1) return 0;
  return Padded(width, flags) / 4 * (Padded(height, flags) / 4) * BLOCK_recordbytes(flags);
}

int64_t BLOCK_streamroom(int width, int height, uint32_t flags) {
  return (8 + BLOCK_tilebytes(width, height, flags) + 15) & ~int64_t{15};
}

void BLOCK_encodetile(const uint8_t* pixels, uint8_t* destination, uint32_t flags) {
  if (flags & kBlockExplicit) EncodeExplicit(pixels, destination);
  if (flags & kBlockInterpolated) EncodeInterpolated(pixels, destination);
  EncodeColour(pixels, destination + BLOCK_recordbytes(flags) - 8, flags & kBlockTransparent,
               flags & (kBlockExplicit | kBlockInterpolated), flags & kBlockTiled);
}

int64_t BLOCK_encodetiles(int tileWidth, int64_t rows, int rowBytes, const uint8_t* tiles, uint8_t* destination,
                          uint32_t flags, const double weights[3], bool bigEndian) {
  if (tileWidth != 4 || rowBytes != 16 || rows < 0) return 0;
  const double* saved = gW;
  gW = weights ? weights : kWeights;
  if (bigEndian) flags |= kBlockTiled;
  const int record = BLOCK_recordbytes(flags);
  int64_t written = 0;
  for (int64_t t = 0; t < rows / 4; ++t, written += record) BLOCK_encodetile(tiles + 64 * t, destination + written, flags);
  gW = saved;
  return written;
}

int BLOCK_writestream(const uint8_t* tiles, int64_t bytes, uint8_t* destination, uint32_t flags) {
  const int tag = (flags & kBlockTiled)          ? kBlockTagTiled
                  : (flags & kBlockExplicit)     ? kBlockTagExplicit
                  : (flags & kBlockInterpolated) ? kBlockTagInterpolated
                                                 : kBlockTag0;
  const bool large = bytes > kLargeInput;
  destination[0] = static_cast<uint8_t>((tag >> 8) | (large ? 0x80 : 0));
  destination[1] = static_cast<uint8_t>(tag);
  const uint32_t half = static_cast<uint32_t>(std::min<int64_t>(bytes / 2, kMaxSize));
  for (int b = 0; b < 3; ++b) destination[2 + b] = static_cast<uint8_t>(half >> (16 - 8 * b));
  destination[5] = large ? static_cast<uint8_t>(bytes) : (flags & kBlockExplicit) ? 1 : 0;
  destination[6] = destination[7] = 0;
  return static_cast<int>(8 + BLOCK_encodetiles(4, bytes / 16, 16, tiles, destination + 8, flags, kWeights,
                                                (flags & kBlockTiled) != 0));
}

int BLOCK_encodeimage(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                      size_t capacity, int target, bool plain) {
  if (!info || !pixels || !destination || info->width < 1 || info->height < 1 || info->width > 0xFFFF ||
      rowStep < static_cast<ptrdiff_t>(info->width) * 4)
    return 0;
  if (static_cast<int64_t>(info->width) * info->height * 2 > kMaxSize) return 0;
  const uint32_t flags = BLOCK_kindflags(info->alphaBits, target);
  const int64_t room = BLOCK_streamroom(info->width, info->height, flags);
  if (room > static_cast<int64_t>(capacity) || room > INT32_MAX) return 0;
  const int64_t arranged = 4 * Padded(info->width, flags) * Padded(info->height, flags);
  auto* tiles = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(arranged + 8)));
  if (!tiles) return 0;
  std::memset(tiles, 0, static_cast<size_t>(arranged + 8));
  Arrange(*info, rowStep, pixels, tiles, flags);
  const int written = BLOCK_writestream(tiles, arranged, destination, flags);
  MEM_libfree(tiles);
  const uint32_t size = static_cast<uint32_t>(info->width) * static_cast<uint32_t>(info->height) * 2;
  for (int b = 0; b < 3; ++b) destination[2 + b] = static_cast<uint8_t>(size >> (16 - 8 * b));
  destination[6] = static_cast<uint8_t>(info->width >> 8);
  destination[7] = static_cast<uint8_t>(info->width);
  const int rounded = static_cast<int>(room);
  std::memset(destination + written, 0, static_cast<size_t>(rounded - written));
  if (!plain) return rounded;
  std::memmove(destination, destination + 8, static_cast<size_t>(rounded - 8));
  return rounded - 8;
}
