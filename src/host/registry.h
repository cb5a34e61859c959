// The settings store that stands in for the system registry: one INI-like file in .reg syntax
// ("[ROOT\key\path]" sections, "name"=value lines), keyed by the same key paths the game uses.
// Key paths and value names compare without regard to case, as they always have. A key named in
// several sections is one key, as importing the file makes it: of two lines setting one value,
// the later stands. Readers are served from memory while the file is unchanged; a save by another
// process is seen by the next read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot };

enum RegType : uint32_t { kRegSz = 1, kRegBinary = 3, kRegDword = 4 };

struct RegValue {
  uint32_t type = kRegSz;
  std::vector<uint8_t> data;  // REG_SZ includes its terminating zero byte
};

// The store's file: $CALDREVO_REGISTRY when set, else registry.ini in the config folder.
std::string RegistryFile();
// How often this process has read the store's file (a reader served from memory reads none).
uint64_t RegistryFileReads();

bool RegKeyExists(RegRoot root, const std::string& key);
bool RegCreateKey(RegRoot root, const std::string& key);
bool RegDeleteKey(RegRoot root, const std::string& key);

std::optional<RegValue> RegQuery(RegRoot root, const std::string& key, const std::string& name);
bool RegSet(RegRoot root, const std::string& key, const std::string& name, const RegValue& value);
bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name);

// Typed helpers. The getters fail when the key or value is missing or has another type.
bool RegGetString(RegRoot root, const std::string& key, const std::string& name, std::string& out);
bool RegGetDword(RegRoot root, const std::string& key, const std::string& name, uint32_t& out);
bool RegSetString(RegRoot root, const std::string& key, const std::string& name, const std::string& value);
bool RegSetDword(RegRoot root, const std::string& key, const std::string& name, uint32_t value);

}  // namespace host
