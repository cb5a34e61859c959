// The pack loader: loads a file and unpacks it in one step when it is packed.
#pragma once
#include <cstdint>

int FILE_unpacksize(const char* name);
int FILE_unpacksizequiet(const char* name);
void* FILE_loadpack(const char* name, uint32_t flags);
void* FILE_loadpackbody(const char* name, uint32_t flags);
int64_t FILE_loadpackat(const char* name, void* buffer, int64_t maximum);
int64_t FILE_loadpackatquiet(const char* name, void* buffer, int64_t maximum);
