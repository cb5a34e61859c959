/*
 * Keeps a list box in step with the game-room server's room list. Each tick checks that the client
 * is connected, sits in the LOBBY room and shows this page, and only then takes the room list's
 * changed flag and runs a refresh. The refresh copies the rooms worth listing, removes the rows of
 * rooms that left, plans appends and the row limit on ids alone, and then changes the list box to
 * match. The room id in the race-name cell's data ties a row to its room, while the selected
 * room's description is looked up by that cell's text.
 */
#include "screens/pitlist.h"

#include <cstdio>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "shell/gmesetup.h"

namespace {

// Builds the word low byte first from single bytes, so neither the field's alignment nor the
// machine's byte order matters: 2C 01 00 00 gives 300.
uint32_t Get32(const uint8_t* b, int at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }

// The limit sits in the low four bits, so it ranges from 0 to 15: 0x26 gives 6.
int Places(const cTQN_RoomRecord& room) { return room.roomData[kPdPlayers] & 15; }

// The text of a race-name cell's second line: in progress, full or nothing.
GString StateText(const cTQN_RoomRecord& room, bool* greyed) {
  const bool inProgress = room.roomData[kPdState] & 1;
  const bool full = room.userCount >= Places(room);
  *greyed = inProgress || full;
  // A running race wins over a full room, so a room that is both shows only the first text.
  if (inProgress) return Txt("kTxtRaceInProgress");
  if (full) return Txt("kTxtDB_RACE_FULL");
  return GString("");
}

GString PlayersText(const cTQN_RoomRecord& room) { return FeFormatString("%d/%d", room.userCount, Places(room)); }

// Only the first restriction that applies is shown: handicap, then power, then levels. The data is
// written for a power limit alone, so the caller must set it beforehand.
GString RestrictionText(const uint8_t* d, intptr_t* data) {
  const uint32_t power = Get32(d, kPdPowerLimit);
  const int32_t minLevel = static_cast<int32_t>(Get32(d, kPdMinLevel));
  const int32_t maxLevel = static_cast<int32_t>(Get32(d, kPdMaxLevel));
  if (d[kPdHandicap] & 1) return Txt("kTxtHandicap");
  if (power) {
    *data = static_cast<intptr_t>(power);
    return FeFormatTextById(GFindTextId("kTxtNHP"), static_cast<int32_t>(power));
  }
  // A level of 0 means no bound: 5 and 10 give "lvl 5-10", 5 and 0 give "lvl 5+", 0 and 10 give
  // "lvl 1-10".
  if (minLevel && maxLevel) return FeFormatString("lvl %d-%d", minLevel, maxLevel);
  if (minLevel) return FeFormatString("lvl %d+", minLevel);
  if (maxLevel) return FeFormatString("lvl 1-%d", maxLevel);
  return Txt("kTxtNone");
}

// Sponsored beats club, club beats pink slips, and the entry fee is shown when none of them
// applies. Only the first two write the data; otherwise it keeps the caller's value.
GString TypeText(const uint8_t* d, intptr_t* data) {
  if (const uint32_t sponsored = Get32(d, kPdSponsored)) {
    *data = static_cast<intptr_t>(sponsored);
    return Txt("kTxtSponsored");
  }
  if (const uint32_t club = Get32(d, kPdClubRace)) {
    *data = static_cast<intptr_t>(club);
    return Txt("kTxtClubRace");
  }
  if (d[kPdConditions] & 0x80) return Txt("kTxtPinkSlips");
  return FeFormatMoney(static_cast<double>(Get32(d, kPdFee)), 1);
}

}  // namespace

VPitList::VPitList(GUI* parent) : GListBox(parent), mLobbyId(GmeSetup_Get32(kRsLobbyId)) {}

int VPitList::IsA(const char* name) const {
  return name && std::strcmp(name, "VPitList") == 0 ? 1 : GListBox::IsA(name);
}

int VPitList::Load(GPropertyFile& file) {
  file.ReadInt("VPitList.mRaceNameCol", mRaceNameCol, -1);
  file.ReadInt("VPitList.mPlayersCol", mPlayersCol, -1);
  file.ReadInt("VPitList.mHostCol", mHostCol, -1);
  file.ReadInt("VPitList.mSpecialsCol", mSpecialsCol, -1);
  file.ReadInt("VPitList.mTypeCol", mTypeCol, -1);
  file.ReadInt("VPitList.mRestrictionCol", mRestrictionCol, -1);
  // A failed read drops the shape, so that none from an earlier load stays in use.
  if (!file.ReadShape("VPitList.mLockedShape", mLockedShape)) mLockedShape.Release();
  return GListBox::Load(file);
}

int VPitList::Save(GPropertyFile& file) {
  file.WriteInt("VPitList.mRaceNameCol", mRaceNameCol, -1);
  file.WriteInt("VPitList.mPlayersCol", mPlayersCol, -1);
  file.WriteInt("VPitList.mHostCol", mHostCol, -1);
  file.WriteInt("VPitList.mSpecialsCol", mSpecialsCol, -1);
  file.WriteInt("VPitList.mTypeCol", mTypeCol, -1);
  file.WriteInt("VPitList.mRestrictionCol", mRestrictionCol, -1);
  file.WriteShape("VPitList.mLockedShape", mLockedShape);
  return GListBox::Save(file);
}

int VPitList::InitParts() {
  const int r = GListBox::InitParts();
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  // A new list box has no rows, though the room list may have reported its last change long ago.
  // Raising the flag makes the first tick that passes OnTick's tests fill it.
  if (rooms && rooms->connected.load()) rooms->roomList.SetChanged();
  return r;
}

bool VPitList::Listed(const cTQN_RoomRecord& room) {
  if (room.NameEquals("LOBBY") || room.NameEquals("CTRL")) return false;
  // The version test keeps out descriptions whose fields AppendRow could misread at its fixed
  // offsets.
  return Pit_DescriptionVersionOk(room.roomData) && room.userCount > 0 && room.gameState == 4;
}

void VPitList::OnTick(int32_t elapsed) {
  GListBox::OnTick(elapsed);
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  if (!rooms) return;
  if (!rooms->connected.load()) {
    if (GetRowCount()) RemoveAll();
    return;
  }
  const cTQN_RoomRecord current = rooms->room.Record();
  if (!current.inRoom || rooms->room.connecting.load() || !current.NameEquals("LOBBY")) return;
  if (mLobbyId != GmeSetup_Get32(kRsLobbyId) || FeIsPageEnding() || !IsVisible()) return;
  // The flag is taken only after every other test has passed, so a change that arrives while the
  // page is hidden or a room is being joined is still pending later.
  if (!rooms->roomList.TakeChanged()) return;
  Refresh();
}

// Refreshes the greyed state, the tip and the player count of a row that stays. The host,
// restriction, type and password cells keep what AppendRow wrote.
void VPitList::UpdateRow(const cTQN_RoomRecord& room, int32_t row) {
  bool greyed = false;
  const GString state = StateText(room, &greyed);
  if (greyed) SetItemSelected(row, 0);
  SetItemDisabled(row, greyed);
  if (GListItem* name = GetItem(row, mRaceNameCol); name && !(name->mTipText == state)) name->mTipText = state;
  if (mPlayersCol >= 0) {
    const GString text = PlayersText(room);
    const GListItem* old = GetItem(row, mPlayersCol);
    // Most refreshes change one room: the other rows keep their cells.
    if (!old || !(old->mText == text)) {
      GListItem players(text);
      // SetItem gets a fresh item, so the old cell's data has to be carried over by hand.
      if (old) players.mData = old->mData;
      SetItem(players, row, mPlayersCol);
    }
  }
}

void VPitList::AppendRow(const cTQN_RoomRecord& room) {
  bool greyed = false;
  const GString state = StateText(room, &greyed);
  const uint8_t* d = room.roomData;
  const int32_t row = AddRow();
  if (mRaceNameCol >= 0) {
    // The zeroed buffer has one byte more than a 32-byte name, so a name that fills its field
    // still ends in a zero.
    char text[33] = {};
    std::memcpy(text, room.name, sizeof room.name);
    // The room id stored here is the key by which Refresh and OldId recognise the row later.
    GListItem name(text, static_cast<intptr_t>(room.commId));
    name.mTipText = state;
    SetItem(name, row, mRaceNameCol);
  }
  if (mPlayersCol >= 0) SetItem(GListItem(PlayersText(room)), row, mPlayersCol);
  if (mHostCol >= 0) {
    char host[13] = {};
    std::memcpy(host, d + kPdHostName, 12);
    SetItem(GListItem(host), row, mHostCol);
  }
  if (mRestrictionCol >= 0) {
    intptr_t data = 0;
    const GString text = RestrictionText(d, &data);
    SetItem(GListItem(text, data), row, mRestrictionCol);
  }
  if (mTypeCol >= 0) {
    intptr_t data = 0;
    const GString text = TypeText(d, &data);
    SetItem(GListItem(text, data), row, mTypeCol);
  }
  // The data, 1 with a password and 0 without, is what DrawCell tests before it draws the mark.
  if (mSpecialsCol >= 0) SetItem(GListItem("", d[kPdPassword] ? 1 : 0), row, mSpecialsCol);
  SetItemDisabled(row, greyed);
}

void VPitList::Refresh() {
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  if (!rooms) return;
  // The rooms as they stand, taken under the list's lock in one walk (the buffer is kept between
  // refreshes: a lobby's list is refreshed on every change of any room).
  struct Snapshot : cQVisitor {
    std::vector<cTQN_RoomRecord>* listed;
    int Visit(void* item, int, int, void*) override {
      const auto* room = static_cast<const cTQN_RoomRecord*>(item);
      if (VPitList::Listed(*room)) listed->push_back(*room);
      return 1;
    }
  } snapshot;
  mListed.clear();
  snapshot.listed = &mListed;
  rooms->roomList.Iterate(kQWalkForward, nullptr, &snapshot);
  std::unordered_map<int32_t, size_t> listed;  // room id -> its place in mListed
  listed.reserve(mListed.size());
  // emplace keeps the first entry for an id, so of two rooms with the same id the earlier one
  // updates the row.
  for (size_t i = 0; i < mListed.size(); ++i) listed.emplace(mListed[i].commId, i);
  // Rows whose room is gone (or no longer listed) go; the selection stays where it was.
  if (mRaceNameCol >= 0) {
    for (int32_t row = 0; row < GetRowCount(); ++row) {
      const GListItem* name = GetItem(row, mRaceNameCol);
      if (!name || listed.count(static_cast<int32_t>(name->mData))) continue;
      RemoveRow(row);
      // The next row has moved up into this place, so the index steps back to test it too.
      --row;
      SetCaret(GetCurSel(), 0);
    }
  }
  // The walk over the rooms: a room with a row updates it; any other is appended, the top row
  // dropped first once the list holds more than the limit. It runs first on the rows' ids alone,
  // so that a row dropped and appended again in one walk, and a room appended and dropped in it,
  // cost nothing: only the outcome is made in the list.
  struct Entry {
    int32_t id;
    bool hasId;
    int32_t original;  // the row it was before the walk; -1 appended by it
    size_t room;       // an appended row's room in mListed
  };
  const int32_t before = GetRowCount();
  std::deque<Entry> rows;
  std::unordered_map<int32_t, int32_t> present;  // room id -> rows holding it
  for (int32_t row = 0; row < before; ++row) {
    const GListItem* name = mRaceNameCol >= 0 ? GetItem(row, mRaceNameCol) : nullptr;
    rows.push_back({name ? static_cast<int32_t>(name->mData) : 0, name != nullptr, row, 0});
    if (name) ++present[static_cast<int32_t>(name->mData)];
  }
  int32_t dropped = 0;  // rows of before the walk dropped from the top
  for (size_t i = 0; i < mListed.size(); ++i) {
    const cTQN_RoomRecord& room = mListed[i];
    if (mRaceNameCol >= 0) {
      // The count falls to 0 when a room's row was dropped from the top earlier in this walk; the
      // room is then appended again.
      if (auto it = present.find(room.commId); it != present.end() && it->second > 0) continue;  // updated below
    }
    // The test comes before the push, so the list can settle at one row above the limit: with 200,
    // the 201st row is added without a drop and the next one drops the top.
    if (static_cast<int32_t>(rows.size()) > mRowLimit) {
      const Entry top = rows.front();
      rows.pop_front();
      if (top.original >= 0) ++dropped;
      if (top.hasId) --present[top.id];
    }
    rows.push_back({room.commId, mRaceNameCol >= 0, -1, i});
    if (mRaceNameCol >= 0) ++present[room.commId];
  }
  // The rows that end where they were need not be made again: the old rows from `keep` on, when
  // the outcome starts with the same rooms in the same order.
  auto sameFrom = [&](int32_t keep) {
    if (before - keep > static_cast<int32_t>(rows.size())) return false;
    for (int32_t k = 0; keep + k < before; ++k) {
      const Entry& e = rows[static_cast<size_t>(k)];
      // Old row keep + k must be outcome row k, either as the very same row or as one the walk
      // appended for the same room id.
      if (e.original >= 0 ? e.original != keep + k : !(e.hasId && OldId(keep + k) == e.id)) return false;
    }
    return true;
  };
  // At worst all dropped rows are removed. The search below finds when fewer will do: with a limit
  // of 2, rows A B C and rooms D A B C, the walk drops all three rows yet ends in A B C, so row 0
  // matches and nothing is removed.
  int32_t keep = dropped;
  if (!rows.empty() && rows.front().original < 0 && rows.front().hasId) {
    for (int32_t row = 0; row < dropped; ++row)
      if (OldId(row) == rows.front().id && sameFrom(row)) {
        keep = row;
        break;
      }
  }
  for (int32_t i = 0; i < keep; ++i) RemoveRow(0);
  const size_t kept = static_cast<size_t>(before - keep);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Entry& e = rows[i];
    // Entries from `kept` on were all appended by the walk, so their room index is valid.
    // AppendRow adds at the end, so they must be made in ascending order.
    if (i >= kept) {
      AppendRow(mListed[e.room]);
    } else if (e.original < 0) {
      UpdateRow(mListed[e.room], static_cast<int32_t>(i));
    } else if (const auto found = e.hasId ? listed.find(e.id) : listed.end(); found != listed.end()) {
      UpdateRow(mListed[found->second], static_cast<int32_t>(i));
    }
  }
}

int32_t VPitList::OldId(int32_t row) const {
  const GListItem* name = mRaceNameCol >= 0 ? GetItem(row, mRaceNameCol) : nullptr;
  return name ? static_cast<int32_t>(name->mData) : INT32_MIN;
}

void VPitList::DrawCell(GSystem* system, int32_t row, int32_t column) {
  if (column != mSpecialsCol || mSpecialsCol < 0) {
    GListBox::DrawCell(system, row, column);
    return;
  }
  const GListItem* item = GetItem(row, column);
  GUI* part = GetColumnWidget(column);
  if (!item || !item->mData || !part || !mLockedShape.GetHandle() || row >= GetRowCount()) return;
  const GRect origin = system->GetOrigin();
  GRect rect = part->mBounds;
  rect.left += origin.left + mScrollPos.x;
  rect.top += origin.top + mScrollPos.y;
  const GColor white(0xffffffffu);
  system->DrawShape(mLockedShape.GetHandle(), rect, &white, 0);
}


// The room is looked up anew in the room list, so one that closed since the last refresh gives
// false. The version is tested on the copy, so `out` may be written even when the result is false.
bool VPitList::GetSelectedDescription(uint8_t out[kPitDescriptionSize]) const {
  const GString name = SelectedRoomName();
  if (!name.GetText() || !*name.GetText()) return false;
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  cTQN_RoomRecord room;
  if (!rooms || !rooms->roomList.FindByName(name.GetText(), &room)) return false;
  std::memcpy(out, room.roomData, kPitDescriptionSize);
  return Pit_DescriptionVersionOk(out) != 0;
}

GString VPitList::SelectedRoomName() const {
  const int32_t row = GetCurSel();
  const GListItem* name = row >= 0 && mRaceNameCol >= 0 ? GetItem(row, mRaceNameCol) : nullptr;
  return name ? name->mText : GString("");
}

GREGISTER_CLASS(VPitList, "VPitList", "GListBox");
