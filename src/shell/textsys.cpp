/*
 * Loads one language's text file whole, checks it and hands out pointers to its texts by number or
 * key name. The file starts with a table of 32-bit offsets, followed by zero-terminated texts. The
 * first request loads the table, and a failure is reported once and remembered until TextSys_Free.
 * A second table holds the first language as a fallback. The returned pointers lead into these
 * tables, so they end with TextSys_Free.
 */
#include "shell/textsys.h"

#include "host/msgbox.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "host/profile.h"

#include <cstdio>
#include <cstring>

AMF_MODULE();

namespace {

const char* const kKeyNames[kTextCount] = {
#include "../../data/text/keynames.inc"
};

constexpr size_t kTableBytes = kTextCount * 4;

std::vector<uint8_t> gTable;  // the whole file; empty until loaded
bool gTried = false;          // a failed load is not retried until the table is freed
std::string gLastError;

void BoxReport(const char* text) { host::MessageBox(text, "Caldrevo", host::kMbOk | host::kMbIconError | host::kMbSystemModal); }
void (*gReport)(const char*) = BoxReport;

// Built byte by byte, low byte first, so neither alignment nor the machine's byte order matters:
// 10 20 00 00 in hex gives 0x2010. It checks no bounds; the table's size must have been checked
// before.
uint32_t Offset(const std::vector<uint8_t>& t, int n) {
  const uint8_t* p = t.data() + 4 * n;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(const std::string& text) {
  gLastError = text;
  gReport(text.c_str());
  return false;
}

}  // namespace

const char* TextSys_KeyName(int n) { return n >= 0 && n < kTextCount ? kKeyNames[n] : ""; }

std::string TextSys_Check(const std::vector<uint8_t>& t, const std::string& name) {
  const std::string outOfSync = name + " file is outta sync with source code! (A)";
  if (t.size() < kTableBytes) return outOfSync + " - shorter than its offset table";
  // Every text lies after the table, in number order, and ends with a zero inside the file.
  uint32_t last = Offset(t, kTextCount - 1);
  if (static_cast<int32_t>(last) < 0 || last >= t.size()) return outOfSync;
  uint32_t previous = static_cast<uint32_t>(kTableBytes);
  // Starts at 1 because text 0 is never handed out.
  for (int n = 1; n < kTextCount; ++n) {
    uint32_t at = Offset(t, n);
    uint32_t end = n + 1 < kTextCount ? Offset(t, n + 1) : static_cast<uint32_t>(t.size());
    char where[96];
    std::snprintf(where, sizeof where, " - text %d at %u", n, at);
    // A text ends where the next one starts, so two equal offsets fail: even an empty text needs
    // its zero byte.
    if (at < previous || end > t.size() || end <= at) return outOfSync + where + " is out of order or out of the file";
    if (!std::memchr(t.data() + at, 0, end - at)) return outOfSync + where + " is not terminated";
    previous = at;
  }
  return "";
}

namespace {
// A language's file, checked; "" when it is sound, else the reason.
std::string ReadTable(int language, std::vector<uint8_t>* table) {
  char name[512];
  std::snprintf(name, sizeof name, "%stext.%s", Paths_GetPath(10), GmeSetup_LanguageCodeOf(language));
  std::string bytes;
  if (!profile::ReadWholeFile(name, bytes)) return std::string(name) + " is missing!";
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  std::string problem = TextSys_Check(image, name);
  // The caller's table changes only when the file passed the check.
  if (problem.empty()) *table = std::move(image);
  return problem;
}

// The first language's table, kept beside the player's while another language is shown: a text
// whose conversions differ from the first language's falls back to it.
std::vector<uint8_t> gFirstTable;
bool gFirstTried = false;
}  // namespace

bool TextSys_Load(int language) {
  // A loaded table is kept whatever language is asked for, so changing language takes a
  // TextSys_Free first.
  if (!gTable.empty() || gTried) return !gTable.empty();
  gTried = true;
  gLastError.clear();
  if (language < 0 || language > 5) {
    char text[128];
    std::snprintf(text, sizeof text, "Internal Error#%d %s(%d) ", 0, "Textsys.cpp", 52);
    return Fail(text);
  }
  std::string problem = ReadTable(language, &gTable);
  if (!problem.empty()) return Fail(problem);
  return true;
}

void TextSys_Free() {
  gTable.clear();
  // clear() alone would keep the memory allocated.
  gTable.shrink_to_fit();
  gTried = false;
  gFirstTable.clear();
  gFirstTable.shrink_to_fit();
  gFirstTried = false;
}

const char* TextSys_GetFirstLanguageText(int n) {
  if (n < 1 || n >= kTextCount) return nullptr;
  // Language 0 is the first language, so the player's own table already holds the text.
  if (GmeSetup_Language() == 0) return TextSys_GetText(n);
  if (gFirstTable.empty() && !gFirstTried) {
    gFirstTried = true;
    ReadTable(0, &gFirstTable);  // a bad file leaves no fallback; the player's table was reported
  }
  if (gFirstTable.empty()) return nullptr;
  return reinterpret_cast<const char*>(gFirstTable.data() + Offset(gFirstTable, n));
}

const char* TextSys_GetText(int n) {
  if (n < 1 || n >= kTextCount) return nullptr;
  // After a failed load this returns null on each call without another report, because gTried is
  // still set.
  if (gTable.empty() && !TextSys_Load(GmeSetup_Language())) return nullptr;
  return reinterpret_cast<const char*>(gTable.data() + Offset(gTable, n));
}

int TextSys_GetTextLength(int n) {
  const char* text = TextSys_GetText(n);
  if (!text) return 0;
  // The distance to the next text less the closing zero: offsets 100 and 106 give 5. The last text
  // has no next offset and is measured instead.
  if (n + 1 < kTextCount) return static_cast<int>(Offset(gTable, n + 1) - Offset(gTable, n) - 1);
  return static_cast<int>(std::strlen(text));
}

const char* TextSys_FindText(const char* key, int* indexOut) {
  int found = -1;
  int number = 0;
  // "kEnum12" names text 12 directly; other keys need one of the three prefixes below and an exact
  // match in the name list. Number 0 reaches indexOut but returns no text.
  if (key && std::sscanf(key, "kEnum%d", &number) == 1 && number >= 0 && number < kTextCount) {
    found = number;
  } else if (key && (std::strncmp(key, "kText", 5) == 0 || std::strncmp(key, "kTxt", 4) == 0 ||
                     std::strncmp(key, "kMenu", 5) == 0)) {
    for (int n = 0; n < kTextCount; ++n)
      if (std::strcmp(key, kKeyNames[n]) == 0) {
        found = n;
        break;
      }
  }
  if (indexOut) *indexOut = found;
  return found >= 1 ? TextSys_GetText(found) : nullptr;
}

// For callers that can't take null: a bad number or a failed load gives an empty string.
const char* TextSys_Get(int n) {
  const char* text = TextSys_GetText(n);
  return text ? text : "";
}

const std::string& TextSys_LastError() { return gLastError; }

// Null brings the message box back, so gReport can be called without a check.
void TextSys_SetReport(void (*report)(const char*)) { gReport = report ? report : BoxReport; }
