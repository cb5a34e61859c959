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

// The front end is told that the server was lost (tDbFrontEndHooks, with 85); counted for the
// tests.
void FeNotifyServerLost();
int FeServerLostCount();
