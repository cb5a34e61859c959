// The detail shop: a new paint and six kinds of accessories for the player's current car, each
// chosen in a combo box that lists the offers with their prices (a refund for taking a part off),
// the car view showing the edited car, a running total, Accept, Reset and a horn test. The row
// and price rules are free functions so that the tests see them without a page. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/dbstatus.h"
#include "frontend/vdbbase.h"
#include "shell/gmesetup.h"

struct CarRecord;
struct PartRecord;
struct DbCatalogPartList;
struct DbSkinListResult;
struct DbCarListResult;

// The accessory options in the shop's order (1 fog lights .. 6 bars), and the order in which
// their offers are fetched and their changes installed.
constexpr int kDetailOptionCount = 6;
extern const uint32_t kDetailOptionTypes[kDetailOptionCount];   // 26001 17001 22001 18001 16001 32001
extern const uint32_t kDetailInstallOrder[kDetailOptionCount];  // 26001 22001 18001 16001 32001 17001
constexpr uint32_t kDetailHornType = 22001, kDetailTintType = 18001, kDetailAccessoryGroup = 6001;
// A row the car has now.
constexpr uint32_t kDetailInstalledFlag = 8;

// One combo row: its text, its value (a skin id or a branded part id, 0 for none), the second
// text shown beside it ("Installed" or a price) and the item flags.
struct tDetailRow {
  std::string text;
  intptr_t data = 0;
  std::string second;
  uint32_t flags = 0;
  float tint = 0.0f;  // the tint figure of a tint entry
};

// Skin types on offer: 1, 4 and 5.
bool DetailShop_PaintOffered(uint32_t skinType);
// The paint rows: the offered skins and the car's own skin whatever its type, in list order; the
// index of the car's own row in *selected (-1 when the list lacks it).
std::vector<tDetailRow> DetailShop_PaintRows(const DbSkinListResult* skins, uint32_t ownSkinId, int32_t* selected);
// The rows of one accessory option: kTxtNone (a refund of the car part's value, or "Installed"),
// then the catalogue entries priced less the car part's value; tints by ascending figure after
// kTxtNone. *selected: the last row marked installed (0 when none).
std::vector<tDetailRow> DetailShop_OptionRows(const DbCatalogPartList* offers, const PartRecord* carPart,
                                              uint32_t optionType, int32_t* selected);
// What one option costs: with a part on the car, minus its value for none (entry null), 0 for the
// same branded part, else the entry's price less the part's value; without one, the entry's price
// or 0.
int64_t DetailShop_OptionCost(const PartRecord* carPart, const PartRecord* entry);
// The paint's cost: the chosen skin's price when it is not the car's.
int64_t DetailShop_PaintCost(uint32_t chosenSkin, uint32_t carSkin, uint32_t price);
// The storage's change of parts from the current to the edited car over the six types: +1 for a
// part the edited car gains, -1 for one it gives up.
int32_t DetailShop_RoomChange(const CarRecord* current, const CarRecord* edited);
// The horn's sound bank of a catalogue entry: its name when it is letters and digits only (at most
// 24), else empty, so that a catalogue text never reaches a file name.
std::string DetailShop_HornBank(const PartRecord& entry);
// The tint figure of a catalogue entry.
float DetailShop_TintFigure(const PartRecord& entry);
// The price of a skin record and the byte it gives the car reference.
uint32_t DetailShop_SkinPrice(const struct DbSkinRecord& skin);
uint8_t DetailShop_SkinByte(const struct DbSkinRecord& skin);

// The database and audio entries the shop calls: the real ones, unless a test puts its own in
// (null restores them).
struct tDetailShopDb {
  int (*getSkins)(uint32_t vehicleId, DbStatusWord* w);                  // 729
  DbResultFree freeSkins;
  int (*getCatalog)(uint32_t aptId, DbStatusWord* w);                    // 713
  DbResultFree freeCatalog;
  void (*setSkin)(uint32_t carId, uint32_t skinId, uint8_t flag, DbStatusWord* w);  // 170
  int (*installPart)(uint32_t brandedPartId, uint32_t personaId, uint32_t slotPartId, uint32_t attachPointId,
                     uint32_t parentPartId, uint32_t dealerId, const CarRecord* car, DbStatusWord* w);  // 768, 769
  // Waits for the word behind a box; 1 when the request succeeded.
  int (*wait)(DbStatusWord* w, int32_t textId, int32_t titleId, int showError);
  void (*loadHorn)(const char* bank);
  void (*unloadHorn)();
  void (*playHorn)(int32_t distance, int pitch, int direction);
  void (*stopHorn)();
};
void DetailShop_SetDb(const tDetailShopDb* db);

class VDetailShop : public VDBPLAYERCAR {
 public:
  explicit VDetailShop(GUI* parent);
  ~VDetailShop() override;
  const char* GetClassName() const override { return "VDetailShop"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnCarLoaded(uint32_t key, CarRecord* car) override;

  // Fetches the offers again and fills the shop from the current car.
  void LoadOffers();
  void FillFromCar(const CarRecord* car);
  void Empty();
  // The total; shown in "<COST>" and the option price texts.
  int64_t RecomputeCost();
  // A combo's choice applied to the edited car.
  void OnChoice();
  void Accept();
  void Reset();
  void TestHorn();

  int64_t TotalCost() const { return mTotalCost; }
  const std::string& LoadedHornBank() const { return mHornBank; }

  // "<PAINT>", "<PAINT$>", "<FOG>", "<FOG$>", "<ROLL>", "<ROLL$>", "<TEST>", "<HORN>", "<HORN$>",
  // "<TINT>", "<TINT$>", "<DICE>", "<DICE$>", "<BAR>", "<BAR$>".
  uint32_t mChildIds[15] = {};
  int64_t mTotalCost = 0;
  intptr_t mSkins = 0;
  intptr_t mOffers[kDetailOptionCount] = {};

 private:
  void FreeOffers();
  const DbCatalogPartList* Offers(int option) const;
  const PartRecord* SelectedEntry(int option, const PartRecord* carPart) const;
  std::string mHornBank;
};

// The edited car and its reference, as the car view and the tests read them.
const CarRecord* DetailShop_EditedCar();
const tCarRef& DetailShop_EditedRef();
// Set when the edited car changed and the car view must build it afresh.
bool DetailShop_RedrawPending();
