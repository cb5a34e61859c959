// Mail between players: the list of received mails in the "Contacts" dialog, which shows the
// chosen one and answers, deletes and writes mails, and the "ComposeMess" dialog every screen
// opens to write one. The mails, the recipients of the mail being written and the mail file are
// the Internet-services object's mail interface's; this is the screen side.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "gui/glistbox.h"
#include "host/cq.h"

class GUI;
class INet_Mail;

// A mail's sender at or below this id is the system: it cannot be answered.
constexpr uint32_t kMailLastSystemId = 999;
constexpr int32_t kMailMaxRows = 1000;
constexpr int kMailMaxRecipients = 5;
constexpr uint32_t kMailKeepSeconds = 604800;  // a sent mail's time: now plus a week
constexpr uint32_t kMailNamesMax = 170;
constexpr int32_t kKeyDelete = 211;

// The "ComposeMess" dialog with the recipients text (a label only: the mail goes to the
// recipients the mail interface holds), subject and body; sends on OK, offering a retry when the
// send fails. The dialog's modal result.
int Contacts_ComposeMail(GUI* widget, const char* recipients, const char* subject, const char* body);

// A mail's date as the list shows it ("%m/%d/%y", local time), and as the delete prompt does (the
// classic 24-character form and its line feed).
std::string Mail_ListDate(uint32_t seconds);
std::string Mail_LongDate(uint32_t seconds);

// What the mail screens reach beyond themselves: the session's by default, filled differently
// by tests (a null entry keeps the default).
struct tMailServices {
  INet_Mail* (*mail)();  // null while there are no Internet services
  uint32_t (*now)();     // seconds since 1970
  std::string (*ownName)();
};
void Mail_SetServices(const tMailServices* services);  // null restores the defaults

class VContactMailList : public GListBox, public cQVisitor, public cQMatcher {
 public:
  explicit VContactMailList(GUI* parent);
  const char* GetClassName() const override { return "VContactMailList"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void DrawCell(GSystem* system, int32_t row, int32_t column) override;
  void OnSelChange() override;

  // The row builder: adds one mail's row or updates its new flag.
  int Visit(void* item, int index, int flag, void* value) override;
  // Whether a mail (item) has the id that key points to.
  int Match(const void* key, void* item) override;

  // The tick's work once the mail list changed: rows of mails gone are removed, the others added
  // or updated, the counts shown. Tests and the benchmark call it straight.
  void Rebuild(cQ* mails);
  // The three flows of the buttons, the Delete key and the pop-up menu.
  void DeleteSelected();
  void Reply();
  void NewMail();
  // The row whose subject carries the mail id, -1 when none.
  int32_t FindRow(uint32_t mailId) const;
  // The selected row when exactly one is, with a sender that can be answered; else -1.
  int32_t ReplyRow() const;

  int32_t mTitleCol = -1;
  int32_t mFromCol = -1;
  int32_t mDateCol = -1;
  int32_t mBoldFont = 0;
  int32_t mNormalFont = 0;
  int32_t mMaxRows = kMailMaxRows;
  int32_t mTotal = 0;
  int32_t mNew = 0;
  uint32_t mNewMailId = 0, mRefreshId = 0, mDeleteId = 0, mReplyId = 0, mMessageId = 0, mTextId = 0,
           mUnreadId = 0, mTotalId = 0, mMenuId = 0;
  int32_t mReplyItem = 0;

 private:
  void ClearShownMail();
  void UpdateCounts();
  void RemoveGoneRows(cQ* mails);
  std::unordered_map<uint32_t, int32_t> mRowOf;
  bool mRowsMapped = false;
  GString mBoldName;
};
