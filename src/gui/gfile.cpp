/*
 * Reads and writes binary files through a C stream and resolves URLs. Open closes any earlier
 * stream, so one object can serve several files in turn; the reading, writing and sizing methods
 * share that stream and its position, and Load is built on GetSize, Seek and Read. The URL half
 * does not touch streams: GCombineURL cuts texts into components with Split, Resolve takes each
 * component from the reference or the base, and Recompose joins them again. Without a base,
 * GCombineURL checks the scheme and may append a slash.
 */
#include "gui/gfile.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "host/path.h"

GFile::GFile(const char* path, uint32_t mode) { Open(path, mode); }

GFile::~GFile() { Close(); }

const char* GFile::ModeString(uint32_t mode) {
  // GFILE_CREATE outranks the other flags: mode 4 gives "wb" and mode 5 gives "wb+", with or
  // without GFILE_WRITE.
  if (mode & GFILE_CREATE) return (mode & GFILE_READ) ? "wb+" : "wb";
  // GFILE_WRITE alone also gives "wb", so it empties an existing file. Mode 0 falls back to
  // reading.
  if (!(mode & GFILE_READ)) return (mode & GFILE_WRITE) ? "wb" : "rb";
  // "rb+" keeps the content but needs the file to exist; making a new one takes GFILE_CREATE.
  return (mode & GFILE_WRITE) ? "rb+" : "rb";
}

int GFile::Open(const char* path, uint32_t mode) {
  // This comes before the path check, so a failed Open leaves the object closed, not on its
  // previous file.
  Close();
  if (!path || !*path) return 0;
  mStream = std::fopen(host::ResolvePath(path).c_str(), ModeString(mode));
  return mStream ? 1 : 0;
}

int GFile::Close() {
  // Having no stream counts as success, so closing twice is harmless. The pointer is cleared even
  // when fclose fails, because the stream may not be used again either way.
  const int ok = !mStream || std::fclose(mStream) == 0;
  mStream = nullptr;
  return ok;
}

uint32_t GFile::GetSize() {
  if (!mStream) return 0;
  // The position is remembered and put back, so asking for the size between two reads does not
  // disturb them. A result of 0 can mean closed, failed or empty.
  const long here = std::ftell(mStream);
  if (here < 0 || std::fseek(mStream, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(mStream);
  std::fseek(mStream, here, SEEK_SET);
  if (end <= 0) return 0;
  return end > 0xFFFFFFFFL ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
}

int GFile::Seek(long offset, int origin) {
  if (!mStream) return 0;
  return std::fseek(mStream, offset, origin) == 0 ? 1 : 0;
}

int GFile::Read(void* buffer, uint32_t count) {
  if (!mStream || !buffer) return 0;
  // The whole count is one element, so a short read is a failure, even though some bytes may have
  // arrived and the position has moved. A count of 0 gives 0 as well.
  return std::fread(buffer, count, 1, mStream) == 1 ? 1 : 0;
}

int GFile::Write(const void* buffer, uint32_t count) {
  if (!mStream || !buffer) return 0;
  return std::fwrite(buffer, count, 1, mStream) == 1 ? 1 : 0;
}

GFile& GFile::Write(const GString& text) {
  const char* chars = text.GetText();
  const int32_t length = text.GetLength();
  if (chars && length > 0) Write(chars, static_cast<uint32_t>(length));
  return *this;
}

GFile& GFile::Write(const char* text) {
  if (text && *text) Write(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

GFile& GFile::Put(const void* bytes, size_t count) {
  if (mStream) std::fwrite(bytes, count, 1, mStream);
  return *this;
}

GFile& GFile::Get(void* bytes, size_t count) {
  // A short read clears the end and error marks so the stream stays usable; the target may then be
  // unchanged or partly filled.
  if (mStream && std::fread(bytes, count, 1, mStream) != 1) std::clearerr(mStream);
  return *this;
}

void* GFile::Load(uint32_t allocatorFlags) {
  if (!mStream) return nullptr;
  const uint32_t size = GetSize();
  // The size covers the whole file, so reading must start at its beginning wherever the position
  // stood. No terminating zero is added to the block.
  if (size == 0 || !Seek(0, SEEK_SET)) return nullptr;
  void* block = MEM_alloc("GFile::Load", size, allocatorFlags);
  if (!block) return nullptr;
  if (!Read(block, size)) {
    MEM_free(block);
    return nullptr;
  }
  return block;
}

// ---- URLs ----

namespace {

constexpr size_t kMaxUrl = 4096;

struct UrlParts {
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
  std::string scheme, authority, path, query, fragment;
};

// The split of RFC 3986, appendix B.
UrlParts Split(const std::string& s) {
  UrlParts u;
  size_t i = 0;
  // A colon ends a scheme only if it comes before any '/', '?' or '#': "a/b:c" is all path.
  size_t colon = s.find_first_of(":/?#");
  if (colon != std::string::npos && s[colon] == ':' && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool ok = true;
    for (size_t k = 1; k < colon; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[k]);
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') ok = false;
    }
    if (ok) {
      u.hasScheme = true;
      u.scheme = s.substr(0, colon);
      i = colon + 1;
    }
  }
  if (s.compare(i, 2, "//") == 0) {
    const size_t end = s.find_first_of("/?#", i + 2);
    u.hasAuthority = true;
    u.authority = s.substr(i + 2, (end == std::string::npos ? s.size() : end) - (i + 2));
    i = end == std::string::npos ? s.size() : end;
  }
  size_t end = s.find_first_of("?#", i);
  u.path = s.substr(i, (end == std::string::npos ? s.size() : end) - i);
  i = end == std::string::npos ? s.size() : end;
  if (i < s.size() && s[i] == '?') {
    end = s.find('#', i);
    u.hasQuery = true;
    u.query = s.substr(i + 1, (end == std::string::npos ? s.size() : end) - (i + 1));
    i = end == std::string::npos ? s.size() : end;
  }
  if (i < s.size() && s[i] == '#') {
    u.hasFragment = true;
    u.fragment = s.substr(i + 1);
  }
  return u;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) in.erase(0, 3);
    else if (in.compare(0, 2, "./") == 0) in.erase(0, 2);
    else if (in.compare(0, 3, "/./") == 0) in.erase(0, 2);
    else if (in == "/.") in = "/";
    else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      // Takes back the last segment written: "/a/b/../c" becomes "/a/c". With nothing left to take
      // back the ".." just vanishes, so "/../x" gives "/x".
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

std::string Merge(const UrlParts& base, const std::string& path) {
  if (base.hasAuthority && base.path.empty()) return "/" + path;
  // The path replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c".
  const size_t slash = base.path.rfind('/');
  return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

std::string Recompose(const UrlParts& t) {
  std::string r;
  if (t.hasScheme) r += t.scheme + ":";
  if (t.hasAuthority) r += "//" + t.authority;
  r += t.path;
  if (t.hasQuery) r += "?" + t.query;
  if (t.hasFragment) r += "#" + t.fragment;
  return r;
}

// RFC 3986, section 5.2.2 (strict: a reference's scheme is never dropped).
bool Resolve(const std::string& reference, const std::string& baseText, std::string& out) {
  const UrlParts r = Split(reference);
  const UrlParts base = Split(baseText);
  if (!base.hasScheme) return false;
  UrlParts t;
  if (r.hasScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = base.path;
        t.hasQuery = r.hasQuery ? true : base.hasQuery;
        t.query = r.hasQuery ? r.query : base.query;
      } else {
        t.path = r.path[0] == '/' ? RemoveDotSegments(r.path) : RemoveDotSegments(Merge(base, r.path));
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = base.hasAuthority;
      t.authority = base.authority;
    }
    t.hasScheme = true;
    t.scheme = base.scheme;
  }
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  out = Recompose(t);
  return true;
}

}  // namespace

GString GCombineURL(const GString& url, const GString& base) {
  GString result;
  const char* u = url.GetText();
  if (!u || url.GetLength() == 0) return result;
  const char* b = base.GetText();
  // The cast also turns a negative length into a huge one, which is refused here.
  if (static_cast<size_t>(url.GetLength()) > kMaxUrl || static_cast<size_t>(base.GetLength()) > kMaxUrl) return result;
  if (b && base.GetLength() > 0) {
    std::string combined;
    // The resolved URL must fit the same 4096-character limit as its parts.
    if (Resolve(u, b, combined) && combined.size() < kMaxUrl) result.Assign(combined.c_str());
    return result;
  }
  const std::string text(u);
  const UrlParts parts = Split(text);
  if (!parts.hasScheme) return result;
  // https resolves as http does: a default page served over it must be fetched as well.
  const char* scheme = parts.scheme.c_str();
  if (strcasecmp(scheme, "http") != 0 && strcasecmp(scheme, "https") != 0 && strcasecmp(scheme, "file") != 0)
    return result;
  const size_t lastSlash = text.rfind('/');
  const size_t lastDot = text.rfind('.');
  const bool looksLikeFile = lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash);
  if (parts.hasQuery || parts.hasFragment || looksLikeFile || text.back() == '/') {
    result.Assign(u);
  } else {
    result.Assign((text + "/").c_str());
  }
  return result;
}
