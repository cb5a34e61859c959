/*
 * Lets a player pick, delete or create a persona through modal dialogs built over the current
 * interface page. The select dialog works on either its persona list or its server list, never
 * both, and the chosen persona is written to the local player's slot and gSelectedShard, from
 * which the login steps read it. Creation alternates between the look dialog and the starter lot,
 * gathering answers in gNewRecord and gNewPrice, then a message box's start callback does the
 * online and database work. Those callbacks report through EndModal, and the caller branches on
 * that result. Login_ConnectShard has to succeed before creation or deletion starts.
 */
#include "screens/persona.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cars/drivermodels.h"
#include "cars/interim.h"
#include "cars/plates.h"
#include "db/dbstatus.h"
#include "frontend/feerrors.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/driverlook.h"
#include "frontend/fehelp.h"
#include "frontend/vanim.h"
#include "frontend/vplateimage.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/login.h"
#include "shell/krvpc.h"

GREGISTER_CLASS(VPersonaSelectDlg, "VPersonaSelectDlg", "GDialog");
GREGISTER_CLASS(VPersonaCreateDlg, "VPersonaCreateDlg", "GDialog");


namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr int32_t kCursorWait = 3;
// A status word starts as kDbPending and the database call replaces it. Waiting ends when it
// differs from pending, and kDbDone is the value taken as plain success.
constexpr intptr_t kDbDone = 1;
constexpr intptr_t kDbPending = 2;
// Bounds the random pick, the model list and the index check in ModelChanged, so gDriverModels
// must have at least this many rows.
constexpr int32_t kDriverRows = 30;
// Limits both what the edit field accepts and what OnExit copies into gNewRecord.name, so the two
// stay in step.
constexpr size_t kNameMax = 10;
constexpr size_t kPlateMax = 7;

// Server of the persona last made current. TakeCurrentPersona sets it together with the local
// player's persona id; clearing that id leaves this value as it was, so the id has to be checked
// first.
uint32_t gSelectedShard = 0;
// Outlives the dialogs, so a creation dialog opened again starts from the name, look and plate
// entered before.
tPlayerSlot gNewRecord;
uint32_t gNewPrice = 0;
// Set at the end of the first Fill and not cleared here. It stops a later dialog, whose own
// mFirstFill is fresh, from rolling a random look and plate over the entered ones.
bool gNewRecordMade = false;

int32_t Text(const char* key) { return GFindTextId(key); }
GString TextOf(const char* key) { return FeTextById(Text(key)); }
int ShowBox(const char* textKey, const char* titleKey) {
  return FeMessageBoxById(kFeBoxOk, Text(textKey), Text(titleKey));
}
// Turns a null text into an empty string, because constructing std::string from a null pointer is
// undefined.
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// Copies the records out during the walk, so callers can loop over them without a visitor of their
// own. A null inet gives an empty list.
std::vector<TQNPersonaRecord> PersonaList(INet* inet) {
  std::vector<TQNPersonaRecord> out;
  if (!inet) return out;
  struct Collect final : cQVisitor {
    std::vector<TQNPersonaRecord>* out;
    int Visit(void* item, int, int, void*) override {
      out->push_back(*static_cast<const TQNPersonaRecord*>(item));
      return 1;
    }
  } collect;
  collect.out = &out;
  inet->Persona()->GetPersonaList()->Iterate(kQWalkForward, nullptr, &collect);
  return out;
}

// Copies the online service's current persona into the local player. The slot is read, changed and
// written back, so fields such as the car and the favourite numbers survive.
void TakeCurrentPersona(INet* inet) {
  const TQNPersonaRecord* current = inet->Persona()->GetCurrentPersona();
  if (!current) return;
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = current->gameUserId;
  std::memset(slot.name, 0, sizeof slot.name);
  // Copying at most one byte less than the field keeps the final zero from the memset, so the name
  // stays terminated.
  std::memcpy(slot.name, current->personaName, strnlen(current->personaName, sizeof slot.name - 1));
  GmeSetup_SetLocalPlayer(slot);
  gSelectedShard = current->shardId;
}

// Changes the id alone. An id of 0 stands for no persona chosen, which makes
// VPersonaSelectDlg::OnAccept return at once.
void SetSelectedPersonaId(uint32_t id) {
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = id;
  GmeSetup_SetLocalPlayer(slot);
}

// Gives 0 for a missing list or cell, so a caller can't tell that from a stored 0. For persona ids
// this fits, as Delete treats 0 as nothing to delete.
intptr_t Value(const GListBox* list, int32_t row, int32_t column) {
  const GListItem* item = list ? list->GetItem(row, column) : nullptr;
  return item ? item->mData : 0;
}

// Model, region and design 0 are real choices, so callers check mCurSel before they trust a 0 from
// here.
intptr_t ComboValue(const GComboBox* box) {
  const GListItem* item = box && box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
  return item ? item->mData : 0;
}

// Selects the row holding the value, or row 0; whether the value was listed.
bool SelectValue(GComboBox* box, intptr_t value) {
  if (!box) return false;
  const int32_t row = box->FindItemData(value);
  // Row 0 is shown when the value isn't listed. Fill uses the false result to set the record's
  // region or design to 0 as well, so the record matches what is displayed.
  box->SetCurSel(row >= 0 ? row : 0);
  return row >= 0;
}

// The filter event brings the typed character in a and its insert position in b; the field's
// present text is needed to judge the neighbours of a space.
int NameFilterHook(GUI* widget, int32_t, GEventParam a, GEventParam b) {
  const std::string text = widget ? Str(widget->GetText()) : "";
  return Persona_NameFilter(static_cast<int32_t>(a), text.c_str(), static_cast<int32_t>(b));
}
int PlateFilterHook(GUI*, int32_t, GEventParam a, GEventParam) { return Persona_PlateFilter(static_cast<int32_t>(a)); }

// The creation's database steps wait for their status word with a frame for the box.
// Runs one of the dialogs modally; the log tells which one the player is shown, as it tells the
// pages.
int32_t RunDialog(GUI* dialog, const char* name) {
  KrvPc_LogLine((std::string("Persona dialog ") + name + " opens").c_str());
  return FeRunModalBox(dialog, nullptr, 0);
}

// Returns no verdict: callers load the word afterwards, and one still pending then counts as a
// failed step because it isn't kDbDone.
void WaitWord(DbStatusWord* word, GUI* box) { FeWaitForPending(word, 10, box); }

// Asks for local mode and waits up to FeRequestWaitLimit() milliseconds. Nothing is returned, so
// callers continue the same way after a failure or a timeout. The flag decides solely whether the
// box is updated during the wait.
void SwitchToLocalMode(GUI* box, bool alsoModeFlag) {
  DbStatusWord word{kDbPending};
  // A call that returns 0 and leaves the word pending is counted as finished at once, otherwise
  // the loop below would run to its full limit.
  if (Login_Services().dbOpenLocalMode(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(FeRequestWaitLimit());
  while (word.load() == kDbPending && std::chrono::steady_clock::now() < limit) {
    if (alsoModeFlag) FeUpdateGui(box);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Limits below 2 share the fixed singular sentence, while 3 gives "only create 3 personas per
// server".
int32_t CreateLimitMessage(int32_t limit) {
  const GString text = limit < 2 ? GString("Sorry, you may only create one persona per server.")
                                 : FeFormatString("Sorry, you may only create %d personas per server.", limit);
  return FeMessageBox(kFeBoxOk, text, TextOf("kTxtCaldrevo"));
}

// Creation answers with a status, not an id, so the id is looked up by name and server. If the
// lookup fails, the current selection stays.
void SelectNewPersona(INet* inet, uint32_t shard) {
  TQNPersonaRecord found{};
  if (inet->Persona()->FindPersonaByName(gNewRecord.name, shard, &found))
    inet->Persona()->SelectPersona(found.gameUserId, shard);
}

// The creating box's start callback.
void CreatingWait(GUI* box) {
  // Works in strict order: create online, find the new record, attach it in the database, store
  // look and plate, store the model settings, return to local mode, select the persona.
  // kFeBoxFirst tells Persona_RunCreation to finish; every other result sends the player back to
  // the starter lot.
  OnlineRequestSink* sink = nullptr;
  INet* inet = nullptr;
  if (!Login_StartServiceWait(box, sink, inet)) return;
  const uint32_t shard = sink->shardId;
  const int32_t r = inet->Persona()->CreatePersona(gNewRecord.name, shard);
  if (r == 0) {
    TQNPersonaRecord found{};
    // The attach step needs the customer and user ids that only this lookup supplies. Without them
    // the persona is deleted again, so no online persona is left without its database side.
    if (!inet->Persona()->FindPersonaByName(gNewRecord.name, shard, &found)) {
      FeMessageBox(kFeBoxOk, FeOnlineErrorText(-3), TextOf("kTxtLoadingFailureServer"));
      inet->Persona()->DeletePersona(gNewRecord.name, shard);
      box->EndModal(kFeBoxFailed);
      return;
    }
    const TQNLoginResult* block = inet->Account()->GetLoginBlock();
    DbStatusWord attach{kDbPending};
    // Hands over the chosen vehicle and the price read from the lot. With no login block the
    // session key goes in as null with length 0.
    Login_Services().dbAttach(found.customerId, found.gameUserId, found.personaName, block ? block->sessionKey : nullptr,
                              block ? block->sessionKeyLength : 0, gNewRecord.car.vehicleId, gNewPrice, 8, &attach);
    WaitWord(&attach, box);
    intptr_t status = attach.load();
    // Kept apart from status, which the next steps overwrite. The failure path needs to know
    // whether the attach itself succeeded.
    const bool attached = status == kDbDone;
    if (attached) {
      const tFeCacheDb& db = Quelm_CacheDb();
      // Packs region and design into one 16-bit value, region in the high byte: region 2 with
      // design 5 gives 0x0205. Each part is cut to 8 bits, so both must stay below 256.
      const uint16_t plate = static_cast<uint16_t>(((gNewRecord.plateRegion & 0xFF) << 8) | (gNewRecord.plateDesign & 0xFF));
      char numbers[18];
      // Taken from the local player's slot rather than gNewRecord, so the new persona starts with
      // the numbers held there at this moment.
      std::memcpy(numbers, GmeSetup_LocalPlayer().faveNumbers, sizeof numbers);
      DbStatusWord look{kDbPending};
      db.setPersonaLook(found.gameUserId, static_cast<uint8_t>(gNewRecord.car.driverIndex), plate, numbers, 0,
                        gNewRecord.plate, &look);
      WaitWord(&look, box);
      status = look.load();
      // A status of 18 also proceeds to the settings step, whose own status then replaces it. From
      // there the outcome depends on the settings alone.
      if (status == kDbDone || status == 18) {
        // The order differs from driverColours, which holds skin, hair, shirt, pants: here the
        // index comes first, then hair (1), skin (0), shirt (2) and pants (3).
        const int32_t model[5] = {static_cast<int32_t>(gNewRecord.car.driverIndex),
                                  static_cast<int32_t>(gNewRecord.car.driverColours[1]),
                                  static_cast<int32_t>(gNewRecord.car.driverColours[0]),
                                  static_cast<int32_t>(gNewRecord.car.driverColours[2]),
                                  static_cast<int32_t>(gNewRecord.car.driverColours[3])};
        DbStatusWord settings{kDbPending};
        db.setPersonaSettings(found.gameUserId, model, &settings);
        WaitWord(&settings, box);
        status = settings.load();
      }
      if (status == kDbDone) {
        SwitchToLocalMode(box, false);
        SelectNewPersona(inet, shard);
        box->EndModal(kFeBoxFirst);
        return;
      }
    }
    // Reached when the attach or a later step failed. The local persona id is cleared before the
    // message appears, so the failed creation doesn't count as a chosen persona.
    SwitchToLocalMode(box, true);
    SetSelectedPersonaId(0);
    ShowBox("kTxtFailureCreatePersona", "kTxtLoadingFailureServer");
    // An attached persona is kept although its look or settings were not stored, and the box
    // answers as for success. One that was not attached is deleted by name before the player
    // returns to the lot.
    if (attached) {
      SelectNewPersona(inet, shard);
      box->EndModal(kFeBoxFirst);
    } else {
      inet->Persona()->DeletePersona(gNewRecord.name, shard);
      box->EndModal(kFeBoxFailed);
    }
    return;
  }
  switch (r) {
    case -126:
      FeMessageBox(kFeBoxOk,
                   GString("Personas cannot be created on this server at this time. Please choose another server or try "
                           "again later."),
                   TextOf("kTxtCaldrevo"));
      box->EndModal(kFeBoxFailed);
      return;
    case -125:
      CreateLimitMessage(inet->Persona()->GetPersonaState());
      box->EndModal(kFeBoxFailed);
      return;
    // This result gets no message of its own; Persona_RunCreation simply shows the lot again.
    case -51:
      box->EndModal(kFeBoxSecond);
      return;
    case -17:
      FeMessageBox(kFeBoxOk, FeFormatTextById(Text("kTxtFailureTooManyPersonas"), inet->Persona()->GetMaxPersonaCount()),
                   TextOf("kTxtCaldrevo"));
      box->EndModal(kFeBoxFailed);
      return;
    default: {
      // Pairs a result code with the text to show for it. No count is passed along, so the {0, 0}
      // entry has to stay last.
      const tFeErrorOverride overrides[] = {{-1, Text("kTxtFailureCreatePersona")}, {0, 0}};
      const GString title = TextOf("kTxtTitleCreatePersona");
      sink->ReportError(r, title.GetText(), overrides);
      box->EndModal(kFeBoxFailed);
      return;
    }
  }
}

// Turns the lookup round: a user found under the name (0) means it is taken and gives
// kFeBoxFailed, -51 gives kFeBoxSecond, and other results give kFeBoxFirst, which lets the
// creation dialog close.
void ValidateNameWait(GUI* box) {
  if (OnlineRequestSink* sink = Login_Sink()) sink->SetReceiver(box->mID);
  INet* inet = Login_Inet();
  const int32_t r = inet ? inet->Contacts()->LocateUser(gNewRecord.name, 1) : -1;
  box->EndModal(r == 0 ? kFeBoxFailed : (r == -51 ? kFeBoxSecond : kFeBoxFirst));
}

// First half of a deletion: makes the persona current and logs it in to the database. It takes the
// persona from the local player and gSelectedShard, so the row's selection must already have been
// carried over by TakeCurrentPersona.
void DeleteLoginWait(GUI* box) {
  OnlineRequestSink* sink = nullptr;
  INet* inet = nullptr;
  if (!Login_StartServiceWait(box, sink, inet)) return;
  const uint32_t persona = GmeSetup_LocalPlayer().personaId;
  // SelectPersona answers 0 for failure, the reverse of CreatePersona and DeletePersonaById, where
  // 0 is success.
  if (inet->Persona()->SelectPersona(persona, gSelectedShard) == 0) {
    ShowBox("kTxtFailureInvalidPersona", "kTxtLoadingFailureServer");
    box->EndModal(kFeBoxFailed);
    return;
  }
  // Relies on the successful selection above for a current persona to exist, and copies the record
  // so the login works from its own values.
  const TQNPersonaRecord current = *inet->Persona()->GetCurrentPersona();
  const TQNLoginResult* block = inet->Account()->GetLoginBlock();
  DbStatusWord word{kDbPending};
  Login_Services().dbLogin(current.customerId, current.gameUserId, current.personaName,
                           block ? block->sessionKey : nullptr, block ? block->sessionKeyLength : 0, &word);
  // Polls by itself instead of using WaitWord, because each pass must also look for a cancel.
  // Cancelling and a failed login both release the persona selected above.
  while (word.load() == kDbPending) {
    if (sink->ShouldCancel()) {
      inet->Persona()->ReleasePersona(0);
      box->EndModal(kFeBoxSecond);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const intptr_t status = word.load();
  if (status != kDbDone) {
    box->EndModal(kFeBoxFailed);
    inet->Persona()->ReleasePersona(0);
    const tFeErrorOverride overrides[] = {{3, Text("kTxtLoadingFailureInternalError")}, {0, 0}};
    FeShowDbStatusError(status, TextOf("kTxtAttachToCaldrevo"), overrides);
    return;
  }
  box->EndModal(kFeBoxFirst);
}

// Second half of a deletion. The persona id arrives in mUserData, put there by
// VPersonaSelectDlg::Delete; the server is the one the sink is connected to. kFeBoxThird is the
// one result that means deleted.
void DeleteWait(GUI* box) {
  OnlineRequestSink* sink = nullptr;
  INet* inet = nullptr;
  if (!Login_StartServiceWait(box, sink, inet)) return;
  const uint32_t persona = static_cast<uint32_t>(box->mUserData);
  const int32_t r = inet->Persona()->DeletePersonaById(persona, sink->shardId);
  // The service still imposes a waiting time; it comes in seconds and is shown in whole days.
  if (r == -23) {
    FeMessageBox(kFeBoxOk,
                 FeFormatTextById(Text("kTxtFailureDeleteMoratorium"),
                                  Persona_DeleteDays(inet->Persona()->GetDeleteWaitTime())),
                 TextOf("kTxtCaldrevo"));
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (r != 0) {
    const tFeErrorOverride overrides[] = {{-1, Text("kTxtLoadingFailureInternalError")}, {0, 0}};
    FeReportError(r, TextOf("kTextDeletePersona"), overrides);
    box->EndModal(kFeBoxFailed);
    return;
  }
  // The database hears of the deletion after the online service has accepted it, so a refused
  // request leaves the database untouched.
  Login_Services().dbPersonaDeleted(persona);
  SwitchToLocalMode(box, false);
  box->EndModal(kFeBoxThird);
}

}  // namespace

// ---- Selection and helpers ----

uint32_t Persona_SelectedShard() { return gSelectedShard; }
void Persona_SetSelectedShard(uint32_t shardId) { gSelectedShard = shardId; }
tPlayerSlot& Persona_NewRecord() { return gNewRecord; }

// Answers 0 to accept a character and 1 to refuse it. Letters and digits pass anywhere, a space
// only inside the text and beside no other space: in "John" it is accepted at position 2 and
// refused at 0. A space at the end is allowed while typing, since OnExit trims it.
int Persona_NameFilter(int32_t character, const char* text, int32_t position) {
  // std::isalnum is defined just for unsigned char values and EOF, so other codes must be turned
  // away before the call.
  if (character < 0 || character > 255) return 1;
  if (std::isalnum(character)) return 0;
  if (character != ' ') return 1;
  if (position <= 0) return 1;
  const size_t length = text ? std::strlen(text) : 0;
  // Keeps text[position - 1] inside the string. A null text counts as length 0, so every positive
  // position stops here before the pointer is read.
  if (static_cast<size_t>(position) > length) return 1;
  // Neither after a space nor before one: two spaces never stand together.
  if (text[position - 1] == ' ') return 1;
  if (static_cast<size_t>(position) < length && text[position] == ' ') return 1;
  return 0;
}

// Needs neither text nor position, because letters, digits and hyphens may stand anywhere on a
// plate; spaces are refused.
int Persona_PlateFilter(int32_t character) {
  if (character < 0 || character > 255) return 1;
  return std::isalnum(character) || character == '-' ? 0 : 1;
}

// Both divisions round down: 90000 seconds are 25 hours and give 1 day, while 86399 seconds give
// 0.
int32_t Persona_DeleteDays(int32_t seconds) { return seconds / 3600 / 24; }

// Maps the service's figure to a usable limit: 0 becomes 20, a negative figure becomes -1, which
// Persona_RunCreation reads as no limit, and 5 stays 5.
int32_t Persona_AccountLimit(int32_t maxCount) {
  if (maxCount == 0) return 20;
  return maxCount < 0 ? -1 : maxCount;
}

// Parents the dialog to the current page, and gives kFeBoxFailed when the page or the dialog is
// missing. The widget is destroyed here after its modal run, so no pointer to it may be kept.
int32_t Persona_RunSelectDialog() {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  GUI* dialog = page ? GCreateWidget(kDialogFile, "PersonaSelect", "VPersonaSelectDlg", page) : nullptr;
  if (!dialog) return kFeBoxFailed;
  const int32_t r = RunDialog(dialog, "PersonaSelect");
  GDestroyWidget(dialog);
  return r;
}

// ---- VPersonaSelectDlg ----

int VPersonaSelectDlg::IsA(const char* name) const {
  // Adds this class's name and leaves the rest to the base, so a check for a parent class still
  // succeeds before a cast.
  if (name && std::strcmp(name, "VPersonaSelectDlg") == 0) return 1;
  return GDialog::IsA(name);
}

GListBox* VPersonaSelectDlg::Personas() const {
  GUI* w = FindChildById(mPersonasId);
  return w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr;
}
GListBox* VPersonaSelectDlg::Shards() const {
  GUI* w = FindChildById(mShardsId);
  return w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr;
}

// Keeps ids, not pointers; each use looks the child up again and copes with one that isn't there.
int VPersonaSelectDlg::InitParts() {
  const int r = GDialog::InitParts();
  mPersonasId = FindChildId("<PERSONAS>");
  mShardsId = FindChildId("<SHARDS>");
  mDeleteId = FindChildId("<DELETE>");
  mCreateId = FindChildId("<CREATE>");
  mOkId2 = FindChildId("<OK>");
  return r;
}

void VPersonaSelectDlg::Open() {
  // The servers go in first, because FillPersonaRows ends by choosing a mode, and that works on
  // the server list's selection.
  Login_FillShardRows(Shards(), mID);
  FillPersonaRows();
  // Shown where and as its description puts it, but the toolkit's modal run hands input only to
  // the dialog that holds the focus.
  Enable(1);
  Show(1);
  SetFocus();
}

// Ping results arrive while the dialog is open. A failed ping takes the same path with the flag
// false, so its row is updated too.
int VPersonaSelectDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == kFeEventPingAnswer || type == kFeEventPingFailed) {
    Login_ShowPing(Shards(), static_cast<int32_t>(b), type == kFeEventPingAnswer, static_cast<int32_t>(a));
    return 1;
  }
  return GDialog::HandleEvent(type, a, b);
}

// Rebuilds the list with the persona id as data of column 0 and the server id as data of column 1.
// Selecting, deleting and counting read these back through Value, so the columns can't be moved
// alone.
void VPersonaSelectDlg::FillPersonaRows() {
  GListBox* list = Personas();
  if (!list) return;
  INet* inet = Login_Inet();
  list->RemoveAll();
  // Remembered so that the same persona is selected again after the refill, for instance the one
  // just created. If it is gone, row 0 is taken.
  const uint32_t selected = GmeSetup_LocalPlayer().personaId;
  int32_t selectRow = -1;
  for (const TQNPersonaRecord& p : PersonaList(inet)) {
    const int32_t row = list->AddRow();
    if (row < 0) break;
    list->SetItem(GListItem(p.personaName[0] ? p.personaName : "???", static_cast<intptr_t>(p.gameUserId)), row, 0);
    const std::string shard = ShardList_Name(p.shardId);
    list->SetItem(GListItem(shard.empty() ? "<Invalid Shard>" : shard.c_str(), static_cast<intptr_t>(p.shardId)), row, 1);
    const int32_t population = ShardList_Population(p.shardId);
    list->SetItem(GListItem(FeFormatString("%d", static_cast<int>(population)), population), row, 2);
    if (p.gameUserId == selected) selectRow = row;
  }
  if (list->GetRowCount() > 0) {
    list->SelectItem(selectRow >= 0 ? selectRow : 0, 1);
    const int32_t row = list->GetCurSel();
    // Selecting the row doesn't by itself change the local player. The persona is made current
    // online first, and TakeCurrentPersona follows only if that worked.
    if (inet && list->GetItem(row, 0) && list->GetItem(row, 1) &&
        inet->Persona()->SelectPersona(static_cast<uint32_t>(Value(list, row, 0)),
                                       static_cast<uint32_t>(Value(list, row, 1))) != 0)
      TakeCurrentPersona(inet);
    PersonaMode();
  } else {
    ShardMode();
  }
}

// A persona is chosen: it can be deleted or entered, but creating needs a server row. Its
// counterpart is ShardMode, and the two keep at most one list selected.
void VPersonaSelectDlg::PersonaMode() {
  if (GListBox* shards = Shards()) shards->ClearSelection();
  if (GUI* w = FindChildById(mDeleteId)) w->Enable(1);
  if (GUI* w = FindChildById(mOkId2)) w->Enable(1);
  if (GUI* w = FindChildById(mCreateId)) w->Enable(0);
}

void VPersonaSelectDlg::ShardMode() {
  if (GListBox* personas = Personas()) personas->ClearSelection();
  // Without this, OnAccept would still find the earlier persona's id in the local player although
  // no persona row is selected.
  SetSelectedPersonaId(0);
  if (GUI* w = FindChildById(mCreateId)) w->Enable(1);
  if (GUI* w = FindChildById(mDeleteId)) w->Enable(0);
  if (GUI* w = FindChildById(mOkId2)) w->Enable(0);
}

void VPersonaSelectDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (type == LEVENT_SELCHANGED && id == mPersonasId) {
    GListBox* list = Personas();
    const int32_t row = list ? list->GetCurSel() : -1;
    INet* inet = Login_Inet();
    // A selection change with no row selected, as after clearing the list, must not switch the
    // mode back.
    if (row >= 0 && inet) {
      if (inet->Persona()->SelectPersona(static_cast<uint32_t>(Value(list, row, 0)),
                                         static_cast<uint32_t>(Value(list, row, 1))) != 0)
        TakeCurrentPersona(inet);
      PersonaMode();
    }
    return;
  }
  if (type == BEVENT_PRESSED && id == mDeleteId) {
    Delete();
    return;
  }
  if (type == LEVENT_SELCHANGED && id == mShardsId) {
    // The same guard as for personas: PersonaMode clears this list, and an empty selection must
    // not lead to ShardMode.
    if (GListBox* shards = Shards(); shards && shards->GetCurSel() >= 0) ShardMode();
    return;
  }
  // Accepting a server row and pressing the create button are the same request. The whole creation
  // runs inside Create before the event reaches the base class.
  if ((type == WEVENT_ACCEPT && id == mShardsId) || (type == BEVENT_PRESSED && id == mCreateId)) {
    Create();
    GDialog::OnChildNotify(child, type, a, b);
    return;
  }
  GDialog::OnChildNotify(child, type, a, b);
}

// Covers server rows that appear after the dialog opened: once there are some and neither list has
// a selection, the first server is selected, so the buttons have something to act on.
void VPersonaSelectDlg::OnTick(int32_t elapsed) {
  GDialog::OnTick(elapsed);
  GListBox* personas = Personas();
  GListBox* shards = Shards();
  if (!shards || shards->GetRowCount() == 0) return;
  if ((!personas || personas->GetCurSel() < 0) && shards->GetCurSel() < 0) {
    shards->SelectItem(0, 1);
    ShardMode();
  }
}

void VPersonaSelectDlg::OnAccept() {
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  if (slot.personaId == 0) return;
  // Checked in this order so that no connection is tried to a server reported as unavailable.
  // Either failure leaves the dialog open.
  if (!ShardList_AvailableMsg(gSelectedShard) || !Login_ConnectShard(gSelectedShard)) return;
  if (Login_EnterGame() == kFeBoxFirst) {
    EndModal(kFeExitNext);
    return;
  }
  // Entering the game failed after the connection was made, so the connections are reset before
  // the player may try again.
  Login_ResetConnections();
}

void VPersonaSelectDlg::OnCancel() {
  if (FeConfirmExit()) EndModal(kFeBoxSecond);
}

// Asks, connects to the persona's server, logs the persona in, then deletes it. Any step that
// doesn't succeed ends the chain before the deletion, and the persona id is read before the first
// box opens.
void VPersonaSelectDlg::Delete() {
  GListBox* list = Personas();
  const int32_t row = list ? list->GetCurSel() : -1;
  if (row < 0 || Value(list, row, 0) == 0) return;
  const uint32_t persona = static_cast<uint32_t>(Value(list, row, 0));
  if (FeMessageBoxById(kFeBoxYesNo, Text("kTxtDeleteSelectedPersona"), Text("kTxtDeletePersona")) != kFeBoxFirst) return;
  if (!Login_ConnectShard(static_cast<uint32_t>(Value(list, row, 1)))) return;
  if (FeMessageBoxById(kFeBoxCancel, Text("kTxtConnectingToCaldrevoServer"), Text("kTxtCaldrevo"), DeleteLoginWait) !=
      kFeBoxFirst)
    return;
  const int32_t r = FeMessageBoxById(kFeBoxCancel, Text("kTxtPleaseWait"), Text("kTxtCaldrevo"), DeleteWait, 0.0f,
                                     static_cast<intptr_t>(persona));
  // The id is cleared on a real deletion alone; after a refusal it stays, and the refill selects
  // the same persona again.
  if (r == kFeBoxThird) SetSelectedPersonaId(0);
  FillPersonaRows();
}

void VPersonaSelectDlg::Create() {
  GListBox* shards = Shards();
  const int32_t row = shards ? shards->GetCurSel() : -1;
  if (row < 0) return;
  const GIniFile* list = ShardList_Get();
  // Column 0 of a server row holds a position in the server list, not the server's id, so it is
  // checked against the section count before ShardList_IdAt translates it.
  const intptr_t position = Value(shards, row, 0);
  if (!list || position < 0 || static_cast<uint32_t>(position) >= list->GetSectionCount()) return;
  const uint32_t shard = ShardList_IdAt(static_cast<uint32_t>(position));
  if (shard == 0 || !ShardList_AvailableMsg(shard)) return;
  const int32_t most = ShardList_MaxPersonas(shard);
  // Counts the listed personas on this server against the server's own limit: with a limit of 1
  // and one persona there, creation is refused. The account-wide limit is checked separately in
  // Persona_RunCreation.
  int32_t held = 0;
  if (GListBox* personas = Personas())
    for (int32_t r = 0; r < personas->GetRowCount(); ++r)
      if (static_cast<uint32_t>(Value(personas, r, 1)) == shard) ++held;
  if (held >= most) {
    CreateLimitMessage(most);
    return;
  }
  if (!Login_ConnectShard(shard)) return;
  if (Persona_RunCreation() == kFeExitNext) {
    // The refill has to precede the posted accept, since it selects the new persona's row and
    // makes that persona current for entering the game.
    FillPersonaRows();
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return;
  }
  FillPersonaRows();
}

// ---- The creation sequence ----

int32_t Persona_RunCreation() {
  // The creation dialog and the starter lot both stay alive through the loop, so going back and
  // forth keeps what each one shows. Returns kFeExitNext when the player confirmed the completion
  // dialog and wants to go on with the new persona.
  INet* inet = Login_Inet();
  if (!inet) return kFeBoxFailed;
  const int32_t limit = Persona_AccountLimit(inet->Persona()->GetMaxPersonaCount());
  // A full account is refused here, before the player fills in anything. With a limit of 20, the
  // twentieth persona may still be made and the next may not.
  if (limit >= 0 && inet->Persona()->GetPersonaList()->Count() >= limit) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Text("kTxtFailureTooManyPersonas"), limit), TextOf("kTxtCaldrevo"));
    return kFeBoxFailed;
  }
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page) return kFeBoxFailed;
  GUI* create = GCreateWidget(kDialogFile, "PersonaCreate", "VPersonaCreateDlg", page);
  int32_t r = create ? RunDialog(create, "PersonaCreate") : kFeBoxFailed;
  if (r != kFeBoxFirst) {
    if (create) GDestroyWidget(create);
    return r;
  }
  GUI* starter = GCreateWidget(kDialogFile, "StarterCar", "GDialog", page);
  if (!starter) {
    GDestroyWidget(create);
    return kFeBoxFailed;
  }
  for (;;) {
    Login_EnableAnims(0);
    r = RunDialog(starter, "StarterCar");
    Login_EnableAnims(0);
    // The starter lot leaves the chosen car and its paint in the local player's car reference.
    if (r == kFeBoxFirst && GmeSetup_LocalPlayer().car.vehicleId == 0) r = kFeBoxFailed;
    if (r != kFeBoxFirst) {
      // Backing out of the lot returns to the creation dialog. Accepting that leads to the lot
      // again; its other results end the creation with that result.
      r = RunDialog(create, "PersonaCreate");
      if (r == kFeBoxFirst) continue;
      break;
    }
    const tCarRef chosen = GmeSetup_LocalPlayer().car;
    // Takes over the vehicle and its skin alone. Assigning the whole reference would replace the
    // driver and colours chosen in the creation dialog.
    gNewRecord.car.SetVehicle(chosen.vehicleId);
    gNewRecord.car.skinId = chosen.skinId;
    // The price is what the lot shows.
    gNewPrice = 0;
    // Joins the digits of the displayed text and skips everything else, so "$12,500" gives 12500.
    // A missing text leaves 0. Digits after a decimal point would be joined as well, so the lot
    // must show whole amounts.
    GUI* lotParts = starter->FindChild("<STARTCAR>");
    if (GUI* price = lotParts ? lotParts->FindChild("<PRICE>") : nullptr) {
      for (const char* p = price->GetText().GetText(); p && *p; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) gNewPrice = gNewPrice * 10 + static_cast<uint32_t>(*p - '0');
    }
    r = FeMessageBoxById(kFeBoxCancel, Text("kTxtCreatingPersona"), Text("kTxtCaldrevo"), CreatingWait);
    // A failed or cancelled creation reopens the lot; the entries in gNewRecord are kept for the
    // next attempt.
    if (r != kFeBoxFirst) continue;
    const uint32_t shard = Login_Sink() ? Login_Sink()->shardId : 0;
    TQNPersonaRecord found{};
    if (inet->Persona()->FindPersonaByName(gNewRecord.name, shard, &found)) {
      // The whole new record becomes the local player, with the id the service gave it, so the
      // select dialog's refill finds and selects this persona.
      tPlayerSlot slot = gNewRecord;
      slot.personaId = found.gameUserId;
      GmeSetup_SetLocalPlayer(slot);
      gSelectedShard = shard;
    }
    GUI* lotWidget = starter->FindChild("<STARTCAR>");
    // The car's name as the lot lists it.
    GUI* cars = lotWidget ? lotWidget->FindChild("<CARS>") : nullptr;
    const GListItem* row = nullptr;
    if (cars && cars->IsA("GListBox")) {
      auto* list = static_cast<GListBox*>(cars);
      row = list->GetCurSel() >= 0 ? list->GetItem(list->GetCurSel(), 0) : nullptr;
    }
    GUI* priceText = lotWidget ? lotWidget->FindChild("<PRICE>") : nullptr;
    const std::string name = row && row->mText.GetText() ? row->mText.GetText() : "???";
    const std::string price = priceText && priceText->GetText().GetText() ? priceText->GetText().GetText() : "???";
    GUI* complete = GCreateWidget(kDialogFile, "CreationComplete", "GDialog", page);
    if (complete) {
      if (GUI* text = complete->FindChild("<TEXT>"))
        text->SetText(FeFormatTextById(Text("kTxtCreationComplete"), name.c_str(), price.c_str()));
      r = RunDialog(complete, "CreationComplete");
      // Just the completion dialog's first answer becomes kFeExitNext. If that dialog can't be
      // made, r stays kFeBoxFirst and the caller merely refills its list.
      if (r == kFeBoxFirst) r = kFeExitNext;
      GDestroyWidget(complete);
    }
    break;
  }
  GDestroyWidget(starter);
  GDestroyWidget(create);
  return r;
}

// ---- VPersonaCreateDlg ----

int VPersonaCreateDlg::IsA(const char* name) const {
  if (name && std::strcmp(name, "VPersonaCreateDlg") == 0) return 1;
  return GDialog::IsA(name);
}

int VPersonaCreateDlg::InitParts() {
  const int r = GDialog::InitParts();
  // The filters judge single characters as they are typed; length limits are set in Fill, and
  // trimming and the empty-name check come in OnExit.
  if (GUI* name = FindChild("<NAME>")) name->AddHandler(EEVENT_FILTERCHAR, NameFilterHook);
  if (GUI* plate = FindChild("<PLATETEXT>")) plate->AddHandler(EEVENT_FILTERCHAR, PlateFilterHook);
  return r;
}

void VPersonaCreateDlg::Open() {
  GDialog::Open();
  Fill();
}

namespace {

// Gives null for a missing child or one of another class; SelectValue, FillColours and FillDesigns
// accept that null.
GComboBox* Combo(GUI* dialog, const char* name) {
  GUI* w = dialog->FindChild(name);
  return w && w->IsA("GComboBox") ? static_cast<GComboBox*>(w) : nullptr;
}

using tColourCount = int32_t (*)();
using tColourName = GString (*)(int32_t);
using tColour = uint32_t (*)(int32_t);

// Each row's data is the colour value itself, not its index, so it can be compared with and stored
// in driverColours directly.
void FillColours(GComboBox* box, tColourCount count, tColourName name, tColour colour) {
  if (!box) return;
  box->ResetContent();
  for (int32_t i = 0; i < count(); ++i) box->AddString(name(i), static_cast<intptr_t>(colour(i)), 0);
}

void FillDesigns(GComboBox* box, int32_t region) {
  if (!box) return;
  box->ResetContent();
  for (int32_t d = 0; d < Plates_CountDesigns(region); ++d) {
    // A design without a text is numbered from 1 for display, so design 0 reads "Design 1", while
    // the row's data stays 0.
    const int32_t id = Plates_RegionTextId(region, d);
    box->AddString(id ? FeTextById(id) : FeFormatString("Design %d", static_cast<int>(d + 1)), d, 0);
  }
}

// The avatar in its camera and the plate show the look and the plate as they are chosen.
void ShowLook(GUI* dialog) {
  const tPlayerSlot& rec = gNewRecord;
  if (GUI* camera = dialog->FindChild("<AVATAR>"))
    for (uint32_t i = 0; i < camera->GetChildCount(); ++i)
      if (GUI* child = camera->GetChild(i, GORDER_ID); child && child->IsA("VAvatar")) {
        // The figure stands still in its first pose: the dialog changes only when the player does.
        static_cast<VAvatar*>(child)->mAnimState |= VAnim::kAnimPaused;
        static_cast<VAvatar*>(child)->SetFromCarRef(rec.car);
      }
  if (GUI* plate = dialog->FindChild("<IPLATE>"); plate && plate->IsA("VPlateImage")) {
    // One byte longer than the seven copied, so the last zero ends a plate that uses all seven
    // characters.
    char text[8] = {};
    std::memcpy(text, rec.plate, kPlateMax);
    static_cast<VPlateImage*>(plate)->SetPlate(GString(text), static_cast<int32_t>(rec.plateRegion),
                                               static_cast<int32_t>(rec.plateDesign));
  }
}

}  // namespace

// Loads the controls from gNewRecord, after choosing random values if no record has been made yet.
// The region has to be settled before the designs are listed, because the number of designs
// depends on it.
void VPersonaCreateDlg::Fill() {
  tPlayerSlot& rec = gNewRecord;
  if (GUI* name = FindChild("<NAME>")) {
    name->SetText(GString(rec.name));
    if (name->IsA("GEditText")) static_cast<GEditText*>(name)->mMaxChars = kNameMax;
  }
  GComboBox* model = Combo(this, "<MODEL>");
  if (model) {
    model->ResetContent();
    for (int32_t row = 0; row < kDriverRows; ++row) model->AddString(VAvatar_GetAvatarName(row), row, 0);
  }
  if (mFirstFill && !gNewRecordMade) {
    // The remainder keeps the row within the model table: 64 gives row 4. The colours are taken
    // from the same row, so figure and colours match.
    const uint32_t pick = Login_Services().random() % kDriverRows;
    rec.car.driverIndex = pick;
    rec.car.driverColours[0] = gDriverModels[pick].skin;
    rec.car.driverColours[1] = gDriverModels[pick].hair;
    rec.car.driverColours[2] = gDriverModels[pick].shirt;
    rec.car.driverColours[3] = gDriverModels[pick].pants;
  }
  SelectValue(model, static_cast<intptr_t>(rec.car.driverIndex));
  FillColours(Combo(this, "<HAIR>"), Quelm_HairColorCount, Quelm_HairColorName, Quelm_HairColor);
  FillColours(Combo(this, "<SKIN>"), Quelm_SkinColorCount, Quelm_SkinColorName, Quelm_SkinColor);
  FillColours(Combo(this, "<SHIRT>"), Quelm_ClothesColorCount, Quelm_ClothesColorName, Quelm_ClothesColor);
  FillColours(Combo(this, "<PANTS>"), Quelm_ClothesColorCount, Quelm_ClothesColorName, Quelm_ClothesColor);
  SelectValue(Combo(this, "<HAIR>"), static_cast<intptr_t>(rec.car.driverColours[1]));
  SelectValue(Combo(this, "<SKIN>"), static_cast<intptr_t>(rec.car.driverColours[0]));
  SelectValue(Combo(this, "<SHIRT>"), static_cast<intptr_t>(rec.car.driverColours[2]));
  SelectValue(Combo(this, "<PANTS>"), static_cast<intptr_t>(rec.car.driverColours[3]));
  if (GUI* plate = FindChild("<PLATETEXT>")) {
    char text[8] = {};
    std::memcpy(text, rec.plate, kPlateMax);
    plate->SetText(GString(text));
    if (plate->IsA("GEditText")) static_cast<GEditText*>(plate)->mMaxChars = kPlateMax;
  }
  GComboBox* region = Combo(this, "<REGION>");
  if (region) {
    region->ResetContent();
    for (int32_t g = 0; g < Plates_CountRegions(); ++g) {
      const int32_t id = Plates_GroupTextId(g);
      region->AddString(id ? FeTextById(id) : FeFormatString("Region %d", static_cast<int>(g + 1)), g, 0);
    }
  }
  if (mFirstFill && !gNewRecordMade && Plates_CountRegions() > 0)
    rec.plateRegion = Login_Services().random() % static_cast<uint32_t>(Plates_CountRegions());
  // When the stored region isn't listed the box shows row 0, so the record is set to 0 before its
  // designs are counted and filled.
  if (!SelectValue(region, static_cast<intptr_t>(rec.plateRegion))) rec.plateRegion = 0;
  GComboBox* locale = Combo(this, "<LOCALE>");
  FillDesigns(locale, static_cast<int32_t>(rec.plateRegion));
  const int32_t designs = Plates_CountDesigns(static_cast<int32_t>(rec.plateRegion));
  if (mFirstFill && !gNewRecordMade && designs > 0) rec.plateDesign = Login_Services().random() % static_cast<uint32_t>(designs);
  if (!SelectValue(locale, static_cast<intptr_t>(rec.plateDesign))) rec.plateDesign = 0;
  ModelChanged();
  PlateChanged();
  // Both flags change at the very end, because the random choices above depend on their old
  // values.
  mFirstFill = false;
  gNewRecordMade = true;
}

// Takes the chosen model and, until the player has picked a colour, that model's own colours.
// After a pick the colours stay when the model changes.
void VPersonaCreateDlg::ModelChanged() {
  tPlayerSlot& rec = gNewRecord;
  if (GComboBox* model = Combo(this, "<MODEL>"); model && model->mCurSel >= 0)
    rec.car.driverIndex = static_cast<uint32_t>(ComboValue(model));
  // The index is checked before it is used on gDriverModels, as the record may hold a value that
  // didn't come from the list.
  if (mColoursUntouched && rec.car.driverIndex < static_cast<uint32_t>(kDriverRows)) {
    const tDriverModel& m = gDriverModels[rec.car.driverIndex];
    rec.car.driverColours[0] = m.skin;
    rec.car.driverColours[1] = m.hair;
    rec.car.driverColours[2] = m.shirt;
    rec.car.driverColours[3] = m.pants;
  }
  SelectValue(Combo(this, "<HAIR>"), static_cast<intptr_t>(rec.car.driverColours[1]));
  SelectValue(Combo(this, "<SKIN>"), static_cast<intptr_t>(rec.car.driverColours[0]));
  SelectValue(Combo(this, "<SHIRT>"), static_cast<intptr_t>(rec.car.driverColours[2]));
  SelectValue(Combo(this, "<PANTS>"), static_cast<intptr_t>(rec.car.driverColours[3]));
  ShowLook(this);
}

void VPersonaCreateDlg::ColourChanged() {
  tPlayerSlot& rec = gNewRecord;
  // Ties each box to its slot in driverColours, where skin is 0 and hair 1, so the order of the
  // boxes doesn't matter.
  struct {
    const char* name;
    uint32_t* colour;
  } const parts[] = {{"<HAIR>", &rec.car.driverColours[1]},
                     {"<SKIN>", &rec.car.driverColours[0]},
                     {"<SHIRT>", &rec.car.driverColours[2]},
                     {"<PANTS>", &rec.car.driverColours[3]}};
  for (const auto& part : parts) {
    GComboBox* box = Combo(this, part.name);
    if (!box || box->mCurSel < 0) continue;
    const uint32_t picked = static_cast<uint32_t>(ComboValue(box));
    // Only a value that differs counts as a pick. Choosing the colour already in use leaves
    // mColoursUntouched set, and the model still decides the colours.
    if (picked != *part.colour) {
      *part.colour = picked;
      mColoursUntouched = false;
    }
  }
  ShowLook(this);
}

void VPersonaCreateDlg::PlateChanged() {
  tPlayerSlot& rec = gNewRecord;
  if (GUI* plate = FindChild("<PLATETEXT>")) {
    // Clears the whole field first, so nothing of a longer earlier plate remains behind the new
    // text.
    std::memset(rec.plate, 0, sizeof rec.plate);
    std::strncpy(rec.plate, Str(plate->GetText()).c_str(), kPlateMax);
  }
  GComboBox* region = Combo(this, "<REGION>");
  GComboBox* locale = Combo(this, "<LOCALE>");
  const uint32_t chosenRegion = region && region->mCurSel >= 0 ? static_cast<uint32_t>(ComboValue(region)) : 0;
  // Design numbers belong to a region, so a new region refills the list and starts at its first
  // design: going from region 0, design 4 to region 2 ends at design 0.
  if (chosenRegion != rec.plateRegion) {
    rec.plateDesign = 0;
    FillDesigns(locale, static_cast<int32_t>(chosenRegion));
    if (locale) locale->SetCurSel(0);
  }
  rec.plateRegion = chosenRegion;
  // Read after the possible refill above, so the value comes from the list of the region now
  // chosen.
  rec.plateDesign = locale && locale->mCurSel >= 0 ? static_cast<uint32_t>(ComboValue(locale)) : 0;
  ShowLook(this);
}

// Routes by the child's name: model, colour and plate controls each update their part of
// gNewRecord and redraw the look. The base class still receives every event afterwards.
void VPersonaCreateDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const std::string name = child ? Str(child->mName) : "";
  if (type == CBEVENT_SELCHANGED && name == "<MODEL>") ModelChanged();
  else if (type == CBEVENT_SELCHANGED && (name == "<HAIR>" || name == "<SKIN>" || name == "<SHIRT>" || name == "<PANTS>"))
    ColourChanged();
  else if ((type == EEVENT_CHANGE && name == "<PLATETEXT>") ||
           (type == CBEVENT_SELCHANGED && (name == "<REGION>" || name == "<LOCALE>")))
    PlateChanged();
  GDialog::OnChildNotify(child, type, a, b);
}

// Checks the name when the dialog is accepted; other results go straight to the base. Returning 0
// keeps the dialog open so the name can be corrected.
int VPersonaCreateDlg::OnExit(int32_t result, GUI* sender) {
  if (result != kFeBoxFirst) return GDialog::OnExit(result, sender);
  GUI* field = FindChild("<NAME>");
  std::string name = field ? Str(field->GetText()) : "";
  const size_t first = name.find_first_not_of(' ');
  // Trims spaces at both ends: "  Al Bo " has its first letter at 2 and its last at 6, so 5
  // characters remain. The npos case is handled apart because substr would throw on it.
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (field) field->SetText(GString(name.c_str()));
  if (name.empty()) {
    ShowBox("kTxtYouMustTypeInAName", "kTxtCaldrevo");
    if (field) field->SetFocus();
    return 0;
  }
  // strncpy writes no terminator after a name of ten characters, so the field must be longer than
  // that and zeroed first.
  std::memset(gNewRecord.name, 0, sizeof gNewRecord.name);
  std::strncpy(gNewRecord.name, name.c_str(), kNameMax);
  // The name must be in gNewRecord by now, as ValidateNameWait reads it there. A taken name gets a
  // message, while kFeBoxSecond returns to the dialog without one.
  const int32_t r = FeMessageBoxById(kFeBoxCancel, Text("kTxtValidatingPersonaName"), Text("kTxtCaldrevo"), ValidateNameWait);
  if (r == kFeBoxFirst) return GDialog::OnExit(result, sender);
  if (r == kFeBoxFailed) FeMessageBox(kFeBoxOk, FeOnlineErrorText(-3), TextOf("kTxtCaldrevo"));
  return 0;
}

