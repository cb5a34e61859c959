// mktext SOURCE_DIR OUT_DIR LANG...: writes OUT_DIR/text.<LANG> for each language from
// SOURCE_DIR/<LANG>.txt. A source line is "<key><TAB><text>" where the key is a text's key name or
// "kEnum<number>" and the text may hold \n, \t and \\; lines starting with '#' are comments.
// The file: 3524 little-endian 32-bit offsets, then the zero-terminated texts in number order.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Number 0 to kCount - 1 is the range of texts, and the offset table takes 3524 * 4 = 14096 bytes.
// The included list has to name every number: a short list leaves null pointers, from which no
// std::string can be built.
constexpr int kCount = 3524;
const char* const kKeyNames[kCount] = {
#include "keynames.inc"
};

// The character after a backslash is consumed with it, so an escaped backslash followed by n stays
// a backslash and an n. A lone backslash at the end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "kTxtLoadingFailureCar" -> "Loading Failure Car".
std::string FromKey(int n) {
  std::string key = kKeyNames[n];
  while (!key.empty() && key.back() == ' ') key.pop_back();
  // Only the first match is cut off. "kTx" stands last because it also begins "kTxt", and would
  // leave a stray "t".
  for (const char* prefix : {"kText", "kTxt", "kMenu", "kUnused", "kTx"})
    if (key.rfind(prefix, 0) == 0) {
      key = key.substr(std::string(prefix).size());
      break;
    }
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '_') c = ' ';
    // Runs of capitals stay together: "CDPlayer2" becomes "CDPlayer 2".
    bool wordStart = i > 0 && ((std::isupper(static_cast<unsigned char>(c)) && std::islower(static_cast<unsigned char>(key[i - 1]))) ||
                               (std::isdigit(static_cast<unsigned char>(c)) && std::isalpha(static_cast<unsigned char>(key[i - 1]))));
    if (wordStart && !out.empty() && out.back() != ' ') out += ' ';
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  }
  return out.empty() ? "Text " + std::to_string(n) : out;
}

bool ReadTable(const std::string& path, std::map<int, std::string>& texts) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, int> numbers;
  // emplace keeps the first entry, so a name used twice means its lowest number; the others are
  // reached through "kEnum<number>".
  for (int n = 0; n < kCount; ++n) numbers.emplace(kKeyNames[n], n);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string key = line.substr(0, tab);
    int n = -1;
    if (key.rfind("kEnum", 0) == 0) n = std::atoi(key.c_str() + 5);
    else if (auto it = numbers.find(key); it != numbers.end()) n = it->second;
    // Number 0 is refused because Write keeps it empty. atoi gives 0 for "kEnum" without digits,
    // so that ends here too.
    if (n < 1 || n >= kCount || tab == std::string::npos) {
      std::fprintf(stderr, "mktext: %s:%d: unknown key or missing text: %s\n", path.c_str(), lineNo, key.c_str());
      return false;
    }
    // A later line for the same number replaces the earlier one. An empty text counts as present
    // and stops the fallback in Write.
    texts[n] = Unescape(line.substr(tab + 1));
  }
  return true;
}

bool Write(const std::string& path, const std::map<int, std::string>& texts, const std::map<int, std::string>& fallback) {
  std::vector<uint8_t> body;
  std::vector<uint32_t> offsets(kCount, 0);
  for (int n = 0; n < kCount; ++n) {
    // Offsets count from the start of the file: text 0 is at 14096 and, being just its zero byte,
    // puts text 1 at 14097.
    offsets[n] = static_cast<uint32_t>(kCount * 4 + body.size());
    std::string text;
    if (n > 0) {
      auto it = texts.find(n);
      if (it != texts.end()) text = it->second;
      else if (auto f = fallback.find(n); f != fallback.end()) text = f->second;
      else text = FromKey(n);
    }
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
  }
  std::vector<uint8_t> out;
  for (uint32_t o : offsets)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(o >> (8 * b)));
  out.insert(out.end(), body.begin(), body.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first so that the file is closed even after a short write; its result matters
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mktext SOURCE_DIR OUT_DIR LANG...\n");
    return 2;
  }
  const std::string src = argv[1], out = argv[2];
  std::map<int, std::string> english;
  // English is read even when it is not asked for, since it fills the gaps of the other languages.
  if (!ReadTable(src + "/eng.txt", english)) return 1;
  for (int i = 3; i < argc; ++i) {
    const std::string lang = argv[i];
    std::map<int, std::string> texts;
    if (lang != "eng" && !ReadTable(src + "/" + lang + ".txt", texts)) return 1;
    const std::string path = out + "/text." + lang;
    if (!Write(path, lang == "eng" ? english : texts, english)) {
      std::fprintf(stderr, "mktext: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
