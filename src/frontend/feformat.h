// Formats whose text comes from data or a server (game texts, server-given addresses) are never
// handed to printf as they stand: FeFormatChecked substitutes a conversion only when its type
// matches the argument in its place, and refuses the whole format otherwise (logged). Flags, digit
// widths and precisions are allowed and "%%" is kept; "%n", "*" widths, a conversion without an
// argument and an argument without a conversion are refused.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

class GString;

struct FeFormatArg {
  enum Kind : uint8_t { kSigned, kUnsigned, kFloat, kText } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0.0;
  const char* s = nullptr;

  template <typename T>
  static FeFormatArg Of(const T& v) {
    FeFormatArg a{};
    if constexpr (std::is_same_v<T, bool>) {
      a.kind = kSigned;
      a.i = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      if constexpr (std::is_signed_v<T> || std::is_enum_v<T>) {
        a.kind = kSigned;
        a.i = static_cast<int64_t>(v);
      } else {
        a.kind = kUnsigned;
        a.u = static_cast<uint64_t>(v);
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      a.kind = kFloat;
      a.f = static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      a.kind = kText;
      a.s = v.c_str();
    } else if constexpr (std::is_convertible_v<T, const char*>) {
      a.kind = kText;
      a.s = v;
    } else {
      static_assert(std::is_convertible_v<T, const char*>, "a format argument is a number or a text");
    }
    return a;
  }
};

// The checked substitution over an argument array; nullopt when the format does not match them
// (the reason goes to the client log with the format).
std::optional<std::string> FeFormatCheckedArgs(const char* format, const FeFormatArg* args, size_t count);
// Whether the format's conversions suit the arguments' kinds, without logging.
bool FeFormatMatches(const char* format, const FeFormatArg* args, size_t count);
// The argument kinds the format's conversions ask for, in order; false for "%n", "*" or an
// unknown conversion.
bool FeFormatConversions(const char* format, std::string* kinds);

template <typename... A>
std::optional<std::string> FeFormatChecked(const char* format, const A&... args) {
  const FeFormatArg list[sizeof...(A) + 1] = {FeFormatArg::Of(args)...};
  return FeFormatCheckedArgs(format, list, sizeof...(A));
}
