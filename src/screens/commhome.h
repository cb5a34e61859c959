// The community home page ("CommHome") and the gazette: web pages of the game's web server shown in
// an HTML frame. The page's buttons pick one of eight sections, each an address of the server's
// address table; history buttons step through the pages seen and a title follows the loaded page.
// Other screens open the page on a section (the Community menu, the profile's club link).
#pragma once
#include <cstdint>
#include <string>

// The sections, in the order the menus and the lobby selection number them.
enum : int {
  kCommHomeHeadlines = 0,
  kCommHomeClubNews = 1,
  kCommHomeCommerce = 2,
  kCommHomeCompetitions = 3,
  kCommHomeClubIndex = 4,
  kCommHomePlayerStats = 5,
  kCommHomeStandings = 6,
  kCommHomeTechNews = 7,
  kCommHomeSections = 8,
};

// The address-table keys of the sections above and of the gazette.
uint32_t CommunityHome_SectionKey(int section);
constexpr uint32_t kGazetteUrlKey = 11;

// Selects the section (and, for the club index, a club id used once) and shows it: at once when
// "CommHome" is the current page, else by going there. A section outside 0..7 does nothing. 0.
int CommunityHome_Open(int section, int clubId);

// The address a section shows, from the server's address table: the standings' format gets the
// persona name (percent-encoded) and the club id; the club index gets "&clubID=<id>" for a club id
// other than 0. Empty without the table's entry or when its format does not suit.
std::string CommunityHome_Address(int section, int clubId, const char* personaName, uint32_t personaClubId);

// The page's state, for the tests: the frame's widget id (0 while the page is not shown), the
// section and the pending club id.
uint32_t CommunityHome_FrameId();
int CommunityHome_Section();
int CommunityHome_PendingClubId();
void CommunityHome_Reset();
