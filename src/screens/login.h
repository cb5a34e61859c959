// The login page: it logs the player in with what the launcher handed over, without asking: the
// shard list is downloaded from the "ShardUrl" setting, the account is logged in to one shard's
// login server after another until one accepts, and the persona dialog (screens/persona.h) opens.
// Entering the game with a persona connects the lobby, attaches the database server as that
// persona, reloads the front end's caches and goes "Home". This file also owns the shard list: its
// lookups, connecting to a shard, and the shard rows of the persona dialog.
//
// Main thread only, inside the toolkit's nested modal loops.
#pragma once
#include <cstdint>
#include <string>

#include "db/dbstatus.h"
#include "gui/gdialog.h"

class GIniFile;
class GIniSection;
class GListBox;
class INet;
class OnlineRequestSink;
class cTQN_User;
struct TQNPersonaRecord;

// What the login page calls of the online and database layers, one table filled with the real
// services; tests fill it differently. An empty entry takes the real service.
struct tLoginServices {
  INet* (*inet)();                    // the Internet-services object; null: none (logins fail)
  OnlineRequestSink* (*sink)();       // the online request sink
  int (*lobbyConnect)(const char* host, int port, const cTQN_User* user);
  void (*lobbyDisconnect)();          // disconnects the primary lobby client without waiting
  int (*dbGetMode)();
  int (*dbOpenLocalMode)(DbStatusWord* status);
  int (*dbRequestDisconnect)(DbStatusWord* status);
  void (*dbSetAddress)(const char* address);
  // The persona's attach (with the starter vehicle, its price and the flags) and plain login.
  int (*dbAttach)(uint32_t userId, uint32_t personaId, const char* name, const uint8_t* key, uint32_t keyLength,
                  uint32_t vehicle, uint32_t price, uint32_t flags, DbStatusWord* status);
  int (*dbLogin)(uint32_t userId, uint32_t personaId, const char* name, const uint8_t* key, uint32_t keyLength,
                 DbStatusWord* status);
  void (*dbPersonaDeleted)(uint32_t personaId);
  uint32_t (*random)();  // the start shard's and the new persona's picks
};
void Login_SetServices(const tLoginServices* services);  // null restores the real ones
const tLoginServices& Login_Services();
INet* Login_Inet();
OnlineRequestSink* Login_Sink();
// The start of a box that waits on the online services: the wait cursor, and the box made the
// receiver of their answers; false, with the box ended as failed, when the services are missing.
bool Login_StartServiceWait(GUI* box, OnlineRequestSink*& sink, INet*& inet);

// ---- The shard list ----

// The list of the running login sequence (null outside it). Creating keeps an existing one.
GIniFile* ShardList_Get();
GIniFile* ShardList_Create();
void ShardList_Delete();
// Parses downloaded text into the list (made when missing), replacing what it held. Binary bytes
// and lines that are neither a section nor a key are skipped.
void ShardList_Parse(const char* text, size_t length);

GIniSection* ShardList_Section(uint32_t shardId);
int ShardList_Available(uint32_t shardId);
// As above; when the shard cannot be chosen, tells the player why.
int ShardList_AvailableMsg(uint32_t shardId);
std::string ShardList_Reason(uint32_t shardId);
int32_t ShardList_MaxPersonas(uint32_t shardId);
int32_t ShardList_Population(uint32_t shardId);
std::string ShardList_Name(uint32_t shardId);
uint32_t ShardList_IdAt(uint32_t index);
// A key of a section as a number, trimmed; the default when missing or not a number.
int32_t ShardList_Int(const GIniSection* section, const char* key, int32_t missing);

// Makes the shard current: its database, login and lobby servers. 1 when done or already current;
// 0 without a list, for an unknown id or when a key is missing (then nothing was changed).
int Login_ConnectShard(uint32_t shardId);

// ---- The page ----

int Login_Begin(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Login_Anims(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// Switches the "<A2>" idle handler of the page on or off.
void Login_EnableAnims(int on);
// The whole sequence (the idle handler's work), for the page's first idle event.
void Login_RunSequence(GUI* page);

// The shard dialog (2 when the list was downloaded) and the login box (2 when logged in, 3 when
// cancelled, 7 failed).
int32_t Login_RunShardDialog();
int32_t Login_RunLoginBox();

// The style-5 box that disconnects the lobby client and switches the database service to
// local-only mode.
void Login_ResetConnections();
// The "connecting" box that enters the game with the selected persona; its result.
int32_t Login_EnterGame();
// The start callback of that box.
void Login_EnterGameWait(GUI* box);
// Result 4 of the persona dialog: the log-in hooks, "Home", the buddy list and the mail file.
void Login_GoHome();

// ---- Shard rows of the persona dialog ----

void Login_FillShardRows(GListBox* list, uint32_t dialogId);
// A ping result (119 with the time, 120 without) for the row whose column 0 value is `row`.
void Login_ShowPing(GListBox* list, int32_t row, int answered, int32_t milliseconds);

// ---- The shard dialog ----

class VGlobalShardDlg : public GDialog {
 public:
  explicit VGlobalShardDlg(GUI* parent) : GDialog(parent) {}
  ~VGlobalShardDlg() override;
  const char* GetClassName() const override { return "VGlobalShardDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void Open() override;

  int32_t mRequest = 0;  // the pending download's handle; 0 none
};

// Whether an address may carry the shard list: https, or http to a loopback host; also a local file.
bool Login_ShardUrlAllowed(const char* url);

// The launcher's name and password (empty when none was handed over); the password is wiped after
// the login.
std::string Login_UserName();
void Login_WipePassword();
