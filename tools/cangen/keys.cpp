#include "cangen/keys.h"

#include <cmath>

namespace cankeys {

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Fixed(double v) { return static_cast<int32_t>(std::lrint(v * 65536.0)); }

// A rotation by `turns` about a unit axis, 1.0 = 0x4000.
tQuat16 AboutAxis(double turns, double ax, double ay, double az) {
  const double half = kPi * turns, s = std::sin(half);
  auto q = [](double v) { return static_cast<int16_t>(std::lrint(v * 0x4000)); };
  return {q(ax * s), q(ay * s), q(az * s), q(std::cos(half))};
}

tAnimKey Key(double x, double y, double z, float scale, tQuat16 rotation) {
  return {Fixed(x * scale), Fixed(y * scale), Fixed(z * scale), rotation};
}

}  // namespace

std::vector<tAnimKey> Circle(int keys, tVector3 centre, float radius, float scale) {
  std::vector<tAnimKey> out;
  for (int k = 0; k < keys; ++k) {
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
    out.push_back(Key(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f, scale,
                      AboutAxis(tiltTurns * f, 1, 0, 0)));
  }
  return out;
}

}  // namespace cankeys
