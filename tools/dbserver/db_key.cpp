/*
 * Turns hex text from the registry into the connection key by way of a stack buffer, then wipes
 * both.
 */
#include "db_key.h"

#include <cstring>
#include <string>

#include "commlib/hexkey.h"
#include "host/registry.h"

namespace dbs {

bool LoadKey(uint8_t key[16]) {
  std::string text;
  if (!host::RegGetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0",
                          "DBConnectionKey", text))
    return false;
  uint8_t block[256];
  size_t n = 0;
  const bool ok = commlib::ParseHexKey(text, block, sizeof block, &n) && n >= 16;
  // On failure the caller's key stays untouched.
  if (ok) std::memcpy(key, block, 16);
  // explicit_bzero, since a plain memset of buffers about to die may be optimised away.
  explicit_bzero(block, sizeof block);
  explicit_bzero(text.data(), text.size());
  return ok;
}

}  // namespace dbs
