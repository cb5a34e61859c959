// Database services whose modules are not written yet, and the few services of the front end
// that the database core calls. The database thread and its events, the local
// database with its working copy (dbquery.h) and the server link (dbserver.h) are real; what is
// here does only what each line below says.
#pragma once
#include <string>

#include "db/dbasync.h"
#include "db/dbcode.h"
#include "db/dbevent.h"
#include "db/dblists.h"
#include "db/dbmem.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "db/dbstatus.h"

int DbCheckCom();     // always 1: no COM is needed here

// The database link's report that no server can be reached: the front end posts the lost-connection
// event 102 with code 85 to its current page (tDbFrontEndHooks); counted for the tests.
void FeReportNoServers();
int FeServerLostCount();
