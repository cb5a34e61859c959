// The contact list: its rows (online first, the whereabouts texts, at most one more than its
// limit), the buttons for one and for several selected rows, the mail to selected contacts, the
// add-contact flow with every outcome, the profile dialog and the hide-location switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dbclubs.h"
#include "gui/gbutton.h"
#include "frontend/lframe.h"
#include "screens/contacts_fixture.h"
#include "screens/framehooks.h"
#include "shell/gmesetup.h"

namespace {

using contactstest::gCalls;
using contactstest::gInet;

// These tests drive the contact dialogs through real widgets and check rows, button states, boxes
// shown and service calls made. The list tests put contacts into the fake, call Rebuild to turn
// them into rows, then Select rows and press buttons. The add-contact tests run the whole flow
// from typed name through locate, profile and add, with boxtest::gAnswer replying to each box.
// Profile data comes from answers scripted in the fake database. Logs such as gSeen, calls and
// profiles build up within a test, so tests that run a flow several times clear them in between.
class ContactList : public ContactsScreen {
 protected:
  // The order matters: the widget is created under the page, begun, and then opened so that its
  // parts count as enabled. Beginning the dialog is also what leaves "select 5001" as the first
  // recorded call.
  void SetUp() override {
    ContactsScreen::SetUp();
    dialog_ = GCreateWidget("system\\GDialogs.gui", "Contacts", "GDialog", page_);
    ASSERT_NE(dialog_, nullptr);
    dialog_->BroadcastBegin();
    static_cast<GDialog*>(dialog_)->Open();  // shown and enabled, as its modal run does
    GUI* list = dialog_->FindChild("<LIST>");
    // The class is checked before the static_cast, which would accept a widget of any other kind
    // without a word.
    ASSERT_TRUE(list && list->IsA("VContactPlayerList"));
    list_ = static_cast<VContactPlayerList*>(list);
  }
  void Rebuild() { list_->Rebuild(&gInet->contacts); }
  // A missing cell becomes an empty string, so the position in the result stays equal to the row
  // number.
  std::vector<std::string> Column(int32_t column) const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < list_->GetRowCount(); ++r) {
      const GListItem* item = list_->GetItem(r, column);
      out.push_back(item ? boxtest::Str(item->mText) : "");
    }
    return out;
  }
  // Selects the rows (by name) as the player's clicks do, then the tick's button step.
  void Select(std::initializer_list<const char*> names) {
    // Clearing first makes each call replace the former selection; with no names it leaves nothing
    // selected. A name without a row is passed over silently.
    list_->ClearSelection();
    for (const char* n : names)
      for (int32_t r = 0; r < list_->GetRowCount(); ++r)
        if (boxtest::Str(list_->GetItem(r, 0)->mText) == n) {
          list_->SetItemSelected(r, 1);
          list_->OnSelChange();
        }
    // Called directly because no tick runs between the steps of a test.
    list_->UpdateButtons();
  }
  // One digit per button in the order add, remove, chat, message, view. "10010", for example,
  // means that adding and writing are possible and the other three are not.
  std::string Enabled() const {
    std::string s;
    for (const char* part : {"<ADD>", "<REMOVE>", "<CHAT>", "<MESSAGE>", "<VIEW>"})
      s += dialog_->FindChild(part)->IsEnabled() ? "1" : "0";
    return s;
  }
  GUI* dialog_ = nullptr;
  VContactPlayerList* list_ = nullptr;
};

TEST_F(ContactList, OnlineContactsComeFirstThenByNameAndOnlyBuddiesShow) {
  // The single call so far comes from the set-up: the dialog selected the contacts of the current
  // persona, not of account 1001.
  EXPECT_EQ(gInet->calls, std::vector<std::string>{"select 5001"});
  gInet->AddContact(2001, "alpha", false);
  gInet->AddContact(2002, "Zed", true);
  gInet->AddContact(2003, "bravo", true);
  gInet->AddContact(2004, "Charlie", false);
  gInet->AddContact(2005, "muted stranger", true, 0, 0, false);
  Rebuild();
  // The order ignores case within each group: by byte value "Zed" would come before "bravo" and
  // "Charlie" before "alpha". The stranger is online but not a buddy, so there is no row for it.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"bravo", "Zed", "alpha", "Charlie"}));
  // Both cells of a row carry the contact's id, which links the row back to its record.
  EXPECT_EQ(list_->GetItem(0, 0)->mData, 2003);
  EXPECT_EQ(list_->GetItem(0, 1)->mData, 2003);
  EXPECT_TRUE(list_->GetItem(0, 0)->mFlags & kContactOnlineFlag);
  EXPECT_FALSE(list_->GetItem(2, 0)->mFlags & kContactOnlineFlag);

  // A contact gone from the list loses its row; one that logged off moves down.
  const uint32_t gone = 2002;
  gInet->contacts.Remove(&gone);
  uint32_t bravo = 2003;
  ContactRecord r{};
  // Find fills a copy, so the change to offline reaches the list only through Update with the same
  // key.
  ASSERT_TRUE(gInet->contacts.Find(&bravo, &r));
  r.buddy.extraFlag = 0;
  gInet->contacts.Update(&bravo, &r);
  // The same widget is rebuilt over its old rows. With bravo now offline nobody is online, and the
  // three names simply sort together.
  Rebuild();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"alpha", "bravo", "Charlie"}));
}

TEST_F(ContactList, TheWhereaboutsOfEachKindOfContact) {
  struct Case {
    const char* name;
    bool online;
    uint8_t flags;
    int32_t location;
    std::string text;
  };
  // Being offline beats any flags. With flags 13 racing wins over lobby 7; with 9 the location is
  // a lobby, and 0 there reads as unknown. With 8 alone it is a channel: 0 is the club, 1 to 20
  // map to the texts 00 to 19, and -1 or 21 fall back to plain online. Flags 0 ignore the
  // location.
  const std::vector<Case> cases = {
      {"a-offline", false, 8 | 1, 7, Text("kTxtOffline")},
      {"b-unknown", true, 0, 7, Text("kTxtOnline")},
      {"c-racing", true, 8 | 4 | 1, 7, Text("kTxtRacing")},
      {"d-lobby", true, 8 | 1, 7, "Docks (Street Racing)"},
      {"e-hidden", true, 8 | 1, 0, Text("kTxtUnknown")},
      {"f-club", true, 8, 0, Text("kTxtChannelClub")},
      {"g-channel", true, 8, 1, Text("kTxtChannel00")},
      {"h-channel", true, 8, 20, Text("kTxtChannel19")},
      {"i-nowhere", true, 8, -1, Text("kTxtOnline")},
      {"j-beyond", true, 8, 21, Text("kTxtOnline")},
  };
  uint32_t id = 3000;
  for (const Case& c : cases) gInet->AddContact(id++, c.name, c.online, c.flags, c.location);
  Rebuild();
  for (const Case& c : cases) {
    // Rows are sorted, so each case is looked up by name. The flag makes a missing row fail
    // instead of skipping its check.
    bool found = false;
    for (int32_t r = 0; r < list_->GetRowCount(); ++r)
      if (boxtest::Str(list_->GetItem(r, 0)->mText) == c.name) {
        found = true;
        EXPECT_EQ(boxtest::Str(list_->GetItem(r, 1)->mText), c.text) << c.name;
      }
    EXPECT_TRUE(found) << c.name;
  }
  // Guards the two channel cases above: if both keys led to the same text, a wrong channel number
  // would go unnoticed.
  EXPECT_NE(Text("kTxtChannel00"), Text("kTxtChannel19"));
}

TEST_F(ContactList, NeverMoreThanOneRowPastItsLimit) {
  // Counting from 1000 gives names of equal length, p1000 to p1104, for 105 contacts against 101
  // expected rows.
  for (uint32_t i = 0; i < 105; ++i) gInet->AddContact(4000 + i, ("p" + std::to_string(1000 + i)).c_str(), false);
  Rebuild();
  EXPECT_EQ(list_->GetRowCount(), 101);
  // A second rebuild over a full list must not add another row past the limit.
  Rebuild();
  EXPECT_EQ(list_->GetRowCount(), 101);
}

TEST_F(ContactList, ButtonsFollowTheSelection) {
  gInet->AddContact(2001, "alpha", true);
  gInet->AddContact(2002, "bravo", true);
  // Has the id of the current persona, which makes this row the player's own.
  gInet->AddContact(5001, "Demo Driver", true);
  Rebuild();
  // With nothing selected, adding is the one action that needs no row.
  EXPECT_EQ(Enabled(), "10000");
  Select({"alpha"});
  EXPECT_EQ(Enabled(), "11111");
  // Selecting a row also flags its record in the service's contact list. The remove call takes no
  // id and depends on that flag.
  ContactRecord flagged{};
  ASSERT_TRUE(gInet->contacts.GetFirstFlagged(&flagged));
  EXPECT_EQ(flagged.buddy.buddyId, 2001u);
  // Remove, chat and view need exactly one row, while a message can go to several.
  Select({"alpha", "bravo"});
  EXPECT_EQ(Enabled(), "10010");
  Select({});
  EXPECT_EQ(Enabled(), "10000");
  // The player's own persona can be viewed, not removed, chatted with or written to.
  Select({"Demo Driver"});
  EXPECT_EQ(Enabled(), "10001");
}

TEST_F(ContactList, RemoveAsksThenRemovesTheFlaggedContactAndChatTakesItsRecord) {
  gInet->AddContact(2001, "alpha", true);
  gInet->AddContact(2002, "bravo", true);
  Rebuild();
  Select({"bravo"});
  // The second choice declines the question, so the call count stays at 1, the "select" from the
  // set-up.
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxSecond; };
  boxtest::Press(dialog_, "<REMOVE>");
  EXPECT_EQ(gInet->calls.size(), 1u);
  // Without a scripted answer the box takes its default reply, which here confirms the removal.
  boxtest::gAnswer = nullptr;
  boxtest::Press(dialog_, "<REMOVE>");
  EXPECT_EQ(gInet->calls.back(), "remove 2002");
  ASSERT_EQ(boxtest::gSeen.size(), 2u);
  EXPECT_NE(boxtest::gSeen[0].text.find("bravo"), std::string::npos);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxYesNo);

  // The fake logs the removal but keeps the contact, so bravo is still selected and can be chatted
  // with. The logged id is read from gChatContact, which shows that the record was handed over.
  boxtest::Press(dialog_, "<CHAT>");
  EXPECT_EQ(gCalls, std::vector<std::string>{"chat 2002"});
}

TEST_F(ContactList, MailGoesToAtMostFiveSelectedContacts) {
  const char* names[] = {"a1", "a2", "a3", "a4", "a5", "a6"};
  for (uint32_t i = 0; i < 6; ++i) gInet->AddContact(2001 + i, names[i], true);
  Rebuild();
  // Six is one over the limit of five. The press ends in a notice, and the recipients are not even
  // cleared.
  Select({"a1", "a2", "a3", "a4", "a5", "a6"});
  boxtest::Press(dialog_, "<MESSAGE>");
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], boxtest::Str(FeFormatTextById(GFindTextId("kTxtMaxNAtOnce"), 5, 5)));

  // The old recipients are cleared first, then the ids are added in row order. The compose box
  // gets the names joined with semicolons and an empty subject and body.
  Select({"a2", "a4", "a5"});
  boxtest::Press(dialog_, "<MESSAGE>");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"clear", "recipient 2002", "recipient 2004", "recipient 2005",
                                              "compose a2;a4;a5||"}));
}

TEST_F(ContactList, ViewOpensTheProfileAndLeavesForTheProfilePage) {
  gInet->AddContact(2002, "bravo", true);
  Rebuild();
  Select({"bravo"});
  // Serves a persona under whatever id is asked for and fails other kinds of request.
  fakedb::gAnswerWith = [](const std::string& what, uint32_t id) -> intptr_t {
    if (what != "persona") return DB_FAILURE;
    std::vector<uint8_t> r = fakedb::PackPersona(id, 0, 10, 4, 2, 0);
    return fakedb::NewBlock(r, 196);
  };
  boxtest::gAnswer = [](GUI* box, int32_t style) -> int32_t {
    if (style == 0 && box->mParent && box->mName.GetText() && std::string(box->mName.GetText()) == "ViewProfile")
      return kFeBoxFirst;
    return kFeBoxFirst;
  };
  dialog_->mResult = 0;
  boxtest::Press(dialog_, "<VIEW>");
  // Accepting the profile first sets the persona to show and then changes the page. The page would
  // otherwise open without knowing whose profile is meant.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"profile 2002", "page PersonaProfile"}));
}

// Drives the add-contact flow from start to finish without the contacts dialog, so calls starts
// empty here, with no "select" entry.
class AddContact : public ContactsScreen {
 protected:
  // Runs the flow with the name typed into the input box; the profile dialog is answered with
  // `confirm`, every other box with its first choice.
  void Run(const char* typed, int32_t confirm = kFeBoxFirst) {
    boxtest::gAnswer = [typed, confirm](GUI* box, int32_t style) -> int32_t {
      // The text goes into the edit field before the box is answered, since the flow reads the
      // name once the box has closed.
      if (style & kFeBoxInput) {
        box->FindChild("<EDIT>")->SetText(GString(typed));
        return kFeBoxFirst;
      }
      if (style == 0) {
        // Notes the label of the profile's OK button, so a test can tell that the profile was
        // opened for adding.
        profiles.push_back(boxtest::Str(box->FindChild("<OK>")->GetText()));
        return confirm;
      }
      return kFeBoxFirst;
    };
    Contacts_AddContactFlow(page_);
  }
  void AnswerPersonas() {
    fakedb::gAnswerWith = [](const std::string& what, uint32_t id) -> intptr_t {
      if (what != "persona") return DB_FAILURE;
      return fakedb::NewBlock(fakedb::PackPersona(id, 0, 10, 4, 2, 0), 196);
    };
  }
  void Buddies(int n) {
    for (int i = 0; i < n; ++i) gInet->AddContact(2000 + i, ("b" + std::to_string(i)).c_str(), false);
  }
  // Static, so it outlives a single test; a test that looks at it has to clear it first.
  static inline std::vector<std::string> profiles;
};

TEST_F(AddContact, AFullListStopsBeforeAskingForAName) {
  profiles.clear();
  // Together with the stranger there are 20 entries but 19 buddies, so the list is not full yet.
  // The twentieth buddy, "b19", fills it.
  Buddies(19);
  gInet->AddContact(2999, "not a buddy", false, 0, 0, false);
  EXPECT_FALSE(Contacts_BuddyListFull());
  gInet->AddContact(2998, "b19", false);
  EXPECT_TRUE(Contacts_BuddyListFull());
  Run("Rival Driver");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text("kTxtAlreadyHaveMaxContacts")});
  // The notice came up in place of the name prompt, and the service was not asked for anything.
  EXPECT_TRUE(gInet->calls.empty());
}

TEST_F(AddContact, TheOwnNameIsRefusedWithoutAskingTheServer) {
  // Spelled in another case than the persona's "Demo Driver", to show that the comparison ignores
  // case.
  Run("DEMO driver");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text("kTxtEnterTheNameToAdd"), Text("kTxtCannotAddToOwnList")}));
  EXPECT_TRUE(gInet->calls.empty());
}

TEST_F(AddContact, SystemAndStaffIdsAreNotFound) {
  AnswerPersonas();
  // Ids below 1000 are refused, here 0 and 999, and so are ids with bit 0x08000000 or 0x10000000
  // set, whatever the lower bits say.
  for (uint32_t id : {0u, 999u, 1000u | 0x08000000u, 1000u | 0x10000000u}) {
    boxtest::gSeen.clear();
    gInet->calls.clear();
    gInet->locatedId = id;
    Run("Somebody");
    EXPECT_EQ(BoxTexts().back(), Text("kTxtPersonaNotFound")) << id;
    EXPECT_EQ(gInet->calls, std::vector<std::string>{"locate Somebody 1"}) << id;
    // The database would have delivered a persona for each of these ids, so a count of 0 shows
    // that the id itself was refused before any loading.
    EXPECT_EQ(fakedb::Count("persona"), 0) << id;
  }
}

TEST_F(AddContact, ACancelledOrFailedLocateEndsTheFlow) {
  AnswerPersonas();
  gInet->locatedId = 5002;  // a former locate's answer must not be used
  // With -51 the flow ends silently, so the name prompt is the one box seen. The -11 below ends
  // with the not-found notice instead.
  gInet->locateResult = -51;
  Run("Rival Driver");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text("kTxtEnterTheNameToAdd")});
  EXPECT_EQ(fakedb::Count("persona"), 0);
  gInet->locateResult = -11;
  boxtest::gSeen.clear();
  Run("Rival Driver");
  EXPECT_EQ(BoxTexts().back(), Text("kTxtPersonaNotFound"));
  EXPECT_EQ(fakedb::Count("persona"), 0);
}

TEST_F(AddContact, EachAddResultEndsInItsNotice) {
  AnswerPersonas();
  gInet->locatedId = 5002;
  struct Case {
    int32_t result;
    const char* notice;  // null: none
    bool changed;
  };
  // Both 0 and -18 count as added: no notice, and the list is marked as changed. -51 is a cancel
  // and stays silent too, but changes nothing.
  const Case cases[] = {{0, nullptr, true},          {-18, nullptr, true},
                        {-3, "kTxtPersonaAlreadyInList", false}, {-28, "kTxtFailureNoRespTryAgain", false},
                        {-51, nullptr, false},       {-11, "kTxtPersonaNotFound", false},
                        {-1, "kTxtPersonaNotFound", false}};
  for (const Case& c : cases) {
    profiles.clear();
    boxtest::gSeen.clear();
    gInet->calls.clear();
    // Drops a change mark left by the previous case, so that the check at the end sees this case's
    // own mark.
    gInet->contacts.TakeChanged();
    gInet->addResult = c.result;
    Run("Rival Driver");
    // The name is located first, and then added for persona 5001, not for the account id.
    EXPECT_EQ(gInet->calls, (std::vector<std::string>{"locate Rival Driver 1", "add Rival Driver 5001 Caldrevo"}))
        << c.result;
    EXPECT_EQ(profiles, std::vector<std::string>{Text("kTxtAdd")}) << c.result;
    const std::string last = BoxTexts().back();
    // Where no notice is due, the last box must still be the name prompt. BoxTexts leaves out the
    // profile and the wait box that came after it.
    EXPECT_EQ(last, c.notice ? Text(c.notice) : Text("kTxtEnterTheNameToAdd")) << c.result;
    EXPECT_EQ(gInet->contacts.TakeChanged() != 0, c.changed) << c.result;
  }
  // A declined profile adds nothing.
  gInet->calls.clear();
  // The locate has already happened when the profile is declined, so it is the one call recorded.
  Run("Rival Driver", kFeBoxSecond);
  EXPECT_EQ(gInet->calls, std::vector<std::string>{"locate Rival Driver 1"});
}

TEST_F(AddContact, TheAddBoxEndsWithTheMappedResult) {
  // Pairs of service result and box result. Success and -18 end with 2, a cancel with 3, no
  // response with 9, and a contact already in the list with 15. Both -11 and -2 end with 7, so
  // different failures can share one answer.
  const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {-18, 2}, {-3, 15}, {-28, 9}, {-51, 3}, {-11, 7}, {-2, 7}};
  // Passed to the box callback as a plain number, so the array has to live until the box has
  // ended.
  const char name[] = "Rival Driver";
  for (const auto& [result, ended] : cases) {
    gInet->addResult = result;
    EXPECT_EQ(FeMessageBoxById(kFeBoxCancel, GFindTextId("kTxtPleaseWait"), GFindTextId("kTxtCaldrevo"),
                               Contacts_AddBuddyWait, 0.0f, reinterpret_cast<intptr_t>(name)),
              ended)
        << result;
  }
}

TEST_F(ContactsScreen, TheProfileShowsALoadedPersonaAndRefusesOthers) {
  // The same id rule as in the add flow. No persona answer is scripted yet, and the count of 0
  // shows that none was asked for.
  for (uint32_t id : {0u, 999u, 2000u | 0x08000000u, 2000u | 0x10000000u})
    EXPECT_EQ(Contacts_ViewProfile(page_, id), kFeBoxFailed) << id;
  EXPECT_EQ(fakedb::Count("persona"), 0);

  // A valid id whose persona cannot be loaded gives the same result as a refused one.
  fakedb::gAnswerWith = [](const std::string&, uint32_t) -> intptr_t { return DB_FAILURE; };
  EXPECT_EQ(Contacts_ViewProfile(page_, 5002), kFeBoxFailed);

  fakedb::gAnswerWith = [](const std::string& what, uint32_t id) -> intptr_t {
    // The 12 comes back as the level text and the 77 as the club id that is asked for next.
    if (what == "persona") return fakedb::NewBlock(fakedb::PackPersona(id, 0, 10, 12, 2, 77), 196);
    std::vector<uint8_t> club(sizeof(DbClubInfo));
    DbClubInfo info{};
    info.clubId = id;
    std::strcpy(info.name, "Night Owls");
    std::memcpy(club.data(), &info, sizeof info);
    return fakedb::NewBlock(club);
  };
  std::string name, level, clubName;
  bool clubShown = false;
  // The widgets are read while the dialog is still open, because its texts cannot be fetched once
  // it has closed. The second choice must then come back unchanged from Contacts_ViewProfile.
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (style != 0) return kFeBoxFirst;
    name = boxtest::Str(box->FindChild("<NAME>")->GetText());
    level = boxtest::Str(box->FindChild("<LEVEL>")->GetText());
    clubName = boxtest::Str(box->FindChild("<CLUB>")->GetText());
    clubShown = box->FindChild("<CLUB>")->IsVisible() != 0;
    return kFeBoxSecond;
  };
  EXPECT_EQ(Contacts_ViewProfile(page_, 5002), kFeBoxSecond);
  EXPECT_EQ(name, "NightRider");
  EXPECT_EQ(level, "12");
  EXPECT_EQ(clubName, "Night Owls");
  // One club request with the persona's own club number, 77, shows that the name was fetched
  // through the persona record.
  EXPECT_EQ(fakedb::Count("club"), 1);
  EXPECT_EQ(fakedb::Last("club")->arg, 77u);
}

TEST_F(ContactsScreen, TheHideLocationSwitchFlipsThePlayerOption) {
  // The option is global, so its value is kept and put back for the tests that follow.
  const int32_t saved = gPlayerOptions.hideMyLocation;
  gPlayerOptions.hideMyLocation = 1;
  GUI* dialog = GCreateWidget("system\\GDialogs.gui", "Contacts", "GDialog", page_);
  ASSERT_NE(dialog, nullptr);
  dialog->BroadcastBegin();
  auto* button = static_cast<GButton*>(dialog->FindChild("HideLocation"));
  ASSERT_TRUE(button && button->IsA("GButton"));
  // The button takes its first state from the option when the dialog begins. The press then has to
  // flip both together, from 1 to 0.
  EXPECT_EQ(button->mChecked, 1);
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gPlayerOptions.hideMyLocation, 0);
  EXPECT_EQ(button->mChecked, 0);
  gPlayerOptions.hideMyLocation = saved;
}

TEST_F(ContactsScreen, TheDialogOpensOnceAtATime) {
  int opened = 0;
  // Tries to open the dialog again from inside its own run. The inner call must return without a
  // second box; otherwise this answer would be called once more and the count would pass 1.
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (style == 0 && box->FindChild("<LIST>")) {
      ++opened;
      EXPECT_TRUE(Contacts_DialogOpen());
      Contacts_OpenDialog(page_);
    }
    return kFeBoxSecond;
  };
  Contacts_OpenDialog(page_);
  EXPECT_EQ(opened, 1);
  // The mark for an open dialog must be cleared on the way out, or the contacts could not be
  // opened again.
  EXPECT_FALSE(Contacts_DialogOpen());
}

TEST_F(ContactsScreen, TheFramesContactsButtonOpensTheListOverTheCurrentPage) {
  Screens_InstallFrameHooks();
  // Checked with a fatal assertion because the hook is called through this pointer further down.
  ASSERT_NE(LFrame_ScreenHooks().contactsOpenDialog, nullptr);
  ASSERT_NE(LFrame_ScreenHooks().viewProfileSetPersona, nullptr);
  GUI* parent = nullptr;
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    // Notes the parent of the dialog that holds the contact list widget. The hook takes no page,
    // so the parent shows which one it chose.
    if (style == 0 && box->FindChild("<LIST>") && box->FindChild("<LIST>")->IsA("VContactPlayerList")) parent = box->mParent;
    return kFeBoxSecond;
  };
  LFrame_ScreenHooks().contactsOpenDialog();
  // Removes the hooks again, so that later tests do not run with them installed.
  LFrame_SetScreenHooks(nullptr);
  EXPECT_EQ(parent, static_cast<GUI*>(page_));
}

}  // namespace
