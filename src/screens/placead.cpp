/*
 * Runs the dialog that puts one of a player's cars up for auction and sends the request.
 * PlaceAd_Open builds the dialog, fills its boxes and attaches ShowFee and Submit, which then find
 * the other widgets by name. Submit reads the choices back from the list rows' data, posts them
 * through gPost, waits on the status word and drops the cached records that the sale has outdated.
 * The outcome travels back as the dialog's modal answer, which PlaceAd_Open turns into 1 or 0.
 */
#include "screens/placead.h"

#include <cstring>
#include <string>

#include "audio/speech.h"
#include "db/dbclass.h"
#include "db/dbparts.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/gdialog.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "screens/garage.h"
#include "shell/gmesetup.h"

namespace {

// Fees by run time in whole units: the week costs less than six days.
constexpr int32_t kFees[8] = {0, 5, 9, 13, 16, 20, 24, 22};
constexpr const char* kRunKeys[7] = {"kTxt1Day", "kTxt2Days", "kTxt3Days", "kTxt4Days",
                                     "kTxt5Days", "kTxt6Days", "kTxt7Days"};
constexpr size_t kStartBidMaxChars = 9;
constexpr int32_t kSpeechSelectAd = 90, kSpeechAdPlaced = 91;

PlaceAd_tPost gPost = DbPlaceClassifiedAd;

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }

template <class T>
T* Named(GUI* parent, const char* name, const char* cls) {
  // The class test comes before the static_cast, so a widget of that name but another class gives
  // null, just as an absent one does. PlaceAd_Open relies on this to reject an incomplete dialog.
  GUI* w = parent ? parent->FindChild(name) : nullptr;
  return w && w->IsA(cls) ? static_cast<T*>(w) : nullptr;
}

// 0 stands for no selection. As a car id it means no car, and as a run it picks kFees[0], a fee of
// 0.
intptr_t SelectedData(GComboBox* combo) {
  if (!combo || combo->mCurSel < 0) return 0;
  const GListItem* item = combo->GetItem(combo->mCurSel);
  return item ? item->mData : 0;
}

// "<RUN>" changed: the fee of its row into the sibling "<COST>".
int ShowFee(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != CBEVENT_SELCHANGED || !widget || !widget->IsA("GComboBox")) return 0;
  GUI* cost = widget->FindSibling(GString("<COST>"));
  if (cost) cost->SetText(FeFormatMoney(PlaceAd_Fee(SelectedData(static_cast<GComboBox*>(widget))), 1));
  return 0;
}

// "<PLACEAD>" pressed: the ad goes to the server; on success the dialog ends with 2.
int Submit(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !widget) return 0;
  GUI* start = widget->FindSibling(GString("<START>"));
  const uint32_t bid = PlaceAd_ParseStartBid(start ? start->GetText().GetText() : nullptr);
  GUI* dialog = widget->mParent;
  if (!dialog || !dialog->IsA("GDialog")) return 0;
  const auto carId = static_cast<uint32_t>(SelectedData(Named<GComboBox>(dialog, "<CARS>", "GComboBox")));
  const intptr_t run = SelectedData(Named<GComboBox>(dialog, "<RUN>", "GComboBox"));
  GUI* desc = dialog->FindChild("<DESC>");
  const char* text = desc ? desc->GetText().GetText() : nullptr;
  // The range check comes before the narrowing to eight bits: a run of 257 would otherwise turn
  // into 1. Here it becomes 7, the same fallback as in PlaceAd_Fee, so the run and the fee sent
  // agree.
  const uint8_t runIndex = run >= 0 && run <= 7 ? static_cast<uint8_t>(run) : 7;

  DbStatusWord status{DB_TASK_EXECUTING};
  gPost(GmeSetup_LocalPersonaId(), carId, bid, runIndex, static_cast<uint16_t>(PlaceAd_Fee(runIndex)), text ? text : "",
        &status);
  FeWaitForRequest(&status, Id("kTxtSubmittingAd"), Id("kTxtCaldrevo"), 0, nullptr);
  const intptr_t answer = status.load();
  if (answer != DB_SUCCESS) {
    // A refusal leaves the car with the player and the caches as they were; the dialog stays.
    static const tFeErrorOverride kErrors[] = {{DB_FAILURE, Id("kTxtDB_INTERNAL_ERROR")}, {0, 0}};
    FeShowDbStatusError(answer, Txt("kTxtPlaceAd"), kErrors);
    return 1;
  }
  // When the advertised car is the active one, the garage must let go of it as well. The second
  // test keeps a car id of 0 from matching an empty active car.
  if (GmeSetup_ActiveCar().instanceId == carId && carId) {
    Garage_ForgetCurrentCar();
    if (gFeCaches.car) gFeCaches.car->Invalidate(widget->mID);
  }
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(widget->mID);
  if (gFeCaches.garage) {
    gFeCaches.garage->Invalidate(widget->mID);
    gFeCaches.garage->Get(kFeWaitNone, false);
  }
  Speech_PlayDealer(kSpeechAdPlaced, 0, nullptr);
  FeMessageBoxById(kFeBoxOk, Id("kTxtThePartYouAreSelling"), Id("kTxtCaldrevo"));
  dialog->EndModal(kFeBoxFirst, widget->mID);
  return 1;
}

}  // namespace

// A run inside the range indexes the table directly, so 3 gives 13; 9 and -1 both fall back to
// kFees[7], which is 22.
int32_t PlaceAd_Fee(int64_t runIndex) { return kFees[runIndex >= 0 && runIndex <= 7 ? runIndex : 7]; }

// The length limit counts blanks and the sign too, and keeps the value below one billion, so the
// sum cannot overflow. Reading stops at the first character that is no digit: " +250x" gives 250,
// "1,000" gives 1 and "-5" gives 0.
uint32_t PlaceAd_ParseStartBid(const char* text) {
  if (!text) return 0;
  const size_t n = std::strlen(text);
  if (n == 0 || n > kStartBidMaxChars) return 0;
  size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A minus sign would wrap to a huge unsigned bid: a negative start counts as no number.
  if (i < n && text[i] == '+') ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  if (digits == 0 || value > 0x7fffffffu) return 0;
  return static_cast<uint32_t>(value);
}

void PlaceAd_SetPost(PlaceAd_tPost post) { gPost = post ? post : DbPlaceClassifiedAd; }

int PlaceAd_Open(GUI* under, int32_t auctioneerId) {
  if (auctioneerId != kPlaceAdAuctioneer && auctioneerId != kPlaceAdMyAuctions) return 0;
  GUI* parent = under ? under->GetRoot() : nullptr;
  GUI* dialog = FeCreateNamedDialog("PlaceAd", "GDialog", parent);
  if (!dialog) return 0;
  auto* cars = Named<GComboBox>(dialog, "<CARS>", "GComboBox");
  auto* run = Named<GComboBox>(dialog, "<RUN>", "GComboBox");
  auto* start = Named<GEditText>(dialog, "<START>", "GEditText");
  auto* desc = Named<GEditText>(dialog, "<DESC>", "GEditText");
  auto* cost = Named<GText>(dialog, "<COST>", "GText");
  auto* place = Named<GButton>(dialog, "<PLACEAD>", "GButton");
  if (!cars || !run || !start || !desc || !cost || !place) {
    GDestroyWidget(dialog);
    return 0;
  }
  const DbPartListResult* list = nullptr;
  if (gFeCaches.garage) {
    gFeCaches.garage->Get(kFeWaitPoll, false);
    list = gFeCaches.garage->Get(kFeWaitNone, false);
  }
  cars->ResetContent();
  for (uint32_t i = 0; list && list->records && i < list->count; ++i) {
    const PartRecord& car = list->records[i];
    const std::string name(car.mDisplayName, strnlen(car.mDisplayName, sizeof car.mDisplayName));
    cars->AddItem(GListItem(name.c_str(), static_cast<intptr_t>(car.mPartId)));
  }
  if (cars->GetCount() == 0) {
    FeMessageBoxById(kFeBoxOk, Id("kTxtDontOwnCars"), Id("kTxtCaldrevo"));
    GDestroyWidget(dialog);
    return 0;
  }
  cars->SetCurSel(0);
  run->AddHandler(CBEVENT_SELCHANGED, ShowFee);
  run->ResetContent();
  // Row data is the run in days, one more than the row index: row 0 carries 1. Submit and ShowFee
  // can therefore use it as the fee index unchanged.
  for (int d = 0; d < 7; ++d) run->AddItem(GListItem(Txt(kRunKeys[d]), d + 1));
  run->SetCurSel(0);
  ShowFee(run, CBEVENT_SELCHANGED, 0, 0);
  start->SetText(GString("100"));
  start->mFilter = FILTER_FORNUMBER | FILTER_PUNCT;
  place->AddHandler(BEVENT_PRESSED, Submit);
  desc->SetText(Txt("kTxtEnterDescription"));
  desc->mMaxChars = kDbAdTextMax;
  desc->mFilter = FILTER_HTMLTOKENS;
  Speech_PlayDealer(kSpeechSelectAd, 0, nullptr);
  // Submit ends the dialog with kFeBoxFirst after a successful post, so another answer means that
  // no ad was placed. The dialog is destroyed only after its modal loop has returned.
  const int placed = FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst;
  GDestroyWidget(dialog);
  return placed;
}
