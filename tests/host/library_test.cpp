// The look at a library file before it is loaded: a whole library passes and loads; one cut short,
// damaged or not a library at all is refused with its reason, where the system's loader would map
// it and then die with a bus error on the first page past the file's end.
#include "host/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/tempenv.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;

// A real shared library of this machine: the compression library the host layer links.
std::string RealLibraryBytes() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&zlibVersion), &info) || !info.dli_fname) return "";
  return ReadFile(info.dli_fname);
}

Elf64_Ehdr* Header(std::string& bytes) { return reinterpret_cast<Elf64_Ehdr*>(bytes.data()); }

TEST(LibraryFile, AWholeLibraryPassesAndDamagedOnesAreRefusedWithTheirReason) {
  TempEnv env;
  const std::string whole = RealLibraryBytes();
  ASSERT_GT(whole.size(), 4096u);
  const Elf64_Ehdr& eh = *reinterpret_cast<const Elf64_Ehdr*>(whole.data());
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* problem;  // "" for none
  } cases[] = {
      {"whole", [](std::string&) {}, ""},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, "cut short"},
      {"cut one byte short", [](std::string& b) { b.pop_back(); }, "cut short"},
      {"only its header", [](std::string& b) { b.resize(sizeof(Elf64_Ehdr)); }, "program headers are missing"},
      {"shorter than a header", [](std::string& b) { b.resize(10); }, "shorter than a library's header"},
      {"empty", [](std::string& b) { b.clear(); }, "empty"},
      {"text", [](std::string& b) { b = std::string(5000, 'x'); }, "no ELF header"},
      {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }, "another kind of machine"},
      {"another machine", [](std::string& b) { Header(b)->e_machine = EM_AARCH64; }, "another kind of machine"},
      {"a program", [](std::string& b) { Header(b)->e_type = ET_EXEC; }, "not a shared library"},
      {"program headers far away", [](std::string& b) { Header(b)->e_phoff = ~uint64_t{0} - 8; }, "cut short"},
      {"a segment past the end",
       [&eh](std::string& b) {
         auto* ph = reinterpret_cast<Elf64_Phdr*>(b.data() + eh.e_phoff);
         ph[eh.e_phnum - 1].p_filesz = 1;
         ph[eh.e_phnum - 1].p_offset = ~uint64_t{0};
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = whole;
    c.change(bytes);
    const std::string file = env.path("lib.so");
    WriteFile(file, bytes);
    const std::string problem = host::LibraryFileProblem(file);
    if (!*c.problem) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::filesystem::remove(file);
  }
  EXPECT_NE(host::LibraryFileProblem(env.path("missing.so")), "");
  EXPECT_EQ(host::LibraryFileProblem(env.dir()), "not a regular file");
}

// Loading the library cut in half gives its reason back instead of ending the process.
TEST(LibraryFile, OpenLibraryRefusesACutLibraryAndLoadsAWholeOne) {
  TempEnv env;
  std::string bytes = RealLibraryBytes();
  ASSERT_FALSE(bytes.empty());
  const std::string cut = env.path("cut.so");
  WriteFile(cut, bytes.substr(0, bytes.size() / 2));
  std::string why;
  EXPECT_EQ(host::OpenLibrary(cut, RTLD_NOW | RTLD_LOCAL, &why), nullptr);
  EXPECT_NE(why.find("cut short"), std::string::npos) << why;

  const std::string whole = env.path("whole.so");
  WriteFile(whole, bytes);
  why.clear();
  void* module = host::OpenLibrary(whole, RTLD_NOW | RTLD_LOCAL, &why);
  ASSERT_NE(module, nullptr) << why;
  EXPECT_NE(::dlsym(module, "zlibVersion"), nullptr);
  ::dlclose(module);
}

}  // namespace
