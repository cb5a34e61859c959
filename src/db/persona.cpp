/*
 * Zeroes the record before numbering its cars, because the zeroing supplies each number's closing
 * NUL.
 */
#include "db/persona.h"

#include <cstring>

void PersonaRecord::Clear() {
  std::memset(this, 0, sizeof *this);
  for (int i = 0; i < 6; ++i) {
    carNumbers[i][0] = '0';
    carNumbers[i][1] = static_cast<char>('0' + i);
  }
}
