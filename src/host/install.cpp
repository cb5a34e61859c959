/*
 * Reads the install folder from the machine-wide registry and trims all trailing slashes, so
 * "C:\Games\" comes back as "C:\Games".
 */
#include "host/install.h"

#include "host/registry.h"

namespace host {

bool InstallFolder(std::string& folder) {
  folder.clear();
  if (!RegKeyExists(RegRoot::LocalMachine, kAppPathsKey) ||
      !RegGetString(RegRoot::LocalMachine, kAppPathsKey, "Path", folder))
    return false;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return true;
}

}  // namespace host
