// Named system-wide mutexes, as the single-instance guards use them: a lock file in the user's
// runtime folder held with flock for as long as the handle is open.
#pragma once
#include <string>

namespace host {

// Opaque handle; 0 is none.
using MutexHandle = long;

// True when another holder (any process) has the named mutex open.
bool NamedMutexHeld(const std::string& name);
// Opens (creating) the named mutex and holds it; 0 when the lock file can't be made or another
// process holds it.
MutexHandle CreateNamedMutex(const std::string& name);
void CloseNamedMutex(MutexHandle handle);
// The lock file that stands for a name (characters outside [A-Za-z0-9._-] become '_').
std::string NamedMutexFile(const std::string& name);

}  // namespace host
