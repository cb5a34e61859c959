// The Internet-services object: created by the entry point and kept for the whole run. Its
// account, persona, contacts and mail services come with the online client model.
#pragma once
#include <cstdint>
#include <string>

class INet {
 public:
  INet() = default;
  virtual ~INet() = default;
  INet(const INet&) = delete;
  INet& operator=(const INet&) = delete;

  // 1 when the player cancelled the front end's progress dialog; there is no such dialog yet.
  virtual int PollCancel() { return 0; }

  std::string shardId;      // with the persona's name, names the per-player ini file
  std::string personaName;
};

extern INet* gINet;

// The current room's user list: 1 when a persona is in it. No room is kept yet: nobody is.
int INet_RoomHasPersona(uint32_t personaId);
