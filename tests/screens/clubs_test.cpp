// The club dialog and the member profile over the data caches' fake database layer and a fake of
// the club requests: buttons by rank, the description editor, invitations with every refusal,
// the message to all, leaving and the captain's resignation, the profile's buttons by who looks
// at whom, promotion, demotion and ejection, the location texts and the members page's command.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/dbjunkyd.h"
#include "db/dbclubs.h"
#include "db/dbplayerstate.h"
#include "frontend/cache_fixture.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "screens/clubs.h"

namespace {

using boxtest::Str;

// One row of the fake database. SetUp fills it by position (name, level, club, rank, salary,
// accepts), so a new field belongs at the end, or those rows change meaning.
struct tPersona {
  std::string name;
  int32_t level = 10;
  // Zero means no club: MembershipBlock then answers DB_NOT_CLUB_MEMBER instead of a record.
  uint32_t club = 0;
  int32_t rank = 0;  // in the club
  uint32_t salary = 0;
  bool accepts = true;
};

// What the fake database knows. The block builders below read it when a request arrives, so a
// change made by a test shows only once a cache fetches again; tests invalidate the cache when it
// may already be filled.
struct tWorld {
  std::map<uint32_t, tPersona> personas;
  std::string clubName = "Night Owls", description = "We race when the city sleeps.";
  uint32_t clubId = 1, members = 4;
  // Sent out in the tunables record. Two wait days become the 48 hours that the leaving question
  // names.
  uint32_t officerLevel = 20, waitDays = 2, memberLimit = 20;
  // When false, the tunables request is answered with DB_FAILURE, which keeps the club dialog from
  // loading.
  bool tunables = true;
};
tWorld gWorld;

// The club requests: each call is recorded; its word gets the answer that the test put under the
// call's name (1 by default), a block made by `block` when one is set.
std::vector<std::string> gCalls;
std::map<std::string, intptr_t> gAnswers;
// Returns zero when it has no block for the call, and the answer from gAnswers then stands. It
// runs while the request is being made, so a test can also use it to change the world at that
// moment.
std::function<intptr_t(const std::string&)> gBlock;

// Answers a club request on the spot: the call is recorded first, then the status word is set
// before the request returns. `what` selects the answer, while `call` is the full text with its
// arguments that tests look for.
void Answer(const std::string& what, const std::string& call, DbStatusWord* w) {
  gCalls.push_back(call);
  intptr_t v = DB_SUCCESS;
  if (auto it = gAnswers.find(what); it != gAnswers.end()) v = it->second;
  // A block beats a status set in gAnswers. Both travel in the same word, as a code or as the
  // block's address.
  if (gBlock)
    if (const intptr_t b = gBlock(what)) v = b;
  DbSetStatus(w, v);
}

// Makes the answer to a search by name. An empty list is a valid answer and means that nobody was
// found, which differs from a failed request.
intptr_t IdList(const std::vector<uint32_t>& ids) {
  DbIdList list{};
  list.count = static_cast<uint16_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) list.ids[i] = ids[i];
  std::vector<uint8_t> bytes(sizeof list);
  std::memcpy(bytes.data(), &list, sizeof list);
  return fakedb::NewBlock(bytes);
}
// Makes the answer to a captain's resignation: the members who could take over, in the order in
// which the list box shows them.
intptr_t Successors(const std::vector<std::pair<uint32_t, std::string>>& members) {
  DbClubMemberList list{};
  list.count = static_cast<uint32_t>(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    list.members[i].personaId = members[i].first;
    // The list starts zeroed and the copy stops one byte short, so even a name that fills the
    // field keeps its terminator.
    std::strncpy(list.members[i].name, members[i].second.c_str(), sizeof list.members[i].name - 1);
  }
  std::vector<uint8_t> bytes(sizeof list);
  std::memcpy(bytes.data(), &list, sizeof list);
  return fakedb::NewBlock(bytes);
}

// The entries are matched to the fields of tClubServices by position, so their order must follow
// that type. fakedb::Free stands after the name search and after the resignation, the two requests
// that these tests answer with blocks.
const tClubServices kServices = {
    [](uint32_t club, const char* text, DbStatusWord* w) {
      // The brackets make an empty or padded text visible in the record: clearing the description
      // of club 1 gives "desc 1 []".
      Answer("desc", "desc " + std::to_string(club) + " [" + text + "]", w);
    },
    [](const char* name, DbStatusWord* w) { Answer("ids", std::string("ids [") + name + "]", w); },
    fakedb::Free,
    [](uint32_t club, const char* name, DbStatusWord* w) {
      Answer("invite", "invite " + std::to_string(club) + " [" + name + "]", w);
    },
    [](uint32_t club, const char* s, const char* b, DbStatusWord* w) {
      Answer("message", "message " + std::to_string(club) + " [" + s + "|" + b + "]", w);
    },
    [](uint32_t club, DbStatusWord* w) { Answer("leave", "leave " + std::to_string(club), w); },
    [](uint32_t club, DbStatusWord* w) { Answer("resign", "resign " + std::to_string(club), w); },
    fakedb::Free,
    [](uint32_t club, uint32_t to, DbStatusWord* w) {
      // The club comes first, then the persona: giving club 1 to 5003 records "handover 1 5003".
      // Ejection, demotion and promotion use the same order.
      Answer("handover", "handover " + std::to_string(club) + " " + std::to_string(to), w);
    },
    [](uint32_t club, uint32_t p, DbStatusWord* w) {
      Answer("eject", "eject " + std::to_string(club) + " " + std::to_string(p), w);
    },
    [](uint32_t club, uint32_t p, DbStatusWord* w) {
      Answer("demote", "demote " + std::to_string(club) + " " + std::to_string(p), w);
    },
    [](uint32_t club, uint32_t p, DbStatusWord* w) {
      Answer("promote", "promote " + std::to_string(club) + " " + std::to_string(p), w);
    },
    [](uint32_t p, uint32_t) { gCalls.push_back("locate " + std::to_string(p)); },
    [](uint32_t lobby) { return lobby == 7 ? std::string("Docks") : std::string(); },
    [] { return int32_t{0}; },
    [](uint32_t) { return int32_t{0}; },
    [](GUI*, const char* to) {
      // The mail dialog is not run; 3 is the answer that these tests also use to cancel a dialog.
      gCalls.push_back(std::string("mail ") + to);
      return 3;
    },
    [](GUI*, uint32_t id, const char* name) { gCalls.push_back("chat " + std::to_string(id) + " " + name); },
    [](uint32_t id) { gCalls.push_back("profile " + std::to_string(id)); },
    [](const char* page) { gCalls.push_back(std::string("page ") + page); },
};

// The records of the fake layer, from the world.
intptr_t PersonaBlock(uint32_t id) {
  // Builds the record that the persona cache receives. An id outside the world gets a status code
  // in place of a block, which is how the unknown persona test gets its failure.
  auto it = gWorld.personas.find(id);
  if (it == gWorld.personas.end()) return DB_INVALID_PERSONA;
  const tPersona& p = it->second;
  // Packed once and used as a template; each call copies it and overwrites the fields that the
  // tests depend on.
  static const std::vector<uint8_t> packed = fakedb::PackPersona(5001, 0, 100, 0, 0, 0);
  std::vector<uint8_t> r = packed;
  r.resize(196);
  fakedb::Put32(r, 2, id);
  // The name field has 13 bytes. It is cleared first so that nothing of the template's name
  // remains, and at most 12 bytes are copied so that a zero always ends it: "Demo" takes 4 bytes
  // and leaves 9 zeros.
  std::memset(r.data() + 6, 0, 13);
  std::memcpy(r.data() + 6, p.name.data(), std::min<size_t>(12, p.name.size()));
  fakedb::Put32(r, 121, static_cast<uint32_t>(p.level));
  fakedb::Put32(r, 149, p.club);
  r[kClubPrAcceptsInvites] = p.accepts ? 1 : 0;
  return fakedb::NewBlock(r, 256);
}
// Only one club can be looked up. Quayside's club 2 has no record and would get DB_INVALID_CLUB,
// but the invitation test needs no more than the club id in his persona record.
intptr_t ClubBlock(uint32_t club) {
  if (club != gWorld.clubId) return DB_INVALID_CLUB;
  DbClubInfo info{};
  info.clubId = club;
  std::strncpy(info.name, gWorld.clubName.c_str(), sizeof info.name - 1);
  std::strncpy(info.description, gWorld.description.c_str(), sizeof info.description - 1);
  // The member count travels in `value`; the dialog shows it as the club size, and it decides
  // whether a message to all makes sense.
  info.value = gWorld.members;
  std::vector<uint8_t> bytes(sizeof info);
  std::memcpy(bytes.data(), &info, sizeof info);
  return fakedb::NewBlock(bytes);
}
// The membership is derived from the persona's row, so changing a rank or a club there is enough;
// there is no second table to keep in step.
intptr_t MembershipBlock(uint32_t persona) {
  auto it = gWorld.personas.find(persona);
  if (it == gWorld.personas.end() || it->second.club == 0) return DB_NOT_CLUB_MEMBER;
  std::vector<uint8_t> r(sizeof(DbClubMembership), 0);
  // The number goes in low byte first: 401 is 0x191, so the bytes are 0x91 and 0x01.
  r[0] = 401 & 0xFF;
  r[1] = 401 >> 8;
  fakedb::Put32(r, 2, it->second.club);
  fakedb::Put32(r, 6, persona);
  fakedb::Put32(r, 10, static_cast<uint32_t>(it->second.rank));
  fakedb::Put32(r, 14, it->second.salary);
  return fakedb::NewBlock(r);
}
// The fields are written at their byte offsets in the packed result. The creation fee and its
// level are fixed here, as no test in this suite depends on them; the officer level, waiting days
// and member limit come from the world.
intptr_t TunablesBlock() {
  if (!gWorld.tunables) return DB_FAILURE;
  std::vector<uint8_t> t(sizeof(DbTunablesResult), 0);
  fakedb::Put32(t, 2, 5000);
  fakedb::Put32(t, 6, 5);
  fakedb::Put32(t, 10, gWorld.officerLevel);
  fakedb::Put32(t, 14, gWorld.waitDays);
  fakedb::Put32(t, 18, gWorld.memberLimit);
  return fakedb::NewBlock(t);
}

// What a dialog looked like when it opened: its named children's texts and enabled states.
struct tShot {
  // A child that was not found has no entry, so reading it with [] gives an empty text and false.
  // An expectation of "disabled" therefore also holds for a missing button.
  std::map<std::string, std::string> text;
  std::map<std::string, bool> enabled;
};
// Copies the values out while the dialog is running, because its widgets cannot be relied on after
// the run has ended.
tShot Shot(GUI* dialog, std::initializer_list<const char*> names) {
  tShot s;
  for (const char* n : names)
    if (GUI* c = dialog->FindChild(n)) {
      s.text[n] = Str(c->GetText());
      s.enabled[n] = c->IsEnabled() != 0;
    }
  return s;
}

// Every test starts from the same small world, with persona 5001 as the player. The cache requests
// are answered from gWorld and the club requests by kServices, so a whole dialog run completes
// without a server.
class Clubs : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    gWorld = tWorld{};
    // The first three share club 1 as captain, officer and member. 5006 is free to be invited,
    // 5007 has no club but refuses invitations, and 5008 already belongs to another club.
    gWorld.personas[5001] = {"Demo", 30, 1, kClubCaptain, 1200, true};
    gWorld.personas[5002] = {"Vexa", 25, 1, kClubOfficer, 800, true};
    gWorld.personas[5003] = {"Tarmac Jo", 12, 1, kClubMember, 300, true};
    gWorld.personas[5006] = {"Loner", 40, 0, 0, 0, true};
    gWorld.personas[5007] = {"Hermit", 40, 0, 0, 0, false};
    gWorld.personas[5008] = {"Quayside", 40, 2, kClubCaptain, 0, true};
    gCalls.clear();
    gAnswers.clear();
    gBlock = nullptr;
    // Answers the caches by the kind of request, with `arg` as the id asked for. Any other kind
    // stays in the executing state and never completes.
    fakedb::gAnswerWith = [](const std::string& what, uint32_t arg) -> intptr_t {
      if (what == "persona") return PersonaBlock(arg);
      if (what == "club") return ClubBlock(arg);
      if (what == "membership") return MembershipBlock(arg);
      if (what == "tunables") return TunablesBlock();
      return DB_TASK_EXECUTING;
    };
    Club_SetServices(&kServices);
  }
  void TearDown() override {
    Club_SetServices(nullptr);
    // Some tests install a function that refers to their own local variables, so it must not
    // outlive the test.
    gBlock = nullptr;
    Caches::TearDown();
  }
  // Expected texts are looked up by key in the same text table that the dialogs use, so the tests
  // do not repeat its wording.
  static std::string Text(const char* key) { return Str(FeTextById(GFindTextId(key))); }
  static std::string Format(const char* key, const char* arg) { return Str(FeFormatTextById(GFindTextId(key), arg)); }
  // The texts of the styled boxes shown, waits left out.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    // Style 0 marks the named dialogs, which are not message boxes. What remains is in the order
    // shown, so back() is the last thing the player was told.
    for (const auto& s : boxtest::gSeen)
      if (s.style != 0 && s.style != kFeBoxWait) out.push_back(s.text);
    return out;
  }
  static bool Called(const std::string& call) {
    for (const auto& c : gCalls)
      if (c == call) return true;
    return false;
  }
  static bool CalledAny(const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so "desc" finds "desc 1 []"
    // but not a call that merely contains it.
    for (const auto& c : gCalls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Changes only the world. If the club cache is already filled, it keeps the old rank until it is
  // invalidated.
  void SetRank(uint32_t persona, int32_t rank) { gWorld.personas[persona].rank = rank; }
  // Both caches are dropped because they hold the previous persona's data. Calling it with the
  // current id is useful too: it forces a changed row to be read again.
  void Become(uint32_t persona) {
    SetPersona(persona);
    gFeCaches.persona->Invalidate(0);
    gFeCaches.club->Invalidate(0);
  }
};

// The answerer for a club dialog run: `onClub` sees the club dialog (and may press its buttons),
// `onDialog` every named dialog inside it, `onBox` every styled box; the club dialog is then
// cancelled unless `onClub` ended it.
struct tScript {
  std::function<void(GUI*)> onClub;
  std::function<int32_t(GUI*)> onDialog;
  std::function<int32_t(GUI*, int32_t)> onBox;
};
tScript gScript;
int32_t ScriptAnswer(GUI* box, int32_t style) {
  // This test must come first, or the club dialog itself would be handed to one of the handlers
  // meant for the boxes opened from it.
  if (box->IsA("VClubDlg")) {
    if (gScript.onClub) gScript.onClub(box);
    // If a button press has already ended the dialog, that result stands: after a successful
    // "<QUIT>" the run returns kFeBoxFirst, not 3.
    return 3;
  }
  // Without a handler, named dialogs are cancelled with 3, while styled boxes are confirmed with
  // 2. A test that passes no `onBox` therefore says yes to every question.
  if (style == 0) return gScript.onDialog ? gScript.onDialog(box) : 3;
  return gScript.onBox ? gScript.onBox(box, style) : 2;
}
// Opens the club dialog and returns its result once it has closed. The buttons pressed in `onClub`
// open their dialogs and boxes inside that call, so everything has happened by the time this
// returns.
int RunClub(std::function<void(GUI*)> onClub, std::function<int32_t(GUI*)> onDialog = nullptr,
            std::function<int32_t(GUI*, int32_t)> onBox = nullptr) {
  gScript = {std::move(onClub), std::move(onDialog), std::move(onBox)};
  boxtest::gAnswer = ScriptAnswer;
  const int r = Club_OpenDialog();
  // The handlers usually refer to the test's local variables, so no later box may reach them
  // through the answerer.
  boxtest::gAnswer = nullptr;
  return r;
}
// Types the name into an input box.
std::function<int32_t(GUI*, int32_t)> Typing(const char* name) {
  // Keeps the pointer and not a copy of the text, so the name must outlive the run. The tests pass
  // string literals.
  return [name](GUI* box, int32_t style) -> int32_t {
    // The style is a set of flags, so the input flag is tested by itself. Boxes without it, such
    // as a refusal that follows, are just confirmed.
    if (style & kFeBoxInput) {
      if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(name));
    }
    return 2;
  };
}

// Only the captain edits the description, and captain and officer may invite. The message to all
// also needs someone to receive it: an officer in a club of 1 has it disabled, in a club of 4
// enabled. Anyone may quit.
TEST_F(Clubs, ButtonsFollowTheRankAndTheClubSize) {
  struct Case {
    int32_t rank;
    uint32_t members;
    bool edit, invite, all;
  } cases[] = {
      {kClubCaptain, 4, true, true, true},   {kClubOfficer, 4, false, true, true},
      {kClubOfficer, 1, false, true, false}, {kClubMember, 4, false, false, false},
      {kClubInvitee, 4, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    SetRank(5001, c.rank);
    gWorld.members = c.members;
    // Rank and member count were changed behind the cache's back; without this, the second case
    // would still see the captain's data from the first.
    gFeCaches.club->Invalidate(0);
    tShot shot;
    RunClub([&](GUI* d) {
      shot = Shot(d, {"<EDIT>", "<INVITE>", "<MESSAGEALL>", "<QUIT>", "<CLUBPOS>", "<CLUBSIZE>", "<CLUBNAME>", "<DESC>",
                      "<SALARY>"});
    });
    EXPECT_EQ(shot.enabled["<EDIT>"], c.edit);
    EXPECT_EQ(shot.enabled["<INVITE>"], c.invite);
    EXPECT_EQ(shot.enabled["<MESSAGEALL>"], c.all);
    EXPECT_TRUE(shot.enabled["<QUIT>"]);
    EXPECT_EQ(shot.text["<CLUBSIZE>"], std::to_string(c.members));
    EXPECT_EQ(shot.text["<CLUBNAME>"], "Night Owls");
    EXPECT_EQ(shot.text["<DESC>"], "We race when the city sleeps.");
    EXPECT_EQ(shot.text["<CLUBPOS>"], Text(c.rank == 1   ? "kTxtCaptain"
                                           : c.rank == 2 ? "kTxtOfficer"
                                           : c.rank == 3 ? "kTxtMember"
                                                         : "kTxtInvitee"));
    // Only the number is looked for, as the label may carry other text around it; 1200 must appear
    // with its thousands separator.
    EXPECT_NE(shot.text["<SALARY>"].find("1,200"), std::string::npos) << shot.text["<SALARY>"];
  }
}

TEST_F(Clubs, AClubThatCannotBeLoadedEndsTheDialogWithAFailure) {
  gWorld.tunables = false;
  bool seen = false;
  EXPECT_EQ(RunClub([&](GUI*) { seen = true; }), kFeBoxFailed);
  // The tunables are restored so that the second failure can come only from the missing club.
  gWorld.tunables = true;
  gWorld.personas[5001].club = 0;  // no club at all
  Become(5001);
  EXPECT_EQ(RunClub(nullptr), kFeBoxFailed);
}

// The fake records a new description but does not store it in the world, so each case starts from
// the same text and "unchanged" keeps its meaning. Of 500 typed characters exactly 480 go out.
TEST_F(Clubs, TheDescriptionIsSentOnlyWhenChangedAndBoundedToItsRecord) {
  struct Case {
    std::string typed, sent;
  } cases[] = {
      {"We race when the city sleeps.", ""},  // unchanged: nothing goes out
      {"", "desc 1 []"},                      // cleared: an empty description
      {"Dawn patrol.", "desc 1 [Dawn patrol.]"},
      {std::string(500, 'x'), "desc 1 [" + std::string(480, 'x') + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    gCalls.clear();
    uint32_t maxChars = 0, filter = 0;
    RunClub([](GUI* d) { boxtest::Press(d, "<EDIT>"); },
             [&](GUI* dialog) -> int32_t {
               GUI* edit = dialog->FindChild("<EDIT>");
               if (!edit || !edit->IsA("GEditText")) return 3;
               maxChars = static_cast<GEditText*>(edit)->mMaxChars;
               filter = static_cast<GEditText*>(edit)->mFilter;
               EXPECT_EQ(Str(edit->GetText()), gWorld.description);
               edit->SetText(GString(c.typed.c_str()));
               return 2;
             });
    // These were read inside the dialog, so they would still be zero if pressing "<EDIT>" had
    // opened nothing.
    EXPECT_EQ(maxChars, 480u);
    EXPECT_TRUE(filter & FILTER_HTMLTOKENS);
    if (c.sent.empty()) {
      EXPECT_FALSE(CalledAny("desc")) << gCalls.size();
    } else {
      EXPECT_TRUE(Called(c.sent));
    }
  }
}

TEST_F(Clubs, BlankOrOwnNamesAreNotInvited) {
  // A blank name: no search at all.
  RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); }, nullptr, Typing(" \t  "));
  EXPECT_FALSE(CalledAny("ids"));

  // The player's own name: found, refused without a request.
  gBlock = [](const std::string& what) { return what == "ids" ? IdList({5001}) : intptr_t{0}; };
  // Counted so that the check below can show that the player is recognised by the id found,
  // without fetching a persona record.
  const size_t personaPosts = fakedb::Count("persona");
  RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); }, nullptr, Typing("\tDemo "));
  // The tab and the space around the typed name are gone before the search.
  EXPECT_TRUE(Called("ids [Demo]"));
  EXPECT_EQ(fakedb::Count("persona"), static_cast<int>(personaPosts));
  EXPECT_FALSE(CalledAny("invite"));
  EXPECT_EQ(Boxes().back(), Text("kTxtCannotInviteSelf"));

  // Nobody of that name.
  gBlock = [](const std::string& what) { return what == "ids" ? IdList({}) : intptr_t{0}; };
  // The search succeeds here but finds no id, so the player reads that nobody was found.
  RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); }, nullptr, Typing("Ghost"));
  EXPECT_EQ(Boxes().back(), Text("kTxtCouldNotFindPlayer"));
  EXPECT_FALSE(CalledAny("invite"));
}

// Both refusals are decided from the persona record that was fetched, 5008 by its club and 5007 by
// its switch. The invitation dialog must not open, and no request may go out.
TEST_F(Clubs, APersonaInAClubOrRefusingInvitationsIsNotAsked) {
  struct Case {
    uint32_t id;
    const char* name;
    const char* key;
  } cases[] = {{5008, "Quayside", "kTxtPlayerAlreadyInClub"}, {5007, "Hermit", "kTxtPlayerNotAcceptingInvitations"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBlock = [&](const std::string& what) { return what == "ids" ? IdList({c.id}) : intptr_t{0}; };
    bool invited = false;
    RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); }, [&](GUI*) -> int32_t {
               invited = true;
               return 3;
             },
             Typing(c.name));
    EXPECT_FALSE(invited);
    EXPECT_EQ(Boxes().back(), Format(c.key, c.name));
    EXPECT_FALSE(CalledAny("invite"));
  }
}

// Here the refusal comes from the answer to the request itself. Each status must be turned into
// its own text, and two of them share one.
TEST_F(Clubs, TheInvitationsRefusalsEachHaveTheirText) {
  struct Case {
    intptr_t status;
    std::string text;
  } cases[] = {
      {56, Format("kTxtPlayerAlreadyInClub", "Loner")},
      {57, Format("kTxtNotWaitedLongEnough", "Loner")},
      {59, Text("kTxtPlayerNoMultiInvite")},
      {60, Text("kTxtAlreadyInvited")},
      {62, Text("kTxtAlreadyInvited")},
      {61, Format("kTxtPlayerNotAcceptingInvitations", "Loner")},
      {69, Str(FeFormatTextById(GFindTextId("kTxtClubMembersExceeded"), 20))},
      {DB_INVALID_CLUB, Text("kTxtDB_INVALID_CLUB")},
  };
  // Loner has no club and accepts invitations, so the checks made beforehand pass and each case
  // reaches the request.
  gBlock = [](const std::string& what) { return what == "ids" ? IdList({5006}) : intptr_t{0}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    gAnswers["invite"] = c.status;
    gCalls.clear();
    boxtest::gSeen.clear();
    std::string shownName;
    RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); },
             [&](GUI* dialog) -> int32_t {
               if (GUI* n = dialog->FindChild("<NAME>")) shownName = Str(n->GetText());
               return 2;
             },
             Typing("  Loner"));
    EXPECT_EQ(shownName, "Loner");
    EXPECT_TRUE(Called("invite 1 [Loner]"));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().substr(0, c.text.size()), c.text);  // a database error adds its code
    // A refusal that belongs to invitations has its own title; the general database error is not
    // held to it.
    if (c.status != DB_INVALID_CLUB) {
      EXPECT_EQ(boxtest::gSeen.back().title, Text("kTxtCouldNotInvitePlayer"));
    }
  }
  // Accepted: sent as typed, the club data fetched again.
  gAnswers["invite"] = DB_SUCCESS;
  // The count is taken before the run, so a fetch made merely to open the dialog also raises it.
  const int clubPosts = fakedb::Count("club");
  RunClub([](GUI* d) { boxtest::Press(d, "<INVITE>"); }, [](GUI*) -> int32_t { return 2; }, Typing("Loner"));
  EXPECT_GT(fakedb::Count("club"), clubPosts);
}

// Subject and body are trimmed before they are checked, so two spaces count as no subject. The
// same trimming applies to what is sent: " Tonight " goes out as "Tonight".
TEST_F(Clubs, AMessageToAllNeedsBothSubjectAndBody) {
  struct Case {
    const char *subject, *body, *sent;
  } cases[] = {
      {"  ", "Meet at the docks", nullptr},
      {"Tonight", "", nullptr},
      {" Tonight ", "\tMeet at the docks ", "message 1 [Tonight|Meet at the docks]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    gCalls.clear();
    boxtest::gSeen.clear();
    int composeRuns = 0;
    RunClub([](GUI* d) { boxtest::Press(d, "<MESSAGEALL>"); }, [&](GUI* dialog) -> int32_t {
               ++composeRuns;
               GUI* title = dialog->FindChild("<TITLE>");
               EXPECT_TRUE(title && Str(title->GetText()) == "Night Owls");
               GUI* s = dialog->FindChild("<SUBJECT>");
               EXPECT_EQ(static_cast<GEditText*>(s)->mMaxChars, 100u);
               s->SetText(GString(c.subject));
               dialog->FindChild("<BODY>")->SetText(GString(c.body));
               return 2;
             });
    EXPECT_EQ(composeRuns, 1);  // not shown again after the warning
    if (c.sent) {
      EXPECT_TRUE(Called(c.sent));
    } else {
      EXPECT_FALSE(CalledAny("message"));
      ASSERT_FALSE(Boxes().empty());
      EXPECT_EQ(Boxes().back(), "You must enter text in both subject and message fields.\nMessage not sent.");
      EXPECT_EQ(boxtest::gSeen.back().title, Text("kTxtClubs"));
    }
  }
}

TEST_F(Clubs, AMemberLeavesAfterTheWaitingPeriodWarning) {
  // The default player is the captain, whose "<QUIT>" leads to the choice of a successor instead
  // of this question.
  SetRank(5001, kClubMember);
  std::string question;
  const int r = RunClub([](GUI* d) { boxtest::Press(d, "<QUIT>"); }, nullptr, [&](GUI* box, int32_t) -> int32_t {
                           if (GUI* t = box->FindChild("<TEXT>")) question = Str(t->GetText());
                           return 2;
                         });
  // The tunables give the waiting period in days and the question states hours: 2 days times 24 is
  // 48.
  EXPECT_EQ(question, Str(FeFormatTextById(GFindTextId("kTxtQuitTheClub"), 48)));
  EXPECT_TRUE(Called("leave 1"));
  EXPECT_EQ(r, kFeBoxFirst);
  EXPECT_EQ(gFeCaches.club->clubId, 0u);  // invalidated

  // Saying no keeps the member in.
  gCalls.clear();
  // The fake leaves the player's row in club 1 even after "leave", so the dialog can be opened
  // again for the refusal.
  RunClub([](GUI* d) { boxtest::Press(d, "<QUIT>"); }, nullptr, [](GUI*, int32_t) -> int32_t { return 3; });
  EXPECT_FALSE(CalledAny("leave"));
}

TEST_F(Clubs, ACaptainLeavingChoosesASuccessorOrDisbands) {
  // No member to hand over to: OK warns and keeps the dialog; Cancel then leaves it untouched.
  gBlock = [](const std::string& what) { return what == "resign" ? Successors({}) : intptr_t{0}; };
  int resignRuns = 0;
  bool stayedOpen = false;
  int r = RunClub([](GUI* d) { boxtest::Press(d, "<QUIT>"); },
                   [&](GUI* dialog) -> int32_t {
                     ++resignRuns;
                     // Ends the dialog as its OK button would. With nobody to choose, the dialog
                     // must warn and refuse to close, which the next line reads from its widgets
                     // still being realized.
                     dialog->EndModal(2);  // OK on an empty list
                     stayedOpen = dialog->IsAnyRealized() != 0;
                     return 3;
                   });
  EXPECT_EQ(resignRuns, 1);
  EXPECT_TRUE(Called("resign 1"));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Boxes().back(), Text("kTxtCannotResign"));
  EXPECT_FALSE(CalledAny("handover"));
  EXPECT_FALSE(CalledAny("leave"));
  // Nothing was given up, so the club dialog stayed open until the script cancelled it with 3.
  EXPECT_EQ(r, 3);

  // Handing over to the chosen member.
  gCalls.clear();
  gBlock = [](const std::string& what) {
    return what == "resign" ? Successors({{5002, "Vexa"}, {5003, "Tarmac Jo"}}) : intptr_t{0};
  };
  r = RunClub([](GUI* d) { boxtest::Press(d, "<QUIT>"); }, [&](GUI* dialog) -> int32_t {
                 auto* list = static_cast<GListBox*>(dialog->FindChild("<LIST>"));
                 EXPECT_EQ(list->GetRowCount(), 2);
                 EXPECT_EQ(list->GetCurSel(), 0);
                 // The first row is selected from the start, so the test moves to the second; only
                 // then does 5003 in the request prove that the selection counts.
                 list->SelectItem(1, 1);
                 return 2;
               });
  EXPECT_TRUE(Called("handover 1 5003"));
  EXPECT_EQ(r, kFeBoxFirst);

  // "<QUIT>" asks about disbanding; yes leaves (the club goes with the last captain).
  gCalls.clear();
  boxtest::gSeen.clear();
  r = RunClub([](GUI* d) { boxtest::Press(d, "<QUIT>"); }, [&](GUI* dialog) -> int32_t {
                 boxtest::Press(dialog, "<QUIT>");
                 return 0;  // the press ended it
               });
  EXPECT_NE(std::find(Boxes().begin(), Boxes().end(), Text("kTxtDisbandedWarn")), Boxes().end());
  EXPECT_TRUE(Called("leave 1"));
  EXPECT_FALSE(CalledAny("handover"));
  EXPECT_EQ(r, kFeBoxFirst);
}

// ---- the profile ----

tShot gProfile;
// Records the profile as it opened and cancels it, so no button takes effect; any other box is
// confirmed.
int32_t ProfileAnswer(GUI* box, int32_t style) {
  if (box->IsA("VClubProfileDlg")) {
    gProfile = Shot(box, {"<MESSAGE>", "<CHAT>", "<VIEW>", "<PROMOTE>", "<EJECT>", "<NAME>", "<CLUB>", "<LOCATION>"});
    return 3;
  }
  return 2;
}

// The buttons depend on three things: whether the persona is the player, the rank the viewer
// passes in, and the persona's own rank. A captain may promote a member or demote an officer,
// while an officer may only eject plain members.
TEST_F(Clubs, TheProfilesButtonsFollowWhoLooksAtWhom) {
  struct Case {
    uint32_t persona;
    int32_t viewer;
    bool message, promote, eject;
    const char* promoteKey;
    const char* club;
  } cases[] = {
      {5001, kClubCaptain, false, false, false, nullptr, "Night Owls"},  // oneself
      {5003, 0, true, false, false, nullptr, "Night Owls"},              // from outside a club dialog
      {5003, kClubOfficer, true, false, true, nullptr, "Night Owls"},    // an officer and a member
      {5003, kClubCaptain, true, true, true, "kTxtPromote", "Night Owls"},
      {5002, kClubCaptain, true, true, true, "kTxtDemote", "Night Owls"},
      {5002, kClubOfficer, true, false, false, nullptr, "Night Owls"},  // officers cannot eject officers
      {5006, kClubCaptain, true, false, false, nullptr, ""},            // no club: no rank buttons
  };
  boxtest::gAnswer = ProfileAnswer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.persona) + " seen by rank " + std::to_string(c.viewer));
    gProfile = {};
    const int memberships = fakedb::Count("membership");
    EXPECT_EQ(Club_ShowProfile(c.persona, c.viewer), 0);
    EXPECT_EQ(gProfile.text["<NAME>"], gWorld.personas[c.persona].name);
    EXPECT_EQ(gProfile.text["<CLUB>"], c.club);
    // The fake only records the location question and never answers it, so the text stays at the
    // waiting message.
    EXPECT_EQ(gProfile.text["<LOCATION>"], Text("kTxtPleaseWait"));
    EXPECT_EQ(gProfile.enabled["<MESSAGE>"], c.message);
    EXPECT_EQ(gProfile.enabled["<CHAT>"], c.message);
    EXPECT_TRUE(gProfile.enabled["<VIEW>"]);
    EXPECT_EQ(gProfile.enabled["<PROMOTE>"], c.promote);
    EXPECT_EQ(gProfile.enabled["<EJECT>"], c.eject);
    if (c.promoteKey) {
      EXPECT_EQ(gProfile.text["<PROMOTE>"], Text(c.promoteKey));
    }
    if (*c.club == 0) {
      // The persona record already says there is no club, so asking for a membership would be a
      // wasted request.
      EXPECT_EQ(fakedb::Count("membership"), memberships);  // nothing asked
    }
    EXPECT_TRUE(Called("locate " + std::to_string(c.persona)));
  }
  // Persona 0 means nobody; the call returns as unchanged.
  EXPECT_EQ(Club_ShowProfile(0, kClubCaptain), 0);
}

TEST_F(Clubs, AnUnknownPersonaEndsTheProfileWithAFailure) {
  int result = 0;
  boxtest::gAnswer = [&](GUI* box, int32_t) -> int32_t {
    if (box->IsA("VClubProfileDlg")) return 0;  // let it run: the fetch ends it
    return 2;
  };
  GUI* page = GGetWidget(gFePageId);
  GUI* made = GCreateWidget(GString("system\\GDialogs.gui"), GString("ClubProfile"), GString("VClubProfileDlg"), page);
  ASSERT_TRUE(made && made->IsA("VClubProfileDlg"));
  // The dialog is created and run directly here so that its own modal result can be checked.
  auto* dialog = static_cast<VClubProfileDlg*>(made);
  // The world has no such id, so the fetch is answered with DB_INVALID_PERSONA while the dialog
  // runs.
  dialog->mPersonaId = 9999;
  result = FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(made);
  EXPECT_EQ(result, kFeBoxFailed);
  EXPECT_EQ(Boxes().back(), Text("kTxtCouldNotFindPlayer"));
}

// Presses one button of the profile of `persona` seen by the captain; `boxes` answers the rest.
int ProfileAction(uint32_t persona, const char* button, std::function<int32_t(GUI*, int32_t)> boxes) {
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (box->IsA("VClubProfileDlg")) {
      boxtest::Press(box, button);
      // Taken after the press, so it shows the buttons as the action left them, such as "Demote"
      // after a promotion.
      gProfile = Shot(box, {"<PROMOTE>", "<EJECT>"});
      // Ejection closes the profile by itself; 0 then adds no second answer. Otherwise the profile
      // is still open and is cancelled.
      return box->IsAnyRealized() ? 3 : 0;
    }
    return boxes ? boxes(box, style) : 2;
  };
  const int changed = Club_ShowProfile(persona, kClubCaptain);
  boxtest::gAnswer = nullptr;
  return changed;
}

TEST_F(Clubs, PromotionNeedsTheOfficerLevelAndRoomForOfficers) {
  // Below the officer level: told so, nothing sent.
  gWorld.personas[5003].level = 19;
  EXPECT_EQ(ProfileAction(5003, "<PROMOTE>", nullptr), 0);
  EXPECT_EQ(Boxes().back(), Format("kTxtCannotPromote", "Tarmac Jo"));
  EXPECT_FALSE(CalledAny("promote"));

  // Too many officers already.
  gWorld.personas[5003].level = 20;
  gAnswers["promote"] = 66;
  EXPECT_EQ(ProfileAction(5003, "<PROMOTE>", nullptr), 0);
  EXPECT_TRUE(Called("promote 1 5003"));
  EXPECT_EQ(Boxes().back(), Text("kTxtDB_TOO_MANY_OFFICERS_TO_PROMOTE"));

  // Promoted: the profile shows the new rank, the caller learns of the change.
  gAnswers["promote"] = DB_SUCCESS;
  // Used for its side effect: the rank changes while the request is being answered, so the refetch
  // that follows sees an officer. Returning zero leaves DB_SUCCESS as the answer.
  gBlock = [](const std::string& what) {
    if (what == "promote") gWorld.personas[5003].rank = kClubOfficer;
    return intptr_t{0};
  };
  EXPECT_EQ(ProfileAction(5003, "<PROMOTE>", nullptr), 1);
  EXPECT_EQ(gProfile.text["<PROMOTE>"], Text("kTxtDemote"));

  // An officer's button demotes, after asking.
  gCalls.clear();
  // The same button serves both directions; for an officer it must send a demotion and no
  // promotion.
  EXPECT_EQ(ProfileAction(5002, "<PROMOTE>", nullptr), 1);
  EXPECT_TRUE(Called("demote 1 5002"));
  EXPECT_FALSE(CalledAny("promote"));
}

TEST_F(Clubs, EjectionAsksThenEndsTheProfile) {
  std::string question;
  const int changed = ProfileAction(5003, "<EJECT>", [&](GUI* box, int32_t style) -> int32_t {
    if (style == kFeBoxYesNo) question = Str(box->FindChild("<TEXT>")->GetText());
    return 2;
  });
  EXPECT_EQ(question, Format("kTxtEjectConfirm", "Tarmac Jo"));
  EXPECT_TRUE(Called("eject 1 5003"));
  EXPECT_EQ(changed, 1);

  // A no sends nothing.
  gCalls.clear();
  // Only the question gets a no; any other box is confirmed, so the missing request can be due
  // only to that answer.
  EXPECT_EQ(ProfileAction(5003, "<EJECT>", [](GUI*, int32_t style) -> int32_t { return style == kFeBoxYesNo ? 3 : 2; }),
            0);
  EXPECT_FALSE(CalledAny("eject"));
}

TEST_F(Clubs, TheProfileReachesMailChatAndTheFullProfile) {
  ProfileAction(5003, "<CHAT>", nullptr);
  EXPECT_TRUE(Called("chat 5003 Tarmac Jo"));
  ProfileAction(5003, "<MESSAGE>", nullptr);
  EXPECT_TRUE(Called("mail Tarmac Jo"));
  ProfileAction(5003, "<VIEW>", nullptr);
  // Opening the full profile takes two steps, naming the persona and then switching to the page
  // that shows it.
  EXPECT_TRUE(Called("profile 5003"));
  EXPECT_TRUE(Called("page PersonaProfile"));
}

TEST_F(Clubs, LocationAnswersReadAsPlaces) {
  struct Case {
    int32_t code;
    std::string text;
  } cases[] = {
      {7, "Docks"}, {5, Text("kTxtChannel04")}, {-3, Text("kTxtRacing")}, {-1, Text("kTxtOffline")},
      {0, Text("kTxtOnline")}, {-2, Text("kTxtOnline")}, {999, Text("kTxtOnline")},
  };
  for (const Case& c : cases) EXPECT_EQ(Club_LocationText(c.code), c.text) << c.code;

  // Only the answer to the question asked lands, and only once.
  GUI* page = GGetWidget(gFePageId);
  // The invitation dialog is used because it carries the same "<NAME>" and "<LOCATION>" fields; a
  // plain GDialog is enough, as nothing here runs it.
  GUI* dialog = GCreateWidget(GString("system\\GDialogs.gui"), GString("ClubInvite"), GString("GDialog"), page);
  ASSERT_NE(dialog, nullptr);
  std::vector<uint8_t> record(196, 0);
  fakedb::Put32(record, 2, 5003);
  std::memcpy(record.data() + 6, "Tarmac Jo", 9);
  // Fills the fields, sets the waiting text and asks for the location of 5003, the id at offset 2
  // of the record.
  Club_FillPersonaProfile(dialog, record.data(), nullptr);
  GUI* location = dialog->FindChild("<LOCATION>");
  ASSERT_NE(location, nullptr);
  // The event carries the persona first and the location code second. The id does not match the
  // question, so the waiting text must stay.
  location->DispatchEvent(kClubEventLocation, 5002, -3);  // another persona's
  EXPECT_EQ(Str(location->GetText()), Text("kTxtPleaseWait"));
  location->DispatchEvent(kClubEventLocation, 5003, -1);
  EXPECT_EQ(Str(location->GetText()), Text("kTxtOffline"));
  // The question was settled by the answer before it, so even the right id changes nothing now.
  location->DispatchEvent(kClubEventLocation, 5003, -3);  // a late answer to the same question
  EXPECT_EQ(Str(location->GetText()), Text("kTxtOffline"));
  // Without a persona the fields empty and nothing is asked.
  gCalls.clear();
  Club_FillPersonaProfile(dialog, nullptr, nullptr);
  EXPECT_EQ(Str(dialog->FindChild("<NAME>")->GetText()), "");
  EXPECT_FALSE(CalledAny("locate"));
  GDestroyWidget(dialog);
}

// The members page's command, as a page's script runs it inside the club dialog.
TEST_F(Clubs, TheMembersPageCommandTakesOnlyADecimalId) {
  GUI* page = GGetWidget(gFePageId);
  GUI* club = GCreateWidget(GString("system\\GDialogs.gui"), GString("Clubs"), GString("VClubDlg"), page);
  ASSERT_TRUE(club && club->IsA("VClubDlg"));
  // Static because the handler below captures nothing and can reach only variables that are not on
  // the stack. It is cleared next, since it would keep its values if the test ran again in the
  // same process.
  static std::vector<intptr_t> viewed;
  viewed.clear();
  club->AddHandler(kClubEventViewMember, [](GUI*, int32_t, GEventParam a, GEventParam) {
    viewed.push_back(a);
    return 1;
  });
  GScriptCommand* command = GScriptCommand::Find("Club_MemberInfo");
  ASSERT_NE(command, nullptr);
  // Just the first and the last are accepted. The others are empty, zero, signed, padded, followed
  // by a letter, in hexadecimal, or beyond 4294967295, the largest 32-bit id.
  for (const char* arg : {"5003", "", "0", "5003x", "-5", " 12", "99999999999", "0x10", "4294967295"}) {
    auto* script = new GScript(club);
    GScriptStatement statement;
    // The statement's list takes over the string and deletes it through GDeleteObject, so the test
    // does not free it.
    statement.mArgs.Add(new GString(arg), GDeleteObject);
    statement.mCommand = command;
    // The script must be running first, or the check below would prove nothing: the command has to
    // stop it for a bad argument as well as a good one.
    script->Start(0);
    command->mHandler(script, &statement, 0);
    EXPECT_FALSE(script->IsRunning()) << arg;
    GDestroyWidget(script);
  }
  // A page from a host the game does not name may not open profiles.
  {
    auto* script = new GScript(club);
    script->SetSourceUrl(GString("http://evil.test/members.htm"));
    GScriptStatement statement;
    // A well-formed id of a real member, so only the page's address can be the reason why 5002 is
    // missing from the list below.
    statement.mArgs.Add(new GString("5002"), GDeleteObject);
    statement.mCommand = command;
    script->Start(0);
    command->mHandler(script, &statement, 0);
    EXPECT_FALSE(script->IsRunning());
    GDestroyWidget(script);
  }
  // Lets events that are still queued reach the handler before the list is compared.
  GProcessEvents();
  // The largest id must arrive as an unsigned value; the cast gives the expected number the type
  // of the event parameter.
  EXPECT_EQ(viewed, (std::vector<intptr_t>{5003, static_cast<intptr_t>(4294967295u)}));
  GDestroyWidget(club);
}

}  // namespace

namespace {

// Without an online session the location question is answered at once, as a failed lookup: the
// profile reads "online" rather than waiting for ever.
TEST_F(Clubs, WithoutASessionTheLocationReadsOnline) {
  // A changed copy, so the shared table stays as it is for the other tests. TearDown uninstalls
  // it.
  tClubServices services = kServices;
  // With no function here, the question goes to the built-in one, which has no session to ask.
  services.requestLocation = nullptr;  // the sink's own
  Club_SetServices(&services);
  GUI* page = GGetWidget(gFePageId);
  GUI* dialog = GCreateWidget(GString("system\\GDialogs.gui"), GString("ClubInvite"), GString("GDialog"), page);
  ASSERT_NE(dialog, nullptr);
  std::vector<uint8_t> record(196, 0);
  fakedb::Put32(record, 2, 5003);
  Club_FillPersonaProfile(dialog, record.data(), nullptr);
  GUI* location = dialog->FindChild("<LOCATION>");
  ASSERT_NE(location, nullptr);
  // The failed lookup is delivered as an event, so the text changes only after the queue has been
  // worked through.
  GProcessEvents();
  EXPECT_EQ(Str(location->GetText()), Text("kTxtOnline"));
  // Zero shows that no question is left open on the field.
  EXPECT_EQ(location->mUserData, 0);
  GDestroyWidget(dialog);
}

}  // namespace

namespace {

// Another widget's change of the club refreshes the dialog; the dialog's own broadcasts do not.
TEST_F(Clubs, OnlyOthersChangesReloadTheDialog) {
  std::string own, other;
  RunClub([&](GUI* d) {
    gWorld.description = "Changed elsewhere.";
    // The cache is now empty and the world has a new text, so any reload would show it. That makes
    // the old text in `own` proof that no reload took place.
    gFeCaches.club->Invalidate(0);  // stale, nobody told
    // The first parameter names the widget that made the change. With the dialog's own id the
    // event is ignored; 4242 below belongs to someone else and makes the dialog load the club
    // again.
    d->DispatchEvent(kClubEventChanged, static_cast<GEventParam>(d->mID), 1);
    own = Str(d->FindChild("<DESC>")->GetText());
    d->DispatchEvent(kClubEventChanged, 4242, 1);
    other = Str(d->FindChild("<DESC>")->GetText());
  });
  EXPECT_EQ(own, "We race when the city sleeps.");
  EXPECT_EQ(other, "Changed elsewhere.");
}

}  // namespace
