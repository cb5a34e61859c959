// The front end's data caches: eleven objects that hold the server data pages show again and
// again (the persona record, the active car, the owned cars, the loose parts, the race history,
// the club, the lobby list, the sponsored cars, the web-address table, the tunables record and the
// purse and fee table). Each fetches through the database layer's entry functions, decides by its
// own rule when its copy is stale, waits in the caller's wait kind and shows a database error when
// asked; an action that changes the data invalidates the cache, which tells the current page.
// Everything here runs on the main thread; the database thread only writes the status words.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "shell/gmesetup.h"

struct PersonaRecord;
struct CarRecord;
struct DbListResult;
struct DbSponsorListResult;
struct DbPartListResult;
struct DbTunablesResult;
struct DbClubInfo;
struct DbClubMembership;

// Wait kinds of every fetch: 0 none (a pending request makes the call answer null), 1 the modal
// wait box, 2 frames of the current page with a 10 ms sleep, 3 polling with the timer's callbacks,
// 4 a Cancel box that the player may close (the fetch then fails and the request stays pending).
enum : int { kFeWaitNone = 0, kFeWaitBox = 1, kFeWaitFrames = 2, kFeWaitPoll = 3, kFeWaitCancelBox = 4 };

// Waits on the word by kind; false only when the player closed a kind-4 box first. Kinds 2 and 3
// give the request up after FeRequestWaitLimit (its word becomes 4; `lateFree` frees a late block).
bool Quelm_WaitByKind(int kind, DbStatusWord* word, DbResultFree lateFree = nullptr);
// Polls the word every `ms` milliseconds (the timer's callbacks between, on the main thread); gives
// up after FeRequestWaitLimit as above.
void Quelm_CacheSleepWait(DbStatusWord* word, uint32_t ms, DbResultFree lateFree = nullptr);

// The database entry functions the caches post through: one table, the real layer's by default,
// filled differently by tests.
struct tFeCacheDb {
  int (*getPersona)(uint32_t persona, DbStatusWord* w);
  void (*freePersona)(intptr_t r);
  int (*setCurrentVehicle)(uint32_t instance);
  int (*getCar)(uint32_t instance, DbStatusWord* w, int slotMode);
  int (*loadLocalCar)(uint32_t vehicle, DbStatusWord* w, int kind);
  void (*freeCarList)(intptr_t r);
  int (*refreshCar)(uint32_t instance);
  int (*getPartList)(uint32_t persona, DbStatusWord* w);
  void (*freePartList)(intptr_t r);
  int (*fetchLooseParts)(uint32_t persona, DbStatusWord* w);
  void (*freeLooseParts)(intptr_t r);
  int (*getRaceHistory)(uint32_t persona, DbStatusWord* w);
  void (*freeRaceHistory)(intptr_t r);
  int (*getLobbyList)(DbStatusWord* w);
  void (*freeLobbyList)(intptr_t r);
  int (*getSponsorCarList)(DbStatusWord* w, int refuse);
  void (*freeSponsorCarList)(intptr_t r);
  int (*getUrlTable)(DbStatusWord* w);
  void (*freeUrlTable)(intptr_t r);
  int (*getTunables)(DbStatusWord* w);
  void (*freeTunables)(intptr_t r);
  int (*getIdPairTable)(DbStatusWord* w);
  void (*freeIdPairTable)(intptr_t r);
  void (*getClubInfo)(uint32_t club, DbStatusWord* w);
  void (*freeClubInfo)(intptr_t r);
  void (*getClubMembership)(uint32_t persona, DbStatusWord* w);
  void (*freeClubMembership)(intptr_t r);
  int (*setPersonaLook)(uint32_t persona, uint8_t flag, uint16_t plate, const char numbers[18], uint32_t value,
                        const char* plateText, DbStatusWord* w);
  int (*setPersonaSettings)(uint32_t persona, const int32_t model[5], DbStatusWord* w);
};
// Null restores the database layer's functions.
void Quelm_SetCacheDb(const tFeCacheDb* db);
const tFeCacheDb& Quelm_CacheDb();

// The persona record's fields the front end reads, by their byte offsets in the 196-byte record.
struct tFePersonaFields {
  int32_t cash;
  int32_t points, level, rank;
  uint32_t clubId;
};
tFePersonaFields Quelm_ReadPersonaFields(const PersonaRecord* record);

class cFeCache {
 public:
  cFeCache(const char* titleKey, DbResultFree freeResult);
  virtual ~cFeCache();
  cFeCache(const cFeCache&) = delete;
  cFeCache& operator=(const cFeCache&) = delete;
  // True while any status word of the cache holds 2.
  virtual bool IsPending() const;
  // Waits out the pending words by kind; false only when a kind-4 box was closed by the player.
  virtual bool Prepare(int kind);

  int32_t status = 1;  // the last failed fetch's code; 1 nothing to report
  DbStatusWord result{0};

 protected:
  // status 1 and the held block freed (after its request ended).
  void Drop();
  // A code 1..92 in the word moves into status and the word is cleared.
  void TakeCode();
  // The showErrors rule: kinds 1 and 4 show a stored code under the cache's title.
  void ShowError(int kind, bool showErrors, const char* titleKey = nullptr) const;
  intptr_t Held() const;  // the block, or 0

  const char* mTitleKey;
  DbResultFree mFree;
};

// The caches keyed by the current persona: refetched when the persona changes or after Invalidate.
class cFeKeyedCache : public cFeCache {
 public:
  cFeKeyedCache(const char* titleKey, DbResultFree freeResult, int32_t changeEvent);
  // status 1 and key 0; a non-zero widget broadcasts the cache's change event with it.
  void Invalidate(uint32_t widget);
  uint32_t key = 0;

 protected:
  intptr_t GetKeyed(int kind, bool showErrors);
  // The held block when it is the current persona's and there is nothing to report, else 0: then
  // a Get changes nothing unless another of the cache's words is pending. Pages read their data on
  // every tick, so this is the path most calls take.
  intptr_t HeldCurrent() const;
  virtual void Post(uint32_t persona) = 0;
  virtual void OnKeyChange() {}
  int32_t mEvent;
  bool mFresh = false;
};

class cPersonaCache : public cFeKeyedCache {
 public:
  cPersonaCache();
  ~cPersonaCache() override;
  bool IsPending() const override;
  bool Prepare(int kind) override;
  PersonaRecord* Get(int kind, bool showErrors);
  int32_t GetCash(int kind, bool showErrors);
  void AddCash(int32_t amount);
  bool SaveLook(int kind, bool showErrors);
  bool SaveAppearance(int kind, bool showErrors);
  // Copies the record's plate, name, look, level, favourite numbers and club into the set-up block.
  static void ApplyRecord(PersonaRecord* record);

  DbStatusWord look{0};
  DbStatusWord appearance{0};
  int32_t rank = 0, level = 0, points = 0;
  uint32_t clubId = 0;

 protected:
  void Post(uint32_t persona) override;
  void OnKeyChange() override;
};

class cGarageCache : public cFeKeyedCache {
 public:
  cGarageCache();
  DbPartListResult* Get(int kind, bool showErrors);
 protected:
  void Post(uint32_t persona) override;
};

class cPartsCache : public cFeKeyedCache {
 public:
  cPartsCache();
  intptr_t Get(int kind, bool showErrors);  // the loose-parts block
  uint32_t GetCount();
 protected:
  void Post(uint32_t persona) override;
};

class cRaceHistoryCache : public cFeKeyedCache {
 public:
  cRaceHistoryCache();
  DbListResult* Get(int kind, bool showErrors);
 protected:
  void Post(uint32_t persona) override;
};

class cCarCache : public cFeCache {
 public:
  cCarCache();
  ~cCarCache() override;
  // The active car's record; null without an active car or car.
  CarRecord* Get(int kind, bool showErrors);
  // The record's description block (its performance values), or null.
  const uint8_t* GetDescription(int kind, bool showErrors);
  void Invalidate(uint32_t widget);
  void ClearCopy();

  float ratings[3] = {};  // body, chassis, engine
  tCarRef copy;  // the active car reference as last fetched
 private:
  void Fetch(int kind);
  bool mFresh = false;
};

// Lobbies and sponsored cars: refetched when marked stale.
class cFeStaleCache : public cFeCache {
 public:
  cFeStaleCache(const char* titleKey, DbResultFree freeResult);
  void MarkStale();
  bool stale = true;

 protected:
  intptr_t GetStale(int kind, bool showErrors);
  virtual void Post() = 0;
};

class cLobbyCache : public cFeStaleCache {
 public:
  cLobbyCache();
  DbListResult* Get(int kind, bool showErrors);
 protected:
  void Post() override;
};

class cSponsorCarCache : public cFeStaleCache {
 public:
  cSponsorCarCache();
  DbSponsorListResult* Get(int kind, bool showErrors);
 protected:
  void Post() override;
};

// Web addresses, tunables, purse and fee table: fetched while nothing is held.
class cFeOnceCache : public cFeCache {
 public:
  using cFeCache::cFeCache;
 protected:
  intptr_t GetOnce(int kind, bool showErrors);
  virtual void Post() = 0;
};

class cUrlCache : public cFeOnceCache {
 public:
  cUrlCache();
  DbListResult* Get(int kind, bool showErrors);
 protected:
  void Post() override;
};

class cTunablesCache : public cFeOnceCache {
 public:
  cTunablesCache();
  DbTunablesResult* Get(int kind, bool showErrors);
 protected:
  void Post() override;
};

class cIdPairCache : public cFeOnceCache {
 public:
  cIdPairCache();
  DbListResult* Get(int kind, bool showErrors);
  // Fetches again without a wait when the last fetch failed.
  void Retry();
 protected:
  void Post() override;
};

class cClubCache : public cFeCache {
 public:
  cClubCache();
  ~cClubCache() override;
  bool IsPending() const override;
  bool Prepare(int kind) override;
  DbClubInfo* GetClub(int kind, bool showErrors);
  DbClubMembership* GetMembership(int kind, bool showErrors);
  // status 1; a non-zero widget broadcasts 109 with the old club id; the stored id is cleared.
  void Invalidate(uint32_t widget);

  DbStatusWord membership{0};
  uint32_t clubId = 0;
 private:
  void DropBoth();
  bool mFresh = false;
};

// The eleven caches, in this order; all null before creation and after deletion.
struct tFeCaches {
  cCarCache* car;
  cPersonaCache* persona;
  cGarageCache* garage;
  cPartsCache* parts;
  cRaceHistoryCache* raceHistory;
  cLobbyCache* lobbies;
  cSponsorCarCache* sponsorCars;
  cUrlCache* urls;
  cClubCache* club;
  cIdPairCache* purseFees;
  cTunablesCache* tunables;
};
extern tFeCaches gFeCaches;

// Seeds the random numbers and creates the caches; 1 when all eleven exist.
int Quelm_CreateCaches();
void Quelm_DestroyCaches();
// Marks every cache stale without a broadcast (after a race); the fetch-once tables are fetched
// again only when not held.
void Quelm_InvalidateCaches();

// What the set-up block has no field for: the club's name and id and the car's value, written by
// the caches for the pages that show them.
struct tFeSetupExtras {
  char clubName[33];
  uint32_t clubId;
  uint32_t carValue;
};
extern tFeSetupExtras gFeSetupExtras;

// The persona's rank as the cache holds it (0 without a record).
int32_t Quelm_PersonaRank();
