// Plain file access for the older data readers: a file record with a current position over the
// synchronous file layer, a folder scan and a sleep.
#pragma once
#include <cstdint>

struct OldFileRecord {
  int32_t file;
  int64_t position;
  int64_t size;
};

constexpr int kOldFilePriority = 100;
constexpr int kOldFileScanMax = 300;

int OldFile_OpenRead(const char* name, OldFileRecord** recordOut, int* secondOut, int64_t* sizeOut);
int OldFile_OpenWrite(const char* name, OldFileRecord** recordOut, int* secondOut, int64_t* sizeOut);
void OldFile_Close(OldFileRecord* record);
int64_t OldFile_Read(OldFileRecord* record, void* buffer, int64_t count);
int64_t OldFile_Write(OldFileRecord* record, const void* buffer, int64_t count);
int64_t OldFile_Seek(OldFileRecord* record, int64_t position);
// Names of the entries of a folder that are not folders; null at the end, or when the folder
// name does not fit the 300-character scan buffer.
const char* OldFile_FindFirst(const char* folder);
const char* OldFile_FindNext();
void OldFile_Sleep(uint32_t milliseconds);
