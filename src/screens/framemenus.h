// The navigation frame's Race, Cars, Community and Help menus, kept here as tables of entries: the
// frame (a layer below) fills a menu from a table, and hands back the item the player chose. Also
// the lobby selection, the dialog that lists the lobbies of one race type and opens the chosen one.
#pragma once
#include <cstdint>

class GMenu;

// What choosing an entry does.
enum : int32_t {
  kMenuEnd = 0,        // ends a table
  kMenuPage = 1,       // opens its page
  kMenuSubMenu = 2,    // opens its sub-menu
  kMenuCommand = 3,    // runs its command (or, without one, opens its page)
  kMenuSeparator = 4,
};

struct FrameMenuEntry;
using FrameMenuCommand = void (*)(const FrameMenuEntry& entry, GMenu* menu);
using FrameMenuCheck = int (*)(const FrameMenuEntry& entry);
using FrameMenuUpdate = void (*)(const FrameMenuEntry& entry, GMenu* menu, int32_t item);

// One row of a menu table. Texts are text keys; the ids are looked up when the menu is built, so
// that the language in force then is the one shown.
struct FrameMenuEntry {
  const char* text;
  const FrameMenuEntry* subMenu;
  const char* page;
  FrameMenuCommand command;
  FrameMenuCheck enabled;
  int32_t value;  // race type, help kind or community section
  int32_t kind;
  const char* info;  // the item's second text, or null
  FrameMenuUpdate update;
};

// The tables, in the frame's order: 0 Race, 1 Cars, 2 Community, 3 Help.
enum : int { kFrameMenuRace = 0, kFrameMenuCars = 1, kFrameMenuCommunity = 2, kFrameMenuHelp = 3, kFrameMenuCount = 4 };
const FrameMenuEntry* FrameMenu_Table(int table);
extern const FrameMenuEntry kFrameCarAuctionsMenu[];

// Empties the menu and fills it from the table (sub-menus too); an unknown table leaves it empty.
void FrameMenu_Build(GMenu* menu, int table);
void FrameMenu_BuildFrom(GMenu* menu, const FrameMenuEntry* table);
// The entry an item was built from; null for an item of no table here (or no item).
const FrameMenuEntry* FrameMenu_EntryOf(int32_t item);
// Carries out the chosen item: its page opened, or its command run. Nothing for 0 or an unknown item.
void FrameMenu_CarryOut(GMenu* menu, int32_t item);

// Lists the lobbies of the race type in "LobbySelect" (by minimum level, then by name) and opens
// the chosen lobby's page; tells the player when the type has no usable lobby.
void Lobby_Select(int raceType);

// Whether a page or a dialog is described in the front end's description files: items that would
// lead to a page or dialog not yet written stay disabled.
int FrameMenu_PageDescribed(const char* page);
int FrameMenu_DialogDescribed(const char* instance);
