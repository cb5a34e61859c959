// Database services the game shell calls before the database layer is written. The database
// thread runs but has no work yet (no local database is opened, no server is reached); the
// working copy of the shipped database is really made.
#pragma once

void DbRemoveLog();
int DbStart();        // 1 when the database thread runs
int DbThreadAlive();
int DbIsReady();
void DbStop();
// Copies "%sOnline.MDB" (data path 13) to "%sDB\Tmp.MDB" (data path 1); on failure shows the
// low-disk warning in the selected language and returns 0.
int DbCreateLocalCopy();
int DbCheckCom();     // always 1: no COM is needed here
void DbAsyncUnsubscribe(int messageId);
void DbLeaveRace(int roomId, int flag);
// Report messages need the server link; without it they are dropped.
void DbSendReport(int kind, const char* text);
