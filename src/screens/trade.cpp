// The trade window, its state words and the pushed trade messages (declared in trade.h).
#include "screens/trade.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbpersona.h"
#include "db/dbtrade.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/lobbyuser.h"
#include "screens/chat.h"
#include "screens/garage.h"
#include "screens/inventory.h"
#include "shell/amf.h"
#include "host/msgbox.h"
#include "db/dbcode.h"
#include "frontend/feinterface.h"
#include "shell/gmesetup.h"

AMF_MODULE();

// Widget id of the open trade window, set by its constructor and zeroed by its destructor. The
// pushed-message callbacks reach the window through this id, so 0 makes them drop their notice.
uint32_t gTradeWindowId = 0;
// The id of the trade in progress, 0 when there is none. The initiator gets it from the answer to
// its request, the invited side from the pending request. Pushed messages and window events count
// only when they carry this key.
uint32_t gTradeKey = 0;
uint32_t gTradePartner = 0;
uint32_t gTradeRequestKey = 0;
uint32_t gTradeRequestPersona = 0;
// Marks the request key and persona above as filled. The three are set together and cleared
// together, and while this is 1 no further request is taken.
uint32_t gTradeRequestPending = 0;

namespace {

constexpr uint32_t kCarType = 101;
constexpr int32_t kMaxSends = 3;
constexpr int32_t kWaitCursor = 3;

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
GString Fmt(const char* key, const std::string& arg) {
  return FeFormatString(Str(Txt(key)).c_str(), arg.c_str());
}
// Widgets are kept by id and looked up at each use, so one that is gone gives null instead of a
// stale pointer.
GUI* Part(uint32_t id) { return id ? GGetWidget(id) : nullptr; }
GButton* Button(uint32_t id) {
  GUI* part = Part(id);
  return part && part->IsA("GButton") ? static_cast<GButton*>(part) : nullptr;
}
bool Pending(const DbStatusWord& w) { return w.load() == DB_TASK_EXECUTING; }

int PartnerOnline(uint32_t persona) { return Online_Lobby()->userList.HasKey(persona) ? 1 : 0; }
int64_t PlayerCash() { return gFeCaches.persona ? gFeCaches.persona->GetCash(kFeWaitCancelBox, true) : 0; }
void ShowCar(uint32_t carId) { Inventory_ShowCar(carId, 0, 1); }

// The entries are matched to the fields of tTradeServices by position, so their order must follow
// the struct's declaration.
const tTradeServices kRealServices = {
    DbTradeRequest,   DbTradeAccept,  DbTradeLeave,   DbTradeSetReady,  DbTradeFinish,       DbTradeAddItem,
    DbTradeRemoveItem, DbTradeSetCash, DbTradeClearCash, DbFreeTradeRequest, DbFreeTradeLeave, DbGetPersona,
    DbFreePersona,    DbPurgePersonaParts, DbRefreshCar, Inventory_AddToTrade, PartnerOnline, DbGetMyPersonaId,
    PlayerCash,       Inventory_CheckRoom, ShowCar,   Inventory_ShowPart, DbAptIsGroup};
const tTradeServices* gServices = &kRealServices;

// The key travels with the code, so HandleEvent can drop a notice that is still queued when its
// trade is over.
void PostNotice(int32_t code, uint32_t key) {
  if (GUI* w = Part(gTradeWindowId)) w->PostEvent(kTradeEventNotice, code, key);
}

// The chat box's private partner: the trade partner (none for 0).
void SetWhisperPartner(uint32_t persona) {
  if (!persona) {
    Chat_SetWhisperPartner(nullptr);
    return;
  }
  const cTQN_User user(persona, "", nullptr, 0);
  Chat_SetWhisperPartner(&user);
}

// Reading past the end gives 0 instead of a fault: a word at offset 12 needs a length of at least
// 16. Callers therefore see 0 both for a short message and for a real zero.
uint32_t Word32(const uint8_t* payload, uint32_t length, uint32_t at) {
  return payload && length >= at + 4 ? commlib::LoadLE32(payload + at) : 0;
}
uint32_t ItemLength(const DbAsyncItem& item) { return item.msg ? item.msg->Len() : 0; }

}  // namespace

// ---- pushed-message callbacks ----

void Trade_OnRequested(DbAsyncDelivery* d) {
  // Takes the first item only, and none while an earlier request waits; what is not taken stays
  // unconsumed.
  if (gTradeRequestPending || d->count == 0) return;
  DbAsyncItem& item = d->items[0];
  gTradeRequestKey = Word32(item.payload, ItemLength(item), 8);
  gTradeRequestPersona = Word32(item.payload, ItemLength(item), 12);
  gTradeRequestPending = 1;
  item.consumed = 1;
}

void Trade_OnAccepted(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    const uint32_t key = Word32(item.payload, ItemLength(item), 8);
    // A message for another trade is passed over without being marked consumed. The test for a
    // zero key stops a short message, which reads as key 0, from matching when no trade is open.
    if (!gTradeKey || key != gTradeKey) continue;
    item.consumed = 1;
    PostNotice(kTradePartnerJoined, key);
    SetWhisperPartner(gTradePartner);
  }
}

void Trade_OnLeft(DbAsyncDelivery* d) {
  bool dropRequest = false;
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    const uint32_t key = Word32(item.payload, ItemLength(item), 8);
    if (gTradeKey && key == gTradeKey) {
      // Two cases end here: the partner leaves the open trade, which the window must hear about,
      // or the sender withdraws a request that has not been opened yet, which only needs
      // forgetting.
      item.consumed = 1;
      PostNotice(kTradePartnerLeft, key);
    } else if (gTradeRequestPending && key == gTradeRequestKey) {
      item.consumed = 1;
      dropRequest = true;
    }
  }
  // Cleared after the loop, so a second item with the same request key in this delivery is still
  // recognised and consumed.
  if (dropRequest) gTradeRequestKey = gTradeRequestPersona = gTradeRequestPending = 0;
}

void Trade_OnReadyChanged(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    // Consumed whatever the key, unlike in Trade_OnAccepted: a change of agreement for another
    // trade is simply dropped.
    item.consumed = 1;
    const uint32_t key = Word32(item.payload, ItemLength(item), 8);
    if (gTradeKey && key == gTradeKey)
      PostNotice(Word32(item.payload, ItemLength(item), 12) ? kTradePartnerAgrees : kTradePartnerWithdrew, key);
  }
}

void Trade_OnResult(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    item.consumed = 1;
    const uint32_t key = Word32(item.payload, ItemLength(item), 8);
    if (!gTradeKey || key != gTradeKey) continue;
    int32_t notice = -1;
    // The result code sits at offset 4, before the key. A code that is not listed leaves the
    // notice at -1, and the message is consumed without telling the window.
    switch (Word32(item.payload, ItemLength(item), 4)) {
      case 101: notice = kTradeComplete; break;
      case 102: notice = kTradeFailed; break;
      case 446: notice = kTradeNoRoomMine; break;
      case 447: notice = kTradeNoRoomPartner; break;
      case 449: notice = kTradeNoRoomEither; break;
      default: break;
    }
    if (notice >= 0) PostNotice(notice, key);
  }
}

void Trade_OnOfferChanged(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    // With no trade open the offer is consumed and dropped; with one open, an offer for a
    // different key is left unconsumed.
    if (!gTradeKey) {
      item.consumed = 1;
      continue;
    }
    const uint32_t length = ItemLength(item);
    if (Word32(item.payload, length, 2) != gTradeKey) continue;
    item.consumed = 1;
    static TradeOffer offer;  // one at a time on the main thread; too large for the stack's taste
    if (!TradeOffer_Read(item.payload, length, &offer)) continue;
    // Dispatched, not posted like the notices, because the event carries the address of the static
    // buffer, which the next item overwrites. HandleEvent makes its own copy.
    if (GUI* w = Part(gTradeWindowId)) w->DispatchEvent(kTradeEventOffer, reinterpret_cast<intptr_t>(&offer), gTradeKey);
  }
}

namespace {

// Subscribing and unsubscribing both walk this table, so a message added here is covered by both.
const struct {
  uint32_t msg;
  DbAsyncCallback callback;
} kPushed[] = {{340, Trade_OnRequested}, {358, Trade_OnAccepted}, {359, Trade_OnLeft}, {347, Trade_OnReadyChanged}, {360, Trade_OnResult},
               {352, Trade_OnOfferChanged}};

int RunWindow(VTradeWindow* window) { return FeRunModalBox(window, nullptr, 0); }

}  // namespace

// ---- the offer record ----

bool TradeOffer_Read(const uint8_t* bytes, size_t length, TradeOffer* out) {
  // The fixed part is 316 bytes: message id at 0, trade key at 2, item entries from 6, item count
  // at 306 and cash at 310. Part records follow from 316. A shorter buffer is refused before the
  // output is touched.
  if (!bytes || !out || length < 316) return false;
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->msgId = commlib::LoadLE16(bytes);
  out->ownerKey = commlib::LoadLE32(bytes + 2);
  uint32_t count = commlib::LoadLE32(bytes + 306);
  // The count comes from the message and later bounds loops over fixed arrays, so it is cut to
  // kTradeMaxItems here.
  if (count > kTradeMaxItems) {
    char line[96];
    std::snprintf(line, sizeof line, "Trade offer of %u items cut to %u\n", count, kTradeMaxItems);
    host::DebugOutput(line);
    count = kTradeMaxItems;
  }
  out->itemCount = count;
  out->cash = commlib::LoadLE32(bytes + 310);
  for (uint32_t i = 0; i < kTradeMaxItems; ++i) {
    // Entries are 12 bytes each, so entry 2 starts at 6 + 24 = 30. All of them are read, used or
    // not, since they lie within the 316 bytes already checked.
    const uint8_t* e = bytes + 6 + 12 * i;
    out->items[i] = {commlib::LoadLE32(e), commlib::LoadLE32(e + 4), commlib::LoadLE32(e + 8)};
  }
  // Counts whole part records only. A message with three items but two complete records fills two
  // parts; the third stays zero from the memset, and its part id of 0 makes ShowOffer skip it.
  const size_t records = length > 316 ? (length - 316) / sizeof(PartRecord) : 0;
  for (uint32_t i = 0; i < count && i < records; ++i)
    std::memcpy(static_cast<void*>(&out->parts[i]), bytes + 316 + i * sizeof(PartRecord), sizeof(PartRecord));
  return true;
}

// The buffer must hold kTradeOfferSize bytes. Offsets mirror TradeOffer_Read, so a change to one
// has to be made in both; the part records are copied as raw memory.
void TradeOffer_Write(const TradeOffer& offer, uint8_t* out) {
  std::memset(out, 0, kTradeOfferSize);
  commlib::StoreLE16(out, offer.msgId);
  commlib::StoreLE32(out + 2, offer.ownerKey);
  for (uint32_t i = 0; i < kTradeMaxItems; ++i) {
    uint8_t* e = out + 6 + 12 * i;
    commlib::StoreLE32(e, offer.items[i].partId);
    commlib::StoreLE32(e + 4, offer.items[i].brandedPartId);
    commlib::StoreLE32(e + 8, offer.items[i].partCount);
  }
  commlib::StoreLE32(out + 306, offer.itemCount);
  commlib::StoreLE32(out + 310, offer.cash);
  std::memcpy(out + 316, static_cast<const void*>(offer.parts), sizeof offer.parts);
}

void Trade_SetServices(const tTradeServices* services) { gServices = services ? services : &kRealServices; }
const tTradeServices& Trade_Services() { return *gServices; }

// ---- entry points ----

void Trade_Subscribe() {
  for (const auto& p : kPushed) DbAsyncSubscribe(p.msg, p.callback);
}
void Trade_Unsubscribe() {
  for (const auto& p : kPushed) DbAsyncUnsubscribe(p.msg);
}
int Trade_IsRequestPending() { return static_cast<int>(gTradeRequestPending); }
void Trade_Reset() {
  gTradeKey = gTradePartner = 0;
  gTradeRequestKey = gTradeRequestPersona = gTradeRequestPending = 0;
}

// Falls back to the current page's root when there is no parent. The type is checked before the
// cast, and a widget of another class is destroyed. The caller owns the returned window and
// destroys it after its modal run.
VTradeWindow* Trade_CreateWindow(GUI* parent) {
  GUI* root = parent ? parent->GetRoot() : nullptr;
  if (!root) root = GGetWidget(VInterface::GetCurrentId());
  GUI* made = GCreateWidget(GString("system\\GDialogs.gui"), GString("TradeWin"), GString("VTradeWindow"), root);
  if (!made) return nullptr;
  if (!made->IsA("VTradeWindow")) {
    GDestroyWidget(made);
    return nullptr;
  }
  return static_cast<VTradeWindow*>(made);
}

void Trade_OpenWithUser(GUI* parent, uint32_t personaId) {
  if (personaId == gServices->myPersona()) {
    FeMessageBox(kFeBoxOk, Txt("kTxtYouCantTradeYourself"), Txt("kTxtTrade"));
    return;
  }
  VTradeWindow* window = Trade_CreateWindow(parent);
  if (!window) return;
  // Set once the window exists; from then on OnTick asks for the partner's persona and polls the
  // requests. The window's destructor sets it back to 0.
  gTradePartner = personaId;
  window->mIsInitiator = 1;
  auto* request = new FeDbRequest(window->mID, gServices->freeTradeLeave);
  gServices->request(personaId, request->Word());
  // The answer comes back to the window as an event carrying this id, and HandleEvent then fills
  // gTradeKey. Until that happens mTradeRequest is nonzero and Idle() stays false.
  window->mTradeRequest = FeTrackRequest(request, 0.0f);
  RunWindow(window);
  GDestroyWidget(window);
}

void Trade_OpenPending(GUI* parent) {
  if (!gTradeRequestPending) return;
  VTradeWindow* window = Trade_CreateWindow(parent);
  if (!window) return;
  // The waiting request becomes the current trade before its own fields are cleared, which lets
  // Trade_OnRequested record the next one. If the window could not be made, the request is still
  // pending.
  gTradeKey = gTradeRequestKey;
  gTradePartner = gTradeRequestPersona;
  gTradeRequestKey = gTradeRequestPersona = gTradeRequestPending = 0;
  window->mIsInitiator = 0;
  window->mIsOpen = 1;
  SetWhisperPartner(gTradePartner);
  // Only the initiator finishes a trade, so the invited side's button is hidden as well as
  // disabled.
  if (GButton* finish = Button(window->mFinishId)) {
    finish->Show(0);
    finish->Enable(0);
  }
  window->SendAccept();
  RunWindow(window);
  GDestroyWidget(window);
}

// ---- VTradeWindow ----

VTradeWindow::VTradeWindow(GUI* parent) : GDialog(parent) { gTradeWindowId = mID; }

VTradeWindow::~VTradeWindow() {
  // Cleared before the wait below, so a pushed message arriving meanwhile finds no window to post
  // to.
  gTradeWindowId = 0;
  // The database thread still writes into a word in flight: wait until none is, but never longer
  // than the front end's request limit (a word still pending then is given up by the layer, so no
  // late answer writes into the freed window).
  for (Slot& s : mSlot)
    if (Pending(s.status)) DbWaitStatus(&s.status, 10, static_cast<int>(FeRequestWaitLimit()));
  gTradeKey = gTradePartner = 0;
}

int VTradeWindow::IsA(const char* name) const {
  return name && std::strcmp(name, "VTradeWindow") == 0 ? 1 : GDialog::IsA(name);
}

GListBox* VTradeWindow::List(uint32_t id) const {
  GUI* part = Part(id);
  return part && part->IsA("GListBox") ? static_cast<GListBox*>(part) : nullptr;
}

// The gate for the player's actions: the trade must be open, the opening request answered and no
// slot waiting for its result.
bool VTradeWindow::Idle() const {
  if (mTradeRequest || !mIsOpen) return false;
  for (const Slot& s : mSlot)
    if (s.busy) return false;
  return true;
}

void VTradeWindow::SendAccept() {
  Slot& s = mSlot[kAccept];
  s.busy = true;
  // The count goes up before the test, so calls one to three send and the fourth gives up, resets
  // the slot and closes the window. PollSlots makes the repeat calls after a failed answer.
  if (++s.retries < kMaxSends + 1) {
    gServices->accept(gTradeKey, &s.status);
    return;
  }
  s.busy = false;
  s.retries = 0;
  EndModal(GMODAL_FAILED);
}

void VTradeWindow::SendAgree(uint8_t flag) {
  Slot& s = mSlot[kAgree];
  s.busy = true;
  if (++s.retries < kMaxSends + 1) {
    gServices->setReady(gTradeKey, flag, &s.status);
    return;
  }
  s.busy = false;
  s.retries = 0;
  // After the last failed try the local flag goes back to the opposite of what was sent: a refused
  // agreement (1) leaves mMyAgree at 0, a refused withdrawal leaves it at 1.
  mMyAgree = flag ? 0 : 1;
}

// Called before the player's own offer changes and after the partner's has, so an agreement never
// carries over to terms it was not given for.
void VTradeWindow::Withdraw() {
  mMyAgree = 0;
  if (gTradePartner) SendAgree(0);
}

// Works from mMyOffer, so the offer must still be filled when this runs. It refreshes the cars
// that were offered, then drops the cached lists and starts loading them again without waiting.
void VTradeWindow::RefreshAfterTrade() {
  for (uint32_t i = 0; i < mMyOffer.itemCount && i < kTradeMaxItems; ++i) {
    const PartRecord& r = mMyOffer.parts[i];
    if (r.mAptId != kCarType) continue;
    gServices->refreshCar(r.mPartId);
    // The offered car was also the active one, so the garage must forget it before anything goes
    // on using it.
    if (r.mPartId && GmeSetup_ActiveCar().instanceId == r.mPartId) {
      Garage_ForgetCurrentCar();
      if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
    }
  }
  if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
  if (gFeCaches.garage) gFeCaches.garage->Invalidate(mID);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
  if (gFeCaches.car) gFeCaches.car->Get(kFeWaitNone, false);
  if (gFeCaches.persona) gFeCaches.persona->Get(kFeWaitNone, false);
  if (gFeCaches.garage) gFeCaches.garage->Get(kFeWaitNone, false);
  if (gFeCaches.parts) gFeCaches.parts->Get(kFeWaitNone, false);
}

int VTradeWindow::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == 99 && a && static_cast<uint32_t>(a) == mTradeRequest) {
    // The second parameter is either a status code or a pointer to the result. Only a pointer is
    // read, and it is freed once the trade id has been taken out.
    if (b && !DbIsStatusCode(b)) {
      gTradeKey = reinterpret_cast<const DbTradeRequestResult*>(b)->tradeId;
      gServices->freeTradeRequest(b);
    }
    mTradeRequest = 0;
    return 1;
  }
  if (type == 99 && a && static_cast<uint32_t>(a) == mPersonaRequest) {
    if (b && !DbIsStatusCode(b)) {
      const PersonaRecord& record = reinterpret_cast<const DbPersonaResult*>(b)->record;
      // The name field is cut at its own size, because it need not end in a zero when it is full.
      mPartnerName = GString(std::string(record.name, strnlen(record.name, sizeof record.name)).c_str());
      mPartnerPersona = record.personaId;
      gServices->freePersona(b);
    }
    mPersonaRequest = 0;
    return 1;
  }
  // A failed request, for the trade or for the persona, ends the window. Its id is zeroed first,
  // and the choice of error text depends on which of the two it was.
  if (type == 100 && a && (static_cast<uint32_t>(a) == mTradeRequest || static_cast<uint32_t>(a) == mPersonaRequest)) {
    const bool trade = static_cast<uint32_t>(a) == mTradeRequest;
    (trade ? mTradeRequest : mPersonaRequest) = 0;
    const tFeErrorOverride errors[] = {{DB_FAILURE, Id(trade ? "kTxtHostRequestFailure" : "kTxtPersonaRequestFailure")},
                                       {0, 0}};
    FeShowDbStatusError(b, Txt("kTxtTrade"), errors);
    EndModal(GMODAL_FAILED);
    return 0;
  }
  if (type == kTradeEventOffer) {
    if (!gTradeKey || static_cast<uint32_t>(b) != gTradeKey || !a) return 0;
    std::memcpy(static_cast<void*>(&mPartnerOffer), reinterpret_cast<const void*>(a), sizeof mPartnerOffer);
    if (mPartnerOffer.itemCount > kTradeMaxItems) mPartnerOffer.itemCount = kTradeMaxItems;
    ShowOffer(List(mOffer2Id), &mPartnerOffer);
    // Whatever the player agreed to before was a different offer, so the agreement is taken back
    // both here and on the server.
    Withdraw();
    return 1;
  }
  if (type == kTradeEventNotice) {
    // Several notices can report the end of one trade. The first to be handled zeroes the key, so
    // later ones stop here and the player sees one message.
    if (!gTradeKey || static_cast<uint32_t>(b) != gTradeKey) return 0;
    switch (static_cast<int32_t>(a)) {
      case kTradePartnerLeft:
        // The purge needs the partner's id, so it comes before the clearing. The key is cleared
        // before the message box opens, which keeps later messages for this trade from matching
        // while the box is up.
        gServices->purgePersonaParts(gTradePartner);
        gTradeKey = gTradePartner = 0;
        mIsOpen = 0;
        if (mPartnerName.GetLength())
          FeMessageBox(kFeBoxOk, Fmt("kTxtSHasLeftTrade", Str(mPartnerName)), Txt("kTxtTradeCancelled"));
        else
          FeMessageBox(kFeBoxOk, Txt("kTxtTradeHasBeenCancelled"), Txt("kTxtTradeCancelled"));
        // This result tells OnExit that no leave request is needed.
        EndModal(kTradeEndedOnServer);
        break;
      case kTradeComplete:
        mIsOpen = 0;
        gTradeKey = gTradePartner = 0;
        RefreshAfterTrade();
        FeMessageBox(kFeBoxOk, Txt("kTxtTradeComplete"), GString(""));
        EndModal(kTradeEndedOnServer);
        break;
      case kTradePartnerAgrees: mPartnerAgree = 1; break;
      case kTradePartnerWithdrew: mPartnerAgree = 0; break;
      case kTradePartnerJoined:
        mIsOpen = 1;
        gServices->purgePersonaParts(gTradePartner);
        break;
      case kTradeFailed:
        gTradeKey = gTradePartner = 0;
        FeMessageBox(kFeBoxOk, Txt("kTxtAnErrorPleaseTryAgain"), Txt("kTxtTradeCancelled"));
        // Closing with GMODAL_FAILED makes OnExit reload the caches, so nothing is refreshed here.
        EndModal(GMODAL_FAILED);
        break;
      // The three cases of missing room show a message and leave the window open with its key
      // intact, so the offers can still be changed.
      case kTradeNoRoomMine:
        FeMessageBox(kFeBoxOk, GString("Not enough room in your inventory to complete this transaction"),
                     Txt("kTxtCaldrevo"));
        break;
      case kTradeNoRoomPartner:
        FeMessageBox(kFeBoxOk, GString("Not enough room in other trader's inventory to complete this transaction"),
                     Txt("kTxtCaldrevo"));
        break;
      case kTradeNoRoomEither:
        FeMessageBox(kFeBoxOk, GString("Not enough room in either trader's inventory to complete this transaction"),
                     Txt("kTxtCaldrevo"));
        break;
      default: break;
    }
    return 1;
  }
  return GDialog::HandleEvent(type, a, b);
}

void VTradeWindow::PollSlots() {
  // A slot is done when this side still marks it busy but its status word is no longer executing.
  // The busy flag belongs to the window alone; the database thread writes only the status word.
  auto done = [&](int slot) {
    Slot& s = mSlot[slot];
    return s.busy && !Pending(s.status);
  };
  // The local offer changes only after the server has accepted the change, so the list does not
  // show something that was refused. The partner's agreement is cleared because it was given to
  // the old offer.
  auto offerChanged = [&](Slot& s, auto apply) {
    const intptr_t status = s.status.load();
    s.busy = false;
    if (status == DB_SUCCESS) {
      apply();
      ShowOffer(List(mOffer1Id), &mMyOffer);
      mPartnerAgree = 0;
    } else {
      FeShowDbStatusError(status, GString(""), nullptr);
    }
  };
  if (done(kAccept)) {
    Slot& s = mSlot[kAccept];
    if (s.status.load() == DB_SUCCESS) {
      gServices->purgePersonaParts(gTradePartner);
      s.busy = false;
      s.retries = 0;
    } else {
      SendAccept();
    }
  }
  if (done(kAgree)) {
    Slot& s = mSlot[kAgree];
    if (s.status.load() == DB_SUCCESS) {
      s.busy = false;
      s.retries = 0;
    } else {
      // Sends the flag as it stands now, not the value of the failed try.
      SendAgree(static_cast<uint8_t>(mMyAgree));
    }
  }
  if (done(kFinish)) {
    Slot& s = mSlot[kFinish];
    const intptr_t status = s.status.load();
    s.busy = false;
    switch (status) {
      // The answer to the finish request is turned into the same notices as the pushed result, so
      // HandleEvent treats both routes alike.
      case DB_SUCCESS: PostEvent(kTradeEventNotice, kTradeComplete, gTradeKey); break;
      case DB_VIOLATE_INVENTORY_CAP: PostEvent(kTradeEventNotice, kTradeNoRoomMine, gTradeKey); break;
      case DB_VIOLATE_PARTNERS_INVENTORY_CAP: PostEvent(kTradeEventNotice, kTradeNoRoomPartner, gTradeKey); break;
      case DB_VIOLATE_BOTH_INVENTORY_CAPS: PostEvent(kTradeEventNotice, kTradeNoRoomEither, gTradeKey); break;
      default: FeShowDbStatusError(status, GString(""), nullptr); break;
    }
  }
  // The amount is added to what is already offered: 500 offered and 200 more gives 700.
  if (done(kSetCash)) offerChanged(mSlot[kSetCash], [&] { mMyOffer.cash += mCashAmount; });
  if (done(kClearCash)) offerChanged(mSlot[kClearCash], [&] { mMyOffer.cash = 0; });
  if (done(kAddItem))
    offerChanged(mSlot[kAddItem], [&] {
      // AddItem has already written the part into the slot just past the count, so raising the
      // count is all that is needed to make it part of the offer.
      if (mMyOffer.itemCount < kTradeMaxItems) ++mMyOffer.itemCount;
    });
  if (done(kRemoveItem))
    offerChanged(mSlot[kRemoveItem], [&] {
      if (mMyOffer.itemCount == 0 || mSelIndex >= mMyOffer.itemCount) return;
      // Closes the gap and keeps items and parts in step. Removing index 1 of four moves 2 and 3
      // down to 1 and 2, lowers the count to 3 and clears index 3.
      for (uint32_t i = mSelIndex; i + 1 < mMyOffer.itemCount; ++i) {
        mMyOffer.items[i] = mMyOffer.items[i + 1];
        std::memcpy(static_cast<void*>(&mMyOffer.parts[i]), &mMyOffer.parts[i + 1], sizeof(PartRecord));
      }
      --mMyOffer.itemCount;
      mMyOffer.items[mMyOffer.itemCount] = {};
      std::memset(static_cast<void*>(&mMyOffer.parts[mMyOffer.itemCount]), 0, sizeof(PartRecord));
    });
}

void VTradeWindow::OnTick(int32_t elapsed) {
  if (gTradePartner) {
    // One persona request at a time: until its answer sets mPartnerPersona, the branches below
    // show the waiting text.
    if (mPartnerPersona != gTradePartner && !mPersonaRequest) {
      auto* request = new FeDbRequest(mID, gServices->freePersona);
      gServices->getPersona(gTradePartner, request->Word());
      mPersonaRequest = FeTrackRequest(request, 0.0f);
    } else if (mPartnerPersona == gTradePartner) {
      GUI* other = Part(mOtherId);
      const std::string name = Str(mPartnerName);
      if (other && other->IsA("GText"))
        other->SetText(!name.empty() ? Fmt(mIsOpen ? "kTxtSsOffer" : "kTxtNotifyingS", name) : Txt("kTxtPleaseWait"));
      // Gone only once seen: a request can come before the lobby's user list names its sender, and
      // a trade ended then would leave the other side waiting for an answer that never comes.
      const bool online = gServices->partnerOnline(mPartnerPersona) != 0;
      if (online) mPartnerSeen = 1;
      if (!name.empty() && mPartnerSeen && !online) {
        gTradeKey = gTradePartner = 0;
        mIsOpen = 0;
        FeMessageBox(kFeBoxOk, Fmt("kTxtNoLongerOnline", name), Txt("kTxtTradeCancelled"));
        EndModal(kTradeEndedOnServer);
        // The base class still gets its tick, but the polling is skipped, since the trade is over
        // and its key is gone.
        GDialog::OnTick(elapsed);
        return;
      }
    } else if (GUI* other = Part(mOtherId); other && other->IsA("GText")) {
      other->SetText(Txt("kTxtPleaseWait"));
    }
    // Runs before UpdateButtons, so a result that came in since the last tick already shows in the
    // buttons.
    PollSlots();
  }
  UpdateButtons();
  GDialog::OnTick(elapsed);
}

void VTradeWindow::UpdateButtons() {
  // The finish button needs both agreements and an idle window; OnChildNotify checks the same
  // conditions again on the press.
  if (GButton* finish = Button(mFinishId); finish && mIsInitiator)
    finish->Enable(Idle() && mMyAgree && mPartnerAgree ? 1 : 0);
  if (GButton* b = Button(mStatus1Id)) b->SetCheck(mMyAgree);
  if (GButton* b = Button(mStatus2Id)) b->SetCheck(mPartnerAgree);
}

int VTradeWindow::OnExit(int32_t result, GUI* sender) {
  // An exit raised by another widget goes to the base class; the clean-up below is for the
  // window's own closing.
  if (sender != this && sender) return GDialog::OnExit(result, sender);
  gServices->purgePersonaParts(gTradePartner);
  // Requests in flight are waited for before the trade is left, so their answers come in while the
  // window and its status words still exist.
  for (Slot& s : mSlot)
    if (Pending(s.status)) FeWaitForRequest(&s.status, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr);
  // A failed trade only reloads the caches, and one that has already ended sends nothing. Any
  // other close with a live key tells the server, and reloads the caches when that wait returns 0.
  if (result == GMODAL_FAILED) {
    RefreshAfterTrade();
  } else if (result != kTradeEndedOnServer && gTradeKey) {
    // Static, so the word outlives this call if an answer comes after the wait has ended.
    static DbStatusWord leave{0};
    gServices->leave(gTradeKey, &leave);
    if (!FeWaitForRequest(&leave, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr)) RefreshAfterTrade();
    gTradeKey = gTradePartner = 0;
  }
  return GDialog::OnExit(result, sender);
}

int VTradeWindow::InitParts() {
  const struct {
    const char* name;
    uint32_t* id;
  } parts[] = {{"<FINISH>", &mFinishId},   {"<CANCEL>", &mCancelPartId}, {"<ADDCASH>", &mAddCashId},
               {"<ADDITEM>", &mAddItemId}, {"<OTHER>", &mOtherId},       {"<TRADE>", &mTradeId},
               {"<STATUS1>", &mStatus1Id}, {"<STATUS2>", &mStatus2Id},   {"<OFFER1>", &mOffer1Id},
               {"<OFFER2>", &mOffer2Id},   {"<REMOVE>", &mRemoveId},     {"<MOREINFO>", &mMoreInfoId},
               {"<CHAT>", &mChatId}};
  for (const auto& p : parts) {
    // A part missing from the layout gets id 0, for which Part() returns null, so the code using
    // it skips it.
    GUI* child = FindChild(p.name);
    *p.id = child ? child->mID : 0;
  }
  mMyAgree = mPartnerAgree = 0;
  mPartnerName = GString("");
  mPartnerPersona = 0;
  mMyOffer.cash = mMyOffer.itemCount = 0;
  mPartnerOffer.cash = mPartnerOffer.itemCount = 0;
  ShowOffer(List(mOffer1Id), &mMyOffer);
  ShowOffer(List(mOffer2Id), &mPartnerOffer);
  if (GUI* chat = Part(mChatId); chat && chat->IsA("VChat")) {
    static_cast<VChat*>(chat)->SetChatMode(2, 1);
    Chat_SetWhisperPartner(nullptr);
  }
  return GDialog::InitParts();
}

void VTradeWindow::ReleaseParts() {
  mTradeRequest = mPersonaRequest = 0;
  Chat_SetWhisperPartner(nullptr);
  GDialog::ReleaseParts();
}

int VTradeWindow::OnSetCursor(GSystem* system) {
  // The wait cursor shows in exactly the states in which Idle() is false.
  bool busy = mTradeRequest != 0 || !mIsOpen;
  for (const Slot& s : mSlot) busy = busy || s.busy;
  if (busy && system) {
    system->SetCursor(kWaitCursor);
    return 1;
  }
  return GDialog::OnSetCursor(system);
}

void VTradeWindow::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (id && type == BEVENT_PRESSED) {
    if (id == mFinishId) {
      if (Idle() && mIsInitiator && mMyAgree && mPartnerAgree && gTradePartner) {
        mSlot[kFinish].busy = true;
        gServices->finish(gTradeKey, &mSlot[kFinish].status);
      }
    } else if (id == mAddCashId) {
      // Idle() has to be asked before Withdraw(), because the withdrawal itself makes the agree
      // slot busy. The same order holds for adding and removing items.
      if (Idle()) {
        Withdraw();
        AddCash();
      }
    } else if (id == mAddItemId) {
      if (Idle()) {
        Withdraw();
        AddItem();
      }
    } else if (id == mRemoveId) {
      if (Idle()) {
        Withdraw();
        RemoveSelected();
      }
    } else if (id == mTradeId) {
      if (FeMessageBox(kFeBoxYesNo, Txt("kTxtClosePanelWillCancel"), Txt("kTxtTrade")) == kFeBoxFirst)
        EndModal(GMODAL_CANCEL);
    } else if (id == mStatus1Id) {
      if (Idle()) ToggleAgree();
    } else if (id == mStatus2Id) {
      const std::string name = Str(mPartnerName);
      FeMessageBox(kFeBoxOk, name.empty() ? Txt("kTxtButtonIndicatesAccepted") : Fmt("kTxtButtonIndicatesAcceptedS", name),
                   GString(""));
    } else if (id == mMoreInfoId) {
      ItemInfo();
    }
  } else if (id && id == mOffer2Id && type == WEVENT_ACCEPT) {
    ItemInfo();
  }
  GDialog::OnChildNotify(child, type, a, b);
}

void VTradeWindow::ToggleAgree() {
  mMyAgree = mMyAgree ? 0 : 1;
  if (mMyAgree) {
    int64_t theirs = 0, mine = 0;
    for (uint32_t i = 0; i < mPartnerOffer.itemCount && i < kTradeMaxItems; ++i) theirs += mPartnerOffer.items[i].partCount;
    for (uint32_t i = 0; i < mMyOffer.itemCount && i < kTradeMaxItems; ++i) mine += mMyOffer.items[i].partCount;
    // Only the difference needs room: a partner offering 5 parts against 2 of mine asks for 3. It
    // can be negative, and the sums are 64 bits wide so that adding the counts can't wrap. Taking
    // an agreement back skips the check.
    const int64_t more = theirs - mine;
    if (!gServices->checkRoom(static_cast<int32_t>(more < INT32_MIN ? INT32_MIN : more), 1)) {
      mMyAgree = 0;
      return;
    }
  }
  SendAgree(static_cast<uint8_t>(mMyAgree));
}

void VTradeWindow::AddCash() {
  GString text;
  if (FeInputBoxById(kFeBoxInput, Id("kTxtHowMuchCash"), Id("kTxtAddCash"), text, "", 0,
                     FILTER_ALPHA | FILTER_PUNCT | FILTER_WHITESPACE) != kFeBoxFirst)
    return;
  // Digits only, and no more than a signed 32-bit amount: a longer figure is refused, not wrapped.
  const std::string s = Str(text);
  int64_t amount = 0;
  size_t digits = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    amount = amount * 10 + (c - '0');
    ++digits;
    // Tested after each digit, so the amount never grows far enough to overflow its 64 bits,
    // however long the text is.
    if (amount > INT32_MAX) return;
  }
  if (digits == 0 || amount <= 0) return;
  mCashAvailable = gServices->cash();
  const int64_t offered = mMyOffer.cash;
  // The limit covers what is already offered. With 1000 in cash and 800 offered, asking for 500
  // makes 1300, so the player may add the remaining 200 instead; with nothing remaining, no
  // request is sent.
  if (offered + amount > mCashAvailable) {
    if (FeMessageBox(kFeBoxYesNo, Txt("kTxtNotEnoughCashAddAll"), Txt("kTxtAddCash")) != kFeBoxFirst) return;
    amount = mCashAvailable - offered;
    if (amount <= 0) return;
  }
  // Kept in the window until PollSlots sees the request succeed and adds it to the offer.
  mCashAmount = static_cast<uint32_t>(amount);
  if (gTradePartner) {
    mSlot[kSetCash].busy = true;
    gServices->setCash(gTradeKey, mCashAmount, &mSlot[kSetCash].status);
  }
}

void VTradeWindow::AddItem() {
  // The new part goes into the first slot past the count. Until the count rises ShowOffer does not
  // list it, so a pick given up by one of the returns below is simply overwritten by the next.
  mSelIndex = mMyOffer.itemCount;
  if (mSelIndex >= kTradeMaxItems) {
    FeMessageBox(kFeBoxOk, FeFormatString(Str(Txt("kTxtOnlyOfferN")).c_str(), static_cast<int>(kTradeMaxItems)),
                 Txt("kTxtTooManyItems"));
    return;
  }
  PartRecord& record = mMyOffer.parts[mSelIndex];
  int32_t count = 0;
  if (!gServices->addToTrade(&record, &count, mMyOffer.parts, static_cast<int32_t>(mMyOffer.itemCount))) return;
  mMyOffer.items[mSelIndex].partCount = static_cast<uint32_t>(count);
  const uint32_t id = record.mPartId;
  if (id == 0) return;
  if (id == GmeSetup_ActiveCar().instanceId) {
    // On a pit page the active car can't be offered. Elsewhere it may be, but it stops being the
    // current car first.
    if (FeIsPitPage()) {
      FeMessageBox(kFeBoxOk, Txt("kTxtYouCannotTradeRacingCar"), Txt("kTxtCaldrevo"));
      return;
    }
    Garage_ForgetCurrentCar();
    if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
  }
  // Compares only with the counted items. The new record sits at index itemCount, so it does not
  // match itself.
  for (uint32_t i = 0; i < mMyOffer.itemCount; ++i)
    if (mMyOffer.parts[i].mPartId == id) {
      FeMessageBox(kFeBoxOk, Txt("kTxtItemAlreadyAdded"), Txt("kTxtItemAlreadyOffered"));
      return;
    }
  if (gTradePartner) {
    mSlot[kAddItem].busy = true;
    gServices->addItem(gTradeKey, id, 0, static_cast<uint32_t>(count), &mSlot[kAddItem].status);
  }
}

void VTradeWindow::RemoveSelected() {
  GListBox* list = List(mOffer1Id);
  const int32_t row = list ? list->GetCurSel() : -1;
  if (row < 0) {
    FeMessageBox(kFeBoxOk, Txt("kTxtBeforeRemoveSelect"), Txt("kTxtItemNotSelected"));
    return;
  }
  const GListItem* cell = list->GetItem(row, 0);
  if (!cell) return;
  // The row's data is an index into the offer or the cash marker, not the row number, since the
  // list is grouped by kind.
  mSelIndex = static_cast<uint32_t>(cell->mData);
  if (!gTradePartner) return;
  if (mSelIndex == kTradeCashRow) {
    mSlot[kClearCash].busy = true;
    gServices->clearCash(gTradeKey, &mSlot[kClearCash].status);
  } else if (mSelIndex < mMyOffer.itemCount) {
    mSlot[kRemoveItem].busy = true;
    gServices->removeItem(gTradeKey, mMyOffer.parts[mSelIndex].mPartId, 0, &mSlot[kRemoveItem].status);
  }
}

void VTradeWindow::ItemInfo() {
  GListBox* list = List(mOffer2Id);
  const int32_t row = list ? list->GetCurSel() : -1;
  if (row < 0) {
    FeMessageBox(kFeBoxOk, Txt("kTxtBeforeInfoSelect"), Txt("kTxtItemNotSelected"));
    return;
  }
  const GListItem* cell = list->GetItem(row, 0);
  // A row without an item gets an index past the last slot and ends at the message that no
  // information is available.
  const uint32_t index = cell ? static_cast<uint32_t>(cell->mData) : kTradeMaxItems + 1;
  const std::string name = Str(mPartnerName);
  if (cell && index == kTradeCashRow) {
    const std::string money = Str(FeFormatMoney(static_cast<double>(mPartnerOffer.cash), 1));
    const GString text = name.empty() ? Fmt("kTxtThisOfferIncludesS", money)
                                      : FeFormatString(Str(Txt("kTxtSIsOfferingS")).c_str(), name.c_str(), money.c_str());
    FeMessageBox(kFeBoxOk, text, GString(""));
    return;
  }
  if (cell && index < mPartnerOffer.itemCount && mPartnerOffer.parts[index].mPartId) {
    const PartRecord& r = mPartnerOffer.parts[index];
    if (r.mAptId == kCarType)
      gServices->showCar(r.mPartId);
    else
      gServices->showPart(r.mPartId, this);
    return;
  }
  FeMessageBox(kFeBoxOk, Txt("kTxtItemInvalidOrError"), Txt("kTxtNoInfoAvailable"));
}

// Rebuilds the list in a fixed order: cash, cars, systems, components. Each part row carries its
// index in the offer, so with a component at 0 and a car at 1 the car is listed first but still
// carries 1. RemoveSelected and ItemInfo rely on this.
void VTradeWindow::ShowOffer(GListBox* list, const TradeOffer* offer) {
  if (!list || !offer) return;
  list->RemoveAll();
  auto title = [&](const char* key) { list->SetItem(GListItem(Txt(key)), list->AddRow(), 1); };
  auto blank = [&] { list->AddRow(); };
  if (offer->cash != 0) {
    title("kTxtCash");
    list->AddItem(GListItem(FeFormatMoney(static_cast<double>(offer->cash), 1), kTradeCashRow));
    blank();
  }
  const uint32_t count = offer->itemCount < kTradeMaxItems ? offer->itemCount : kTradeMaxItems;
  auto section = [&](const char* key, auto belongs) {
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
      const PartRecord& r = offer->parts[i];
      if (!r.mPartId || !belongs(r)) continue;
      // The title is added with the first match, so a section without parts leaves no heading, and
      // its false result leaves out the blank row too.
      if (!any) title(key);
      any = true;
      const std::string name(r.mDisplayName, strnlen(r.mDisplayName, sizeof r.mDisplayName));
      list->AddItem(GListItem(name.c_str(), static_cast<intptr_t>(i)));
    }
    return any;
  };
  if (section("kTxtCars", [](const PartRecord& r) { return r.mAptId == kCarType; })) blank();
  if (section("kTxtSystems",
              [](const PartRecord& r) { return r.mAptId != kCarType && gServices->aptIsGroup(r.mAptId); }))
    blank();
  section("kTxtComponents", [](const PartRecord& r) { return r.mAptId != kCarType && !gServices->aptIsGroup(r.mAptId); });
  // Selects the first row that has an item and is not disabled, so an offer with nothing in it
  // ends without a selection.
  for (int32_t row = 0; row < list->GetRowCount(); ++row)
    if (list->GetItem(row, 0) && !list->IsDisabled(row)) {
      list->SelectItem(row, 1);
      break;
    }
}

// Trade_CreateWindow asks for the class by this name, so the two strings and the one in IsA must
// agree.
GREGISTER_CLASS(VTradeWindow, "VTradeWindow", "GDialog");
