/*
 * Keeps a linked list of build records. The AmfModEntry constructor parses the compiler's date and
 * time strings and then links the object itself into the list. The lookups, the count and the
 * newest-module search walk the list from gHead, and the dump prints it through them. Entries are
 * linked by address and not unlinked here, so each must live as long as the list is used.
 */
#include "shell/amf.h"

#include "host/dirs.h"
#include "host/msgbox.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Both variables have constant initialisers, so they are ready before any source file's static
// constructors run, whatever the order of the files.
AmfModEntry* gHead = nullptr;  // newest registration first
int gNextId = 1;
}  // namespace

AMF_MODULE();

int Amf_MonthIndex(const char* text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (text && ::strncasecmp(text, kMonths[i], 3) == 0) return i + 1;
  return 12;
}

AmfModEntry::AmfModEntry(const char* sourcePath, const char* date, const char* time) {
  // The defaults stand for a field the scans below cannot read, except month, which Amf_MonthIndex
  // overwrites with 12 for an unknown name.
  month = 1;
  day = 1;
  year = 1999;
  hour = 23;
  minute = 59;
  second = 59;
  id = 0;
  next = nullptr;
  std::snprintf(dateText, sizeof dateText, "%s", date ? date : "");
  std::snprintf(timeText, sizeof timeText, "%s", time ? time : "");
  month = Amf_MonthIndex(dateText);
  // "Mar  7 2001" gives month 3, day 7 and year 2001; the scan skips the extra blank before a
  // one-digit day.
  if (std::strlen(dateText) >= 3) std::sscanf(dateText + 3, " %d %d", &day, &year);
  std::sscanf(timeText, "%d:%d:%d", &hour, &minute, &second);
  const char* path = sourcePath ? sourcePath : "";
  // Our source paths use '/', the old ones '\\': either separator ends the folder part.
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  std::snprintf(fileName, sizeof fileName, "%.31s", name);
  Register(this);
}

void AmfModEntry::Register(AmfModEntry* entry) {
  if (!entry) return;
  entry->id = gNextId++;
  entry->next = gHead;
  gHead = entry;
}

const char* Amf_ModuleName(int id) {
  for (AmfModEntry* e = gHead; e; e = e->next)
    if (e->id == id) return e->fileName;
  return "Unknown Module";
}

int Amf_ModuleCount() {
  int n = 0;
  for (AmfModEntry* e = gHead; e; e = e->next) ++n;
  return n;
}

AmfModEntry* Amf_ModuleAt(int n) {
  if (n < 0) return nullptr;
  AmfModEntry* e = gHead;
  for (; e && n > 0; --n) e = e->next;
  return e;
}

static bool Later(const AmfModEntry* a, const AmfModEntry* b) {
  const int ka[] = {a->year, a->month, a->day, a->hour, a->minute, a->second};
  const int kb[] = {b->year, b->month, b->day, b->hour, b->minute, b->second};
  // The first differing field decides, from year down to second. Equal times give false, so
  // Amf_NewestModule keeps the entry nearer the head.
  for (int i = 0; i < 6; ++i)
    if (ka[i] != kb[i]) return ka[i] > kb[i];
  return false;
}

AmfModEntry* Amf_NewestModule() {
  AmfModEntry* best = gHead;
  if (!best) return nullptr;
  for (AmfModEntry* e = best->next; e; e = e->next)
    if (Later(e, best)) best = e;
  return best;
}

int Amf_DumpModuleList(const char* fileName) {
  if (host::Env("QUELM_DUMP_AMF").empty()) return 0;
  // The drive letter means nothing here: the list goes to the current folder.
  FILE* f = std::fopen(fileName ? fileName : "QL_ModuleList.txt", "w");
  if (!f) {
    host::DebugOutput("AMF.CPP: Can't dump module list!\n");
    return 0;
  }
  std::fprintf(f, "index  id   Date     Time       name\n");
  std::fprintf(f, "-----  ---  -------- --------   ---------------\n");
  int count = Amf_ModuleCount();
  for (int i = 0; i < count; ++i) {
    AmfModEntry* e = Amf_ModuleAt(i);
    if (!e) {
      std::fprintf(f, "ERROR! can't get modentry for index %d\n", i);
      continue;
    }
    // Two-digit year: 2005 gives 5, printed as 05, and 1999 gives -1 + 100 = 99.
    int yy = e->year - 2000;
    if (e->year < 2000) yy += 100;
    std::fprintf(f, "%5d  %3d  %02d/%02d/%02d %02d:%02d:%02d   %s\n", i, e->id, e->month, e->day, yy, e->hour,
                 e->minute, e->second, e->fileName);
  }
  std::fclose(f);
  return 1;
}
