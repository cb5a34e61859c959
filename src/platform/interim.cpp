#include "platform/interim.h"

int KEY_isdown(int) { return 0; }
void KEY_flush() {}

void ASYNCFILE_shutdown() {}
