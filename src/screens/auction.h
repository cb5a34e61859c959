// The auction house: one page per auctioneer (the game's car dealers, the players' auction, the
// parts auction, the player's own listings), each holding a VAuction. The web server's search
// results show in the page's "<ADS>" frame; their links call Auctions_ViewCar and Auctions_Info
// back into the client. Picking an item fetches the part or car and the auction's state and shows
// them in the item view ("PartViewAuc" or "CarViewAuc", class VAuctionInfo), where the player bids.
// Main thread only, inside the toolkit's modal loops.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"
#include "gui/gdialog.h"
#include "gui/gimage.h"
#include "gui/gwidget.h"
#include "shell/gmesetup.h"

class GMenu;
class GHFrame;
struct PartRecord;
struct DbAptSubtreeResult;

// Auctioneer ids (VAuction.mDealerID); the item record's seller id uses the same values for the
// game's own dealers.
enum : int32_t {
  DBDID_kMuscleMike = 1,
  DBDID_kFatFenderFreddy = 3,
  DBDID_kRighteousRide = 4,
  DBDID_kClassicChrysler = 5,
  DBDID_kAllFactoryFord = 6,
  DBDID_kShoeboxShowroom = 7,
  DBDID_kOriginalGM = 8,
  DBDID_kPlayerAuction = -1,
  DBDID_kPartsAuction = 14,
  DBDID_kMyAuctions = 20,
};

// The logo frame of a seller: the dealer's own, "USEL" for players and anyone unknown.
const char* Auction_LogoFrame(int32_t sellerId);

// ---- the search address ----

// What the tabs and the filter say when the search is made.
struct tAuctionTabs {
  bool myCars = false, myParts = false, completed = false, compatible = false;
  uint32_t personaId = 0;
  uint32_t partType = 0;          // the filter's part type (0: none)
  bool typeCompatible = false;    // the part type's compatibility flag
  bool carHasBlock = false;       // the current car has a part of type 160001
  int32_t blockFamily = 0;        // that block's family (DbPartBlockFamily)
};
// The address key and its format arguments; key 0 means no search.
struct tAuctionSearch {
  uint32_t key = 0;
  int32_t args[3] = {};
  int count = 0;
};
// First match wins; the auctioneer id switches to 20 or 14 for the player's own listings.
tAuctionSearch Auction_Search(const tAuctionTabs& tabs, int32_t* dealerId);
// The address through the checked formatter; empty without one or when it does not suit.
std::string Auction_FormatSearch(const tAuctionSearch& search);

// A page command's argument: a decimal 32-bit number, sign allowed, blanks around it; anything else
// (empty, junk, out of range) is nullopt. A byte argument takes 0-255 only.
std::optional<int32_t> Auction_ParseArg(const char* text);
std::optional<int32_t> Auction_ParseByteArg(const char* text);

// ---- the auction item record ----

constexpr size_t kAuctionItemRecordSize = 400;
// The record's fields, read field by field (little-endian); texts bounded to their fields.
struct tAuctionItem {
  uint16_t messageId = 0;
  uint32_t auctionId = 0;
  std::string seller;          // 6, at most 31 bytes
  uint32_t openingBid = 0;     // 37
  std::string highBidder;      // 41, at most 31 bytes
  uint32_t currentPrice = 0;   // 72
  int16_t endYear = 0;         // 92
  uint16_t endMonth = 0, endDay = 0, endHour = 0, endMinute = 0, endSecond = 0;  // 94..102
  std::string description;     // 108, at most 272 bytes
  int32_t sellerId = 0;        // 380
  uint32_t highBidderId = 0;   // 384
  uint32_t minimumBid = 0;     // 388
  uint32_t ended = 0;          // 392
};
// False when fewer than the 396 bytes of the answer are given.
bool Auction_ReadItem(const uint8_t* record, size_t length, tAuctionItem* out);
// The end time as seconds since the epoch (UTC); -1 when the date is not a date.
int64_t Auction_EndTime(const tAuctionItem& item);

// The six detail rows: the label's text key and the value.
struct tAuctionRow {
  const char* label;
  std::string value;
};
// now: the server's time (UTC seconds).
void Auction_DetailRows(const tAuctionItem& item, int64_t now, tAuctionRow rows[6]);

// The standing icon's frame: "aend", "ahgh", "asel", or null (no icon; the bid field shows).
const char* Auction_BidIcon(const tAuctionItem& item, uint32_t personaId);
// The game's dealers (1 to 9 and 14) show no description.
bool Auction_IsDealer(int32_t sellerId);

// ---- the bid ----

// The bid field read as a decimal number after trimming blanks: an optional sign and the leading
// digits, 0 without any; beyond 32 bits saturates past any cash (INT64_MAX or INT64_MIN).
int64_t Auction_ReadBid(const char* text);
enum class eBidVerdict {
  kAccept,          // the bid stands; the dialog closes
  kOfferAllCash,    // more than the cash, the cash above the minimum: ask to bid all of it
  kCannotCover,     // more than the cash, the cash not above the minimum
  kBelowMinimum,    // show kTxtMustBidMinimum, put the minimum back into the field
  kZeroSilent,      // 0 with a minimum of 0: the dialog stays open, nothing said
};
eBidVerdict Auction_CheckBid(int64_t bid, int64_t cash, uint32_t minimum);

// ---- the database entries ----

// What the pages post through and free with: the database layer's unless a test puts its own in
// (null restores them).
struct tAuctionDb {
  int (*fetchPart)(uint32_t partId, DbStatusWord* status);  // 183, a DbCatalogPartList
  void (*freeFetchedPart)(intptr_t result);
  int (*getCar)(uint32_t carId, DbStatusWord* status);  // 145, a DbCarListResult
  void (*freeCarList)(intptr_t result);
  void (*getAuctionItem)(uint32_t auctionId, DbStatusWord* status);  // 406, a DbAuctionItem
  void (*freeAuctionItem)(intptr_t result);
  void (*placeBid)(uint32_t personaId, uint32_t auctionId, uint32_t amount, DbStatusWord* status);  // 115
  int (*copyPartTypeTree)(intptr_t* out);  // a DbAptSubtreeResult, or a status code
  void (*freePartTypeTree)(intptr_t tree);
};
void Auction_SetDb(const tAuctionDb* db);
const tAuctionDb& Auction_Db();

// The picked car and auction of the results (module-wide; the car view reads the car).
const tCarRef& Auction_Selection();
uint32_t Auction_PickedId();
void Auction_ClearSelection();
int Auction_LogoFlag();
void Auction_SetLogoFlag(int flag);

// The time-span and date texts of the detail rows: the front end's (the game installs them at
// start-up); plain numeric forms until then. Null restores those.
struct tAuctionTimeTexts {
  void (*duration)(char* text, int64_t seconds);  // text holds 64 bytes
  void (*dateTime)(char* text, int year, int month, int day, int hour, int minute, uint32_t flags);
};
void Auction_SetTimeTexts(const tAuctionTimeTexts* texts);

// Where the pages' speech goes (the audio service unless set; null restores it): code and car.
using AuctionSpeechFn = void (*)(int32_t code, const void* car);
void Auction_SetSpeech(AuctionSpeechFn fn);
// The refresh button's clock in platform ticks (null restores TIMER_getticks); tests.
void Auction_SetClock(uint32_t (*ticks)());
void Auction_Speak(int32_t code, const void* car);

class VAuction : public GWidget {
 public:
  explicit VAuction(GUI* parent);
  ~VAuction() override;
  const char* GetClassName() const override { return "VAuction"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnExit(int32_t result, GUI* sender) override;

  virtual GString GetSearchUrl();
  // Opens the item view; 2 accepted, 3 cancelled, 7 not shown, or 0.
  int ShowItem(uint32_t auctionId, uint32_t itemKey);
  // 1 on success and for an auction that is gone (47, 48), else 0.
  int PlaceBid(uint32_t auctionId, uint32_t itemKey, uint32_t amount);
  void LoadSearch();
  void RunFilterMenu();
  void MoreInfo();

  int32_t mBidFlag = 0;
  int32_t mDealerID = 0;
  uint32_t mCurrentId = 0, mCompletedId = 0, mMineId = 0, mMyCarsId = 0, mMyPartsId = 0, mMoreInfoId = 0;
  uint32_t mAdsId = 0, mFilterId = 0, mMenuId = 0, mDealId = 0, mCompatibleId = 0;
  int32_t mSearchPending = 0;
  int32_t mReloadPending = 0;
  PartRecord mFetchedPart{};
  intptr_t mFetchedCar = 0;     // a DbCarListResult, ours
  intptr_t mTypeTree = 0;       // a DbAptSubtreeResult, ours
  uint8_t mItem[kAuctionItemRecordSize] = {};
  uint32_t mPartType = 0;

 private:
  void PrepareFilter();
  void BuildFilterMenu(GMenu* menu);
  void AddGroup(GMenu* menu, uint32_t partType);
  const PartRecord* TreeType(uint32_t partType) const;
  int RunFetchBox(uint32_t* requestId, const char* textKey);
  GUI* Child(uint32_t id, const char* cls) const;
  bool Checked(uint32_t id) const;
};

// An image that shows its own text in its child "<TEXT>".
class VAuctionNotFound : public GImage {
 public:
  explicit VAuctionNotFound(GUI* parent) : GImage(parent) {}
  const char* GetClassName() const override { return "VAuctionNotFound"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void UpdateLayout(GSystem* system) override;

  uint32_t mTextId = 0;
};

class VAuctionInfo : public GDialog {
 public:
  explicit VAuctionInfo(GUI* parent) : GDialog(parent) {}
  ~VAuctionInfo() override;
  const char* GetClassName() const override { return "VAuctionInfo"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  int OnExit(int32_t result, GUI* sender) override;

  void ShowPart();
  void ShowCar();
  void Fill(int64_t now);
  void SetIcons(uint32_t personaId);
  void RunPartMenu();
  // The bid checks of an accept; true when the dialog may close.
  bool ValidateBid();
  const CarRecord* Car() const;

  uint32_t mFilterId = 0, mMenuId = 0, mEditId = 0;
  int32_t mItemSize = 0;
  int32_t mBid = 0;
  intptr_t mCarCopy = 0;  // a one-car DbCarListResult, ours
  PartRecord mPart{};
  uint8_t mItem[kAuctionItemRecordSize] = {};
  int32_t mBidSelect = 0;
};
