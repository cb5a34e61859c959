// The inventory and its viewers over the demo description files, the caches' fake database layer
// and a fake of the inventory's own database entries: the counting filter menu with the ignore list
// and the top-level mode, the grouped "all" view, the repair and scrap flows with what each sends
// and says, the car viewer's part choice and close, and the car-component picker's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbjunkyd.h"
#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/vcar.h"
#include "frontend/vpartview.h"
#include "gui/gmenu.h"
#include "screens/inventory.h"

namespace {

using boxtest::Str;

// ---- the fake database entries ----

struct tCall {
  // The entry's short name; Calls() joins it to the arguments with spaces, so repairing part 501
  // of type 101 reads "repair 501 101".
  std::string what;
  std::vector<uint32_t> args;
};
// What was sent, in order. SetUp empties it; a test that checks several rounds must clear it
// between them, or earlier entries stay in the comparison.
std::vector<tCall> gCalls;
// The part types the fake layer serves. Owned() also copies from it, so it must be filled before
// any stored record is built.
std::vector<PartRecord> gTypes;
intptr_t gCost = 500;               // the repair cost answered (a code when < 100)
intptr_t gRepairAnswer = DB_SUCCESS;
intptr_t gDestroyAnswer = DB_SUCCESS;
intptr_t gValueAnswer = 1200;       // the scrap value answered (a code when < 100)
intptr_t gSaleAnswer = DB_SUCCESS;
// Ends up in CarRecord::first of the car answered, and from there in the count the dialog reports
// for a selected car.
int32_t gCarFirst = 9;              // the real parts of a fetched car

// The record starts zeroed, so a type has no part id, cost or display name; snprintf cuts a name
// that is too long for its array.
PartRecord Type(uint32_t id, uint32_t parent, const char* name) {
  PartRecord r{};
  r.mAptId = id;
  r.mParentAptId = parent;
  std::snprintf(r.mAptName, sizeof r.mAptName, "%s", name);
  return r;
}

// A header and its records in one block of the caches' fake layer (counted when freed).
template <typename Header>
intptr_t RecordsBlock(const std::vector<PartRecord>& records) {
  // Header and array share one buffer, so one free releases both. The array pointer is taken from
  // the finished block and not from the local vector, which is gone once the function returns.
  // With no records the copy is skipped, since data() may be null, and the header says 0.
  std::vector<uint8_t> bytes(sizeof(Header) + records.size() * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* header = reinterpret_cast<Header*>(block);
  auto* array = reinterpret_cast<PartRecord*>(block + sizeof(Header));
  if (!records.empty()) std::memcpy(static_cast<void*>(array), records.data(), records.size() * sizeof(PartRecord));
  header->count = static_cast<uint32_t>(records.size());
  header->records = array;
  return block;
}

// An answer whose value sits one pointer size into the block. With 8-byte pointers a cost of 500
// goes to offset 8, and everything before it stays zero.
intptr_t WordBlock(uint32_t second) {
  std::vector<uint8_t> bytes(16);
  fakedb::Put32(bytes, sizeof(void*), second);
  return fakedb::NewBlock(bytes);
}

// Finishes the request inside the call itself, so the code under test finds its answer as soon as
// the entry returns.
void Answer(DbStatusWord* w, intptr_t value) { DbSetStatus(w, value); }

// The initialisers are positional: they must keep the member order of tInventoryDb. Entries that
// stand for a request log themselves before they answer, so a refused request shows up in gCalls
// too; the frees and the type list are not logged.
const tInventoryDb kFakeDb = {
    [](uint32_t part, DbStatusWord* w) {
      gCalls.push_back({"cost", {part}});
      // One status word carries two kinds of answer: a value below 100 is passed on as the status
      // code itself, anything else as the address of a block holding it. The default 500 thus
      // arrives as a block whose second word is 500.
      Answer(w, gCost < 100 ? gCost : WordBlock(static_cast<uint32_t>(gCost)));
      return 1;
    },
    fakedb::Free,
    [](uint32_t part, uint32_t type, DbStatusWord* w) {
      gCalls.push_back({"repair", {part, type}});
      Answer(w, gRepairAnswer);
      return 1;
    },
    [](uint32_t car, DbStatusWord* w) {
      gCalls.push_back({"damage", {car}});
      Answer(w, DB_SUCCESS);
      return 1;
    },
    [](uint32_t part, DbStatusWord* w) {
      gCalls.push_back({"destroy", {part}});
      Answer(w, gDestroyAnswer);
      return 1;
    },
    [](uint32_t car, DbStatusWord* w) {
      gCalls.push_back({"value", {car}});
      // The same split as for the cost: 1200 becomes a block, a code goes straight into the status
      // word.
      Answer(w, gValueAnswer < 100 ? gValueAnswer : WordBlock(static_cast<uint32_t>(gValueAnswer)));
    },
    fakedb::Free,
    [](uint32_t car, DbStatusWord* w) {
      gCalls.push_back({"sell", {car}});
      Answer(w, gSaleAnswer);
    },
    [](uint32_t car, DbStatusWord* w, int) {
      gCalls.push_back({"car", {car}});
      // Room for the list header and one car directly behind it, in a single block. Apart from the
      // count, the pointer and the car's first field everything stays zero, so the car answered
      // has no parts or name.
      std::vector<uint8_t> bytes(sizeof(DbCarListResult) + sizeof(CarRecord));
      const intptr_t block = fakedb::NewBlock(bytes);
      auto* list = reinterpret_cast<DbCarListResult*>(block);
      list->count = 1;
      list->car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
      list->car->first = static_cast<uint32_t>(gCarFirst);
      Answer(w, block);
      return 1;
    },
    fakedb::Free,
    [](intptr_t* out) {
      *out = RecordsBlock<DbAptSubtreeResult>(gTypes);
      // The type list is written straight to the caller's pointer, with no status word to wait on.
      return 1;
    },
    fakedb::Free};

// A stored part: it takes the type's name and parent type from gTypes, then gets its own identity.
// A type that is not listed there, such as 101 or 210001, leaves the type name empty. The parent
// is a row index within the list the record will stand in, not a part id.
PartRecord Owned(uint32_t type, uint32_t id, int32_t parent, const char* name, uint32_t cost = 0) {
  PartRecord r{};
  for (const PartRecord& t : gTypes)
    if (t.mAptId == type) r = t;
  r.mAptId = type;
  r.mPartId = id;
  // Keeps the branded id apart from the part id, so mixing them up shows: part 11 gets 7011.
  r.mBrandedPartId = 7000 + id;
  r.mParentIndex = parent;
  r.mRepairCost = cost;
  std::snprintf(r.mDisplayName, sizeof r.mDisplayName, "%s", name);
  return r;
}

// A car is a record of type 101 whose branded part id holds the vehicle id. CarRow(501, 9001, ...)
// therefore matches a tCarRef set to 501 and 9001.
PartRecord CarRow(uint32_t id, uint32_t vehicle, const char* name) {
  PartRecord r = Owned(101, id, 0, name);
  r.mBrandedPartId = vehicle;
  return r;
}

// The menu as text, one string per item: "-" for a separator, " x" after a disabled item. A null
// menu gives an empty list, so a missing sub-menu fails the comparison rather than crashing here.
std::vector<std::string> Items(GMenu* menu) {
  std::vector<std::string> out;
  for (int32_t i = 0; menu && i < menu->GetItemCount(); ++i) {
    const uint32_t flags = menu->GetItemFlagsAt(i);
    // The whole mask is compared, so an item that shares just some of the separator's bits is not
    // taken for one.
    if ((flags & MIF_SEPARATOR) == MIF_SEPARATOR) {
      out.push_back("-");
      continue;
    }
    out.push_back(Str(menu->GetItemTextAt(i)) + ((flags & MIF_DISABLED) ? " x" : ""));
  }
  return out;
}

// Each test starts from the same six stored records and three garage records. A test that needs
// the data to change edits loose_ or cars_ itself, because the fake entries log a sale or a
// scrapping but remove nothing.
class Inventory : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    gCalls.clear();
    gCost = 500;
    gRepairAnswer = gDestroyAnswer = gSaleAnswer = DB_SUCCESS;
    gValueAnswer = 1200;
    gCarFirst = 9;
    // Filled before loose_ and cars_, whose records copy their type names from here. The second
    // number is the parent type: Engine Block, Cam and Alt hang under Engine, which hangs under
    // the root.
    gTypes = {Type(0, 0, "==root=="),        Type(36001, 0, "Engine"),      Type(160001, 36001, "Engine Block"),
              Type(280001, 36001, "Cam"),      Type(340666, 36001, "Alt"),     Type(37001, 0, "Exhaust"),
              Type(300001, 37001, "Muffler"),  Type(4001, 0, "Drive Train"),  Type(15001, 0, "Wheels"),
              Type(5001, 0, "Brakes"),         Type(1001, 0, "Suspension"),   Type(20001, 1001, "Chassis"),
              Type(11001, 1001, "Shocks"),     Type(2001, 0, "Body")};
    // The storage: a muffler, an engine assembly with two members, another muffler, shocks.
    loose_ = {Owned(300001, 11, 0, "Borla Roar", 40), Owned(36001, 12, 1, "V8 Long Block"),
              Owned(280001, 13, 1, "Hot Cam"),        Owned(160001, 14, 1, "Iron Block"),
              Owned(300001, 15, 4, "acme Quiet"),     Owned(11001, 16, 5, "Koni Red")};
    // The car list as the database stand-in serves it: the owner's parts, of which two are cars.
    cars_ = {CarRow(501, 9001, "Zephyr GT"), Owned(11001, 503, 0, "Installed Shocks"), CarRow(502, 9002, "Astra")};
    Inventory_SetDb(&kFakeDb);
  }
  void TearDown() override {
    // The dialog goes first, while the database entries, hooks and caches it was opened with are
    // still in place; the base fixture is taken down last.
    if (dialog_) GDestroyWidget(dialog_);
    dialog_ = nullptr;
    FeTrackerStop();
    Inventory_SetDb(nullptr);
    FeSetScreenHooks(nullptr);
    Caches::TearDown();
  }
  // The car list and the storage held by their caches.
  void HoldCaches() {
    // The first Get posts the request without waiting. The answer is then written to the word of
    // the last posted request of that name, and the second Get picks it up. The assertions here
    // leave this helper only, not the test that called it.
    gFeCaches.garage->Get(kFeWaitNone, false);
    gFeCaches.parts->Get(kFeWaitNone, false);
    fakedb::Answer(fakedb::Last("garage")->word, RecordsBlock<DbPartListResult>(cars_));
    fakedb::Answer(fakedb::Last("parts")->word, RecordsBlock<DbCatalogPartList>(loose_));
    ASSERT_NE(gFeCaches.garage->Get(kFeWaitNone, false), nullptr);
    ASSERT_NE(gFeCaches.parts->Get(kFeWaitNone, false), 0);
  }
  // Answers every refetch the caches post from now on with the same data.
  void RefetchAnswered() {
    // The lists are read when a request comes in, not when this is called, so later edits of
    // loose_ or cars_ are served as well. Any other request stays executing.
    fakedb::gAnswerWith = [this](const std::string& what, uint32_t) -> intptr_t {
      if (what == "garage") return RecordsBlock<DbPartListResult>(cars_);
      if (what == "parts") return RecordsBlock<DbCatalogPartList>(loose_);
      return DB_TASK_EXECUTING;
    };
  }
  // The mode and the ignore list are set before Open(), so that the first menu and list are built
  // with them. Returns null when the named dialog is missing or of another class, which callers
  // must check before using the result.
  VInventoryDlg* Open(bool topLevel = false, std::vector<PartRecord> ignore = {}) {
    dialog_ = FeCreateNamedDialog("Inventory", "VInventoryDlg", page_);
    EXPECT_NE(dialog_, nullptr);
    // The class is checked by name before the cast, as the factory returns a plain GUI pointer.
    if (!dialog_ || !dialog_->IsA("VInventoryDlg")) return nullptr;
    auto* inv = static_cast<VInventoryDlg*>(dialog_);
    inv->SetTopLevelOnly(topLevel);
    inv->SetIgnoreList(ignore.data(), static_cast<int32_t>(ignore.size()));
    inv->Open();
    GProcessEvents();  // the first row's selection
    return inv;
  }
  GListBox* List() const { return static_cast<GListBox*>(dialog_->FindChild("<INVENTORY>")); }
  GMenu* Menu() const { return static_cast<GMenu*>(dialog_->FindChild("<FILTERMENU>")); }
  // Each row as its shown text: a header "[name]", a spacer "", else column 0.
  std::vector<std::string> Rows() const {
    // A header is told by its cell in column 1, which record rows lack. "?" marks a row with
    // neither cell, so an odd row shows up in the comparison.
    std::vector<std::string> out;
    for (int32_t r = 0; r < List()->GetRowCount(); ++r) {
      const GListItem* header = List()->GetItem(r, 1);
      const GListItem* first = List()->GetItem(r, 0);
      out.push_back(header ? "[" + Str(header->mText) + "]" : first ? Str(first->mText) : "?");
    }
    return out;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const tCall& c : gCalls) {
      std::string line = c.what;
      for (uint32_t a : c.args) line += " " + std::to_string(a);
      out.push_back(line);
    }
    return out;
  }
  // In loose_ a record that stands alone points to its own row, as muffler 15 does with parent 4,
  // while members point to their assembly: cam 13 and block 14 both name row 1, the V8. In cars_
  // the installed shocks are a part of a car and must not be listed or counted.
  std::vector<PartRecord> loose_, cars_;
  // Set by Open() or by a test directly, and destroyed in TearDown. It stays null in tests that go
  // through the Inventory_ functions, which run their own dialogs.
  GUI* dialog_ = nullptr;
};

// ---- the filter menu ----

TEST_F(Inventory, FilterMenuCountsEveryTypeAndDisablesTheEmpty) {
  HoldCaches();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  GMenu* menu = Menu();
  // All is 2 cars plus 6 stored parts. Power is the engine, cam, block and two mufflers, Handling
  // the shocks, so 2 + 5 + 1 gives the 8 again.
  EXPECT_EQ(Items(menu), (std::vector<std::string>{"All (8)", "Cars (2)", "-", "Power (5)", "Handling (1)",
                                                   "Aerodynamics (0) x"}));
  EXPECT_FALSE(menu->IsVisible()) << "a pop-up only";
  // An item's data is the type id that SetFilter() takes, here the cars' 101.
  EXPECT_EQ(menu->GetItemDataAt(1), 101);
  // The engine's members sit under a group item sorted by name; the alternative type adds nothing;
  // a type with nothing stored is there but disabled.
  EXPECT_EQ(Items(menu->GetSubMenuAt(3)), (std::vector<std::string>{"Engine (1)", "Engine Parts (2)", "-",
                                                                     "Exhaust (0) x", "Exhaust Parts (2)", "-",
                                                                     "Drive Train (0) x"}));
  // Sorted by name: Cam comes first although Engine Block stands before it in gTypes. The next
  // check makes sure the data moved along with the text.
  EXPECT_EQ(Items(menu->GetSubMenuAt(3)->GetSubMenuAt(1)), (std::vector<std::string>{"Cam (1)", "Engine Block (1)"}));
  EXPECT_EQ(menu->GetSubMenuAt(3)->GetSubMenuAt(1)->GetItemDataAt(1), 160001);
  EXPECT_EQ(Items(menu->GetSubMenuAt(4)), (std::vector<std::string>{"Wheels (0) x", "-", "Brakes (0) x", "-",
                                                                     "Suspension (0) x", "Suspension Parts (1)"}));
  EXPECT_EQ(Items(menu->GetSubMenuAt(5)), (std::vector<std::string>{"Body (0) x"}));
}

TEST_F(Inventory, IgnoredRecordsAndAssemblyMembersLeaveListAndCounts) {
  HoldCaches();
  // The ignore list drops muffler 11 and car 502, the top-level mode drops the engine's cam and
  // block: 8 - 2 - 2 leaves 4. Power falls from 5 to 2, the V8 and the quiet muffler.
  VInventoryDlg* inv = Open(true, {loose_[0], cars_[2]});
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(Items(Menu()), (std::vector<std::string>{"All (4)", "Cars (1)", "-", "Power (2)", "Handling (1)",
                                                     "Aerodynamics (0) x"}));
  EXPECT_EQ(Items(Menu()->GetSubMenuAt(3)->GetSubMenuAt(1)),
            (std::vector<std::string>{"Cam (0) x", "Engine Block (0) x"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"[Cars]", "Zephyr GT", "", "[Shocks]", "Koni Red", "", "[Engine]",
                                              "V8 Long Block", "", "[Muffler]", "acme Quiet"}));
}

// ---- the list ----

TEST_F(Inventory, AllViewGroupsByTypeUnderHeaders) {
  HoldCaches();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(Str(dialog_->FindChild("<FILTER>")->GetText()), "All");
  const std::vector<std::string> rows = Rows();
  // The groups come in rising type id: 101, 11001, 36001, 160001, 280001, 300001. Within a group
  // names are compared without case, otherwise "acme Quiet" would follow "Borla Roar". Eight
  // records, six headers and five spacers make 19 rows.
  EXPECT_EQ(rows, (std::vector<std::string>{"[Cars]", "Astra", "Zephyr GT", "", "[Shocks]", "Koni Red", "",
                                            "[Engine]", "V8 Long Block", "", "[Engine Block]", "Iron Block", "",
                                            "[Cam]", "Hot Cam", "", "[Muffler]", "acme Quiet", "Borla Roar"}));
  // Cell colours: headers black, members of an assembly grey, the rest the list's own.
  GListBox* list = List();
  auto colour = [&](int32_t row) {
    return static_cast<uint32_t>(list->DispatchEvent(LEVENT_GETCOLOR, reinterpret_cast<GEventParam>(system_), row));
  };
  EXPECT_EQ(colour(0), VInventoryDlg::kHeaderColour);
  EXPECT_EQ(colour(11), VInventoryDlg::kSubPartColour) << rows[11];
  EXPECT_EQ(colour(14), VInventoryDlg::kSubPartColour) << rows[14];
  // A part that stands alone gets no colour from the dialog, so the event must give the same
  // answer as the list's own colour function.
  EXPECT_EQ(colour(8), static_cast<uint32_t>(list->GetItemColor(system_, 8, 0))) << rows[8];
  // Headers and spacers cannot be picked: the first car is selected, and so shown.
  for (int32_t r : {0, 3, 4}) EXPECT_TRUE(list->IsDisabled(r)) << r;
  // Row 0 is the Cars header, so the first row that can be picked is 1, Astra, which is car 502.
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(inv->mSelectedId, 502u);
  PartRecord record{};
  int32_t count = 0;
  // The count is gCarFirst, 9, and not a number of rows or of records in the garage cache.
  ASSERT_EQ(inv->GetSelectedRecord(&record, &count), 1);
  EXPECT_EQ(record.mPartId, 502u);
  EXPECT_EQ(count, 9) << "a car's count comes from the car fetched";
  // The car is fetched when its record is asked for. Opening the dialog and selecting the row send
  // nothing, which the scrapping tests rely on when they compare the calls after Open().
  EXPECT_EQ(Calls(), (std::vector<std::string>{"car 502"}));
}

// A view of one type has no headers or spacers. Type 2001 exists but has nothing stored, so its
// name still shows on the button; 777777 is no type at all and gives an empty caption and no rows.
TEST_F(Inventory, FilteredViewsSortByName) {
  HoldCaches();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  struct {
    int32_t filter;
    std::string button;
    std::vector<std::string> rows;
  } const cases[] = {{101, "Cars", {"Astra", "Zephyr GT"}},
                     {300001, "Muffler", {"acme Quiet", "Borla Roar"}},
                     {2001, "Body", {}},
                     {777777, "", {}}};
  for (const auto& c : cases) {
    inv->SetFilter(c.filter);
    inv->FillList();
    EXPECT_EQ(Str(dialog_->FindChild("<FILTER>")->GetText()), c.button) << c.filter;
    EXPECT_EQ(Rows(), c.rows) << c.filter;
  }
}

TEST_F(Inventory, ACacheChangeRebuildsOnTheNextTick) {
  HoldCaches();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  inv->OnTick(1);
  EXPECT_EQ(Str(dialog_->FindChild("<CAPPART>")->GetText()), "") << "no persona record yet";
  // Another widget changed the storage: everything goes, and comes back from the caches.
  inv->DispatchEvent(kFeEventPartsChanged, 12345, 0);
  EXPECT_EQ(List()->GetRowCount(), 0);
  EXPECT_EQ(Menu()->GetItemCount(), 0);
  inv->OnTick(1);
  EXPECT_EQ(Menu()->GetItemCount(), 6);
  EXPECT_EQ(List()->GetRowCount(), 19);
  // The dialog's own change does not empty it.
  inv->DispatchEvent(kFeEventPartsChanged, inv->mID, 0);
  EXPECT_EQ(List()->GetRowCount(), 19);
}

TEST_F(Inventory, StorageFillAndButtonsFollowTheSelection) {
  HoldCaches();
  // The third number is the cash, which the repair tests vary.
  HoldPersona(3, 2, 5000);
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  inv->SetFilter(300001);
  inv->FillList();
  GProcessEvents();
  inv->OnTick(1);
  EXPECT_EQ(Str(dialog_->FindChild("<CAPPART>")->GetText()), "0 / 0");
  // "acme Quiet" sorts first, so opening the muffler view selects part 15. Its repair cost is 0,
  // which is why Repair is off, and as it is a part there is no car to view.
  EXPECT_EQ(inv->mSelectedId, 15u);
  EXPECT_FALSE(dialog_->FindChild("<REPAIR>")->IsEnabled()) << "the quiet muffler needs nothing";
  EXPECT_TRUE(dialog_->FindChild("<SCRAP>")->IsEnabled());
  EXPECT_FALSE(dialog_->FindChild("<VIEWCAR>")->IsEnabled());
  List()->SelectItem(1, 1);
  // The test sends the selection change itself, then ticks, before it reads the id and the
  // buttons.
  inv->OnChildNotify(List(), LEVENT_SELCHANGED, 0, 0);
  inv->OnTick(1);
  EXPECT_EQ(inv->mSelectedId, 11u);
  EXPECT_TRUE(dialog_->FindChild("<REPAIR>")->IsEnabled()) << "the roaring muffler costs 40 to repair";
}

// ---- repairing ----

TEST_F(Inventory, RepairingACarAsksTheCostAndChecksTheCash) {
  struct {
    const char* name;
    int32_t cash;
    int32_t answer;  // the question's
    intptr_t repair;
    int result;
    std::vector<std::string> calls;
    std::string lastText;
  } const cases[] = {
      {"cash equal to the cost", 500, 2, DB_SUCCESS, 1, {"cost 501", "repair 501 101", "damage 501"},
       "Repairing the car costs $500.\nProceed with the repair?"},
      {"short by one", 499, 2, DB_SUCCESS, 0, {"cost 501"}, "You do not have enough money.\nThe cost is $500"},
      {"declined", 5000, 3, DB_SUCCESS, 0, {"cost 501"}, "Repairing the car costs $500.\nProceed with the repair?"},
      {"refused", 5000, 2, DB_FAILURE, 0, {"cost 501", "repair 501 101"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    boxtest::gSeen.clear();
    gRepairAnswer = c.repair;
    HoldPersona(3, 2, c.cash);
    const int32_t answer = c.answer;
    // Question boxes get the case's answer, 2 to go ahead or 3 to decline; every other box is
    // closed with 2, so a message never changes the outcome.
    boxtest::gAnswer = [answer](GUI*, int32_t style) { return style == kFeBoxYesNo ? answer : 2; };
    EXPECT_EQ(Inventory_RepairCar(501), c.result);
    EXPECT_EQ(Calls(), c.calls);
    ASSERT_FALSE(boxtest::gSeen.empty());
    // The refused case leaves its text empty and has just the title checked.
    if (!c.lastText.empty()) { EXPECT_EQ(boxtest::gSeen.back().text, c.lastText); }
    EXPECT_EQ(boxtest::gSeen.back().title, "Repair");
  }
  gCalls.clear();
  // A zero id is turned away before the cost is asked.
  EXPECT_EQ(Inventory_RepairCar(0), 0);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Inventory, RepairingAPartWithExactlyTheCashProceeds) {
  HoldCaches();
  HoldPersona(3, 2, 40);
  // A repair makes the dialog fetch the storage again, so the new request must find an answer for
  // the list to come back.
  RefetchAnswered();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  inv->SetSelectedId(11);
  inv->ShowSelected();
  inv->RepairSelected();
  // A part's price is the cost in its own record, 40 for part 11, so no cost request goes out as
  // it does for a car. Cash equal to the price is enough.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"repair 11 300001"}));
  EXPECT_EQ(inv->mResult, 0) << "the storage came back";

  gCalls.clear();
  boxtest::gSeen.clear();
  // One short of the price: a single message box, no question and nothing sent.
  HoldPersona(3, 2, 39);
  inv->SetSelectedId(11);
  inv->ShowSelected();
  inv->RepairSelected();
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, "You do not have enough money.");
  EXPECT_EQ(boxtest::gSeen[0].title, "Repair");
}

// ---- scrapping ----

TEST_F(Inventory, ScrappingACarAsksTheJunkyardThenSells) {
  struct {
    const char* name;
    intptr_t value;
    int32_t answer;
    intptr_t sale;
    int result;
    std::vector<std::string> calls;
  } const cases[] = {
      {"sold", 1200, 2, DB_SUCCESS, 1, {"value 501", "sell 501"}},
      {"no value", DB_INVALID_CAR, 2, DB_SUCCESS, 0, {"value 501"}},
      {"declined", 1200, 3, DB_SUCCESS, 0, {"value 501"}},
      {"sale refused", 1200, 2, DB_FAILURE, 0, {"value 501", "sell 501"}},
  };
  tCarRef car;
  // Both ids are set, but the requests carry the instance id, 501, not the vehicle's 9001.
  car.SetIds(501, 9001);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    boxtest::gSeen.clear();
    gValueAnswer = c.value;
    gSaleAnswer = c.sale;
    const int32_t answer = c.answer;
    boxtest::gAnswer = [answer](GUI*, int32_t style) { return style == kFeBoxYesNo ? answer : 2; };
    EXPECT_EQ(Inventory_ScrapCar(car), c.result);
    EXPECT_EQ(Calls(), c.calls);
    if (c.value == 1200) {
      // All boxes seen are searched, as the question need not be the last one: a refused sale adds
      // a message after it. The value must appear with its thousands separator.
      bool asked = false;
      for (const auto& seen : boxtest::gSeen)
        asked |= seen.style == kFeBoxYesNo && seen.text.find("$1,200") != std::string::npos && seen.title == "Scrap Car";
      EXPECT_TRUE(asked) << "the question names the value";
    }
    if (c.sale == DB_FAILURE) { EXPECT_EQ(boxtest::gSeen.back().text, "The server did not answer in time. Please try again.\n(3)"); }
  }
  gCalls.clear();
  boxtest::gSeen.clear();
  // A default reference names no car: a message is shown, but no request is sent.
  EXPECT_EQ(Inventory_ScrapCar(tCarRef{}), 0);
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(boxtest::gSeen.size(), 1u) << "an invalid car is told";
  EXPECT_EQ(boxtest::gSeen[0].title, "Scrap Car");
}

TEST_F(Inventory, ScrappingAPartAsksAndTellsARefusalOnce) {
  // No cache is held here: the question is built from the record alone, with "Muffler" being the
  // type name Owned() copied from gTypes.
  const PartRecord part = Owned(300001, 15, 4, "acme Quiet");
  EXPECT_EQ(Inventory_ScrapPart(&part), 1);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, "Scrap the Muffler acme Quiet? It will be gone for good.");
  EXPECT_EQ(boxtest::gSeen[0].title, "Scrap Part");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"destroy 15"}));

  gCalls.clear();
  boxtest::gSeen.clear();
  gDestroyAnswer = DB_FAILURE;
  EXPECT_EQ(Inventory_ScrapPart(&part), 0);
  // Two boxes, the question and one message about the refusal; a third would mean it was told
  // twice.
  ASSERT_EQ(boxtest::gSeen.size(), 2u);
  EXPECT_EQ(boxtest::gSeen[1].text, "The server did not answer in time. Please try again.\n(3)");
  EXPECT_EQ(boxtest::gSeen[1].title, "Scrap Part");

  gCalls.clear();
  boxtest::gAnswer = [](GUI*, int32_t) { return 3; };
  EXPECT_EQ(Inventory_ScrapPart(&part), 0);
  EXPECT_TRUE(gCalls.empty()) << "declined: nothing sent";
  // Neither a record without a part id nor a null pointer names a part, and both give 0.
  PartRecord none{};
  EXPECT_EQ(Inventory_ScrapPart(&none), 0);
  EXPECT_EQ(Inventory_ScrapPart(nullptr), 0);
}

TEST_F(Inventory, TheRacingCarCannotBeScrappedInARaceRoom) {
  HoldCaches();
  tFeScreenHooks hooks{};
  hooks.pitInRaceRoom = [] { return 1; };
  FeSetScreenHooks(&hooks);
  // The active car is the same one the dialog will select first, 502; together with the race room
  // hook this is what blocks the scrapping.
  tCarRef current;
  current.SetIds(502, 9002);
  GmeSetup_SetActiveCar(current);
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  ASSERT_EQ(inv->mSelectedId, 502u);
  boxtest::gSeen.clear();
  inv->ScrapSelected();
  // The refusal comes before the junkyard is asked for a value, and its one message replaces the
  // question.
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, Str(FeTextById(GFindTextId("kTxtNoScrapInPit"))));
  // The active car is shared state outside the fixture, so it is put back to none for the tests
  // that follow.
  GmeSetup_SetActiveCar(tCarRef{});
}

TEST_F(Inventory, ScrappingAStoredPartRebuildsMenuAndList) {
  HoldCaches();
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  // The storage comes back without the scrapped muffler.
  loose_.erase(loose_.begin() + 4);
  RefetchAnswered();
  inv->SetSelectedId(15);
  inv->ScrapSelected();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"destroy 15"}));
  EXPECT_EQ(inv->mResult, 0);
  // 8 less the scrapped muffler. The Muffler group is still last but now holds just part 11.
  EXPECT_EQ(Items(Menu())[0], "All (7)");
  EXPECT_EQ(Rows().back(), "Borla Roar");
}

TEST_F(Inventory, ScrappingTheCurrentCarForgetsIt) {
  HoldCaches();
  tCarRef current;
  current.SetIds(502, 9002);
  GmeSetup_SetActiveCar(current);
  VInventoryDlg* inv = Open();
  ASSERT_NE(inv, nullptr);
  ASSERT_EQ(inv->mSelectedId, 502u);
  // Row 2 is Astra, car 502. It is removed here for the same reason as a scrapped part: the sale
  // is only logged.
  cars_.erase(cars_.begin() + 2);
  RefetchAnswered();
  inv->ScrapSelected();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"value 502", "sell 502"}));
  // Checked because other screens would otherwise go on using the id of a car that has been sold.
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u) << "no current car is left behind";
  EXPECT_EQ(inv->mResult, 0);
  EXPECT_EQ(Items(Menu())[1], "Cars (1)");
  GmeSetup_SetActiveCar(tCarRef{});
}

// ---- the entry points ----

TEST_F(Inventory, OpenHidesOkAndTheTradePickCopiesTheAssembly) {
  HoldCaches();
  std::vector<std::string> seen;
  // The dialog is made and run inside the entry point, so it can be looked at only from this
  // callback. Its title and OK state are copied into strings there.
  boxtest::gAnswer = [&seen](GUI* box, int32_t) {
    seen.push_back(Str(box->FindChild("<TITLE>")->GetText()) + (box->FindChild("<OK>")->IsVisible() ? " ok" : ""));
    return 3;
  };
  Inventory_Open();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Str(FeTextById(GFindTextId("kTxtInventory"))));

  // The trade window's pick: top-level only, and the engine counts its two members.
  boxtest::gAnswer = [&seen](GUI* box, int32_t) {
    seen.push_back(Str(box->FindChild("<TITLE>")->GetText()) + (box->FindChild("<OK>")->IsVisible() ? " ok" : ""));
    auto* list = static_cast<GListBox*>(box->FindChild("<INVENTORY>"));
    // Column 0 carries the part id as its data; the null check passes over rows that have no such
    // cell. Part 12 is the V8 assembly.
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      if (list->GetItem(r, 0) && list->GetItem(r, 0)->mData == 12) list->SelectItem(r, 1);
    box->OnChildNotify(list, LEVENT_SELCHANGED, 0, 0);
    return 2;
  };
  PartRecord out{};
  int32_t count = 0;
  // Muffler 11 goes in as the record to ignore. The pick is the engine alone, but the count is 3:
  // itself, the cam and the block.
  EXPECT_EQ(Inventory_AddToTrade(&out, &count, &loose_[0], 1), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "Add To Trade ok");
  EXPECT_EQ(out.mPartId, 12u);
  EXPECT_EQ(count, 3);
}

// ---- the viewers ----

// A car with an engine of two equally named cams and an intake, an exhaust, wheels and a
// suspension with shocks; no body.
struct tTestCar {
  // The record points into the vector beside it, so a tTestCar must not be copied: the copy's car
  // would still point at the first one's parts.
  CarRecord car{};
  std::vector<PartRecord> parts;
  tTestCar() {
    auto add = [this](uint32_t type, const char* typeName, int32_t parent, const char* name) {
      PartRecord p{};
      p.mAptId = type;
      p.mParentIndex = parent;
      // Ids follow the row, so a test can tell which part it got: row 3, "Cam A", has part id 903
      // and branded id 103.
      p.mPartId = 900 + static_cast<uint32_t>(parts.size());
      p.mBrandedPartId = 100 + static_cast<uint32_t>(parts.size());
      std::snprintf(p.mAptName, sizeof p.mAptName, "%s", typeName);
      std::snprintf(p.mDisplayName, sizeof p.mDisplayName, "%s", name);
      parts.push_back(p);
    };
    add(101, "Car", 0, "Zephyr GT");
    add(36001, "Engine", 0, "V8");
    add(340001, "intake", 1, "Cold Air");
    // The two cams' type names and "intake" differ in case, so that an order which minds the case
    // would come out differently.
    add(280001, "Cam", 1, "Cam A");
    add(280001, "cam", 1, "Cam B");
    add(37001, "Exhaust", 0, "Dual");
    add(15001, "Wheels", 0, "Alloy");
    add(1001, "Suspension", 0, "Sport");
    add(11001, "Shocks", 7, "Koni");
    // Row 0 is the car itself, and its branded id is the vehicle id, which replaces the 100 given
    // by add().
    parts[0].mBrandedPartId = 9001;
    // Taken after the last add(), since a growing vector may move its array and leave an earlier
    // pointer behind.
    car.parts = parts.data();
    car.partCount = static_cast<uint32_t>(parts.size());
    std::snprintf(car.name, sizeof car.name, "Zephyr GT");
    car.skin.skinId = 33;
    car.skin.value56 = 0x1205;
  }
};

// The part viewer behind the tracker's wait dialog: the asked part within its fetched assembly, or
// nothing when the answer lacks it; the answer is freed either way.
std::vector<PartRecord> gFetched;
// Positional like kFakeDb. The entries left null must not be reached by these tests; the part
// fetch logs the asked id and answers at once with gFetched, whatever was asked.
const tFeWaitDb kWaitDb = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fakedb::Free,
                           [](uint32_t part, uint32_t, DbStatusWord* w) {
                             gCalls.push_back({"fetch", {part}});
                             fakedb::Answer(w, RecordsBlock<DbCatalogPartList>(gFetched));
                             return 1;
                           },
                           fakedb::Free};

TEST_F(Inventory, PartViewerShowsTheAskedPartOrNothing) {
  // The wait entries are set before the tracker starts and removed after it has stopped, so it
  // never runs with missing ones.
  FeSetWaitDb(&kWaitDb);
  FeTrackerStart();
  boxtest::gTickStep = 1;  // the tracker's poll runs as the wait box runs
  // The asked part, 70071, is the second row, so a viewer that simply took the first would show
  // 70070.
  gFetched = {Owned(210001, 70070, 0, "Cylinder head"), Owned(210001, 70071, 0, "Alloy heads")};
  std::vector<uint32_t> shown;
  boxtest::gAnswer = [&shown](GUI* box, int32_t style) -> int32_t {
    // 0 keeps the wait box running, so the ticks can bring the answer in; any viewer box is closed
    // with 2.
    if (style == kFeBoxCancel) return 0;  // the wait runs until its answer
    if (GUI* view = box->FindChild("<PARTVIEW>"); view && view->IsA("VPartView"))
      shown.push_back(static_cast<VPartView*>(view)->ShownPartId());
    return 2;
  };
  Inventory_ShowPart(70071, nullptr);
  EXPECT_EQ(shown, (std::vector<uint32_t>{70071}));
  Inventory_ShowPart(99, nullptr);
  EXPECT_EQ(shown, (std::vector<uint32_t>{70071})) << "not in the answer: no viewer";
  // A zero id sends nothing, so the calls below hold just two fetches.
  Inventory_ShowPart(0, nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"fetch 70071", "fetch 99"}));
  FeTrackerStop();
  FeSetWaitDb(nullptr);
}

TEST_F(Inventory, ComponentListOrdersCategoriesPartsAndSubParts) {
  tTestCar test;
  auto* made = new VCarComponentList(page_);
  VCarComponentList& list = *made;
  list.SetCar(&test.car);
  std::vector<std::string> rows;
  for (int32_t r = 0; r < list.GetRowCount(); ++r) {
    const GListItem* category = list.GetItem(r, 2);
    const GListItem* first = list.GetItem(r, 0);
    const GListItem* type = list.GetItem(r, 1);
    // The cell's text is tested too, as a cell in the category column may be there but empty.
    // Column 1 marks a main part and column 0 a sub-part, shown here with an indent.
    if (category && category->mText.GetLength()) {
      rows.push_back("[" + Str(category->mText) + " " + std::to_string(category->mData) + "]");
    } else if (type) {
      rows.push_back(Str(type->mText) + " " + std::to_string(type->mData));
    } else {
      rows.push_back("  " + Str(first->mText) + " " + std::to_string(first->mData));
    }
  }
  // A category row carries its own number, every other row the part's index in the car. Sub-parts
  // sort by type name without case, so "intake" follows both cams. Aerodynamics keeps its header
  // though the car has no body.
  EXPECT_EQ(rows, (std::vector<std::string>{"[Power 0]", "Engine 1", "  Cam 3", "  cam 4", "  intake 2", "Exhaust 5",
                                            "[Handling 1]", "Wheels 6", "Suspension 7", "  Shocks 8",
                                            "[Aerodynamics 2]"}));
  EXPECT_EQ(Str(list.GetItem(2, 3)->mText), "Cam A");
  EXPECT_EQ(static_cast<uint32_t>(list.GetItemColor(system_, 0, 2)), 0xff5fffffu) << "a header is disabled";
  // The list holds its own copy: the caller's car may go.
  test.parts[1].mAptName[0] = 'X';
  EXPECT_EQ(list.Car()->parts[1].mAptName[0], 'E');
  // The car has nine parts, so valid indices run from 0 to 8.
  list.AddComponent(0, 99);
  list.AddComponent(0, -1);
  EXPECT_EQ(list.GetRowCount(), 11) << "an index outside the car adds nothing";
  GDestroyWidget(made);
}

TEST_F(Inventory, PickerCopiesTheChosenPartAndNotAHeader) {
  tTestCar test;
  // Captured by reference, so the second round can choose another row without a new callback. Row
  // 2 is "Cam A", after the Power header and the engine.
  int32_t pick = 2;
  boxtest::gAnswer = [&pick](GUI* box, int32_t) {
    static_cast<GListBox*>(box->FindChild("<LIST>"))->SelectItem(pick, 1);
    return 2;
  };
  PartRecord out{};
  EXPECT_EQ(Inventory_SelectCarComponent(&test.car, &out), 1);
  EXPECT_EQ(std::string(out.mDisplayName), "Cam A");
  // Row 0 is the Power header. The box is still closed with 2, yet a header names no part, so the
  // call gives 0 and leaves the record empty.
  pick = 0;
  out = PartRecord{};
  EXPECT_EQ(Inventory_SelectCarComponent(&test.car, &out), 0);
  EXPECT_EQ(out.mPartId, 0u);
}

TEST_F(Inventory, CarViewerShowsTheChoiceAndClosesWhenItsCarChanges) {
  tTestCar test;
  dialog_ = FeCreateNamedDialog("InventoryCar", "VCarInventoryDlg", page_);
  ASSERT_NE(dialog_, nullptr);
  auto* viewer = static_cast<VCarInventoryDlg*>(dialog_);
  ASSERT_TRUE(viewer->SetCar(&test.car));
  viewer->Open();
  GUI* filter = dialog_->FindChild("<FILTER>");
  EXPECT_EQ(Str(dialog_->FindChild("<NAME>")->GetText()), "Zephyr GT");
  EXPECT_GT(static_cast<GMenu*>(dialog_->FindChild("<MENU>"))->GetItemCount(), 0) << "the part menu is built";
  struct {
    intptr_t index;
    std::string shown;
  } const choices[] = {{3, "Cam"}, {0, "Vehicle"}, {8, "Shocks"}, {99, "Vehicle"}, {-4, "Vehicle"}};
  for (const auto& c : choices) {
    viewer->ShowChoice(c.index);
    EXPECT_EQ(Str(filter->GetText()), c.shown) << c.index;
  }
  auto* view = static_cast<VPartView*>(dialog_->FindChild("<PARTVIEW>"));
  viewer->ShowChoice(3);
  // Index 3 is the part with id 900 + 3.
  EXPECT_EQ(view->ShownPartId(), 903u);

  // Another car changing leaves it open; its own car changing closes it, once.
  tCarRef other;
  other.SetIds(777, 1);
  GmeSetup_SetActiveCar(other);
  viewer->HandleEvent(kFeEventCarChanged, 0, 0);
  EXPECT_EQ(viewer->mResult, 0);
  tCarRef mine;
  // The viewer's car goes by the part id of its row 0, 900, so this reference means the car on
  // show.
  mine.SetIds(900, 9001);
  GmeSetup_SetActiveCar(mine);
  boxtest::gSeen.clear();
  viewer->HandleEvent(kFeEventCarChanged, 0, 0);
  // The event comes twice on purpose: the first sets the result to 3 and shows the message, the
  // second must not show another.
  viewer->HandleEvent(kFeEventCarChanged, 0, 0);
  EXPECT_EQ(viewer->mResult, 3);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, "Your car has changed.");
  EXPECT_EQ(boxtest::gSeen[0].title, "");
  GmeSetup_SetActiveCar(tCarRef{});
}

TEST_F(Inventory, The3DViewGetsTheViewersCarUnderItsIds) {
  tTestCar test;
  dialog_ = FeCreateNamedDialog("InventoryCar3D", "VCarInventoryDlg", page_);
  ASSERT_NE(dialog_, nullptr);
  auto* viewer = static_cast<VCarInventoryDlg*>(dialog_);
  ASSERT_TRUE(viewer->SetCar(&test.car));
  GUI* camera = dialog_->FindChild("<CAMERA>");
  ASSERT_NE(camera, nullptr);
  GUI* car = camera->FindChild("<CAR>");
  ASSERT_NE(car, nullptr);
  tCarRef ref;
  tVCarAsk ask;
  // The car widget asks its surroundings for the car to draw; a nonzero return means that the
  // viewer filled both structures.
  ASSERT_NE(car->DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&ref), reinterpret_cast<GEventParam>(&ask)),
            0);
  // The instance id is row 0's part id and the vehicle id its branded id. Of the skin's 0x1205 the
  // low byte, 0x05, is passed on.
  EXPECT_EQ(ref.instanceId, 900u);
  EXPECT_EQ(ref.vehicleId, 9001u);
  EXPECT_EQ(ref.skinId, 33u);
  EXPECT_EQ(ref.skinByte, 0x05);
  // The pointers are compared: the view draws the viewer's own car, not the one the caller passed
  // to SetCar().
  EXPECT_EQ(ask.car, viewer->Car());
  // A stock car (no part id) is named by its vehicle alone.
  test.parts[0].mPartId = 0;
  // SetCar() is called again to hand over the changed id, and the reference is cleared so that the
  // old 900 cannot pass for an answer.
  ASSERT_TRUE(viewer->SetCar(&test.car));
  ref = tCarRef{};
  car->DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&ref), reinterpret_cast<GEventParam>(&ask));
  EXPECT_EQ(ref.instanceId, 0u);
  EXPECT_EQ(ref.vehicleId, 9001u);
}

}  // namespace
