// The mail file's reader on hostile bytes: whatever it keeps has every text ended inside its
// field, and nothing is read past the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "online/inetparts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MailPart::MailList* list = new MailPart::MailList;
  list->Clear();
  std::vector<uint8_t> bytes(data, data + size);
  uint32_t last = 0;
  int32_t unread = 0;
  MailPart::ReadFile(bytes.data(), bytes.size(), last, *list, unread);
  for (cQNode* n = list->Head(); n; n = n->next) {
    const auto* m = static_cast<const MailItem*>(n->item);
    if (strnlen(m->senderName, sizeof m->senderName) == sizeof m->senderName ||
        strnlen(m->subject, sizeof m->subject) > kMailSubjectMax || strnlen(m->body, sizeof m->body) == sizeof m->body)
      std::abort();
  }
  // What was read writes back and reads again to the same mails.
  const std::string again = MailPart::WriteFile(last, *list);
  MailPart::MailList second;
  int32_t unread2 = 0;
  MailPart::ReadFile(reinterpret_cast<const uint8_t*>(again.data()), again.size(), last, second, unread2);
  if (second.Count() != list->Count()) std::abort();
  return 0;
}
