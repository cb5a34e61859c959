// The front end's texts: the provider through which the toolkit reads the game's text table in
// the player's language, and the small formatters pages use for texts by id, numbers, money and
// race times.
#pragma once
#include <cstdint>

#include "frontend/feformat.h"
#include "gui/gstring.h"
#include "gui/gtext.h"

// Serves the game's texts 1..3523 by id and by key name; the language is the game's setting.
// Stateless: the one object lives for the whole run and is installed at front-end start-up.
class FETextProvider : public GTextProvider {
 public:
  const char* GetText(int32_t id) override;
  // Exact, case-sensitive key name; 0 for null, a name not beginning with 'k', or no match.
  int32_t FindTextId(const char* key) override;
  int32_t GetTextLength(int32_t id) override;
  const char* GetTextName(int32_t id) override;
  int32_t GetLanguageCount() override { return 6; }
  // 0..5 becomes the game's language and the loaded table is dropped; other values are ignored.
  void SetLanguage(int32_t index) override;
  GString& GetLanguageName(GString& out, int32_t index) override;
  int32_t GetLanguage() override;
  void EnumTexts(GEnumTextsCallback callback, void* user) override;
  // The same walk with the callback's last result (0 without a callback).
  int EnumTextsResult(GEnumTextsCallback callback, void* user);
};

extern FETextProvider gFeTextProvider;

// A string that refers to the text id, so that it follows the language; empty without a text.
GString FeTextById(int32_t id);
// A game text used as a format: the player's text when its conversions suit the arguments, else
// the first language's text, else the text unformatted (feformat.h's check; never printf on it).
GString FeFormatTextByIdArgs(int32_t id, const FeFormatArg* args, size_t count);
template <typename... A>
GString FeFormatTextById(int32_t id, const A&... args) {
  const FeFormatArg list[sizeof...(A) + 1] = {FeFormatArg::Of(args)...};
  return FeFormatTextByIdArgs(id, list, sizeof...(A));
}
GString FeFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Decimal with ',' before the last three and the last six digits only; negatives ungrouped.
GString FeFormatNumber(int32_t value);
// Whole units grouped by three, '$' when the flag's low byte is set, '-' first when negative.
GString FeFormatMoney(double amount, int32_t dollar);
// A race time in 1/64 s: kind 0 minutes, 1 minutes and seconds, 2 with hundredths; the
// separators follow the language. Other kinds give an empty string.
GString FeFormatRaceTime(int32_t time, int32_t kind);
// 1 when the player's units option is metric.
int FeUseMetricUnits();
