// The one place where the data's Windows-spelled file names meet the Linux file system:
// '\\' and '/' both separate folders, and a name that is missing as spelled is looked up
// without regard to case, folder by folder.
#pragma once
#include <string>

namespace host {

// Turns '\\' into '/'. Nothing else changes.
std::string NormalisePath(const std::string& path);
// The path as it exists on disk: the exact spelling when it exists, else the first case-insensitive
// match of each component. When nothing matches, the normalised path is returned unchanged, so a
// file about to be created keeps the caller's spelling.
std::string ResolvePath(const std::string& path);
bool FileExists(const std::string& path);
// The path of a program to start. A name ending in ".exe" that does not exist as such is looked
// up without that extension, since the programs of this port carry none.
std::string ResolveProgram(const std::string& path);
// Folder part ("a/b/" of "a/b/c"), file part ("c").
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace host
