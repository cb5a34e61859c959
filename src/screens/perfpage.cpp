#include "screens/perfpage.h"

#include <cstring>

#include "catalog/dbparts.h"
#include "gui/glistbox.h"

static_assert(sizeof(DbPerfSummary) == 1644, "a performance record is 411 words");

uint32_t PerfPage_Word(const DbPerfSummary* record, int32_t index) {
  if (!record || index < 0 || index >= 411) return 0;
  unsigned char b[4];
  std::memcpy(b, reinterpret_cast<const unsigned char*>(record) + 4 * index, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

float PerfPage_Float(const DbPerfSummary* record, int32_t index) {
  const uint32_t w = PerfPage_Word(record, index);
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

uint32_t PerfPage_CompareColor(int32_t, float, float) { return 0; }
int PerfPage_CellColor(GUI*, int32_t, intptr_t, intptr_t) { return 0; }
int PerfPage_ShowHelp(GListBox*) { return 0; }
void PerfPage_Draw(GUI*, int32_t, const DbPerfSummary*, const DbPerfSummary*) {}
