// Profile-format settings files ("[section]" lines and "key=value" lines): the one reader and
// writer of the game's ini files. Sections and keys are found without regard to case, the first
// of repeated keys wins, blanks around keys and values are dropped and a value in matching quotes
// is taken without them, as the Windows profile functions do.
// Every whole-file access of the game's ini and text files goes through ReadWholeFile and
// WriteWholeFile. They use stdio rather than the platform's whole-file calls: options.ini is read
// before the platform starts its file system (those calls end the process without it) and its
// memory manager (without it a file that exists loads as none).
// The lookups by path (GetString, GetInt) keep each file parsed in a cache, checked against the
// file's size and modification time on every lookup, so that modules reading many keys of one
// file (a track's info.ini, its environment files) parse it once. They may be called from any
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace profile {

// Reads a whole file; false when it can't be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);
// Writes a whole file through a temporary file beside it that is renamed over the old one, so a
// failed write leaves the old file as it was.
bool WriteWholeFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);

class Document {
 public:
  void Parse(const std::string& text);
  std::string Text() const;  // CR LF line ends, a blank line before every section but the first

  // True and the value when the key exists (the value may be empty).
  bool Get(const std::string& section, const std::string& key, std::string& value) const;
  // Sets the key, adding the section and key at the end when they are missing.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  bool HasSection(const std::string& section) const;
  // The sections' names in file order (a reader of numbered sections bounds its count by them).
  std::vector<std::string> SectionNames() const;
  void RemoveSection(const std::string& section);

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* Find(const std::string& name);
  const Section* Find(const std::string& name) const;
  std::vector<Section> sections_;
};

// The parsed file, from the cache; null when the file does not exist or can't be read.
std::shared_ptr<const Document> Load(const std::string& path);
// The private-profile string lookup: copies the key's value, or `fallback` (trailing blanks
// dropped) when the file, the section or the key is missing, into `out`, cut to size - 1
// characters and terminated; returns the number of characters copied. An existing key with an
// empty value gives "", not the fallback.
size_t GetString(const std::string& path, const char* section, const char* key, const char* fallback, char* out,
                 size_t size);
// The private-profile integer lookup: `fallback` when the key is missing or empty; otherwise the
// value's leading number (an optional sign, then decimal digits, or hexadecimal after "0x"), 0
// when it starts with none.
int32_t GetInt(const std::string& path, const char* section, const char* key, int32_t fallback);
// Empties the cache (a test that rewrites files faster than their times change).
void ClearCache();

}  // namespace profile
