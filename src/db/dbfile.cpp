#include "db/dbfile.h"

#include "host/path.h"
#include "shell/amf.h"

#include <cstdio>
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

int DbOnFileTransfer(DbEvent* event) {
  auto* rec = reinterpret_cast<DbFileTransferRecord*>(event->arg);
  auto* status = DbEventStatus(event, kDbStatusWord4);
  int result = DB_FAILURE;
  if (rec && rec->buffer && rec->path) {
    const std::string path = host::ResolvePath(rec->path);
    FILE* f = nullptr;
    if (rec->write) {
      // Open without truncating, creating the file when it is missing, so that the block goes
      // where the caller said.
      f = std::fopen(path.c_str(), "rb+");
      if (!f) f = std::fopen(path.c_str(), "wb+");
    } else {
      f = std::fopen(path.c_str(), "rb");
    }
    if (f) {
      if (std::fseek(f, static_cast<long>(rec->offset), SEEK_SET) == 0) {
        size_t done = rec->write ? std::fwrite(rec->buffer, rec->size, 1, f) : std::fread(rec->buffer, rec->size, 1, f);
        if (done == 1) result = DB_SUCCESS;
      }
      if (std::fclose(f) != 0) result = DB_FAILURE;
    }
  }
  delete rec;
  DbSetStatus(status, result);
  return result;
}
