/*
 * Translates between typed values and the text entries of a sectioned description file. The
 * constructor acquires the file by name and the destructor saves and releases it; in between,
 * SelectSection chooses the section that readers and writers work on. Readers fetch a key's text
 * and parse it, falling back when the key is missing. Writers format a value and hand it to
 * SetValue, which drops the key when the value equals its default, so a reader and its writer must
 * be given the same default. Stored values wait for Flush or the destructor, while renaming a
 * section or removing a section or key saves at once.
 */
#include "gui/gproperty.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/gsystem.h"

namespace {
constexpr char kSeparator = '|';
constexpr int32_t kPieceLimit = 255;
constexpr size_t kScratch = 256;

// The value when the key is present; else null, with the output set to the default.
template <class T>
const char* OrDefault(const char* value, T& out, const T& def) {
  if (!value) out = def;
  return value;
}

// sscanf returns a negative number for text that ends before the first field; callers report a
// count, so that becomes 0.
int Scanned(int fields) { return fields > 0 ? fields : 0; }

// Reads up to four numbers by `format` (in "%lld" conversions) into `out`, each held to the
// coordinate range; fields the text does not give keep their values.
int ScanCoordinates(const char* text, const char* format, int32_t* const* out, int count) {
  // Scanned wider than the target, so that 5000000000 is held to the limit instead of wrapping.
  // All four addresses are passed even for two-number formats, as sscanf ignores surplus
  // arguments.
  long long v[4] = {0, 0, 0, 0};
  const int fields = Scanned(std::sscanf(text, format, &v[0], &v[1], &v[2], &v[3]));
  for (int i = 0; i < fields && i < count; ++i)
    *out[i] = static_cast<int32_t>(std::clamp<long long>(v[i], -kGMaxCoordinate, kGMaxCoordinate));
  return fields;
}

bool SameText(const char* a, const char* b) {
  // Two nulls are the same text, but null and an empty string are not.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}
}  // namespace

// --- Flag and enumeration texts ---

GString GString::FlagsToText(const GValueName* table, uint32_t mask) {
  GString out;
  if (mask != 0 && table) {
    for (const GValueName* row = table; row->mName; ++row) {
      // A row is named only when all its bits are set, and overlapping rows are all named: mask
      // 0xC with rows 0x4, 0x8 and 0xC gives three names, which TextToFlags ors back to 0xC.
      if ((row->mValue & mask) != row->mValue) continue;
      if (!out.IsEmpty()) out.AppendChar(kSeparator);
      out.Append(row->mName);
    }
  }
  // TextToFlags reads this word back as 0.
  if (out.IsEmpty()) out.Assign("NULL");
  return out;
}

GString GString::EnumToText(const GValueName* table, uint32_t value) {
  if (table) {
    for (const GValueName* row = table; row->mName; ++row)
      if (row->mValue == value) return GString(row->mName);
  }
  return GString("NULL");
}

// Splits the text at the separators and ors together the values of the names found in the table;
// unknown names add nothing.
uint32_t GString::TextToFlags(const GValueName* table, const GString& text) {
  const char* s = text.GetText();
  if (!s || !*s || std::strcmp(s, "NULL") == 0 || !table) return 0;
  uint32_t mask = 0;
  while (*s) {
    const char* end = std::strchr(s, kSeparator);
    if (!end) end = s + std::strlen(s);
    char piece[kPieceLimit + 1];
    int32_t n = 0;
    // The limit counts characters read, spaces included, so the piece and its terminator fit the
    // buffer. All spaces are dropped, which makes "A | B" the same as "A|B".
    for (const char* c = s; c < end && c - s < kPieceLimit; ++c)
      if (*c != ' ') piece[n++] = *c;
    piece[n] = 0;
    if (n > 0) {
      for (const GValueName* row = table; row->mName; ++row) {
        if (std::strcmp(row->mName, piece) == 0) {
          mask |= row->mValue;
          break;
        }
      }
    }
    // Steps over a separator, or stays on the terminator so that the loop ends.
    s = *end ? end + 1 : end;
  }
  return mask;
}

// Unlike the flag reader, this trims only the outer spaces and keeps inner ones. An unknown name
// gives 0, just as a row with the value 0 does.
uint32_t GString::TextToEnum(const GValueName* table, const GString& text) {
  if (text.GetLength() == 0 || !table) return 0;
  const char* s = text.GetText();
  while (*s == ' ') ++s;
  size_t length = std::strlen(s);
  while (length > 0 && s[length - 1] == ' ') --length;
  // The text may still have trailing spaces, so the comparison is bounded; the length test stops
  // "Left" from matching a row named "LeftTop".
  for (const GValueName* row = table; row->mName; ++row)
    if (std::strlen(row->mName) == length && std::strncmp(row->mName, s, length) == 0) return row->mValue;
  return 0;
}

// --- GPropertyFile ---

GPropertyFile::GPropertyFile(const char* fileName) : mFileName(fileName) {
  mFile = GDescriptionFile::Acquire(mFileName);
}

GPropertyFile::~GPropertyFile() {
  // Saving comes before the release, after which this object no longer holds the file.
  SaveIfChanged();
  if (mFile) GDescriptionFile::Release(mFileName);
}

void GPropertyFile::SaveIfChanged() {
  if (!mChanged || !mFile) return;
  // The flags are cleared only after a successful save, so a failed one is tried again at the next
  // Flush or in the destructor.
  if (mFile->Save()) {
    mFile->SetChanged(0);
    mChanged = 0;
  }
}

void GPropertyFile::Flush() { SaveIfChanged(); }

int32_t GPropertyFile::GetSectionCount() { return mFile ? static_cast<int32_t>(mFile->GetSectionCount()) : 0; }

const GString& GPropertyFile::GetSectionName(int32_t index) {
  // The result is a reference, so a bad index must yield a string that outlives the call, not a
  // temporary.
  if (!mFile || index < 0 || static_cast<uint32_t>(index) >= mFile->GetSectionCount()) return GNullString();
  return mFile->GetSection(static_cast<uint32_t>(index))->GetName();
}

int32_t GPropertyFile::GetKeyCount() { return mSection ? static_cast<int32_t>(mSection->GetCount()) : 0; }

const GString& GPropertyFile::GetKeyName(int32_t index) {
  if (!mSection || index < 0 || static_cast<uint32_t>(index) >= mSection->GetCount()) return GNullString();
  return mSection->GetEntry(static_cast<uint32_t>(index))->mKey;
}

const GString& GPropertyFile::GetValue(const char* key) {
  if (!mSection || !key) return GNullString();
  const GIniEntry* entry = mSection->FindKey(key);
  return entry ? entry->mValue : GNullString();
}

const GString& GPropertyFile::GetValueAt(int32_t index) {
  if (!mSection || index < 0 || static_cast<uint32_t>(index) >= mSection->GetCount()) return GNullString();
  return mSection->GetEntry(static_cast<uint32_t>(index))->mValue;
}

int GPropertyFile::SetValue(const char* key, const char* value, const char* /*type*/, const GValueName* /*table*/,
                            int remove) {
  if (!mFile || mFile->IsReadOnly() || !key) return 0;
  if (!mSection) {
    // SelectSection leaves the section null when the name is not in the file but remembers the
    // name, so the first write creates it here.
    mSection = mFile->AddSection(mSectionName.GetText() ? mSectionName.GetText() : "", 1);
    if (!mSection) return 0;
  }
  // Writers set this when the value equals the default: the entry disappears and the reader
  // supplies the default itself.
  if (remove) {
    mSection->RemoveKey(key);
    return 1;
  }
  if (!mSection->SetKey(key, value ? value : "", 1)) return 0;
  // Both marks are needed: the file's own, and this object's, without which SaveIfChanged does
  // nothing.
  mFile->SetChanged(1);
  mChanged = 1;
  return 1;
}

int32_t GPropertyFile::GetValueOrDefault(const char* key, const GString& def, GString& out) {
  if (mSection && key) {
    if (const GIniEntry* entry = mSection->FindKey(key)) {
      out = entry->mValue;
      // An empty value is treated like a missing key: the default is handed out and 0 returned.
      if (out.GetLength() > 0) return out.GetLength();
    }
  }
  out = def;
  return 0;
}

void GPropertyFile::SelectSection(const char* name) {
  mSectionName.Assign(name);
  // A null or empty name selects nothing, and the readers then see every key as missing.
  mSection = (mFile && name && *name) ? mFile->FindSection(name) : nullptr;
}

int GPropertyFile::HasSection(const char* name) const { return mFile && name && mFile->FindSection(name) ? 1 : 0; }

int GPropertyFile::IsReadOnly() const { return mFile ? mFile->IsReadOnly() : 1; }

void GPropertyFile::Clear() {
  // IsReadOnly also answers 1 when there is no file, so mFile can be used below.
  if (IsReadOnly()) return;
  mFile->RemoveAllSections();
  mSectionName.Empty();
  // The selected section has just been removed with the others; keeping the pointer would leave it
  // dangling.
  mSection = nullptr;
}

int GPropertyFile::RenameSection(const char* name) {
  // A name already in the file is refused, so two sections cannot end up sharing it through a
  // rename.
  if (!mSection || !name || !*name || IsReadOnly() || mFile->FindSection(name)) return 0;
  mSection->SetName(name);
  mSectionName.Assign(name);
  // 0 can also mean that only the save failed; the section then already carries its new name in
  // memory.
  return mFile->Save() ? 1 : 0;
}

int GPropertyFile::RemoveSection() {
  if (!mFile || IsReadOnly()) return 0;
  if (mSectionName.GetText()) mFile->RemoveSection(mSectionName.GetText());
  // Only the pointer is dropped. The name stays, so a later SetValue creates the section anew
  // under it.
  mSection = nullptr;
  mFile->Save();
  return 1;
}

int GPropertyFile::RemoveKey(const char* key) {
  if (!mFile || !key || !mSection || IsReadOnly()) return 0;
  mSection->RemoveKey(key);
  mFile->Save();
  // 1 means the removal was carried out on a writable section, not that the key existed or that
  // the save succeeded.
  return 1;
}

// --- Readers ---

const char* GPropertyFile::Present(const char* key) { return GetValue(key).GetText(); }

int GPropertyFile::ReadInt(const char* key, int32_t& out, int32_t def) {
  const char* v = Present(key);
  // The default stands in for a missing key only; a present text without a leading number gives 0.
  out = v ? std::atoi(v) : def;
  return v ? 1 : 0;
}

int GPropertyFile::ReadUInt(const char* key, uint32_t& out, uint32_t def) {
  const char* v = Present(key);
  out = v ? static_cast<uint32_t>(std::atoi(v)) : def;
  return v ? 1 : 0;
}

int GPropertyFile::ReadHex(const char* key, uint32_t& out, uint32_t def) {
  const char* v = Present(key);
  unsigned value = 0;
  // Unlike the decimal readers, this one falls back to the default for unreadable text as well.
  // The prefix is optional: "1F" and "0x1F" both give 31.
  if (v && std::sscanf(v, "%x", &value) == 1) {
    out = value;
    return 1;
  }
  out = def;
  return 0;
}

// Numbers are 32-bit in the files whatever the width of long here.
int GPropertyFile::ReadLong(const char* key, int32_t& out, int32_t def) {
  const char* v = Present(key);
  out = v ? static_cast<int32_t>(std::atol(v)) : def;
  return v ? 1 : 0;
}

int GPropertyFile::ReadULong(const char* key, uint32_t& out, uint32_t def) {
  const char* v = Present(key);
  out = v ? static_cast<uint32_t>(std::atol(v)) : def;
  return v ? 1 : 0;
}

int GPropertyFile::ReadFloat(const char* key, float& out, float def) {
  const char* v = Present(key);
  out = v ? static_cast<float>(std::atof(v)) : def;
  return v ? 1 : 0;
}

int32_t GPropertyFile::ReadString(const char* key, GString& out, const GString& def) {
  const int32_t length = GetValueOrDefault(key, def, out);
  // The count includes a terminator: "abc" gives 4, while 0 means that the default was used.
  return length ? length + 1 : 0;
}

int32_t GPropertyFile::ReadBuffer(const char* key, char* buffer, int32_t size, const char* def) {
  if (!buffer || size <= 0) return 0;
  const char* v = Present(key);
  if (v && *v) {
    std::strncpy(buffer, v, static_cast<size_t>(size));
    const int32_t length = static_cast<int32_t>(std::strlen(v));
    return length < size ? length : size;
  }
  if (def)
    std::strncpy(buffer, def, static_cast<size_t>(size));
  else
    buffer[0] = 0;
  // 0 tells the caller that the stored text was missing or empty, even though the buffer may now
  // hold the default.
  return 0;
}

int GPropertyFile::ReadColor(const char* key, uint32_t& out, uint32_t def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  int n[4] = {0, 0, 0, 0};
  const int scanned = std::sscanf(v, "[ %d , %d , %d , %d ]", &n[0], &n[1], &n[2], &n[3]);
  static const int kShift[4] = {24, 16, 8, 0};  // alpha, red, green, blue
  // Each number replaces only its own byte, so channels the text leaves out keep what the caller
  // had in out. "[255, 16, 32, 48]" gives 0xFF102030; numbers are cut to their low 8 bits, so 256
  // becomes 0.
  for (int i = 0; i < scanned && i < 4; ++i)
    out = (out & ~(0xFFu << kShift[i])) | ((static_cast<uint32_t>(n[i]) & 0xFFu) << kShift[i]);
  return scanned > 0 ? scanned : 0;
}

int GPropertyFile::ReadPoint(const char* key, GPoint& out, const GPoint& def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  int32_t* const fields[] = {&out.x, &out.y};
  // The default is not used for a partial text: "[5" sets x to 5 and leaves y as the caller passed
  // it. The blanks in the format match any amount of space, including none.
  return ScanCoordinates(v, "[ %lld , %lld ]", fields, 2);
}

int GPropertyFile::ReadRect(const char* key, GRect& out, const GRect& def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  int32_t* const fields[] = {&out.left, &out.top, &out.width, &out.height};
  // The corner stands inside the brackets and the size after them: "[10, 20] 300, 40" is left 10,
  // top 20, width 300, height 40.
  return ScanCoordinates(v, "[ %lld , %lld ] %lld , %lld", fields, 4);
}

int GPropertyFile::ReadSize(const char* key, GSize& out, const GSize& def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  int32_t* const fields[] = {&out.cx, &out.cy};
  return ScanCoordinates(v, "[ %lld , %lld ]", fields, 2);
}

int GPropertyFile::ReadVector(const char* key, GVector& out, const GVector& def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  // Scanned straight into the output without the coordinate limit; components the text does not
  // give keep their values.
  return Scanned(std::sscanf(v, "[ %f , %f, %f ]", &out.x, &out.y, &out.z));
}

int GPropertyFile::ReadText(const char* key, GString& out, const GString& def) {
  const char* v = OrDefault(Present(key), out, def);
  if (!v) return 0;
  // The entry holds a text key, the counterpart of what WriteText stores, not necessarily the
  // words shown.
  out.SetTextKey(v);
  return 1;
}

int GPropertyFile::ReadFlags(const char* key, uint32_t& out, const GValueName* table, uint32_t def) {
  const GString& v = GetValue(key);
  if (!OrDefault(v.GetText(), out, def)) return 0;
  // A present "NULL" gives 0, not the default; only a missing key brings that.
  out = GString::TextToFlags(table, v);
  return 1;
}

int GPropertyFile::ReadEnum(const char* key, uint32_t& out, const GValueName* table, uint32_t def) {
  const GString& v = GetValue(key);
  if (!OrDefault(v.GetText(), out, def)) return 0;
  out = GString::TextToEnum(table, v);
  return 1;
}

int GPropertyFile::ReadShape(const char* key, GShape& out) {
  const char* v = Present(key);
  if (!v) {
    // There is no default for resources: a missing key empties the output, so a shape held from
    // before does not linger.
    out.Release();
    return 0;
  }
  out.Load(v);
  // Reports that the key was present; the outcome of the load is not looked at. ReadAnim and
  // ReadFont do the same.
  return 1;
}

int GPropertyFile::ReadAnim(const char* key, GAnim& out) {
  const char* v = Present(key);
  if (!v) {
    out.Release();
    return 0;
  }
  out.Load(v, 0);
  return 1;
}

int GPropertyFile::ReadFont(const char* key, GFont& out) {
  const char* v = Present(key);
  if (!v) {
    out.SetHandle(0);
    return 0;
  }
  out.Find(v);
  return 1;
}

// --- Writers ---

int GPropertyFile::WriteString(const char* key, const char* value, const char* def) {
  return WriteValue(key, value, "STR", nullptr, def);
}

int GPropertyFile::WriteValue(const char* key, const char* value, const char* type, const GValueName* table,
                              const char* def) {
  // Equal texts, or null for both, remove the key instead of storing it.
  return SetValue(key, value, type, table, SameText(value, def));
}

int GPropertyFile::WriteInt(const char* key, int32_t value, int32_t def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "%d", value);
  return SetValue(key, text, "INT", nullptr, value == def);
}

int GPropertyFile::WriteUInt(const char* key, uint32_t value, uint32_t def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "%u", value);
  return SetValue(key, text, "UINT", nullptr, value == def);
}

int GPropertyFile::WriteLong(const char* key, int32_t value, int32_t def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return SetValue(key, text, "LONG", nullptr, value == def);
}

int GPropertyFile::WriteULong(const char* key, uint32_t value, uint32_t def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
  return SetValue(key, text, "ULONG", nullptr, value == def);
}

int GPropertyFile::WriteFloat(const char* key, float value, int32_t decimals, float def) {
  char format[32];
  // The format is itself built from the wanted precision: 3 decimals make "%0.3f".
  std::snprintf(format, sizeof format, "%%0.%df", decimals);
  char text[kScratch];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  // Neither smaller nor greater counts as equal, so a NaN on either side also removes the key.
  const bool same = !(value < def) && !(value > def);
  return SetValue(key, text, "FLOAT", nullptr, same);
}

int GPropertyFile::WriteHex(const char* key, uint32_t value, uint32_t def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "%x", value);
  return SetValue(key, text, "HEX", nullptr, value == def);
}

int GPropertyFile::WriteText(const char* key, const GString& value, const GString& def) {
  const char* a = value.GetText();
  const char* b = def.GetText();
  // Contents are compared only when both texts exist; otherwise matching lengths are enough.
  const bool same = value.GetLength() == def.GetLength() && (!a || !b || std::strcmp(a, b) == 0);
  // The displayed texts decide whether the entry is needed, but the key is what gets stored.
  return SetValue(key, value.GetTextKey(), "TEXT", nullptr, same);
}

int GPropertyFile::WriteColor(const char* key, uint32_t value, uint32_t def) {
  char text[kScratch];
  // Alpha comes first, in the order ReadColor expects: 0xFF102030 is written as "[255, 16, 32,
  // 48]".
  std::snprintf(text, sizeof text, "[%d, %d, %d, %d]", static_cast<int>(value >> 24),
                static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF));
  return SetValue(key, text, "COLOR", nullptr, value == def);
}

int GPropertyFile::WritePoint(const char* key, const GPoint& value, const GPoint& def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "[%d, %d]", value.x, value.y);
  return SetValue(key, text, "POS", nullptr, value == def);
}

int GPropertyFile::WriteRect(const char* key, const GRect& value, const GRect& def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "[%d, %d] %d, %d", value.left, value.top, value.width, value.height);
  return SetValue(key, text, "RECT", nullptr, value == def);
}

int GPropertyFile::WriteSize(const char* key, const GSize& value, const GSize& def) {
  char text[kScratch];
  std::snprintf(text, sizeof text, "[%d, %d]", value.cx, value.cy);
  return SetValue(key, text, "SIZE", nullptr, value == def);
}

int GPropertyFile::WriteVector(const char* key, const GVector& value, int32_t decimals, const GVector& def) {
  char format[64];
  // 2 decimals make "[%0.2f, %0.2f, %0.2f]", which ReadVector can scan.
  std::snprintf(format, sizeof format, "[%%0.%df, %%0.%df, %%0.%df]", decimals, decimals, decimals);
  char text[kScratch];
  std::snprintf(text, sizeof text, format, static_cast<double>(value.x), static_cast<double>(value.y),
                static_cast<double>(value.z));
  // Compared with ==, so unlike in WriteFloat a NaN component counts as different and the vector
  // is stored.
  const bool same = value.x == def.x && value.y == def.y && value.z == def.z;
  return SetValue(key, text, "VECTOR", nullptr, same);
}

int GPropertyFile::WriteFlags(const char* key, uint32_t mask, const GValueName* table, uint32_t def) {
  const GString text = GString::FlagsToText(table, mask);
  // The mask itself is compared with the default, not its text. The local string keeps the
  // characters alive during the call.
  return SetValue(key, text.GetText(), "FLAGS", table, mask == def);
}

int GPropertyFile::WriteEnum(const char* key, uint32_t value, const GValueName* table, uint32_t def) {
  const GString text = GString::EnumToText(table, value);
  return SetValue(key, text.GetText(), "ENUM", table, value == def);
}

int GPropertyFile::WriteShape(const char* key, const GShape& value) {
  const GString name = value.GetName();
  // An empty name stands for "no shape" and removes the key, which ReadShape turns back into a
  // released shape. Animations and fonts follow the same rule.
  return SetValue(key, name.GetText(), "SHAPE", nullptr, name.GetLength() == 0);
}

int GPropertyFile::WriteAnim(const char* key, const GAnim& value) {
  const GString name = value.GetName();
  return SetValue(key, name.GetText(), "ANIM", nullptr, name.GetLength() == 0);
}

int GPropertyFile::WriteFont(const char* key, const GFont& value) {
  const GString name = value.GetName();
  return SetValue(key, name.GetText(), "FONT", nullptr, name.GetLength() == 0);
}
