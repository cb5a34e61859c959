// INI-format files in memory, their parser and writer, and the description files of the
// toolkit's description folder shared through a cache with use counts, and stamps that tell whether
// one changed since a table was read from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/gcontainer.h"
#include "gui/gstring.h"

class GIniEntry : public GObject {
 public:
  GIniEntry(const char* key, const char* value) : mKey(key), mValue(value) {}
  GString mKey;
  GString mValue;
};

class GIniSection : public GObject {
 public:
  explicit GIniSection(const char* name) : mName(name) {}
  const GString& GetName() const { return mName; }
  void SetName(const char* name) { mName.Assign(name); }
  uint32_t GetCount() const { return mEntries.GetCount(); }
  GIniEntry* GetEntry(uint32_t index) const { return static_cast<GIniEntry*>(mEntries.GetAt(index)); }
  GIniEntry* FindKey(const char* key) const;
  // Flag bit 0: replace the value of an existing key instead of adding another entry.
  GIniEntry* SetKey(const char* key, const char* value, uint32_t flags);
  void RemoveKey(const char* key);

 private:
  GString mName;
  GContainer mEntries;
};

class GIniFile : public GObject {
 public:
  GIniFile(const char* folder, const char* name);
  ~GIniFile() override;

  const GString& GetName() const { return mName; }
  const GString& GetFolder() const { return mFolder; }
  GString GetFullPath() const;
  uint32_t GetSectionCount() const { return mSections.GetCount(); }
  GIniSection* GetSection(uint32_t index) const { return static_cast<GIniSection*>(mSections.GetAt(index)); }
  GIniSection* FindSection(const char* name) const;
  // Flag bit 0: return an existing section of that name instead of adding another.
  GIniSection* AddSection(const char* name, uint32_t flags);
  void RemoveSection(const char* name);
  void RemoveAllSections();
  int IsReadOnly() const;
  int Save();
  void Parse(const char* text, size_t length, uint32_t sectionFlags, uint32_t keyFlags);
  void ParseSection(GIniSection* section, const char* text, const char* end, uint32_t keyFlags);
  void SetChanged(int32_t changed) { mChanged = changed; }
  int32_t IsChanged() const { return mChanged; }

 private:
  GString mName;
  GString mFolder;
  GContainer mSections;
  int32_t mChanged = 0;
};

class GDescriptionFile : public GIniFile {
 public:
  explicit GDescriptionFile(const char* name);
  int32_t GetUseCount() const { return mUseCount; }

  // The cached file of that name (case and the folder separator do not matter), one use more;
  // a new, cached file when none is. Null for a name without characters or before the cache starts.
  static GDescriptionFile* Acquire(const GString& name);
  // One use less; at none the file leaves the cache and is deleted (saved when changed).
  static void Release(const GString& name);

 private:
  void Load();
  int32_t mUseCount = 0;
};

// What a description file was read from, to tell whether a table parsed from it is still current
// without parsing it again: where its bytes lie (the archive or the loose file's path), their count
// and a hash of them, and for a loose file its identity and change times when it was hashed.
struct GDescriptionStamp {
  bool valid = false;
  std::string source;
  uint64_t size = 0, hash = 0;
  uint64_t device = 0, inode = 0;
  int64_t modified = 0, changed = 0;
  // The file's last change lay far enough behind the clock when it was hashed that any later
  // change shows in its identity or times: it need not be read again while these stay.
  bool settled = false;
};
// True when the description file holds what it held when the stamp was taken; the stamp is brought
// up to date either way. False also for a stamp never taken, and for a file that cannot be stamped
// (missing, or open in the cache, where it may hold changes not yet saved): then it must be read.
bool GDescriptionUnchanged(const char* name, GDescriptionStamp* stamp);
// Replaces the wall clock (nanoseconds since 1970) that tells settled files; null restores it.
void GSetDescriptionClock(int64_t (*now)());

int GReadDescriptionText(const GString& name, GString& out);
void GSetDescriptionPath(const char* path);
const char* GGetDescriptionPath();
void GSetDataPath(const char* path);
const char* GGetDataPath();
// The archive in the platform's BIG format; size bounds every read of it (0: trust its directory).
void GSetDescriptionArchive(const void* archive, size_t size = 0);
const void* GGetDescriptionArchive();
// 0, or 1 when the cache cannot be made.
int GDescriptionCacheStartup();
void GDescriptionCacheShutdown();
