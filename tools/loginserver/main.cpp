// loginserver [--address 127.0.0.1] [--port 43310] [--aai-port BASE+3] --db FILE --key FILE [--seed FILE]
// loginserver --db FILE --seed FILE --init      adds the seed file's accounts and games, and ends
// loginserver --make-key PRIVATE_FILE PUB_KEY   makes the key pair (keeping a private key there is)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keys.h"
#include "server.h"
#include "store.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: loginserver [--address A] [--port BASE] [--aai-port P] --db FILE --key FILE [--seed FILE]\n"
               "       loginserver --db FILE --seed FILE --init\n"
               "       loginserver --make-key PRIVATE_FILE PUB_KEY_FILE\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", dbPath, keyPath, seedPath;
  long port = 43310, aaiPort = 0;
  bool init = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--make-key" && i + 2 < argc) return logins::MakeKeyPair(argv[i + 1], argv[i + 2]) ? 0 : 1;
    if (a == "--address" && i + 1 < argc) address = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--aai-port" && i + 1 < argc) aaiPort = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--db" && i + 1 < argc) dbPath = argv[++i];
    else if (a == "--key" && i + 1 < argc) keyPath = argv[++i];
    else if (a == "--seed" && i + 1 < argc) seedPath = argv[++i];
    else if (a == "--init") init = true;
    else return Usage();
  }
  if (aaiPort == 0) aaiPort = port + 3;
  if (dbPath.empty() || (init && seedPath.empty()) || (!init && keyPath.empty()) || port <= 0 || port > 65533 ||
      aaiPort <= 0 || aaiPort > 65535)
    return Usage();
  logins::Store store;
  if (!store.Open(dbPath)) return 1;
  if (!seedPath.empty() && !store.Seed(seedPath)) return 1;
  logins::Social social;
  if (!social.Open(dbPath)) return 1;
  if (!seedPath.empty() && !social.Seed(seedPath)) return 1;
  if (init) return 0;
  CryptoPP::RSA::PrivateKey key;
  if (!logins::LoadPrivateKey(keyPath, key)) {
    std::fprintf(stderr, "loginserver: no usable private key in %s\n", keyPath.c_str());
    return 1;
  }
  logins::Server server(store, key, &social);
  if (!server.Listen(address, uint16_t(port), uint16_t(aaiPort))) return 1;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // What scripts/run.sh waits for before it starts the client.
  std::printf("loginserver: listening on %s:%ld\n", address.c_str(), static_cast<long>(port));
  std::fflush(stdout);
  server.Run(gStop);
  return 0;
}
