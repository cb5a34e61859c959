#include "db/dbdbf.h"

#include <cstdio>
#include <cstring>

#include "shell/krvabortmsg.h"
#include "shell/paths.h"
#include "tables/except.h"
#include "tables/rectables.h"

namespace {

// Entry 13 of the data-path table: the database folder.
constexpr int kDatabasePath = 13;

}  // namespace

int DbDbfStart() {
  // Without the data-path table the folder would be the file system's root.
  const char* database = Paths_GetPath(kDatabasePath);
  if (!*database) return 3;
  char folder[kPathLength + 2];
  std::snprintf(folder, sizeof folder, "%s\\", database);
  if (!DBF_SetPath(folder)) return 3;
  DBF_SetReportHook(DbDbfReport);
  DBF_LoadAll();
  return 1;
}

int DbDbfStop() {
  DBF_Shutdown();
  return 1;
}

int DbDbfReport(const char* file, int line, const char* format, va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  const char* name = file ? file : "";
  if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
  return AbortMessage("%s(%d): %s", name, line, text);
}
