// The parts catalogue over the demo description files, the caches' fake database layer and a fake
// of the catalogue's own database entries: the type mapping and filter menu, the offer list that
// lists only what both sources name, its columns, sort and tint, and what buying and installing
// send, in which order the caches are told, and what a refused box keeps from being sent.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cars/parts.h"
#include "catalog/dbapt.h"
#include "catalog/dbparts.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "gui/gcombobox.h"
#include "gui/ginetio.h"
#include "gui/gmenu.h"
#include "screens/catalog.h"
#include "support/paths.h"
#include "support/waituntil.h"
#include "support/webstandin.h"

namespace {

using boxtest::Str;

// ---- the fake database entries ----

struct tCall {
  // The name of the entry that was called: "list", "purchase", "install", "intoslot" or "takeoff".
  // Tests compare these strings, so a renamed entry must be renamed there too.
  std::string what;
  // The numbers passed to the entry, in parameter order. The status word and the pointers to the
  // car or its parts are left out, so "intoslot" holds part, count and slot.
  std::vector<uint32_t> args;
};
std::vector<tCall> gCalls;
// Lookups skip row 0, so type 0 is not found although the table has a row for it.
std::vector<PartRecord> gTypes;             // the part-type table (row 0 the root marker)
std::vector<PartRecord> gListing;           // the catalogue listing of every type asked
// Each list must end with -1. The fake hands out a pointer into the vector, so a list must not be
// changed while the dialog is still reading it.
std::map<uint32_t, std::vector<int32_t>> gPoints;  // attachment points by type
// While this is 0 the tree is built from gTypes; a status code here also becomes the entry's
// return value.
intptr_t gTreeAnswer = 0;                   // a status code instead of the tree, when set
intptr_t gAnswer = DB_SUCCESS;              // what purchases and installs end with
// With 0 the reply still holds one car, but that car has a part count of 0, so the buyer learns no
// part id.
uint32_t gBoughtPartId = 777;               // the part a purchase reply holds (0: none)
// Counted in the free entries after the status-code check, so they count real blocks. A test can
// tell from them whether a reply was released.
int gFreedListings = 0, gFreedTrees = 0, gFreedReplies = 0;

PartRecord Type(uint32_t id, uint32_t parent, const char* name) {
  PartRecord r;
  r.mAptId = id;
  r.mParentAptId = parent;
  std::snprintf(r.mAptName, sizeof r.mAptName, "%s", name);
  return r;
}

// Returns a pointer into gTypes, which holds until the table is next assigned. An unknown type
// gives null.
const PartRecord* FindType(uint32_t id) {
  for (size_t i = 1; i < gTypes.size(); ++i)
    if (gTypes[i].mAptId == id) return &gTypes[i];
  return nullptr;
}

// Blocks of the fake entries: a header and its records in one allocation.
template <typename Header>
intptr_t Block(const std::vector<PartRecord>& records) {
  // The trailing parentheses zero the whole block. It is allocated as uint8_t, and the free
  // entries must delete it as the same type.
  auto* bytes = new uint8_t[sizeof(Header) + records.size() * sizeof(PartRecord)]();
  auto* header = reinterpret_cast<Header*>(bytes);
  auto* array = reinterpret_cast<PartRecord*>(bytes + sizeof(Header));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!records.empty()) std::memcpy(static_cast<void*>(array), records.data(), records.size() * sizeof(PartRecord));
  header->count = static_cast<uint32_t>(records.size());
  header->records = array;
  return reinterpret_cast<intptr_t>(bytes);
}

// The entries are matched to the fields of tCatalogDb by position, so their order matters. Every
// entry that takes a status word sets it before returning, but the dialog learns of a listing when
// the tracker is next polled.
const tCatalogDb kFakeDb = {
    [](uint32_t type, DbStatusWord* w) {
      gCalls.push_back({"list", {type}});
      std::vector<PartRecord> mine;
      // The answer holds the rows of the asked type alone. A page for mufflers that names 601, an
      // engine block, therefore finds no match in the listing.
      for (const PartRecord& r : gListing)
        if (r.mAptId == type) mine.push_back(r);
      DbSetStatus(w, Block<DbCatalogPartList>(mine));
      return 1;
    },
    [](intptr_t r) {
      // A failed request hands its status code to the free entry too. That is a number and not an
      // allocation, so it must neither be deleted nor counted.
      if (DbIsStatusCode(r)) return;
      ++gFreedListings;
      delete[] reinterpret_cast<uint8_t*>(r);
    },
    [](uint32_t branded, uint32_t persona, uint32_t dealer, DbStatusWord* w) {
      gCalls.push_back({"purchase", {branded, persona, dealer}});
      // On a failure the code itself goes into the word and no reply block is made, so
      // gFreedReplies stays as it was.
      if (gAnswer != DB_SUCCESS) return DbSetStatus(w, gAnswer), 1;
      // List, car and part lie one after the other in a single zeroed allocation, so one delete[]
      // releases all three.
      auto* bytes = new uint8_t[sizeof(DbCarListResult) + sizeof(CarRecord) + sizeof(PartRecord)]();
      auto* reply = reinterpret_cast<DbCarListResult*>(bytes);
      auto* car = reinterpret_cast<CarRecord*>(bytes + sizeof(DbCarListResult));
      auto* part = reinterpret_cast<PartRecord*>(bytes + sizeof(DbCarListResult) + sizeof(CarRecord));
      reply->count = 1;
      reply->car = car;
      car->parts = part;
      car->partCount = gBoughtPartId ? 1 : 0;
      part->mPartId = gBoughtPartId;
      DbSetStatus(w, reinterpret_cast<intptr_t>(bytes));
      return 1;
    },
    [](intptr_t r) {
      if (DbIsStatusCode(r)) return;
      ++gFreedReplies;
      delete[] reinterpret_cast<uint8_t*>(r);
    },
    [](uint32_t branded, uint32_t persona, uint32_t slot, uint32_t point, uint32_t parent, uint32_t dealer,
       const CarRecord*, DbStatusWord* w) {
      // Argument order matters to the tests: slot is the id of the part being replaced or 0, point
      // the attachment point, and parent the id of the part it hangs on.
      gCalls.push_back({"install", {branded, persona, slot, point, parent, dealer}});
      DbSetStatus(w, gAnswer);
      return 1;
    },
    [](uint32_t part, const PartRecord*, uint32_t count, uint32_t slot, DbStatusWord* w) {
      gCalls.push_back({"intoslot", {part, count, slot}});
      DbSetStatus(w, gAnswer);
      return 1;
    },
    [](uint32_t part, DbStatusWord* w) {
      gCalls.push_back({"takeoff", {part}});
      DbSetStatus(w, gAnswer);
      return 1;
    },
    [](intptr_t* out) {
      *out = gTreeAnswer ? gTreeAnswer : Block<DbAptSubtreeResult>(gTypes);
      return gTreeAnswer ? static_cast<int>(gTreeAnswer) : 1;
    },
    [](intptr_t r) {
      if (DbIsStatusCode(r)) return;
      ++gFreedTrees;
      delete[] reinterpret_cast<uint8_t*>(r);
    },
    FindType,
    [](uint32_t type) -> const int32_t* {
      // A type without an entry in gPoints gets a list starting with 0, for which the dialog asks
      // no attachment question.
      static const int32_t kNone[] = {0, -1};
      auto it = gPoints.find(type);
      return it == gPoints.end() ? kNone : it->second.data();
    },
    [](uint32_t point) -> const char* { return point == 1 ? "Left Front" : point == 2 ? "Right Front" : ""; }};

// Builds a catalogue row on top of the type's own row, so type id, parent and type name come from
// gTypes and the rest from the arguments.
PartRecord Entry(uint32_t type, uint32_t branded, const char* brand, const char* model, uint32_t price,
                 uint32_t grade, int32_t family = 0) {
  // The lookup is dereferenced unchecked, so the type must already be in gTypes.
  PartRecord r = *FindType(type);
  r.mBrandedPartId = branded;
  r.mRetailPrice = price;
  r.mRating = grade;
  r.mEngineFamilyId = family;
  std::snprintf(r.mBrandName, sizeof r.mBrandName, "%s", brand);
  std::snprintf(r.mModelName, sizeof r.mModelName, "%s", model);
  std::snprintf(r.mDisplayName, sizeof r.mDisplayName, "%s %s", brand, model);
  if (family > 0) {  // -1 is how the catalogue stores a part of no family
    std::snprintf(r.mEngineFamilyName, sizeof r.mEngineFamilyName, "Fam%d", family);
    // The second text takes the family's last three digits: 7 gives "Fam7" and "V7", while 1007
    // would give "Fam1007" and "V7".
    std::snprintf(r.mEngineFamilyText3, sizeof r.mEngineFamilyText3, "V%d", family % 1000);
  }
  return r;
}

// The events the caches broadcast to the page, in order.
std::vector<int32_t> gHeard;
// Records the event type and ignores both parameters, so tests can check which events arrived and
// in what order, but not what they carried.
int Hear(GUI*, int32_t type, GEventParam, GEventParam) {
  gHeard.push_back(type);
  return 0;
}

// Fixture with an open catalogue dialog over the fake entries. A test calls Prepare, then brings
// in the two halves of a search itself: Offer hands over the page of ids and Listing lets the
// tracker deliver the records. Buying also needs Hold for a persona with cash and storage.
class Catalogue : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    gCalls.clear();
    gHeard.clear();
    gPoints.clear();
    gTreeAnswer = 0;
    gAnswer = DB_SUCCESS;
    gBoughtPartId = 777;
    gFreedListings = gFreedTrees = gFreedReplies = 0;
    // Must be filled before gListing, because Entry copies its type's row from here. Rows with
    // parent 0 are the groups, and the others hang under the id in their second column.
    gTypes = {Type(0, 0, "==root=="),
              Type(36001, 0, "Engine"),
              Type(160001, 36001, "Engine Block"),
              Type(280001, 36001, "Cam"),
              Type(340001, 36001, "Air Cleaner"),
              Type(340666, 36001, "Air Cleaner Alt"),
              Type(37001, 0, "Exhaust"),
              Type(300001, 37001, "Muffler"),
              Type(4001, 0, "Drive Train"),
              Type(15001, 0, "Wheels"),
              Type(5001, 0, "Brakes Group"),
              Type(1001, 0, "Suspension"),
              Type(20001, 1001, "Chassis"),
              Type(11001, 1001, "Shocks"),
              Type(2001, 0, "Body"),
              Type(30001, 2001, "Rear Spoiler")};
    // Prices tie on three rows (400) and on two (900), and the brand "acme" is in lower case,
    // which gives the sort tests ties and a case difference to settle. Families are 7, 8, none
    // (-1) and 0.
    gListing = {Entry(300001, 501, "Borla", "Roar", 900, 3),      Entry(300001, 502, "acme", "Quiet", 400, 1, -1),
                Entry(300001, 503, "Borla", "Boom", 900, 5),      Entry(300001, 504, "Zeta", "Hush", 1500, 2),
                Entry(300001, 505, "Flow", "Tube", 400, 3, 7),    Entry(300001, 506, "Flow", "Pipe", 400, 4, 8),
                Entry(160001, 601, "Block", "Small", 3000, 3, 7), Entry(280001, 701, "Cams", "Hot", 800, 2, 8)};
    Catalog_SetDb(&kFakeDb);
    // The page is the dialog's parent, and the events the caches broadcast reach it. All three
    // kinds are recorded, so an event that should not come shows up as well.
    page_->AddHandler(kFeEventPartsChanged, Hear);
    page_->AddHandler(kFeEventPersonaChanged, Hear);
    page_->AddHandler(kFeEventCarChanged, Hear);
    dialog_ = FeCreateNamedDialog("Catalog", "VCatalog", page_);
    ASSERT_NE(dialog_, nullptr);
    // The cast below is unchecked, so the class is confirmed first.
    ASSERT_TRUE(dialog_->IsA("VCatalog"));
    cat_ = static_cast<VCatalog*>(dialog_);
    cat_->Open();  // enabled and shown, as its modal run does
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion in SetUp failed, so the dialog may be null. It is
    // destroyed while the tracker and the fake entries are still in place.
    if (dialog_) GDestroyWidget(dialog_);
    FeTrackerStop();
    Catalog_SetDb(nullptr);
    Caches::TearDown();
  }
  // The offer page as the fetcher hands it over.
  void Offer(const std::string& page) {
    // The dialog accepts a report whose handle equals its own, so both are set to the same made-up
    // number. The report and the page text are borrowed, which works because DispatchEvent is
    // called directly and not queued.
    cat_->mFetchHandle = 40;
    GInetResult report;
    report.mHandle = 40;
    report.mData = reinterpret_cast<const uint8_t*>(page.data());
    report.mLength = static_cast<int32_t>(page.size());
    cat_->DispatchEvent(IEVENT_DONE, reinterpret_cast<GEventParam>(&report), 0);
  }
  // The listing of the type, as the tracker delivers it.
  void Listing() {
    // At most 40 polls of 64 ticks, 2560 in all. A reply that does not come then fails the
    // assertion below instead of hanging the test.
    for (int i = 0; i < 40 && cat_->mCatalogRequestId; ++i) {
      boxtest::gTicks += 64;
      FeTrackerPoll(64);
    }
    ASSERT_EQ(cat_->mCatalogRequestId, 0u);
  }
  GListBox* List() { return static_cast<GListBox*>(dialog_->FindChild("<LIST>")); }
  // The texts of one column from top to bottom. Columns are brand 0, engine family 1, grade 2,
  // model 3 and price 4.
  std::vector<std::string> Column(int32_t column) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < List()->GetRowCount(); ++r) out.push_back(Str(List()->GetItem(r, column)->mText));
    return out;
  }
  void Header(int32_t column) { cat_->OnChildNotify(List(), LEVENT_HEADERPRESSED, column, 0); }
  // Finds the row by the part id kept as data in the model column, then sends the selection event
  // by hand. The event goes out even if no row matched, so a wrong id leaves the earlier selection
  // in force.
  void Select(uint32_t branded) {
    for (int32_t r = 0; r < List()->GetRowCount(); ++r)
      if (List()->GetItem(r, 3)->mData == static_cast<intptr_t>(branded)) List()->SelectItem(r, 1);
    cat_->OnChildNotify(List(), LEVENT_SELCHANGED, 0, 0);
  }
  // The muffler listing with the offer page, sorted as it opens.
  void OpenMufflers(const std::string& page = "501\n502\n503\n504\n505\n506\n") {
    // An assertion in a helper leaves the helper alone; the test that called it goes on.
    ASSERT_EQ(cat_->Prepare(300001, 0, 0), 1);
    Offer(page);
    Listing();
  }
  // Puts a persona with this cash and storage into the cache. The old one is dropped first so that
  // Get posts a new request, which is answered here, and a second Get picks the answer up.
  void Hold(int32_t cash, uint32_t capacity = 100, uint32_t held = 0) {
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("persona");
    ASSERT_NE(post, nullptr);
    std::vector<uint8_t> record(196, 0);
    // The record is written at raw byte offsets: the persona id at 2, cash at 32, storage capacity
    // at 133 and parts held at 137. The id 5001 comes back as the persona argument of purchases
    // and installs.
    fakedb::Put32(record, 2, 5001);
    fakedb::Put32(record, 32, static_cast<uint32_t>(cash));
    fakedb::Put32(record, 133, capacity);
    fakedb::Put32(record, 137, held);
    fakedb::Answer(post->word, fakedb::NewBlock(record, 256));
    ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  }
  // Listing requests are left out, so an empty result means that nothing was bought, installed or
  // taken off.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const tCall& c : gCalls)
      if (c.what != "list") out.push_back(c.what);
    return out;
  }
  GUI* dialog_ = nullptr;
  VCatalog* cat_ = nullptr;
};

TEST(CatalogOffer, PageIdsAreReadSafely) {
  std::vector<uint32_t> ids;
  auto collect = [](uint32_t id, void* user) { static_cast<std::vector<uint32_t>*>(user)->push_back(id); };
  // A line counts when, with blanks and CR removed, it is a whole number from 1 to 4294967295. So
  // 4294967296, "3x" and -5 are dropped and " 7 " is read. A repeated 12 is reported twice, and
  // the final 8 needs no line end.
  Catalog_ParseOfferIds("12\r\n0\n\nabc\n4294967296\n4294967295\n 7 \n12\n3x\n-5\n99999999999999999999999\n8", collect,
                        &ids);
  EXPECT_EQ(ids, (std::vector<uint32_t>{12, 4294967295u, 7, 12, 8}));
  ids.clear();
  Catalog_ParseOfferIds("", collect, &ids);
  Catalog_ParseOfferIds(nullptr, collect, &ids);
  EXPECT_TRUE(ids.empty());
}

TEST(CatalogOffer, TypeMapping) {
  // 20001, the chassis, maps to 0, meaning no type chosen. Ids ending in 666 map to the one ending
  // in 001, so 350666 becomes 350001, and the other ids here stay as they are.
  for (auto [in, out] : std::vector<std::pair<uint32_t, uint32_t>>{
           {20001, 0}, {350666, 350001}, {340666, 340001}, {36001, 36001}, {0, 0}, {340001, 340001}})
    EXPECT_EQ(Catalog_MapPartType(in), out) << in;
}

TEST_F(Catalogue, OpensOnTheMappedType) {
  // The arguments are the part type, the preferred attachment point and the id of the window to
  // notify, where 0 makes the dialog use its own.
  ASSERT_EQ(cat_->Prepare(340666, 3, 0), 1);
  EXPECT_EQ(cat_->mPartType, 340001u);
  EXPECT_EQ(cat_->mPreferredAttachPoint, 3u);
  EXPECT_EQ(cat_->mNotifyId, cat_->mID) << "no opener: the dialog tells the caches itself";
  EXPECT_EQ(Str(dialog_->FindChild("<FILTER>")->GetText()), "Air Cleaner");
  ASSERT_EQ(gCalls.size(), 1u);
  // The listing is asked for under the mapped id; the unmapped 340666 is not sent at all.
  EXPECT_EQ(gCalls[0].args, std::vector<uint32_t>{340001});
  EXPECT_NE(cat_->mCatalogRequestId, 0u);

  // From the home page (and for the chassis) there is no type until the player picks one.
  GDestroyWidget(dialog_);
  dialog_ = FeCreateNamedDialog("Catalog", "VCatalog", page_);
  cat_ = static_cast<VCatalog*>(dialog_);
  cat_->Open();
  gCalls.clear();
  ASSERT_EQ(cat_->Prepare(20001, 0, 55), 1);
  EXPECT_EQ(cat_->mPartType, 0u);
  EXPECT_EQ(cat_->mNotifyId, 55u);
  EXPECT_TRUE(gCalls.empty());
  // The note and the list's visibility are brought up to date on a tick, so the test must give one
  // before looking.
  cat_->OnTick(1);
  EXPECT_EQ(Str(dialog_->FindChild("<NOTE_TEXT>")->GetText()), Str(FeTextById(GFindTextId("kTxtPleaseSelectPartForSearch"))));
  EXPECT_FALSE(List()->IsVisible());
}

TEST_F(Catalogue, FilterMenuOffersTheCategoriesTypes) {
  ASSERT_EQ(cat_->Prepare(0, 0, 0), 1);
  auto* menu = static_cast<GMenu*>(dialog_->FindChild("<MENU>"));
  ASSERT_EQ(menu->GetItemCount(), 3);
  EXPECT_EQ(Str(menu->GetItemTextAt(0)), "Power");
  EXPECT_EQ(Str(menu->GetItemTextAt(1)), "Handling");
  EXPECT_EQ(Str(menu->GetItemTextAt(2)), "Aerodynamics");
  EXPECT_FALSE(menu->IsVisible());
  // Power: the engine's parts under one group item, sorted, without the never-offered alternative;
  // the exhaust likewise; the drive train has no children and is offered itself.
  GMenu* power = menu->GetSubMenuAt(0);
  ASSERT_NE(power, nullptr);
  // A type with children becomes a submenu named after it plus "Parts". A type without any becomes
  // a plain item that carries its own type id as data.
  ASSERT_EQ(power->GetItemCount(), 3);
  EXPECT_EQ(Str(power->GetItemTextAt(0)), "Engine Parts");
  EXPECT_EQ(Str(power->GetItemTextAt(1)), "Exhaust Parts");
  EXPECT_EQ(Str(power->GetItemTextAt(2)), "Drive Train");
  EXPECT_EQ(power->GetItemDataAt(2), 4001);
  GMenu* engine = power->GetSubMenuAt(0);
  ASSERT_NE(engine, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < engine->GetItemCount(); ++i) names.push_back(Str(engine->GetItemTextAt(i)));
  // The table has them as Engine Block, Cam, Air Cleaner, so this order shows the menu's own sort.
  EXPECT_EQ(names, (std::vector<std::string>{"Air Cleaner", "Cam", "Engine Block"}));
  // Handling: the suspension offers its shocks but never the chassis.
  GMenu* handling = menu->GetSubMenuAt(1);
  ASSERT_NE(handling, nullptr);
  GMenu* suspension = nullptr;
  // Found by its text and not by position, so the test does not depend on where the other handling
  // groups come.
  for (int i = 0; i < handling->GetItemCount(); ++i)
    if (Str(handling->GetItemTextAt(i)) == "Suspension Parts") suspension = handling->GetSubMenuAt(i);
  ASSERT_NE(suspension, nullptr);
  ASSERT_EQ(suspension->GetItemCount(), 1);
  EXPECT_EQ(Str(suspension->GetItemTextAt(0)), "Shocks");
}

TEST_F(Catalogue, WithoutTheTypeTreeTheDialogNeverOpens) {
  gTreeAnswer = DB_FAILURE;
  EXPECT_EQ(cat_->Prepare(300001, 0, 0), 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].title, "Parts Catalogue");
  // A find from the end limited to position 0 tests for a prefix: the box must begin with the
  // error text and may go on after it.
  EXPECT_EQ(boxtest::gSeen[0].text.rfind(Str(FeTextById(GFindTextId("kTxtDB_INTERNAL_ERROR"))), 0), 0u) << boxtest::gSeen[0].text;
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Catalogue, ListsOnlyWhatBothSourcesName) {
  // Twice 501, 0, junk, an id past 32 bits, one not in the listing (999) and one of another type (601).
  OpenMufflers("501\r\n0\nxyz\n4294967797\n999\n601\n503\r\n501\n");
  // Sorted by price at the start, ties in model-name order.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Boom", "Roar", "Roar"}));
  // The id 501 stands twice in the page and gives two rows, so duplicates are not merged.
  // 4294967797 is 2^32 + 501 and would have made a third "Roar" had it been cut to 32 bits.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Borla", "Borla", "Borla"}));
  EXPECT_EQ(cat_->mSortColumn, 4);

  // Cells and values, one row in full.
  OpenMufflers("505\n");
  ASSERT_EQ(List()->GetRowCount(), 1);
  const std::string grade = List()->GetItem(0, 2) ? Str(List()->GetItem(0, 2)->mText) : "";
  EXPECT_EQ(grade, std::string(3, static_cast<char>(171))) << "the grade as bytes of code 171";
  EXPECT_EQ(Str(List()->GetItem(0, 1)->mText), "Fam7 V7");
  EXPECT_EQ(Str(List()->GetItem(0, 4)->mText), Str(FeFormatMoney(400, 1)));
  // The numbers behind the cells: part id, family, grade, part id, price. Brand and model cells
  // both carry the part id, which is how Select finds a row.
  const intptr_t values[5] = {505, 7, 3, 505, 400};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(List()->GetItem(0, c)->mData, values[c]) << c;
  EXPECT_EQ(static_cast<VCatalogList*>(List())->mTintColumn, 4);

  // A listing that arrives before the page lists nothing until the page is there too.
  ASSERT_EQ(cat_->Prepare(300001, 0, 0), 1);
  // Prepare starts no real fetch in this fixture, so the handle is set by hand to make the dialog
  // believe that one is running.
  cat_->mFetchHandle = 40;  // the page is on its way
  Listing();
  EXPECT_EQ(List()->GetRowCount(), 0);
  cat_->OnTick(1);
  EXPECT_EQ(Str(dialog_->FindChild("<NOTE_TEXT>")->GetText()), Str(FeTextById(GFindTextId("kTxtSearchingForParts"))))
      << "the page is still on its way";
  // The listing was kept while the page was awaited, so the list fills now without a second
  // request.
  Offer("502\n");
  EXPECT_EQ(List()->GetRowCount(), 1);
  cat_->OnTick(1);
  EXPECT_TRUE(List()->IsVisible());
}

TEST_F(Catalogue, CompatibleOnlyKeepsTheCarsFamily) {
  OpenMufflers();
  EXPECT_EQ(List()->GetRowCount(), 6) << "unchecked: every family";
  // This fixture has no active car, so the family the filter compares with is set directly.
  cat_->mCarBlockFamily = 7;
  GUI* compatible = dialog_->FindChild("<COMPATIBLE>");
  compatible->DispatchEvent(BEVENT_SETCHECK, 1, 0);
  // Refills from the page and listing already held; ticking the box by event is not relied on to
  // do it.
  cat_->FillList();
  std::vector<std::string> models = Column(3);
  EXPECT_EQ(models.size(), 5u);
  EXPECT_EQ(std::count(models.begin(), models.end(), "Pipe"), 0) << "family 8 is left out, family 0 stays";
  EXPECT_EQ(std::count(models.begin(), models.end(), "Quiet"), 1) << "a part of no family (-1) fits any engine";
  // Its family cell is empty and its sort value 0, as for a part of family 0.
  for (int32_t r = 0; r < List()->GetRowCount(); ++r)
    if (Str(List()->GetItem(r, 3)->mText) == "Quiet") {
      EXPECT_EQ(Str(List()->GetItem(r, 1)->mText), "");
      EXPECT_EQ(List()->GetItem(r, 1)->mData, 0);
    }
}

TEST_F(Catalogue, SortsTwoPassWithOneDirection) {
  OpenMufflers();
  // Price ascending, equal prices in model-name order: Pipe, Quiet, Tube (400), Boom, Roar (900), Hush.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Pipe", "Quiet", "Tube", "Boom", "Roar", "Hush"}));
  Header(4);  // the sorted column again: reversed, equal prices in descending model-name order
  // The direction is a static member and so shared by every catalogue, which is why a leftover -1
  // has to be tested at the end.
  EXPECT_EQ(VCatalog::sSortDirection, -1);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Hush", "Roar", "Boom", "Tube", "Quiet", "Pipe"}));
  Header(2);  // a new column starts at +1: grade, the smaller last
  EXPECT_EQ(VCatalog::sSortDirection, 1);
  // Grades are Boom 5, Pipe 4, Roar 3, Tube 3, Hush 2, Quiet 1. At +1 the grade column runs from
  // high to low, while the tie of Roar and Tube is still settled by ascending name.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Boom", "Pipe", "Roar", "Tube", "Hush", "Quiet"}));
  Header(2);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Quiet", "Hush", "Tube", "Roar", "Pipe", "Boom"}));
  Header(0);  // brands case-insensitive, ties by model name in the direction
  // By brand: acme, Borla, Borla, Flow, Flow, Zeta. A plain byte comparison would put "acme" after
  // "Zeta", since lower-case letters follow upper-case ones.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Quiet", "Boom", "Roar", "Pipe", "Tube", "Hush"}));
  Header(0);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Hush", "Tube", "Pipe", "Roar", "Boom", "Quiet"}));
  Header(3);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Boom", "Hush", "Pipe", "Quiet", "Roar", "Tube"}));
  // The tinted column follows the sorted one, so it has moved from price to model.
  EXPECT_EQ(static_cast<VCatalogList*>(List())->mTintColumn, 3);
  // Every catalogue starts at +1 again.
  VCatalog::sSortDirection = -1;
  OpenMufflers();
  EXPECT_EQ(Column(3).front(), "Pipe");
}

// The layout's part view shows the row the player picks, with its sheet and price, and hides again
// when nothing is picked or a new list replaces the rows.
TEST_F(Catalogue, ThePickedPartShowsInThePartView) {
  OpenMufflers();
  GUI* view = dialog_->FindChild("<VIEW>");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsA("VPartView"));
  EXPECT_FALSE(view->IsVisible()) << "nothing picked yet";
  Select(503);
  EXPECT_TRUE(view->IsVisible());
  EXPECT_EQ(Str(view->FindChild("<PARTNAME>")->GetText()), "Borla Boom");
  const std::string price = Str(view->FindChild("<RETAILVAL>")->GetText());
  // Searched for within the text, so the field may hold more than the bare amount.
  EXPECT_NE(price.find(Str(FeFormatMoney(900, 1))), std::string::npos) << price;
  EXPECT_GT(static_cast<GListBox*>(view->FindChild("<DESC>"))->GetRowCount(), 0) << "the sheet is listed";
  Select(504);
  EXPECT_EQ(Str(view->FindChild("<PARTNAME>")->GetText()), "Zeta Hush");
  // Part id 0 stands for no selection and hides the view.
  cat_->SelectPart(0);
  EXPECT_FALSE(view->IsVisible());
  Select(505);
  ASSERT_TRUE(view->IsVisible());
  OpenMufflers();  // a new listing: its rows are not the picked one
  EXPECT_FALSE(view->IsVisible());
}

TEST_F(Catalogue, TintsTheSortedColumn) {
  OpenMufflers();
  auto* list = static_cast<VCatalogList*>(List());
  GUI* column = list->GetColumnWidget(4);
  ASSERT_NE(column, nullptr);
  // The drawing system logs its calls while this flag is set. The log is cleared first so that it
  // holds the background's calls alone.
  system_->record = true;
  system_->log.clear();
  const GRect area(100, 200, 580, 260);
  // Origin and clip are pushed as a pair around the drawing and popped in reverse order at the
  // end, leaving the shared system as it was.
  system_->PushOrigin(area);
  system_->PushClip(area);
  list->DrawStdBackground(system_, area);
  // Column bounds are relative to the list, so the expected rectangle is the current origin plus
  // the column's offset.
  const GRect origin = system_->GetOrigin();
  const std::string tint = "fill " + std::to_string(origin.left + column->mBounds.left) + "," +
                           std::to_string(origin.top + column->mBounds.top) + " " + std::to_string(column->mBounds.width) +
                           "x" + std::to_string(column->mBounds.height);
  std::string all;
  for (const std::string& line : system_->log) all += line + "\n";
  // The whole log goes into the failure message, so a misplaced fill can be seen beside the
  // expected one.
  EXPECT_NE(std::find(system_->log.begin(), system_->log.end(), tint), system_->log.end()) << tint << "\n" << all;
  system_->PopClip();
  system_->PopOrigin();
  system_->record = false;
}

TEST_F(Catalogue, PurchaseAsksThenBuysAndTellsTheCaches) {
  OpenMufflers();
  // The cash, 5000, covers the 900 for part 503, and the storage is empty, so neither check stops
  // the purchase.
  Hold(5000);
  Select(503);
  EXPECT_TRUE(dialog_->FindChild("<PURCHASE>")->IsEnabled());
  EXPECT_FALSE(dialog_->FindChild("<INSTALL>")->IsEnabled()) << "no car to install on";
  boxtest::gSeen.clear();
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxSecond; };
  cat_->Purchase();
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, "Purchase Borla Boom Muffler for " + Str(FeFormatMoney(900, 1)) + "?");
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxYesNo);
  EXPECT_TRUE(Calls().empty()) << "a refused box sends nothing";

  // With no answer function set, the boxes take their default, which here lets the purchase go
  // ahead.
  boxtest::gAnswer = nullptr;
  gHeard.clear();
  cat_->Purchase();
  ASSERT_EQ(Calls(), std::vector<std::string>{"purchase"});
  EXPECT_EQ(gCalls.back().args, (std::vector<uint32_t>{503, 5001, 14}));
  // The dialog owns the reply and must release it exactly once.
  EXPECT_EQ(gFreedReplies, 1);
  // Events are queued, so gHeard stays empty until they are processed. A plain purchase announces
  // parts first and then the persona, and no car change.
  GProcessEvents();
  EXPECT_EQ(gHeard, (std::vector<int32_t>{kFeEventPartsChanged, kFeEventPersonaChanged}));
}

TEST_F(Catalogue, PurchaseStopsOnFullStorageOrShortCash) {
  OpenMufflers();
  Select(504);
  struct Case {
    int32_t cash;
    uint32_t capacity, held;
    std::string box;
  };
  // Part 504 costs 1500, so 1499 is one short. In the second case cash is plentiful, but 10 of 10
  // places are taken; the message gets the numbers 10 and 1.
  for (const Case& c : {Case{1499, 100, 0, "You do not have enough money."},
                        Case{90000, 10, 10, Str(FeFormatTextById(GFindTextId("kTxtWillExceedInventory"), 10, 1))}}) {
    Hold(c.cash, c.capacity, c.held);
    boxtest::gSeen.clear();
    cat_->Purchase();
    // One box in all: the refusal comes in place of the purchase question, not after it.
    ASSERT_EQ(boxtest::gSeen.size(), 1u);
    EXPECT_EQ(boxtest::gSeen[0].text, c.box);
    EXPECT_TRUE(Calls().empty());
  }
  // A failed purchase ends silently and tells no cache.
  Hold(90000);
  gAnswer = DB_FAILURE;
  boxtest::gSeen.clear();
  gHeard.clear();
  cat_->Purchase();
  GProcessEvents();
  // The storage and cash checks passed, the question was accepted, and the failure itself brought
  // no further box.
  EXPECT_EQ(boxtest::gSeen.size(), 1u) << "only the question";
  EXPECT_TRUE(gHeard.empty());
}

// ---- installing ----

class Installing : public Catalogue {
 protected:
  // The active car is set after the dialog is created but before a test calls Prepare, which is
  // when the dialog reads the car's engine family.
  void SetUp() override {
    Catalogue::SetUp();
    // The car: its own record, the engine (block family 7) with a block, the exhaust group with a
    // working muffler at point 0, an empty muffler slot at point 1, a broken one at point 2, and a
    // muffler slot at point 3 under a missing group.
    parts_.resize(9);
    // Arguments are the row, the type, the part's own id, its catalogue id, the row of its parent
    // and its attachment point. An own id of 0 marks an empty slot.
    auto set = [&](int i, uint32_t type, uint32_t partId, uint32_t branded, int32_t parent, uint32_t point) {
      PartRecord& p = parts_[i];
      p.mAptId = type;
      p.mPartId = partId;
      p.mBrandedPartId = branded;
      p.mParentIndex = parent;
      p.mAttachPointId = point;
    };
    set(0, 101, 9001, 300, 0, 0);
    set(1, 36001, 9101, 36100, 0, 0);
    parts_[1].mEngineFamilyId = 7;
    set(2, 160001, 9102, 601, 1, 0);
    set(3, 37001, 9201, 37100, 0, 0);
    set(4, 300001, 9202, 501, 3, 0);
    set(5, 300001, 0, 0, 3, 1);
    set(6, 300001, 9206, 502, 3, 2);
    // Wear has reached durability, which makes this part count as broken.
    parts_[6].mDurability = 100, parts_[6].mWear = 100;
    set(7, 37001, 0, 0, 0, 4);
    set(8, 300001, 0, 0, 7, 3);
    tCarRef car;
    car.SetIds(9001, 300);
    GmeSetup_SetActiveCar(car);
    fakedb::gAnswerWith = [this](const std::string& what, uint32_t) -> intptr_t {
      // Car requests are answered at once, and the others stay pending so that a test can answer
      // them itself, as Hold does for the persona.
      if (what != "car") return DB_TASK_EXECUTING;
      std::vector<uint8_t> bytes(sizeof(DbCarListResult) + sizeof(CarRecord) + parts_.size() * sizeof(PartRecord));
      const intptr_t block = fakedb::NewBlock(bytes);
      auto* list = reinterpret_cast<DbCarListResult*>(block);
      auto* record = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
      auto* array = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
      // Each request gets a new copy of parts_, which the fake installs do not change. The cases
      // in one test therefore all start from the same car.
      std::memcpy(static_cast<void*>(array), parts_.data(), parts_.size() * sizeof(PartRecord));
      list->count = 1;
      list->car = record;
      record->parts = array;
      record->partCount = static_cast<uint32_t>(parts_.size());
      return block;
    };
  }
  void TearDown() override {
    // The active car is global, so it is emptied for the tests that follow.
    GmeSetup_SetActiveCar(tCarRef{});
    Catalogue::TearDown();
  }
  // Opens the mufflers with the car, buys 505 (family 7) at the point.
  void InstallAt(uint32_t point) {
    // The list must not start with 0 or -1, or no attachment dialog would open and the point could
    // not be chosen. Point 0 therefore comes after the others.
    gPoints[300001] = {1, 2, 3, 0, -1};
    OpenMufflers();
    Hold(90000);
    Select(505);
    ASSERT_TRUE(dialog_->FindChild("<INSTALL>")->IsEnabled());
    boxtest::gSeen.clear();
    gHeard.clear();
    // One function answers all the boxes. The attachment dialog is recognised by its combo box,
    // where the row of the wanted point is selected before accepting; any other box is simply
    // accepted.
    boxtest::gAnswer = [point](GUI* box, int32_t) -> int32_t {
      if (GUI* select = box->FindChild("<SELECT>"); select && select->IsA("GComboBox")) {
        auto* combo = static_cast<GComboBox*>(select);
        combo->SetCurSel(combo->FindItemData(static_cast<intptr_t>(point)));
      }
      return kFeBoxFirst;
    };
    // Cleared after the listing was fetched, so the first entry is the first step of the install
    // itself.
    gCalls.clear();
    cat_->Install();
    GProcessEvents();
  }
  std::vector<PartRecord> parts_;
};

TEST_F(Installing, EachSlotTakesItsOwnWay) {
  struct Case {
    uint32_t point;
    std::vector<std::string> calls;
    std::vector<uint32_t> installArgs;  // of the last install, when there is one
  };
  for (const Case& c : {
           // The arguments are part 505, persona 5001, the replaced part (0 for none), the point,
           // the parent 9201 and the dealer number. 9201 is the exhaust group in row 3.
           Case{1, {"install"}, {505, 5001, 0, 1, 9201, 14}},              // an empty slot
           Case{2, {"install"}, {505, 5001, 9206, 2, 9201, 14}},           // a broken part is replaced
           Case{0, {"takeoff", "install"}, {505, 5001, 0, 0, 9201, 14}},  // a working part comes off first
           Case{3, {"purchase", "intoslot"}, {}},                          // the parent is missing
       }) {
    SCOPED_TRACE(c.point);
    InstallAt(c.point);
    EXPECT_EQ(Calls(), c.calls);
    if (!c.installArgs.empty()) {
      EXPECT_EQ(gCalls.back().args, c.installArgs);
    }
    if (c.point == 0) {
      // 9202 is the working muffler in row 4. It has to come off before the install, which then
      // names slot part 0.
      EXPECT_EQ(gCalls.front().args, std::vector<uint32_t>{9202});
    }
    if (c.point == 3) {
      // 777 is the id from the purchase reply, 9 the number of the car's parts and 8 the row of
      // the empty slot. With the group in row 7 absent there is no parent id to install under.
      EXPECT_EQ(gCalls.back().args, (std::vector<uint32_t>{777, 9, 8}));
    }
    // Whichever way the part went in, the same three events come in this order: car, parts,
    // persona.
    EXPECT_EQ(gHeard, (std::vector<int32_t>{kFeEventCarChanged, kFeEventPartsChanged, kFeEventPersonaChanged}));
    ASSERT_FALSE(boxtest::gSeen.empty());
    EXPECT_EQ(boxtest::gSeen[0].text, "Install Flow Tube Muffler\non your " +
                                          std::string(Parts_GetCarName(GmeSetup_ActiveCar()) ? Parts_GetCarName(GmeSetup_ActiveCar()) : "") +
                                          " for " + Str(FeFormatMoney(400, 1)) + "?");
  }
}

TEST_F(Installing, BoughtPartThatIsNotNamedStaysInStorage) {
  gBoughtPartId = 0;
  InstallAt(3);
  // The money is spent, but without an id no part can be named for the slot, so the second step is
  // not sent. The caches are told all the same, since parts and cash have changed.
  EXPECT_EQ(Calls(), std::vector<std::string>{"purchase"});
  EXPECT_EQ(gHeard, (std::vector<int32_t>{kFeEventCarChanged, kFeEventPartsChanged, kFeEventPersonaChanged}));
}

TEST_F(Installing, RefusedBoxesSendNothing) {
  gPoints[300001] = {1, 2, 3, 0, -1};
  OpenMufflers();
  Hold(90000);
  Select(505);
  for (int refuse = 0; refuse < 2; ++refuse) {  // the question, then the attachment dialog
    SCOPED_TRACE(refuse);
    int seen = 0;
    // The box whose number equals refuse is declined and earlier ones are accepted. With 0 the
    // question is refused after one box, with 1 the attachment dialog after two, so seen ends at
    // refuse + 1.
    boxtest::gAnswer = [&seen, refuse](GUI*, int32_t) { return seen++ == refuse ? kFeBoxSecond : kFeBoxFirst; };
    gCalls.clear();
    cat_->Install();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(seen, refuse + 1);
  }
}

TEST_F(Installing, AWorkingEngineBlockComesOffOnlyAfterTheWarning) {
  // No points are set for this type, so there is no attachment dialog and the second box is the
  // warning.
  ASSERT_EQ(cat_->Prepare(160001, 0, 0), 1);
  Offer("601\n");
  Listing();
  Hold(90000);
  Select(601);
  ASSERT_TRUE(dialog_->FindChild("<INSTALL>")->IsEnabled());
  for (int32_t answer : {kFeBoxSecond, kFeBoxFirst}) {
    SCOPED_TRACE(answer);
    boxtest::gSeen.clear();
    gCalls.clear();
    // Yes to the question, then the warning's answer.
    boxtest::gAnswer = [answer](GUI*, int32_t) { return boxtest::gSeen.size() == 2 ? answer : kFeBoxFirst; };
    cat_->Install();
    ASSERT_GE(boxtest::gSeen.size(), 2u);
    EXPECT_EQ(boxtest::gSeen[1].title, "Uninstall");
    EXPECT_EQ(boxtest::gSeen[1].text, Str(FeTextById(GFindTextId("kTxtWarnUninstEngine"))));
    // Declining the warning sends nothing, not even the removal. Accepting it takes the old block
    // off first and then installs the new one.
    EXPECT_EQ(Calls(), answer == kFeBoxFirst ? (std::vector<std::string>{"takeoff", "install"})
                                             : std::vector<std::string>{});
  }
}

TEST_F(Catalogue, AFailedFetchShowsOneBoxAndEndsTheSearch) {
  struct Case {
    int32_t error;
    size_t boxes;
  };
  // A cancelled fetch ends the search silently; the other errors, including a plain number such as
  // 3, show the same box.
  for (const Case& c : {Case{GINET_READFAILED, 1}, Case{GINET_OPENFAILED, 1}, Case{3, 1}, Case{GINET_CANCELLED, 0}}) {
    SCOPED_TRACE(c.error);
    ASSERT_EQ(cat_->Prepare(300001, 0, 0), 1);
    cat_->mFetchHandle = 40;
    GInetResult report;
    // The handles differ, 41 against 40, as with a late report of an earlier fetch. It must leave
    // the running search alone.
    report.mHandle = 41;  // another fetch's report changes nothing
    boxtest::gSeen.clear();
    cat_->DispatchEvent(IEVENT_FAILED, reinterpret_cast<GEventParam>(&report), c.error);
    EXPECT_EQ(cat_->mFetchHandle, 40);
    report.mHandle = 40;
    cat_->DispatchEvent(IEVENT_FAILED, reinterpret_cast<GEventParam>(&report), c.error);
    EXPECT_EQ(cat_->mFetchHandle, 0);
    EXPECT_EQ(cat_->mCatalogRequestId, 0u) << "the listing's reply no longer counts";
    ASSERT_EQ(boxtest::gSeen.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(boxtest::gSeen[0].text, Str(FeTextById(GFindTextId("kTxtLoadingFailureServer"))));
    }
    // The late listing is freed by the tracker, not listed.
    const int freed = gFreedListings;
    for (int i = 0; i < 4; ++i) {
      boxtest::gTicks += 64;
      FeTrackerPoll(64);
    }
    // The dialog has given up the request, but the tracker still receives the answer and releases
    // it, so the count grows by exactly one.
    EXPECT_EQ(gFreedListings, freed + 1);
    EXPECT_EQ(List()->GetRowCount(), 0);
  }
}

TEST_F(Installing, Eligibility) {
  ASSERT_EQ(cat_->Prepare(300001, 0, 0), 1);
  EXPECT_EQ(cat_->mCarBlockFamily, 7u) << "the car's engine part names its family";
  struct Case {
    uint32_t type;
    int32_t family;
    uint32_t carFamily;
    bool may;
  };
  // With a car family, a part fits if its own is the same, 0 or -1. With car family 0, a part of
  // family 8 is refused unless it is an engine block, and the cam is refused even with family 0,
  // while a muffler of family 0 or -1 is allowed.
  for (const Case& c : {Case{300001, 0, 7, true}, Case{300001, 7, 7, true}, Case{300001, 8, 7, false},
                        Case{280001, 8, 0, false}, Case{160001, 8, 0, true}, Case{280001, 0, 0, false},
                        Case{300001, 8, 0, false}, Case{300001, 0, 0, true}, Case{300001, -1, 7, true},
                        Case{300001, -1, 0, true}, Case{280001, -1, 7, true}}) {
    cat_->mCarBlockFamily = c.carFamily;
    PartRecord e = Entry(c.type, 1, "B", "M", 1, 1, c.family);
    EXPECT_EQ(cat_->MayInstall(e), c.may) << c.type << " family " << c.family << " car " << c.carFamily;
  }
  // The last case left the car family at 7, with which this same muffler was allowed in the first
  // one. The refusal thus comes from there being no active car.
  GmeSetup_SetActiveCar(tCarRef{});
  EXPECT_FALSE(cat_->MayInstall(Entry(300001, 1, "B", "M", 1, 1, 0)));
}

TEST_F(Installing, AttachmentChoice) {
  ASSERT_EQ(cat_->Prepare(300001, 2, 0), 1);
  uint32_t point = 0;
  // A list starting with 0 or -1 asks nothing.
  for (std::vector<int32_t> list : {std::vector<int32_t>{0, 1, -1}, std::vector<int32_t>{-1}}) {
    gPoints[300001] = list;
    boxtest::gSeen.clear();
    EXPECT_EQ(cat_->ChooseAttachPoint(&point), 1);
    // The preferred point handed to Prepare is used when nothing is asked.
    EXPECT_EQ(point, 2u);
    EXPECT_TRUE(boxtest::gSeen.empty());
  }
  // One point still asks; the rows' texts and the preselected point.
  gPoints[300001] = {10, 11, 1, 2, -1};
  std::vector<std::string> rows;
  intptr_t shown = -1;
  boxtest::gAnswer = [&](GUI* box, int32_t) -> int32_t {
    auto* combo = static_cast<GComboBox*>(box->FindChild("<SELECT>"));
    for (int32_t r = 0; r < combo->GetCount(); ++r) rows.push_back(Str(combo->GetItem(r)->mText));
    shown = combo->GetItem(combo->mCurSel)->mData;
    return kFeBoxFirst;
  };
  EXPECT_EQ(cat_->ChooseAttachPoint(&point), 1);
  // Points 10 and 11 have no name in the fake, so "Front" and "Rear" come from the catalogue
  // itself. The rows keep the order of the list.
  EXPECT_EQ(rows, (std::vector<std::string>{"Front", "Rear", "Left Front", "Right Front"}));
  // The row shown first is the preferred point 2, although it is last in the list.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(point, 2u);
  gPoints[300001] = {11, -1};
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxSecond; };
  EXPECT_EQ(cat_->ChooseAttachPoint(&point), 0);
  boxtest::gAnswer = nullptr;
  EXPECT_EQ(cat_->ChooseAttachPoint(&point), 1);
  // The preferred point 2 is not in this list, so the accepted dialog yields the one point that it
  // offers.
  EXPECT_EQ(point, 11u);
}

}  // namespace

namespace {

// Offer pages from the demo web server on a port of its own, through the real fetcher: what the
// server sends (CRLF ends, duplicates, 0, junk, ids past 32 bits, an empty body, a missing page)
// lists only the good ids, and a failure shows one box at most.
class OfferPages : public Catalogue {
 protected:
  void SetUp() override {
    Catalogue::SetUp();
    // The process id in the name keeps test runs at the same time out of each other's pages.
    root_ = std::filesystem::temp_directory_path() / ("caldrevo-offers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "catalog");
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
  }
  void TearDown() override {
    GInetIO::Shutdown();
    // The address table's header merely points to this block, so the fixture releases it. It is 0
    // if a test ended before HoldAddress.
    if (entries_) fakedb::Free(entries_);
    std::filesystem::remove_all(root_);
    Catalogue::TearDown();
  }
  void Page(uint32_t type, const std::string& bytes) {
    // Binary mode keeps the CRLF ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete before a request can read it.
    std::ofstream(root_ / "catalog" / (std::to_string(type) + ".txt"), std::ios::binary) << bytes;
  }
  // The address table with key 58 naming the server's offer pages.
  void HoldAddress(const std::string& base) {
    EXPECT_EQ(Quelm_GetUrl(58), nullptr);  // asks for the table
    // The %u stays in the address and is filled with the part type, which leads to the file name
    // that Page writes.
    const std::string address = base + "/catalog/%u.txt";
    std::vector<uint8_t> entries(kDbUrlEntrySize);
    // An entry holds its key in the first four bytes and the address after it. The rest is zero,
    // which ends the string, so the address must be shorter than the remaining space.
    fakedb::Put32(entries, 0, 58);
    std::memcpy(entries.data() + 4, address.c_str(), address.size());
    entries_ = fakedb::NewBlock(entries);
    std::vector<uint8_t> head(sizeof(DbListResult));
    DbListResult list{};
    list.count = 1;
    list.entries = reinterpret_cast<void*>(entries_);
    std::memcpy(head.data(), &list, sizeof list);
    const fakedb::tPost* post = fakedb::Last("urls");
    ASSERT_NE(post, nullptr);
    fakedb::Answer(post->word, fakedb::NewBlock(head));
  }
  // The fetch and the listing both in.
  bool Arrive() {
    // Each round lets the fetcher hand over its results and polls the tracker. Both ids must reach
    // 0, which a failed fetch brings about too, so true means finished and not successful.
    return testsupport::WaitUntil(
        [&] {
          GInetIO::Get()->Deliver();
          boxtest::gTicks += 64;
          FeTrackerPoll(64);
          return cat_->mFetchHandle == 0 && cat_->mCatalogRequestId == 0;
        },
        20);
  }
  std::filesystem::path root_;
  intptr_t entries_ = 0;
};

TEST_F(OfferPages, TheServersPagesListOnlyGoodIds) {
  // What remains is 506, 501 and 506 again: two rows "Pipe" at 400 and one "Roar" at 900.
  // 4294967797 exceeds 32 bits by 501 and must not turn into that id.
  Page(300001, "506\r\n0\r\n501\r\nabc\r\n4294967797\r\n506\r\n-3\r\n999\r\n");
  Page(280001, "");
  testsupport::WebStandIn web(root_.string(), (root_ / "web.log").string());
  ASSERT_FALSE(web.Base().empty()) << "the demo web server did not start";
  HoldAddress(web.Base());
  struct Case {
    uint32_t type;
    std::vector<std::string> models;
    size_t boxes;
  };
  for (const Case& c : {Case{300001, {"Pipe", "Pipe", "Roar"}, 0},  // by price: 400, 400, 900
                        Case{280001, {}, 0},                         // an empty body lists nothing
                        Case{160001, {}, 1}}) {                      // no page: 404
    SCOPED_TRACE(c.type);
    boxtest::gSeen.clear();
    ASSERT_EQ(cat_->Prepare(c.type, 0, 0), 1);
    EXPECT_NE(cat_->mFetchHandle, 0);
    ASSERT_TRUE(Arrive());
    EXPECT_EQ(Column(3), c.models);
    // An upper limit and not an exact count, so the 404 may show one box or none; any box shown
    // must carry the loading error, as the next line checks.
    EXPECT_LE(boxtest::gSeen.size(), c.boxes);
    for (const auto& seen : boxtest::gSeen) EXPECT_EQ(seen.text, Str(FeTextById(GFindTextId("kTxtLoadingFailureServer"))));
  }
  EXPECT_TRUE(web.Alive());
}

}  // namespace
