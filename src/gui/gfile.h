// A thin wrapper over a C stream with the toolkit's mode flags, and URL resolution.
#pragma once
#include <cstdint>
#include <cstdio>

#include "gui/gstring.h"

enum : uint32_t {
  GFILE_READ = 1,
  GFILE_WRITE = 2,
  GFILE_CREATE = 4,  // create or truncate
};

class GFile : public GObject {
 public:
  GFile() = default;
  GFile(const char* path, uint32_t mode);
  GFile(const GFile&) = delete;
  GFile& operator=(const GFile&) = delete;
  ~GFile() override;

  // The C run time's mode text for the flags, always binary.
  static const char* ModeString(uint32_t mode);

  int Open(const char* path, uint32_t mode);
  // 0 when what was written could not be stored (it may show only now, as the buffer goes out).
  int Close();
  bool IsOpen() const { return mStream != nullptr; }
  uint32_t GetSize();
  int Seek(long offset, int origin);
  int Read(void* buffer, uint32_t count);
  int Write(const void* buffer, uint32_t count);
  GFile& Write(const GString& text);
  GFile& Write(const char* text);
  // Raw little-endian values, as the processor stores them.
  GFile& operator<<(int32_t v) { return Put(&v, sizeof v); }
  GFile& operator<<(uint32_t v) { return Put(&v, sizeof v); }
  GFile& operator<<(float v) { return Put(&v, sizeof v); }
  GFile& operator<<(int16_t v) { return Put(&v, sizeof v); }
  GFile& operator<<(int64_t v) { return Put(&v, sizeof v); }
  GFile& operator>>(int32_t& v) { return Get(&v, sizeof v); }
  GFile& operator>>(uint32_t& v) { return Get(&v, sizeof v); }
  GFile& operator>>(float& v) { return Get(&v, sizeof v); }
  GFile& operator>>(int16_t& v) { return Get(&v, sizeof v); }
  GFile& operator>>(int64_t& v) { return Get(&v, sizeof v); }
  // The whole file in a new block taken with exactly these allocator flags (free it with
  // MEM_free); null for an empty or unreadable file.
  void* Load(uint32_t allocatorFlags);

 private:
  GFile& Put(const void* bytes, size_t count);
  GFile& Get(void* bytes, size_t count);
  std::FILE* mStream = nullptr;
};

// Resolves url against base (RFC 3986, section 5.2). Without a base, an http, https or file URL
// that looks like a bare host or folder gets a trailing '/'. Failures give a string without text.
GString GCombineURL(const GString& url, const GString& base);
