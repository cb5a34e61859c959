// The mail screens over a mail interface of the test's own: the list's rows, bold new mails and
// counts, reading, reply and delete with their prompts, the 1000-row cap, the new-mail flow's name
// checks and the compose dialog's send and retry. Dates against Python's time module under a fixed
// zone from the system's zone files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gui/gedittext.h"
#include "online/inetparts.h"
#include "screens/contactmail.h"
#include "screens/listparts.h"
#include "screens/contacts_fixture.h"

namespace {

// The fake mail interface logs its calls here in order, and tests compare the whole log or its
// last entry. Only some methods log: the getters and the queue and file-state stubs stay silent,
// so they can be called freely without upsetting an exact comparison.
std::vector<std::string> gMailCalls;

class MailBox final : public cQ {
 public:
  MailBox() : cQ(&kConfig) {}
  ~MailBox() override { Clear(); }
  // The key is a pointer to a 32-bit mail id, which is the form DeleteMail hands to Remove.
  int MatchKey(const void* key, void* item) override {
    return static_cast<MailItem*>(item)->mailId == *static_cast<const uint32_t*>(key);
  }
  static constexpr cQConfig kConfig = {sizeof(MailItem), 0, -1, 1};
};

// Holds its mails in box and lets a test script the answers: resolveWith for name lookup,
// recipients for the recipient count, sendResults for sending. Anything not scripted reports
// success with 0.
struct FakeMail final : INet_Mail {
  int32_t Reset() override { return 0; }
  int32_t RefreshMail() override {
    gMailCalls.push_back("clear");
    return 0;
  }
  int32_t GetMail(uint32_t id, int check) override {
    gMailCalls.push_back("recipient " + std::to_string(id) + " " + std::to_string(check));
    return 0;
  }
  // Copies the scripted pair to where the caller reads it back: the first half through
  // GetSecondList, the second through GetMailData. Any unknown name makes the result -1. The pair
  // is not used up, so repeated lookups answer alike until a test changes it.
  int32_t SendText(const char* names) override {
    gMailCalls.push_back(std::string("resolve ") + names);
    resolved = resolveWith.first;
    unknown = resolveWith.second;
    return unknown.empty() ? 0 : -1;
  }
  int32_t SendMail(const char* subject, const char* body, uint32_t time) override {
    gMailCalls.push_back(std::string("send ") + subject + "|" + body + "|" + std::to_string(time));
    // Results are taken from the front, one per send, and an empty list means success. With {-28,
    // 0} the first send fails, the second succeeds, and so would any later one.
    if (sendResults.empty()) return 0;
    const int32_t r = sendResults.front();
    sendResults.erase(sendResults.begin());
    return r;
  }
  int32_t DeleteMail(uint32_t id) override {
    gMailCalls.push_back("delete " + std::to_string(id));
    box.Remove(&id);
    return 0;
  }
  int32_t QueueOp1() override { return 0; }
  int32_t QueueOp4() override {
    gMailCalls.push_back("fetch");
    return 0;
  }
  cQ* GetMailList() override { return &box; }
  const char* GetSecondList() override { return resolved.c_str(); }
  const char* GetMailData() override { return unknown.c_str(); }
  int32_t GetMailCount() override { return recipients; }
  int32_t QueueOp5() override { return 0; }
  int32_t GetNewMailCount() override { return 0; }
  int32_t HasNewMail(int) override { return 0; }
  int32_t SetMailFile(const char*) override { return 0; }
  int32_t LoadMailFile() override { return 0; }
  int32_t SaveMailFile() override {
    gMailCalls.push_back("save");
    return 0;
  }
  int32_t GetMailFileState() override { return 0; }
  int32_t CountMail() override {
    gMailCalls.push_back("count");
    return 0;
  }

  // Mails appear as rows in the order they are added here. Text goes through "%s", so a subject
  // with percent signs is stored literally, and text too long for its field is cut short but still
  // terminated.
  void Add(uint32_t id, uint32_t from, const char* name, const char* subject, uint32_t date, bool isNew,
           const char* body = "") {
    MailItem m{};
    m.mailId = id;
    m.senderId = from;
    std::snprintf(m.senderName, sizeof m.senderName, "%s", name);
    std::snprintf(m.subject, sizeof m.subject, "%s", subject);
    std::snprintf(m.body, sizeof m.body, "%s", body);
    m.value1 = date;
    m.isNew = isNew ? 1 : 0;
    box.Add(&m, "mail");
  }

  MailBox box;
  std::string resolved, unknown;
  std::pair<std::string, std::string> resolveWith;
  int32_t recipients = 1;
  std::vector<int32_t> sendResults;
};

FakeMail* gMail = nullptr;
// The first entry reads gMail at each call, so the constant table serves the new FakeMail of every
// test. The clock is fixed at 1000000, which makes expiry times predictable, and the name is the
// one the own-name check compares with.
const tMailServices kMailServices = {[]() -> INet_Mail* { return gMail; }, [] { return 1000000u; },
                                     [] { return std::string("Demo Driver"); }};

// 9 March 2001, 12:00 UTC.
constexpr uint32_t kMarch9 = 984139200u;

class Mail : public ContactsScreen {
 protected:
  void SetUp() override {
    ContactsScreen::SetUp();
    const char* tz = std::getenv("TZ");
    // The value is copied because setenv below may invalidate the pointer from getenv. hadTz_
    // keeps an unset variable apart from an empty one, which savedTz_ alone could not do.
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the changed TZ before any date is formatted.
    tzset();
    // The fake must exist before the services are set and the dialog opens, since the services
    // hand out this pointer.
    gMail = new FakeMail;
    gMailCalls.clear();
    Mail_SetServices(&kMailServices);
    dialog_ = GCreateWidget("system\\GDialogs.gui", "Contacts", "GDialog", page_);
    ASSERT_NE(dialog_, nullptr);
    static_cast<GDialog*>(dialog_)->Open();
    GUI* list = dialog_->FindChild("<MAIL>");
    ASSERT_TRUE(list && list->IsA("VContactMailList"));
    list_ = static_cast<VContactMailList*>(list);
    // Cleared again so that calls made while the dialog was created and opened do not show up in a
    // test's log.
    gMailCalls.clear();
  }
  void TearDown() override {
    // The services are withdrawn before the fake they lead to is deleted.
    Mail_SetServices(nullptr);
    delete gMail;
    gMail = nullptr;
    // A variable that was unset is removed, not set to "", because an empty TZ means UTC while an
    // unset one means the system's default zone.
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ContactsScreen::TearDown();
  }
  void Rebuild() { list_->Rebuild(&gMail->box); }
  std::string Cell(int32_t row, int32_t column) const {
    const GListItem* item = list_->GetItem(row, column);
    return item ? boxtest::Str(item->mText) : "";
  }
  // OnSelChange runs after every row, as if the rows were clicked one by one. Select({0, 2})
  // therefore first passes through a state where row 0 alone is selected, and what that triggers,
  // such as reading the mail, has already happened.
  void Select(std::initializer_list<int32_t> rows) {
    list_->ClearSelection();
    for (int32_t r : rows) {
      list_->SetItemSelected(r, 1);
      list_->OnSelChange();
    }
  }
  std::string PartText(const char* name) const {
    // The body text is reached through the id the list holds, the other parts by name in the
    // dialog. A missing part gives "?", so it cannot be mistaken for an empty text.
    GUI* part = std::string(name) == "<TEXT>" ? ListParts_Get(list_->mTextId) : dialog_->FindChild(name);
    return part ? boxtest::Str(part->GetText()) : "?";
  }
  bool Enabled(const char* name) const { return dialog_->FindChild(name)->IsEnabled(); }
  // Returns what Python writes for the expression, where t is the local time in New York. The
  // expression sits inside a double-quoted shell string, so it must use single quotes, and its
  // backslashes pass through the shell as well. The result is empty if Python cannot run.
  static std::string Python(const std::string& expression, uint32_t seconds) {
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "TZ=America/New_York python3 -c \"import time,sys; t=time.localtime(%u); sys.stdout.write(%s)\"",
                  seconds, expression.c_str());
    std::string out;
    if (FILE* p = popen(cmd, "r")) {
      char buffer[256];
      while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }

  GUI* dialog_ = nullptr;
  VContactMailList* list_ = nullptr;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(Mail, DatesMatchPythonsTimeModule) {
  // Noon UTC is 07:00 in New York, still 9 March. Checking Python against a literal first stops
  // the test with a clear message when the tools are missing, instead of failing on every date
  // below.
  ASSERT_EQ(Python("time.strftime('%m/%d/%y', t)", kMarch9), "03/09/01") << "Python or the zone files are missing";
  EXPECT_EQ(Mail_ListDate(kMarch9), "03/09/01");
  // Around the spring change of 2001 (1 April, 2:00 local) and the autumn one, and the 32-bit end.
  for (uint32_t t : {kMarch9, 986108400u, 986104799u, 1004248800u, 1004245199u, 4294967295u, 0u}) {
    // Both ends test the conversion: 0 is the evening of 12/31/69 in New York, and 4294967295 lies
    // in 2106, so the seconds must be treated as unsigned.
    EXPECT_EQ(Mail_ListDate(t), Python("time.strftime('%m/%d/%y', t)", t)) << t;
    // The four backslashes become two in the C++ string and one after the shell, so Python sees
    // '\n' and writes a line feed. The 24 characters of asctime plus that line feed give the 25
    // checked below.
    EXPECT_EQ(Mail_LongDate(t), Python("time.asctime(t) + '\\\\n'", t)) << t;
    EXPECT_EQ(Mail_LongDate(t).size(), 25u);
  }
}

TEST_F(Mail, RowsShowNewMailInBoldAndReadingClearsIt) {
  gMail->Add(11, 5002, "Rival Driver", "Race you tonight?", kMarch9, true, "Meet me at the docks.");
  gMail->Add(12, 7, "Caldrevo", "Welcome", kMarch9 + 86400, false, "Hello.");
  gMail->Add(13, 5003, "Third", "Old news", kMarch9, false);
  Rebuild();
  ASSERT_EQ(list_->GetRowCount(), 3);
  EXPECT_EQ(Cell(0, 0), "Race you tonight?");
  EXPECT_EQ(Cell(0, 1), "Rival Driver");
  EXPECT_EQ(Cell(0, 2), "03/09/01");
  EXPECT_EQ(Cell(1, 2), "03/10/01");
  // Each cell carries a number besides its text: the mail id in column 0, the sender id in column
  // 1 and the new flag in column 2.
  EXPECT_EQ(list_->GetItem(0, 0)->mData, 11);
  EXPECT_EQ(list_->GetItem(0, 1)->mData, 5002);
  EXPECT_EQ(list_->GetItem(0, 2)->mData, 1) << "the new flag chooses the bold font";
  EXPECT_EQ(list_->GetItem(1, 2)->mData, 0);
  EXPECT_EQ(PartText("<UNREAD>"), Text("kTxtUNREAD").replace(Text("kTxtUNREAD").find("%d"), 2, "1"));
  EXPECT_EQ(PartText("<TOTAL>"), Text("kTxtTOTALN").replace(Text("kTxtTOTALN").find("%d"), 2, "3"));

  // Reading the new mail: its flag goes, the interface counts again, the body shows.
  Select({0});
  EXPECT_TRUE(Enabled("<REPLY>"));
  EXPECT_TRUE(Enabled("<DELETE>"));
  EXPECT_EQ(gMailCalls.back(), "count");
  EXPECT_EQ(PartText("<TEXT>"), "Meet me at the docks.");
  // Filling the rows again from the box shows that reading cleared the flag in the mail itself,
  // not just in the displayed row.
  Rebuild();
  EXPECT_EQ(list_->GetItem(0, 2)->mData, 0);
  EXPECT_EQ(PartText("<UNREAD>"), Text("kTxtUNREAD").replace(Text("kTxtUNREAD").find("%d"), 2, "0"));

  // The system's mail cannot be answered; neither can two at once.
  Select({1});
  EXPECT_FALSE(Enabled("<REPLY>"));
  EXPECT_EQ(list_->ReplyRow(), -1);
  Select({0, 2});
  // Rows 0 and 2 both come from players, so the refusal here is due to the number of selected
  // rows.
  EXPECT_EQ(list_->ReplyRow(), -1);
  list_->OnTick(1);
  EXPECT_FALSE(Enabled("<REPLY>"));
}

TEST_F(Mail, ReplyGoesToTheSenderWithRe) {
  gMail->Add(11, 5002, "Rival Driver", "Rematch", kMarch9, false);
  gMail->Add(12, 999, "Caldrevo", "System", kMarch9, false);
  Rebuild();
  // Static so that the lambda can write to it without a capture.
  static std::string subject;
  boxtest::gAnswer = [](GUI* box, int32_t) {
    if (GUI* field = box->FindChild("<SUBJECT>")) subject = boxtest::Str(field->GetText());
    return 3;  // the compose dialog is cancelled
  };
  Select({1});
  list_->Reply();
  // Selecting the row may log "count", but a reply would have left "clear" and "recipient" entries
  // after it.
  EXPECT_TRUE(gMailCalls.empty() || gMailCalls.back() == "count") << "999 is the system's";
  gMailCalls.clear();
  Select({0});
  gMailCalls.clear();
  list_->Reply();
  // The old recipients are dropped before the sender is added by id; in the other order the new
  // recipient would be lost.
  EXPECT_EQ(gMailCalls, (std::vector<std::string>{"clear", "recipient 5002 0"}));
  ASSERT_FALSE(boxtest::gSeen.empty());
  EXPECT_EQ(boxtest::gSeen.back().title, "Rival Driver");
  EXPECT_EQ(subject, "Re: Rematch");
}

TEST_F(Mail, DeletingOneAsksWithItsDetailsAndSeveralAskOnce) {
  gMail->Add(11, 5002, "Rival Driver", "Race %s %n tonight?", kMarch9, false);
  gMail->Add(12, 5002, "Rival Driver", "Rematch", kMarch9, false);
  gMail->Add(13, 5003, "Third", "Old news", kMarch9, false);
  gMail->Add(14, 5003, "Third", "Older news", kMarch9, false);
  Rebuild();
  // One: the subject (no format, whatever it holds), sender and the 24-character date and line feed.
  boxtest::gAnswer = [](GUI*, int32_t) { return 3; };  // no
  Select({0});
  list_->DeleteSelected();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], Text("kTxtAreYouSureDelete") + "\nRace %s %n tonight?\nRival Driver\n" +
                               Python("time.asctime(t) + '\\\\n'", kMarch9));
  EXPECT_EQ(list_->GetRowCount(), 4) << "no deletes nothing";

  // Three with one question.
  boxtest::gSeen.clear();
  boxtest::gAnswer = nullptr;  // yes
  // Rows move up as mails go, so deleting by the original row numbers would hit the wrong ones.
  // Ids 12, 13 and 14 must go and only 11 remain.
  Select({1, 2, 3});
  list_->DeleteSelected();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], Text("kTxtDeletMailN").replace(Text("kTxtDeletMailN").find("%d"), 2, "3"));
  EXPECT_EQ(list_->GetRowCount(), 1);
  EXPECT_EQ(Cell(0, 0), "Race %s %n tonight?");

  // The Delete key does the same.
  boxtest::gSeen.clear();
  Select({0});
  list_->OnKeyDown(kKeyDelete, 0);
  EXPECT_EQ(list_->GetRowCount(), 0);
  EXPECT_EQ(gMailCalls.back(), "delete 11");
}

TEST_F(Mail, RowsStopAtTheCapByDroppingTheOldest) {
  for (uint32_t id = 1; id <= 1001; ++id) gMail->Add(id, 5002, "Rival Driver", "x", kMarch9, false);
  Rebuild();
  EXPECT_EQ(list_->GetRowCount(), 1001) << "one more than the limit before it drops";
  gMail->Add(1002, 5002, "Rival Driver", "newest", kMarch9, true);
  Rebuild();
  EXPECT_EQ(list_->GetRowCount(), 1001);
  // Of ids 1 to 1002 only the first is dropped, so row 0 holds id 2 and row 1000 holds id 1002.
  EXPECT_EQ(list_->GetItem(0, 0)->mData, 2);
  EXPECT_EQ(Cell(1000, 0), "newest");
}

TEST_F(Mail, ComposeSendsForAWeekAndOffersARetry) {
  // The player writes and presses Send; the server is busy once, then takes it.
  gMail->sendResults = {-28, 0};
  boxtest::gAnswer = [](GUI* box, int32_t style) -> int32_t {
    // Style 0 is the compose dialog, where the fields are filled in. Other styles are message
    // boxes, and the answer 2 means send in the first case and retry in the second.
    if (style == 0) {
      box->FindChild("<SUBJECT>")->SetText("Hi");
      box->FindChild("<BODY>")->SetText("100% sure");
    }
    return 2;
  };
  EXPECT_EQ(Contacts_ComposeMail(page_, "Rival Driver", "", ""), 2);
  // The time passed is the fixed clock plus seven days of 86400 seconds, 1604800 in all. The
  // percent sign in the body must arrive unchanged.
  const std::string sent = "send Hi|100% sure|" + std::to_string(1000000 + 604800);
  EXPECT_EQ(gMailCalls, (std::vector<std::string>{sent, sent}));
  ASSERT_EQ(BoxTexts().size(), 1u);
  const std::string busy = Text("kTxtIsBusy");
  EXPECT_EQ(BoxTexts()[0], busy.substr(0, busy.find("%s")) + Text("kTxtServer") + busy.substr(busy.find("%s") + 2) +
                               "\n " + Text("kTxtRetry") + "?");
  // A refused retry gives up; a cancelled send (-51) asks nothing.
  gMailCalls.clear();
  boxtest::gSeen.clear();
  gMail->sendResults = {-3};
  // Sends from the compose dialog but answers 3 to the retry question. sendResults is empty after
  // the first failure, so an unwanted second send would succeed and show up in the call count.
  boxtest::gAnswer = [](GUI*, int32_t style) -> int32_t { return style == 0 ? 2 : 3; };
  Contacts_ComposeMail(page_, "x", "s", "b");
  EXPECT_EQ(gMailCalls.size(), 1u);
  EXPECT_EQ(BoxTexts().size(), 1u);
  gMail->sendResults = {-51};
  boxtest::gSeen.clear();
  Contacts_ComposeMail(page_, "x", "s", "b");
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(Mail, NewMailRefusesTheOwnNameAndMoreThanFive) {
  // First pass: only the player's own name; then six names; then two that are found.
  int pass = 0;
  boxtest::gAnswer = [&pass](GUI* box, int32_t style) -> int32_t {
    // The input style marks the name prompt, so pass counts how often the flow asks for names. The
    // typed name differs from the player's own only in case and comes back as unknown, yet must
    // get the message about writing to oneself.
    if (style & kFeBoxInput) {
      ++pass;
      gMail->resolveWith = pass == 1 ? std::pair<std::string, std::string>{"", "demo driver"}
                                     : std::pair<std::string, std::string>{"a;b", ""};
      gMail->recipients = pass == 2 ? 6 : 2;
      box->FindChild("<EDIT>")->SetText(pass == 1 ? "demo driver" : "a;b");
      return 2;
    }
    // Cancels the compose dialog, which ends the flow after the third pass, and confirms the
    // refusal messages so that the prompt returns.
    return style == 0 ? 3 : 2;
  };
  list_->NewMail();
  EXPECT_EQ(pass, 3);
  const std::vector<std::string> texts = BoxTexts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), Text("kTxtCannotMessageYourself")), texts.end());
  std::string most = Text("kTxtMaxNAtOnce");
  most.replace(most.find("%d"), 2, "5");
  // The first replacement has removed one "%d", so this search finds the second.
  most.replace(most.find("%d"), 2, "5");
  EXPECT_NE(std::find(texts.begin(), texts.end(), most), texts.end());
  // Passes 2 and 3 look up the same names; only the recipient count, 6 and then 2, decides that
  // the first is refused.
  EXPECT_EQ(std::count(gMailCalls.begin(), gMailCalls.end(), "resolve a;b"), 2);
}

}  // namespace

namespace {

TEST_F(Mail, TheMailFileIsWrittenWhenTheDialogEnds) {
  gMail->Add(11, 5002, "Rival Driver", "Race you tonight?", kMarch9, true);
  Rebuild();
  // Rebuilding the rows must not write the file; the single save comes from ending the dialog.
  EXPECT_TRUE(std::find(gMailCalls.begin(), gMailCalls.end(), "save") == gMailCalls.end());
  dialog_->EndModal(3);
  EXPECT_EQ(std::count(gMailCalls.begin(), gMailCalls.end(), "save"), 1);
}

}  // namespace
