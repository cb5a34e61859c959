// The connection key from the settings store, as the client reads it.
#pragma once
#include <cstdint>

namespace dbs {
// The first 16 bytes of "DBConnectionKey"; false when it is missing or unusable.
bool LoadKey(uint8_t key[16]);
}  // namespace dbs
