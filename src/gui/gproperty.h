// Typed properties in one section of a description file: readers parse the stored texts,
// writers format them and drop every key whose value equals its default.
#pragma once
#include <cstdint>

#include "gui/ggeometry.h"
#include "gui/gini.h"
#include "gui/gstring.h"

// Forward declarations are enough here because the members below only take references to these
// types; code that makes or uses a shape, animation or font needs the full definition.
class GShape;
class GAnim;
class GFont;

// Widgets get one of these by reference in Load and Save and prefix each key with their class, as
// in "GScript.mUID", so a derived class and its base can keep their values side by side in one
// section.
class GPropertyFile : public GObject {
 public:
  explicit GPropertyFile(const char* fileName);
  // A copy would hold the same mFile, and both destructors would then give that one file back to
  // the cache.
  GPropertyFile(const GPropertyFile&) = delete;
  GPropertyFile& operator=(const GPropertyFile&) = delete;
  // Saves a changed file, then gives it back to the cache.
  ~GPropertyFile() override;

  // The calls from here to GetValueOrDefault are virtual, so a derived class can supply the texts
  // from elsewhere; the typed Read and Write calls below are not.
  virtual int32_t GetSectionCount();
  virtual const GString& GetSectionName(int32_t index);
  virtual int32_t GetKeyCount();
  virtual const GString& GetKeyName(int32_t index);
  virtual const GString& GetValue(const char* key);
  virtual const GString& GetValueAt(int32_t index);
  // The type name and table are accepted for the writers' sake; only the text is stored.
  virtual int SetValue(const char* key, const char* value, const char* type, const GValueName* table, int remove);
  virtual int32_t GetValueOrDefault(const char* key, const GString& def, GString& out);

  void Flush();
  void SelectSection(const char* name);
  int HasSection(const char* name) const;
  int IsReadOnly() const;
  void Clear();
  int RenameSection(const char* name);
  int RemoveSection();
  int RemoveKey(const char* key);
  // The pointer belongs to mFileName and is good only while this object lives and the name stays
  // unchanged.
  const char* GetFileName() const { return mFileName.GetText(); }
  const GString& GetSection() const { return mSectionName; }
  int32_t IsChanged() const { return mChanged; }

  // Callers such as GScript::Load ignore the results of the readers and go on with whatever out
  // holds afterwards.
  int ReadInt(const char* key, int32_t& out, int32_t def);
  int ReadUInt(const char* key, uint32_t& out, uint32_t def);
  int ReadHex(const char* key, uint32_t& out, uint32_t def);
  int ReadLong(const char* key, int32_t& out, int32_t def);
  int ReadULong(const char* key, uint32_t& out, uint32_t def);
  int ReadFloat(const char* key, float& out, float def);
  int32_t ReadString(const char* key, GString& out, const GString& def);
  int32_t ReadBuffer(const char* key, char* buffer, int32_t size, const char* def);
  int ReadColor(const char* key, uint32_t& out, uint32_t def);
  int ReadPoint(const char* key, GPoint& out, const GPoint& def);
  int ReadRect(const char* key, GRect& out, const GRect& def);
  int ReadSize(const char* key, GSize& out, const GSize& def);
  int ReadVector(const char* key, GVector& out, const GVector& def);
  int ReadText(const char* key, GString& out, const GString& def);
  // No entry count is passed, so the table must carry its own end: an entry with a null name, as
  // in kGScriptStyleNames.
  int ReadFlags(const char* key, uint32_t& out, const GValueName* table, uint32_t def);
  int ReadEnum(const char* key, uint32_t& out, const GValueName* table, uint32_t def);
  int ReadShape(const char* key, GShape& out);
  int ReadAnim(const char* key, GAnim& out);
  int ReadFont(const char* key, GFont& out);

  // The default given here must match the one the reader passes. If a writer drops a 5 because its
  // default is 5 while the reader defaults to 0, the value comes back as 0.
  int WriteString(const char* key, const char* value, const char* def);
  int WriteValue(const char* key, const char* value, const char* type, const GValueName* table, const char* def);
  int WriteInt(const char* key, int32_t value, int32_t def);
  int WriteUInt(const char* key, uint32_t value, uint32_t def);
  int WriteLong(const char* key, int32_t value, int32_t def);
  int WriteULong(const char* key, uint32_t value, uint32_t def);
  // The value is kept as text, so precision cut here is lost to a later ReadFloat.
  int WriteFloat(const char* key, float value, int32_t decimals, float def);
  int WriteHex(const char* key, uint32_t value, uint32_t def);
  int WriteText(const char* key, const GString& value, const GString& def);
  int WriteColor(const char* key, uint32_t value, uint32_t def);
  int WritePoint(const char* key, const GPoint& value, const GPoint& def);
  int WriteRect(const char* key, const GRect& value, const GRect& def);
  int WriteSize(const char* key, const GSize& value, const GSize& def);
  int WriteVector(const char* key, const GVector& value, int32_t decimals, const GVector& def);
  int WriteFlags(const char* key, uint32_t mask, const GValueName* table, uint32_t def);
  int WriteEnum(const char* key, uint32_t value, const GValueName* table, uint32_t def);
  int WriteShape(const char* key, const GShape& value);
  int WriteAnim(const char* key, const GAnim& value);
  int WriteFont(const char* key, const GFont& value);

 private:
  // The value of a present key (one whose text exists, also of zero characters), else null.
  const char* Present(const char* key);
  void SaveIfChanged();

  GString mSectionName;
  GString mFileName;
  int32_t mChanged = 0;
  GDescriptionFile* mFile = nullptr;
  GIniSection* mSection = nullptr;
};
