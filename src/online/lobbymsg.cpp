/*
 * Keeps chat messages as objects that each own their payload, and queues the received ones. The
 * queue class handles untyped items, so `List` supplies the copy, assign and destroy steps that
 * use the message's own operators; plain byte copies would leave two messages owning one payload.
 */
#include "online/lobbymsg.h"

#include <cstring>
#include <new>

cTQN_LobbyMessage::cTQN_LobbyMessage(uint32_t user, uint16_t messageType, const void* data, uint32_t bytes,
                                     int32_t loggedFlag)
    : length(bytes), userId(user), type(messageType), logged(loggedFlag) {
  if (length != 0) {
    // Null data with a length gives a zeroed payload of that length.
    payload = new uint8_t[length];
    if (data) std::memcpy(payload, data, length);
    else std::memset(payload, 0, length);
  }
}

cTQN_LobbyMessage::~cTQN_LobbyMessage() { delete[] payload; }

cTQN_LobbyMessage& cTQN_LobbyMessage::operator=(const cTQN_LobbyMessage& other) {
  if (this == &other) return *this;
  userId = other.userId;
  logged = other.logged;
  type = other.type;
  std::memcpy(name, other.name, sizeof name);
  // The new payload is made before the old one goes, so a failed allocation leaves `payload` and
  // `length` matching. The copy constructor also comes here, with `payload` still null from its
  // initialiser.
  uint8_t* copy = other.length ? new uint8_t[other.length] : nullptr;
  if (copy) std::memcpy(copy, other.payload, other.length);
  delete[] payload;
  payload = copy;
  length = other.length;
  return *this;
}

class cTQN_MessageList::List final : public cQ {
 public:
  List() : cQ(&kConfig) {}
  // Clears here because in the base destructor DestroyItem would no longer reach this class.
  ~List() override { Clear(); }
  void* CopyItem(const void* item, const char*) override {
    return new (std::nothrow) cTQN_LobbyMessage(*static_cast<const cTQN_LobbyMessage*>(item));
  }
  void DestroyItem(void* item) override { delete static_cast<cTQN_LobbyMessage*>(item); }
  uint32_t AssignItem(void* dest, const void* src, uint32_t) override {
    *static_cast<cTQN_LobbyMessage*>(dest) = *static_cast<const cTQN_LobbyMessage*>(src);
    return sizeof(cTQN_LobbyMessage);
  }

 private:
  static constexpr cQConfig kConfig = {sizeof(cTQN_LobbyMessage), 4, 1, 1};
};

cTQN_MessageList::cTQN_MessageList() : list_(new List) {}
cTQN_MessageList::~cTQN_MessageList() { delete list_; }

void cTQN_MessageList::Add(uint32_t userId, const char* name, uint16_t type, const void* data, uint32_t length) {
  cTQN_LobbyMessage message(userId, type, data, length, 1);
  // Copies at most 31 characters; the zeroed array supplies the terminator.
  if (name) std::strncpy(message.name, name, sizeof message.name - 1);
  list_->Add(&message, "listnode");
}

cTQN_LobbyMessage* cTQN_MessageList::TakeNext() {
  if (list_->Count() == 0) return nullptr;
  auto* out = new (std::nothrow) cTQN_LobbyMessage;
  if (!out) {
    // The oldest message is dropped even when there is no memory to return it, so null does not
    // prove the list was empty.
    list_->Take(nullptr, nullptr);
    return nullptr;
  }
  if (!list_->Take(nullptr, out)) {
    delete out;
    return nullptr;
  }
  return out;
}

void cTQN_MessageList::Clear() { list_->Clear(); }
int cTQN_MessageList::Count() { return list_->Count(); }
