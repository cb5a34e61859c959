/*
 * Shows the player's mails in a multi-select list and runs the dialogs that write, answer and
 * delete them. The mail service's queue holds the mails; the rows are a view that OnTick rebuilds
 * when the queue reports a change, by dropping rows whose mail is gone and then walking the queue
 * through Visit. A row's cells carry the data the other methods need: the title cell the mail id,
 * the sender cell the sender id, the date cell the new flag. Selection, reply and delete go from
 * those cells back to the queue. Recipients are handed to the mail service before the compose
 * dialog opens.
 */
#include "screens/contactmail.h"

#include <strings.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "online/chatfilter.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "online/session.h"
#include "screens/listparts.h"

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
// A send that ends with this code closes the retry loop without an error box.
constexpr int32_t kSendCancelled = -51;
constexpr int32_t kSendBusy = -28;
// Item data of the popup menu; both differ from 0, which OnMouseUp uses for no choice.
constexpr int32_t kMenuReply = 1, kMenuDelete = 2;

int32_t TextId(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(TextId(key)); }
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// Null without a session or its services, which is why each user of the service tests the pointer.
INet_Mail* SessionMail() {
  return gINetSession && gINetSession->services ? gINetSession->services->Mail() : nullptr;
}
std::string SessionOwnName() {
  const TQNPersonaRecord* p = Online_CurrentPersona();
  return p ? std::string(p->personaName, strnlen(p->personaName, sizeof p->personaName)) : std::string();
}

const tMailServices kDefaults = {
    SessionMail,
    [] { return static_cast<uint32_t>(std::time(nullptr)); },
    SessionOwnName,
};
tMailServices gServices = kDefaults;

// A text the word filter has seen, when it is on.
std::string Filtered(const char* text, size_t max) {
  std::string copy(text, strnlen(text, max));
  if (ChatFilter_Running()) {
    // The filter works in place, so it gets a terminated, writable copy and the mail's own text
    // stays unfiltered.
    std::unique_ptr<char[]> buffer(new char[copy.size() + 1]);
    std::memcpy(buffer.get(), copy.c_str(), copy.size() + 1);
    ChatFilter_Filter(buffer.get());
    copy = buffer.get();
  }
  return copy;
}

GUI* Part(uint32_t id) { return ListParts_Get(id); }
void SetPartText(uint32_t id, const GString& text) {
  if (GUI* part = Part(id)) part->SetText(text);
}

}  // namespace

void Mail_SetServices(const tMailServices* services) {
  // Starts from the defaults each time, so entries set by an earlier call do not survive into this
  // one.
  gServices = kDefaults;
  if (!services) return;
  if (services->mail) gServices.mail = services->mail;
  if (services->now) gServices.now = services->now;
  if (services->ownName) gServices.ownName = services->ownName;
}

// The mail's seconds are a 32-bit count; time_t and the reentrant calls keep them whole past 2038
// on this platform and leave no shared buffer behind.
std::string Mail_ListDate(uint32_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return std::string();
  char text[16];
  // The format gives eight characters, such as "01/02/70" for 86400 seconds in a UTC zone. A
  // failed strftime returns 0 and so gives an empty text.
  const size_t n = std::strftime(text, sizeof text, "%m/%d/%y", &local);
  return std::string(text, n > 8 ? 8 : n);
}

std::string Mail_LongDate(uint32_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // asctime_r needs at least 26 bytes. Its text ends in a newline, which stays in the result.
  char text[64];
  if (!localtime_r(&t, &local) || !asctime_r(&local, text)) return std::string();
  return text;
}

// ---- Composing ----

int Contacts_ComposeMail(GUI* widget, const char* recipients, const char* subject, const char* body) {
  // The dialog is made under the widget's root; without a widget or root there is nothing to own
  // it and the call fails before anything is shown.
  GUI* owner = widget ? widget->GetRoot() : nullptr;
  GUI* dialog = owner ? GCreateWidget(kDialogFile, "ComposeMess", "GDialog", owner) : nullptr;
  if (!dialog) return kFeBoxFailed;
  // The names are for display only. SendMail below gets no recipients, so the caller must have
  // given them to the mail service beforehand, as Reply and NewMail do.
  if (GUI* title = dialog->FindChild("<TITLE>"); title && title->IsA("GText")) title->SetText(recipients ? recipients : "");
  GUI* subjectField = dialog->FindChild("<SUBJECT>");
  GUI* bodyField = dialog->FindChild("<BODY>");
  if (subjectField && subjectField->IsA("GEditText")) subjectField->SetText(subject ? subject : "");
  if (bodyField && bodyField->IsA("GEditText")) bodyField->SetText(body ? body : "");
  const int32_t result = FeRunModalBox(dialog, nullptr, 0);
  if (result == kFeBoxFirst) {
    // Both texts are copied out once, so each retry sends the same message even though the dialog
    // stays up until the loop ends.
    const std::string s = subjectField ? Str(subjectField->GetText()) : "";
    const std::string b = bodyField ? Str(bodyField->GetText()) : "";
    INet_Mail* mail = gServices.mail();
    for (bool again = mail != nullptr; again;) {
      // The expiry is counted from the moment of each attempt, so time spent in the retry box does
      // not shorten the mail's life.
      const int32_t r = mail->SendMail(s.c_str(), b.c_str(), gServices.now() + kMailKeepSeconds);
      if (r >= 0 || r == kSendCancelled) break;
      // The texts are the table's; nothing the player typed reaches a format.
      GString text = r == kSendBusy ? FeFormatTextById(TextId("kTxtIsBusy"), Str(Txt("kTxtServer")).c_str())
                                    : FeErrorText(r);
      text += "\n ";
      text += Txt("kTxtRetry");
      text += "?";
      again = FeMessageBox(kFeBoxYesNo, text, Txt("kTxtError")) == kFeBoxFirst;
    }
  }
  GDestroyWidget(dialog);
  // Tells which button closed the dialog, not whether the mail went out: giving up after an error
  // still returns kFeBoxFirst.
  return result;
}

// ---- The list ----

VContactMailList::VContactMailList(GUI* parent) : GListBox(parent) {}

int VContactMailList::IsA(const char* name) const {
  if (name && std::strcmp(name, "VContactMailList") == 0) return 1;
  return GListBox::IsA(name);
}

int VContactMailList::Load(GPropertyFile& file) {
  // A column left at -1 does not exist in this layout; code that touches a column checks for that
  // first.
  file.ReadInt("VContactMailList.mTitleCol", mTitleCol, -1);
  file.ReadInt("VContactMailList.mFromCol", mFromCol, -1);
  file.ReadInt("VContactMailList.mDateCol", mDateCol, -1);
  GFont bold, normal;
  if (file.ReadFont("VContactMailList.mBoldFont", bold)) mBoldFont = bold.GetHandle();
  if (file.ReadFont("GUI.mFont", normal)) mNormalFont = normal.GetHandle();
  // The name is kept beside the handle because Save writes the font back by name; it stays empty
  // when no bold font was loaded, and Save then leaves the entry out.
  mBoldName = bold.GetHandle() ? bold.GetName() : GString();
  return GListBox::Load(file);
}

int VContactMailList::Save(GPropertyFile& file) {
  file.WriteInt("VContactMailList.mTitleCol", mTitleCol, -1);
  file.WriteInt("VContactMailList.mFromCol", mFromCol, -1);
  file.WriteInt("VContactMailList.mDateCol", mDateCol, -1);
  if (mBoldName.GetLength() > 0) file.WriteString("VContactMailList.mBoldFont", mBoldName.GetText(), "");
  return GListBox::Save(file);
}

int VContactMailList::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // The dialog's end: the mails as they now stand go to the local mail file.
  if (type == GEVENT_EXIT)
    if (INet_Mail* mail = gServices.mail()) mail->SaveMailFile();
  return GListBox::HandleEvent(type, a, b);
}

// Scrolls back to the top as well as emptying the text, so the next mail does not open part way
// down.
void VContactMailList::ClearShownMail() {
  if (GUI* message = Part(mMessageId)) message->DispatchEvent(GEVENT_SETSCROLLPOS, 0, 0);
  SetPartText(mTextId, GString());
}

void VContactMailList::UpdateCounts() {
  SetPartText(mUnreadId, FeFormatTextById(TextId("kTxtUNREAD"), mNew));
  SetPartText(mTotalId, FeFormatTextById(TextId("kTxtTOTALN"), mTotal));
}

int VContactMailList::InitParts() {
  RemoveAll();
  mListStyle |= LS_MULTISELECT;
  mNewMailId = ListParts_Find(this, "<NEWMAIL>");
  mRefreshId = ListParts_Find(this, "<REFRESH>");
  mDeleteId = ListParts_Find(this, "<DELETE>");
  mReplyId = ListParts_Find(this, "<REPLY>");
  mMessageId = ListParts_Find(this, "<MESSAGE>");
  GUI* message = Part(mMessageId);
  // Looked for under the message part and not in the whole dialog; the id stays 0 when either is
  // missing.
  GUI* text = message ? message->FindChild("<TEXT>") : nullptr;
  mTextId = text ? text->mID : 0;
  mUnreadId = ListParts_Find(this, "<UNREAD>");
  mTotalId = ListParts_Find(this, "<TOTAL>");
  mMenuId = ListParts_Find(this, "<MENU>");
  ListParts_Enable(mNewMailId, true);
  ListParts_Enable(mRefreshId, true);
  ListParts_Enable(mDeleteId, false);
  ListParts_Enable(mReplyId, false);
  ClearShownMail();
  mNew = mTotal = 0;
  UpdateCounts();
  if (INet_Mail* mail = gServices.mail()) {
    mail->HasNewMail(1);
    mail->QueueOp4();
    // Marks the queue changed so that the first visible tick fills the emptied list with the mails
    // already held, without waiting for new ones.
    if (cQ* list = mail->GetMailList()) list->SetChanged();
  }
  GUI* menuPart = Part(mMenuId);
  if (menuPart && menuPart->IsA("GMenu")) {
    auto* menu = static_cast<GMenu*>(menuPart);
    // The items are built afresh so that a second InitParts does not double them, and each is
    // added only if its button exists. The menu then stays hidden until OnMouseUp tracks it.
    menu->RemoveAllItems();
    mReplyItem = 0;
    if (mReplyId) mReplyItem = menu->AddItem(Txt("kTxtReply"), 0, kMenuReply, 0);
    if (mDeleteId) menu->AddItem(Txt("kTxtDelete"), 0, kMenuDelete, 0);
    menu->Enable(0);
    menu->Show(0);
  }
  // Fonts missing from the layout fall back to the widget's own, so DrawCell has a handle for both
  // states.
  if (!mBoldFont) mBoldFont = GetFont();
  if (!mNormalFont) mNormalFont = GetFont();
  return GListBox::InitParts();
}

// The queue's Find calls in this class pass the address of a mail id as key and this list as the
// matcher.
int VContactMailList::Match(const void* key, void* item) {
  return key && item && static_cast<const MailItem*>(item)->mailId == *static_cast<const uint32_t*>(key) ? 1 : 0;
}

// Returns -1 when the mail has no row or there is no title column, the column that holds the ids.
int32_t VContactMailList::FindRow(uint32_t mailId) const {
  if (mTitleCol < 0) return -1;
  // The map is used only during Rebuild's walk, while it agrees with the rows; at other times the
  // rows are scanned.
  if (mRowsMapped) {
    const auto it = mRowOf.find(mailId);
    return it == mRowOf.end() ? -1 : it->second;
  }
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    const GListItem* item = GetItem(row, mTitleCol);
    if (item && static_cast<uint32_t>(item->mData) == mailId) return row;
  }
  return -1;
}

// Called for each mail of the queue's walk: counts it, then refreshes its row or appends one. The
// result is 1 on each path, a null item included, so one entry does not end the walk.
int VContactMailList::Visit(void* item, int, int, void*) {
  const auto* m = static_cast<const MailItem*>(item);
  if (!m) return 1;
  ++mTotal;
  if (m->isNew) ++mNew;
  // A mail that already has a row keeps it, and with it the selection; only the new flag in the
  // date cell is brought up to date.
  const int32_t row = FindRow(m->mailId);
  if (row >= 0) {
    if (mDateCol >= 0)
      if (GListItem* date = GetItem(row, mDateCol)) date->mData = m->isNew;
    return 1;
  }
  if (GetRowCount() > mMaxRows) {
    // The top row makes room. In the map its entry falls from 0 to -1, which counts as not listed,
    // while a row at 5 becomes 4.
    RemoveRow(0);
    // Every later row moved up by one.
    if (mRowsMapped)
      for (auto& [id, r] : mRowOf) --r;
  }
  // The first free row index, taken after the removal above; the cells set below share it and so
  // form one row.
  const int32_t added = GetRowCount();
  if (mTitleCol >= 0)
    SetItem(GListItem(GString(Filtered(m->subject, kMailSubjectMax).c_str()), static_cast<intptr_t>(m->mailId)),
            added, mTitleCol);
  if (mFromCol >= 0)
    SetItem(GListItem(GString(std::string(m->senderName, strnlen(m->senderName, 32)).c_str()),
                      static_cast<intptr_t>(m->senderId)),
            added, mFromCol);
  if (mDateCol >= 0) SetItem(GListItem(GString(Mail_ListDate(m->value1).c_str()), m->isNew), added, mDateCol);
  // Entered in the map only if a row was really added, which is not so when the layout has none of
  // the three columns.
  if (mRowsMapped && GetRowCount() > added) mRowOf[m->mailId] = added;
  return 1;
}

void VContactMailList::RemoveGoneRows(cQ* mails) {
  bool removed = false;
  if (mTitleCol >= 0) {
    // From the last row up, so that a removal does not shift rows still to be checked.
    for (int32_t row = GetRowCount() - 1; row >= 0; --row) {
      const GListItem* item = GetItem(row, mTitleCol);
      const uint32_t id = item ? static_cast<uint32_t>(item->mData) : 0;
      if (!mails->Find(&id, nullptr, this)) {
        RemoveRow(row);
        removed = true;
      }
    }
  }
  // After a removal the selection moves to the last remaining row. OnSelChange is called directly
  // so that the shown mail and the buttons follow it.
  if (removed && GetRowCount() > 0) {
    ClearSelection();
    SelectItem(GetRowCount() - 1, 1);
    OnSelChange();
  }
}

// The order matters: the counts are zeroed because Visit adds them up again, and gone rows leave
// before the map is built because each removal shifts the rows below. The map saves Visit a scan
// of the list for each mail.
void VContactMailList::Rebuild(cQ* mails) {
  if (!mails) return;
  mNew = mTotal = 0;
  RemoveGoneRows(mails);
  mRowOf.clear();
  if (mTitleCol >= 0) {
    for (int32_t row = 0; row < GetRowCount(); ++row)
      if (const GListItem* item = GetItem(row, mTitleCol)) mRowOf[static_cast<uint32_t>(item->mData)] = row;
    mRowsMapped = true;
  }
  mails->Iterate(kQWalkForward, nullptr, this);
  // From here on rows may change without the map being kept, so FindRow goes back to scanning.
  mRowsMapped = false;
  UpdateCounts();
}

// The row a reply would answer, or -1 unless exactly one row is selected and its sender id lies
// above kMailLastSystemId; an id equal to that limit gets no reply either.
int32_t VContactMailList::ReplyRow() const {
  if (GetSelectedCount() != 1 || mFromCol < 0) return -1;
  int32_t row = -1;
  for (int32_t r = 0; r < GetRowCount() && row < 0; ++r)
    if (IsSelected(r)) row = r;
  const GListItem* from = row >= 0 ? GetItem(row, mFromCol) : nullptr;
  return from && static_cast<uint32_t>(from->mData) > kMailLastSystemId ? row : -1;
}

void VContactMailList::OnTick(int32_t elapsed) {
  GListBox::OnTick(elapsed);
  INet_Mail* mail = gServices.mail();
  cQ* mails = mail ? mail->GetMailList() : nullptr;
  // Visibility is tested before TakeChanged, so a change that comes while the list is hidden is
  // not used up and triggers the rebuild once it is shown.
  if (mails && IsVisible() && mails->TakeChanged()) Rebuild(mails);
  if (GetSelectedCount() == 0) {
    ListParts_Enable(mDeleteId, false);
    ListParts_Enable(mReplyId, false);
    ClearShownMail();
  }
  // The tick only switches the button off; OnSelChange switches it on.
  if (ReplyRow() < 0) ListParts_Enable(mReplyId, false);
}

void VContactMailList::OnSelChange() {
  GListBox::OnSelChange();
  // The row the player just chose, else the first chosen one.
  int32_t row = GetCurSel();
  // Stops as soon as the row is a selected one. The current row can be unselected in a
  // multi-select list, for instance after being toggled off.
  for (int32_t r = 0; r < GetRowCount() && (row < 0 || !IsSelected(row)); ++r)
    if (IsSelected(r)) row = r;
  const GListItem* title = row >= 0 && mTitleCol >= 0 ? GetItem(row, mTitleCol) : nullptr;
  if (!title) return;
  ListParts_Enable(mReplyId, ReplyRow() >= 0);
  ListParts_Enable(mDeleteId, true);
  INet_Mail* mail = gServices.mail();
  cQ* mails = mail ? mail->GetMailList() : nullptr;
  if (!mails) return;
  auto m = std::make_unique<MailItem>();
  uint32_t id = static_cast<uint32_t>(title->mData);
  if (!mails->Find(&id, m.get(), this)) return;
  // Reading a mail clears its flag in the copy, and Update writes the copy back to the queue. The
  // row's date cell keeps the old flag, and so the bold font, until Visit refreshes it.
  if (m->isNew) {
    m->isNew = 0;
    mails->Update(&id, m.get());
    mail->CountMail();
  }
  if (GUI* message = Part(mMessageId)) message->DispatchEvent(GEVENT_SETSCROLLPOS, 0, 0);
  SetPartText(mTextId, GString(Filtered(m->body, kMailBodyMax).c_str()));
}

// Works in two passes. The first asks and deletes mails but leaves the rows in place, so that row
// numbers and selection hold during the loop; the second drops the rows whose mail is no longer
// found.
void VContactMailList::DeleteSelected() {
  INet_Mail* mail = gServices.mail();
  cQ* mails = mail ? mail->GetMailList() : nullptr;
  if (!mails || mTitleCol < 0) return;
  const int32_t selected = GetSelectedCount();
  int deleted = 0;
  auto m = std::make_unique<MailItem>();
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    if (!IsSelected(row)) continue;
    const GListItem* title = GetItem(row, mTitleCol);
    uint32_t id = title ? static_cast<uint32_t>(title->mData) : 0;
    // A selected row whose mail has already left the queue is passed over without a question.
    if (!title || !mails->Find(&id, m.get(), this)) continue;
    // One mail is named in full before it goes. For several, the question with their number comes
    // once, before the first deletion: with three selected there is one box, then three deletions.
    // Declining leaves the loop with nothing deleted.
    if (selected == 1) {
      // Subject, sender and date go in as texts of their own, never as a format.
      GString text = Txt("kTxtAreYouSureDelete");
      for (const std::string& line : {Filtered(m->subject, kMailSubjectMax),
                                      std::string(m->senderName, strnlen(m->senderName, 32)),
                                      Mail_LongDate(m->value1)}) {
        text += "\n";
        text += line.c_str();
      }
      if (FeMessageBox(kFeBoxYesNo, text, Txt("kTxtCaldrevo")) != kFeBoxFirst) break;
    } else if (deleted == 0) {
      if (FeMessageBox(kFeBoxYesNo, FeFormatTextById(TextId("kTxtDeletMailN"), selected), Txt("kTxtCaldrevo")) !=
          kFeBoxFirst)
        break;
    }
    mail->DeleteMail(id);
    ++deleted;
  }
  if (deleted > 0) {
    // Walked backwards because RemoveRow shifts the rows after it.
    for (int32_t row = GetRowCount() - 1; row >= 0; --row) {
      const GListItem* title = GetItem(row, mTitleCol);
      const uint32_t id = title ? static_cast<uint32_t>(title->mData) : 0;
      if (!mails->Find(&id, nullptr, this)) RemoveRow(row);
    }
  }
}

void VContactMailList::Reply() {
  const int32_t row = ReplyRow();
  INet_Mail* mail = gServices.mail();
  if (row < 0 || !mail) return;
  // Not null here, since ReplyRow returns a row only after finding its sender cell.
  const GListItem* from = GetItem(row, mFromCol);
  const GListItem* title = mTitleCol >= 0 ? GetItem(row, mTitleCol) : nullptr;
  const std::string name = Str(from->mText);
  const std::string subject = Str(Txt("kTxtRe")) + (title ? Str(title->mText) : "");
  // These two calls prepare the recipient, the sender's id, in the mail service; they must come
  // before composing because the dialog passes on texts alone.
  mail->RefreshMail();
  mail->GetMail(static_cast<uint32_t>(from->mData), 0);
  Contacts_ComposeMail(this, name.c_str(), subject.c_str(), "");
}

namespace {

// The wait box's start: resolves the names in its user value (a std::string) into recipients.
void ResolveWait(GUI* box) {
  INet_Mail* mail = gServices.mail();
  const auto* names = reinterpret_cast<const std::string*>(box->mUserData);
  if (!mail || !names) {
    // Without a service or names the box would have nothing to wait for, so it ends at once as
    // failed.
    box->EndModal(kFeBoxFailed);
    return;
  }
  // Set before SendText so that the request is made with this box as its receiver.
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  // A result of 0 means every name was resolved. NewMail tells the two codes apart from any other
  // result, which it takes as the player's cancel.
  box->EndModal(mail->SendText(names->c_str()) == 0 ? kFeBoxFirst : kFeBoxFailed);
}

}  // namespace

// Loops over asking for names and looking them up until all are resolved and their number is
// allowed, or the player gives up.
void VContactMailList::NewMail() {
  INet_Mail* mail = gServices.mail();
  if (!mail) return;
  // The names resolved so far, offered again as the input box's starting text so that the player
  // need not retype them.
  std::string kept;
  GString prompt = Txt("kTxtEnterNames1");
  prompt += "\n";
  prompt += Txt("kTxtEnterNames2");
  for (;;) {
    GString typed;
    if (FeInputBox(kFeBoxInput, prompt, Txt("kTxtCaldrevo"), typed, kept.c_str(), kMailNamesMax, 0) != kFeBoxFirst)
      return;
    const std::string entered = Str(typed);
    // The box gets the address of the local string, which stays alive because the call returns
    // only after the box has closed.
    const int32_t found = FeMessageBox(kFeBoxCancel, Txt("kTxtValidatingRecipient"), Txt("kTxtCaldrevo"), ResolveWait,
                                       0.0f, reinterpret_cast<intptr_t>(&entered));
    const char* resolved = mail->GetSecondList();
    bool complete = false;
    if (found == kFeBoxFailed) {
      kept = resolved ? resolved : "";
      const char* unknown = mail->GetMailData();
      const std::string own = gServices.ownName();
      // The player's own name gets a message of its own, whatever its letter case. An empty own
      // name, as without a persona, is not compared.
      if (unknown && !own.empty() && strcasecmp(unknown, own.c_str()) == 0) {
        FeMessageBoxById(kFeBoxOk, TextId("kTxtCannotMessageYourself"), TextId("kTxtCaldrevo"));
      } else {
        GString text = Txt("kTxtFollowingNotFound");
        text += unknown ? unknown : "";
        // OK returns to the input with the names that were found; any other answer abandons the
        // mail.
        if (FeMessageBox(kFeBoxOkCancel, text, Txt("kTxtCaldrevo")) != kFeBoxFirst) return;
      }
    } else if (found == kFeBoxFirst) {
      kept = resolved ? resolved : "";
      complete = true;
    } else {
      return;  // the player cancelled the look-up
    }
    // Checked after a partial look-up too. Exactly kMailMaxRecipients is still allowed; one more
    // asks again with the names kept.
    if (mail->GetMailCount() > kMailMaxRecipients) {
      FeMessageBox(kFeBoxOk, FeFormatTextById(TextId("kTxtMaxNAtOnce"), kMailMaxRecipients, kMailMaxRecipients),
                   Txt("kTxtCaldrevo"));
      continue;
    }
    // Composing opens only when no name failed; otherwise the loop goes round to the input box.
    if (complete) {
      Contacts_ComposeMail(this, kept.c_str(), "", "");
      return;
    }
  }
}

void VContactMailList::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A part missing from the layout has id 0, so a child with id 0 is kept from matching one of
  // them.
  if (child && type == BEVENT_PRESSED && child->mID != 0) {
    const uint32_t id = child->mID;
    if (id == mNewMailId) {
      NewMail();
    } else if (id == mRefreshId) {
      if (INet_Mail* mail = gServices.mail()) mail->QueueOp4();
    } else if (id == mDeleteId) {
      DeleteSelected();
    } else if (id == mReplyId) {
      Reply();
    }
  }
  GListBox::OnChildNotify(child, type, a, b);
}

int VContactMailList::OnKeyDown(int32_t key, int32_t flags) {
  // The key goes the same way as the button, including the confirmation boxes.
  if (key == kKeyDelete) {
    DeleteSelected();
    return 1;
  }
  return GListBox::OnKeyDown(key, flags);
}

int VContactMailList::OnMouseUp(int32_t button, int32_t flags) {
  // The base class handles the click first, so that the current row and selection are those of the
  // click when the menu looks at them.
  const int r = GListBox::OnMouseUp(button, flags);
  if (button != 1 || GetCurSel() < 0 || mTitleCol < 0) return r;
  GUI* menuPart = Part(mMenuId);
  INet_Mail* mail = gServices.mail();
  const GListItem* title = GetItem(GetCurSel(), mTitleCol);
  uint32_t id = title ? static_cast<uint32_t>(title->mData) : 0;
  // A row whose mail has left the queue opens no menu; the base result is returned instead.
  if (!menuPart || !menuPart->IsA("GMenu") || !mail || !mail->GetMailList()->Find(&id, nullptr, this)) return r;
  auto* menu = static_cast<GMenu*>(menuPart);
  // The item handle is 0 when the layout has no reply button, and there is then nothing to enable.
  if (mReplyItem) GMenu::EnableItem(mReplyItem, ReplyRow() >= 0);
  if (GUI* root = GetRoot(); root && menu->mParent != root) menu->SetParent(root);
  menu->BringToTop();
  const int32_t chosen = menu->TrackPopup();
  // A menu closed without a choice gives 0, which matches neither item below.
  const intptr_t data = chosen ? GMenu::GetItemData(chosen) : 0;
  if (data == kMenuReply) Reply();
  else if (data == kMenuDelete) DeleteSelected();
  return 1;
}

void VContactMailList::DrawCell(GSystem* system, int32_t row, int32_t column) {
  const GListItem* date = mDateCol >= 0 ? GetItem(row, mDateCol) : nullptr;
  GUI* part = GetColumnWidget(column);
  if (!part) return;
  // The column's widget draws every row, so its font is swapped for this one cell and put back
  // afterwards. The flag comes from the row's date cell whichever column is drawn, which makes a
  // new mail bold across its whole row.
  const int32_t saved = part->mFont;
  part->mFont = date && date->mData != 0 ? mBoldFont : mNormalFont;
  GListBox::DrawCell(system, row, column);
  part->mFont = saved;
}

// Registers the class under the same name that IsA answers to, with GListBox as its base.
GREGISTER_CLASS(VContactMailList, "VContactMailList", "GListBox");
