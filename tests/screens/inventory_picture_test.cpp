// The inventory as the player sees it: the demo player's car and stored parts in the grouped view,
// the cylinder-head assembly selected in the part view, drawn by the front-end system on the
// software driver while the dialog runs, compared with its reference picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/softpage_fixture.h"
#include "frontend/vdbbase.h"
#include "platform/mem.h"
#include "screens/inventory.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

// Builds a catalogue entry: a type, the type above it and its name. All other fields are zero, and
// a name too long for its field is cut but still terminated.
PartRecord Type(uint32_t id, uint32_t parent, const char* name) {
  PartRecord r{};
  r.mAptId = id;
  r.mParentAptId = parent;
  std::snprintf(r.mAptName, sizeof r.mAptName, "%s", name);
  return r;
}

// The demo catalogue's names for what the demo player owns.
const std::vector<PartRecord> kTypes = {Type(0, 0, "==root=="),         Type(101, 0, "Vehicle"),
                                        Type(2001, 101, "Body"),         Type(340333, 2001, "AirScoop"),
                                        Type(36001, 101, "Engine"),      Type(210001, 36001, "CylinderHeads"),
                                        Type(1001, 101, "Suspension"),   Type(15001, 1001, "Wheels"),
                                        Type(6001, 15001, "Tires")};

template <typename Header>
intptr_t RecordsBlock(const std::vector<PartRecord>& records) {
  // One block holds the header and then the records, and the header's pointer leads into that same
  // block. Freeing the block therefore frees the whole list. The template serves the three result
  // types, which all have count and records.
  std::vector<uint8_t> bytes(sizeof(Header) + records.size() * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* header = reinterpret_cast<Header*>(block);
  auto* array = reinterpret_cast<PartRecord*>(block + sizeof(Header));
  std::memcpy(static_cast<void*>(array), records.data(), records.size() * sizeof(PartRecord));
  header->count = static_cast<uint32_t>(records.size());
  header->records = array;
  return block;
}

PartRecord Owned(uint32_t type, uint32_t id, int32_t parent, const char* name, const char* description,
                 uint32_t damage = 0, uint32_t repair = 0) {
  // The part starts as a copy of its catalogue type, so the type's name and parent come with it,
  // and its own fields are set over that. A type that is not in kTypes leaves the catalogue fields
  // zero.
  PartRecord r{};
  for (const PartRecord& t : kTypes)
    if (t.mAptId == type) r = t;
  r.mPartId = id;
  r.mBrandedPartId = id - 63000;
  r.mParentIndex = parent;
  r.mDamage = damage;
  r.mRepairCost = repair;
  r.mValue = 150;
  r.mRetailPrice = 900;
  r.mServiceable = 1;
  std::snprintf(r.mDisplayName, sizeof r.mDisplayName, "%s", name);
  std::snprintf(r.mDescription, sizeof r.mDescription, "%s", description);
  return r;
}

// Answers a request at once with a failure in its status word. The return value 1 says only that
// the request was taken.
int Refuse(uint32_t, DbStatusWord* w) {
  DbSetStatus(w, DB_FAILURE);
  return 1;
}

// Everything the inventory might ask for is refused except the catalogue subtree, which is built
// from kTypes. The lists of owned parts come through the caches and are answered in the test
// itself.
const tInventoryDb kDb = {
    Refuse, fakedb::Free, [](uint32_t, uint32_t, DbStatusWord* w) { return Refuse(0, w); }, Refuse, Refuse,
    [](uint32_t, DbStatusWord* w) { Refuse(0, w); }, fakedb::Free, [](uint32_t, DbStatusWord* w) { Refuse(0, w); },
    [](uint32_t, DbStatusWord* w, int) { return Refuse(0, w); }, fakedb::Free,
    [](intptr_t* out) {
      *out = RecordsBlock<DbAptSubtreeResult>(kTypes);
      return 1;
    },
    fakedb::Free};

// The part view's car fetch: refused at once, so that nothing stays pending.
const tVdbDb kVdb = {[](uint32_t, DbStatusWord* w, int) { return Refuse(0, w); },
                     [](uint32_t, DbStatusWord* w, int) { return Refuse(0, w); },
                     fakedb::Free,
                     Refuse,
                     fakedb::Free,
                     Refuse,
                     fakedb::Free};

class InventoryPicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    // An assertion that fails in the base class ends only the base's SetUp, so the failure is
    // asked for here before its system is used.
    if (HasFatalFailure()) return;
    // The pool is made only if there is none yet, as another test in the same process may have
    // created it. 8u << 20 is 8388608 bytes.
    if (!MEM_pool(0)) MEM_init(8u << 20);
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    ASSERT_TRUE(fakedb::Open());
    // Set only after the fake layer has opened, so TearDown closes it only in that case.
    opened_ = true;
    // A fixed cursor position keeps hovering and the pointer from changing the picture between
    // runs.
    GSetCursorPos(GPoint(0, 0));
    Inventory_SetDb(&kDb);
    Vdb_SetDb(&kVdb);
  }
  void TearDown() override {
    // The order matters: the queued fetch is stopped while the tables and the fake layer are still
    // there to free its result, and the global page pointer is cleared before the page is deleted.
    FeSetBoxAnswerer(nullptr);
    FeTrackerStop();  // the part view's refused car fetch, still queued, is freed
    Inventory_SetDb(nullptr);
    Vdb_SetDb(nullptr);
    if (opened_) fakedb::Close();
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
  bool opened_ = false;
};

// The answering lambda captures nothing, so the system it draws with and the picture it takes pass
// through these two variables.
FESystem* gSystem = nullptr;
std::vector<uint32_t> gShot;

TEST_F(InventoryPicture, TheDemoPlayersBelongings) {
  gSystem = system_;
  gShot.clear();
  ASSERT_TRUE(fakedb::HoldPersona(3));
  // The demo player's Stinger GT and the four loose parts of the demo store, one an assembly.
  PartRecord car = Owned(101, 70001, 0, "1969 Stinger GT", "A light coupe with a big heart.");
  car.mBrandedPartId = 1001;
  const std::vector<PartRecord> cars = {car};
  // The third argument is an index into this list. A part that gives its own index stands alone,
  // as at 0, 1, 3 and 4; 70071 at index 2 gives 1 and so belongs to the head 70070. That makes
  // four loose parts out of five records.
  const std::vector<PartRecord> loose = {
      Owned(6001, 70005, 0, "Street radial", "Four street tires."),
      Owned(210001, 70070, 1, "Cylinder head", "Cylinder head group."),
      Owned(210001, 70071, 1, "Alloy heads", "Aluminium heads with 2.02 in intake valves.", 3, 45),
      Owned(340333, 70072, 3, "Cowl scoop", "A cowl-induction scoop."),
      Owned(210001, 70073, 4, "Cylinder head", "Cylinder head group.")};
  // These two reads find the caches empty and post their requests. They have to come first,
  // because the answers below go to the status words of the requests last posted.
  gFeCaches.garage->Get(kFeWaitNone, false);
  gFeCaches.parts->Get(kFeWaitNone, false);
  fakedb::Answer(fakedb::Last("garage")->word, RecordsBlock<DbPartListResult>(cars));
  fakedb::Answer(fakedb::Last("parts")->word, RecordsBlock<DbCatalogPartList>(loose));
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    if (!box->IsA("VInventoryDlg")) return 2;
    auto* list = static_cast<GListBox*>(box->FindChild("<INVENTORY>"));
    GProcessEvents();
    // The row is found by the part's id in its data, so the test does not depend on how the
    // grouped view orders its rows.
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      if (list->GetItem(r, 0) && list->GetItem(r, 0)->mData == 70071) list->SelectItem(r, 1);
    // The dialog is told of the new selection directly, and the three ticks after it give the part
    // view time to build itself before the drawing.
    box->OnChildNotify(list, LEVENT_SELCHANGED, 0, 0);
    for (int i = 0; i < 3; ++i) {
      box->OnTick(1);
      GProcessEvents();
    }
    // Drawing starts at the dialog's parent if it has one. The picture is read back here, inside
    // the answerer, because the dialog is open only until this function returns.
    gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
    gShot = softgfx::ReadPage(2);
    return 3;
  });
  Inventory_Open();
  // An empty picture means the answerer never met the inventory dialog. The assertion ends the
  // test there, before an empty buffer is compared with the reference.
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/inventory.png", gShot, 800, 600);
}

}  // namespace
