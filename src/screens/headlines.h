// The home page's headlines ticker, "VHeadlinesTicker": a ticker that, once set up, downloads the
// headlines from the address the server's web-address table holds under key 33 and turns them into
// messages with the ticker mark-up. Without an address, or while no download has arrived, it keeps
// whatever messages it has.
#pragma once
#include <cstdint>

#include "frontend/vticker.h"

// The key of the headlines' address in the server's web-address table.
constexpr uint32_t kHeadlinesUrlKey = 33;

class VHeadlinesTicker : public VTicker {
 public:
  explicit VHeadlinesTicker(GUI* parent);
  // Cancels a download still under way.
  ~VHeadlinesTicker() override;
  const char* GetClassName() const override { return "VHeadlinesTicker"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // The ticker's set-up, then the download.
  int InitParts() override;

  // Turns received bytes into messages; nothing happens for none.
  void LoadHeadlines(const uint8_t* data, int32_t length);
  int32_t GetPendingRequest() const { return mRequest; }

 private:
  int32_t mRequest = 0;  // the download under way, 0 none
};
