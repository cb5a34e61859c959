/*
 * Fills printf-style formats from a typed argument array and refuses a format whose conversions do
 * not suit the arguments one for one. Walk copies plain text, has ReadSpec parse a conversion,
 * tests it with Suits and hands it to Append. FeFormatCheckedArgs runs it with an output string,
 * FeFormatMatches without one, and FeFormatConversions needs only ReadSpec because it has no
 * arguments to compare.
 */
#include "frontend/feformat.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "shell/krvpc.h"

namespace {

// One conversion: its kind letter ('i' signed or unsigned integer, 'f' float, 's' text, 'c' a
// character from an integer) and the printf spec rebuilt without a length modifier.
struct Spec {
  char kind;
  char conv;
  std::string flagsWidthPrecision;
};

// Reads the conversion after '%' at `p`; false (with a reason) when it may not be used.
bool ReadSpec(const char*& p, Spec* spec, const char** why) {
  // Accepted characters are kept in order: "%-08.3lf" leaves "-08.3" here and 'f' in conv. The *p
  // test precedes strchr because strchr also finds the terminating zero, which would carry the
  // loop past the end.
  std::string fwp;
  while (*p && std::strchr("-+ #0", *p)) fwp += *p++;
  // The comma expression stores the reason and yields false. A '*' would make printf take an extra
  // int that the typed array does not supply.
  if (*p == '*') return *why = "a '*' width", false;
  while (std::isdigit(static_cast<unsigned char>(*p))) fwp += *p++;
  if (*p == '.') {
    fwp += *p++;
    if (*p == '*') return *why = "a '*' precision", false;
    while (std::isdigit(static_cast<unsigned char>(*p))) fwp += *p++;
  }
  // Length modifiers say only how wide the C argument is; ours are typed, so they are dropped.
  while (*p && std::strchr("hlLqjzt", *p)) ++p;
  const char c = *p;
  if (!c) return *why = "a '%' at the end", false;
  ++p;
  spec->conv = c;
  spec->flagsWidthPrecision = fwp;
  switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': spec->kind = 'i'; return true;
    case 'c': spec->kind = 'c'; return true;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': spec->kind = 'f'; return true;
    case 's': spec->kind = 's'; return true;
    case 'n': return *why = "a '%n' conversion", false;
    default: return *why = "an unknown conversion", false;
  }
}

// Signed and unsigned integers may stand in for each other, integers and floats may not: printf
// reads an argument by the format's letter, and a mismatch there is undefined behaviour.
bool Suits(char kind, const FeFormatArg& a) {
  switch (kind) {
    case 'i':
    case 'c': return a.kind == FeFormatArg::kSigned || a.kind == FeFormatArg::kUnsigned;
    case 'f': return a.kind == FeFormatArg::kFloat;
    case 's': return a.kind == FeFormatArg::kText;
    default: return false;
  }
}

void Append(std::string* out, const Spec& spec, const FeFormatArg& a) {
  char buf[512];
  std::string f = "%" + spec.flagsWidthPrecision;
  int n = 0;
  switch (spec.kind) {
    case 'i':
      // Integers arrive widened to 64 bits, so "ll" replaces the dropped modifier: "%5hd" becomes
      // "%5lld". Of fills only the member that a.kind names, hence the choice between a.i and a.u.
      if (spec.conv == 'd' || spec.conv == 'i') {
        f += "lld";
        const long long v = a.kind == FeFormatArg::kSigned ? a.i : static_cast<long long>(a.u);
        n = std::snprintf(buf, sizeof buf, f.c_str(), v);
      } else {
        f += "ll";
        f += spec.conv;
        const unsigned long long v = a.kind == FeFormatArg::kUnsigned ? a.u : static_cast<unsigned long long>(a.i);
        n = std::snprintf(buf, sizeof buf, f.c_str(), v);
      }
      break;
    case 'c':
      f += 'c';
      n = std::snprintf(buf, sizeof buf, f.c_str(),
                        static_cast<int>(a.kind == FeFormatArg::kSigned ? a.i : static_cast<int64_t>(a.u)));
      break;
    case 'f':
      f += spec.conv;
      n = std::snprintf(buf, sizeof buf, f.c_str(), a.f);
      break;
    case 's': {
      // A text may be longer than the buffer: it is formatted into a string of its own size.
      f += 's';
      const char* s = a.s ? a.s : "";
      n = std::snprintf(nullptr, 0, f.c_str(), s);
      if (n > 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), f.c_str(), s);
        big.resize(static_cast<size_t>(n));
        *out += big;
      }
      return;
    }
    default: return;
  }
  // snprintf returns the length of the full result, not what it stored. For "%600d" that is 600
  // while buf holds 511 characters and the terminator, so the count is capped.
  if (n > 0) out->append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// The one walk: with `out` it formats, without it only checks.
bool Walk(const char* format, const FeFormatArg* args, size_t count, std::string* out, const char** why) {
  if (!format) return *why = "no format", false;
  size_t used = 0;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      if (out) *out += *p;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      if (out) *out += '%';
      ++p;
      continue;
    }
    Spec spec;
    if (!ReadSpec(p, &spec, why)) return false;
    if (used >= count) return *why = "more conversions than arguments", false;
    if (!Suits(spec.kind, args[used])) return *why = "a conversion of another type than its argument", false;
    if (out) Append(out, spec, args[used]);
    ++used;
  }
  if (used != count) return *why = "more arguments than conversions", false;
  return true;
}

}  // namespace

std::optional<std::string> FeFormatCheckedArgs(const char* format, const FeFormatArg* args, size_t count) {
  std::string out;
  const char* why = "";
  // After a refusal, out may already hold the text before the bad conversion; it is dropped and
  // nullopt returned.
  if (Walk(format, args, count, &out, &why)) return out;
  std::string line = "A format was refused (";
  line += why;
  line += "): \"";
  line += format ? std::string(format).substr(0, 200) : std::string();
  line += "\"";
  KrvPc_LogLine(line.c_str());
  return std::nullopt;
}

bool FeFormatMatches(const char* format, const FeFormatArg* args, size_t count) {
  const char* why = "";
  return Walk(format, args, count, nullptr, &why);
}

bool FeFormatConversions(const char* format, std::string* kinds) {
  if (!format) return false;
  std::string k;
  for (const char* p = format; *p;) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    Spec spec;
    const char* why = "";
    if (!ReadSpec(p, &spec, &why)) return false;
    // A character takes an integer argument, so "%s: %c %.1f%%" gives "sif". The caller's string
    // is written only once the whole format has been read.
    k += spec.kind == 'c' ? 'i' : spec.kind;
  }
  if (kinds) *kinds = k;
  return true;
}
