#pragma once
#include <string>
#include <vector>
// The client's entry: args are the command-line words after the program name.
int WinMain(const std::vector<std::string>& args);
