// Packs description files into one BIG archive for the front end ("system\gui.viv").
//
//   mkgui OUTPUT ROOT FILE...
//
// Each FILE is a path below ROOT; its entry is named by that path with '\' between folders, as
// the toolkit asks for it. Entry names must stay below 32 characters.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mem.h"
#include "track/bigw.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "mkgui: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: mkgui OUTPUT ROOT FILE...");
  if (!MEM_init(64u * 1024u * 1024u)) return Fail("no memory");
  const std::string root = argv[2];
  BigW_tArchive* archive = BigW_Create();
  if (!archive) return Fail("no memory");
  int status = 0;
  for (int i = 3; i < argc && !status; ++i) {
    std::string name = argv[i];
    std::ifstream in(root + "/" + name, std::ios::binary);
    if (!in) {
      status = Fail("cannot read " + root + "/" + name);
      break;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : name)
      if (c == '/') c = '\\';
    if (!BigW_Add(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), bytes.data()))
      status = Fail("cannot add " + name + " (names must stay below 32 characters)");
  }
  uint32_t size = 0;
  void* image = status ? nullptr : BigW_Write(archive, &size);
  if (!status && !image) status = Fail("cannot write the archive");
  if (image) {
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(image, 1, size, out) != size) status = Fail(std::string("cannot write ") + argv[1]);
    if (out && std::fclose(out) != 0) status = Fail(std::string("cannot write ") + argv[1]);
    MEM_free(image);
  }
  BigW_Destroy(archive);
  return status;
}
