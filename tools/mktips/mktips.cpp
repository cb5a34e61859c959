// Makes the loading screen's tip file from a source table: lines of track id, race type and tip
// text separated by tabs ('#' starts a comment line). Each tip becomes a 264-byte little-endian
// record (track id, race type, 256 bytes of zero-terminated text); a record with track id -1
// ends the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 264;
constexpr size_t kTextSize = 256;

void Put32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Record(int32_t track, int32_t raceType, const std::string& text) {
  std::vector<uint8_t> r(kRecordSize, 0);
  Put32(r.data(), track);
  Put32(r.data() + 4, raceType);
  text.copy(reinterpret_cast<char*>(r.data() + 8), kTextSize - 1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mktips <tips.txt> <tips.bin>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mktips: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> out;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string track, type, text;
    if (!std::getline(fields, track, '\t') || !std::getline(fields, type, '\t') || !std::getline(fields, text)) {
      std::cerr << argv[1] << ":" << number << ": expected track, race type and tip separated by tabs\n";
      return 1;
    }
    if (text.size() >= kTextSize) {
      std::cerr << argv[1] << ":" << number << ": a tip is at most " << kTextSize - 1 << " characters\n";
      return 1;
    }
    const auto r = Record(std::atoi(track.c_str()), std::atoi(type.c_str()), text);
    out.insert(out.end(), r.begin(), r.end());
  }
  const auto end = Record(-1, 0, "");
  out.insert(out.end(), end.begin(), end.end());
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::cerr << "mktips: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
