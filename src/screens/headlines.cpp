#include "screens/headlines.h"

#include <cstring>
#include <string>

#include "db/dblists.h"
#include "frontend/quelmlists.h"
#include "gui/gclass.h"
#include "gui/ginetio.h"
#include "platform/mem.h"

GREGISTER_CLASS(VHeadlinesTicker, "VHeadlinesTicker", "VTicker");

VHeadlinesTicker::VHeadlinesTicker(GUI* parent) : VTicker(parent) {}

VHeadlinesTicker::~VHeadlinesTicker() {
  if (mRequest) GInetIO::CancelRequest(mRequest);
  mRequest = 0;
}

int VHeadlinesTicker::IsA(const char* name) const {
  if (name && std::strcmp(name, "VHeadlinesTicker") == 0) return 1;
  return VTicker::IsA(name);
}

int VHeadlinesTicker::InitParts() {
  const int r = VTicker::InitParts();
  const char* address = Quelm_GetUrl(kHeadlinesUrlKey);
  if (!address || !*address) return r;
  // The table's entry ends inside its 512 characters even when the server sent no terminator.
  const std::string bounded(address, strnlen(address, kDbUrlEntrySize - 4));
  if (mRequest) GInetIO::CancelRequest(mRequest);
  mRequest = GInetIO::Request(GString(bounded.c_str()), mID, 0);
  return r;
}

int VHeadlinesTicker::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // A failed download is left alone: the ticker keeps its messages.
  if (type == IEVENT_DONE && a && mRequest) {
    const auto* result = reinterpret_cast<const GInetResult*>(a);
    if (result->mHandle == mRequest) {
      LoadHeadlines(result->mData, result->mLength);
      mRequest = 0;
    }
  }
  return VTicker::HandleEvent(type, a, b);
}

void VHeadlinesTicker::LoadHeadlines(const uint8_t* data, int32_t length) {
  if (!data || length <= 0 || length == INT32_MAX) return;
  // A zero-terminated copy: the fetcher's bytes are its own and end without one.
  auto* copy = static_cast<char*>(MEM_alloc("VHeadlinesTicker", length + 1, 0));
  if (!copy) return;
  std::memcpy(copy, data, static_cast<size_t>(length));
  copy[length] = 0;
  LoadMarkup(copy, static_cast<size_t>(length));
  MEM_free(copy);
}
