// mkdemo DATA_DIR INSTALL_DIR: lays out a demo installation of the client: the data folders the
// client expects, a Screenshots folder (the demo's desktop folder), the settings store pointing at
// the folder, the game's icon beside the program and the default key maps. The shipped local
// database is built by mkdb.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

static const char* const kFolders[] = {
    "SaveData", "SaveData/DB", "Data/Tracks", "Data/GameArt", "Data/Parts", "Data/Audio/Music",
    "Data/Audio/SFX", "Data/Audio/Speech", "Data/Audio/Speechdata", "Data/Menus", "Data/Text",
    "Data/Fonts", "Data/FeArt", "Data/DB", "Data/Movies", "Data/Models", "Data/Skins", "Data/GUI",
    "Data/Input", "Screenshots",
};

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
  return 0;
}
