// The game's own widget events, numbered above the toolkit's (which end below 97). Pages, dialogs,
// data caches, the online code and the window thread talk through these. Both event parameters are
// pointer-sized (GEventParam): events 97 and 98 carry pointers, and the others carry words widened.
#pragma once
#include <cstdint>

enum : int32_t {
  // A car widget's car reference (a) and load options (b); 98 is asked first, 97 when 98 gave
  // no car. A non-zero result of 97 means a handler filled the reference.
  kFeEventGetCarFallback = 97,
  QLEVENT_GETCARDEF = 98,
  // A tracked request: done (a id, b the caller's value word; non-zero result: the owner took the
  // result block) or failed (a id, b the database status, 4 for a time-out).
  kFeEventRequestDone = 99,
  kFeEventRequestFailed = 100,
  QLEVENT_DZONE_CHANGED = 101,
  // Posted to the current page when the server link is lost: a database status, b an online error.
  kFeEventConnectionLost = 102,
  kFeEventRaceNotice = 103,  // a notice kind, to the race's own interface
  // Broadcast to the current page when a data cache was invalidated with a widget id (a); the club
  // cache also gives the club id (b).
  kFeEventPartsChanged = 104,
  kFeEventRaceHistoryChanged = 105,
  kFeEventPersonaChanged = 106,
  kFeEventGarageChanged = 107,
  kFeEventCarChanged = 108,
  kFeEventClubChanged = 109,
  QLEVENT_RESETUI = 116,
  kFeEventClubMember = 117,  // a the member's key (0 ignored)
  // Online request sink answers: contact information (a first reply word, b location code), a
  // ping's time (a) or its failure, with the asker's value (b).
  kFeEventContactInfo = 118,
  kFeEventPingAnswer = 119,
  kFeEventPingFailed = 120,
  QLEVENT_HUD_UPDATE = 121,
  kFeEventTutorStep = 122,
  kFeEventShowPage = 123,  // a: show (non-zero) or hide the page's "<PAGE>" part
  kFeEventTradeNotice = 124,  // a notice kind, b the trade record
  kFeEventTradeRecord = 125,  // a the trade record, b its key
  kFeEventAudioRestarted = 126,
  // Posted to the current page by the window thread: Alt+Tab, and the window restored.
  kFeEventAltTab = 127,
  kFeEventRestore = 128,
};
