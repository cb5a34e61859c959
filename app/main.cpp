// caldrevo: the game client.
#include "host/dirs.h"
#include "game/krvpc.h"

#include <string>
#include <vector>

// Calls ProvideXdgRuntimeDir before WinMain, which gets the arguments without the program name.
int main(int argc, char** argv) {
  host::ProvideXdgRuntimeDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  return WinMain(args);
}
