// Colour classes: an RGB colour sorted into one of a dozen classes by the nearest colour of a
// fixed table. Nothing in the game asks for a colour's class yet; the classification is kept
// ready for it.
#pragma once
#include <cstdint>

// The classes (10 is not used).
enum : int32_t {
  kColorisRed = 0,
  kColorisGreen = 1,
  kColorisBlue = 2,
  kColorisYellow = 3,  // yellows and the browns and olives below them
  kColorisWhite = 4,
  kColorisBlack = 5,
  kColorisOrange = 6,
  kColorisPurple = 7,
  kColorisGrey = 8,
  kColorisCyan = 9,
  kColorisPink = 11,
};

constexpr int kColorisRows = 379;

int32_t Coloris_Distance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2);
// The class of the nearest table colour; of two equally near, the earlier row's.
int32_t Coloris_GetClass(int32_t r, int32_t g, int32_t b);
// Row i of the table: red, green, blue, class (tests).
const int32_t* Coloris_Row(int i);
