// mkdemo DATA_DIR INSTALL_DIR: lays out a demo installation of the client: the data folders the
// client expects, a Screenshots folder (the demo's desktop folder), the settings store pointing at
// the folder, the game's icon beside the program, the splash picture, the default key maps and the
// gazette's issues and articles in the save folder. The shipped local database is built by mkdb.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static const char* const kFolders[] = {
    "SaveData", "SaveData/DB", "Data/Tracks", "Data/GameArt", "Data/Parts", "Data/Audio/Music",
    "Data/Audio/SFX", "Data/Audio/Speech", "Data/Audio/Speechdata", "Data/Menus", "Data/Text",
    "Data/Fonts", "Data/FeArt", "Data/DB", "Data/Movies", "Data/Models", "Data/Skins", "Data/GUI",
    "Data/Input", "Screenshots",
};

// Turns the text picture (see data/demo/splash.txt) into a 24-bit BMP; false with a message on a
// malformed source.
bool MakeSplash(const fs::path& source, const fs::path& target) {
  std::ifstream in(source);
  if (!in) {
    std::fprintf(stderr, "mkdemo: can't read %s\n", source.string().c_str());
    return false;
  }
  int scale = 1;
  std::map<char, uint32_t> colours;
  std::vector<std::string> rows;
  bool picture = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!picture) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word.empty() || word[0] == ';') continue;
      if (word == "scale") {
        words >> scale;
      } else if (word == "colour") {
        std::string key;
        int r = -1, g = -1, b = -1;
        words >> key >> r >> g >> b;
        if (key.size() != 1 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
          std::fprintf(stderr, "mkdemo: %s: bad colour line: %s\n", source.string().c_str(), line.c_str());
          return false;
        }
        colours[key[0]] = static_cast<uint32_t>(r << 16 | g << 8 | b);
      } else if (word == "picture") {
        picture = true;
      }
      continue;
    }
    if (!line.empty()) rows.push_back(line);
  }
  if (rows.empty() || scale < 1 || scale > 64) {
    std::fprintf(stderr, "mkdemo: %s: no picture, or a bad scale\n", source.string().c_str());
    return false;
  }
  const int width = static_cast<int>(rows[0].size()) * scale, height = static_cast<int>(rows.size()) * scale;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> bmp(54 + static_cast<size_t>(stride) * height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel; no compression
  put32(34, static_cast<uint32_t>(stride) * height);
  for (int y = 0; y < height; ++y) {
    const std::string& row = rows[y / scale];
    if (static_cast<int>(row.size()) * scale != width) {
      std::fprintf(stderr, "mkdemo: %s: the picture's rows differ in length\n", source.string().c_str());
      return false;
    }
    // Rows are stored from the bottom up, each pixel blue, green, red.
    uint8_t* out = &bmp[54 + static_cast<size_t>(height - 1 - y) * stride];
    for (int x = 0; x < width; ++x) {
      auto c = colours.find(row[x / scale]);
      if (c == colours.end()) {
        std::fprintf(stderr, "mkdemo: %s: no colour for '%c'\n", source.string().c_str(), row[x / scale]);
        return false;
      }
      out[3 * x] = static_cast<uint8_t>(c->second);
      out[3 * x + 1] = static_cast<uint8_t>(c->second >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(c->second >> 16);
    }
  }
  std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                static_cast<std::streamsize>(bmp.size()));
  return true;
}

// Copies the gazette issues and their article folders into the save folder. The articles' lines
// end in CR LF, as the gazette reads them, whatever the source's line ends.
bool CopyGazette(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from)) return true;
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target, ec);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
      out += text[i];
    }
    fs::create_directories(target.parent_path(), ec);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file) {
      std::fprintf(stderr, "mkdemo: can't write %s\n", target.string().c_str());
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdemo DATA_DIR INSTALL_DIR\n");
    return 2;
  }
  fs::path data = argv[1];
  fs::path install = fs::absolute(argv[2]);
  std::error_code ec;
  for (const char* f : kFolders) fs::create_directories(install / f, ec);
  std::ifstream in(data / "demo/registry.ini");
  std::stringstream text;
  text << in.rdbuf();
  std::string reg = text.str();
  std::string folder = install.string();
  for (size_t at = reg.find("@INSTALL@"); at != std::string::npos; at = reg.find("@INSTALL@", at + folder.size()))
    reg.replace(at, 9, folder);
  std::ofstream(install / "registry.ini") << reg;
  const struct {
    const char* from;
    const char* to;
  } kCopies[] = {{"demo/caldrevo.bmp", "caldrevo.bmp"}, {"input/default_keymaps.ini", "Data/Input/default_keymaps.ini"}};
  for (const auto& c : kCopies) {
    fs::copy_file(data / c.from, install / c.to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "mkdemo: %s: %s\n", c.from, ec.message().c_str());
      return 1;
    }
  }
  // The demo's player options, unless the player has saved options of their own there.
  fs::copy_file(data / "demo/options.ini", install / "SaveData/options.ini", fs::copy_options::skip_existing, ec);
  if (ec) {
    std::fprintf(stderr, "mkdemo: demo/options.ini: %s\n", ec.message().c_str());
    return 1;
  }
  if (!CopyGazette(data / "gazette", install / "SaveData/Gazette")) return 1;
  return MakeSplash(data / "demo/splash.txt", install / "splash.bmp") ? 0 : 1;
}
