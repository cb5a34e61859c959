#include "online/interim.h"

INet* gINet = nullptr;
