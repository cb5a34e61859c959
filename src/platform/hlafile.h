// Asynchronous whole-file requests: a load, a load into the caller's buffer, or a read of an open
// file runs as a chain of file-system operations (open, size, reads of 8192 bytes, close), each
// queued from the completion of the one before, while the caller carries on.
#pragma once
#include <cstdint>

constexpr int kAsyncMaxRequests = 256;
constexpr int64_t kAsyncPiece = 8192;
constexpr int kAsyncPriority = 100;
constexpr int kAsyncChainPriority = 99;

using AsyncCallback = void (*)(uint32_t request);

void ASYNCFILE_init(int count, uint32_t flags);
void ASYNCFILE_shutdown();
uint32_t ASYNCFILE_load(const char* name, uint32_t flags);
uint32_t ASYNCFILE_loadat(const char* name, void* buffer, int64_t maximum);
uint32_t ASYNCFILE_read(int32_t file, int64_t position, void* buffer, int64_t count);
void ASYNCFILE_setcallback(uint32_t request, AsyncCallback callback);
int ASYNCFILE_isdone(uint32_t request);
int ASYNCFILE_cancel(uint32_t request);
int ASYNCFILE_release(uint32_t request, void** bufferOut, int64_t* countOut);
// Blocks in the pool (0 before ASYNCFILE_init).
int ASYNCFILE_count();
