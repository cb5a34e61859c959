/*
 * Keeps best times in a text file of sections and keys, and orders or formats values for display.
 * TTrial_Update asks TTrial_GetBest for the stored time, then either hands that back in the record
 * or rewrites the file with the new one. Both go through RecordsPath and Key, so a changed key
 * format would lose sight of the records already saved. The Stat_ functions keep no state of their
 * own; the text ones read the units and language from gGameOptions.
 */
#include "race/ttrial.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/profile.h"
#include "race/packet.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

namespace {

std::string RecordsPath() { return std::string(Paths_GetPath(1)) + "TTrial.Dat"; }

std::string Key(int32_t t, int32_t n, int32_t w, int32_t l) {
  char key[64];
  std::snprintf(key, sizeof key, "T%dN%dW%dL%d", t, n, w, l);
  return key;
}

// A stored value that is not wholly a number counts as no best.
int32_t Number(const std::string& text) {
  if (text.empty()) return 0;
  // strtol sets errno on overflow but does not clear it on success, so an old error would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // "12x" stops at the x and gives 0. The range test matters where long is wider than 32 bits.
  if (errno != 0 || !end || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// An ascending insertion sort of indexes: stable, and it never moves the values.
template <typename Less>
void Order(int32_t count, uint16_t* order, Less less) {
  if (count <= 0 || !order) return;
  if (count > 65536) count = 65536;  // the indexes are 16-bit
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t index = static_cast<uint16_t>(i);
    int32_t j = i;
    // A strict comparison stops at an equal value, which keeps ties in order. Values 30, 10, 20
    // give the indexes 1, 2, 0.
    while (j > 0 && less(index, order[j - 1])) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = index;
  }
}

}  // namespace

int32_t TTrial_GetBest(int32_t section, int32_t t, int32_t n, int32_t w, int32_t l) {
  if (!*Paths_GetPath(1)) return 0;
  std::string text, value;
  if (!profile::ReadWholeFile(RecordsPath(), text)) return 0;
  profile::Document doc;
  doc.Parse(text);
  if (!doc.Get(std::to_string(section), Key(t, n, w, l), value)) return 0;
  return Number(value);
}

void TTrial_Update(int32_t section, TTrial_tRecord* record) {
  if (!record || record->time == 0 || !*Paths_GetPath(1)) return;
  const int32_t best = TTrial_GetBest(section, record->t, record->n, record->w, record->l);
  // Lower is better, and an equal time writes nothing: 5000 against a best of 4800 leaves 4800 in
  // the record.
  if (best != 0 && record->time >= best) {
    record->time = best;
    return;
  }
  // The whole file is read again and written through a temporary file, so the other records and
  // a file cut short by a crash survive.
  std::string text;
  profile::ReadWholeFile(RecordsPath(), text);
  profile::Document doc;
  doc.Parse(text);
  doc.Set(std::to_string(section), Key(record->t, record->n, record->w, record->l), std::to_string(record->time));
  // A failed write is only reported; the record keeps the new time although the file lacks it.
  if (!profile::WriteWholeFile(RecordsPath(), doc.Text()))
    std::fprintf(stderr, "Time trial: %s could not be written.\n", RecordsPath().c_str());
}

void Stat_OrderInts(int32_t count, const int32_t* values, uint16_t* order) {
  if (!values) return;
  Order(count, order, [values](uint16_t a, uint16_t b) { return values[a] < values[b]; });
}

void Stat_OrderFloats(int32_t count, const float* values, uint16_t* order) {
  if (!values) return;
  // Rounded as the FPU's conversion rounds (to nearest, ties to even); non-numbers sort first.
  const auto whole = [values](uint16_t i) {
    const float v = values[i];
    // A NaN is unequal to itself. Left as it is, it would make the comparisons inconsistent and
    // the order depend on where it stood.
    if (!(v == v)) return static_cast<long long>(INT64_MIN);
    return std::llrintf(v);
  };
  Order(count, order, [&whole](uint16_t a, uint16_t b) { return whole(a) < whole(b); });
}

void Stat_SpeedText(float speed, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  // Written as a negation so that a NaN also gives the empty text.
  if (!(speed > 1.0f)) return;
  // 10 m/s shows as 36.00 in km/h or 22.37 in mph.
  const float shown = gGameOptions.hud.units != 0 ? speed * 3.6f : speed * 2.23699f;
  std::snprintf(out, size, "%5.2f", static_cast<double>(shown));
}

void Stat_TimeText(int32_t ticks, char* out, size_t size) {
  if (!out || size == 0) return;
  // English, German, French, Spanish, Italian, Swedish.
  static const char kMinutes[6] = {':', ':', '\'', '\'', '\'', '.'};
  static const char kHundredths[6] = {'.', '.', '"', '"', '"', ','};
  int language = static_cast<int>(gGameOptions.language);
  if (language < 0 || language > 5) language = 0;
  // One tick is 100/64 hundredths: 6401 ticks make 10001.56, rounded to 10002 and shown in English
  // as 1:40.02.
  const long long hundredths = std::llround(static_cast<double>(ticks) * 1.5625);
  const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  // The sign is printed apart, because whole minutes of 0 would lose it: -64 ticks read -0:01.00.
  std::snprintf(out, size, "%s%01lld%c%02lld%c%02lld", hundredths < 0 ? "-" : "", magnitude / 6000, kMinutes[language],
                magnitude / 100 % 60, kHundredths[language], magnitude % 100);
}

bool Sim_NetworkOk() {
  if (!GmeSetup_IsOnline()) return true;
  return gPacketState.load() == 3 && !gPacketDisabled.load();
}
