// The stand-in login server: the login on its base port, mail on base + 1, personas, buddies and
// the game version on base + 2, AAI tickets on a port of their own. One request and its reply per
// connection, as the client makes them; a reply the store scripts for a request type is given in
// place of the server's own.
#pragma once
#include <cryptopp/rsa.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "social.h"
#include "store.h"

namespace logins {

enum class Role { Login, Mail, Persona, Aai };

class Server {
 public:
  // `social` answers mail and buddies (none: those requests go unanswered).
  Server(Store& store, const CryptoPP::RSA::PrivateKey& key, Social* social = nullptr)
      : store_(store), key_(key), social_(social) {}
  // Listens on the four ports; false (with a message) when one cannot be bound.
  bool Listen(const std::string& address, uint16_t basePort, uint16_t aaiPort);
  // Serves until `stop` becomes true; then ends every open connection.
  void Run(const std::atomic<bool>& stop);

 private:
  struct Listener {
    int socket;
    Role role;
  };
  void Serve(int socket, Role role);
  void Answer(int socket, Role role, uint16_t type, const std::vector<uint8_t>& request);
  std::vector<uint8_t> Login(const std::vector<uint8_t>& request);
  std::vector<uint8_t> AaiTicket(const std::vector<uint8_t>& request);
  std::vector<uint8_t> GameVersion(const std::vector<uint8_t>& request);
  // The persona requests (personas.cpp); a list's messages follow one another in the reply.
  static bool IsPersonaRequest(uint16_t type);
  std::vector<uint8_t> Personas(uint16_t type, const std::vector<uint8_t>& request);

  Store& store_;
  const CryptoPP::RSA::PrivateKey& key_;
  Social* social_;
  std::vector<Listener> listeners_;
  std::mutex lock_;
  std::condition_variable idle_;
  std::set<int> open_;  // connections being served
};

}  // namespace logins
