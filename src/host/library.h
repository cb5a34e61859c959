// Opening the client's own shared libraries (the display drivers, the network libraries). The
// system's loader maps a library's segments as its program headers say, without asking whether the
// file holds them: a library cut short (a broken copy, a full disk during an update) maps, and the
// first touch of a page past the file's end kills the process with a bus error inside the loader.
// So the file is looked at first, and one that cannot be whole is refused as a missing one is.
#pragma once
#include <string>

namespace host {

// "" when the file at `path` can be a whole shared library of this machine: a 64-bit little-endian
// x86-64 ELF shared object whose program headers, and every part of the file each of them names,
// lie inside the file. Otherwise why not, in a few words.
std::string LibraryFileProblem(const std::string& path);

// dlopen with `flags` after that look. Null when the file is refused or dlopen fails; then `why`
// (when given) holds the reason.
void* OpenLibrary(const std::string& path, int flags, std::string* why = nullptr);

}  // namespace host
