// The program's allocation functions, on the C library's heap. They exist so that an allocation
// that fails can tell the game's out-of-memory handler its size, which the runtime's new handler
// is never told.
#include "platform/krvnew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because one thread may swap the handler while another is inside Allocate.
std::atomic<KrvNewHandlerRoutine> gNewHandler{nullptr};

// Null when the handler gave up; the standard new handler may throw instead.
void* Allocate(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which the loop below would take for a failure. The handler is
  // therefore told 1 for a request of 0 bytes.
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    // The plain forms pass alignment 0 and so take malloc; only alignments above the default need
    // posix_memalign, whose pointer can't be relied on after an error and is set back to null.
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
      p = std::malloc(size);
    else if (::posix_memalign(&p, alignment, size) != 0)
      p = nullptr;
    if (p) return p;
    // Loaded again on each round, so a handler installed during the retries is used for the next
    // failure. While one is set, the standard new handler is not called.
    if (KrvNewHandlerRoutine handler = gNewHandler.load()) {
      if (!handler(size)) return nullptr;
    } else if (std::new_handler standard = std::get_new_handler()) {
      // A standard handler that returns is expected to have made memory available, so the loop
      // tries again; it ends the loop by throwing or by ending the program.
      standard();
    } else {
      return nullptr;
    }
  }
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = Allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

// A handler may throw, and an exception leaving a noexcept function would end the program, so it
// becomes null here.
void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

KrvNewHandlerRoutine Krv_SetNewHandler(KrvNewHandlerRoutine handler) { return gNewHandler.exchange(handler); }

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}

// Both malloc and posix_memalign blocks are released by free, which also accepts null, so no form
// of delete needs the size or alignment it is given.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
