#include "platform/interim.h"
