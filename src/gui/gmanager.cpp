/*
 * Keeps the live widgets under numeric ids and drives them: events posted to an id wait in a
 * queue, and a turn of ProcessEvents looks up their targets, dispatches to them and then runs the
 * idle step. GUpdate and the loop in GUI::RunModal build a frame from such a turn, followed by the
 * frame handlers and the drawing. The shared state sits in globals that GStartup fills step by
 * step and GShutdown clears, so the free functions that call the manager test it for null first.
 * Where both locks are needed, the global lock is taken before the registry lock.
 */
#include "gui/gmanager.h"

#include "gui/gclass.h"
#include "gui/ginetio.h"
#include "gui/ginput.h"
#include "gui/gmenu.h"
#include "gui/gscript.h"
#include "gui/gini.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

const int32_t kGInputPurgeOrder[10] = {GEVENT_MOUSEDOWN,     GEVENT_MOUSEMOVE, GEVENT_MOUSEUP, GEVENT_MOUSEHOVER,
                                       GEVENT_MODALKEYDOWN, GEVENT_KEYDOWN,   GEVENT_KEYUP,   GEVENT_JOYDOWN,
                                       GEVENT_JOYUP,        GEVENT_CHAR};

namespace {

struct GQueuedEvent : public GObject {
  GQueuedEvent(int32_t t, GEventParam pa, GEventParam pb, uint32_t id) : type(t), a(pa), b(pb), target(id) {}
  int32_t type;
  GEventParam a;
  GEventParam b;
  uint32_t target;
};

void DeleteQueuedEvent(void* item) { delete static_cast<GQueuedEvent*>(item); }

struct GIdleEntry : public GObject {
  explicit GIdleEntry(GIdleCallback f) : fn(f) {}
  GIdleCallback fn;
  int32_t last = 0;
};

// Compares instead of subtracting, because the difference of two unsigned ids more than 2^31 apart
// would come out with the wrong sign as an int. The registry element comes first and the key, a
// pointer to an id, second.
int CompareWidgetId(const void* item, const void* key) {
  const uint32_t a = static_cast<const GUI*>(item)->mID;
  const uint32_t b = *static_cast<const uint32_t*>(key);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int gStarted = 0;
GWidgetManager* gManager = nullptr;
// Held while gManager is deleted, and by GPostEvent and GIsLiveWidget from their null test to the
// end of their call, so the manager cannot vanish in between.
CRITSECT* gGlobalLock = nullptr;
GCallbackList* gModalStack = nullptr;
GContainer* gFrameHandlers = nullptr;
uint32_t gNextId = 1;
int32_t gIdleInterval = 1;
// The focus and capture holders are kept as ids, not pointers: GGetFocus and GGetCapture look them
// up on each call and give null once the widget has left the registry. 0 means no holder.
uint32_t gFocusId = 0;
uint32_t gCaptureId = 0;
GPoint gCursorPos;
char* gLineBuffer = nullptr;

// Ticks since a last mark, or the interval when there is no usable mark.
int32_t Elapsed(int32_t now, int32_t last) { return (last != 0 && last < now) ? now - last : gIdleInterval; }

// The inner block matters: the guard must release the lock at its closing brace before
// CRITSECT_destroy takes the lock away.
void StopManager() {
  {
    GLock guard(gGlobalLock);
    delete gModalStack;
    gModalStack = nullptr;
    GAtom::TableShutdown();
    delete gManager;
    gManager = nullptr;
  }
  CRITSECT_destroy(gGlobalLock);
  gGlobalLock = nullptr;
}

int StartManager() {
  gNextId = 1;
  gFocusId = gCaptureId = 0;
  if (!GAtom::TableStartup()) return GERR_NOMEMORY;
  gManager = new GWidgetManager;
  gModalStack = new GCallbackList;
  gIdleInterval = 1;
  gGlobalLock = CRITSECT_create();
  if (!gManager || !gModalStack || !gGlobalLock || !gManager->GetRegistryLock()) return GERR_NOMEMORY;
  return GStartupFaultAt(GSTEP_MANAGER) ? GERR_NOMEMORY : GERR_NONE;
}

int StartLineBuffer() {
  if (GStartupFaultAt(GSTEP_LINEBUFFER)) return GERR_NOMEMORY;
  gLineBuffer = static_cast<char*>(GObject::AllocNamed("GStaticText", kGLineBufferSize, 0));
  return gLineBuffer ? GERR_NONE : GERR_NOMEMORY;
}

void StopLineBuffer() {
  GObject::Free(gLineBuffer);
  gLineBuffer = nullptr;
}

// The script commands register themselves; the script lists start empty.
int StartScript() { return GStartupFaultAt(GSTEP_SCRIPT) ? GERR_NOMEMORY : GERR_NONE; }

// Keys typed before the toolkit ran belong to no widget.
int StartInput() {
  KEY_flush();
  return GStartupFaultAt(GSTEP_INPUT) ? GERR_NOMEMORY : GERR_NONE;
}

int StartFrameHandlers() {
  gFrameHandlers = new GContainer;
  if (!gFrameHandlers) return GERR_NOMEMORY;
  return GStartupFaultAt(GSTEP_FRAMEHANDLERS) ? GERR_NOMEMORY : GERR_NONE;
}

int StartDescriptions() {
  const int rc = GDescriptionCacheStartup();
  if (rc != GERR_NONE) return rc;
  return GStartupFaultAt(GSTEP_DESCRIPTIONS) ? GERR_NOMEMORY : GERR_NONE;
}

}  // namespace

// --- GWidgetManager ---

GWidgetManager::GWidgetManager() : mRegistryLock(CRITSECT_create()) {}

// The registry lock goes last, once the containers it guards are empty.
GWidgetManager::~GWidgetManager() {
  mQueue.RemoveAll();
  mIdleCallbacks.RemoveAll();
  mFilters.RemoveAll();
  mRegistry.RemoveAll();
  CRITSECT_destroy(mRegistryLock);
}

// Ids only grow, so adding at the end keeps the registry sorted by id, which the binary searches
// in Unregister, FindWidget and FindAfter rely on. Returns 0 when the registry cannot grow.
uint32_t GWidgetManager::Register(GUI* widget) {
  GLock guard(mRegistryLock);
  if (mRegistry.Add(widget) != GERR_NONE) return 0;
  mChanged = 1;
  const uint32_t id = gNextId;
  // Starting from 1 the ids run 1, 5, 9 and so on; they are always odd, so none can equal 0, the
  // value for "no widget".
  gNextId += 4;
  return id;
}

int GWidgetManager::Unregister(GUI* widget) {
  GLock guard(mRegistryLock);
  // Set even if the widget is not found; ProcessEvents reads it to decide whether to count its
  // queue afresh.
  mChanged = 1;
  const int32_t index = mRegistry.FindSortedIndex(CompareWidgetId, &widget->mID);
  if (index < 0) return GERR_NOTFOUND;
  return mRegistry.RemoveAt(static_cast<uint32_t>(index));
}

GUI* GWidgetManager::FindWidget(uint32_t id) {
  if (id == 0) return nullptr;
  GLock guard(mRegistryLock);
  return static_cast<GUI*>(mRegistry.FindSorted(CompareWidgetId, &id));
}

GUI* GWidgetManager::FindAfter(uint32_t id) {
  GLock guard(mRegistryLock);
  const uint32_t count = mRegistry.GetCount();
  auto idAt = [this](uint32_t i) { return static_cast<GUI*>(mRegistry.GetAt(i))->mID; };
  // The idle walk asks for the widget after the one it was given last, which lies in the slot
  // after it unless the registry changed; the slot is checked, and searched for when it fails.
  uint32_t found = mAfterHint;
  // The slot is right if its id is above the given one and its left neighbour's is not. With ids
  // 1, 5, 9, a call for 5 and a hint of 2, slot 2 holds 9 and slot 1 holds 5, so no search is
  // needed.
  if (found > count || (found < count && idAt(found) <= id) || (found > 0 && idAt(found - 1) > id)) {
    uint32_t lo = 0;
    uint32_t hi = count;
    // Narrows down to the first slot whose id is above the given one; lo ends at count when there
    // is none.
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (idAt(mid) <= id)
        lo = mid + 1;
      else
        hi = mid;
    }
    found = lo;
  }
  // A walk that ran off the end leaves the hint at count + 1, which fails the range test above, so
  // the next walk from id 0 searches again.
  mAfterHint = found + 1;
  return static_cast<GUI*>(mRegistry.GetAt(found));
}

// Takes no lock itself; PostEventLocked wraps it in the registry lock. A nonzero front puts the
// event ahead of those already waiting. When the queue refuses the event it is deleted here, since
// the queue's deleter never gets to own it.
int GWidgetManager::PostEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b, int front) {
  auto* event = new GQueuedEvent(type, a, b, id);
  if (!event) return GERR_NOMEMORY;
  const int32_t rc = front ? mQueue.AddHead(event, DeleteQueuedEvent) : mQueue.AddTail(event, DeleteQueuedEvent);
  if (rc != GERR_NONE) {
    delete event;
    return GERR_NOMEMORY;
  }
  return GERR_NONE;
}

int GWidgetManager::PostEventLocked(uint32_t id, int32_t type, GEventParam a, GEventParam b) {
  if (id == 0) return GERR_NOTFOUND;
  GLock guard(mRegistryLock);
  return PostEvent(id, type, a, b, 0);
}

// Drops the type for all targets, not for a single widget.
void GWidgetManager::RemoveQueuedEvents(int32_t type) {
  GLock guard(mRegistryLock);
  mQueue.RemoveIf([](void* item, void* arg) -> int {
    return static_cast<GQueuedEvent*>(item)->type == *static_cast<int32_t*>(arg);
  }, &type);
}

// Scans from the head, so the match that would be dispatched first wins. Both ends of the type
// range are included, and the output arguments stay untouched when 0 is returned.
int GWidgetManager::PeekEvent(uint32_t id, int32_t& type, GEventParam& a, GEventParam& b, int32_t lowest,
                              int32_t highest, int remove) {
  const uint32_t count = mQueue.GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    auto* event = static_cast<GQueuedEvent*>(mQueue.GetAt(i));
    if (!event || event->target != id || event->type < lowest || event->type > highest) continue;
    type = event->type;
    a = event->a;
    b = event->b;
    // The fields are copied out above because the removal ends the queue's hold on the event.
    if (remove) mQueue.DeleteByData(event);
    return 1;
  }
  return 0;
}

// The count is taken up front, so events that handlers append normally wait for the next turn;
// otherwise a widget that keeps posting to itself would never let the idle step run.
void GWidgetManager::ProcessEvents() {
  uint32_t n = mQueue.GetCount();
  while (n > 0) {
    auto* event = static_cast<GQueuedEvent*>(mQueue.RemoveHead());
    // A handler may have removed queued events through PeekEvent or RemoveQueuedEvents, leaving
    // fewer than n.
    if (!event) break;
    // Targets are looked up by id, so an event for a destroyed widget simply finds nothing.
    if (GUI* target = FindWidget(event->target)) target->DispatchEvent(event->type, event->a, event->b);
    delete event;
    // When widgets came or went, the remaining count is read again, and events appended meanwhile
    // are then handled in this turn as well.
    if (mChanged) {
      n = mQueue.GetCount();
      mChanged = 0;
    } else {
      --n;
    }
  }
  IdleStep();
  TIMER_service(0);
  SND_service();
}

void GWidgetManager::IdleStep() {
  const int32_t now = gplat::TIMER_getticks();
  // The first step is made due at once: with now 1000 and an interval of 10 the mark becomes 990,
  // and the difference of 10 passes the test below.
  if (mLastIdle == 0) mLastIdle = now - gIdleInterval;
  if (now - mLastIdle < gIdleInterval) return;
  // Walk by id, so widgets created or destroyed by an idle handler do not upset the walk.
  for (GUI* w = FindAfter(0); w; w = FindAfter(w->mID)) {
    const int32_t elapsed = Elapsed(now, w->mLastIdle);
    w->mLastIdle = now;
    w->DispatchEvent(GEVENT_IDLE, elapsed, 0);
  }
  // The count is read on each pass, so a callback that adds another one gets it called in this
  // same step.
  for (uint32_t i = 0; i < mIdleCallbacks.GetCount(); ++i) {
    auto* entry = static_cast<GIdleEntry*>(mIdleCallbacks.GetAt(i));
    if (!entry) continue;
    const int32_t elapsed = Elapsed(now, entry->last);
    entry->last = now;
    entry->fn(elapsed);
  }
  mLastIdle = now;
}

void GWidgetManager::AddIdleCallback(GIdleCallback fn) {
  if (!fn) return;
  auto* entry = new GIdleEntry(fn);
  if (entry && mIdleCallbacks.Add(entry, GDeleteObject) != GERR_NONE) delete entry;
}

// Removes the first match only; a callback added twice has two entries and needs two removals.
void GWidgetManager::RemoveIdleCallback(GIdleCallback fn) {
  for (uint32_t i = 0; i < mIdleCallbacks.GetCount(); ++i) {
    if (static_cast<GIdleEntry*>(mIdleCallbacks.GetAt(i))->fn == fn) {
      mIdleCallbacks.RemoveAt(i);
      return;
    }
  }
}

// --- Start and stop ---

int GStartup(uint32_t poolSize) {
  if (gStarted) return GERR_EXISTS;
  // Set before the steps run, because GShutdown, which cleans up after a failed step, refuses to
  // work while this is 0.
  gStarted = 1;
  // Order matters: the pool comes before this list since the steps allocate from it, and the first
  // failing step stops the rest.
  int (*const steps[])() = {StartLineBuffer, StartScript,        StartManager,
                            StartInput,      StartFrameHandlers, StartDescriptions};
  int rc = GPoolStartup(poolSize);
  for (auto step : steps) {
    if (rc != GERR_NONE) break;
    rc = step();
  }
  if (rc != GERR_NONE) {
    GShutdown();
    gStarted = 0;
  }
  return rc;
}

int GShutdown() {
  if (!gStarted) return GERR_NOTSTARTED;
  GFreeClipboard();
  // The HTTP fetcher stops first: its results go to widgets.
  GInetIO::Shutdown();
  GDescriptionCacheShutdown();
  KEY_flush();
  delete gFrameHandlers;
  gFrameHandlers = nullptr;
  StopManager();
  StopLineBuffer();
  GMenuShutdown();
  // The script variables and the list of live scripts hold pool blocks: emptied last.
  GScriptClearGlobals();
  const int32_t rc = GPoolShutdown();
  // gStarted stays set here, so a later GStartup answers GERR_EXISTS while the old pool is still
  // in use.
  if (rc == GERR_UNBALANCED) return rc;
  gStarted = 0;
  return rc;
}

int GIsStarted() { return gStarted; }

GWidgetManager* GGetWidgetManager() { return gManager; }

GUI* GGetWidget(uint32_t id) { return (id && gManager) ? gManager->FindWidget(id) : nullptr; }

int GIsLiveWidget(uint32_t id) {
  if (id == 0 || !gGlobalLock) return 0;
  GLock guard(gGlobalLock);
  return (gManager && gManager->FindWidget(id)) ? 1 : 0;
}

int GGetWidgetCount() { return gManager ? gManager->GetCount() : 0; }

int GPostEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b) {
  // Id 0 counts as success without posting anything, even before the start; PostEventLocked would
  // answer GERR_NOTFOUND for it.
  if (id == 0) return GERR_NONE;
  if (!gStarted || !gGlobalLock) return GERR_NOTSTARTED;
  GLock guard(gGlobalLock);
  if (!gManager) return GERR_NOTSTARTED;
  return gManager->PostEventLocked(id, type, a, b);
}

// Runs the handler before returning, unlike GPostEvent. A 0 can mean either an unknown id or a
// handler that returned 0.
int GSendEvent(uint32_t id, int32_t type, GEventParam a, GEventParam b) {
  GUI* w = GGetWidget(id);
  return w ? w->DispatchEvent(type, a, b) : 0;
}

int GProcessEvents() {
  if (!gManager) return GERR_NOTSTARTED;
  gManager->ProcessEvents();
  return GERR_NONE;
}

int GAddEventFilter(int32_t id, GEventHandler handler) {
  if (!gManager) return GERR_NOTSTARTED;
  return gManager->GetFilters().Set(id, handler);
}

void GAddIdleCallback(GIdleCallback fn) {
  if (gManager) gManager->AddIdleCallback(fn);
}

void GRemoveIdleCallback(GIdleCallback fn) {
  if (gManager) gManager->RemoveIdleCallback(fn);
}

void GSetIdleInterval(int32_t ticks) { gIdleInterval = ticks; }
int32_t GGetIdleInterval() { return gIdleInterval; }

void GAddFrameHandler(GInputDevice* device) {
  if (!gFrameHandlers || !device) return;
  // Reset comes before the device joins the list, so GRunFrameHandlers never updates it in its
  // earlier state.
  device->Reset();
  if (gFrameHandlers->Add(device, GDeleteObject) != GERR_NONE) delete device;
}

// The top modal widget takes the place of the given root, so device input reaches the modal run
// alone.
int GRunFrameHandlers(GUI* root) {
  GUI* w = GGetModalWidget();
  if (!w) w = root;
  if (!w) return GERR_NOTFOUND;
  if (!gFrameHandlers) return GERR_NONE;
  for (uint32_t i = 0; i < gFrameHandlers->GetCount(); ++i)
    static_cast<GInputDevice*>(gFrameHandlers->GetAt(i))->Update(w);
  return GERR_NONE;
}

// Events go first, then input, then drawing, so the picture shows what both changed. An error from
// the frame handlers skips the drawing.
int GUpdate(GUI* widget) {
  if (!gManager) return GERR_NOTSTARTED;
  gManager->ProcessEvents();
  if (const int rc = GRunFrameHandlers(widget)) return rc;
  return GDrawWidget(widget ? widget->GetRoot() : nullptr);
}

GUI* GGetModalWidget() { return gModalStack ? static_cast<GUI*>(gModalStack->GetHead()) : nullptr; }

// Goes from the newest modal widget to the oldest, as GModalPush adds at the head, and stops when
// fn returns 0.
void GEnumModalWidgets(GModalEnumFn fn, void* out, void* user) {
  if (!gModalStack || !fn) return;
  for (uint32_t i = 0; i < gModalStack->GetCount(); ++i)
    if (!fn(static_cast<GUI*>(gModalStack->GetAt(i)), out, user)) return;
}

void GModalPush(GUI* widget, int& ok) { ok = gModalStack && gModalStack->AddHead(widget) == GERR_NONE; }

void GModalRemove(GUI* widget) {
  if (gModalStack) gModalStack->RemoveByData(widget);
}

uint32_t GGetFocusId() { return gFocusId; }
GUI* GGetFocus() { return GGetWidget(gFocusId); }
uint32_t GGetCaptureId() { return gCaptureId; }
GUI* GGetCapture() { return GGetWidget(gCaptureId); }
void GSetFocusId(uint32_t id) { gFocusId = id; }
void GSetCaptureId(uint32_t id) { gCaptureId = id; }
GPoint GGetCursorPos() { return gCursorPos; }
char* GGetLineBuffer() { return gLineBuffer; }
void GSetCursorPos(const GPoint& position) { gCursorPos = position; }

// --- Modal runs ---

int GUI::Realize() {
  if (mState & GSTATE_REALIZED) return 0;
  // The widget and each of its ancestors must be initialized, or the modal run is refused before
  // anything is changed.
  for (const GUI* w = this; w; w = w->mParent)
    if (!(w->mState & GSTATE_INITIALIZED)) return 0;
  mResult = 0;
  mState |= GSTATE_REALIZED;
  if (gManager) {
    for (const int32_t type : kGInputPurgeOrder) gManager->RemoveQueuedEvents(type);
  }
  if (GUI* holder = GGetCapture()) {
    // Cleared before the event goes out, so the old holder already sees no capture; cleared again
    // afterwards in case its handler took the capture back. The focus below is treated the same
    // way.
    gCaptureId = 0;
    holder->DispatchEvent(GEVENT_CAPTURELOST, 0, 0);
  }
  gCaptureId = 0;
  if (GUI* holder = GGetFocus()) {
    gFocusId = 0;
    holder->DispatchEvent(GEVENT_KILLFOCUS, 0, 0);
  }
  gFocusId = 0;
  if (CanFocus()) {
    gFocusId = mID;
    DispatchEvent(GEVENT_SETFOCUS, 0, 0);
  }
  int ok = 0;
  GModalPush(this, ok);
  return ok ? 1 : 0;
}

void GUI::Unrealize() {
  mState &= ~GSTATE_REALIZED;
  GModalRemove(this);
}

int32_t GUI::RunModal(void (*start)(GUI* widget)) {
  if (!Realize()) return GMODAL_FAILED;
  mStyle |= GS_MODAL;
  if (start) start(this);
  // Runs a nested frame loop until something sets mResult, which Realize zeroed. The start
  // callback may set it already, and then no frame is run.
  while (mResult == 0) {
    bool ok = false;
    if (gManager) {
      gManager->ProcessEvents();
      ok = GRunFrameHandlers(this) == GERR_NONE && GDrawWidget(GetRoot()) == GERR_NONE;
    }
    // A turn without a manager, or with failed frame handlers or drawing, sends the exit event
    // with GMODAL_FAILED as its value instead of quitting the loop directly.
    if (!ok) DispatchEvent(GEVENT_EXIT, GMODAL_FAILED, mID);
  }
  Unrealize();
  return mResult;
}

// Answers for the whole subtree: this widget first, then its children recursively.
int GUI::IsAnyRealized() const {
  if (mState & GSTATE_REALIZED) return 1;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
    if (static_cast<const GUI*>(mChildren.GetAt(i))->IsAnyRealized()) return 1;
  return 0;
}

int GUI::PostEvent(int32_t type, GEventParam a, GEventParam b) {
  return gManager ? gManager->PostEvent(mID, type, a, b, 0) : GERR_NOTSTARTED;
}

int GUI::PostEventFirst(int32_t type, GEventParam a, GEventParam b) {
  return gManager ? gManager->PostEvent(mID, type, a, b, 1) : GERR_NOTSTARTED;
}

int GUI::PeekEvent(int32_t& type, GEventParam& a, GEventParam& b, int32_t lowest, int32_t highest, int remove) {
  return gManager ? gManager->PeekEvent(mID, type, a, b, lowest, highest, remove) : 0;
}
