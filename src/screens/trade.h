// Trading between two players: the trade window both sides keep open while they build their offers
// of cars, parts and cash, agree and (the initiator) finish; the trade's state words shared with the
// pushed-message callbacks and the frame's trade button; and the offer record as the server sends it.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"
#include "gui/gdialog.h"
#include "gui/gstring.h"

class GListBox;

constexpr uint32_t kTradeMaxItems = 25;
constexpr uint32_t kTradeCashRow = 25;  // the item value of an offer's cash row
constexpr uint32_t kTradeOfferSize = 40216;
constexpr uint32_t kTradeOfferWireSize = 314;  // what the offer message carries before the part records

// Trade notices, as event 124 carries them.
enum : int32_t {
  kTradePartnerLeft = 0,
  kTradeComplete = 1,
  kTradePartnerAgrees = 2,
  kTradePartnerWithdrew = 3,
  kTradePartnerJoined = 4,
  kTradeFailed = 5,
  kTradeNoRoomMine = 6,
  kTradeNoRoomPartner = 7,
  kTradeNoRoomEither = 8,
};
constexpr int32_t kTradeEventNotice = 124;
constexpr int32_t kTradeEventOffer = 125;
constexpr int32_t kTradeEndedOnServer = 27;  // the window's modal result when the server ended it

#pragma pack(push, 1)
struct TradeOfferItem {
  uint32_t partId;         // instance id (a car's for a car)
  uint32_t brandedPartId;
  uint32_t partCount;      // inventory parts it brings
};
// One side's offer. The first 314 bytes are the offer message's; the words at 2, 306 and 310 are
// unaligned, so the wire is read and written by byte copies (TradeOffer_Read/Write).
struct TradeOffer {
  uint16_t msgId;
  uint32_t ownerKey;
  TradeOfferItem items[kTradeMaxItems];
  uint32_t itemCount;
  uint32_t cash;
  uint8_t zero[2];
  PartRecord parts[kTradeMaxItems];
};
#pragma pack(pop)
static_assert(sizeof(TradeOfferItem) == 12);
static_assert(offsetof(TradeOffer, ownerKey) == 2 && offsetof(TradeOffer, items) == 6 &&
              offsetof(TradeOffer, itemCount) == 306 && offsetof(TradeOffer, cash) == 310 &&
              offsetof(TradeOffer, parts) == 316);
static_assert(sizeof(TradeOffer) == kTradeOfferSize, "trade offer size");

// Reads an offer from its little-endian bytes (at least 316; the part records follow when the
// length holds them). An item count above 25 is cut to 25 and no entry past the 25th is read.
// False when the bytes are too short.
bool TradeOffer_Read(const uint8_t* bytes, size_t length, TradeOffer* out);
// Writes the offer's 40216 bytes little-endian.
void TradeOffer_Write(const TradeOffer& offer, uint8_t* out);

// The trade's state words (zero when there is no trade).
extern uint32_t gTradeWindowId;
extern uint32_t gTradeKey;
extern uint32_t gTradePartner;
extern uint32_t gTradeRequestKey;
extern uint32_t gTradeRequestPersona;
extern uint32_t gTradeRequestPending;

// What the trade reaches outside itself: the database layer's entries and the services of the
// other screens, unless a test puts its own in (null restores them).
struct tTradeServices {
  void (*request)(uint32_t partner, DbStatusWord* status);
  void (*accept)(uint32_t key, DbStatusWord* status);
  void (*leave)(uint32_t key, DbStatusWord* status);
  void (*setReady)(uint32_t key, uint8_t agreed, DbStatusWord* status);
  void (*finish)(uint32_t key, DbStatusWord* status);
  void (*addItem)(uint32_t key, uint32_t partId, uint32_t unused, uint32_t partCount, DbStatusWord* status);
  void (*removeItem)(uint32_t key, uint32_t partId, uint32_t unused, DbStatusWord* status);
  void (*setCash)(uint32_t key, uint32_t amount, DbStatusWord* status);
  void (*clearCash)(uint32_t key, DbStatusWord* status);
  void (*freeTradeRequest)(intptr_t result);
  void (*freeTradeLeave)(intptr_t result);
  int (*getPersona)(uint32_t persona, DbStatusWord* status);
  void (*freePersona)(intptr_t result);
  int (*purgePersonaParts)(uint32_t persona);
  int (*refreshCar)(uint32_t carId);
  int (*addToTrade)(PartRecord* out, int32_t* outCount, const PartRecord* ignore, int32_t ignoreCount);
  int (*partnerOnline)(uint32_t persona);  // 1 while the online client knows the persona
  uint32_t (*myPersona)();
  int64_t (*cash)();  // the player's cash
  int (*checkRoom)(int32_t count, int show);
  void (*showCar)(uint32_t carId);
  void (*showPart)(uint32_t partId, GUI* owner);
  int (*aptIsGroup)(uint32_t aptId);
};
void Trade_SetServices(const tTradeServices* services);
const tTradeServices& Trade_Services();

class VTradeWindow : public GDialog {
 public:
  explicit VTradeWindow(GUI* parent);
  ~VTradeWindow() override;
  const char* GetClassName() const override { return "VTradeWindow"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void ReleaseParts() override;
  void OnTick(int32_t elapsed) override;
  int OnExit(int32_t result, GUI* sender) override;

  // One request in flight: a busy flag and its status word (and, for accept and agree, a count).
  struct Slot {
    bool busy = false;
    DbStatusWord status{0};
    int32_t retries = 0;
  };
  enum { kAccept, kAgree, kFinish, kSetCash, kClearCash, kAddItem, kRemoveItem, kSlots };

  // No trade request waits, no slot is busy and both players are in.
  bool Idle() const;
  void SendAccept();
  void SendAgree(uint8_t flag);
  void PollSlots();
  void UpdateButtons();
  void AddCash();
  void AddItem();
  void RemoveSelected();
  void ItemInfo();
  void ToggleAgree();
  void Withdraw();  // the player's own agreement off (and sent) before a change of the offer
  void RefreshAfterTrade();
  // Fills the list from the offer in the order cash, cars, systems, components.
  void ShowOffer(GListBox* list, const TradeOffer* offer);
  GListBox* List(uint32_t id) const;

  uint32_t mTradeRequest = 0;
  uint32_t mPersonaRequest = 0;
  uint8_t mPartnerSeen = 0;  // the partner was in the user list once during this trade
  int32_t mIsInitiator = 0;
  int32_t mIsOpen = 0;
  int32_t mMyAgree = 0;
  int32_t mPartnerAgree = 0;
  GString mPartnerName;
  uint32_t mPartnerPersona = 0;
  TradeOffer mMyOffer{};
  TradeOffer mPartnerOffer{};
  uint32_t mCashAmount = 0;
  uint32_t mSelIndex = 0;
  int64_t mCashAvailable = 0;
  Slot mSlot[kSlots];
  uint32_t mFinishId = 0, mCancelPartId = 0, mAddCashId = 0, mAddItemId = 0, mOtherId = 0, mTradeId = 0,
           mStatus1Id = 0, mStatus2Id = 0, mOffer1Id = 0, mOffer2Id = 0, mRemoveId = 0, mMoreInfoId = 0, mChatId = 0;
};

// Subscribes the pushed-message callbacks below at start; each marks what it dealt with consumed.
void Trade_Subscribe();
void Trade_Unsubscribe();
struct DbAsyncDelivery;
void Trade_OnRequested(DbAsyncDelivery* delivery);     // 340: the first item while none is pending
void Trade_OnAccepted(DbAsyncDelivery* delivery);      // 358: notice 4
void Trade_OnLeft(DbAsyncDelivery* delivery);          // 359: notice 0, or the pending request dropped
void Trade_OnReadyChanged(DbAsyncDelivery* delivery);  // 347: notice 2 or 3
void Trade_OnResult(DbAsyncDelivery* delivery);        // 360: notices 1, 5, 6, 7, 8
void Trade_OnOfferChanged(DbAsyncDelivery* delivery);  // 352: the partner's offer, sent at once
// Opens the window as the initiator on the persona (not the player's own) and runs it.
void Trade_OpenWithUser(GUI* parent, uint32_t personaId);
// Opens the window on the pending incoming request, accepts it and runs it.
void Trade_OpenPending(GUI* parent);
int Trade_IsRequestPending();
// Clears the trade state (a persona entering the game).
void Trade_Reset();
// The window made from "system\GDialogs.gui" ("TradeWin"), or null; tests and the openers.
VTradeWindow* Trade_CreateWindow(GUI* parent);
