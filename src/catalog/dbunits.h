// The unit factors the spec sheets, the group names and the performance estimates show their
// figures with, each a single-precision value as the game has always used it. Metric inside,
// imperial for the player who asks for it.
#pragma once

namespace dbunits {

constexpr float kInchToMm = 25.4f;
constexpr float kMetreToInch = 39.3701f;
constexpr float kKgToLb = 2.2046f;
constexpr float kLbToKg = 0.45359f;
constexpr float kNmToFtLb = 0.7376f;
constexpr float kKwToHp = 1.341f;
constexpr float kHpToKw = 0.7457f;
constexpr float kMpsToKph = 3.6f;
constexpr float kMpsToMph = 2.23699f;
constexpr float kMphToMps = 0.44703f;
constexpr float kLitreToQuart = 1.0567f;
constexpr float kQuartToLitre = 0.94635f;
constexpr float kMetreToFoot = 3.2808f;
constexpr float kLitreToCubicInch = 61.024f;
constexpr float kNPerMToLbPerIn = 0.0057142857f;

}  // namespace dbunits
