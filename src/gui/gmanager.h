// The registry of live widgets, the posted-event queue with the idle step, the global filters,
// the modal stack, the frame handlers and the toolkit's start and stop.
#pragma once
#include <cstdint>

#include "gui/gui.h"

// Entering a modal run removes the queued input events of every widget, by type in this order.
extern const int32_t kGInputPurgeOrder[10];

using GIdleCallback = void (*)(int32_t elapsedTicks);

class GWidgetManager : public GObject {
 public:
  GWidgetManager();
  ~GWidgetManager() override;

  uint32_t Register(GUI* widget);
  int Unregister(GUI* widget);
  GUI* FindWidget(uint32_t id);
  int32_t GetCount() const { return static_cast<int32_t>(mRegistry.GetCount()); }
  int PostEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b, int front);
  int PostEventLocked(uint32_t id, int32_t type, GEventParam a, GEventParam b);
  void RemoveQueuedEvents(int32_t type);
  int PeekEvent(uint32_t id, int32_t& type, GEventParam& a, GEventParam& b, int32_t lowest, int32_t highest,
                int remove);
  uint32_t GetQueueLength() const { return mQueue.GetCount(); }
  void ProcessEvents();
  void AddIdleCallback(GIdleCallback fn);
  void RemoveIdleCallback(GIdleCallback fn);
  GHandlerList& GetFilters() { return mFilters; }
  CRITSECT* GetRegistryLock() const { return mRegistryLock; }

 private:
  // The first registered widget whose id is above the given one; null when none.
  GUI* FindAfter(uint32_t id);
  void IdleStep();

  GContainer mIdleCallbacks;
  GHandlerList mFilters;
  GCallbackList mQueue;
  GContainer mRegistry;
  uint32_t mAfterHint = 0;  // where FindAfter expects its next answer
  int32_t mLastIdle = 0;
  CRITSECT* mRegistryLock;
  int32_t mChanged = 0;
};

class GInputDevice;

// Makes the toolkit's pool of the given size in the platform's main pool and starts the toolkit's
// parts. 0; 1 memory; 4 started already or no free pool index. A failed start leaves nothing
// started and the pool block freed.
int GStartup(uint32_t poolSize);
// 0; 11 not started; 12 widgets or other toolkit blocks still alive (the toolkit stays started).
int GShutdown();
int GIsStarted();

// The static text's shared line buffer (kGLineBufferSize bytes in the toolkit's pool) while the
// toolkit runs; null otherwise.
constexpr uint32_t kGLineBufferSize = 35840;
char* GGetLineBuffer();

GWidgetManager* GGetWidgetManager();
GUI* GGetWidget(uint32_t id);
int GIsLiveWidget(uint32_t id);
int GGetWidgetCount();
// Safe from any thread.
int GPostEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b);
int GSendEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b);
int GProcessEvents();
int GAddEventFilter(int32_t id, GEventHandler handler);
void GAddIdleCallback(GIdleCallback fn);
void GRemoveIdleCallback(GIdleCallback fn);
void GSetIdleInterval(int32_t ticks);
int32_t GGetIdleInterval();
// Resets the device and takes it over; it is deleted by GShutdown.
void GAddFrameHandler(GInputDevice* device);
int GRunFrameHandlers(GUI* root);
int GUpdate(GUI* widget);
GUI* GGetModalWidget();
using GModalEnumFn = int (*)(GUI* widget, void* out, void* user);
void GEnumModalWidgets(GModalEnumFn fn, void* out, void* user);

uint32_t GGetFocusId();
GUI* GGetFocus();
uint32_t GGetCaptureId();
GUI* GGetCapture();
// The capture holder's id, else the deepest widget under the cursor inside the top modal widget
// (or the root without one); 0 when none.
uint32_t GFindMouseTarget(GUI* root);
// The virtual cursor position that the mouse device keeps.
GPoint GGetCursorPos();
void GSetCursorPos(const GPoint& position);

// Internal to the toolkit: the modal stack and the holders.
void GModalPush(GUI* widget, int& ok);
void GModalRemove(GUI* widget);
void GSetFocusId(uint32_t id);
void GSetCaptureId(uint32_t id);
