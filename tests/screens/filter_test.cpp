// The chat word filter's settings: the password dialogs (case-sensitive, repeated on a mismatch or
// a wrong password), one settings dialog at a time, Cancel going back to the saved file, the first
// opening that writes the file even without a password, and the word list's rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/femsgbox.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "online/chatfilter.h"
#include "screens/filter.h"

namespace {

std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

std::string Name(GUI* box) { return Str(box->mName); }

void Type(GUI* dialog, const char* part, const char* text) {
  GUI* field = dialog->FindChild(part);
  ASSERT_NE(field, nullptr) << part;
  field->SetText(GString(text));
}

class FilterScreen : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    path_ = (std::filesystem::temp_directory_path() / ("filter_test_" + std::to_string(::getpid()) + ".bin")).string();
    std::remove(path_.c_str());
    ChatFilter_SetPath(path_.c_str());
    ChatFilter_Create();
    ChatFilter_Load();  // no file yet: no password chosen, no words
  }
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    ChatFilter_Destroy();
    ChatFilter_SetPath(nullptr);
    std::remove(path_.c_str());
    Caches::TearDown();
  }
  // Answers the named dialogs through `act` (its result ends them); message boxes take OK.
  void Answer(std::function<int32_t(GUI*)> act) {
    boxtest::gAnswer = [act](GUI* box, int32_t style) -> int32_t {
      if (style != 0) return kFeBoxFirst;
      names.push_back(Name(box));
      return act(box);
    };
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& s : boxtest::gSeen)
      if (s.style != 0) out.push_back(s.text);
    return out;
  }
  static std::string Text(const char* key) { return Str(FeTextById(GFindTextId(key))); }

  static inline std::vector<std::string> names;
  std::string path_;
};

TEST_F(FilterScreen, PasswordsAreComparedExactlyAndAMismatchAsksAgain) {
  names.clear();
  int round = 0;
  Answer([&](GUI* d) -> int32_t {
    ++round;
    Type(d, "<NEWPASS>", "Secret");
    Type(d, "<CONFIRMPASS>", round == 1 ? "secret" : "Secret");
    return kFeBoxFirst;
  });
  EXPECT_TRUE(Filter_SetPassword(page_));
  EXPECT_EQ(round, 2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text("kTxtPasswordsDontMatch")});
  EXPECT_TRUE(ChatFilter_PasswordSet());

  // The right letters in another case are refused, and the dialog comes back until cancelled.
  boxtest::gSeen.clear();
  round = 0;
  Answer([&](GUI* d) -> int32_t {
    ++round;
    if (round == 3) return kFeBoxSecond;
    Type(d, "<PASS>", round == 1 ? "SECRET" : "secret");
    return kFeBoxFirst;
  });
  EXPECT_FALSE(Filter_EnterPassword(page_));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text("kTxtPasswordWrongTryAgain"), Text("kTxtPasswordWrongTryAgain")}));

  Answer([](GUI* d) -> int32_t {
    Type(d, "<PASS>", "Secret");
    return kFeBoxFirst;
  });
  EXPECT_TRUE(Filter_EnterPassword(page_));

  // Cancelling the new password keeps the old one.
  Answer([](GUI*) -> int32_t { return kFeBoxSecond; });
  EXPECT_FALSE(Filter_SetPassword(page_));
  EXPECT_TRUE(ChatFilter_CheckPassword("Secret"));
  EXPECT_FALSE(ChatFilter_CheckPassword(""));
}

TEST_F(FilterScreen, TheFirstOpeningAsksForAPasswordAndWritesTheFileEvenWithoutOne) {
  names.clear();
  Answer([](GUI*) -> int32_t { return kFeBoxSecond; });  // the player chooses no password
  Filter_OpenSettings(page_);
  EXPECT_EQ(names, std::vector<std::string>{"SetFilterPassword"});
  EXPECT_TRUE(std::filesystem::exists(path_));

  // Read again (the next run), the file lets the player straight in.
  ChatFilter_Load();
  names.clear();
  Filter_OpenSettings(page_);
  EXPECT_EQ(names, std::vector<std::string>{"FilterSettings"});
}

TEST_F(FilterScreen, OneSettingsDialogAtATime) {
  ChatFilter_SetPassword("");
  names.clear();
  Answer([this](GUI* d) -> int32_t {
    // A second chat box asks while the settings are open: nothing happens.
    Filter_OpenSettings(page_);
    EXPECT_TRUE(Filter_SettingsOpen());
    return Name(d) == "FilterSettings" ? kFeBoxSecond : kFeBoxFirst;
  });
  Filter_OpenSettings(page_);
  EXPECT_EQ(names, std::vector<std::string>{"FilterSettings"});
  EXPECT_FALSE(Filter_SettingsOpen());
}

TEST_F(FilterScreen, CancelGoesBackToTheSavedPasswordWordsAndSwitch) {
  ChatFilter_SetPassword("old");
  ChatFilter_AddWord("lemon");
  ASSERT_TRUE(ChatFilter_Save());
  names.clear();
  Answer([](GUI* d) -> int32_t {
    if (Name(d) == "EnterFilterPassword") {
      Type(d, "<PASS>", "old");
      return kFeBoxFirst;
    }
    if (Name(d) == "SetFilterPassword") {
      Type(d, "<NEWPASS>", "new");
      Type(d, "<CONFIRMPASS>", "new");
      return kFeBoxFirst;
    }
    // The settings: a new password, a new word, the switch, then Cancel.
    GUI* password = d->FindChild("Password");
    GUI* enabled = d->FindChild("Enabled");
    EXPECT_TRUE(password && enabled);
    if (password) password->DispatchEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_TRUE(ChatFilter_CheckPassword("new"));
    ChatFilter_AddWord("melon");
    if (enabled) enabled->DispatchEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_TRUE(ChatFilter_Enabled());
    if (GUI* cancel = d->FindChild("<CANCEL>")) cancel->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return kFeBoxSecond;
  });
  Filter_OpenSettings(page_);
  EXPECT_EQ(names, (std::vector<std::string>{"EnterFilterPassword", "FilterSettings", "SetFilterPassword"}));
  EXPECT_TRUE(ChatFilter_CheckPassword("old"));
  EXPECT_FALSE(ChatFilter_CheckPassword("new"));
  EXPECT_FALSE(ChatFilter_Enabled());
  EXPECT_EQ(ChatFilter_Words()->Count(), 1);
}

TEST_F(FilterScreen, DoneSavesWhatTheSettingsChanged) {
  ChatFilter_SetPassword("");
  Answer([](GUI* d) -> int32_t {
    ChatFilter_AddWord("melon");
    if (GUI* enabled = d->FindChild("Enabled")) enabled->DispatchEvent(BEVENT_PRESSED, 0, 0);
    if (GUI* ok = d->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return kFeBoxFirst;
  });
  Filter_OpenSettings(page_);
  ChatFilter_Load();
  EXPECT_TRUE(ChatFilter_Enabled());
  EXPECT_EQ(ChatFilter_Words()->Count(), 1);
}

class FilterWords : public FilterScreen {
 protected:
  void SetUp() override {
    FilterScreen::SetUp();
    dialog_ = GCreateWidget("system\\GDialogs.gui", "FilterSettings", "GDialog", page_);
    ASSERT_NE(dialog_, nullptr);
    dialog_->BroadcastBegin();
    static_cast<GDialog*>(dialog_)->Open();
    GUI* list = dialog_->FindChild("<LIST>");
    ASSERT_TRUE(list && list->IsA("VFilterWordList"));
    list_ = static_cast<VFilterWordList*>(list);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < list_->GetRowCount(); ++r) {
      const GListItem* item = list_->GetItem(r, 0);
      rows.push_back(item ? Str(item->mText) : "");
    }
    return rows;
  }
  void Add(const char* word) {
    dialog_->FindChild("<EDIT>")->SetText(GString(word));
    boxtest::Press(dialog_, "<ADD>");
  }
  GUI* dialog_ = nullptr;
  VFilterWordList* list_ = nullptr;
};

TEST_F(FilterWords, AddingShowsANewWordLastAndAListedOneOnce) {
  Add("lemon");
  Add("melon");
  Add("lemon");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"lemon", "melon"}));
  EXPECT_EQ(ChatFilter_Words()->Count(), 2);
  EXPECT_EQ(Str(dialog_->FindChild("<EDIT>")->GetText()), "lemon");  // the field keeps its text
  EXPECT_FALSE(dialog_->FindChild("<REMOVE>")->IsEnabled());
}

TEST_F(FilterWords, DeleteAndRemoveTakeEverySelectedWord) {
  for (const char* w : {"apple", "berry", "cherry", "damson", "elder"}) Add(w);
  list_->SetItemSelected(0, 1);
  list_->SetItemSelected(2, 1);
  list_->SetItemSelected(4, 1);
  list_->OnSelChange();
  EXPECT_TRUE(dialog_->FindChild("<REMOVE>")->IsEnabled());
  list_->OnKeyDown(211, 0);  // Delete
  EXPECT_EQ(Rows(), (std::vector<std::string>{"berry", "damson"}));
  EXPECT_EQ(ChatFilter_Words()->Count(), 2);
  EXPECT_FALSE(dialog_->FindChild("<REMOVE>")->IsEnabled());

  list_->SetItemSelected(1, 1);
  boxtest::Press(dialog_, "<REMOVE>");
  EXPECT_EQ(Rows(), std::vector<std::string>{"berry"});
}

TEST_F(FilterWords, TheRowsStopOneAboveTheirLimit) {
  // The filter holds 500 words: all of them show.
  for (int i = 0; i < 510; ++i) ChatFilter_AddWord(("w" + std::to_string(i)).c_str());
  list_->Refresh();
  EXPECT_EQ(list_->GetRowCount(), 500);
  // Rows past the limit make room by dropping the oldest, so the list stays at the limit plus one.
  list_->RemoveAll();
  list_->mMaxRows = 3;
  ChatFilter_Words()->SetChanged();
  list_->Refresh();
  EXPECT_EQ(list_->GetRowCount(), 4);
  EXPECT_EQ(Rows().back(), "w509");
}

}  // namespace
