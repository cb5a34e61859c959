// The module registry: every source module of the game registers its file name and build date and
// time at static initialisation, so that the build of each module can be listed.
#pragma once

struct AmfModEntry {
  AmfModEntry(const char* sourcePath, const char* dateText, const char* timeText);
  // Gives the entry the next id and pushes it at the head; nothing for a null entry.
  static void Register(AmfModEntry* entry);

  char fileName[32];
  int id;
  char dateText[16];
  char timeText[16];
  int month, day, year;
  int hour, minute, second;
  AmfModEntry* next;
};

// Each module registers itself once with this at namespace scope.
#define AMF_MODULE() \
  static AmfModEntry gAmfModEntry_ { __FILE__, __DATE__, __TIME__ }

int Amf_MonthIndex(const char* text);        // 1..12 for "Jan".."Dec", 12 when none matches
const char* Amf_ModuleName(int id);          // "Unknown Module" for an id never given
int Amf_ModuleCount();
AmfModEntry* Amf_ModuleAt(int n);            // 0 is the newest registration
AmfModEntry* Amf_NewestModule();             // latest build time
// Writes the module list when QUELM_DUMP_AMF is set, to `fileName` ("C:\QL_ModuleList.txt" by default,
// which lands in the current folder as "QL_ModuleList.txt"); 1 when written.
int Amf_DumpModuleList(const char* fileName = nullptr);
