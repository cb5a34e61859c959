// Profile-format settings files ("[section]" lines and "key=value" lines), read and written the
// way the game's ini files have always been: sections and keys without regard to case, blanks
// around keys and values dropped, a value in matching quotes taken without them.
// Every whole-file access of the game's ini and text files goes through ReadWholeFile and
// WriteWholeFile. They use stdio rather than the platform's whole-file calls: options.ini is read
// before the platform starts its file system (those calls end the process without it) and its
// memory manager (without it a file that exists loads as none).
#pragma once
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

}  // namespace profile
