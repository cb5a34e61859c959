#include "shell/krvpc.h"
int WinMain(const std::vector<std::string>&) { return 0; }
