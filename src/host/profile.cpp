/*
 * Parses and writes ini text, and answers lookups by path from a shared cache of parsed files.
 * GetInt asks GetString, which asks Load; Load returns the cached Document while the file's stamp
 * matches and parses the file again otherwise. Cached documents are const and shared, so a
 * caller's document stays valid when another thread replaces or drops the entry. gCacheLock guards
 * the map alone and is not held while a file is read or parsed.
 */
#include "host/profile.h"

#include "host/path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace profile {

namespace {

// Parsed files by their resolved path, each with the size and time it was read at.
struct Cached {
  off_t size;
  timespec modified;
  // Tells a file renamed into place, as WriteWholeFile does it, from the old one even when size
  // and time agree.
  ino_t inode;
  std::shared_ptr<const Document> doc;
};
std::mutex gCacheLock;
std::map<std::string, Cached> gCache;

// Takes gCacheLock itself, so a caller must not hold it: the mutex is not recursive.
void Forget(const std::string& resolved) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  gCache.erase(resolved);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  FILE* f = std::fopen(host::ResolvePath(path).c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
  const std::string target = host::ResolvePath(path);
  Forget(target);
  const std::string temp = target + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Each call stands before "&& ok" so that it runs even after an earlier failure; otherwise a
  // failed write would leave the file open. The fsync comes before the rename so that the target's
  // name never moves to data not yet flushed.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

bool Exists(const std::string& path) { return host::FileExists(path); }

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

void Document::Parse(const std::string& text) {
  sections_.clear();
  Section* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // The name starts at index 1, hence close - 1: "[Video] x" has close = 6 and gives the five
      // characters "Video". Without a ']' the rest of the line is the name.
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A repeated header goes on filling the first section of that name, so section names stay
      // unique.
      current = Find(name);
      if (!current) {
        sections_.push_back({name, {}});
        // push_back may move the sections, so the pointer is taken anew after it.
        current = &sections_.back();
      }
      continue;
    }
    // The first '=' splits the line: "a=b=c" is key "a" with value "b=c". Lines without one, or
    // before any section, are dropped.
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // A lone quote is too short to be a pair and stays. Trimming came first, so blanks inside the
    // quotes survive.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    bool found = false;
    for (Entry& e : current->entries)
      if (Same(e.key, key)) found = true;  // the first of repeated keys wins
    if (!found && !key.empty()) current->entries.push_back({key, value});
  }
}

// Writes only what Parse and Set keep: comments and the quotes around values do not come back.
std::string Document::Text() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i) out += "\r\n";
    out += "[" + sections_[i].name + "]\r\n";
    for (const Entry& e : sections_[i].entries) out += e.key + "=" + e.value + "\r\n";
  }
  return out;
}

// The pointer holds only until sections_ is next changed.
Document::Section* Document::Find(const std::string& name) {
  for (Section& s : sections_)
    if (Same(s.name, name)) return &s;
  return nullptr;
}

const Document::Section* Document::Find(const std::string& name) const {
  for (const Section& s : sections_)
    if (Same(s.name, name)) return &s;
  return nullptr;
}

bool Document::Get(const std::string& section, const std::string& key, std::string& value) const {
  const Section* s = Find(section);
  if (!s) return false;
  for (const Entry& e : s->entries)
    if (Same(e.key, key)) {
      value = e.value;
      return true;
    }
  return false;
}

void Document::Set(const std::string& section, const std::string& key, const std::string& value) {
  // Line breaks would split the entry into lines of their own.
  std::string v;
  for (char c : value)
    if (c != '\r' && c != '\n') v += c;
  Section* s = Find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  // An existing key keeps its spelling and its place; only the value changes.
  for (Entry& e : s->entries)
    if (Same(e.key, key)) {
      e.value = v;
      return;
    }
  s->entries.push_back({key, v});
}

bool Document::HasSection(const std::string& section) const { return Find(section) != nullptr; }

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

void Document::RemoveSection(const std::string& section) {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (Same(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + static_cast<long>(i));
      return;
    }
}

std::shared_ptr<const Document> Load(const std::string& path) {
  const std::string resolved = host::ResolvePath(path);
  struct stat st;
  // A folder or a vanished file counts as missing, and its old cache entry goes too.
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Forget(resolved);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(gCacheLock);
    auto it = gCache.find(resolved);
    if (it != gCache.end() && it->second.size == st.st_size && it->second.inode == st.st_ino &&
        it->second.modified.tv_sec == st.st_mtim.tv_sec && it->second.modified.tv_nsec == st.st_mtim.tv_nsec)
      return it->second.doc;
  }
  // The lock is free here, so two threads may parse the same file at once; the later one's entry
  // stays, and both results are usable.
  std::string text;
  if (!ReadWholeFile(resolved, text)) return nullptr;
  auto doc = std::make_shared<Document>();
  doc->Parse(text);
  std::lock_guard<std::mutex> lock(gCacheLock);
  // The stamp was taken before the reading. If the file changes in between, the stored stamp is
  // the older one and the next lookup reads it again.
  gCache[resolved] = {st.st_size, st.st_mtim, st.st_ino, doc};
  return doc;
}

size_t GetString(const std::string& path, const char* section, const char* key, const char* fallback, char* out,
                 size_t size) {
  if (!out || size == 0) return 0;
  std::string value;
  const auto doc = Load(path);
  if (!doc || !section || !key || !doc->Get(section, key, value)) {
    value = fallback ? fallback : "";
    // For a blank or empty fallback the search gives npos, and npos + 1 wraps to 0, which erases
    // everything.
    value.erase(value.find_last_not_of(' ') + 1);
  }
  // One byte is kept for the terminator: with size 4, "abcdef" is copied as "abc" and 3 is
  // returned.
  const size_t n = std::min(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return n;
}

int32_t GetInt(const std::string& path, const char* section, const char* key, int32_t fallback) {
  char text[64];
  // With "" as fallback, a missing key and an empty value both give length 0.
  if (GetString(path, section, key, "", text, sizeof text) == 0) return fallback;
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Wraps as the system's unsigned conversion does.
  uint32_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // OR with 0x20 turns a letter to lower case, so 'F' counts as 15 and "0x1F" gives 1 * 16 + 15
    // = 31.
    for (p += 2; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
      v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  // Negating as unsigned avoids signed overflow: "-5" gives 0xFFFFFFFB, which is -5 as int32_t.
  return static_cast<int32_t>(negative ? 0u - v : v);
}

void ClearCache() {
  std::lock_guard<std::mutex> lock(gCacheLock);
  gCache.clear();
}

}  // namespace profile
