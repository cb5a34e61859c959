/*
 * Gives the system report an empty body, so calling it does nothing.
 */
#include "shell/interim.h"

void Sys_SendSystemReport() {}
