#include "host/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {
namespace {

// Reads exactly `size` bytes at `offset`; false on a short read.
bool ReadAt(int fd, void* out, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes, without overflow.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

std::string Check(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  if (fileSize == 0) return "the file is empty";
  Elf64_Ehdr eh;
  if (fileSize < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return "the file is shorter than a library's header";
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not a library (no ELF header)";
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_X86_64)
    return "a library for another kind of machine";
  if (eh.e_type != ET_DYN) return "not a shared library";
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
    return "the library's program headers are damaged";
  const uint64_t tableSize = uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
  if (!Inside(eh.e_phoff, tableSize, fileSize)) return "the file is cut short (its program headers are missing)";
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  if (!ReadAt(fd, ph.data(), tableSize, eh.e_phoff)) return "the library's program headers could not be read";
  bool loads = false;
  for (const Elf64_Phdr& p : ph) {
    if (p.p_type == PT_LOAD) {
      loads = true;
      if (p.p_memsz < p.p_filesz) return "the library's program headers are damaged";
    }
    // The loader reads every segment that has bytes in the file (the loaded ones, the dynamic
    // table, the notes) straight from the mapping.
    if (p.p_filesz == 0 || Inside(p.p_offset, p.p_filesz, fileSize)) continue;
    if (p.p_offset > UINT64_MAX - p.p_filesz) return "the library's program headers are damaged";
    return "the file is cut short (" + std::to_string(fileSize) + " bytes where its segments need " +
           std::to_string(p.p_offset + p.p_filesz) + ")";
  }
  if (!loads) return "the library has nothing to load";
  // The loader never reads the section headers, but they close the file: a library whose table
  // runs past the end was cut short, whatever part of it the loader would miss.
  if (eh.e_shnum != 0 && (eh.e_shentsize != sizeof(Elf64_Shdr) ||
                          !Inside(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr), fileSize)))
    return "the file is cut short (its section headers are missing)";
  return "";
}

}  // namespace

std::string LibraryFileProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string problem = Check(fd);
  ::close(fd);
  return problem;
}

void* OpenLibrary(const std::string& path, int flags, std::string* why) {
  std::string problem = LibraryFileProblem(path);
  if (problem.empty()) {
    ::dlerror();
    if (void* module = ::dlopen(path.c_str(), flags)) return module;
    const char* error = ::dlerror();
    problem = error ? error : "the loader refused it";
  }
  if (why) *why = std::move(problem);
  return nullptr;
}

}  // namespace host
