// The club a persona belongs to: the "Clubs" dialog (name, description, members page, the
// member's position and salary, and the buttons each rank may use: editing the description,
// inviting, writing to every member, leaving or handing the club over), and the member profile
// ("ClubProfile") opened from the members page, from which a captain or officer promotes, demotes
// or ejects. Every change is one database request waited for under a box; the club, persona and
// tunables caches hold what is shown.
#pragma once
#include <cstdint>
#include <string>

#include "db/dbstatus.h"
#include "gui/gdialog.h"

struct DbClubInfo;

// Ranks in a club: a lower number outranks a higher one; anything else is no member.
enum : int32_t { kClubCaptain = 1, kClubOfficer = 2, kClubMember = 3, kClubInvitee = 4 };

// Events of the club screens.
enum : int32_t {
  kClubEventChanged = 109,      // the club cache's broadcast: value the sender, object the club id
  kClubEventViewMember = 117,   // value: a persona id clicked on the members page
  kClubEventLocation = 118,     // value: the persona id asked about, object: its location code
};

// What a typed text may hold in its record.
constexpr uint32_t kClubNameMax = 32;
constexpr uint32_t kClubDescriptionMax = 480;
constexpr uint32_t kClubSubjectMax = 100;
constexpr uint32_t kClubBodyMax = 1024;
constexpr uint32_t kClubInviteNameMax = 11;

// The persona record's fields the club screens read, by their offsets in the 196-byte record.
constexpr size_t kClubPersonaSize = 196;
constexpr size_t kClubPrId = 2, kClubPrName = 6, kClubPrPlateWord = 57, kClubPrPlateText = 59,
                 kClubPrInsurance = 91, kClubPrLevel = 121, kClubPrRank = 125, kClubPrClub = 149,
                 kClubPrAcceptsInvites = 169, kClubPrLook = 170;

// Runs the "Clubs" dialog of the player's club under the current page: 2 after the player left
// the club (or handed it over), 7 when the club could not be loaded or the dialog made, else the
// dialog's cancel result.
int Club_OpenDialog();

// Runs "ClubProfile" for a persona seen by a viewer of the given rank in the persona's club (0
// outside a club dialog); 1 when a promotion, demotion or ejection changed the club, else 0 (and
// 0 for persona 0 or when the dialog cannot be made).
int Club_ShowProfile(uint32_t personaId, int32_t viewerRank);

// Fills the profile children of a dialog ("<NAME>", "<LEVEL>", "<RANKTXT>", "<IRISK>", "<CLUB>",
// "<LOCATION>", "<PLATE>", the avatar of "<CAMERA>") from a 196-byte persona record and a club
// record; either may be null, which empties the fields. A non-zero persona asks where the persona
// is; the answer lands on "<LOCATION>".
void Club_FillPersonaProfile(GUI* dialog, const uint8_t* persona, const DbClubInfo* club);
// The text of a location answer: a lobby's name, a chat channel's name, racing, offline, online.
std::string Club_LocationText(int32_t code);
// The handler "<LOCATION>" gets for event 118: sets the text when the answer is for the persona
// the child asked about (its user value), then forgets the question.
int Club_OnPersonaLocation(GUI* child, int32_t type, GEventParam value, GEventParam code);

// The open club dialog's widget id (0 while none is open): the resignation dialog sends its cache
// invalidations under it.
extern uint32_t gClubDialogId;

// What the club screens reach beyond themselves: the database layer's entry functions and the
// pages and dialogs of other screens. The session's by default; tests fill their own (a null
// entry keeps the default).
struct tClubServices {
  void (*setDescription)(uint32_t clubId, const char* text, DbStatusWord* w);
  void (*getIdList)(const char* name, DbStatusWord* w);
  void (*freeIdList)(intptr_t r);
  void (*clubInvite)(uint32_t clubId, const char* name, DbStatusWord* w);
  void (*sendClubMessage)(uint32_t clubId, const char* subject, const char* body, DbStatusWord* w);
  void (*leaveClub)(uint32_t clubId, DbStatusWord* w);
  void (*resign)(uint32_t clubId, DbStatusWord* w);
  void (*freeResign)(intptr_t r);
  void (*handOver)(uint32_t clubId, uint32_t successorId, DbStatusWord* w);
  void (*eject)(uint32_t clubId, uint32_t personaId, DbStatusWord* w);
  void (*demote)(uint32_t clubId, uint32_t personaId, DbStatusWord* w);
  void (*promote)(uint32_t clubId, uint32_t personaId, DbStatusWord* w);
  // Where a persona is: event 118 to the widget later.
  void (*requestLocation)(uint32_t personaId, uint32_t widgetId);
  std::string (*lobbyName)(uint32_t lobbyId);
  // Mail and chat with a persona, and the "PersonaProfile" page.
  int32_t (*mailClearRecipients)();
  int32_t (*mailAddRecipient)(uint32_t personaId);
  int (*composeMail)(GUI* widget, const char* recipients);
  void (*startDirectChat)(GUI* widget, uint32_t personaId, const char* name);
  void (*setProfilePersona)(uint32_t personaId);
  void (*gotoPage)(const char* page);
};
void Club_SetServices(const tClubServices* services);  // null restores the defaults

// The club dialog.
class VClubDlg : public GDialog {
 public:
  explicit VClubDlg(GUI* parent);
  ~VClubDlg() override;
  const char* GetClassName() const override { return "VClubDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void Open() override;

  // Shows the club cache's club and membership, or empties the view (also when either is missing).
  void Refresh(bool clear);
  // Empties, then refetches club, membership and tunables; 1 when all three came.
  int Reload();
  void EditDescription();
  void Invite();
  void MessageAll();
  void Quit();
  void Resign();
  // What event 117 does: the member's profile seen with the player's own rank.
  void ViewMember(uint32_t personaId);

  uint32_t mMembersId = 0, mEditId = 0, mDescId = 0, mInviteId = 0, mQuitId = 0, mMessageAllId = 0,
           mClubSizeId = 0, mClubPosId = 0, mSalaryId = 0, mClubNameId = 0;
  uint32_t mMemberLimit = 0;
};

// The member profile.
class VClubProfileDlg : public GDialog {
 public:
  explicit VClubProfileDlg(GUI* parent) : GDialog(parent) {}
  ~VClubProfileDlg() override;
  const char* GetClassName() const override { return "VClubProfileDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void Open() override;

  // Sets the persona and the viewer's rank on a made dialog and runs it: the changed flag.
  int Run(uint32_t personaId, int32_t viewerRank);
  // Frees the records and fetches persona, membership and club again (ends with 7 on failure).
  void Fetch();
  void UpdateView(bool clear);
  void Eject();
  void Demote();
  void Promote();
  void Chat();

  uint32_t mMessageId = 0, mViewId = 0, mPromoteId = 0, mEjectId = 0, mChatId = 0;
  intptr_t mMembership = 0, mPersona = 0, mClub = 0;  // result blocks, owned
  uint32_t mClubId = 0;
  uint32_t mPersonaId = 0;
  int32_t mViewerRank = 0;
  int32_t mChanged = 0;

 private:
  void FreeRecords();
  bool Loaded() const;
  int32_t MemberRank() const;
};
