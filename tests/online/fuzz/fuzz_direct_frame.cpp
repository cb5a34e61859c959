// The direct chat's incoming frames on hostile bytes: the first byte picks the sender (three
// listed users and one staff id), the rest is the frame as it arrived.
#include <cstdint>
#include <vector>

#include "online/gameserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cTQN_PrimaryLobbyServer* lobby = [] {
    auto* l = new cTQN_PrimaryLobbyServer;
    for (uint32_t id : {10u, 20u, 30u, 0x08000010u}) l->userList.AddOrUpdate(cTQN_User(id, "u", nullptr, 0));
    return l;
  }();
  if (size < 1) return 0;
  static const uint32_t kSenders[] = {10, 20, 30, 0x08000010u};
  std::vector<uint8_t> frame(data + 1, data + size);
  lobby->directChat.OnFrame(kSenders[data[0] & 3], "Them", frame.data(), frame.size());
  DirectChatRequest r;
  lobby->directChat.PeekIncoming(&r, data[0]);
  DirectChatSession s;
  lobby->directChat.GetSession(&s);
  if (data[0] & 0x80) lobby->directChat.ClearSession();
  return 0;
}
