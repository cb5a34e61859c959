// Seeds of the online fuzz programs, made by our own writers: a mail file of three mails (one
// with the longest body a record may hold), the filter's word file with a password and a few
// words, and direct-chat frames of every subtype, each laid out as its harness reads it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "online/chatfilter.h"
#include "online/directchat.h"
#include "online/inetparts.h"
#include "support/fuzz_seeds.h"

namespace {

using fuzzseeds::Bytes;

void AddMail(MailPart::MailList& list, uint32_t id, const char* from, const char* subject, size_t bodyLength) {
  MailItem m{};
  m.mailId = id;
  m.senderId = 5000 + id;
  std::snprintf(m.senderName, sizeof m.senderName, "%s", from);
  std::snprintf(m.subject, sizeof m.subject, "%s", subject);
  m.isNew = static_cast<uint16_t>(id & 1);
  std::memset(m.body, 'a' + static_cast<int>(id % 26), bodyLength);
  list.Add(&m, "mail");
}

// A direct-chat frame as the harness takes it: the sender selector, then the frame.
Bytes Frame(uint8_t selector, int32_t subtype, uint8_t number, const std::string& payload) {
  Bytes b{selector, kDirectChatMark, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(subtype) >> (8 * i)));
  b.push_back(number);
  b.push_back(static_cast<uint8_t>(payload.size()));
  b.push_back(static_cast<uint8_t>(payload.size() >> 8));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);

  MailPart::MailList mails;
  AddMail(mails, 1, "Rival Driver", "Race you tonight?", 40);
  AddMail(mails, 2, "Rival Driver", "Docks", 0);
  AddMail(mails, 3, "Somebody Else", "The longest", kMailBodyMax);
  const std::string file = MailPart::WriteFile(3, mails);
  {
    MailPart::MailList back;
    uint32_t last = 0;
    int32_t unread = 0;
    const bool read = MailPart::ReadFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), last, back, unread);
    w.Put("online_fuzz_mail_file", "three", Bytes(file.begin(), file.end()), read && last == 3 && back.Count() == 3);
  }

  ChatFilter_Create();
  const std::filesystem::path words = w.build / "fuzz" / "seed-unwise.exe";
  std::filesystem::create_directories(words.parent_path());
  ChatFilter_SetPath(words.c_str());
  ChatFilter_SetPassword("letmein");
  for (const char* word : {"bad", "w0rse", "n.a.s.t.y"}) ChatFilter_AddWord(word);
  if (!ChatFilter_Save()) w.Fail("the filter file was not written");
  std::ifstream in(words, std::ios::binary);
  const Bytes saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove(words);
  for (const char* word : {"bad", "w0rse", "n.a.s.t.y"}) ChatFilter_RemoveWord(word);
  ChatFilter_LoadBytes(saved.data(), saved.size());
  w.Put("online_fuzz_filter_file", "three-words", saved, ChatFilter_Words()->Count() == 3);
  ChatFilter_Destroy();

  // Sender 10, then the staff id (selector 3); the high bit also clears the session.
  w.Put("online_fuzz_direct_frame", "request", Frame(0, kDirectRequest, 1, "Rival Driver"));
  w.Put("online_fuzz_direct_frame", "accept", Frame(0, kDirectAccept, 1, ""));
  w.Put("online_fuzz_direct_frame", "busy", Frame(1, kDirectBusy, 2, ""));
  w.Put("online_fuzz_direct_frame", "end", Frame(0x80, kDirectEnd, 1, ""));
  w.Put("online_fuzz_direct_frame", "staff", Frame(3, kDirectStaffRequest, 4, std::string(1024, 's')));
  return w.Finish();
}
