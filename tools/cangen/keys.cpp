/*
 * Computes paths as evenly spaced keys, each a 16.16 fixed-point position with a quaternion in
 * units of 1/0x4000. Circle and Straight derive the rotation from how far along the path a key
 * lies. The two LookingAt variants first gather positions in double precision, then LookingAtAll
 * aims each at the target, passing along the key before it so that signs agree.
 */
#include "cangen/keys.h"

#include <cmath>

namespace cankeys {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds to nearest: 1.5 becomes 98304. The scaled value must stay within about 32767 either way
// to fit.
int32_t Fixed(double v) { return static_cast<int32_t>(std::lrint(v * 65536.0)); }

// A rotation by `turns` about a unit axis, 1.0 = 0x4000.
tQuat16 AboutAxis(double turns, double ax, double ay, double az) {
  // A quaternion holds half the angle, hence pi and not 2 pi: a quarter turn about y gives y = w =
  // 0.7071, stored as 11585.
  const double half = kPi * turns, s = std::sin(half);
  auto q = [](double v) { return static_cast<int16_t>(std::lrint(v * 0x4000)); };
  return {q(ax * s), q(ay * s), q(az * s), q(std::cos(half))};
}

tAnimKey Key(double x, double y, double z, float scale, tQuat16 rotation) {
  return {Fixed(x * scale), Fixed(y * scale), Fixed(z * scale), rotation};
}

tQuat16 Quat16(double x, double y, double z, double w) {
  auto q = [](double v) { return static_cast<int16_t>(std::lrint(v * 0x4000)); };
  return {q(x), q(y), q(z), q(w)};
}

struct V {
  double x, y, z;
};
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V Unit(V a) {
  const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.x / l, a.y / l, a.z / l};
}

// The rotation whose matrix rows (as the player makes them from a key, before the quarter turn)
// are right, -forward and up of a camera at `from` looking at `to`; `previous` picks the sign
// that keeps the blend between neighbouring keys short (the player blends them linearly).
tQuat16 LookingAt(V from, V to, const tQuat16* previous) {
  // The camera must not stand at the target, where the direction has zero length. Looking along
  // +z, f = (0, 0, 1) gives r = (1, 0, 0) and u = (0, 1, 0), and the result is x = -0.7071, w =
  // 0.7071.
  const V f = Unit({to.x - from.x, to.y - from.y, to.z - from.z});
  const V r = Unit(Cross({0, 1, 0}, f));
  const V u = Cross(f, r);
  // The player's rows are the rotated axes: the columns of the rotation, a = [r | -f | u].
  const double a[3][3] = {{r.x, -f.x, u.x}, {r.y, -f.y, u.y}, {r.z, -f.z, u.z}};
  double x, y, z, w;
  // Each branch divides by four times a component that is at least one half, so s never falls
  // below about 2. Using w alone would divide by nearly zero close to a half turn.
  const double trace = a[0][0] + a[1][1] + a[2][2];
  if (trace > 0) {
    const double s = 2 * std::sqrt(1 + trace);
    w = s / 4, x = (a[2][1] - a[1][2]) / s, y = (a[0][2] - a[2][0]) / s, z = (a[1][0] - a[0][1]) / s;
  } else if (a[0][0] > a[1][1] && a[0][0] > a[2][2]) {
    const double s = 2 * std::sqrt(1 + a[0][0] - a[1][1] - a[2][2]);
    w = (a[2][1] - a[1][2]) / s, x = s / 4, y = (a[0][1] + a[1][0]) / s, z = (a[0][2] + a[2][0]) / s;
  } else if (a[1][1] > a[2][2]) {
    const double s = 2 * std::sqrt(1 + a[1][1] - a[0][0] - a[2][2]);
    w = (a[0][2] - a[2][0]) / s, x = (a[0][1] + a[1][0]) / s, y = s / 4, z = (a[1][2] + a[2][1]) / s;
  } else {
    const double s = 2 * std::sqrt(1 + a[2][2] - a[0][0] - a[1][1]);
    w = (a[1][0] - a[0][1]) / s, x = (a[0][2] + a[2][0]) / s, y = (a[1][2] + a[2][1]) / s, z = s / 4;
  }
  // q and -q are the same rotation. Only the sign of the dot product counts, so previous may stay
  // in its 0x4000 units.
  if (previous && x * previous->x + y * previous->y + z * previous->z + w * previous->w < 0) x = -x, y = -y, z = -z, w = -w;
  return Quat16(x, y, z, w);
}

std::vector<tAnimKey> LookingAtAll(const std::vector<V>& at, tVector3 target, float scale) {
  std::vector<tAnimKey> out;
  for (const V& p : at) {
    // The aim uses unscaled points, as scale applies to the stored position only. The first key
    // has no neighbour and keeps its computed sign.
    const tQuat16 q = LookingAt(p, {target.x, target.y, target.z}, out.empty() ? nullptr : &out.back().rotation);
    out.push_back(Key(p.x, p.y, p.z, scale, q));
  }
  return out;
}

}  // namespace

std::vector<tAnimKey> CircleLookingAt(int keys, tVector3 centre, float radius, tVector3 target, float scale) {
  std::vector<V> at;
  for (int k = 0; k < keys; ++k) {
    // Dividing by keys - 1 puts the last key back on the first: 17 keys step 22.5 degrees. A
    // single key divides by 1 instead of 0.
    const double a = 2 * kPi * static_cast<double>(k) / (keys > 1 ? keys - 1 : 1);
    at.push_back({centre.x + radius * std::cos(a), centre.y, centre.z + radius * std::sin(a)});
  }
  return LookingAtAll(at, target, scale);
}

std::vector<tAnimKey> StraightLookingAt(int keys, tVector3 from, tVector3 to, tVector3 target, float scale) {
  std::vector<V> at;
  for (int k = 0; k < keys; ++k) {
    const double f = static_cast<double>(k) / (keys > 1 ? keys - 1 : 1);
    at.push_back({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f});
  }
  return LookingAtAll(at, target, scale);
}

std::vector<tAnimKey> Circle(int keys, tVector3 centre, float radius, float scale) {
  std::vector<tAnimKey> out;
  for (int k = 0; k < keys; ++k) {
    // The last key has turn = 1, which stores w as -0x4000 against +0x4000 in the first: the same
    // rotation, reached without a sign jump between neighbours.
    const double turn = static_cast<double>(k) / (keys > 1 ? keys - 1 : 1);
    const double a = 2 * kPi * turn;
    out.push_back(Key(centre.x + radius * std::cos(a), centre.y, centre.z + radius * std::sin(a), scale,
                      AboutAxis(turn, 0, 1, 0)));
  }
  return out;
}

std::vector<tAnimKey> Straight(int keys, tVector3 from, tVector3 to, float tiltTurns, float scale) {
  std::vector<tAnimKey> out;
  for (int k = 0; k < keys; ++k) {
    const double f = static_cast<double>(k) / (keys > 1 ? keys - 1 : 1);
    // The tilt grows with f: for 0.25 turns over 5 keys, the middle key is tipped 45 degrees.
    out.push_back(Key(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f, scale,
                      AboutAxis(tiltTurns * f, 1, 0, 0)));
  }
  return out;
}

}  // namespace cankeys
