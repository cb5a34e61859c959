// Starting programs and opening web addresses, always with an argument vector and never through a
// shell, so that no text the game passes on can change what runs.
#pragma once
#include <string>
#include <vector>

namespace host {

// Starts `program` (resolved through the path layer) with the given arguments (argv[1..]).
// Returns the child's pid, or 0 when it could not be started. The child is not waited for.
int StartProgram(const std::string& program, const std::vector<std::string>& args);
// Waits for a child started by StartProgram; its exit status, or -1.
int WaitProgram(int pid);
// True for an address whose scheme is http or https (case ignored) and that holds no control
// characters; only such addresses are ever handed to the browser.
bool IsWebAddress(const std::string& url);
// Opens a web address in the user's browser ($CALDREVO_BROWSER, else xdg-open). Returns false,
// and opens nothing, for anything that is not an http or https address.
bool OpenUrl(const std::string& url);

}  // namespace host
