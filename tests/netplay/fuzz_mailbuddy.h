// The fuzz target body for the readers of mail and buddy replies, shared with the unit test that
// runs it over generated inputs. The input is copied into a block of exactly its size, so that
// the address sanitizer of the fuzz build catches any read past it.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "netplay/loginbuddy.h"
#include "netplay/loginmail.h"

namespace fuzz {

// The mail layout and every buddy message reader over one image; 1 when a reader accepts it and
// hands out a part that lies beyond the image or a text longer than its field.
inline int RunMailBuddyReplies(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  const uint8_t* end = input.get() + size;
  TQNMailWire mail;
  if (ReadMailLayout(input.get(), size, mail)) {
    if (mail.body + mail.bodyLength > end || mail.recipients + 4 * size_t(mail.recipientCount) > end) return 1;
  }
  TQNBuddyMsg buddy;
  if (buddy.Deserialize(input.get(), size)) {
    if (strnlen(buddy.name, sizeof buddy.name) > kTQNBuddyNameLength ||
        strnlen(buddy.gameName, sizeof buddy.gameName) > kTQNGameNameLength)
      return 1;
    TQNBuddyRecord record;
    FillBuddyRecord(buddy, record);
  }
  TQNBuddyInfoMsg info;
  if (info.Deserialize(input.get(), size) && strnlen(info.name, sizeof info.name) > kTQNBuddyNameLength) return 1;
  TQNBuddyCountMsg count;
  count.Deserialize(input.get(), size);
  return 0;
}

}  // namespace fuzz
