// Tracked database requests of the front end. A page hands a request over and forgets it: the
// tracker polls its status word on the main thread and tells the owning widget by event when it is
// done (99) or failed or timed out (100), and it frees the result block when nobody took it, also
// after the owner is gone. Also the dialogs made by class name from "system\GDialogs.gui" and the
// ready-made wait dialogs for single requests.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"

class GUI;

// One tracked request. The constructor sets the status word to 2 and counts one open request;
// the destructor counts it off. Queued with FeTrackRequest, the tracker owns and deletes it.
class FePendingRequest {
 public:
  FePendingRequest(DbStatusWord* status, DbStatusWord* value, uint32_t owner);
  virtual ~FePendingRequest();
  FePendingRequest(const FePendingRequest&) = delete;
  FePendingRequest& operator=(const FePendingRequest&) = delete;
  // Frees the result block with the database entry's free function (a status code is left alone).
  virtual void ReleaseResult() = 0;
  // Gives the request up in the database layer (FeTrackerStop past its limit): its word becomes 4
  // unless the answer came first; a later answer is the database layer's to free.
  virtual void GiveUp();

  DbStatusWord* mStatus;
  DbStatusWord* mValue;  // handed to the owner on success; may be null
  uint32_t mOwner;       // 0 after a time-out
  uint32_t mId;
  uint32_t mDeadline;    // platform ticks; 0 none
};

// The usual request: its own status word (status and value word at once) and the free function of
// its database entry.
class FeDbRequest : public FePendingRequest {
 public:
  FeDbRequest(uint32_t owner, DbResultFree freeResult);
  ~FeDbRequest() override;
  void ReleaseResult() override;
  void GiveUp() override;
  DbStatusWord* Word() const { return mStatus; }

 private:
  DbResultFree mFree;
  bool mOwnsWord = true;  // false once the database layer took the word over
};

// The request's id (0 for null). A time-out of 0 is none; otherwise the owner hears 100 with 4 once
// it has passed. The tracker owns the request from here on.
uint32_t FeTrackRequest(FePendingRequest* request, float timeOutSeconds);
// flag set: one more open request, the new count; else one less, 0.
int FeCountPendingRequest(int flag);
// 1 while the HTTP fetcher has requests or tracked requests are open.
int FeIsBusy();
void FeTracker_ClearOpenCount();
int FeTracker_OpenCount();
// Registers the poll as the toolkit's idle callback (front-end start-up).
void FeTrackerStart();
// Tells the database layer that every pending request is dropped and polls until the queue is
// empty; a request still pending after FeRequestWaitLimit is given up in the database layer first
// (its status becomes 4), so this always returns.
void FeTrackerStop();
// The idle callback: polls the queue once 8 ticks have gathered.
void FeTrackerPoll(int32_t elapsedTicks);
int FeTrackerQueued();
// The tracker's clock in platform ticks (null restores TIMER_getticks); tests.
void FeTrackerSetClock(uint32_t (*ticks)());

// Creates the section "<instance>.<className>" of "system\GDialogs.gui" under the parent, or under
// the current page without one; null without either or when the section is missing.
GUI* FeCreateNamedDialog(const char* instance, const char* className, GUI* parent);

// The database entries the wait dialogs post through and free with: the database layer's, unless
// a test puts its own in (null restores them). Read on the main thread when a dialog starts.
struct tFeWaitDb {
  int (*raceJoin)(uint32_t race, uint32_t car, uint8_t a, uint8_t b, DbStatusWord* w);
  DbResultFree freeRaceJoin;
  int (*requestRace)(uint32_t lobby, uint8_t club, uint8_t pink, uint32_t fee, uint32_t sponsored, DbStatusWord* w);
  DbResultFree freeRaceRequest;
  int (*getPersona)(uint32_t persona, DbStatusWord* w);
  DbResultFree freePersona;
  int (*loadLocalCar)(uint32_t vehicle, DbStatusWord* w, int readerKind);
  int (*getCar)(uint32_t key, DbStatusWord* w, int slotMode);
  DbResultFree freeCarList;
  int (*fetchPart)(uint32_t part, uint32_t userData, DbStatusWord* w);
  DbResultFree freePart;
};
void FeSetWaitDb(const tFeWaitDb* db);
const tFeWaitDb& FeWaitDb();

// Wait dialogs: one request each, a Cancel button, modal. Each returns the request's outcome.
intptr_t FeRunRaceJoinDialog(uint32_t raceId, uint32_t carId, uint32_t a, uint32_t b);
intptr_t FeRunRaceRequestDialog(uint32_t lobbyId, uint8_t clubRace, uint8_t pinkSlip, uint32_t fee,
                                uint32_t sponsored);
intptr_t FeRunPersonaDialog(uint32_t personaId);                          // the block, or 0
// A stock car of the local database (vehicle id) when given, else the player's car by its key.
intptr_t FeRunCarRequestDialog(uint32_t localVehicle, uint32_t carKey, int flag);  // the block, or 0
intptr_t FeRunPartDialog(uint32_t a, uint32_t b);                         // the block, or 0
