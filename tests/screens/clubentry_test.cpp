// The way into the club screens over the data caches and a fake database layer: the pending club
// notice shown, cleared and saved; the invitation question and the chain of invitation dialogs;
// the no-club dialog's requirements and its refuse-invitations switch; club creation's level, funds
// and confirmation checks and the creation dialog's name rules; the club index frame's address.
#include "screens/clubentry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/dbclubs.h"
#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetext.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/ghdocument.h"
#include "shell/gmesetup.h"

namespace {

using boxtest::Str;

// These tests run the club entry code against scripted answers and a scripted player. gDb sets
// what the fake services reply and logs the calls, while gPersona feeds the persona record that
// the data caches fetch. Play installs the player's answers to dialogs and message boxes; a test
// then calls an entry function such as Club_ProcessNotices and compares calls, boxes and dialogs.
// A persona already held by its cache doesn't follow gPersona, so tests that change it between
// visits invalidate the cache first.
struct tEntryDb {
  int notice = 0;                  // the database layer's invitation flag
  std::vector<std::string> calls;  // what the club entry asked, in order
  std::vector<std::pair<uint32_t, std::string>> invitations;
  intptr_t answerWith = DB_SUCCESS;  // the answer to an invitation's answer
  intptr_t createWith = 0;           // 0: a result block
  std::string createdName, createdDesc;
  int saves = 0;
};
tEntryDb gDb;

// The entries are matched to the struct's fields by position. Each request sets its status word
// before it returns, so no test has to wait for a reply. The blocks handed out for the list and
// the creation come back through the two "free" entries, which log it.
const tClubEntryServices kFakeServices = {
    [](int clear) {
      // Returns the flag as it was before any clearing: with the flag at 1 and clear set, the
      // caller gets 1 and the flag is left at 0. A plain query is not logged.
      const int was = gDb.notice;
      if (clear) {
        gDb.notice = 0;
        gDb.calls.push_back("clear notice");
      }
      return was;
    },
    [](DbStatusWord* w) {
      gDb.calls.push_back("list");
      const size_t n = gDb.invitations.size();
      // Header and entries share one block, with the entries pointer aimed just behind the header,
      // so a single Free releases both. Without invitations the block is the header alone with a
      // count of 0.
      const intptr_t block = fakedb::NewBlock({}, sizeof(DbListResult) + n * kDbClubListEntrySize);
      auto* list = reinterpret_cast<DbListResult*>(block);
      list->count = static_cast<uint32_t>(n);
      auto* e = reinterpret_cast<uint8_t*>(block) + sizeof(DbListResult);
      list->entries = e;
      // Entry i starts at i * kDbClubListEntrySize, with the club id in its first four bytes and
      // up to 32 bytes of name from offset 4.
      for (size_t i = 0; i < n; ++i) {
        std::vector<uint8_t> id;
        fakedb::Put32(id, 0, gDb.invitations[i].first);
        std::memcpy(e + i * kDbClubListEntrySize, id.data(), 4);
        std::strncpy(reinterpret_cast<char*>(e + i * kDbClubListEntrySize + 4), gDb.invitations[i].second.c_str(), 32);
      }
      DbSetStatus(w, block);
    },
    [](intptr_t r) {
      gDb.calls.push_back("free list");
      fakedb::Free(r);
    },
    [](uint32_t club, int accept, DbStatusWord* w) {
      // The log holds the club and then the answer, so "answer 11 0" is a refusal of club 11 and
      // "answer 12 1" an acceptance of club 12.
      gDb.calls.push_back("answer " + std::to_string(club) + " " + std::to_string(accept));
      DbSetStatus(w, gDb.answerWith);
    },
    [](int block, DbStatusWord* w) {
      gDb.calls.push_back("blocked " + std::to_string(block));
      DbSetStatus(w, DB_SUCCESS);
    },
    [](const uint8_t* record, DbStatusWord* w) {
      gDb.calls.push_back("create");
      // The name field is 33 bytes from offset 2, so the description starts at 35 (2 + 33) and has
      // 481. Each is one byte longer than the dialog's limits of 32 and 480 characters, and
      // strnlen keeps the read inside the field.
      gDb.createdName.assign(reinterpret_cast<const char*>(record + 2), strnlen(reinterpret_cast<const char*>(record + 2), 33));
      gDb.createdDesc.assign(reinterpret_cast<const char*>(record + 35), strnlen(reinterpret_cast<const char*>(record + 35), 481));
      // A nonzero createWith is reported as the status itself. Otherwise the status is a new
      // block, which the caller has to hand back through the next entry.
      DbSetStatus(w, gDb.createWith ? gDb.createWith : fakedb::NewBlock({}, sizeof(DbClubCreateResult)));
    },
    [](intptr_t r) {
      gDb.calls.push_back("free create");
      fakedb::Free(r);
    },
    [] { ++gDb.saves; },
};

// The persona every fetch of the cache gets: level, cash, club and whether it accepts invitations.
struct tPersona {
  // The defaults pass the creation checks set up by HoldTunables, level 5 and a fee of 100, so a
  // test changes only the value it is about.
  int32_t level = 7, cash = 5000;
  uint32_t club = 0;
  bool accepts = true;
};
tPersona gPersona;

class ClubEntry : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start took it away
    gDb = tEntryDb{};
    gPersona = tPersona{};
    gPlayerOptions.clubNotify = eClubNotify{0};
    ClubEntry_SetServices(&kFakeServices);
    // Persona, club and membership fetches are answered at once.
    fakedb::gAnswerWith = [](const std::string& what, uint32_t arg) -> intptr_t {
      // The packed record is built once and copied for each fetch, and the copy gets the current
      // gPersona values. A test can therefore change the persona halfway through a visit, and the
      // next fetch sees it.
      if (what == "persona") {
        static const std::vector<uint8_t> packed = fakedb::PackPersona(5001, 0, 100, 0, 0, 0);
        std::vector<uint8_t> record = packed;
        fakedb::Put32(record, 32, static_cast<uint32_t>(gPersona.cash));
        fakedb::Put32(record, 121, static_cast<uint32_t>(gPersona.level));
        fakedb::Put32(record, 149, gPersona.club);
        record[169] = gPersona.accepts ? 1 : 0;
        return fakedb::NewBlock(record, 256);
      }
      if (what == "club") {
        const intptr_t block = fakedb::NewBlock({}, sizeof(DbClubInfo));
        // Whatever club is asked for exists and carries the id it was asked by.
        reinterpret_cast<DbClubInfo*>(block)->clubId = arg;
        return block;
      }
      if (what == "membership") return fakedb::NewBlock({}, sizeof(DbClubMembership));
      // Other requests, such as the tunables and the address list, stay pending until a test
      // answers their post by hand.
      return DB_TASK_EXECUTING;
    };
    HoldTunables(100, 5);
  }
  void TearDown() override {
    ClubEntry_SetServices(nullptr);
    gPlayerOptions.clubNotify = eClubNotify{0};
    Caches::TearDown();
  }
  // The tunables record: the creation fee and level.
  static void HoldTunables(int32_t fee, int32_t level) {
    // The first Get only posts the request. The post is then found and answered with a record
    // holding the fee at offset 2 and the level at offset 6, and the last Get checks that the
    // cache now holds it. A failing ASSERT leaves this helper only, not the test that called it.
    gFeCaches.tunables->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("tunables");
    ASSERT_NE(post, nullptr);
    std::vector<uint8_t> t(sizeof(DbTunablesResult));
    fakedb::Put32(t, 2, static_cast<uint32_t>(fee));
    fakedb::Put32(t, 6, static_cast<uint32_t>(level));
    fakedb::Put32(t, 10, 3);
    fakedb::Answer(post->word, fakedb::NewBlock(t));
    ASSERT_NE(gFeCaches.tunables->Get(kFeWaitNone, false), nullptr);
  }
  // Expected texts are looked up by key in the same table the screens use, so rewording a text
  // doesn't break these tests.
  static std::string Text(const char* key) { return Str(FeTextById(GFindTextId(key))); }
  static std::string Fee(int32_t amount) { return Str(FeFormatMoney(amount, 1)); }
  // The message boxes seen (not the dialogs nor the wait boxes), as "title|text".
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    // Style 0 marks a dialog, which Play records by name in dialogs_ instead.
    for (const auto& s : boxtest::gSeen)
      if (s.style != 0 && s.style != kFeBoxWait) out.push_back(s.title + "|" + s.text);
    return out;
  }
  // The named dialogs seen, in order.
  std::vector<std::string> dialogs_;
  // The player: dialogs by name, message boxes by their text.
  void Play(std::function<int32_t(GUI*)> dialog, std::function<int32_t(const std::string&)> box = nullptr) {
    // gAnswer gets a lambda without captures, so the fixture and both callbacks are reached
    // through statics. Another Play replaces the earlier callbacks, which lets a test change its
    // player between cases.
    static ClubEntry* self;
    static std::function<int32_t(GUI*)> onDialog;
    static std::function<int32_t(const std::string&)> onBox;
    self = this;
    onDialog = std::move(dialog);
    onBox = std::move(box);
    boxtest::gAnswer = [](GUI* b, int32_t style) -> int32_t {
      // Wait boxes are answered here and never reach the callbacks.
      if (style == kFeBoxWait) return 0;
      if (style != 0) {
        GUI* t = b->FindChild("<TEXT>");
        // Without a box callback the player takes the first button, which says yes to the
        // questions in these tests.
        return onBox ? onBox(t ? Str(t->GetText()) : "") : kFeBoxFirst;
      }
      // The name is noted before the callback runs, so dialogs_ keeps the order of opening.
      // Without a dialog callback the second button closes the dialog.
      self->dialogs_.push_back(Str(b->mName));
      return onDialog ? onDialog(b) : kFeBoxSecond;
    };
  }
};

TEST_F(ClubEntry, APendingNoticeIsShownOnceThenClearedAndSaved) {
  // Codes 1 to 4 each have a text. The unknown codes 5 and -1 show nothing but are still cleared
  // and saved once, while 0 means no notice and causes no save.
  const struct {
    int32_t notice;
    const char* key;
    int saves;
  } cases[] = {{1, "kTxtNotifyPromotion", 1}, {2, "kTxtNotifyDemotion", 1}, {3, "kTxtNotifyEjected", 1},
               {4, "kTxtNotifyDisbanded", 1}, {5, nullptr, 1}, {-1, nullptr, 1}, {0, nullptr, 0}};
  Play(nullptr);
  for (const auto& c : cases) {
    // The boxes and the save count start afresh for each case, but dialogs_ keeps growing, which
    // gives the seven entries checked at the end.
    boxtest::gSeen.clear();
    gDb.saves = 0;
    gPlayerOptions.clubNotify = eClubNotify{c.notice};
    Club_ProcessNotices();
    const std::vector<std::string> boxes = Boxes();
    if (c.key) {
      ASSERT_EQ(boxes.size(), 1u) << c.notice;
      EXPECT_EQ(boxes[0], Text("kTxtCaldrevo") + "|" + Text(c.key));
    } else {
      EXPECT_TRUE(boxes.empty()) << c.notice << ": " << (boxes.empty() ? "" : boxes[0]);
    }
    EXPECT_EQ(static_cast<int32_t>(gPlayerOptions.clubNotify), 0) << c.notice;
    EXPECT_EQ(gDb.saves, c.saves) << c.notice;
  }
  // Without a club every visit ends in the no-club dialog.
  EXPECT_EQ(dialogs_, std::vector<std::string>(7, "NoClub"));
}

TEST_F(ClubEntry, RefusingAnInvitationShowsTheNextAndAcceptingOpensTheClub) {
  gDb.notice = 1;
  gDb.invitations = {{11, "Night Owls"}, {12, "Harbour Kings"}, {13, "Ring Runners"}};
  std::vector<std::string> names;
  Play([&](GUI* d) -> int32_t {
    if (Str(d->mName) != "ClubInvitation") return kFeBoxSecond;
    names.push_back(Str(d->FindChild("<NAME>")->GetText()));
    if (names.size() == 1) {
      boxtest::Press(d, "<REFUSE>");
    } else {
      // Changed before the press, so that a persona fetched after the answer already has club 12.
      gPersona.club = 12;  // the server's persona record after the acceptance
      boxtest::Press(d, "<ACCEPT>");
    }
    return 0;  // the buttons ended it
  });
  Club_ProcessNotices();
  EXPECT_EQ(Boxes(), std::vector<std::string>{Text("kTxtClubs") + "|" + Text("kTxtYouveBeenInvited")});
  EXPECT_EQ(names, (std::vector<std::string>{"Night Owls", "Harbour Kings"})) << "the third is not offered";
  // The list is fetched once, serves both offers and is freed after the last answer. Club 13 gets
  // no answer at all.
  EXPECT_EQ(gDb.calls, (std::vector<std::string>{"list", "answer 11 0", "answer 12 1", "free list"}));
  EXPECT_EQ(gDb.notice, 1) << "answers leave the flag to the database layer";
  // With the club the club dialog's data is fetched, and no-club never shows.
  EXPECT_EQ(fakedb::Count("club"), 1);
  for (const auto& d : dialogs_) EXPECT_NE(d, "NoClub");
}

TEST_F(ClubEntry, AFailedAnswerKeepsTheInvitationOpen) {
  gDb.notice = 1;
  gDb.invitations = {{11, "Night Owls"}};
  gDb.answerWith = DB_FAILURE;
  int presses = 0;
  Play([&](GUI* d) -> int32_t {
    if (Str(d->mName) != "ClubInvitation") return kFeBoxSecond;
    boxtest::Press(d, "<ACCEPT>");
    ++presses;
    EXPECT_EQ(d->mResult, 0) << "still open after the failure";
    return 7;  // then the player closes it
  });
  Club_ProcessNotices();
  EXPECT_EQ(presses, 1);
  // The failed answer is not sent again, and the list is freed on this path too.
  EXPECT_EQ(gDb.calls, (std::vector<std::string>{"list", "answer 11 1", "free list"}));
  EXPECT_EQ(dialogs_.back(), "NoClub") << "closing an invitation stops the offers, not the visit";
}

TEST_F(ClubEntry, AnEmptyListClearsTheFlagAndSaysTheClubIsGone) {
  gDb.notice = 1;
  Play(nullptr);
  Club_ProcessNotices();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Text("kTxtClubs") + "|" + Text("kTxtYouveBeenInvited"),
                                               Text("kTxtClubs") + "|" + Text("kTxtNoInviteDisbanded")}));
  // The flag is cleared only because the list came back empty. With it at 0 the next visit has no
  // reason to ask again.
  EXPECT_EQ(gDb.calls, (std::vector<std::string>{"list", "clear notice", "free list"}));
  EXPECT_EQ(gDb.notice, 0);
}

TEST_F(ClubEntry, TheInvitationQuestionNeedsTheFlagNoClubAndAPersonaThatAccepts) {
  // Each case breaks exactly one of the three conditions and keeps the other two, so each is shown
  // to block the question alone.
  const struct {
    int notice;
    uint32_t club;
    bool accepts;
    const char* why;
  } cases[] = {{0, 0, true, "no flag"}, {1, 7, true, "already in a club"}, {1, 0, false, "refuses invitations"}};
  Play(nullptr, [](const std::string&) { return kFeBoxSecond; });
  for (const auto& c : cases) {
    boxtest::gSeen.clear();
    gDb.calls.clear();
    gDb.notice = c.notice;
    gPersona.club = c.club;
    gPersona.accepts = c.accepts;
    // Without this the cache could go on serving the persona of the case before.
    gFeCaches.persona->Invalidate(0);
    Club_ProcessNotices();
    EXPECT_TRUE(Boxes().empty()) << c.why;
    EXPECT_TRUE(gDb.calls.empty()) << c.why;
  }
  // Asked, and answered No: nothing is fetched.
  boxtest::gSeen.clear();
  gDb.notice = 1;
  gPersona.club = 0;
  gPersona.accepts = true;
  gFeCaches.persona->Invalidate(0);
  Club_ProcessNotices();
  // With all three conditions met the question appears, but the second button means No, so not
  // even the list is requested.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(gDb.calls.empty());
}

TEST_F(ClubEntry, TheNoClubSwitchShowsRefusalAndSendsAChangeOnceOnClosing) {
  // The switch starts as the opposite of accepts. Toggling it sends the new state, so a persona
  // that accepts ends in "blocked 1" and one that refuses in "blocked 0"; an untouched switch
  // sends nothing.
  const struct {
    bool accepts;
    bool toggle;
    bool checkedAtStart;
    std::vector<std::string> calls;
  } cases[] = {{true, false, false, {}},
               {true, true, false, {"blocked 1"}},
               {false, false, true, {}},
               {false, true, true, {"blocked 0"}}};
  for (const auto& c : cases) {
    gDb.calls.clear();
    gPersona.accepts = c.accepts;
    gFeCaches.persona->Invalidate(0);
    std::string needs;
    bool checked = false;
    Play([&](GUI* d) -> int32_t {
      needs = Str(d->FindChild("<REQUIRES>")->GetText());
      auto* b = static_cast<GButton*>(d->FindChild("<DISALLOW>"));
      checked = b->mChecked != 0;
      // Pressed through the button's own handler, as a click would, so that the dialog sees the
      // change.
      if (c.toggle) b->OnPressed();
      EXPECT_TRUE(gDb.calls.empty()) << "nothing is sent while the dialog is up";
      return kFeBoxFirst;
    });
    EXPECT_FALSE(Club_ShowNoClub());
    EXPECT_EQ(checked, c.checkedAtStart) << c.accepts;
    EXPECT_EQ(gDb.calls, c.calls) << c.accepts << " " << c.toggle;
    // The requirements text must contain the fee from the tunables record, formatted as money.
    EXPECT_NE(needs.find(Fee(100)), std::string::npos) << needs;
  }
}

TEST_F(ClubEntry, CreationChecksLevelThenFundsThenMembershipThenAsks) {
  const std::string level = "You must be level 5 to create a club.";
  const std::string funds = "You do not have sufficient funds to pay the " + Fee(100) + " club creation fee.";
  // The first case fails on both level and cash but shows only the level box, which proves the
  // order of the checks. A cash of 99 is one short of the fee, while level 5 and cash 100 just
  // suffice. A persona already in club 9 is turned away without a box, and only the last case
  // reaches the question.
  const struct {
    int32_t level, cash;
    uint32_t club;
    std::vector<std::string> boxes;
  } cases[] = {
      {4, 50, 0, {Text("kTxtCreateClub") + "|" + level}},
      {5, 99, 0, {Text("kTxtCreateClub") + "|" + funds}},
      {5, 100, 9, {}},
      // Asked, and the player says no.
      {5, 100, 0, {Text("kTxtCreateClub") + "|" + Str(FeFormatString(Text("kTxtVerifyClubCreate").c_str(), Fee(100).c_str()))}},
  };
  Play(nullptr, [](const std::string&) { return kFeBoxSecond; });
  for (const auto& c : cases) {
    boxtest::gSeen.clear();
    dialogs_.clear();
    gPersona.level = c.level;
    gPersona.cash = c.cash;
    gPersona.club = c.club;
    gFeCaches.persona->Invalidate(0);
    EXPECT_FALSE(Club_CreateClub()) << c.level << " " << c.cash;
    EXPECT_EQ(Boxes(), c.boxes) << c.level << " " << c.cash;
    EXPECT_TRUE(dialogs_.empty()) << "no creation dialog";
  }
  // None of the four cases got as far as sending a creation.
  EXPECT_TRUE(gDb.calls.empty());
}

TEST_F(ClubEntry, TheCreationDialogWantsANameAndSendsItTrimmed) {
  int step = 0;
  Play([&](GUI* d) -> int32_t {
    EXPECT_EQ(Str(d->mName), "CreateClub");
    auto* name = static_cast<GEditText*>(d->FindChild("<NAME>"));
    GUI* desc = d->FindChild("<DESC>");
    GUI* ok = d->FindChild("<OK>");
    EXPECT_EQ(name->mMaxChars, 32u);
    EXPECT_EQ(static_cast<GEditText*>(desc)->mMaxChars, 480u);
    EXPECT_EQ(name->mFilter, static_cast<uint32_t>(FILTER_LEADINGWHITESPACE | FILTER_HTMLTOKENS));
    // The OK button is brought up to date on idle events, so one is sent by hand after each change
    // of the name.
    d->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_FALSE(ok->IsEnabled()) << "no name, no OK";
    name->SetText(GString("   "));
    // Three spaces set by code are enough to enable OK; the trimming waits until the dialog is
    // asked to end.
    d->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_TRUE(ok->IsEnabled());
    // Ending with the first button runs the name check. It trims the spaces away, finds nothing
    // left and keeps the dialog open, so mResult stays 0.
    d->EndModal(kFeBoxFirst);
    EXPECT_EQ(d->mResult, 0) << "a name of spaces only keeps the dialog";
    EXPECT_EQ(Str(name->GetText()), "");
    // The one box is the question asked before the dialog opened.
    EXPECT_TRUE(Boxes().size() == 1) << "refused without a message";
    // A name longer than a record holds is cut to it.
    name->SetText(GString("  Night Racers of the Harbour Docks Forever  "));
    desc->SetText(GString("  Fast at night.  "));
    ++step;
    return kFeBoxFirst;
  });
  ASSERT_TRUE(Club_CreateClub());
  EXPECT_EQ(step, 1);
  EXPECT_EQ(gDb.calls, (std::vector<std::string>{"create", "free create"}));
  // The name is trimmed first and cut second: its 41 characters become the 32 of "Night Racers of
  // the Harbour Dock". Cutting first would have let the two leading spaces use up part of the
  // limit.
  EXPECT_EQ(gDb.createdName, std::string("Night Racers of the Harbour Docks Forever").substr(0, 32));
  EXPECT_EQ(gDb.createdDesc, "Fast at night.");
}

TEST_F(ClubEntry, AFailedCreationKeepsTheDialogForAnotherTry) {
  gDb.createWith = DB_CLUB_NAME_ALREADY_EXISTS;
  int tries = 0;
  Play([&](GUI* d) -> int32_t {
    d->FindChild("<NAME>")->SetText(GString("Night Owls"));
    // The creation is sent from within EndModal, so its failure is known before the call returns
    // and the dialog can stay open.
    d->EndModal(kFeBoxFirst);
    ++tries;
    EXPECT_EQ(d->mResult, 0) << "still open";
    return kFeBoxSecond;  // the player gives up
  });
  EXPECT_FALSE(Club_CreateClub());
  EXPECT_EQ(tries, 1);
  // A failure status is not a block, so no "free create" follows.
  EXPECT_EQ(gDb.calls, std::vector<std::string>{"create"});
}

// The whole visit: no club, Create in the no-club dialog, a name, and the club dialog follows.
TEST_F(ClubEntry, ACreatedClubGoesStraightToTheClubDialog) {
  Play([&](GUI* d) -> int32_t {
    const std::string name = Str(d->mName);
    if (name == "NoClub") {
      boxtest::Press(d, "<CREATE>");
      return 0;  // the press ended it
    }
    if (name == "CreateClub") {
      d->FindChild("<NAME>")->SetText(GString("Night Racers"));
      // Set before the dialog is confirmed, so that the persona fetched after the creation already
      // names the new club.
      gPersona.club = 21;  // the server's record once the club exists
      return kFeBoxFirst;
    }
    return kFeBoxSecond;
  });
  Club_ProcessNotices();
  EXPECT_EQ(gDb.createdName, "Night Racers");
  ASSERT_GE(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[0], "NoClub");
  EXPECT_EQ(dialogs_[1], "CreateClub");
  // The visit reads the persona again after the creation; with the old record it would have found
  // no club to fetch.
  EXPECT_EQ(fakedb::Count("club"), 1) << "the club dialog's club is fetched";
}

TEST_F(ClubEntry, TheClubIndexFrameOpensKey9) {
  // An address entry has its key in the first four bytes and the text from offset 4.
  std::vector<uint8_t> entries(kDbUrlEntrySize);
  fakedb::Put32(entries, 0, 9);
  std::strcpy(reinterpret_cast<char*>(entries.data() + 4), "http://127.0.0.1/clubs?view=all");
  const intptr_t block = fakedb::NewBlock(entries);
  // The first request finds nothing and returns null, but it posts the fetch that is answered by
  // hand below.
  EXPECT_EQ(Quelm_GetUrl(9), nullptr);
  std::vector<uint8_t> head(sizeof(DbListResult));
  DbListResult list{};
  list.count = 1;
  list.entries = reinterpret_cast<void*>(block);
  // The header goes into a block of its own and only points at the entries, so the entries block
  // must stay alive until the address has been read; it is freed at the end.
  std::memcpy(head.data(), &list, sizeof list);
  fakedb::Answer(fakedb::Last("urls")->word, fakedb::NewBlock(head));
  GEventHook* hook = nullptr;
  // The handler is looked up by name among the registered hooks, so this also checks that it is
  // registered, and for which class.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (std::strcmp(h->mHandlerName, "Club_OpenIndex") == 0) hook = h;
  ASSERT_NE(hook, nullptr);
  EXPECT_STREQ(hook->mClassName, "GHFrame");
  GUI* frame = GClassInfo::Create("GHFrame", page_);
  ASSERT_NE(frame, nullptr);
  // The handler is called directly with the begin event, and it must leave the address of key 9 as
  // the frame's default page.
  hook->mHandler(frame, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(static_cast<GHFrame*>(frame)->mDefaultPage), "http://127.0.0.1/clubs?view=all");
  GDestroyWidget(frame);
  fakedb::Free(block);
}

}  // namespace
