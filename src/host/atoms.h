// Global atoms as the launcher hand-off uses them: small named texts another process can create
// and the client reads once and deletes. Each atom is a file readable only by the user in the
// runtime folder's "atoms" folder; ids run 0xC000..0xFFFF as they always have.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Creates an atom holding `text` (at most 255 characters); its id, or 0 on failure.
uint16_t GlobalAddAtom(const std::string& text);
// Copies the atom's text into buffer (at most size-1 characters and a zero); the length copied,
// 0 when the atom does not exist.
unsigned GlobalGetAtomName(uint16_t id, char* buffer, unsigned size);
// Deletes the atom; 0 on success (as the system call answers), the id when it did not exist.
uint16_t GlobalDeleteAtom(uint16_t id);

}  // namespace host
