// Platform services the game shell calls before their own modules exist. Each moves to its
// module (with the same name and signature) when that module is written; nothing here pretends
// to do more than it does.
#pragma once
#include <cstdint>

#include "platform/math.h"

#include "platform/sysabort.h"
#include "platform/timer.h"

#include "platform/key.h"

#include "platform/hlafile.h"
