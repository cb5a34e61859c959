// The fuzz programs link the LZ codec alone; its module registration needs no registry there.
#include "shell/amf.h"

AmfModEntry::AmfModEntry(const char*, const char*, const char*) {}
