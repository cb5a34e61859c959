// The stand-in login server's mail and buddy lists: the mail port's requests (mail ids, reading,
// sending, deleting) and the buddy requests of the persona port, answered from tables of the
// server's SQLite store. It keeps a connection of its own to the store, beside the accounts'.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace logins {

class Social {
 public:
  ~Social();
  // Opens the store file and makes its mail and buddy tables; false with a message on stderr.
  bool Open(const std::string& path);
  // Adds a seed file's buddy and mail lines (the other lines are the store's):
  //   buddy OWNER_ID BUDDY_ID
  //   mail MAIL_ID FROM_ID TO_ID SUBJECT | BODY
  bool Seed(const std::string& file);

  // Whether a request of `type` on the mail port (or, when not `mailPort`, the persona port) is
  // one of these.
  static bool Answers(bool mailPort, uint16_t type);
  // The reply (empty: none, as a deletion gets) to a whole request image, header included.
  std::vector<uint8_t> Answer(uint16_t type, const std::vector<uint8_t>& request);

 private:
  std::vector<uint8_t> MailIds(const uint8_t* payload, size_t size);
  std::vector<uint8_t> ReadMail(const uint8_t* payload, size_t size);
  std::vector<uint8_t> SendMail(const uint8_t* payload, size_t size);
  std::vector<uint8_t> DeleteMail(const uint8_t* payload, size_t size);
  std::vector<uint8_t> BuddyList(const std::vector<uint8_t>& request);
  std::vector<uint8_t> AddBuddy(uint16_t type, const std::vector<uint8_t>& request);
  std::vector<uint8_t> BuddyInfo(const std::vector<uint8_t>& request);
  std::vector<uint8_t> RemoveBuddies(uint16_t type, const std::vector<uint8_t>& request);

  std::mutex lock_;
  sqlite3* db_ = nullptr;
};

}  // namespace logins
