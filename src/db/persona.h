// The persona record as the server sends it (reply 108) with the driver model of reply 264 at its
// end: byte-packed, 196 bytes, the layout the front end and the database modules share.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct PersonaRecord {
  uint16_t msgId;
  uint32_t personaId;
  char name[13];
  char dlNumber[13];
  int32_t bankBalance;
  uint16_t carCount;
  uint8_t spare38;
  char carNumbers[6][3];  // two characters and a NUL each
  uint8_t plateCode[2];
  char plateText[8];
  uint32_t lookValue;     // sent back with the plate and car numbers
  uint8_t unread71[99];
  // The driver-model block: its id, the persona id and five values.
  uint16_t modelMsgId;
  uint32_t modelPersonaId;
  int32_t driverModel[5];

  // Clears every field and numbers the six cars "00" to "05".
  void Clear();
};
#pragma pack(pop)
static_assert(sizeof(PersonaRecord) == 196);
static_assert(offsetof(PersonaRecord, carNumbers) == 39 && offsetof(PersonaRecord, plateCode) == 57);
static_assert(offsetof(PersonaRecord, lookValue) == 67 && offsetof(PersonaRecord, modelMsgId) == 170);
static_assert(offsetof(PersonaRecord, driverModel) == 176);
