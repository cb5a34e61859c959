// The workshop's part services that other pages share: the label a part shows in menus and lists,
// the rows of a car's broken parts, and the part menu (VWorkShopMenu) that shows a car as a tree of
// its parts with their states. Main thread only.
#pragma once
#include <cstdint>

#include "gui/gmenu.h"
#include "gui/gstring.h"

struct CarRecord;
struct PartRecord;
class GListModel;

// The text of an attachment point (1..11: the corners, sides, A/B/C, front and rear); empty for 0
// and for ids outside the table.
GString WorkShop_AttachPointText(uint32_t attachPointId);

// A part's label: "ERROR" for a null record; else the attachment point's text and a blank when
// the part hangs under a parent (index not 0) at point 1..11, the type name, ":  " and the model
// name when the slot has a branded part and nameOnly is 0; a slot without a branded part is
// wrapped in "<" ">" when bracketEmpty is set. The string is also returned.
GString& WorkShop_PartLabel(GString& out, const PartRecord* part, int nameOnly, int bracketEmpty);

// True when the part keeps the car from running: a physics part whose slot is empty, or whose
// serviceable part has worn to its (non-zero) wear limit.
bool WorkShop_IsBrokenPart(const PartRecord& part);

// Appends one row per broken part of the car, in the order of its part array (the car's own
// record included): the type name (after the attachment point's text and a blank at points
// 1..11) in the given column, the part's index as the row's value. The rows added; 0 for a null
// model or car.
int32_t WorkShop_AddBrokenParts(GListModel* model, const CarRecord* car, int32_t column);

// The part menu's style flags (VWorkShopMenu.mWSMStyle).
constexpr uint32_t VWSM_SHOWINVCOUNT = 0x1;  // each part shows how many parts of its type the storage holds

// Item flags the part menu adds to the toolkit's (4 disabled, 12 separator).
constexpr uint32_t kWsmFitted = 0x10000;           // a branded part, not broken, not critical
constexpr uint32_t kWsmFittedCritical = 0x20000;   // a branded part, not broken, critical
constexpr uint32_t kWsmEmpty = 0x40000;            // no branded part, not critical
constexpr uint32_t kWsmEmptyCritical = 0x80000;    // no branded part, critical
constexpr uint32_t kWsmUnserviceable = 0x100000;
constexpr uint32_t kWsmHasSubParts = 0x200000;
constexpr uint32_t kWsmPower = 0x400000;
constexpr uint32_t kWsmHandling = 0x800000;
constexpr uint32_t kWsmAerodynamics = 0x1000000;
constexpr uint32_t kWsmTitle = 0x2000000;
constexpr uint32_t kWsmGroup = 0x4000000;          // an item with a sub-menu of parts
constexpr uint32_t kWsmBroken = 0x8000000;         // worn to its limit, not critical
constexpr uint32_t kWsmBrokenCritical = 0x10000000;
constexpr uint32_t kWsmVisual = 0x20000000;
constexpr uint32_t kWsmStateMask = 0x180f0000;     // the slot's state
constexpr uint32_t kWsmCriticalMask = 0x100a0000;  // the critical states

// The damage icon a part's wear earns: 0 (a tenth worn) .. 4 (more than nine tenths); -1 none (no
// limit, not serviceable, no part, a group type, or hardly worn).
int32_t WorkShop_DamageIconIndex(const PartRecord& part);

// The part menu: a car as a tree of its parts, the car's name on top, the power, handling and
// aerodynamics parts in nested sub-menus and the visual parts last. Each part item's value is the
// part's index in the car's part array; its flags carry the slot's state, which the menu draws in
// its own colours and fonts with a damage icon by the part's wear. The car is read only while
// BuildForCar runs; callers build again when the car or the storage changes.
class VWorkShopMenu : public GMenu {
 public:
  explicit VWorkShopMenu(GUI* parent);
  const char* GetClassName() const override { return "VWorkShopMenu"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // The sub-menus take the fonts, icons, style and colours of the menu they open from.
  void CopyStyle(const GMenu* from) override;
  void DrawItem(GSystem* system, int32_t index, const GRect& rect, const GColor& colour) override;
  GColor GetItemColor(GSystem* system, int32_t index) override;
  int32_t GetItemFont(GSystem* system, int32_t index) override;

  void BuildForCar(const CarRecord* car, int withTitle);
  // One category item: the parts of the zero-terminated types, in that order, in its sub-menu.
  void AddCategory(const uint32_t* types, const GString& title, const CarRecord* car, uint32_t bits);
  // The part (and its sub-parts) into the menu; the state bits it gathered.
  uint32_t AddPart(GMenu* menu, int32_t index, const CarRecord* car, uint32_t extraBits, int addItem);
  void AddVisualParts(const CarRecord* car);
  // The order of a sub-menu's items, against the car being built.
  static int32_t CompareItems(GMenu* menu, int32_t handleA, int32_t handleB);

  GFont mNonCriticalFont;
  GFont mAssemblyFont;
  uint32_t mWSMStyle = 0;
  GShape mDamageIcons[5];
  GColor mLabelColour = 0xff5fffff;
  GColor mGrey = 0xffafafaf;
  GColor mRed = 0xffff0000;

 private:
  uint32_t AddPartAt(GMenu* menu, int32_t index, const CarRecord* car, uint32_t extraBits, int addItem, int depth);
};
