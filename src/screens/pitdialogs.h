// The race room's own dialogs and widgets: the drag race's dial-in dialog, the car viewer, the
// comparison of the room's players' cars and the room watcher that tells when the places fall
// below the players connected.
#pragma once
#include <cstdint>
#include <string>

#include "commlib/klist.h"
#include "gui/gdialog.h"
#include "gui/gwidget.h"
#include "screens/pit.h"
#include "shell/gmesetup.h"

class GListBox;
struct DbPerfSummary;

class VHandicapDialog : public GDialog {
 public:
  explicit VHandicapDialog(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VHandicapDialog"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;

  // Shows start seconds within low..high whole seconds; 1 and the time in out when accepted.
  int Run(float start, float low, float high, float* out);
  // The end check of an accept: 0 refuses a zero time (said), 1 keeps the time as the result.
  int EndCheck();
  // The seconds and hundredths the edit fields hold.
  float EditedTime() const;
  float mTime = 0.0f;
};

// The shown seconds and hundredths of a start time (held in 64ths of a second).
void Handicap_Split(float start, int* seconds, int* hundredths);

class VPitViewCarDlg : public GDialog {
 public:
  explicit VPitViewCarDlg(GUI* parent) : GDialog(parent) {}
  ~VPitViewCarDlg() override;
  const char* GetClassName() const override { return "VPitViewCarDlg"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void Open() override;
  void FreeReply();

  tCarRef mCar{};
  intptr_t mReply = 0;
};

// Shows the "ViewCar" dialog for the car, or tells that the player has none.
void Pit_ViewCar(const tCarRef& car, const char* playerName);
// The three performance rows of a car (none without a performance record).
void Pit_FillPerformanceList(GListBox* list, const DbPerfSummary* performance);

class VPitCompareView : public GWidget {
 public:
  explicit VPitCompareView(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VPitCompareView"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void Update();

  struct Entry {
    char name[32];
    uint32_t personaId;
    uint8_t status[kPitStatusSize];
  };
  // The bars' values of the entries by the mode (0 overall, 1 speed, 2 acceleration, 3 handling)
  // and each bar's maximum.
  static void Scores(const Entry* entries, int count, int mode, const int32_t maxima[4], int32_t out[4]);
  int EntryCount() { return static_cast<int>(mPlayers.Count()); }

 private:
  KList mPlayers{10, sizeof(Entry)};
};

class VPit : public GWidget {
 public:
  explicit VPit(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VPit"; }
  int IsA(const char* name) const override;
  void OnTick(int32_t elapsed) override;
  // The check itself, on given numbers (the tick reads the race's and the set-up's).
  // 1 when it posted the notice.
  int Watch(int connections, int places, bool host);

  int mConnections = -1;
  int mPlaces = -1;
};

// The workshop's handling text of a car (workshoppage.cpp).
GString WorkShop_RatingText(const DbPerfSummary* performance);
