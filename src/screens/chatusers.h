// The players of the room the page chats in, beside the chat box: name and level per row, kept in
// step with the room's user list on every tick, with buttons and a context menu for what can be
// done with the selected player (whisper, mute, profile, car, trade or boot, buddy, club, mail)
// and the list's order. Main thread only.
#pragma once
#include <cstdint>

#include "frontend/vwidgets.h"
#include <string>

#include "host/cq.h"
#include "online/lobbyuser.h"


// Commands of the list's menu and buttons (the menu items' data words).
enum : int32_t {
  kUsersTrade = 1,
  kUsersInfo = 2,
  kUsersMute = 3,
  kUsersBoot = 4,
  kUsersViewCar = 5,
  kUsersAddBuddy = 6,
  kUsersInviteToClub = 7,
  kUsersSendMail = 8,
  kUsersByName = 9,
  kUsersByLevel = 10,
  kUsersUnsorted = 11,
};
// Row colours.
constexpr uint32_t kUsersReadyColour = 0xFF00FF00u;
constexpr uint32_t kUsersAwayColour = 0xFFFF0000u;
constexpr uint32_t kUsersMutedColour = 0xFF7F7F7Fu;
constexpr int32_t kUsersMaxRows = 200;  // adding stops once the list holds more

// The 57-byte status record a user carries in its user data, as the list reads it.
struct tPlayerStatusView {
  uint32_t location = 0;  // the lobby id or the chat channel index (byte 36)
  uint8_t flags = 0;      // byte 44: 1 in a lobby or race room, 2 away from its page, 4 starting, 8 valid
  uint16_t level = 0;     // byte 53
};
tPlayerStatusView ChatUsers_ReadStatus(const cTQN_User& user);

// What the list reaches outside itself, unless a test puts its own in (null restores them).
struct tChannelUserServices {
  cTQN_UserList* (*users)();  // the user list of the current connection's room, null without one
  uint32_t (*ownId)();
  const char* (*ownName)();
  int (*inRaceRoom)();
  int (*inLobbyRoom)();
  int (*isHost)();
  int (*inClubChannel)();
  int (*isMuted)(const char* name);
  void (*mute)(GUI* owner, const char* name);  // asks for how long
  void (*muteForRun)(const char* name);
  void (*unmute)(const char* name);
  void (*trade)(GUI* owner, uint32_t userId);
  void (*viewPersona)(GUI* owner, uint32_t userId);
  void (*viewCar)(const cTQN_User& user);
  void (*boot)(uint32_t userId);
  void (*addBuddy)(const char* name);
  void (*inviteToClub)(uint32_t userId);
  void (*sendMail)(GUI* owner, const char* name);
  void (*notice)(const char* text);
  void (*sendStatus)();
};
void ChatUsers_SetServices(const tChannelUserServices* services);
const tChannelUserServices& ChatUsers_Services();

// The sort order of every such list, for the whole run: 0 unsorted, 1 by level, 2 by name.
extern int32_t gChatUsersSortMode;

class VChannelUserList : public VTqnUserList, public cQVisitor {
 public:
  explicit VChannelUserList(GUI* parent);
  const char* GetClassName() const override { return "VChannelUserList"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void OnAccept() override;
  void OnCancel() override;
  GColor GetItemColor(GSystem* system, int32_t row, int32_t column) override;
  void OnSelChange() override;
  cTQN_User* GetSelectedUser() override;
  virtual uint32_t GetSelectedUserId();
  int Visit(void* item, int index, int flag, void* value) override;

  void Rebuild(bool full);
  void UpdateButtons();
  // Enables the menu's items for the selected player and sets the mute item's text.
  void PrepareMenu();
  void Command(int32_t command);
  void SetMuted(const char* name, bool mute);
  void ToggleMute(GUI* button);
  void ConfirmBoot(uint32_t userId, const char* name);
  void Sort(int32_t mode);

  int32_t mGrowListBy = 250;
  uint32_t mMuteId = 0, mProfileId = 0, mCarId = 0, mTradeId = 0, mBootId = 0, mMenuId = 0;
  int32_t mTradeItem = 0, mInfoItem = 0, mMuteItem = 0, mBootItem = 0, mViewCarItem = 0, mAddBuddyItem = 0,
          mInviteItem = 0, mMailItem = 0;
  int32_t mPageKind = 0;  // 2 a race-room page, 1 a lobby page, 0 elsewhere
  bool mInitialised = false;

 private:
  bool ValidOther(uint32_t id) const;
  static bool Shown(uint32_t id);
  std::string RowName(int32_t row) const;
  uint32_t RowId(int32_t row) const;
  cTQN_User mSelected;  // a copy for GetSelectedUser
};

// Sorts level texts as numbers, ascending; equal numbers or a missing item by their texts.
int32_t ChatUsers_CompareLevel(const GListItem* a, const GListItem* b, int32_t column);
