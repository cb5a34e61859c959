/*
 * Answers text lookups by id or key from the TextSys table and turns numbers, money and race times
 * into display strings. Each lookup by id checks the range first, so an unknown id gives null or 0
 * without reaching the table. No language is held here: it lives in gGameOptions, and changing it
 * drops the loaded table. The race-time separators follow that same setting, while number and
 * money grouping does not.
 */
#include "frontend/fetext.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/gmesetup.h"
#include "shell/textsys.h"

FETextProvider gFeTextProvider;

namespace {
constexpr int kLanguages = 6;
// The position is the language index that SetLanguage casts to teLanguage, so the order must match
// that enum and the length must match GetLanguageCount.
const char* const kLanguageNames[kLanguages] = {"english", "german", "french", "spanish", "italian", "swedish"};
// Id 0 is left out because FindTextId returns it for "no match".
bool IsTextId(int32_t id) { return id >= 1 && id < kTextCount; }
}  // namespace

const char* FETextProvider::GetText(int32_t id) { return IsTextId(id) ? TextSys_GetText(id) : nullptr; }

int32_t FETextProvider::FindTextId(const char* key) {
  if (!key || key[0] != 'k') return 0;
  // A linear scan with a string compare per entry, so a lookup costs more the further down the
  // table the key stands.
  for (int n = 0; n < kTextCount; ++n)
    if (std::strcmp(TextSys_KeyName(n), key) == 0) return n;
  return 0;
}

int32_t FETextProvider::GetTextLength(int32_t id) { return IsTextId(id) ? TextSys_GetTextLength(id) : 0; }

const char* FETextProvider::GetTextName(int32_t id) { return IsTextId(id) ? TextSys_KeyName(id) : nullptr; }

void FETextProvider::SetLanguage(int32_t index) {
  if (index < 0 || index >= kLanguages) return;
  gGameOptions.language = static_cast<teLanguage>(index);
  TextSys_Free();  // the next text comes from the new language's file
}

GString& FETextProvider::GetLanguageName(GString& out, int32_t index) {
  if (index >= 0 && index < kLanguages)
    out = kLanguageNames[index];
  else
    out.Empty();
  return out;
}

int32_t FETextProvider::GetLanguage() { return GmeSetup_Language(); }

void FETextProvider::EnumTexts(GEnumTextsCallback callback, void* user) { EnumTextsResult(callback, user); }

// Walks the ids upwards from 1. A callback result of 0 stops the walk and is returned; otherwise
// the result for the last id comes back.
int FETextProvider::EnumTextsResult(GEnumTextsCallback callback, void* user) {
  if (!callback) return 0;
  int result = 0;
  for (int id = 1; id < kTextCount; ++id) {
    result = callback(TextSys_GetText(id), TextSys_KeyName(id), id, user);
    if (!result) break;
  }
  return result;
}

GString FeTextById(int32_t id) {
  GString s;
  if (gFeTextProvider.GetText(id)) s.SetTextId(id);
  return s;
}

GString FeFormatTextByIdArgs(int32_t id, const FeFormatArg* args, size_t count) {
  const char* format = gFeTextProvider.GetText(id);
  if (!format) return GString();
  // A translation whose conversions don't fit the arguments gives no result here, and the first
  // language's text is then tried with the same arguments.
  if (auto s = FeFormatCheckedArgs(format, args, count)) return GString(s->c_str());
  if (const char* first = TextSys_GetFirstLanguageText(id)) {
    if (auto s = FeFormatCheckedArgs(first, args, count)) return GString(s->c_str());
  }
  return GString(format);
}

GString FeFormatString(const char* format, ...) {
  GString s;
  if (!format) return s;
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

GString FeFormatNumber(int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  if (value < 0) return GString(digits);
  // Every group of three, not only the two the first releases had: 1234567890 reads
  // "1,234,567,890", not "1234,567,890".
  std::string out;
  int length = static_cast<int>(std::strlen(digits));
  // A comma goes before a digit when the digits left, itself included, are a multiple of three.
  // 1234567 has 7 digits, so commas come at i = 1 (6 left) and i = 4 (3 left): "1,234,567".
  for (int i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return GString(out.c_str());
}

// The fraction is cut, not rounded, and an amount that cuts to zero carries no minus sign. With
// the flag set, -1234.9 becomes -1234, is built as "432,1$-" and reads "-$1,234".
GString FeFormatMoney(double amount, int32_t dollar) {
  const bool withDollar = (dollar & 0xFF) != 0;
  double whole = std::trunc(amount);
  double magnitude = std::fabs(whole);
  if (magnitude < 1.0) return GString(withDollar ? "$0" : "0");
  // Written from the right and reversed, as the digits come out of the division.
  std::string reversed;
  int count = 0;
  while (magnitude >= 1.0) {
    double next = std::floor(magnitude / 10.0);
    int digit = static_cast<int>(magnitude - next * 10.0);
    reversed += static_cast<char>('0' + digit);
    magnitude = next;
    // The test for remaining digits keeps a comma from leading the number: 123 stays "123".
    if (++count % 3 == 0 && magnitude >= 1.0) reversed += ',';
  }
  if (withDollar) reversed += '$';
  if (whole < 0) reversed += '-';
  return GString(std::string(reversed.rbegin(), reversed.rend()).c_str());
}

GString FeFormatRaceTime(int32_t time, int32_t kind) {
  char minutes = ':', seconds = '.';
  switch (GmeSetup_Language()) {
    case kLangEnglish: break;
    case kLangGerman: seconds = ':'; break;
    case kLangSwedish: minutes = '.'; seconds = ','; break;
    default: minutes = '\''; seconds = '\\'; break;
  }
  // Widened before negating, since the lowest int32_t has no positive counterpart. The sign is
  // dropped from the output.
  int64_t a = time < 0 ? -static_cast<int64_t>(time) : time;
  int64_t s = a / 64;
  // The remainder of 64ths is scaled to hundredths and cut. 5000 is 78 s and 8/64, so h = 12, m =
  // 1 and rest = 18: kind 2 in English gives "1:18.12".
  int h = static_cast<int>((a % 64) * 100 / 64);
  int m = static_cast<int>(s / 60);
  int rest = static_cast<int>(s % 60);
  GString out;
  switch (kind) {
    case 0: out.Format("%d%c00", m, minutes); break;
    case 1: out.Format("%d%c%02d%c00", m, minutes, rest, seconds); break;
    case 2: out.Format("%d%c%02d%c%02d", m, minutes, rest, seconds, h); break;
    default: break;
  }
  return out;
}

int FeUseMetricUnits() { return static_cast<int32_t>(gGameOptions.hud.units) == 1 ? 1 : 0; }
