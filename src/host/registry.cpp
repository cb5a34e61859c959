#include "host/registry.h"

#include "host/dirs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// The file is kept as its lines, each with its own line end, so that a write changes only the
// lines of the value it writes: comments, values of kinds this store does not read, and anything
// else a person or another program put there stay as they were, byte for byte.
struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n", or "" for a last line without one
};
struct Entry {
  size_t first = 0, count = 0;  // its lines (a value may go on over lines ending in '\')
  std::string name;              // "" is the key's default value
  std::optional<RegValue> value; // empty for a kind this store does not read
};
struct Section {
  size_t header = 0;
  std::string path;  // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
  std::vector<Entry> values;
  // The line after which a new value goes: the last value's last line, else the header.
  size_t Last() const { return values.empty() ? header : values.back().first + values.back().count - 1; }
};
struct Store {
  bool readable = true;  // false: the file is there but could not be read; it must not be written
  std::string why;
  std::vector<Line> lines;
  std::vector<Section> sections;
  std::string end = "\n";  // the line end new lines take: the file's own
};

std::mutex gLock;  // serialises read-modify-write within the process; flock covers other processes

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

const char* RootName(RegRoot r) {
  switch (r) {
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_LOCAL_MACHINE";
}

// "SOFTWARE\\A\\B\\" and "SOFTWARE/A/B" name the same key.
std::string KeyPath(RegRoot root, const std::string& key) {
  std::string k = key;
  std::replace(k.begin(), k.end(), '/', '\\');
  while (!k.empty() && k.back() == '\\') k.pop_back();
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  return k.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + k;
}

std::string Quote(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') o += '\\';
    if (c == '\n') { o += "\\n"; continue; }
    o += c;
  }
  return o + "\"";
}

// Parses a quoted text at s[i] (which is '"'); advances i past the closing quote.
bool Unquote(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out.clear();
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    if (c == '\\' && i < s.size()) {
      char n = s[i++];
      out += (n == 'n') ? '\n' : n;
    } else {
      out += c;
    }
  }
  return false;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool HexDigits(const std::string& s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// "0a,0b,0c" (blanks allowed around the bytes; a trailing comma is left by a joined continuation).
bool ParseBytes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::stringstream ss(text);
  std::string byte;
  while (std::getline(ss, byte, ',')) {
    byte = Trim(byte);
    if (byte.empty() && ss.eof()) break;
    if (!HexDigits(byte, 2)) return false;
    out.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
  }
  return true;
}

// The value kinds this store reads: "text", dword:, hex: and hex(N):. Anything else is kept as
// it stands in the file and is not found by a query.
bool ParseValue(const std::string& raw, RegValue& v) {
  std::string text = Trim(raw);
  if (!text.empty() && text[0] == '"') {
    size_t i = 0;
    std::string s;
    if (!Unquote(text, i, s)) return false;
    v.type = kRegSz;
    v.data.assign(s.begin(), s.end());
    v.data.push_back(0);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = Trim(text.substr(6));
    if (!HexDigits(digits, 8)) return false;
    unsigned long n = std::strtoul(digits.c_str(), nullptr, 16);
    v.type = kRegDword;
    v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    v.type = kRegBinary;
    return ParseBytes(text.substr(4), v.data);
  }
  if (text.rfind("hex(", 0) == 0) {
    size_t close = text.find("):");
    if (close == std::string::npos || !HexDigits(text.substr(4, close - 4), 8)) return false;
    v.type = static_cast<uint32_t>(std::strtoul(text.c_str() + 4, nullptr, 16));
    return ParseBytes(text.substr(close + 2), v.data);
  }
  return false;
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  std::string o;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) o += ',';
    o += buf;
  }
  return o;
}

std::string FormatValue(const RegValue& v) {
  if (v.type == kRegSz) {
    std::string s(v.data.begin(), v.data.end());
    if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
    return Quote(s);
  }
  if (v.type == kRegDword && v.data.size() == 4) {
    char buf[32];
    uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return buf;
  }
  if (v.type == kRegBinary) return "hex:" + HexBytes(v.data);
  char kind[24];
  std::snprintf(kind, sizeof kind, "hex(%x):", v.type);
  return kind + HexBytes(v.data);
}

std::string FormatEntry(const std::string& name, const RegValue& v) {
  return (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatValue(v);
}

// Finds the sections and values among the lines.
void Index(Store& st) {
  st.sections.clear();
  Section* cur = nullptr;
  for (size_t i = 0; i < st.lines.size(); ++i) {
    std::string line = Trim(st.lines[i].text);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      auto e = line.rfind(']');
      if (e == std::string::npos) {
        cur = nullptr;
        continue;
      }
      st.sections.push_back({i, line.substr(1, e - 1), {}});
      cur = &st.sections.back();
      continue;
    }
    if (!cur || (line[0] != '"' && line[0] != '@')) continue;
    Entry entry;
    entry.first = i;
    entry.count = 1;
    // A line ending in '\' goes on in the next one.
    std::string whole = line;
    while (!whole.empty() && whole.back() == '\\' && entry.first + entry.count < st.lines.size()) {
      whole.pop_back();
      whole += Trim(st.lines[entry.first + entry.count].text);
      ++entry.count;
    }
    size_t at = 0;
    if (whole[0] == '@') {
      at = 1;
    } else if (!Unquote(whole, at, entry.name)) {
      continue;  // not a value line after all: kept as it is
    }
    while (at < whole.size() && (whole[at] == ' ' || whole[at] == '\t')) ++at;
    if (at >= whole.size() || whole[at] != '=') continue;
    RegValue v;
    if (ParseValue(whole.substr(at + 1), v)) entry.value = std::move(v);
    i = entry.first + entry.count - 1;
    cur->values.push_back(std::move(entry));
  }
}

// Which file a read saw: a save by anyone puts a new file in place, an edit in place moves its
// times. A missing file is all zeros.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};
FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// Reads the store; *id (when given) is the identity of the file as it was before the reading.
Store Load(const std::string& file, FileId* id = nullptr) {
  Store st;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) st.readable = false, st.why = std::strerror(errno);
    return st;
  }
  if (id) {
    struct stat now{};
    if (::fstat(fd, &now) != 0) {
      st.readable = false;
      st.why = std::strerror(errno);
      ::close(fd);
      return st;
    }
    *id = IdOf(now);
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      st.readable = false;
      st.why = std::strerror(errno);
      ::close(fd);
      return st;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Text in UTF-16 (as the system's own registry editor writes it) is nothing this store can read.
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    st.readable = false;
    st.why = "written in UTF-16";
    return st;
  }
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    Line line;
    if (nl == std::string::npos) {
      line.text = text.substr(at);
      at = text.size();
    } else {
      line.text = text.substr(at, nl - at);
      line.end = "\n";
      at = nl + 1;
    }
    if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = "\r\n";
    }
    st.lines.push_back(std::move(line));
  }
  if (!st.lines.empty() && !st.lines.front().end.empty()) st.end = st.lines.front().end;
  Index(st);
  return st;
}

bool Save(const std::string& file, const Store& st) {
  // The new file takes the old one's place only once it is whole on disk, with the old one's rights.
  struct stat old{};
  mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  std::string tmp = file + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text;
  for (auto& l : st.lines) text += l.text + l.end;
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

const Section* Find(const Store& st, const std::string& path) {
  for (auto& s : st.sections)
    if (SameName(s.path, path)) return &s;
  return nullptr;
}

// A .reg file may name a key in more than one section; imported, they make one key. Its sections
// in file order.
std::vector<const Section*> FindAll(const Store& st, const std::string& path) {
  std::vector<const Section*> all;
  for (auto& s : st.sections)
    if (SameName(s.path, path)) all.push_back(&s);
  return all;
}

// The entry of a value as an import leaves it: the last line that sets it, in whichever section.
const Entry* FindValue(const Store& st, const std::string& path, const std::string& name) {
  const Entry* found = nullptr;
  for (const Section* s : FindAll(st, path))
    for (auto& e : s->values)
      if (SameName(e.name, name)) found = &e;
  return found;
}

// The lines of every entry of a value, in every section of the key, last first, so that erasing
// them one after the other leaves the line numbers of the rest as they were.
std::vector<std::pair<size_t, size_t>> ValueLines(const Store& st, const std::string& path, const std::string& name) {
  std::vector<std::pair<size_t, size_t>> lines;
  for (const Section* s : FindAll(st, path))
    for (auto& e : s->values)
      if (SameName(e.name, name)) lines.push_back({e.first, e.count});
  std::sort(lines.rbegin(), lines.rend());
  return lines;
}

// Puts `texts` as new lines from line `at` on.
void InsertAt(Store& st, size_t at, const std::vector<std::string>& texts) {
  // A last line without a line end gets one before anything follows it.
  if (at == st.lines.size() && at > 0 && st.lines[at - 1].end.empty()) st.lines[at - 1].end = st.end;
  std::vector<Line> add;
  for (auto& t : texts) add.push_back({t, st.end});
  st.lines.insert(st.lines.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
}

// Appends a new section (and its first lines) at the end of the file.
void AppendSection(Store& st, const std::string& path, std::vector<std::string> texts) {
  texts.insert(texts.begin(), "[" + path + "]");
  if (st.lines.empty()) texts.insert(texts.begin(), {"; Caldrevo settings", ""});
  else texts.insert(texts.begin(), "");
  InsertAt(st, st.lines.size(), texts);
}

// Holds the store's file lock for one read or read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::string& file, bool exclusive) {
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The last store this process read or wrote, served again to readers while its file is unchanged
// (settings are read far more often than written: the table library reads one for each log line).
// A file changed within kRacy of its reading could change again with the same times (timestamps
// move in clock ticks, and a replaced file's inode number is free for the next new file), so such
// a reading is never served again; nor one older than kMaxAge, which bounds what any change the
// file's times miss (a clock stepped back, a network file system) can hide.
struct Cache {
  std::string file;
  FileId id;
  bool exists = false;
  bool trusted = false;
  std::chrono::steady_clock::time_point at;
  std::shared_ptr<const Store> store;
};
Cache gCache;  // under gLock
uint64_t gLoads = 0;  // under gLock
constexpr std::chrono::milliseconds kMaxAge{2000};
constexpr int64_t kRacyNs = 50'000'000;
// Times of whole seconds are taken for a file system that keeps no finer ones.
constexpr int64_t kRacyCoarseNs = 2'000'000'000;

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t WallNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

// Keeps what was read (at wall time readNs) when the store is whole.
void Remember(const std::string& file, bool exists, const FileId& id, int64_t readNs,
              std::shared_ptr<const Store> store) {
  gCache = {};
  if (!store->readable) return;
  const bool coarse = id.mtime.tv_nsec == 0 && id.ctime.tv_nsec == 0;
  const int64_t racy = coarse ? kRacyCoarseNs : kRacyNs;
  gCache.trusted = !exists || (readNs - Ns(id.mtime) > racy && readNs - Ns(id.ctime) > racy);
  gCache.file = file;
  gCache.id = id;
  gCache.exists = exists;
  gCache.at = std::chrono::steady_clock::now();
  gCache.store = std::move(store);
}

// Reads the store, lets `fn` change its lines and writes it back when `fn` says so. A file that is
// there but can't be read is reported and left alone.
template <class Fn>
bool Modify(Fn fn) {
  std::lock_guard<std::mutex> g(gLock);
  std::string file = RegistryFile();
  FileLock fl(file, true);
  Store st = Load(file);
  ++gLoads;
  // The file written now has times too fresh to serve it from memory (see Cache): the next
  // reader reads it once.
  gCache = {};
  if (!st.readable) {
    std::fprintf(stderr, "Settings file %s can't be read (%s): nothing was written to it.\n", file.c_str(),
                 st.why.c_str());
    return false;
  }
  if (!fn(st)) return false;
  return Save(file, st);
}

std::shared_ptr<const Store> Read() {
  std::lock_guard<std::mutex> g(gLock);
  std::string file = RegistryFile();
  if (gCache.store && gCache.trusted && gCache.file == file &&
      std::chrono::steady_clock::now() - gCache.at < kMaxAge) {
    struct stat now{};
    const bool exists = ::stat(file.c_str(), &now) == 0;
    if (exists == gCache.exists && (!exists || IdOf(now) == gCache.id)) return gCache.store;
  }
  FileLock fl(file, false);
  const int64_t readNs = WallNs();
  FileId id;
  auto st = std::make_shared<Store>(Load(file, &id));
  ++gLoads;
  const bool exists = !(id == FileId{});
  Remember(file, exists, id, readNs, st);
  return st;
}

}  // namespace

uint64_t RegistryFileReads() {
  std::lock_guard<std::mutex> g(gLock);
  return gLoads;
}

std::string RegistryFile() {
  if (auto f = Env("CALDREVO_REGISTRY"); !f.empty()) return f;
  return ConfigDir() + "/registry.ini";
}

bool RegKeyExists(RegRoot root, const std::string& key) {
  auto st = Read();
  return Find(*st, KeyPath(root, key)) != nullptr;
}

bool RegCreateKey(RegRoot root, const std::string& key) {
  return Modify([&](Store& st) {
    if (!Find(st, KeyPath(root, key))) AppendSection(st, KeyPath(root, key), {});
    return true;
  });
}

bool RegDeleteKey(RegRoot root, const std::string& key) {
  return Modify([&](Store& st) {
    std::vector<const Section*> all = FindAll(st, KeyPath(root, key));
    if (all.empty()) return false;
    // Each section's header and values go, the last section first so that the line numbers of
    // the others hold; comments and blank lines after a section's last value stay.
    for (auto s = all.rbegin(); s != all.rend(); ++s)
      st.lines.erase(st.lines.begin() + static_cast<std::ptrdiff_t>((*s)->header),
                     st.lines.begin() + static_cast<std::ptrdiff_t>((*s)->Last() + 1));
    return true;
  });
}

std::optional<RegValue> RegQuery(RegRoot root, const std::string& key, const std::string& name) {
  auto st = Read();
  const Entry* e = FindValue(*st, KeyPath(root, key), name);
  if (!e) return std::nullopt;
  return e->value;
}

bool RegSet(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
  return Modify([&](Store& st) {
    auto path = KeyPath(root, key);
    std::string text = FormatEntry(name, value);
    std::vector<const Section*> all = FindAll(st, path);
    if (all.empty()) {
      AppendSection(st, path, {text});
      return true;
    }
    // The line that is read is the one written; earlier ones of the name stay behind it unread.
    if (const Entry* e = FindValue(st, path, name)) {
      // The value's lines become one; the last keeps its line end.
      auto first = st.lines.begin() + static_cast<std::ptrdiff_t>(e->first);
      first->text = text;
      first->end = st.lines[e->first + e->count - 1].end;
      st.lines.erase(first + 1, first + static_cast<std::ptrdiff_t>(e->count));
      return true;
    }
    InsertAt(st, all.back()->Last() + 1, {text});
    return true;
  });
}

bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  return Modify([&](Store& st) {
    // Every line of the name goes: one left in another section would be read again.
    const auto lines = ValueLines(st, KeyPath(root, key), name);
    if (lines.empty()) return false;
    for (auto [first, count] : lines)
      st.lines.erase(st.lines.begin() + static_cast<std::ptrdiff_t>(first),
                     st.lines.begin() + static_cast<std::ptrdiff_t>(first + count));
    return true;
  });
}

bool RegGetString(RegRoot root, const std::string& key, const std::string& name, std::string& out) {
  auto v = RegQuery(root, key, name);
  if (!v || v->type != kRegSz) return false;
  out.assign(v->data.begin(), v->data.end());
  if (auto z = out.find('\0'); z != std::string::npos) out.resize(z);
  return true;
}

bool RegGetDword(RegRoot root, const std::string& key, const std::string& name, uint32_t& out) {
  auto v = RegQuery(root, key, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return false;
  out = v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (static_cast<uint32_t>(v->data[3]) << 24);
  return true;
}

bool RegSetString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) {
  RegValue v;
  v.type = kRegSz;
  v.data.assign(value.begin(), value.end());
  v.data.push_back(0);
  return RegSet(root, key, name, v);
}

bool RegSetDword(RegRoot root, const std::string& key, const std::string& name, uint32_t value) {
  RegValue v;
  v.type = kRegDword;
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  return RegSet(root, key, name, v);
}

}  // namespace host
