// The program's allocation functions (every form of operator new and delete) replace the
// runtime's, beside the memory manager, so that every library of the program allocates through
// them. An allocation that fails tells the game's out-of-memory handler its size.
#pragma once
#include <cstddef>

// The out-of-memory handler of the program's allocation functions (operator new), told the size
// that failed: 0 makes the allocation fail (std::bad_alloc, or null from the nothrow forms),
// anything else tries again. Without one, the standard new handler is asked. Returns the
// handler it replaces. The game main installs its own.
using KrvNewHandlerRoutine = int (*)(size_t size);
KrvNewHandlerRoutine Krv_SetNewHandler(KrvNewHandlerRoutine handler);
