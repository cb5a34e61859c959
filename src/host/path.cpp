/*
 * Maps file names as the game spells them to names on disk. Backslashes become slashes first;
 * ResolvePath then tests the path with stat and searches folders for what is missing, and
 * FileExists and ResolveProgram build on its result. DirName and BaseName only cut strings and
 * never touch the disk.
 */
#include "host/path.h"

#include <cctype>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace host {

std::string NormalisePath(const std::string& path) {
  std::string p = path;
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}

static bool Exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

std::string ResolvePath(const std::string& path) {
  std::string p = NormalisePath(path);
  if (p.empty() || Exists(p)) return p;
  std::vector<std::string> parts;
  size_t start = 0;
  bool absolute = p[0] == '/';
  // Empty components are skipped, so "a//b/" gives "a" and "b"; the final slash is remembered in
  // trailingSlash.
  while (start <= p.size()) {
    size_t e = p.find('/', start);
    if (e == std::string::npos) e = p.size();
    if (e > start) parts.push_back(p.substr(start, e - start));
    start = e + 1;
  }
  std::string cur = absolute ? "/" : "";
  bool trailingSlash = p.back() == '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    std::string candidate = cur + name;
    if (!Exists(candidate)) {
      // An empty cur is the first component of a relative path, and opendir needs "." for that
      // folder.
      DIR* d = ::opendir(cur.empty() ? "." : cur.c_str());
      if (!d) return p;
      std::string found;
      while (dirent* ent = ::readdir(d)) {
        if (::strcasecmp(ent->d_name, name.c_str()) == 0) {
          found = ent->d_name;
          break;
        }
      }
      ::closedir(d);
      // One unmatched component gives up the whole path: with only "data" on disk, "Data/new.txt"
      // stays "Data/new.txt".
      if (found.empty()) return p;
      candidate = cur + found;
    }
    cur = candidate;
    if (i + 1 < parts.size() || trailingSlash) cur += "/";
  }
  return cur;
}

bool FileExists(const std::string& path) { return Exists(ResolvePath(path)); }

std::string ResolveProgram(const std::string& path) {
  std::string p = ResolvePath(path);
  if (Exists(p)) return p;
  if (p.size() > 4 && ::strcasecmp(p.c_str() + p.size() - 4, ".exe") == 0) {
    std::string bare = ResolvePath(p.substr(0, p.size() - 4));
    if (Exists(bare)) return bare;
  }
  return p;
}

std::string DirName(const std::string& path) {
  std::string p = NormalisePath(path);
  auto s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s + 1);
}

std::string BaseName(const std::string& path) {
  std::string p = NormalisePath(path);
  auto s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace host
