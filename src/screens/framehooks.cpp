// The frame's buttons lead to services the screens own. Those not written yet stay empty, so
// that their buttons are disabled rather than doing nothing when pressed.
#include "screens/framehooks.h"

#include "frontend/lframe.h"
#include "screens/clubentry.h"
#include "screens/contacts.h"
#include "screens/garage.h"
#include "screens/interim.h"
#include "screens/inventory.h"
#include "screens/profile.h"
#include "screens/lobby.h"
#include "screens/workshoppage.h"
#include "screens/trade.h"

void Screens_InstallFrameHooks() {
  tLFrameScreenHooks hooks{};
  hooks.lobbyRaceTypeName = [](uint32_t lobbyId) {
    return lobbyId ? Lobby_RaceTypeName(Lobby_GetType(lobbyId)) : std::string();
  };
  // Over the current page.
  hooks.contactsOpenDialog = [] { Contacts_OpenDialog(nullptr); };
  hooks.viewProfileSetPersona = ViewProfile_SetPersona;
  // The car text changes the car: "ChangeCar" over the current page, unless the car is locked.
  hooks.garageCanChangeCar = Garage_CanChangeCar;
  hooks.garageChangeCarDialog = Garage_ChangeCarDialog;
  hooks.inventoryOpen = Inventory_Open;
  hooks.inventoryRepairCar = Inventory_RepairCar;
  hooks.workShopShowBrokenParts = WorkShop_ShowBrokenParts;
  hooks.tradeIsRequestPending = Trade_IsRequestPending;
  hooks.tradeOpenPending = [] { Trade_OpenPending(nullptr); };
  hooks.clubProcessNotices = Club_ProcessNotices;
  LFrame_SetScreenHooks(&hooks);
}
