/*
 * Runs the race room's small windows and widgets: a seconds-and-hundredths entry box, a window
 * showing one car's name and performance, bars comparing up to four players' cars, and a notice
 * when connections outnumber places. The two dialogs run modally; the time entry treats its edit
 * fields as the value and keeps the spin buttons in step with them, while the car window fetches
 * its record on opening and owns that reply until it is freed. The two widgets are driven by
 * ticks: the comparison rebuilds its player list from the room's status records before scoring
 * them, and the watcher compares new counts with the last ones it saw.
 */
#include "screens/pitdialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "db/dbstatus.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/feinterface.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gtogglebutton.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/lobby.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }

// A missing widget, null text or text that does not start with a number reads as 0, which EndCheck
// relies on to refuse blank fields.
int EditValue(const GUI* widget) {
  if (!widget) return 0;
  const char* text = const_cast<GUI*>(widget)->GetText().GetText();
  return text ? std::atoi(text) : 0;
}

// The class check has to come before the cast, since the widget is looked up by name and may be
// absent or of another class.
void SetSpin(GUI* widget, int value) {
  if (widget && widget->IsA("GSpinButton")) static_cast<GSpinButton*>(widget)->SetPos(value);
}

// Assembles the value byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of b.
uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// ---- VHandicapDialog ----

void Handicap_Split(float start, int* seconds, int* hundredths) {
  // Rounds down to a whole 64th before splitting, so the display can fall slightly below the
  // input: 12.34 gives 789 ticks, which is 12.328125 and shows as 12 and 32.
  const int32_t ticks = static_cast<int32_t>(start * 64.0f);
  const float shown = static_cast<float>(ticks) / 64.0f;
  *seconds = static_cast<int>(shown);
  *hundredths = static_cast<int>(shown * 100.0f) % 100;
}

int VHandicapDialog::IsA(const char* name) const {
  return name && std::strcmp(name, "VHandicapDialog") == 0 ? 1 : GDialog::IsA(name);
}

int VHandicapDialog::InitParts() {
  const int r = GDialog::InitParts();
  if (GUI* hun = FindChild("<SPIN_HUN>"); hun && hun->IsA("GSpinButton")) static_cast<GSpinButton*>(hun)->SetRange(0, 99);
  // These seconds limits are only the starting ones; Run replaces them with the caller's before it
  // shows the dialog.
  if (GUI* sec = FindChild("<SPIN_SEC>"); sec && sec->IsA("GSpinButton")) static_cast<GSpinButton*>(sec)->SetRange(4, 60);
  return r;
}

void VHandicapDialog::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const char* name = child && child->mName.GetText() ? child->mName.GetText() : "";
  if (type == SPEVENT_CHANGED) {
    // A moved spin button writes its new position, carried in b, into the edit field beside it;
    // the edit fields are what EditedTime later reads.
    const char* edit = !std::strcmp(name, "<SPIN_SEC>") ? "<EDIT_SEC>" : !std::strcmp(name, "<SPIN_HUN>") ? "<EDIT_HUN>" : nullptr;
    if (GUI* field = edit ? FindChild(edit) : nullptr) field->SetText(FeFormatString("%02d", static_cast<int>(b)));
  } else if (type == EEVENT_CHANGE && (!std::strcmp(name, "<EDIT_SEC>") || !std::strcmp(name, "<EDIT_HUN>"))) {
    // Typing goes the other way, and both spin buttons are set again whichever of the two fields
    // changed.
    SetSpin(FindChild("<SPIN_SEC>"), EditValue(FindChild("<EDIT_SEC>")));
    SetSpin(FindChild("<SPIN_HUN>"), EditValue(FindChild("<EDIT_HUN>")));
  }
  GDialog::OnChildNotify(child, type, a, b);
}

// Joins the two whole numbers into seconds: 12 and 34 give 12 + 34 * 0.01 = 12.34.
float VHandicapDialog::EditedTime() const {
  return static_cast<float>(EditValue(FindChild("<EDIT_SEC>"))) +
         static_cast<float>(EditValue(FindChild("<EDIT_HUN>"))) * 0.01f;
}

int VHandicapDialog::EndCheck() {
  const float time = EditedTime();
  // The exact comparison works because two zero fields add up to exactly 0.
  if (time == 0.0f) {
    FeMessageBox(kFeBoxOk, GString("You must enter a valid time"), GString());
    return 0;
  }
  mTime = time;
  return 1;
}

// EndCheck stands last in the condition so that it runs, and can show its message, only for an
// accepting exit; a cancel reaches GDialog without any check of the time.
int VHandicapDialog::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // The end of an accepted run passes the end check first; a refused end leaves the dialog open.
  if (type == GEVENT_EXIT && a == kFeBoxFirst && !EndCheck()) return 1;
  return GDialog::HandleEvent(type, a, b);
}

int VHandicapDialog::Run(float start, float low, float high, float* out) {
  int seconds = 0, hundredths = 0;
  Handicap_Split(start, &seconds, &hundredths);
  // The spin button counts whole seconds, so fractions of the limits are cut off: 7.9 becomes 7.
  if (GUI* sec = FindChild("<SPIN_SEC>"); sec && sec->IsA("GSpinButton"))
    static_cast<GSpinButton*>(sec)->SetRange(static_cast<int>(low), static_cast<int>(high));
  if (GUI* edit = FindChild("<EDIT_SEC>")) edit->SetText(FeFormatString("%02d", seconds));
  if (GUI* edit = FindChild("<EDIT_HUN>")) edit->SetText(FeFormatString("%02d", hundredths));
  SetSpin(FindChild("<SPIN_SEC>"), seconds);
  SetSpin(FindChild("<SPIN_HUN>"), hundredths);
  // Any result other than the accepting one leaves out untouched. An accepted time is read from
  // the fields again rather than taken from mTime.
  if (FeRunModalBox(this, nullptr, 0) != kFeBoxFirst) return 0;
  if (out) *out = EditedTime();
  return 1;
}

GREGISTER_CLASS(VHandicapDialog, "VHandicapDialog", "GDialog");

// ---- The car viewer ----

void Pit_FillPerformanceList(GListBox* list, const DbPerfSummary* performance) {
  if (!list) return;
  // Emptied before the performance check, so a car without figures does not keep the previous
  // car's rows.
  list->RemoveAll();
  if (!performance || !performance->estimate) return;
  const bool metric = FeUseMetricUnits() != 0;
  // The figures are held in kilowatts and kilograms and converted for display only. Power is
  // rounded by the format (100 kW shows 134 hp), while weight is cut to an integer (1000 kg is
  // 2204.6 and shows 2204 lbs).
  const float kw = performance->figures.peakPower, kg = performance->figures.mass;
  const GString rows[3][2] = {
      {Txt("kTxtHorsepower"), metric ? FeFormatString("%0.0f kW", static_cast<double>(kw))
                                     : FeFormatString("%0.0f hp", static_cast<double>(kw * 1.341f))},
      {Txt("kTxtWeight"), metric ? FeFormatString("%d kg", static_cast<int>(kg))
                                 : FeFormatString("%d lbs", static_cast<int>(kg * 2.2046f))},
      {Txt("kTxtHandling"), WorkShop_RatingText(performance)}};
  for (int r = 0; r < 3; ++r) {
    const int32_t row = list->AddRow();
    list->SetItem(GListItem(rows[r][0]), row, 0);
    list->SetItem(GListItem(rows[r][1]), row, 1);
  }
}

VPitViewCarDlg::~VPitViewCarDlg() { FreeReply(); }

// A reply can be a status code instead of a list, and a code must not go to freeCarList. Clearing
// mReply makes repeated calls harmless, which matters because Open, Pit_ViewCar and the destructor
// all call this.
void VPitViewCarDlg::FreeReply() {
  if (mReply && !DbIsStatusCode(mReply) && FeWaitDb().freeCarList) FeWaitDb().freeCarList(mReply);
  mReply = 0;
}

int VPitViewCarDlg::IsA(const char* name) const {
  return name && std::strcmp(name, "VPitViewCarDlg") == 0 ? 1 : GDialog::IsA(name);
}

int VPitViewCarDlg::InitParts() {
  const int r = GDialog::InitParts();
  // The 3D car of "<CAMERA>" joins when the car widget exists.
  if (GUI* name = FindChild("<NAME>")) name->SetText(GString(""));
  return r;
}

void VPitViewCarDlg::Open() {
  GDialog::Open();
  // Releases the reply of an earlier opening before mReply is overwritten.
  FreeReply();
  // The car's own instance takes precedence; the vehicle id is passed only when there is no
  // instance.
  mReply = FeRunCarRequestDialog(mCar.instanceId ? 0 : mCar.vehicleId, mCar.instanceId, 0);
  if (!mReply || DbIsStatusCode(mReply)) {
    // Drops a status code so that nothing later takes it for a list pointer.
    mReply = 0;
    EndModal(kFeBoxFailed);
    return;
  }
  const auto* list = reinterpret_cast<const DbCarListResult*>(mReply);
  // An answer without a car is not a failure: the dialog stays open with the blank name from
  // InitParts.
  if (!list->count || !list->car) return;
  if (GUI* perf = FindChild("<PERFORMANCE>"); perf && perf->IsA("GListBox"))
    Pit_FillPerformanceList(static_cast<GListBox*>(perf), &list->car->summary);
  if (GUI* name = FindChild("<NAME>")) {
    // The whole name field is copied whether or not it is terminated; the zeroed buffer supplies
    // the end, so it must stay at least one byte longer than the field.
    char text[67] = {};
    std::memcpy(text, list->car->name, sizeof list->car->name);
    name->SetText(GString(text));
  }
}

GREGISTER_CLASS(VPitViewCarDlg, "VPitViewCarDlg", "GDialog");

void Pit_ViewCar(const tCarRef& car, const char* playerName) {
  if (car.IsEmpty()) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id("kTxtSIsNotInCar"), playerName ? playerName : ""), GString());
    return;
  }
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  GUI* made = FeCreateNamedDialog("ViewCar", "VPitViewCarDlg", page ? page->GetRoot() : nullptr);
  if (!made) return;
  if (made->IsA("VPitViewCarDlg")) {
    auto* dialog = static_cast<VPitViewCarDlg*>(made);
    // Must be set before the modal run, because Open reads mCar to decide which car to request.
    dialog->mCar = car;
    FeRunModalBox(dialog, nullptr, 0);
    dialog->FreeReply();
  }
  GDestroyWidget(made);
}

// ---- VPitCompareView ----

int VPitCompareView::IsA(const char* name) const {
  return name && std::strcmp(name, "VPitCompareView") == 0 ? 1 : GWidget::IsA(name);
}

int VPitCompareView::InitParts() {
  const int r = GWidget::InitParts();
  // With sponsored cars the view is hidden, and since OnTick updates only while visible, the parts
  // below can stay unprepared.
  if (GmeSetup_Get32(kRsSponsoredCars)) {
    Enable(0);
    Show(0);
    return r;
  }
  if (GUI* compare = FindChild("<COMPARE>"); compare && compare->IsA("GComboBox")) {
    auto* box = static_cast<GComboBox*>(compare);
    box->ResetContent();
    const char* const keys[] = {"kTxtCmpOverall", "kTxtCmpSpeed", "kTxtCmpAcceleration", "kTxtCmpHandling"};
    // The order of the keys is the mode numbering of Scores, since Update passes the selected
    // index straight on as the mode.
    for (int i = 0; i < 4; ++i) box->AddString(Txt(keys[i]), i, 0);
    box->SetCurSel(0);
  }
  char part[16];
  for (int n = 1; n <= 4; ++n) {
    for (const char* format : {"<P%dNAME>", "<P%dCAR>"}) {
      std::snprintf(part, sizeof part, format, n);
      if (GUI* text = FindChild(part)) text->SetText(GString(""));
    }
    std::snprintf(part, sizeof part, "<P%dSTAT>", n);
    if (GUI* bar = FindChild(part)) bar->SetText(GString("0"));
  }
  if (GUI* avatars = FindChild("<AVATARS>"))
    for (int n = 1; n <= 4; ++n) {
      std::snprintf(part, sizeof part, "<P%d>", n);
      if (GUI* avatar = avatars->FindChild(part)) avatar->Show(0);
    }
  return r;
}

void VPitCompareView::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  if (IsVisible()) Update();
}

// Each figure becomes a share of the best among the entries, scaled to the bar's maximum less one.
// With speeds 200 and 100 and maxima of 101, mode 1 gives 100 and 50. Mode 0 averages the three
// shares. Outputs past count stay 0.
void VPitCompareView::Scores(const Entry* entries, int count, int mode, const int32_t maxima[4], int32_t out[4]) {
  float speed[4] = {}, accel[4] = {}, handling[4] = {};
  for (int i = 0; i < 4; ++i) out[i] = 0;
  for (int i = 0; i < count && i < 4; ++i) {
    const uint8_t* s = entries[i].status;
    const float h = s[kPsHandling], v = s[kPsSpeed], a = s[kPsAcceleration];
    speed[i] = v;
    // Lower acceleration and handling figures are better, so they are inverted to make the best
    // car the largest value: figures 50 and 100 give shares 1 and 0.5. The tests for zero avoid a
    // division by zero.
    accel[i] = a != 0.0f ? 1.0f / a : h != 0.0f ? 1.0f / h : 0.0f;
    handling[i] = h != 0.0f ? 1.0f / h : 0.0f;
  }
  float top[3] = {};
  for (int i = 0; i < count && i < 4; ++i) {
    top[0] = std::max(top[0], speed[i]);
    top[1] = std::max(top[1], accel[i]);
    top[2] = std::max(top[2], handling[i]);
  }
  auto share = [&](const float* values, int which, int i) { return top[which] > 0.0f ? values[i] / top[which] : 0.0f; };
  for (int i = 0; i < count && i < 4; ++i) {
    const float span = static_cast<float>(maxima[i] - 1);
    switch (mode) {
      case 0:
        out[i] = static_cast<int32_t>(std::lround(
            span * (share(speed, 0, i) + share(accel, 1, i) + share(handling, 2, i)) * 0.33333334f));
        break;
      case 1: out[i] = static_cast<int32_t>(std::lround(span * share(speed, 0, i))); break;
      case 2: out[i] = static_cast<int32_t>(std::lround(span * share(accel, 1, i))); break;
      case 3: out[i] = static_cast<int32_t>(std::lround(span * share(handling, 2, i))); break;
      default: out[i] = 0; break;
    }
  }
}

void VPitCompareView::Update() {
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  // Cleared before the room check, so EntryCount reads 0 once the player is out of the room.
  mPlayers.RemoveAll();
  if (!rooms || !Pit_InRaceRoom()) return;
  // The room's users with a valid status record, at most five looked at (four shown).
  struct Walk : cQVisitor {
    KList* list;
    int Visit(void* item, int, int, void*) override {
      const auto* user = static_cast<const cTQN_User*>(item);
      if (!(user->userData[kPsFlags] & 8)) return 1;
      Entry entry{};
      // Copies one byte less than the buffer holds; the zeroed entry then keeps the name
      // terminated.
      std::memcpy(entry.name, user->name, std::min(sizeof entry.name - 1, sizeof user->name));
      entry.personaId = user->id;
      std::memcpy(entry.status, user->userData, kPitStatusSize);
      list->Lock();
      bool refreshed = false;
      // A persona met twice in the walk overwrites its first entry instead of taking a second
      // place.
      for (KList::Node* n = list->Head(); n; n = n->next) {
        auto* e = static_cast<Entry*>(n->Data());
        if (e->personaId == entry.personaId) {
          *e = entry;
          refreshed = true;
        }
      }
      list->Unlock();
      if (!refreshed) list->AddTail(&entry);
      return list->Count() > 4 ? 0 : 1;
    }
  } walk;
  walk.list = &mPlayers;
  rooms->room.userList.Iterate(kQWalkForward, nullptr, &walk);
  Entry entries[4] = {};
  int count = 0;
  mPlayers.Lock();
  // Copied out under the lock, so the widget work below uses its own entries and needs no lock.
  for (KList::Node* n = mPlayers.Head(); n && count < 4; n = n->next) entries[count++] = *static_cast<Entry*>(n->Data());
  mPlayers.Unlock();
  char part[16];
  for (int n = 1; n <= 4; ++n) {
    std::snprintf(part, sizeof part, "<P%dNAME>", n);
    GUI* name = FindChild(part);
    std::snprintf(part, sizeof part, "<P%dCAR>", n);
    GUI* car = FindChild(part);
    if (n > count) {
      if (name) name->Show(0);
      if (car) car->Show(0);
      continue;
    }
    const Entry& e = entries[n - 1];
    if (name) {
      name->SetText(GString(e.name));
      name->Show(1);
    }
    if (car) {
      tCarRef ref{};
      // The car field holds the instance id in its first four bytes and the vehicle id in the next
      // four.
      ref.instanceId = Le32(e.status + kPsCar);
      ref.vehicleId = Le32(e.status + kPsCar + 4);
      const char* carName = ref.IsEmpty() ? "" : Parts_GetCarName(ref);
      car->SetText(GString(carName ? carName : ""));
      car->Show(1);
    }
  }
  // The drivers' looks join when the avatar widget exists; until then the avatars stay hidden.
  if (GUI* avatars = FindChild("<AVATARS>"))
    for (int n = 1; n <= 4; ++n) {
      std::snprintf(part, sizeof part, "<P%d>", n);
      if (GUI* avatar = avatars->FindChild(part)) avatar->Show(0);
    }
  // Without a comparison box the mode stays -1, for which Scores returns zeros.
  int mode = -1;
  if (GUI* compare = FindChild("<COMPARE>"); compare && compare->IsA("GComboBox"))
    mode = static_cast<GComboBox*>(compare)->mCurSel;
  int32_t maxima[4] = {}, bars[4] = {};
  GUI* statBars[4] = {};
  for (int n = 1; n <= 4; ++n) {
    std::snprintf(part, sizeof part, "<P%dSTAT>", n);
    statBars[n - 1] = FindChild(part);
    // A missing or zero-width bar counts as 1, giving a span of 0 rather than a negative one.
    maxima[n - 1] = statBars[n - 1] ? std::max(1, statBars[n - 1]->mBounds.width) : 1;
  }
  Scores(entries, count, mode, maxima, bars);
  // All four bars are written, so the bar of a player who left falls back to 0.
  for (int n = 0; n < 4; ++n)
    if (statBars[n]) statBars[n]->SetText(FeFormatString("%d", bars[n]));
}

GREGISTER_CLASS(VPitCompareView, "VPitCompareView", "GWidget");

// ---- VPit ----

int VPit::IsA(const char* name) const { return name && std::strcmp(name, "VPit") == 0 ? 1 : GWidget::IsA(name); }

int VPit::Watch(int connections, int places, bool host) {
  // Reports only on a change of either number, so a lasting shortage is not posted on every tick.
  // With 4 connected, a drop to 3 places posts once; a fifth connection posts again. The initial
  // -1 values make the first tick count as a change.
  if (connections == mConnections && places == mPlaces) return 0;
  mConnections = connections;
  mPlaces = places;
  if (places < connections) {
    const GString text = FeFormatTextById(Id(host ? "kTxtTooManyPlayersHost" : "kTxtTooManyPlayersNN"), connections, places);
    FePostChatNotice(text.GetText() ? text.GetText() : "", 0);
    return 1;
  }
  return 0;
}

void VPit::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  Watch(std::max(0, gConnQ.Count()), static_cast<int>(GmeSetup_Get32(kRsRoomPlayers)), Pit_IsHost() != 0);
}

GREGISTER_CLASS(VPit, "VPit", "GWidget");
