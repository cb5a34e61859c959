/*
 * Turns the stored race records into the texts, lists and buttons of the results overlay.
 * SimGUI_FillResults shows the overlay and hands its children to FillElement, which picks a fill
 * by the widget's name and class; the flags the fills return are joined into one mask for the
 * speech hook. Fills that report the player's outcome look up the local record and stop early when
 * the server withheld the results. SimGUI_RequestRaceAgain is the way back from the screen: it
 * sends the rematch request and sets the flag that keeps the race-again button disabled at the
 * next fill.
 */
#include "race/resultsui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/speech.h"
#include "db/dbrace.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelmlists.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "race/hudopts.h"
#include "race/racerules.h"
#include "race/replay.h"
#include "race/results.h"
#include "race/room.h"
#include "race/simgui.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/sim.h"
#include "shell/textsys.h"

Results_tTrial gResultsTrial;
tResultSpeech gSimResultSpeech = Speech_PlayRaceResult;

namespace {

// The place itself is added and places count from 1, so first place reads text 2035 and second
// place 2036.
constexpr int kTextFirstPlace = 2034;  // + place
constexpr int kTextAborted = 2102;
constexpr int kTxtDisqualified = 515;
constexpr int kTxtRaceAgain = 1492;
constexpr int kTxtNextRound = 2516;
constexpr int kTxtOverallWinner = 2496;
constexpr int kTxtDragRoundsNN = 2497;
constexpr int kTxtRequestingNextRnd = 2494;
constexpr int kTxtRequestingRaceAgain = 2495;

// Gives 0 when no rules object is set, which the callers read as no: no winnings row and no
// race-again button.
int32_t Ask(int32_t query) { return gRaceRules ? gRaceRules->Query(query, nullptr) : 0; }

bool Withheld() { return SimGUI_ResultsFailed() || SimGUI_ResultsCheat(); }

// On a record with a server result the server's position wins over the one the race recorded.
int32_t Place(const Results_tRecord& r) { return r.serverResult ? r.serverPosition : r.data.position; }
bool BrokeOut(const Results_tRecord& r) { return (r.data.foulFlags & 1) != 0; }

// Five of the server's result bits go to the speech as they stand, a byte higher up.
uint32_t ServerBits(const Results_tRecord& r) { return (uint32_t{r.serverFlags} & 0x7Cu) << 24; }

// The format must hold exactly one int conversion; text past 127 characters is cut.
std::string Format(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void SetText(GUI* widget, const std::string& text) { widget->SetText(GString(text.c_str())); }

// The first name in sorted order of a racer who lost a car to the local player.
const Results_tRecord* Loser() {
  for (int n = 0; n < kResultsPerGroup; ++n) {
    const Results_tRecord* r = Results_Find(0, n, 0, 0);
    // The first index without a record ends the walk.
    if (!r) break;
    if (r->serverResult && (r->serverFlags & kAwardLostCar)) return r;
  }
  return nullptr;
}

// Builds the rows from the top with a running row number, so a line that does not apply leaves no
// gap. The list is emptied first because this fill may need fewer rows than the last. Withheld
// results leave only the notice rows, and a missing or still awaited record leaves the list empty;
// both give no flags.
uint32_t FillPlayerSummary(GListBox* list) {
  list->RemoveAll();
  if (SimGUI_WithheldRows(list)) return 0;
  const Results_tRecord* r = SimGUI_LocalRecord();
  if (!r || r->data.finishState == kFinishAwaitingServer) return 0;
  uint32_t flags = 0;
  int row = 0;
  if (BrokeOut(*r)) SimGUI_SetCell(list, row++, 0, "Lower your dial-in time or slow down to avoid breaking out. ");
  const bool online = r->serverResult != 0;
  if (Ask(kRqSimResults) && online && r->serverValue != 0) {
    SimGUI_SetCell(list, row++, 0,
                   std::string("Your Winnings: ") + FeFormatMoney(r->serverValue, 1).GetText());
    flags |= kResultWinnings;
  }
  // Offline only the break-out advice can stand above this blank row; the points below come from
  // the server.
  if (!online) {
    SimGUI_SetCell(list, row, 0, "");
    return flags;
  }
  // Despite its name, serverLevel acts here as a signed change in points: 150 reads "Points
  // Awarded: 150", -40 reads "Points Lost: 40", and 0 skips these rows and the two that tell the
  // distance to the next level and rank.
  if (r->serverLevel > 0) {
    SimGUI_SetCell(list, row++, 0, Format("Points Awarded: %d  ", r->serverLevel));
    flags |= kResultPoints;
  } else if (r->serverLevel < 0) {
    SimGUI_SetCell(list, row++, 0, Format("Points Lost: %d  ", std::abs(r->serverLevel)));
    flags |= kResultPointsLost;
  }
  if (r->serverLevel != 0) {
    if (r->serverWord2 != 0) SimGUI_SetCell(list, row++, 0, Format("Points to Next Level: %d  ", r->serverWord2));
    if (r->serverWord3 != 0) SimGUI_SetCell(list, row++, 0, Format("Points to Next Rank: %d  ", r->serverWord3));
  }
  // Bits 2 to 6 of the server's flags land on bits 26 to 30, above the highest named result flag
  // at bit 25, so the two sets cannot collide: 0x04 becomes 0x04000000.
  return flags | ServerBits(*r);
}

// Picks one sentence by precedence: withheld, no result yet, left, disqualified, car won, part
// awarded, car lost, and last the plain place. A player who won a car therefore reads about the
// car, and only the place flags tell the speech where that player finished.
uint32_t FillPlace(GUI* text) {
  if (Withheld()) {
    SetText(text, "Invalid Race.");
    return 0;
  }
  const Results_tRecord* r = SimGUI_LocalRecord();
  if (!r || r->data.finishState == kFinishAwaitingServer) {
    SetText(text, " ");
    return 0;
  }
  uint32_t flags = 0;
  std::string s;
  const int state = r->data.finishState;
  const bool online = r->serverResult != 0;
  if (state == kFinishLeft) {
    s = TextSys_Get(kTextAborted);
    flags |= kResultAborted;
  } else if (state == kFinishFouled) {
    s = TextSys_Get(kTxtDisqualified);
    flags |= kResultFouled;
  } else {
    const char* award = r->serverText[0] ? r->serverText : "car";
    if (online && r->serverTextId != 0 && (r->serverFlags & kAwardWonCar)) {
      // With a loser called Racer1 and the award text Coupe this reads "You Won Racer1's Coupe!",
      // or "You Won Cash For Racer1's Coupe!" with the cash flag, which also leaves kResultWonCar
      // unset. With neither loser nor text it reads "You Won a car!".
      s = "You Won ";
      if (r->serverFlags & kAwardCash) s += "Cash For ";
      else flags |= kResultWonCar;
      const Results_tRecord* loser = Loser();
      s += loser ? SimGUI_Name(loser) + "'s " : std::string("a ");
      s += award;
      s += "!";
    } else if (online && r->serverTextId != 0) {
      char line[128];
      std::snprintf(line, sizeof line, "Part Awarded: %s!", r->serverText);
      s = line;
      flags |= kResultPart;
    } else if (online && (r->serverFlags & kAwardLostCar)) {
      s = "You lost your car!";
      flags |= kResultLostCar;
    } else {
      const int place = Place(*r);
      const int cars = gResults[0].count;
      // Breaking out replaces the cheer whatever the place and raises the same flag as a
      // disqualification, yet the sentence still goes on to name the place.
      if (BrokeOut(*r)) {
        s = "You broke out. ";
        flags |= kResultFouled;
      } else if (place == 1) {
        s = "CONGRATULATIONS! ";
      } else if (cars > 1 && place == cars) {
        s = "Too bad. ";
      }
      s += "You placed ";
      s += TextSys_Get(kTextFirstPlace + place);
    }
    // The tests are independent, so flags combine: second of two cars gives kResultSecond and
    // kResultLast, 0xA together. Left and disqualified records took another branch and get no
    // place flags.
    if (online) {
      const int place = Place(*r);
      if (place == 1) flags |= kResultFirst;
      if (place == 2) flags |= kResultSecond;
      if (place == 3) flags |= kResultThird;
      if (place == gResults[0].count) flags |= kResultLast;
    }
  }
  SetText(text, s);
  return flags;
}

// The record whose level or rank rose: online, with points awarded or lost.
const Results_tRecord* Promoted() {
  const Results_tRecord* r = SimGUI_LocalRecord();
  // This only establishes that points changed; LevelRose and RankRose decide whether anything was
  // gained by it.
  if (!r || r->data.finishState == kFinishAwaitingServer || !r->serverResult || r->serverLevel == 0) return nullptr;
  return r;
}
// Bytes 0 and 1 are compared as the level before and after, bytes 2 and 3 as the rank. Going from
// 4 to 5 reads "Level 5 Reached!"; an equal or lower value does not count.
bool LevelRose(const Results_tRecord& r) { return r.serverLevelBytes[1] > r.serverLevelBytes[0]; }
bool RankRose(const Results_tRecord& r) { return r.serverLevelBytes[3] > r.serverLevelBytes[2]; }

// Level and rank can rise in the same race, so both texts share one line, while the bonus raises a
// flag without any text. With no promotion the empty string wipes what an earlier fill wrote.
uint32_t FillPromotion(GUI* text) {
  if (Withheld()) return 0;
  uint32_t flags = 0;
  std::string s;
  if (const Results_tRecord* r = Promoted()) {
    if (LevelRose(*r)) {
      s += Format("Level %d Reached! ", r->serverLevelBytes[1]);
      flags |= kResultLevel;
    }
    if (r->serverFlags & kAwardBonus) flags |= kResultBonus;
    if (RankRose(*r)) {
      // The name is tested before use because adding a null pointer to a std::string is undefined.
      const char* rank = Quelm_RankName(r->serverLevelBytes[3]);
      s += std::string("New Rank: ") + (rank ? rank : "");
      flags |= kResultRank;
    }
  }
  SetText(text, s);
  return flags;
}

void FillSalary(GUI* text) {
  if (Withheld()) return;
  const Results_tRecord* r = Promoted();
  SetText(text, r && LevelRose(*r) ? "Congratulations on your new salary. Check it out next payday." : "");
}

// Stays blank until the contest is decided. Rounds are indexed from 0, so after three rounds the
// winner is asked for with index 2. The answer is a car index: it finds the name, and comparing it
// with the local car chooses which of the two winner flags is returned.
uint32_t FillWinner(GUI* text) {
  if (Withheld()) return 0;
  const int rounds = Results_ContestRounds();
  if (rounds <= 0 || !Results_ContestDecided()) {
    SetText(text, " ");
    return 0;
  }
  const int32_t winner = Results_ContestWinner(rounds - 1);
  SetText(text, std::string(TextSys_Get(kTxtOverallWinner)) + SimGUI_Name(Results_FindByCarIndex(0, winner)));
  return winner == static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar)) ? kResultOverallWinner : kResultOtherWinner;
}

void FillRoundText(GUI* text) {
  const int32_t total = static_cast<int32_t>(GmeSetup_Get32(kRsRounds));
  text->SetText(FeFormatTextById(kTxtDragRoundsNN, Results_ContestRounds(), total));
}

void FillTitle(GUI* base) {
  GUI* title = base->FindChild("<TITLE>");
  if (!title || !title->IsA("GText")) return;
  const char* name = FeScreens().lobbyGetName(GmeSetup_Get32(kRsLobbyId));
  // A null and an empty lobby name both fall back to the general title.
  SetText(title, name && *name ? std::string(name) + " Results" : std::string("Race Results"));
}

// The race-again button goes as soon as someone leaves the race room: a rematch needs everyone.
int RaceAgainIdle(GUI* button, int32_t, GEventParam, GEventParam) {
  if (!GmeSetup_IsOnline()) return 0;
  // Any difference in the count hides the button, a higher one included. This handler does not
  // show it again; that waits for the next FillRaceAgain.
  if (Online_RaceRoomServer()->userList.Count() != gResults[0].count) {
    button->Enable(0);
    button->Show(0);
  }
  return 0;
}

// Offers the button only over the replay of an online race whose results stand, and only when the
// rules answer 1 (race again) or 2 (next round). Once a request is out the button stays visible
// but disabled.
void FillRaceAgain(GUI* button) {
  button->AddHandler(GEVENT_IDLE, RaceAgainIdle);
  const bool results = gReplayRace && Replay_WasOnline() && !Withheld();
  const int32_t kind = results ? Ask(kRqRaceAgain) : 0;
  if (kind == 1 || kind == 2) {
    button->Enable(gSimRaceAgainRequested ? 0 : 1);
    button->Show(1);
    button->SetText(FeTextById(kind == 1 ? kTxtRaceAgain : kTxtNextRound));
  } else {
    button->Enable(0);
    button->Show(0);
  }
}

using tListFill = uint32_t (*)(GListBox*);
struct tListElement {
  const char* name;
  tListFill fill;
};
// The match is exact, including case. A list box whose name is not in this table is left untouched
// and adds no flags.
const tListElement kLists[] = {
    {"<PLAYERSUMMARY>", FillPlayerSummary},
    {"<TABLEDRAG>", SimGUI_FillDragTable},
    {"<TRIALSUMMARY>", SimGUI_FillTrialSummary},
    {"<TABLERACER>", SimGUI_FillRaceTable},
    {"<TABLELEADER>", SimGUI_FillLeaderBoard},
    {"<TABLEROUNDWINNER>", SimGUI_FillRoundWinners},
    {"<TABLEPERFORMANCE>", SimGUI_FillPerformanceTable},
    {"<CLUBSUMMARY>", SimGUI_FillClubSummary},
    {"<TABLECLUBRACE>", SimGUI_FillClubRaceTable},
    {"<TABLECLUBSTANDINGS>", SimGUI_FillClubStandings},
};

// A null name is turned away before a std::string is built from it. Apart from <BASERR>, which is
// matched by name alone, the class is checked before the name, so the cast to GListBox is only
// reached for a real list box. Fills that gather no flags end in a return of 0.
uint32_t FillElement(GUI* child) {
  const char* name = child->mName.GetText();
  if (!name) return 0;
  const std::string n = name;
  if (n == "<BASERR>") {
    FillTitle(child);
    return 0;
  }
  if (child->IsA("GListBox")) {
    for (const tListElement& e : kLists)
      if (n == e.name) return e.fill(static_cast<GListBox*>(child));
    return 0;
  }
  if (child->IsA("GButton")) {
    if (n == "<RACEAGAIN>") FillRaceAgain(child);
    return 0;
  }
  if (!child->IsA("GText")) return 0;
  if (n == "<PLACE>") return FillPlace(child);
  if (n == "<PROMOTION>") return FillPromotion(child);
  if (n == "<NEWLEVELSALARY>") FillSalary(child);
  if (n == "<WINNERTEXT>") return FillWinner(child);
  if (n == "<ROUNDRESULTTEXT>") FillRoundText(child);
  return 0;
}

// The low sixteen bits of b are the first index given to GetItem and the high sixteen the second,
// so 0x00020005 asks for 5 and 2. A missing item gives 0, the same value SimGUI_SetCell stores
// when no colour is passed.
int ColourOf(GUI* widget, int32_t, GEventParam, GEventParam b) {
  auto* list = static_cast<GListBox*>(widget);
  const auto cell = static_cast<uint32_t>(b);
  const GListItem* item = list->GetItem(static_cast<int32_t>(cell & 0xFFFF), static_cast<int32_t>(cell >> 16));
  return item ? static_cast<int>(static_cast<uint32_t>(item->mData)) : 0;
}

}  // namespace

bool SimGUI_ResultsFailed() { return Results_ServerFlag(1); }
bool SimGUI_ResultsCheat() { return Results_ServerFlag(2); }

// Gives null when no record carries the local car's index, so callers must test the result.
Results_tRecord* SimGUI_LocalRecord() {
  const auto own = static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
  for (int n = 0; n < kResultsPerGroup; ++n) {
    Results_tRecord* r = Results_Find(0, n, 0, 0);
    if (!r) break;
    if (r->carIndex == own) return r;
  }
  return nullptr;
}

// The speed is scaled to km/h or mph by the player's units: 50 m/s gives "180" or "112". The
// minimum field width pads short numbers on the left, so 10 m/s in metric gives " 36".
std::string SimGUI_SpeedText(float speed, bool decimals, bool withUnit) {
  const bool metric = gGameOptions.hud.units == 1;
  char text[64];
  std::snprintf(text, sizeof text, decimals ? "%5.2f" : "%3.0f", speed * (metric ? 3.6f : 2.23699f));
  std::string s = text;
  if (withUnit) s += std::string(" ") + TextSys_Get(metric ? 1613 : 1614);
  return s;
}

// Tests the finish state before the place, as FillPlace does, so a car that left or was
// disqualified shows no ordinal.
std::string SimGUI_PlaceText(const Results_tRecord* r) {
  if (!r) return "";
  if (r->data.finishState == kFinishLeft) return TextSys_Get(kTextAborted);
  if (r->data.finishState == kFinishFouled) return TextSys_Get(kTxtDisqualified);
  return TextSys_Get(kTextFirstPlace + Place(*r));
}

// The colour is only stored here; a list must also go through SimGUI_UseColours, whose handler
// reads it back from the item.
void SimGUI_SetCell(GListBox* list, int row, int column, const std::string& text, uint32_t colour) {
  GListItem item(text.c_str(), static_cast<intptr_t>(colour));
  list->SetItem(item, row, column);
}

void SimGUI_UseColours(GListBox* list) {
  list->mListStyle |= LS_OWNERDRAW;
  list->AddHandler(LEVENT_GETCOLOR, ColourOf);
}

// Null text becomes an empty string, since a std::string cannot be built from a null pointer.
std::string SimGUI_Time(int32_t ticks) {
  const GString text = FeFormatRaceTime(ticks, 2);
  return text.GetText() ? text.GetText() : "";
}

// Names are cut to 15 characters, in the tables and in the overlay's sentences alike.
std::string SimGUI_Name(const Results_tRecord* record) {
  char name[64];
  Results_PlayerName(record, name);
  return std::string(name).substr(0, 15);
}

// Writes from row 0 without clearing, so the caller empties the list first. If both states hold,
// only the failure rows appear. True tells the caller to add no rows of its own.
bool SimGUI_WithheldRows(GListBox* list) {
  if (SimGUI_ResultsFailed()) {
    SimGUI_SetCell(list, 0, 0, "No results have been recorded for this race. ");
    SimGUI_SetCell(list, 1, 0, "There were errors in reporting the scores for this race. ");
    SimGUI_SetCell(list, 2, 0, "Check the QLM website for information about QLM server downtimes. ");
    return true;
  }
  if (SimGUI_ResultsCheat()) {
    SimGUI_SetCell(list, 0, 0, "No results have been recorded for this race due to possible cheat violations. ");
    SimGUI_SetCell(list, 1, 0, "This race will be investigated by the QLM Security Team. ");
    return true;
  }
  return false;
}

// When the race was not online nothing is filled or spoken, and the function returns before the
// log line.
void SimGUI_FillResults(int withSpeech) {
  if (!Replay_WasOnline()) {
    gSimOverlayMinimized = 1;
    SimGUI_SetPanel(true, "<OVERLAY>", &gSimOverlayShown);
    return;
  }
  if (gSimInterface && Sim_IsInRace()) {
    GUI* overlay = gSimInterface->FindChild("<OVERLAY>");
    if (overlay) {
      overlay->Enable(1);
      overlay->Show(1);
      gSimOverlayShown = 1;
      // Flags are gathered over every child before the speech runs, so it gets the whole outcome
      // in a single call.
      uint32_t flags = 0;
      for (uint32_t i = 0; i < overlay->GetChildCount(); ++i)
        if (GUI* child = overlay->GetChild(i, 0)) flags |= FillElement(child);
      if (withSpeech && gSimResultSpeech) gSimResultSpeech(flags);
    }
  }
  // The shown flag is passed by address, so the log test below reads its value after this call,
  // not simply the 1 set above.
  if (gSimOverlayMinimized) SimGUI_SetPanel(true, "<OVERLAY>", &gSimOverlayShown);
  // Scripts and tests that drive the client wait for this line before they press its buttons.
  if (gSimOverlayShown) KrvPc_LogLine("The race results are up");
}

// Offline, or when kRsOnline is 1 and the room is not usable, the request is just a local race
// event. Otherwise it goes to the database by race id and is announced in chat.
void SimGUI_RequestRaceAgain() {
  const bool online = GmeSetup_IsOnline() != 0;
  if (!online || (GmeSetup_Get32(kRsOnline) == 1 && !SimGUI_RoomUsable())) {
    SimGUI_PostRaceEvent(kRaceEventRaceAgain);
    return;
  }
  DbRaceAgain(static_cast<uint32_t>(GmeSetup_RaceId()));
  // Copied into a local string because data() then gives Chat_Send a writable buffer that is not
  // the text table's own.
  std::string text = TextSys_Get(Ask(kRqRaceAgain) == 2 ? kTxtRequestingNextRnd : kTxtRequestingRaceAgain);
  Chat_Send(0, text.data(), nullptr, nullptr);
  gSimRaceAgainRequested = 1;
}
