// The car-integrity values that a race start reports for a car of the store.
#pragma once
#include <cstdint>
#include <vector>

#include "server.h"

namespace dbs {

struct CarIntegrity {
  uint32_t value;      // the checksum a racer's entry carries
  uint32_t bodyCheck;  // the body's check value beside it
};

// Whether the values can be made: a catalogue was opened and its scratch copy made.
bool CarIntegrityAvailable(const Server& server);
// The values the car `vehicle` of the store can report, one for each driver weight (the report does
// not say who drives); empty when the store has no such car, its parts make no car, or there is no
// catalogue to read them with.
std::vector<CarIntegrity> CarIntegrityValues(Server& server, uint32_t vehicle);

}  // namespace dbs
