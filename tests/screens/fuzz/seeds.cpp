// Seeds of the race room's fuzz programs: lobby records of each kind and the host's descriptions
// of rooms in them (see pit_seeds.h), each checked by its body as it is written.
#include "fuzz_env.h"
#include "pit_seeds.h"
#include "support/fuzz_seeds.h"

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  pitfuzz::StartProgram();
  for (const auto& [name, bytes] : pitfuzz::LobbySeeds())
    w.Put("screens_fuzz_lobby_records", name, bytes, pitfuzz::RunLobbyRecords(bytes.data(), bytes.size()).empty());
  for (const auto& [name, bytes] : pitfuzz::DescriptionSeeds())
    w.Put("screens_fuzz_description", name, bytes, pitfuzz::RunDescription(bytes.data(), bytes.size()).empty());
  return w.Finish();
}
