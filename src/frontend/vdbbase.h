// Widget bases bound to data that the database layer delivers later: one car fetched on request
// (VDBCAR), the player's active car as the car cache holds it (VDBPLAYERCAR), and one persona with
// its hide settings (VDBPERSONA). A derived widget asks, and hears of the answer through the added
// virtual notifications, or reads it back with a getter. The requests are tracked requests owned
// by the widget's id with no time-out: the tracker tells the widget by event 99 or 100. None of the
// three is registered: they are abstract. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "gui/gwidget.h"

struct CarRecord;
struct DbCarListResult;
struct DbPersonaResult;

// The database entries the bases post through and free with: the database layer's, unless a test
// puts its own in (null restores them).
struct tVdbDb {
  int (*loadLocalCar)(uint32_t vehicle, DbStatusWord* w, int readerKind);  // 707
  int (*getCar)(uint32_t key, DbStatusWord* w, int slotMode);              // 145
  DbResultFree freeCarList;
  int (*getPersona)(uint32_t persona, DbStatusWord* w);         // 108
  DbResultFree freePersona;
  int (*getPersonaOptions)(uint32_t persona, DbStatusWord* w);  // 711, the hide settings
  DbResultFree freePersonaOptions;
};
void Vdb_SetDb(const tVdbDb* db);
const tVdbDb& Vdb_Db();

// The car's value as the part records carry it: the word at byte 1580 of a part record.
uint32_t Vdb_PartValue(const void* partRecord);
// The specification block of a car record: the figures that begin at the record's byte 1328.
const uint8_t* Vdb_CarSpecs(const CarRecord* car);

class VDBCAR : public GWidget {
 public:
  explicit VDBCAR(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override = 0;
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void ReleaseParts() override;

  virtual bool IsLoading() const { return mPending != 0; }
  // The notifications of an arrived car, in this order: OnCarLoaded, OnCarSpecs, OnCarValue.
  virtual void OnCarValue(uint32_t key, uint32_t value) {}
  virtual void OnCarLoaded(uint32_t key, CarRecord* car) {}
  virtual void OnCarSpecs(uint32_t key, const uint8_t* specs) {}

  // Asks for one car: a stock car of the local database by its vehicle id, which wins, or a
  // player's car by its key. 0 (nothing done) without either or while a request is pending.
  int LoadCar(uint32_t localVehicle, uint32_t carKey);
  // The arrived car; null while loading, for a status code or a block without success.
  CarRecord* GetCar() const;
  const uint8_t* GetCarSpecs() const;
  void ReleaseCar();

  uint32_t Key() const { return mKey; }
  uint32_t PendingId() const { return mPending; }
  intptr_t Result() const { return mResult; }

 private:
  void FreeResult();
  uint32_t mKey = 0;
  uint32_t mPending = 0;
  intptr_t mResult = 0;  // null, a status code or a DbCarListResult
};

class VDBPLAYERCAR : public GWidget {
 public:
  explicit VDBPLAYERCAR(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override = 0;
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // A stale widget refreshes itself once the car cache has the car.
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override { GWidget::ReleaseParts(); }

  // While the car cache's request executes.
  virtual bool IsLoading() const;
  // Called on refresh in this order: OnCarValue, OnCarLoaded, OnCarSpecs.
  virtual void OnCarValue(uint32_t key, uint32_t value) {}
  virtual void OnCarLoaded(uint32_t key, CarRecord* car) {}
  virtual void OnCarSpecs(uint32_t key, const uint8_t* specs) {}

  // Marks the cache stale on this widget's behalf (its own change event is not heard), fetches
  // with the wait kind and delivers the car; null (and stale) without one.
  CarRecord* ReloadCar(int waitKind);
  CarRecord* GetPlayerCar() const;
  const uint8_t* GetPlayerCarSpecs() const;
  bool Stale() const { return mStale; }

 private:
  void Deliver(CarRecord* car);
  bool mStale = true;
};

class VDBPERSONA : public GWidget {
 public:
  explicit VDBPERSONA(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override = 0;
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void ReleaseParts() override;

  // Frees both results and forgets both requests.
  virtual void Release();
  virtual bool IsLoading() const { return mPersonaPending != 0 || mHidePending != 0; }
  virtual void OnPersonaLoaded(uint32_t persona, DbPersonaResult* record) {}
  // After each persona reply with null (the settings went with it), and when they arrive.
  virtual void OnHideSettings(uint32_t persona, intptr_t settings) {}

  // 0 for persona 0 or while loading; else the request is on its way.
  int LoadPersona(uint32_t persona, intptr_t callerValue);
  // Asks for the stored persona's hide settings again (nothing without a persona id).
  void LoadHideSettings();
  DbPersonaResult* GetPersona() const;
  intptr_t GetHideSettings() const;

  uint32_t PersonaId() const { return mPersona; }
  intptr_t CallerValue() const { return mCallerValue; }
  uint32_t PersonaPendingId() const { return mPersonaPending; }
  uint32_t HidePendingId() const { return mHidePending; }

 private:
  void FreeHideSettings();
  uint32_t mPersona = 0;
  uint32_t mPersonaPending = 0;
  intptr_t mPersonaResult = 0;
  uint32_t mHidePending = 0;
  intptr_t mHideResult = 0;
  intptr_t mCallerValue = 0;
};
