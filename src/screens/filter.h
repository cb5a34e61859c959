// The chat word filter's settings screen: the dialogs that choose and ask for the password that
// guards the settings, the "FilterSettings" dialog with its button handlers, and the list box in
// which the player adds and removes the words that incoming chat must not show. The words, the
// on/off switch and the password belong to the chat filter (online/chatfilter.h); this screen
// reads and changes them and never sees the stored password: a typed one is only checked.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "gui/glistbox.h"
#include "host/cq.h"

class GUI;

// Opens the settings over the widget's root: asks for the password first (or for a new one, the
// first time), then runs "FilterSettings". A call while the settings are open does nothing.
void Filter_OpenSettings(GUI* widget);
// "SetFilterPassword": true when the player typed the same new password twice and confirmed; the
// filter then holds it (in memory, until the settings are saved).
bool Filter_SetPassword(GUI* parent);
// "EnterFilterPassword": true when the player typed the filter's password (case-sensitive).
bool Filter_EnterPassword(GUI* parent);
// True while Filter_OpenSettings runs (the settings or one of its password dialogs are open).
bool Filter_SettingsOpen();

// The words list: one row per listed word in the order they were added, multi-select. Its parts
// "<ADD>" (adds the text of "<EDIT>"), "<REMOVE>" (removes the selected words) and "<EDIT>" are
// looked up among its children, then among its siblings. Delete removes the selected words too.
class VFilterWordList : public GListBox, public cQVisitor, public cQMatcher {
 public:
  explicit VFilterWordList(GUI* parent);
  const char* GetClassName() const override { return "VFilterWordList"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  void OnSelChange() override;
  // A word item of the filter (FilterWord): a new last row unless a row shows it already.
  int Visit(void* item, int index, int flag, void* value) override;
  // The row's word (key, a const char*) against a word item's typed form, exactly.
  int Match(const void* key, void* item) override;

  // Brings the rows in line with the filter's words when the words list says it changed.
  void Refresh();
  // Removes the word of every selected row from the filter, then refreshes.
  void RemoveSelected();

  int32_t mMaxRows = 500;
  int32_t mWordCol = 0;
  uint32_t mAddId = 0;
  uint32_t mRemoveId = 0;
  uint32_t mEditId = 0;

 private:
  GUI* Part(uint32_t id) const;
  std::string RowWord(int32_t row) const;
  // The words the rows show, while a refresh walks the filter's words.
  std::unordered_set<std::string> mShown;
  bool mShownValid = false;
};
