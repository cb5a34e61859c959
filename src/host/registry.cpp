#include "host/registry.h"

#include "host/dirs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

struct Entry {
  std::string name;  // "" is the key's default value
  RegValue value;
};
struct Section {
  std::string path;  // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
  std::vector<Entry> values;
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

bool ParseValue(const std::string& text, RegValue& v) {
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
    char* end = nullptr;
    unsigned long n = std::strtoul(text.c_str() + 6, &end, 16);
    if (end == text.c_str() + 6) return false;
    v.type = kRegDword;
    v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    v.type = kRegBinary;
    v.data.clear();
    std::stringstream ss(text.substr(4));
    std::string byte;
    while (std::getline(ss, byte, ',')) {
      if (byte.empty()) continue;
      v.data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    }
    return true;
  }
  return false;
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
  std::string o = "hex:";
  char buf[4];
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
    if (i) o += ',';
    o += buf;
  }
  return o;
}

std::vector<Section> Load(const std::string& file) {
  std::vector<Section> out;
  std::ifstream in(file);
  std::string line;
  Section* cur = nullptr;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == ';' || line[b] == '#') continue;
    line = line.substr(b);
    if (line[0] == '[') {
      auto e = line.rfind(']');
      if (e == std::string::npos) { cur = nullptr; continue; }
      out.push_back({line.substr(1, e - 1), {}});
      cur = &out.back();
      continue;
    }
    if (!cur) continue;
    std::string name;
    size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else if (!Unquote(line, i, name)) {
      continue;  // a malformed line is skipped, the rest of the store still reads
    }
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    RegValue v;
    if (ParseValue(line.substr(i), v)) cur->values.push_back({name, std::move(v)});
  }
  return out;
}

bool Save(const std::string& file, const std::vector<Section>& secs) {
  std::string tmp = file + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::string text = "; Caldrevo settings\n";
  for (auto& s : secs) {
    text += "\n[" + s.path + "]\n";
    for (auto& e : s.values)
      text += (e.name.empty() ? std::string("@") : Quote(e.name)) + "=" + FormatValue(e.value) + "\n";
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

Section* Find(std::vector<Section>& secs, const std::string& path) {
  for (auto& s : secs)
    if (SameName(s.path, path)) return &s;
  return nullptr;
}

// Holds the store's file lock for one read or read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::string& file, bool exclusive) {
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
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

template <class Fn>
bool Modify(Fn fn) {
  std::lock_guard<std::mutex> g(gLock);
  std::string file = RegistryFile();
  FileLock fl(file, true);
  auto secs = Load(file);
  if (!fn(secs)) return false;
  return Save(file, secs);
}

}  // namespace

std::string RegistryFile() {
  if (auto f = Env("CALDREVO_REGISTRY"); !f.empty()) return f;
  return ConfigDir() + "/registry.ini";
}

bool RegKeyExists(RegRoot root, const std::string& key) {
  std::lock_guard<std::mutex> g(gLock);
  std::string file = RegistryFile();
  FileLock fl(file, false);
  auto secs = Load(file);
  return Find(secs, KeyPath(root, key)) != nullptr;
}

bool RegCreateKey(RegRoot root, const std::string& key) {
  return Modify([&](std::vector<Section>& secs) {
    if (!Find(secs, KeyPath(root, key))) secs.push_back({KeyPath(root, key), {}});
    return true;
  });
}

bool RegDeleteKey(RegRoot root, const std::string& key) {
  return Modify([&](std::vector<Section>& secs) {
    auto path = KeyPath(root, key);
    auto n = secs.size();
    secs.erase(std::remove_if(secs.begin(), secs.end(), [&](const Section& s) { return SameName(s.path, path); }),
               secs.end());
    return secs.size() != n;
  });
}

std::optional<RegValue> RegQuery(RegRoot root, const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> g(gLock);
  std::string file = RegistryFile();
  FileLock fl(file, false);
  auto secs = Load(file);
  Section* s = Find(secs, KeyPath(root, key));
  if (!s) return std::nullopt;
  for (auto& e : s->values)
    if (SameName(e.name, name)) return e.value;
  return std::nullopt;
}

bool RegSet(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
  return Modify([&](std::vector<Section>& secs) {
    auto path = KeyPath(root, key);
    Section* s = Find(secs, path);
    if (!s) {
      secs.push_back({path, {}});
      s = &secs.back();
    }
    for (auto& e : s->values)
      if (SameName(e.name, name)) {
        e.value = value;
        return true;
      }
    s->values.push_back({name, value});
    return true;
  });
}

bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  return Modify([&](std::vector<Section>& secs) {
    Section* s = Find(secs, KeyPath(root, key));
    if (!s) return false;
    auto n = s->values.size();
    s->values.erase(std::remove_if(s->values.begin(), s->values.end(),
                                   [&](const Entry& e) { return SameName(e.name, name); }),
                    s->values.end());
    return s->values.size() != n;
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
