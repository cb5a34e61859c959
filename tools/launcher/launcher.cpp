// Stand-in for the network-play launcher: hands the account's name and password to the client
// through two atoms and starts the client with the "-NPW(first/second)" switch naming them. The
// account is the one its settings name ("LauncherUser", "LauncherPassword" under the client's key);
// the password never goes on a command line or into a log. It lives in the install folder's "tqn"
// folder, so the client is "../caldrevo" from here.
#include "host/atoms.h"
#include "host/dirs.h"
#include "host/path.h"
#include "host/process.h"
#include "host/registry.h"
#include "host/system.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kClientKey = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
// What the client's hand-off buffers hold: 32 bytes of name, 16 of password.
constexpr size_t kUserMax = 32;
constexpr size_t kPasswordMax = 16;

// The text's bytes as hexadecimal digits, the atom's form.
std::string Hex(const std::string& text) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : text) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The client, while it runs: a launcher stopped by a signal (a terminal's Ctrl+C, a script that
// ends the run) passes it on, so the client ends with it instead of running on by itself. The
// client reads the first as the window's close (it may ask first); a second one ends it.
volatile sig_atomic_t gClient = 0;
volatile sig_atomic_t gPassed = 0;

void PassOn(int sig) {
  if (gClient <= 0) return;
  ::kill(gClient, gPassed ? SIGKILL : sig);
  gPassed = 1;
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // Before the atoms: they live in the runtime folder, which the client must find the same.
  host::ProvideXdgRuntimeDir();
  std::string self = host::ProgramPath();
  std::string client = host::DirName(self) + "../caldrevo";
  std::string user, password;
  host::RegGetString(host::RegRoot::LocalMachine, kClientKey, "LauncherUser", user);
  host::RegGetString(host::RegRoot::LocalMachine, kClientKey, "LauncherPassword", password);
  if (user.empty() || password.empty() || user.size() > kUserMax || password.size() > kPasswordMax) {
    // Handed over empty: the client's login page then ends the client without logging in.
    std::fprintf(stderr, "QLM: the settings name no account (LauncherUser, LauncherPassword: at most %zu and %zu "
                 "characters): the client will not log in\n", kUserMax, kPasswordMax);
    Wipe(password);
    user.clear();
  }
  // An atom holds at least one byte: an empty value goes over as a zero byte.
  std::string userHex = user.empty() ? "00" : Hex(user), passwordHex = password.empty() ? "00" : Hex(password);
  Wipe(password);
  uint16_t first = host::GlobalAddAtom(userHex);
  uint16_t second = host::GlobalAddAtom(passwordHex);
  Wipe(passwordHex);
  if (!first || !second) {
    std::fprintf(stderr, "QLM: can't hand the login data over\n");
    host::GlobalDeleteAtom(first);
    host::GlobalDeleteAtom(second);
    return 1;
  }
  char handOff[32];
  std::snprintf(handOff, sizeof handOff, "-NPW(%x/%x)", first, second);
  std::vector<std::string> args{handOff};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int pid = host::StartProgram(client, args);
  gClient = pid;
  struct sigaction passOn {};
  passOn.sa_handler = PassOn;
  passOn.sa_flags = SA_RESTART;  // the wait for the client goes on after a signal passed on
  sigemptyset(&passOn.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &passOn, nullptr);
  if (!pid) {
    std::fprintf(stderr, "QLM: can't start %s\n", client.c_str());
    host::GlobalDeleteAtom(first);
    host::GlobalDeleteAtom(second);
    return 1;
  }
  return host::WaitProgram(pid);
}
