// Blocks of the race's cache files read and written on the database thread (event 719), so that
// the caller's loop goes on while it polls the status word.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbstatus.h"

struct DbFileTransferRecord {
  uint8_t write;  // 0 read, else write
  void* buffer;
  uint32_t size;
  const char* path;
  uint32_t offset;
};

// Nothing happens for a null status word; a size of 0 answers 1 at once. Otherwise status := 2
// and the transfer is posted; the word ends with 1 when the whole block was moved, 3 when it was
// not or the file cannot be opened. A write lands at `offset`. The buffer and the path must stay
// valid until the word changes. Returns 1, or 3 when nothing could be posted.
int DbFileTransfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset,
                   DbStatusWord* status);

int DbOnFileTransfer(DbEvent* event);  // 719
