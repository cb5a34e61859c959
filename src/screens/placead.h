// Placing an advertisement on the players' auction: the dialog in which a player picks one of their
// cars, the run time with its fee, the starting bid and a description, and sends the ad. The
// auction page opens it; the fee and bid rules are free functions for the tests. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"

class GUI;

// The auctioneers whose pages take advertisements: the players' own auction, and the player's own
// listings (a seller looking at their cars on sale adds another there).
constexpr int32_t kPlaceAdAuctioneer = -1;
constexpr int32_t kPlaceAdMyAuctions = 20;

// The fee of a run time by its row's data (1..7 days; 0 costs nothing); outside 0..7 counts as 7.
int32_t PlaceAd_Fee(int64_t runIndex);
// The starting bid typed: 0 when empty, longer than nine characters or not led by a decimal
// number, else that number (a sign and nine digits always fit 32 bits).
uint32_t PlaceAd_ParseStartBid(const char* text);

// The request the dialog posts (the database layer's, unless a test puts its own in; null restores).
using PlaceAd_tPost = void (*)(uint32_t personaId, uint32_t carId, uint32_t price, uint8_t runIndex, uint16_t fee,
                               const char* text, DbStatusWord* status);
void PlaceAd_SetPost(PlaceAd_tPost post);

// The place-ad action of an auction page: nothing unless the page's auctioneer is the players'
// auction or the player's own listings. 1 when an advertisement was placed (the page then reloads its results).
int PlaceAd_Open(GUI* under, int32_t auctioneerId);
