// Connection keys are kept in the settings as hexadecimal text (spaces, ':' and '-' allowed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace commlib {
// Decodes into out (at most capacity bytes); false on a character that is not a digit, an odd
// digit count or more bytes than fit. *length gets the byte count.
bool ParseHexKey(const std::string& text, uint8_t* out, size_t capacity, size_t* length);
}  // namespace commlib
