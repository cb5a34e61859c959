// Physics values of parts and the tyre auxiliary table.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"

// The tyre auxiliary table, read from "GetTireAuxData" when the local database opens and freed
// when it closes (database thread). DbLoadTireAux: 1 when a table was loaded, else 3.
int DbLoadTireAux();
int DbFreeTireAux();
