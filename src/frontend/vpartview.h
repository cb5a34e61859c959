// The part view: the information panel of the auction, inventory, workshop and catalogue screens.
// It shows one part (picture, grade, description, name, value, cost, wear and damage) or a whole
// car (its summary figures or its missing parts, with its condition bars), filling whichever of
// its named children the description file gives it, in the player's units. A car that is not the
// player's active car is fetched through the car base; the active car comes from the car cache.
#pragma once
#include <cstdint>

#include "frontend/vdbbase.h"
#include "gui/gstring.h"

struct CarRecord;
struct DbPerfSummary;
struct PartRecord;
class GListModel;

// What the view needs of the workshop screens, which stand above it: the handling rating's text
// and the rows of a car's broken or missing parts (the number added). The screens install them at
// start; without them the rating is empty and no broken part is listed.
struct tPartViewHooks {
  GString (*ratingText)(const DbPerfSummary* summary);
  int32_t (*addBrokenParts)(GListModel* model, const CarRecord* car, int32_t column);
};
void VPartView_SetHooks(const tPartViewHooks* hooks);  // null takes them away
const tPartViewHooks& VPartView_Hooks();

// The picture of a part's abstract type 100001 comes from the archive its record names; only a
// plain file name is joined to the part-art folder (empty: no picture).
std::string VPartView_ArchivePath(const char* archiveName);

// The texts of the wear columns in the player's units: "%d km" of the limit or "%0.0f mi".
GString VPartView_MaxWearText(uint32_t limit, bool metric);
GString VPartView_WearText(uint32_t wear, uint32_t limit, bool metric);

class VPartView : public VDBCAR {
 public:
  static constexpr uint32_t kAptCarRoot = 101;
  static constexpr uint32_t kAptRim = 100001;
  static constexpr uint32_t kAptEngine = 36001;

  explicit VPartView(GUI* parent) : VDBCAR(parent) {}
  const char* GetClassName() const override { return "VPartView"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnCarLoaded(uint32_t key, CarRecord* car) override;

  void Clear();
  void ShowCarByKey(uint32_t key);
  CarRecord* GetShownCarData() const;
  void ShowCarData(CarRecord* car);
  void ShowPart(const PartRecord* part);
  void ShowPartAt(int32_t index, const PartRecord* parts, int32_t count);

  // The shown part: concrete (a real part) or an abstract slot.
  bool HoldsConcretePart() const { return mConcrete != 0; }
  uint32_t CurrentKey() const { return mCarKey; }
  uint32_t ShownPartId() const { return mPartId; }
  uint32_t ShownAptId() const { return mAptId; }
  // The repair cost of what is shown (0 when nothing is, or nothing needs repair).
  uint32_t ShownRepairCost() const { return mValue; }

 private:
  void ShowCarByKeyAlways(uint32_t key);
  void ShowDescription(const char* text, bool split, const PartRecord* part, const GString& heading);
  void ShowPartDetails(int32_t index, const PartRecord* parts, int32_t count);
  void ShowPartValues(int32_t index, const PartRecord* parts, int32_t count);
  void ShowCar(CarRecord* car);
  void StoreWords(const PartRecord& part);
  GUI* Child(const char* tag) const;

  uint32_t mValue = 0, mSecondValue = 0;
  uint32_t mCarKey = 0;
  uint32_t mPartId = 0, mConcrete = 0, mAptId = 0;
};

// Idle handler of widgets inside a part view: shown while the view holds a concrete part.
int VPartView_HideIfAbstract(GUI* widget, int32_t type, GEventParam a, GEventParam b);
