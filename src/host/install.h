// Where the client is installed, as its installer records it: the value "Path" of the program's
// App Paths key. The client's data, its helper libraries and the login's public key are found
// from there, never from the current folder or a search path.
#pragma once
#include <string>

namespace host {

inline constexpr const char* kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\quelm.exe";

// The recorded folder without a trailing separator; false (and "") when none is recorded.
bool InstallFolder(std::string& folder);

}  // namespace host
