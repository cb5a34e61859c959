#include "db/dbfile.h"

#include "host/path.h"
#include "shell/amf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

AMF_MODULE();

int DbFileTransfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (size == 0) {
    DbSetStatus(status, DB_SUCCESS);
    return DB_SUCCESS;
  }
  auto* rec = new (std::nothrow) DbFileTransferRecord{static_cast<uint8_t>(write ? 1 : 0), buffer, size, path, offset};
  if (!rec) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DbEvent ev{719, reinterpret_cast<intptr_t>(rec), 0, reinterpret_cast<intptr_t>(status), 0};
  DbSetStatus(status, DB_TASK_EXECUTING);
  if (DbPostEvent(ev, kDbStatusWord4, [](intptr_t arg) { delete reinterpret_cast<DbFileTransferRecord*>(arg); }) !=
      DB_SUCCESS) {
    delete rec;
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

namespace {

// The whole block at the offset, through the descriptor (no stdio buffer: a block is written once,
// whole, and a replay's chunk is 110 KB); false on an error or a short read at the file's end.
bool MoveBlock(int fd, bool write, uint8_t* buffer, uint32_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = write ? ::pwrite(fd, buffer, size, offset) : ::pread(fd, buffer, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<uint32_t>(n);
    offset += n;
  }
  return true;
}

// The file of a transfer. The path as given (separators made ours) is tried first: the file is
// there under that name for every chunk of a replay after the first, and the name's resolution
// without regard to case would look the path up once more on each (a system call as dear as a
// tenth of the chunk's write). Only a name not found so is resolved, and a write then opens
// without truncating, creating the file when it is missing, so that the block goes where the
// caller said.
int OpenForTransfer(const char* name, bool write) {
  const std::string given = host::NormalisePath(name);
  int fd = ::open(given.c_str(), write ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  const std::string path = host::ResolvePath(name);
  fd = write ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

int DbOnFileTransfer(DbEvent* event) {
  auto* rec = reinterpret_cast<DbFileTransferRecord*>(event->arg);
  auto* status = DbEventStatus(event, kDbStatusWord4);
  int result = DB_FAILURE;
  if (rec && rec->buffer && rec->path) {
    const int fd = OpenForTransfer(rec->path, rec->write != 0);
    if (fd >= 0) {
      if (MoveBlock(fd, rec->write != 0, static_cast<uint8_t*>(rec->buffer), rec->size, rec->offset))
        result = DB_SUCCESS;
      if (::close(fd) != 0) result = DB_FAILURE;
    }
  }
  delete rec;
  DbSetStatus(status, result);
  return result;
}
