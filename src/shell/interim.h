// Services of the game shell that the game main calls before their own modules are written.
// Each keeps its final name and moves to its module when that is built; none of them claims to
// do more than it does (most do nothing yet, and say so here).
#pragma once
#include <cstdint>

#include "shell/readyviv.h"

// Sends the client's system description to the database server; not written yet.
void Sys_SendSystemReport();
