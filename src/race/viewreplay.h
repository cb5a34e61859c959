// The front end's view-replay dialog: a list of the last race and every saved replay, a delete
// button and an OK button. OK requests the chosen replay and, when the request is taken, the page
// ends so that the game runs the replay. Delete removes a saved replay after a confirmation, and
// only one of the files the dialog listed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gdialog.h"

class VViewReplayDlg : public GDialog {
 public:
  explicit VViewReplayDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VViewReplayDlg"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void Open() override;
  virtual int IsReplayChosen() const { return mReplayChosen; }

  uint32_t mListPart = 0;
  uint32_t mDeletePart = 0;
  uint32_t mOkPart = 0;
  uint8_t mReplayChosen = 0;

 private:
  // The saved replays listed, by row - 1 (row 0 is the last race).
  std::vector<std::string> mNames;
  void Fill();
  void Choose(int32_t row);
  void Delete(int32_t row);
};

// The saved replays' names (without ".rpm", matched without regard to case), sorted.
std::vector<std::string> ViewReplay_ListSaved();

// The handler of the front end's view-replay button (BEVENT_PRESSED): runs the dialog; a replay
// chosen and accepted ends the page with 21.
int ViewReplay_LoadReplay(GUI* widget, int32_t type, GEventParam a, GEventParam b);
