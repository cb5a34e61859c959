// Stand-in for the network-play launcher: hands the login data to the client through two atoms
// and starts the client with the "-NPW(first/second)" switch naming them. It lives in the
// install folder's "tqn" folder, so the client is "../caldrevo" from here.
#include "host/atoms.h"
#include "host/dirs.h"
#include "host/path.h"
#include "host/process.h"
#include "host/system.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string RandomHex(int bytes) {
  std::random_device rd;
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < bytes; ++i) {
    unsigned b = rd() & 0xFF;
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the atoms: they live in the runtime folder, which the client must find the same.
  host::ProvideXdgRuntimeDir();
  std::string self = host::ProgramPath();
  std::string client = host::DirName(self) + "../caldrevo";
  // The login data is the launcher's own business; the client passes it on to the login.
  uint16_t first = host::GlobalAddAtom(RandomHex(32));
  uint16_t second = host::GlobalAddAtom(RandomHex(16));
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
  if (!pid) {
    std::fprintf(stderr, "QLM: can't start %s\n", client.c_str());
    host::GlobalDeleteAtom(first);
    host::GlobalDeleteAtom(second);
    return 1;
  }
  return host::WaitProgram(pid);
}
