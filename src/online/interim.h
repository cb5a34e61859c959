// What the front end reads of the chat before the chat module exists.
#pragma once
#include <cstdint>
#include <string>

// A line in a chat channel's list (channel 0: the main chat). Until the chat exists the texts
// are kept (the newest 32), so that what reached the chat can be seen.
void Chat_AddLine(int channel, int kind, const char* sender, const char* text);
int Chat_LineCount();
std::string Chat_LineAt(int index);  // 0 the oldest kept; empty outside
