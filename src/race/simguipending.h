// Until the in-race keys, chat entry and HUD options are merged in: what this branch needs of them.
#pragma once
#include <cstdint>
