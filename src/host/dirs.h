// Per-user folders of the client on this machine.
#pragma once
#include <string>

namespace host {

// $CALDREVO_CONFIG_DIR, else $XDG_CONFIG_HOME/caldrevo, else ~/.config/caldrevo. Created 0700.
std::string ConfigDir();
// $CALDREVO_RUNTIME_DIR, else $XDG_RUNTIME_DIR/caldrevo, else /tmp/caldrevo-<uid>. Created 0700.
// Holds the single-instance locks and the launcher hand-off. "" when the /tmp folder is refused
// (see PrivateRuntimeFolder); RuntimeDirProblem then says why.
std::string RuntimeDir();
// <base>/caldrevo-<uid>, made 0700 when missing; "" when what stands there is a link, not a
// folder, another user's, or open to group or others. The refusal is said once on stderr.
std::string PrivateRuntimeFolder(const std::string& base);
// Why the last fallback folder was refused; "" when it was taken.
std::string RuntimeDirProblem();
// The user's desktop folder: XDG_DESKTOP_DIR of the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs,
// else ~/.config/user-dirs.dirs), else ~/Desktop; "" when the folder named does not exist.
std::string DesktopDir();
// When $XDG_RUNTIME_DIR is unset (a root shell, a container), sets it, and $CALDREVO_RUNTIME_DIR
// for the programs this one starts, to the runtime folder above, so that SDL and the libraries
// under it find the folder they expect. Call it first thing, before SDL starts. Leaves both alone
// when that folder is not the user's own; true when $XDG_RUNTIME_DIR is set afterwards.
bool ProvideXdgRuntimeDir();
// Creates a folder (and its parents) readable only by the user; true when it exists afterwards.
bool MakePrivateDir(const std::string& path);
// Value of an environment variable, or "" when unset.
std::string Env(const char* name);

}  // namespace host
