// The login side of the network-play library: one object, cTQNLoginInterface, whose 32 operations
// are the login API (user login and tickets, personas, buddies, mail, persona maps, the game
// version, the login server setting). Every operation that talks to the login server opens a
// connection of its own for one request and its reply (loginconn.h) and blocks the calling thread
// until then; the object keeps no connection between calls.
#pragma once
#include <cstddef>
#include <cstdint>

// Results of the login API: 0 or a negative code.
enum TQNLoginCode : int32_t {
  TQN_OK = 0,
  TQN_ERR = -1,  // unexpected reply, settings failure, any other failure
  TQN_TIMEOUT = -2,
  TQN_ERR_DUP_USER = -3,
  TQN_BAD_COMM_CHANNEL = -7,
  TQN_NO_MESSAGES = -9,
  TQN_DATABASE_ERROR = -10,
  TQN_USER_NOT_FOUND = -11,
  TQN_GAME_NOT_FOUND = -12,
  TQN_NO_MORE_PERSONAS = -17,
  TQN_NO_MORE_BUDDIES = -18,
  TQN_SERVER_NOT_FOUND = -20,  // no login host set
  TQN_ACCESS_DENIED = -23,
  TQN_NOT_IMPLEMENTED = -27,
  TQN_BUILD_SOCKET_FAILED = -31,
  TQN_CONNECT_SOCKET_FAILED = -32,
  TQN_CLIENT_CANCELED = -51,  // the idle callback asked to stop
  TQN_PARAMETER_1_INVALID = -60,
  TQN_PARAMETER_2_INVALID = -61,
  TQN_PARAMETER_3_INVALID = -62,
  TQN_USER_NOT_AUTHORIZED = -106,
  TQN_RECEIVE_INCOMPLETE = -107,
  TQN_TICKET_DLL_NOT_LOADED = -122,
  TQN_TICKET_SERVICE_MISSING = -123,
  TQN_TICKET_FAILED = -124,
  TQN_SHARD_PERSONA_LIMIT = -125,
  TQN_PERSONA_CREATION_DISABLED = -126,
  TQN_NAME_FILTHY = -137,
  TQN_NAME_INVALID_CHARACTERS = -138,
  TQN_NAME_RESERVED = -139,
  CRC_MISMATCH = -141,  // the client's integrity value does not match
  TQN_AUTH_DENIED = -142,
};

// Called on the calling thread while an operation waits; returning 1 cancels the wait.
using TQNIdleCallback = int32_t (*)(intptr_t argument);

// A ticket buffer: 128 characters and a terminator.
constexpr size_t kTQNTicketLength = 128;
constexpr size_t kTQNTicketBufferSize = kTQNTicketLength + 1;
constexpr size_t kTQNSessionKeyLength = 32;

class TQNKeyMsg;
// Records of the persona, mail and buddy operations.
struct TQNPersonaRecord;
struct TQNMailOut;
struct TQNMailIn;
struct TQNBuddyRecord;
struct TQNBuddyUpdate;
struct TQNBuddyUpdateByName;

// Filled by a successful TQNUserLogin; the caller hands it in zeroed.
struct TQNLoginResult {
  uint8_t status1InForce;
  uint8_t status2InForce;
  uint32_t customerId;
  uint8_t sessionKey[kTQNSessionKeyLength];
  uint32_t sessionKeyLength;
  TQNKeyMsg* sessionKeyObject;  // the key in its message form; the caller deletes it
};

// The operations in the order of their slots. An operation with an idle callback calls it while
// it waits (see loginconn.h). Operations may be called from several threads (connection set-up
// is serialised); the persona, buddy and mail lists are one thread's at a time, and two user
// logins must not run at once (they share the session key of the last login).
class cTQNLoginInterface {
 public:
  virtual ~cTQNLoginInterface() = default;

  // Gets a ticket, sends a fresh session key enciphered with the login server's public key, and
  // fills `result` on success. The reason buffers receive a refused ticket's texts (bounded by
  // their sizes; may be null).
  virtual int32_t TQNUserLogin(const char* user, const char* password, const char* serviceId, uint32_t integrity,
                               TQNLoginResult* result, char* reasonText, size_t reasonTextSize, char* reasonUrl,
                               size_t reasonUrlSize, TQNIdleCallback idle, intptr_t argument);
  // `ticket` holds kTQNTicketBufferSize bytes.
  virtual int32_t TQNGetAuthTicket(const char* user, const char* password, const char* serviceId, char* ticket,
                                   char* reasonText, size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize);
  // Called with the customer id when the user logs off; the library does nothing with it.
  virtual int32_t TQNLoginUnsupported(uint32_t customerId, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNLogOutGameUser(uint32_t customerId, uint32_t gameUserId, uint32_t shardId, TQNIdleCallback idle,
                                    intptr_t argument);
  virtual int32_t TQNGetFirstGamePersona(uint32_t customerId, const char* gameName, TQNPersonaRecord* persona,
                                         TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetNextGamePersona(TQNPersonaRecord* persona, TQNIdleCallback unused1, intptr_t unused2);
  virtual int32_t TQNSelectGamePersona(uint32_t customerId, uint32_t gameUserId, uint32_t shardId,
                                       TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetPersonaInfo(uint32_t gameUserId, TQNPersonaRecord* persona, TQNIdleCallback idle,
                                    intptr_t argument);
  virtual int32_t TQNGetPersonaInfoByName(const char* personaName, const char* gameName, TQNPersonaRecord* persona,
                                          TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNCreateGamePersona(uint32_t customerId, const char* gameName, TQNPersonaRecord* persona,
                                       uint32_t* shardLimit, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNUpdateGamePersona(TQNPersonaRecord* persona, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNDeleteGamePersona(uint32_t customerId, uint32_t gameUserId, TQNIdleCallback idle,
                                       intptr_t argument);
  virtual int32_t TQNGetFirstBuddy(uint32_t gameUserId, TQNBuddyRecord* buddy, TQNIdleCallback idle,
                                   intptr_t argument);
  virtual int32_t TQNGetNextBuddy(TQNBuddyRecord* buddy, TQNIdleCallback unused1, intptr_t unused2);
  virtual int32_t TQNGetBuddyInfo(uint32_t myGameUserId, uint32_t buddyGameUserId, TQNBuddyRecord* buddy,
                                  TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetBuddyInfoByName(uint32_t myGameUserId, const char* buddyName, const char* gameName,
                                        TQNBuddyRecord* buddy, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNAddToBuddyList(const TQNBuddyUpdate* update, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNAddToBuddyListByName(const TQNBuddyUpdateByName* update, const char* gameName,
                                          TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNRemoveFromBuddyList(uint32_t myGameUserId, uint32_t buddyGameUserId, TQNIdleCallback idle,
                                         intptr_t argument);
  virtual int32_t TQNClearBuddyList(uint32_t gameUserId, TQNIdleCallback idle, intptr_t argument);
  // `version` holds 32 bytes: exactly 32 are written, zero-filled after the text.
  virtual int32_t TQNGetGameVersion(const char* gameName, char* version, TQNIdleCallback idle, intptr_t argument);
  // Keeps at most 255 characters of the host; an empty host makes every later connection fail with -20.
  virtual int32_t TQNSetLoginServer(const char* host, int16_t port);
  virtual int32_t TQNCheckLoginVersion(const char* version);
  virtual int32_t TQNGetMail(uint32_t firstMailId, uint32_t lastMailId, uint32_t ownId, TQNIdleCallback idle,
                             intptr_t argument);
  virtual int32_t TQNSendMail(const TQNMailOut* mail, TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetFirstMail(TQNMailIn* mail, uint32_t gameUserId, int16_t headerOnly, TQNIdleCallback idle,
                                  intptr_t argument);
  virtual int32_t TQNGetNextMail(TQNMailIn* mail, uint32_t gameUserId, int16_t headerOnly, TQNIdleCallback idle,
                                 intptr_t argument);
  virtual int32_t TQNDeleteMail(uint32_t mailId, uint32_t ownId, TQNIdleCallback idle, intptr_t argument);
  // Asks the AAI authentication server at the login host and base port for a ticket; on success
  // writes exactly 128 bytes to `ticket` (zero-filled, no terminator for a 128-character ticket).
  virtual int32_t TQN_AAI_RequestOZS(const char* user, const char* password, const char* gameName, char* ticket,
                                     TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetPersonaMaps(uint32_t customerId, TQNPersonaRecord* personas, int16_t* count,
                                    TQNIdleCallback idle, intptr_t argument);
  virtual int32_t TQNGetMaxPersonaCount();
  virtual int32_t TQNGetDeleteWaitTime();
};

// The one login interface, made on the first call (which loads the ticket service library by the
// given path, base service and server texts) and returned unchanged by later calls whatever their
// arguments; null when the ticket library cannot be loaded (a later call tries again).
cTQNLoginInterface* TQNLogin_GetInterface(const char* ticketLibraryPath, const char* baseService, const char* server);
// Unloads the ticket library and ends the object; the server setting and counts stay.
void TQNLogin_ReleaseInterface();

// The singleton; null until made and after release.
extern cTQNLoginInterface* gLoginInterface;
// The maximum personas per customer and the seconds before a persona may be deleted, as the
// server last reported them; 0 at start.
extern int32_t gMaxPersonaCount;
extern int32_t gDeleteWaitTime;

// Wire words to numbers: two 32-bit words (first word first) as a big-endian double; one word as
// a big-endian float.
double NetworkToDouble(uint32_t first, uint32_t second);
float NetworkToFloat(uint32_t word);
