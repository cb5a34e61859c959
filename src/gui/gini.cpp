/*
 * Turns INI text into sections of key and value entries, writes them back, and shares description
 * files through a cache with use counts. Parse cuts the text at lines that start with '[' and
 * hands each body to ParseSection, which stores its entries through SetKey. A description file is
 * looked up in the archive first and then as a loose file in the description folder. The folder,
 * the archive and the cache are globals of this unit, so the path and archive must be set before a
 * file is acquired, and Acquire gives null until GDescriptionCacheStartup has run.
 */
#include "gui/gini.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "gui/gfile.h"
#include "gui/gtext.h"
#include "host/path.h"
#include "platform/locatbig.h"

namespace {

// Bytes of a line past this limit are dropped, not carried into a next line, because the parser
// goes on from the real line end.
constexpr size_t kMaxLine = 1023;

// Line ends count as blank too, so skipping blanks crosses empty lines. A zero byte does not, and
// stops the skip.
bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Stops on the line-end character, not behind it; callers rely on SkipBlanks to step over it.
const char* SkipLine(const char* p, const char* end) {
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

// From inside a line: the next line whose first non-blank character is '[', or end.
const char* NextSectionLine(const char* p, const char* end) {
  for (;;) {
    // The line p stands in is passed over even if it starts with '[', so a caller standing on a
    // section line gets the following one.
    p = SkipBlanks(SkipLine(p, end), end);
    if (p >= end || *p == '[') return p < end ? p : end;
  }
}

}  // namespace

// ---- GIniSection ----

GIniEntry* GIniSection::FindKey(const char* key) const {
  // With duplicate keys the entry of the lowest index wins.
  for (uint32_t i = 0; i < mEntries.GetCount(); ++i) {
    GIniEntry* e = GetEntry(i);
    if (e && e->mKey.EqualsText(key)) return e;
  }
  return nullptr;
}

GIniEntry* GIniSection::SetKey(const char* key, const char* value, uint32_t flags) {
  if (!key) return nullptr;
  // Without bit 0 an equal key gets a second entry, and FindKey keeps returning the one of lower
  // index.
  if (flags & 1) {
    if (GIniEntry* e = FindKey(key)) {
      e->mValue.Assign(value ? value : "");
      return e;
    }
  }
  auto* e = new GIniEntry(key, value ? value : "");
  if (!e) return nullptr;
  // Once added, the entry belongs to the container, which deletes it through GDeleteObject; after
  // a failed Add it is still ours to delete.
  if (mEntries.Add(e, GDeleteObject) != GERR_NONE) {
    delete e;
    return nullptr;
  }
  return e;
}

void GIniSection::RemoveKey(const char* key) {
  // Takes out one entry per call, so a duplicate key needs further calls.
  if (GIniEntry* e = FindKey(key)) mEntries.Remove(e);
}

// ---- GIniFile ----

GIniFile::GIniFile(const char* folder, const char* name) : mName(name), mFolder(folder) {}

GIniFile::~GIniFile() {
  // The mark is set only through SetChanged: adding, removing or parsing does not set it, so
  // whoever edits the file must. The sections still exist here, since members are destroyed after
  // this body.
  if (mChanged) Save();
}

// Folder and name are joined without a separator, so the folder must end in one: "data/" and
// "a.ini" give "data/a.ini", but "data" gives "dataa.ini".
GString GIniFile::GetFullPath() const {
  GString path(mFolder);
  if (path.IsEmpty()) path.Assign("");
  path += mName;
  return path;
}

GIniSection* GIniFile::FindSection(const char* name) const {
  for (uint32_t i = 0; i < mSections.GetCount(); ++i) {
    GIniSection* s = GetSection(i);
    if (s && s->GetName().EqualsText(name)) return s;
  }
  return nullptr;
}

GIniSection* GIniFile::AddSection(const char* name, uint32_t flags) {
  if (!name) return nullptr;
  if (flags & 1) {
    if (GIniSection* s = FindSection(name)) return s;
  }
  auto* s = new GIniSection(name);
  if (!s) return nullptr;
  if (mSections.Add(s, GDeleteObject) != GERR_NONE) {
    delete s;
    return nullptr;
  }
  return s;
}

void GIniFile::RemoveSection(const char* name) {
  // The section is deleted with its entries, so pointers to it or to them are dead afterwards.
  if (GIniSection* s = FindSection(name)) mSections.Remove(s);
}

void GIniFile::RemoveAllSections() { mSections.RemoveAll(); }

int GIniFile::IsReadOnly() const {
  const GString path = GetFullPath();
  if (path.GetLength() == 0) return 1;
  // A file that does not exist yet counts as writable, which lets Save create it.
  if (FILE_exists(path.GetText()) && access(host::ResolvePath(path.GetText()).c_str(), W_OK) != 0) return 1;
  return 0;
}

int GIniFile::Save() {
  if (IsReadOnly()) return 0;
  const GString path = GetFullPath();
  GFile file(path.GetText(), GFILE_WRITE | GFILE_CREATE);
  // A file that cannot be written keeps its changed mark, so its contents are not lost.
  if (!file.IsOpen()) return 0;
  bool ok = true;
  auto put = [&](const char* text, int32_t length) {
    // Write stands before "&& ok" so that it still runs after an earlier failure, while ok stays
    // false once it was false.
    if (length > 0) ok = file.Write(text, static_cast<uint32_t>(length)) && ok;
  };
  auto putString = [&](const GString& s) { put(s.GetText(), s.GetText() ? s.GetLength() : 0); };
  // A section A with the entry x=1 comes out as the line [A], the line x=1 and two empty lines,
  // each ended by CR LF.
  for (uint32_t i = 0; i < mSections.GetCount(); ++i) {
    const GIniSection* s = GetSection(i);
    if (!s) continue;
    put("[", 1);
    putString(s->GetName());
    put("]\r\n", 3);
    for (uint32_t k = 0; k < s->GetCount(); ++k) {
      const GIniEntry* e = s->GetEntry(k);
      if (!e) continue;
      putString(e->mKey);
      put("=", 1);
      putString(e->mValue);
      put("\r\n", 2);
    }
    put("\r\n\r\n", 4);
  }
  // A full disk shows only when the buffer goes out.
  ok = file.Close() && ok;
  if (!ok) return 0;
  // Cleared only after a successful Close, so after a failure the destructor tries to save again.
  mChanged = 0;
  return 1;
}

void GIniFile::Parse(const char* text, size_t length, uint32_t sectionFlags, uint32_t keyFlags) {
  // Parsing replaces the contents, so null text leaves the file without sections, and section
  // pointers taken earlier are dead.
  RemoveAllSections();
  if (!text) return;
  const char* end = text + length;
  // The first line is a section line only when '[' is its very first character.
  const char* p = (length > 0 && text[0] == '[') ? text : NextSectionLine(text, end);
  while (p < end) {
    const char* lineEnd = SkipLine(p, end);
    // The text needs no terminating zero; each line is copied into a bounded string before it is
    // searched.
    const std::string line(p, std::min<size_t>(static_cast<size_t>(lineEnd - p), kMaxLine));
    const char* bodyEnd = NextSectionLine(lineEnd, end);
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    // The name needs at least one character. "[Main]" has open 0 and close 5 and gives the four
    // characters from 1. For "[]" or a missing ']' the section is skipped with its whole body; its
    // keys do not fall to the section before.
    if (open != std::string::npos && close != std::string::npos && close > open + 1) {
      const std::string name = line.substr(open + 1, close - open - 1);
      // With bit 0 in sectionFlags a repeated section name returns the first section, and this
      // body is merged into it.
      if (GIniSection* s = AddSection(name.c_str(), sectionFlags)) ParseSection(s, lineEnd, bodyEnd, keyFlags);
    }
    p = bodyEnd;
  }
}

void GIniFile::ParseSection(GIniSection* section, const char* text, const char* end, uint32_t keyFlags) {
  if (!section || !text) return;
  const char* p = text;
  while (p < end) {
    p = SkipBlanks(p, end);
    if (p >= end) break;
    const char* lineEnd = SkipLine(p, end);
    const std::string line(p, std::min<size_t>(static_cast<size_t>(lineEnd - p), kMaxLine));
    p = lineEnd;
    // The first '=' splits the line, so a value may hold more of them: "a=b=c" gives key a and
    // value b=c. Lines without one are ignored.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    size_t keyEnd = eq;
    while (keyEnd > 0 && IsBlank(line[keyEnd - 1])) --keyEnd;
    size_t valueStart = eq + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
    // Blanks around the '=' go, but those at the end of the value stay: "x = 1 " has eq 2, keyEnd
    // 1 and valueStart 4, giving key "x" and value "1 ". With nothing after the '=', valueStart is
    // at most the line's size and points at the terminator, so the value is empty.
    section->SetKey(line.substr(0, keyEnd).c_str(), line.c_str() + valueStart, keyFlags);
  }
}

// ---- Description files ----

namespace {
char gDescriptionPath[260];
char gDataPath[260];
// Borrowed: the archive is neither copied nor freed here and must outlive its use. A size of 0
// means unknown.
const void* gArchive = nullptr;
size_t gArchiveSize = 0;
GContainer* gCache = nullptr;

void CopyPath(char (&to)[260], const char* from) {
  std::strncpy(to, from ? from : "", sizeof to - 1);
  // strncpy writes no terminator when the source fills the space; paths are cut at 259 characters.
  to[sizeof to - 1] = 0;
}

// Names written with either folder separator and in any case name one file.
bool SameName(const GString& a, const GString& b) {
  const int32_t length = a.GetLength();
  if (length != b.GetLength()) return false;
  const char* ca = a.GetText();
  const char* cb = b.GetText();
  // Two names without text are equal; one with and one without are not.
  if (!ca || !cb) return ca == cb;
  for (int32_t i = 0; i < length; ++i) {
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    const char x = ca[i] == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(ca[i])));
    const char y = cb[i] == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(cb[i])));
    if (x != y) return false;
  }
  return true;
}

// Does not count a use; Acquire and Release adjust the count themselves.
GDescriptionFile* FindCached(const GString& name) {
  if (!gCache) return nullptr;
  for (uint32_t i = 0; i < gCache->GetCount(); ++i) {
    auto* f = static_cast<GDescriptionFile*>(gCache->GetAt(i));
    if (f && SameName(f->GetName(), name)) return f;
  }
  return nullptr;
}

// The archive entry of that name; false when there is none or it lies outside the archive.
bool FindArchiveEntry(const char* name, const char** bytes, uint32_t* size) {
  if (!gArchive || !name) return false;
  uint32_t offset = 0;
  // An archive of unknown size is trusted up to the end its directory header gives.
  const size_t held = gArchiveSize ? gArchiveSize : SIZE_MAX;
  // An empty entry counts as not found, so callers fall back to the loose file.
  if (!BIG_findentryn(gArchive, held, name, 0, &offset, size) || *size == 0) return false;
  // Compared by subtraction because offset + size could wrap in 32 bits. With an archive of 100
  // bytes, offset 90 and size 20, 20 exceeds the 10 left and the entry is refused.
  if (gArchiveSize && (offset > gArchiveSize || *size > gArchiveSize - offset)) return false;
  *bytes = static_cast<const char*>(gArchive) + offset;
  return true;
}
}  // namespace

GDescriptionFile::GDescriptionFile(const char* name) : GIniFile(gDescriptionPath, name) { Load(); }

void GDescriptionFile::Load() {
  const GString path = GetFullPath();
  if (path.GetLength() == 0) return;
  const char* bytes = nullptr;
  uint32_t size = 0;
  // The archive is searched by the bare name, without the folder, and wins over a loose file.
  if (FindArchiveEntry(GetName().GetText(), &bytes, &size)) {
    // Both flags are 1: repeated sections merge, and a later value replaces an earlier one of the
    // same key.
    Parse(bytes, size, 1, 1);
    return;
  }
  GFile file(path.GetText(), GFILE_READ);
  // When nothing can be loaded the object stays valid but has no sections, and Acquire caches it
  // all the same.
  if (void* block = file.Load(kMemHigh)) {
    Parse(static_cast<const char*>(block), MEM_size(block), 1, 1);
    MEM_free(block);
  }
}

GDescriptionFile* GDescriptionFile::Acquire(const GString& name) {
  if (!gCache || !name.GetText() || name.GetLength() == 0) return nullptr;
  // All holders of a name share one object and see each other's edits; each Acquire needs its own
  // Release.
  if (GDescriptionFile* f = FindCached(name)) {
    ++f->mUseCount;
    return f;
  }
  auto* f = new GDescriptionFile(name.GetText());
  if (!f) return nullptr;
  if (gCache->Add(f, GDeleteObject) != GERR_NONE) {
    delete f;
    return nullptr;
  }
  f->mUseCount = 1;
  return f;
}

void GDescriptionFile::Release(const GString& name) {
  GDescriptionFile* f = FindCached(name);
  if (!f) return;
  // Remove deletes the file, so f must not be touched after this line.
  if (--f->mUseCount <= 0) gCache->Remove(f);
}

namespace {

// A file changed this long before it was hashed cannot change again within the same time stamp,
// whatever the file system's clock granularity.
constexpr int64_t kSettledNs = 2000000000;

// Real time, not a monotonic clock, because the result is compared with file times.
int64_t WallClockNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
int64_t (*gDescriptionClock)() = WallClockNs;

// FNV-1a: reading and hashing a file costs far less than parsing it.
struct Fnv {
  uint64_t value = 14695981039346656037ull;
  // Can be called piece by piece: blocks added in order give the same hash as the whole at once.
  // The cast keeps bytes from 128 up from being sign-extended into the upper bits.
  void Add(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) value = (value ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
};

}  // namespace

void GSetDescriptionClock(int64_t (*now)()) { gDescriptionClock = now ? now : WallClockNs; }

bool GDescriptionUnchanged(const char* name, GDescriptionStamp* stamp) {
  if (!stamp) return false;
  const GDescriptionStamp before = *stamp;
  GDescriptionStamp& now = *stamp;
  // Cleared before any check, so every early return leaves an invalid stamp and the next call
  // returns false as well.
  now = GDescriptionStamp();
  if (!name || !*name || FindCached(GString(name))) return false;
  Fnv hash;
  const char* bytes = nullptr;
  uint32_t size = 0;
  if (FindArchiveEntry(name, &bytes, &size)) {
    hash.Add(bytes, size);
    now.source = "<archive>";
    now.size = size;
  } else {
    std::string path(gDescriptionPath);
    path += name;
    now.source = host::ResolvePath(path);
    struct stat st {};
    if (::stat(now.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = static_cast<uint64_t>(st.st_size);
    now.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    now.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (before.valid && before.settled && before.source == now.source && before.device == now.device &&
        before.inode == now.inode && before.size == now.size && before.modified == now.modified &&
        before.changed == now.changed) {
      // Takes back the hash and the settled mark, which were not worked out anew, without reading
      // the file.
      now = before;
      return true;
    }
    // Not settled: a rewrite within the file system's clock tick to the same size would leave the
    // times as they were, so the bytes themselves are compared.
    const int64_t clock = gDescriptionClock();
    // The later of both times counts. A file changed at 10.0 s and stamped at 11.5 s is not
    // settled and is read again next time; stamped at 12.0 s it is. The clock is taken before the
    // reading, so time spent reading does not count.
    now.settled = clock - std::max(now.modified, now.changed) >= kSettledNs;
    const int fd = ::open(now.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n = 0;
    uint64_t read = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      hash.Add(buffer, static_cast<size_t>(n));
      read += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (n < 0) return false;
    // The count of bytes read replaces the one from stat, so size and hash describe the same
    // bytes.
    now.size = read;
  }
  now.hash = hash.value;
  now.valid = true;
  // Identity and times are left out here: a file rewritten with the same bytes is unchanged.
  return before.valid && before.source == now.source && before.size == now.size && before.hash == now.hash;
}

int GReadDescriptionText(const GString& name, GString& out) {
  const char* n = name.GetText();
  if (!n) return 0;
  const char* bytes = nullptr;
  uint32_t size = 0;
  if (FindArchiveEntry(n, &bytes, &size)) {
    // One byte more for the terminator; widening to size_t first keeps the sum from wrapping.
    auto* block = static_cast<char*>(GObject::AllocWithFlags(size_t(size) + 1, kMemHigh));
    if (!block) return 0;
    std::memcpy(block, bytes, size);
    block[size] = 0;
    // Attach hands the block over to out, so it is not freed here.
    out.Attach(block, static_cast<int32_t>(size));
    return 1;
  }
  GString path(gDescriptionPath);
  path += name;
  GFile file(path.GetText(), GFILE_READ);
  size = file.GetSize();
  // The upper limit keeps size + 1 within int32_t. On this and the other failures out is left as
  // it was.
  if (size == 0 || size > 0x7FFFFFFEu) return 0;
  auto* block = static_cast<char*>(GObject::AllocWithFlags(size_t(size) + 1, kMemHigh));
  if (!block) return 0;
  if (!file.Read(block, size)) {
    GObject::Free(block);
    return 0;
  }
  block[size] = 0;
  out.Attach(block, static_cast<int32_t>(size));
  return 1;
}

void GSetDescriptionPath(const char* path) { CopyPath(gDescriptionPath, path); }
const char* GGetDescriptionPath() { return gDescriptionPath; }
void GSetDataPath(const char* path) { CopyPath(gDataPath, path); }
const char* GGetDataPath() { return gDataPath; }

// Files already in the cache keep what they were parsed from.
void GSetDescriptionArchive(const void* archive, size_t size) {
  gArchive = archive;
  gArchiveSize = archive ? size : 0;
}
const void* GGetDescriptionArchive() { return gArchive; }

int GDescriptionCacheStartup() {
  // A second call keeps the existing cache and its files.
  if (!gCache) gCache = new GContainer;
  GSetTextProvider(nullptr);
  return gCache ? GERR_NONE : GERR_NOMEMORY;
}

void GDescriptionCacheShutdown() {
  GSetDescriptionArchive(nullptr);
  GSetTextProvider(nullptr);
  // Use counts are not looked at: pointers from Acquire must not be used after this.
  delete gCache;
  gCache = nullptr;
}
