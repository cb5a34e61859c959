#include "platform/interim.h"

void ASYNCFILE_shutdown() {}
