// Makes the demo's models: the box car of a description file as "<name>.fce", "<name>.fst" and
// "<name>.lod" in one .viv (BIG) archive; or the scene animations' archive: the animated meshes of
// the figure descriptions (*.txt) of a folder, packed with that folder's definitions (*.def) and
// the shape files of a second folder (which gets a loose copy of each mesh too), while the
// definitions of the first folder's BAMSource sub-folder are copied loose into a folder of their own.
//
// The car kit: for each chassis file code, "<code>.viv" in the models folder with the box car of
// the description as the body model "part.fce" (its level-of-detail files beside it), the model
// every assembled car of the demo draws.
//
//   mkcar DESCRIPTION NAME OUT.viv
//   mkcar anims SOURCE SHAPES OUT.viv LOOSE
//   mkcar kit DESCRIPTION FOLDER CODE...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/boxcar.h"
#include "mkcar/figure.h"
#include "platform/mem.h"
#include "track/bigw.h"

namespace {

bool ReadText(const std::filesystem::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The files of a folder with one extension, sorted, so that the archive's order is fixed.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

int MakeAnims(const std::filesystem::path& source, const std::filesystem::path& shapes, const char* outPath,
              const std::filesystem::path& loose) {
  BigW_tArchive* archive = BigW_Create();
  bool ok = archive != nullptr;
  auto add = [&](const std::string& name, const void* data, size_t size) {
    if (ok && BigW_Add(archive, name.c_str(), static_cast<uint32_t>(size), data) != 1) {
      std::fprintf(stderr, "mkcar: %s cannot be packed\n", name.c_str());
      ok = false;
    }
  };
  for (const auto& path : FilesOf(source, ".txt")) {
    std::string text, error;
    figure::Figure fig;
    if (!ReadText(path, &text) || !figure::Parse(text, &fig, &error)) {
      std::fprintf(stderr, "mkcar: %s: %s\n", path.c_str(), error.empty() ? "cannot be read" : error.c_str());
      ok = false;
      continue;
    }
    const std::vector<uint8_t> mesh = figure::Build(fig);
    add(fig.mesh, mesh.data(), mesh.size());
    // A loose copy beside the shapes: the fuzzers' seeds.
    std::ofstream(shapes / fig.mesh, std::ios::binary)
        .write(reinterpret_cast<const char*>(mesh.data()), static_cast<std::streamsize>(mesh.size()));
  }
  for (const auto& folderAndKind :
       {std::make_pair(source, std::string(".def")), std::make_pair(shapes, std::string(".fsh"))})
    for (const auto& path : FilesOf(folderAndKind.first, folderAndKind.second)) {
      std::string bytes;
      if (!ReadText(path, &bytes)) {
        std::fprintf(stderr, "mkcar: cannot read %s\n", path.c_str());
        ok = false;
      }
      add(path.filename().string(), bytes.data(), bytes.size());
    }
  uint32_t size = 0;
  void* image = ok ? BigW_Write(archive, &size) : nullptr;
  BigW_Destroy(archive);
  std::FILE* out = image ? std::fopen(outPath, "wb") : nullptr;
  ok = out && std::fwrite(image, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  if (image) MEM_free(image);
  if (!ok) {
    std::fprintf(stderr, "mkcar: %s could not be written\n", outPath);
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(loose, ec);
  for (const auto& path : FilesOf(source / "BAMSource", ".def")) {
    std::filesystem::copy_file(path, loose / path.filename(), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "mkcar: cannot copy %s: %s\n", path.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}

// The box car of a description file as "<name>.fce", "<name>.fst" and "<name>.lod" in one archive.
int WriteBoxCar(const char* description, const std::string& name, const char* outPath) {
  std::ifstream in(description);
  if (!in) {
    std::fprintf(stderr, "mkcar: cannot read %s\n", description);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  tBoxCarSpec spec;
  std::string error;
  if (!BoxCar_Parse(text.str(), &spec, &error)) {
    std::fprintf(stderr, "mkcar: %s: %s\n", description, error.c_str());
    return 1;
  }
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(spec, &fce, &fst);
  const std::vector<uint8_t> files[3] = {Fce_Write(fce), Fst_Write(fst), Lod_Write(0, spec.lodDistances)};
  const std::string names[3] = {name + ".fce", name + ".fst", name + ".lod"};
  BigW_tArchive* archive = BigW_Create();
  bool ok = archive != nullptr;
  for (int i = 0; ok && i < 3; ++i)
    ok = BigW_Add(archive, names[i].c_str(), static_cast<uint32_t>(files[i].size()), files[i].data()) == 1;
  uint32_t size = 0;
  void* image = ok ? BigW_Write(archive, &size) : nullptr;
  BigW_Destroy(archive);
  std::FILE* out = image ? std::fopen(outPath, "wb") : nullptr;
  ok = out && std::fwrite(image, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  if (image) MEM_free(image);
  if (!ok) {
    std::fprintf(stderr, "mkcar: %s could not be written\n", outPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Once per run: the kit writes several archives, and a second pool would orphan the first.
  MEM_initdefault();
  if (argc == 6 && std::string(argv[1]) == "anims") return MakeAnims(argv[2], argv[3], argv[4], argv[5]);
  if (argc >= 5 && std::string(argv[1]) == "kit") {
    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    for (int i = 4; i < argc; ++i) {
      const std::string out = (std::filesystem::path(argv[3]) / (std::string(argv[i]) + ".viv")).string();
      if (int result = WriteBoxCar(argv[2], "part", out.c_str())) return result;
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: mkcar DESCRIPTION NAME OUT.viv\n       mkcar anims SOURCE SHAPES OUT.viv LOOSE\n"
                 "       mkcar kit DESCRIPTION FOLDER CODE...\n");
    return 2;
  }
  return WriteBoxCar(argv[1], argv[2], argv[3]);
}
