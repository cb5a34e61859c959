// The auction item view: fetching the item behind a results link, the VAuctionInfo dialog with its
// details and icons, the checks a bid must pass before the dialog closes, and sending the bid.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/speech.h"
#include "catalog/dbparts.h"
#include "db/dbclass.h"
#include "db/dbparts.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vpartview.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "screens/auction.h"
#include "screens/garage.h"
#include "screens/workshop.h"

// ShowItem builds this dialog by this class name under two layouts and checks the made widget with
// IsA before casting, so the name here, in IsA and in ShowItem must agree.
GREGISTER_CLASS(VAuctionInfo, "VAuctionInfo", "GDialog");

namespace {

constexpr uint32_t kEngineBlock = 160001;
// A fetch the player does not cancel ends on its own after this long.
constexpr float kFetchTimeOut = 30.0f;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }

// The fetch box's start: frames until the tracked request (its id in the user value) is answered.
void FetchWait(GUI* box) {
  // The user value holds the address of the request id, not the id, so each pass of the loop sees
  // its current value.
  const auto* request = reinterpret_cast<const uint32_t*>(box->mUserData);
  while (box->mResult == 0) {
    // An id already back at 0 ends the box on the first pass, so an answer that came before the
    // box opened cannot leave it waiting. The loop's other way out is a result set from outside,
    // such as Cancel.
    if (!request || *request == 0) {
      box->EndModal(kFeBoxFirst);
      break;
    }
    GUpdate(box);
  }
}

void SetMoney(GUI* widget, int64_t amount) {
  if (widget) widget->SetText(FeFormatMoney(static_cast<double>(amount), 1));
}
void SetNumber(GUI* widget, uint32_t amount) {
  // The longest 32-bit number in this format is "-2147483648", 11 characters and the terminator,
  // so 16 bytes hold any amount.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(amount));
  if (widget) widget->SetText(GString(text));
}
// Takes null so that callers can pass a lookup's result straight in. The widget is disabled as
// well as hidden.
void Hide(GUI* widget) {
  if (!widget) return;
  widget->Enable(0);
  widget->Show(0);
}

}  // namespace

// ShowItem stores each tracked request's id in one of these and hands its address to FetchWait.
// The code that takes the answer must set the id back to 0, or the box stays up until it is
// cancelled.
extern uint32_t gAuctionPartRequest, gAuctionCarRequest, gAuctionItemRequest;

// ---------------------------------------------------------------- the auction page's side

int VAuction::RunFetchBox(uint32_t* requestId, const char* textKey) {
  // FetchWait casts the user value back to this pointer, so the id must outlive the box. ShowItem
  // passes the globals above for that reason.
  return FeMessageBox(kFeBoxCancel, Txt(textKey), GString(), FetchWait, 0.0f, reinterpret_cast<intptr_t>(requestId));
}

// Fetches the part or the car first, then the auction item, and runs the dialog once both are
// here. A fetch box that ends with anything but the first answer has its result returned as it is;
// an answer that is absent or belongs to another item returns 0.
int VAuction::ShowItem(uint32_t auctionId, uint32_t itemKey) {
  const bool parts = mDealerID == DBDID_kPartsAuction;
  const tAuctionDb& db = Auction_Db();
  if (parts) {
    // The request carries the function that frees its reply and goes to the tracker below; it is
    // not deleted here.
    auto* request = new FeDbRequest(mID, db.freeFetchedPart);
    db.fetchPart(itemKey, request->Word());
    gAuctionPartRequest = FeTrackRequest(request, kFetchTimeOut);
    const int r = RunFetchBox(&gAuctionPartRequest, "kTxtFetchingPartInfo");
    if (r != kFeBoxFirst) return r;
    // The box ending says only that the request id went to 0, so the part itself is compared with
    // the key. A key of 0 would match an empty record and is refused.
    if (mFetchedPart.mPartId != itemKey || itemKey == 0) return 0;
  } else {
    auto* request = new FeDbRequest(mID, db.freeCarList);
    db.getCar(itemKey, request->Word());
    gAuctionCarRequest = FeTrackRequest(request, kFetchTimeOut);
    const int r = RunFetchBox(&gAuctionCarRequest, "kTxtFetchingCarInfo");
    if (r != kFeBoxFirst) return r;
    if (!mFetchedCar) return 0;
  }
  auto* request = new FeDbRequest(mID, db.freeAuctionItem);
  db.getAuctionItem(auctionId, request->Word());
  gAuctionItemRequest = FeTrackRequest(request, kFetchTimeOut);
  const int r = RunFetchBox(&gAuctionItemRequest, "kTxtFetchingBidInfo");
  if (r != kFeBoxFirst) return r;
  tAuctionItem item;
  // The ids are compared so that an item left in mItem by an earlier fetch is not shown for this
  // auction.
  if (!Auction_ReadItem(mItem, sizeof mItem, &item) || item.auctionId != auctionId) return 0;

  GUI* made = FeCreateNamedDialog(parts ? "PartViewAuc" : "CarViewAuc", "VAuctionInfo", nullptr);
  if (!made || !made->IsA("VAuctionInfo")) {
    if (made) GDestroyWidget(made);
    return 0;
  }
  auto* dialog = static_cast<VAuctionInfo*>(made);
  // The dialog keeps its own copy of the raw item, which Fill, SetIcons and ValidateBid each read
  // again, so this must come before them.
  std::memcpy(dialog->mItem, mItem, sizeof mItem);
  int32_t result = 7;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::tm server{};
  Quelm_GetServerTime(&server);
  // The structure starts zeroed, so a tm_year still at 0 means no server time was filled in and
  // the local clock is used. The server's fields are read as UTC.
  const int64_t serverNow = server.tm_year ? static_cast<int64_t>(timegm(&server)) : now;
  if (parts) {
    std::memcpy(static_cast<void*>(&dialog->mPart), &mFetchedPart, sizeof mFetchedPart);
    // Storage places the item needs, which ValidateBid checks: one for a part, the car record's
    // own figure for a car.
    dialog->mItemSize = 1;
    dialog->ShowPart();
    dialog->Fill(serverNow);
    dialog->SetIcons(GmeSetup_LocalPersonaId());
    result = FeRunModalBox(dialog, nullptr, 0);
  } else {
    const auto* list = reinterpret_cast<const DbCarListResult*>(mFetchedCar);
    if (list && list->count > 0 && list->car) {
      // The dialog owns mCarCopy and frees it in its destructor, so a copy already held must be
      // freed before the pointer is replaced.
      if (dialog->mCarCopy) DbFreeCarList(dialog->mCarCopy);
      dialog->mCarCopy = reinterpret_cast<intptr_t>(DbCopyCar(list->car));
      dialog->mItemSize = static_cast<int32_t>(list->car->first);
      dialog->ShowCar();
      dialog->Fill(serverNow);
      dialog->SetIcons(GmeSetup_LocalPersonaId());
      Auction_Speak(30, dialog->Car());
      result = FeRunModalBox(dialog, nullptr, 0);
    }
  }
  // Both values are read out now because the dialog is destroyed before they are used.
  const int32_t bid = dialog->mBid;
  const int32_t bidSelect = dialog->mBidSelect;
  GDestroyWidget(dialog);
  // mBid is non-zero only when ValidateBid accepted an amount, so closing the dialog in another
  // way sends nothing.
  if (result == kFeBoxFirst && bid != 0) {
    PlaceBid(auctionId, itemKey, static_cast<uint32_t>(bid));
  } else if (result == kFeBoxSecond && bidSelect) {
    Auction_Speak(82, nullptr);
  }
  return result;
}

// Sends the bid and waits for the answer. Returns 1 when the bid was placed and also when the
// auction turns out to be over, 0 on other errors.
int VAuction::PlaceBid(uint32_t auctionId, uint32_t, uint32_t amount) {
  DbStatusWord status{DB_TASK_EXECUTING};
  Auction_Db().placeBid(GmeSetup_LocalPersonaId(), auctionId, amount, &status);
  FeWaitForRequest(&status, GFindTextId("kTxtPlacingBid"), GFindTextId("kTxtPleaseWait"), 0, nullptr);
  const intptr_t code = status.load();
  if (code == DB_SUCCESS) {
    // ValidateBid takes the player's cash from this cache, so it is dropped after a placed bid and
    // the next check asks for a fresh figure.
    if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
    Auction_Speak(80, nullptr);
    mBidFlag = 1;
    FeMessageBox(kFeBoxOk, Txt("kTxtBidAmountHeld"), Txt("kTxtBidPlaced"));
    mReloadPending = 1;
    return 1;
  }
  Auction_Speak(83, nullptr);
  // Both codes for an ended auction get the same text in place of the general one; the row of
  // zeros closes the table.
  const tFeErrorOverride overrides[] = {{DB_INVALID_AD, GFindTextId("kTxtQLMTS_AUCTION_OVER")},
                                        {DB_AD_EXPIRED, GFindTextId("kTxtQLMTS_AUCTION_OVER")},
                                        {0, 0}};
  FeShowDbStatusError(code, Txt("kTxtPlaceBid"), overrides);
  return code == DB_INVALID_AD || code == DB_AD_EXPIRED ? 1 : 0;
}

// ---------------------------------------------------------------- VAuctionInfo

VAuctionInfo::~VAuctionInfo() {
  if (mCarCopy) DbFreeCarList(mCarCopy);
}

int VAuctionInfo::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAuctionInfo") == 0) return 1;
  return GDialog::IsA(name);
}

// Null when there is no copy, when the value is a status code or when the list is empty, so
// callers must test it. The record belongs to mCarCopy and is gone once that is freed.
const CarRecord* VAuctionInfo::Car() const {
  const auto* list = reinterpret_cast<const DbCarListResult*>(mCarCopy);
  return list && !DbIsStatusCode(mCarCopy) && list->count > 0 ? list->car : nullptr;
}

// Keeps ids rather than pointers; later code looks the widget up again at each use and passes over
// one that is missing.
int VAuctionInfo::InitParts() {
  const int r = GDialog::InitParts();
  mBidSelect = 0;
  mFilterId = FindChildId("<FILTER>");
  mEditId = FindChildId("<EDIT>");
  mMenuId = FindChildId("<MENU>");
  GUI* edit = mEditId ? GGetWidget(mEditId) : nullptr;
  if (edit && edit->IsA("GEditText")) static_cast<GEditText*>(edit)->mFilter = FILTER_ALPHA | FILTER_PUNCT | FILTER_WHITESPACE;
  return r;
}

void VAuctionInfo::ShowPart() {
  if (GUI* name = FindChild("<NAME>")) name->SetText(GString(""));
  GUI* menu = mMenuId ? GGetWidget(mMenuId) : nullptr;
  if (menu && menu->IsA("GMenu")) static_cast<GMenu*>(menu)->RemoveAllItems();
  Hide(menu);
  GUI* view = FindChild("<PARTVIEW>");
  if (view && view->IsA("VPartView")) static_cast<VPartView*>(view)->ShowPart(&mPart);
  // The filter button only opens the part menu, which a single part does not have.
  Hide(mFilterId ? GGetWidget(mFilterId) : nullptr);
  if (GUI* name = FindChild("<NAME>"))
    name->SetText(GString(std::string(mPart.mDisplayName, strnlen(mPart.mDisplayName, sizeof mPart.mDisplayName)).c_str()));
  if (GUI* info = FindChild("<INFO>")) info->SetText(Txt("kTxtPartInformation"));
}

void VAuctionInfo::ShowCar() {
  const CarRecord* car = Car();
  if (!car) return;
  if (GUI* name = FindChild("<NAME>"))
    name->SetText(GString(std::string(car->name, strnlen(car->name, sizeof car->name)).c_str()));
  GUI* menu = mMenuId ? GGetWidget(mMenuId) : nullptr;
  if (menu && menu->IsA("GMenu")) static_cast<GMenu*>(menu)->RemoveAllItems();
  Hide(menu);
  // The menu is filled although it was just hidden: RunPartMenu opens it as a popup from the
  // filter button.
  if (menu && menu->IsA("VWorkShopMenu")) static_cast<VWorkShopMenu*>(menu)->BuildForCar(car, 1);
  GUI* view = FindChild("<PARTVIEW>");
  if (view && view->IsA("VPartView")) static_cast<VPartView*>(view)->ShowCarData(const_cast<CarRecord*>(car));
  if (GUI* info = FindChild("<INFO>")) info->SetText(Txt("kTxtVehicleInformation"));
}

void VAuctionInfo::Fill(int64_t now) {
  tAuctionItem item;
  if (!Auction_ReadItem(mItem, sizeof mItem, &item)) return;
  if (GUI* desc = FindChild("<DESC>")) {
    // Shown first because an earlier fill for a dealer's item may have hidden it; dealers' items
    // show no description.
    desc->Show(1);
    if (Auction_IsDealer(item.sellerId))
      desc->Show(0);
    else
      desc->SetText(GString(item.description.c_str()));
  }
  SetMoney(FindChild("<MINBID>"), item.minimumBid);
  // The edit field starts at the minimum, so pressing OK without typing bids exactly that.
  SetNumber(mEditId ? GGetWidget(mEditId) : nullptr, item.minimumBid);
  GUI* details = FindChild("<DETAILS>");
  if (!details || !details->IsA("GListBox")) return;
  auto* list = static_cast<GListBox*>(details);
  list->RemoveAll();
  tAuctionRow rows[6];
  Auction_DetailRows(item, now, rows);
  for (const tAuctionRow& row : rows) {
    const int32_t r = list->AddRow();
    if (r < 0) continue;
    list->SetItem(GListItem(Txt(row.label)), r, 0);
    list->SetItem(GListItem(row.value.c_str()), r, 1);
  }
}

void VAuctionInfo::SetIcons(uint32_t personaId) {
  tAuctionItem item;
  if (!Auction_ReadItem(mItem, sizeof mItem, &item)) return;
  GUI* logo = FindChild("<LOGO>");
  if (logo && logo->IsA("GAnimImage"))
    static_cast<GAnimImage*>(logo)->GetAnim().SetFrameByName(Auction_LogoFrame(item.sellerId));
  GUI* icons = FindChild("<BIDICONS>");
  // A null frame means no icon, and the bid fields stay. Otherwise the icon takes their place and
  // OK is hidden with them, so no bid can be made from the dialog.
  const char* frame = Auction_BidIcon(item, personaId);
  if (!frame) {
    Hide(icons);
    return;
  }
  for (const char* name : {"<FLUFF>", "<EDIT>", "<MINBID>", "<OK>"}) Hide(FindChild(name));
  if (icons && icons->IsA("GAnimImage")) {
    static_cast<GAnimImage*>(icons)->GetAnim().SetFrameByName(frame);
    icons->Show(1);  // a dialog filled again may have hidden it before
  }
}

void VAuctionInfo::RunPartMenu() {
  GUI* menu = mMenuId ? GGetWidget(mMenuId) : nullptr;
  if (!menu || !menu->IsA("VWorkShopMenu") || static_cast<GMenu*>(menu)->GetItemCount() == 0) return;
  const int32_t handle = static_cast<GMenu*>(menu)->TrackPopup();
  const CarRecord* car = Car();
  if (!handle || !car) return;
  // The item's data is an index into the car's parts, with 0 standing for the whole car. With a
  // partCount of 40, 1 to 39 show one part and 40 does nothing.
  const auto index = static_cast<int32_t>(GMenu::GetItemData(handle));
  GUI* view = FindChild("<PARTVIEW>");
  GUI* filter = mFilterId ? GGetWidget(mFilterId) : nullptr;
  if (index == 0) {
    if (view && view->IsA("VPartView")) static_cast<VPartView*>(view)->ShowCarData(const_cast<CarRecord*>(car));
    if (filter) filter->SetText(GMenu::GetItemText(handle));
  } else if (index > 0 && static_cast<uint32_t>(index) < car->partCount) {
    if (view && view->IsA("VPartView"))
      static_cast<VPartView*>(view)->ShowPartAt(index, car->parts, static_cast<int32_t>(car->partCount));
    GString label;
    WorkShop_PartLabel(label, &car->parts[index], 1, 0);
    if (filter) filter->SetText(label);
  }
}

void VAuctionInfo::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A null child gives id 0, and so does a widget the layout lacks; the tests for a non-zero id
  // keep the two from matching.
  const uint32_t id = child ? child->mID : 0;
  if (id && id == mFilterId && type == BEVENT_PRESSED) {
    RunPartMenu();
  } else if (id && id == mEditId && type == EEVENT_BEGINEDIT && !mBidSelect) {
    // Set on the first edit only, so the line is spoken once for each dialog. ShowItem reads the
    // flag later to tell a bid begun and dropped from a plain look.
    mBidSelect = 1;
    Auction_Speak(81, nullptr);
  }
  GDialog::OnChildNotify(child, type, a, b);
}

bool VAuctionInfo::ValidateBid() {
  // Cleared first, so that every refusal below leaves no amount from an earlier try.
  mBid = 0;
  tAuctionItem item;
  Auction_ReadItem(mItem, sizeof mItem, &item);
  if (item.sellerId == DBDID_kPartsAuction && mPart.mAptId == kEngineBlock &&
      FeMessageBox(kFeBoxOkCancel, Txt("kTxtEngineBlockWarning"), Txt("kTxtCaldrevo")) != kFeBoxFirst)
    return false;
  if (!Inventory_CheckRoom(mItemSize, 1)) return false;
  GUI* edit = mEditId ? GGetWidget(mEditId) : nullptr;
  const char* text = edit ? edit->GetText().GetText() : nullptr;
  int64_t bid = Auction_ReadBid(text);
  // Without a persona cache the cash counts as 0.
  const int64_t cash = gFeCaches.persona ? gFeCaches.persona->GetCash(kFeWaitBox, true) : 0;
  switch (Auction_CheckBid(bid, cash, item.minimumBid)) {
    case eBidVerdict::kOfferAllCash: {
      const GString question = FeFormatTextById(GFindTextId("kTxtCantCoverBidAll"),
                                                FeFormatMoney(static_cast<double>(cash), 1).GetText());
      if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtCaldrevo")) != kFeBoxFirst) {
        if (edit) edit->SetFocus();
        return false;
      }
      // With a bid of 5000 and cash of 3200, for example, answering Yes to this offer makes the
      // bid 3200.
      bid = cash;
      break;
    }
    case eBidVerdict::kCannotCover:
      FeMessageBox(kFeBoxOk, Txt("kTxtCannotCoverBid"), Txt("kTxtCaldrevo"));
      if (edit) edit->SetFocus();
      return false;
    case eBidVerdict::kBelowMinimum: {
      const GString money = FeFormatMoney(static_cast<double>(item.minimumBid), 1);
      FeMessageBox(kFeBoxOk, FeFormatTextById(GFindTextId("kTxtMustBidMinimum"), money.GetText()), GString());
      // The field is put back to the minimum, so the next OK starts from an amount that meets it.
      SetNumber(edit, item.minimumBid);
      if (edit) edit->SetFocus();
      return false;
    }
    case eBidVerdict::kZeroSilent: return false;
    case eBidVerdict::kAccept: break;
  }
  // Also catches an all-cash bid when the cash is 0, so true is returned only with a positive
  // amount.
  if (bid <= 0) return false;
  mBid = static_cast<int32_t>(bid);
  return true;
}

int VAuctionInfo::OnExit(int32_t result, GUI* sender) {
  // Only the first answer is checked. A refused bid returns 0 without reaching GDialog's exit, and
  // the other answers close the dialog unchecked.
  if (result == kFeBoxFirst && !ValidateBid()) return 0;
  return GDialog::OnExit(result, sender);
}
