// The car lots: the new-car dealership (VNewCarLot) that sells a car, with an optional trade-in
// and a test drive; the starter lot (VStarterCarLot) from which a new player picks a first car in
// a modal dialog; and the car view of the trade-in dialog (VTradeInCar). A dealer speaks through
// every step. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "frontend/quelmlists.h"
#include "frontend/vdbbase.h"
#include "shell/gmesetup.h"

struct CarRecord;
class GListModel;

// The lots the database numbers: the dealership's new cars and the starter cars.
constexpr uint32_t kNewCarLot = 6;
constexpr uint32_t kStarterCarLot = 8;
// The purchase kind of a car bought from the dealership.
constexpr uint32_t kDealerPurchaseKind = 6;

// The dealer's lines, by the shop event that plays them.
enum : int {
  kDealerGreet = 10, kDealerInfo = 30, kDealerPurchased = 50, kDealerDeclined = 51, kDealerNoMoney = 52,
  kDealerAskPurchase = 53, kDealerTestDrive = 54, kDealerTradeOffer = 60, kDealerAskTrade = 61,
  kDealerNoTrade = 62, kDealerExitBought = 70, kDealerExitLooked = 71,
};

// What the lots reach outside the toolkit: the database's lot, value and purchase entries with
// their free functions, the skins of a vehicle, the persona id of the login, and the dealer's
// voice. The database layer's and the audio's unless a test puts its own in (null restores them).
struct tCarLotDb {
  void (*getLot)(uint32_t lot, DbStatusWord* w);  // 141: a DbUsedLot
  DbResultFree freeLot;
  void (*getCarValue)(uint32_t carId, DbStatusWord* w);  // 192: a DbCarValue
  DbResultFree freeCarValue;
  int (*purchaseVehicle)(uint32_t vehicle, uint32_t persona, uint32_t kind, uint32_t skin, uint32_t tradeIn,
                         DbStatusWord* w);  // 176: a one-record DbPartListResult
  DbResultFree freeVehicleResult;
  void (*enumSkins)(uint32_t vehicle, QuelmSkinCallback callback, void* user, int32_t type);
  uint32_t (*personaId)();
  void (*speak)(int event, const CarRecord* car);
  void (*releaseSpeech)();
};
void CarLot_SetDb(const tCarLotDb* db);
const tCarLotDb& CarLot_Db();

// The module's selections: the car shown on the new-car lot and on the starter lot (vehicle id and
// skin; the instance id stays 0).
const tCarRef& CarLot_NewCarSelection();
const tCarRef& CarLot_StarterSelection();
// The instance id of the car bought last (0 none).
uint32_t CarLot_BoughtCarId();

// Fills a lot's "<CARS>" list from a lot reply: the vehicle's name with its id in the first cell,
// the price as the second cell's data. A car the local catalogue does not know (no name) is left
// out and logged. The rows added.
int32_t CarLot_FillCars(GListModel* list, const struct DbUsedLot* lot);

class VNewCarLot : public VDBCAR {
 public:
  explicit VNewCarLot(GUI* parent) : VDBCAR(parent) {}
  ~VNewCarLot() override;
  const char* GetClassName() const override { return "VNewCarLot"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  bool IsLoading() const override;
  void OnCarSpecs(uint32_t key, const uint8_t* specs) override;

  void ChooseCar(uint32_t vehicle);
  // The purchase flow of the "<BUY>" button; 1 when a car was bought.
  int Purchase();
  void TestDrive();

  uint32_t mCarsId = 0, mSkinsId = 0, mBuyId = 0, mTestDriveId = 0, mDescriptionId = 0, mPriceId = 0, mSoldId = 0,
           mNfId = 0, mBgId = 0, mDetailsId = 0;
  uint32_t mNewCarSize = 0;
  uint32_t mLotRequest = 0;
  uint32_t mInfoRequest = 0;  // the purchase's fetch of a car's record
  uint32_t mBought = 0;
  uint32_t mFirstTick = 0;
  uint32_t mLogoFadePending = 1;
  bool mInfoPending = false;

 private:
  GUI* Part(uint32_t id) const { return id ? FindDescendantById(id) : nullptr; }
  void ReloadShownCar();
  // Fetches a stock car or a player's car behind a box the player may cancel; its first word goes
  // to mNewCarSize. 0 when cancelled.
  int FetchCarSize(uint32_t localVehicle, uint32_t carKey);
  int ChooseTradeIn(const struct DbPartListResult* cars, uint32_t* tradeIn);
};

class VStarterCarLot : public VDBCAR {
 public:
  explicit VStarterCarLot(GUI* parent) : VDBCAR(parent) {}
  ~VStarterCarLot() override;
  const char* GetClassName() const override { return "VStarterCarLot"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  bool IsLoading() const override;
  void OnCarSpecs(uint32_t key, const uint8_t* specs) override;

  void ChooseCar(uint32_t vehicle);

  uint32_t mCarsId = 0, mSkinsId = 0, mBuyId = 0, mTestDriveId = 0, mDescriptionId = 0, mPriceId = 0, mSoldId = 0,
           mStPriceId = 0;
  uint32_t mLotRequest = 0;
  uint32_t mFirstTick = 0;
  bool mInfoPending = false;

 private:
  GUI* Part(uint32_t id) const { return id ? FindDescendantById(id) : nullptr; }
};

// The car offered in trade, inside the trade-in dialog's camera.
class VTradeInCar : public VDBCAR {
 public:
  explicit VTradeInCar(GUI* parent) : VDBCAR(parent) {}
  const char* GetClassName() const override { return "VTradeInCar"; }
  int IsA(const char* name) const override;
};

// The named handlers of the lot pages (registered at start).
int CarLot_CarName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int CarLot_GetCar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int CarLot_GetStarterCar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int StarterCar_CarName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int CarLot_GetTradeInCar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int CarLot_TradeInDetails(GUI* widget, int32_t type, GEventParam a, GEventParam b);
