/*
 * Runs the auction page: picks a web address from the checked tabs and the chosen part type, loads
 * the results into a frame, and keeps what the player picks there. Tabs and menus do not load
 * anything themselves; they raise mSearchPending or mReloadPending, and the next OnTick does the
 * work. Script commands in the loaded pages write the module-wide selection, which the name text,
 * the car view and the item window then read. Replies to tracked requests come back through
 * HandleEvent and are matched by request id. Database, speech, clock and time texts go through
 * replaceable pointers, where setting null restores the real ones.
 */
#include "screens/auction.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/speech.h"
#include "cars/parts.h"
#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbclass.h"
#include "db/dbparts.h"
#include "frontend/fecommands.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/ghdocument.h"
#include "gui/ghtrust.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "screens/catalog.h"
#include "screens/placead.h"
#include "gui/gproperty.h"
#include "gui/gscript.h"
#include "gui/gsystem.h"
#include "platform/timer.h"

GREGISTER_CLASS(VAuction, "VAuction", "GWidget");
GREGISTER_CLASS(VAuctionNotFound, "VAuctionNotFound", "GWidget");

// The three item fetches in flight (tracked request ids; 0 none), shared with the item view.
uint32_t gAuctionPartRequest = 0, gAuctionCarRequest = 0, gAuctionItemRequest = 0;

namespace {

// The part type GetSearchUrl looks for among the car's parts; the block family of the first match
// narrows a compatible-parts search.
constexpr uint32_t kEngineBlock = 160001;
// Part types AddGroup leaves out of the filter menu. They are tested after the search for
// children, so a listed type that had children would still appear as a submenu.
constexpr uint32_t kNeverOffered[] = {20001, 340666, 350666};
// Address keys of the web-address table.
enum : uint32_t {
  kUrlDealerCars = 5,
  kUrlMyCars = 6,
  kUrlParts = 7,
  kUrlMyParts = 8,
  kUrlDealerCompleted = 21,
  kUrlPartsCompleted = 22,
  kUrlDeal = 59,
};
// The refresh button ignores presses for one second, in platform ticks.
constexpr uint32_t kRefreshTicks = kTimerDefaultFrequency;

struct tLogo {
  int32_t id;
  const char* frame;
};
constexpr tLogo kLogos[] = {
    {DBDID_kMuscleMike, "MMIK"},      {DBDID_kFatFenderFreddy, "FATF"}, {DBDID_kRighteousRide, "RRID"},
    {DBDID_kClassicChrysler, "CHRY"}, {DBDID_kAllFactoryFord, "FORD"},  {DBDID_kShoeboxShowroom, "CCAT"},
    {DBDID_kOriginalGM, "GENM"},      {DBDID_kPlayerAuction, "USEL"},   {DBDID_kPartsAuction, "SPKT"},
    {DBDID_kMyAuctions, "USEL"},      {2, "USEL"},
};

// The auctioneer names the page descriptions use for VAuction.mDealerID.
const GValueName kDealerNames[] = {
    {"DBDID_kMuscleMike", 0, static_cast<uint32_t>(DBDID_kMuscleMike)},
    {"DBDID_kFatFenderFreddy", 0, static_cast<uint32_t>(DBDID_kFatFenderFreddy)},
    {"DBDID_kRighteousRide", 0, static_cast<uint32_t>(DBDID_kRighteousRide)},
    {"DBDID_kClassicChrysler", 0, static_cast<uint32_t>(DBDID_kClassicChrysler)},
    {"DBDID_kAllFactoryFord", 0, static_cast<uint32_t>(DBDID_kAllFactoryFord)},
    {"DBDID_kShoeboxShowroom", 0, static_cast<uint32_t>(DBDID_kShoeboxShowroom)},
    {"DBDID_kOriginalGM", 0, static_cast<uint32_t>(DBDID_kOriginalGM)},
    {"DBDID_kPlayerAuction", 0, static_cast<uint32_t>(DBDID_kPlayerAuction)},
    {"DBDID_kPartsAuction", 0, static_cast<uint32_t>(DBDID_kPartsAuction)},
    {"DBDID_kMyAuctions", 0, static_cast<uint32_t>(DBDID_kMyAuctions)},
    {nullptr, 0, 0},
};

int FetchPart(uint32_t part, DbStatusWord* w) { return DbFetchPart(part, 0, w); }
int GetCar(uint32_t car, DbStatusWord* w) { return DbGetCar(car, w, 0); }
const tAuctionDb kRealDb = {FetchPart,       DbFreeFetchedPart, GetCar,     DbFreeCarList,     DbGetAuctionItem,
                            DbFreeAuctionItem, DbPlaceBid,      DbCopyPartTypeTree, DbFreeCatalogList};
// The whole module calls the database through this pointer. Memory obtained through one table is
// released through whichever table is set at that time, so do not swap tables while a VAuction
// still holds a car or a type tree.
const tAuctionDb* gDb = &kRealDb;

void RealSpeech(int32_t code, const void* car) { Speech_PlayDealer(code, 0, static_cast<const CarRecord*>(car)); }
AuctionSpeechFn gSpeech = RealSpeech;
uint32_t (*gClock)() = TIMER_getticks;

// Module-wide: the car and auction picked in the results, the item requests, the logo's state.
tCarRef gSelection;
uint32_t gPickedId = 0;
// 1 while the logo is up: InitParts and the My Parts tab set it, and Auctions_ViewCar clears it
// when it runs the fade-out. It keeps either animation from being started twice in a row.
int gLogoFlag = 0;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
int32_t Id(const char* key) { return GFindTextId(key); }

// Put together byte by byte, lowest first, so the record's odd offsets need no alignment and the
// host's byte order does not matter: 01 02 00 00 reads as 513.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// A text field: up to its size, the first zero ending it early.
std::string Text(const uint8_t* p, size_t size) {
  // strnlen stops at the field's end, so a field filled to its last byte without a zero is still
  // read correctly.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}

// The nearest VAuction: the widget itself or an ancestor.
VAuction* NearestAuction(GUI* widget) {
  for (GUI* w = widget; w; w = w->mParent)
    if (w->IsA("VAuction")) return static_cast<VAuction*>(w);
  return nullptr;
}

// The widget a script acts on: its explicit target when it has one, which may no longer exist and
// then gives null, else the script's parent.
GUI* ScriptWidget(GScript* script) {
  if (script->mTargetId) return GGetWidget(script->mTargetId);
  return script->mParent;
}

// A page command from a page that may not run it stops its script there.
bool Refused(GScript* script, const char* command) {
  if (FeCommandTrusted(script)) return false;
  const char* url = script->GetSourceUrl().GetText();
  char line[600];
  std::snprintf(line, sizeof line, "%s: the page %s is not a trusted page; the command is ignored", command,
                url ? url : "");
  GHLog(line);
  script->Stop();
  return true;
}

// The hosts of the auction addresses may run the page commands: the address table names them.
void TrustAuctionHosts() {
  for (uint32_t key : {kUrlDealerCars, kUrlMyCars, kUrlParts, kUrlMyParts, kUrlDealerCompleted, kUrlPartsCompleted,
                       kUrlDeal}) {
    const char* address = Quelm_GetUrl(key);
    if (!address) continue;
    const std::string url = address;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) continue;
    const std::string lower = url.substr(0, scheme);
    if (lower != "http" && lower != "https") continue;
    const size_t start = scheme + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#\\", start) - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty() || authority.find('%') != std::string::npos) continue;  // a host the format fills is none
    // InitParts comes here for each auction page opened, so a host that already passes the check
    // is not added again.
    if (!GHIsTrustedPage(GString((lower + "://" + authority + "/").c_str()))) GHAddTrustedHost(authority.c_str());
  }
}

// Runs the page script with that UID modally, when there is one.
void RunPageScript(const char* uid) {
  if (GScript* script = GScript::FindByUID(GString(uid))) script->Start(1);
}

const char* Arg(GScript* script, GScriptStatement* statement, int index) {
  const char* text = statement->GetArg(index, script).GetText();
  return text ? text : "";
}

// Takes five arguments: instance, vehicle, skin, a byte flag and the auction id. The page's script
// is stopped at the end whether or not they could be read.
int Auctions_ViewCar(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "Auctions_ViewCar")) return 0;
  if (gLogoFlag) {
    // Cleared before the fade-out runs, so a second command arriving meanwhile does not start it
    // again. The calling script is paused around the modal one and resumed after it.
    gLogoFlag = 0;
    script->Pause(1);
    RunPageScript("AUCLOGOFADEOUT");
    script->Pause(0);
  }
  // Emptied before the arguments are read: a malformed command leaves nothing picked instead of
  // the previous car.
  gSelection.ClearIds();
  gPickedId = 0;
  const auto instance = Auction_ParseArg(Arg(script, statement, 0));
  const auto vehicle = Auction_ParseArg(Arg(script, statement, 1));
  const auto skin = Auction_ParseArg(Arg(script, statement, 2));
  const auto flag = Auction_ParseByteArg(Arg(script, statement, 3));
  const auto auction = Auction_ParseArg(Arg(script, statement, 4));
  // The flag is the one argument that may be bad: "300" does not fit a byte and counts as 0, while
  // an unreadable id among the other four drops the whole pick.
  if (instance && vehicle && skin && auction) {
    gSelection.SetIds(static_cast<uint32_t>(*instance), static_cast<uint32_t>(*vehicle));
    gSelection.skinId = static_cast<uint32_t>(*skin);
    gSelection.skinByte = static_cast<uint8_t>(flag.value_or(0));
    gPickedId = static_cast<uint32_t>(*auction);
  }
  script->Stop();
  return 0;
}

// Picks an auction and, when the key is not 0, opens its item window on the nearest VAuction. A
// key of 0 just records the pick; an unreadable argument clears it.
int Auctions_Info(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "Auctions_Info")) return 0;
  script->Stop();
  const auto key = Auction_ParseArg(Arg(script, statement, 0));
  const auto auction = Auction_ParseArg(Arg(script, statement, 1));
  if (!key || !auction) {
    gPickedId = 0;
    return 0;
  }
  gPickedId = static_cast<uint32_t>(*auction);
  if (*key != 0) {
    if (VAuction* page = NearestAuction(ScriptWidget(script)))
      page->ShowItem(static_cast<uint32_t>(*auction), static_cast<uint32_t>(*key));
  }
  return 0;
}

GScriptCommand gViewCarCommand("Auctions_ViewCar", Auctions_ViewCar);
GScriptCommand gInfoCommand("Auctions_Info", Auctions_Info);

// ---- named handlers ----

int Auction_CarName(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  if (gSelection.IsEmpty()) {
    if (widget->GetText().GetLength()) widget->SetText(GString(""));
    widget->SetUserData(0);
    return 0;
  }
  if (widget->GetText().GetLength() == 0 || static_cast<uint32_t>(widget->mUserData) != gSelection.vehicleId) {
    const char* name = Parts_GetCarName(gSelection);
    widget->SetText(GString(name ? name : ""));
    widget->SetUserData(static_cast<intptr_t>(gSelection.vehicleId));
  }
  return 0;
}

// On GEVENT_BEGIN the view registers this same function for event 97 and drops any old selection.
// Event 97 then passes a tCarRef in its first parameter, which is filled from the selection or
// emptied; 1 says it was answered.
int Auction_Car(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (!widget || !widget->IsA("VCar")) return 0;
  if (type == GEVENT_BEGIN) {
    widget->AddHandler(97, Auction_Car);
    gSelection.ClearIds();
    return 0;
  }
  if (type != 97 || !a) return 0;
  auto* out = reinterpret_cast<tCarRef*>(a);
  if (!gSelection.IsEmpty()) {
    out->CopyIds(gSelection);
    out->skinId = gSelection.skinId;
    out->kind = gSelection.kind;
    out->skinByte = gSelection.skinByte;
  } else {
    out->ClearIds();
  }
  return 1;
}

int Auctions_RefreshResults(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton") || !widget->mParent) return 0;
  const uint32_t now = gClock();
  // The user value holds the tick before which presses are ignored (0: none yet).
  const auto notBefore = static_cast<uint32_t>(widget->mUserData);
  // The signed difference keeps the comparison right when the tick counter wraps: with now at
  // 0xFFFFFFFE and the limit at 5 it is -7, so the press is still ignored. A plain less-than would
  // let it through.
  if (notBefore && static_cast<int32_t>(now - notBefore) < 0) return 1;
  GUI* ads = widget->mParent->FindChild("<ADS>");
  if (ads && ads->IsA("GHFrame")) static_cast<GHDocument*>(ads)->Reload();
  const uint32_t next = now + kRefreshTicks;
  // 0 means no limit has been set, so a limit that wraps to exactly 0 is stored as 1.
  widget->SetUserData(static_cast<intptr_t>(next ? next : 1));
  return 1;
}

// The place-ad button stands beside the page's VAuction: the dialog runs on that auction, and a
// placed advertisement reloads its results on the next frame.
int Auction_PlaceCarAd(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !widget || !widget->IsA("GButton")) return 0;
  GUI* view = widget->FindSibling(GString("<AUCVIEW>"));
  if (!view || !view->IsA("VAuction")) return 0;
  auto* auction = static_cast<VAuction*>(view);
  if (PlaceAd_Open(auction, auction->mDealerID)) auction->mReloadPending = 1;
  return 1;
}

GEventHook gAuctionHooks[] = {
    {"GText", "GEVENT_IDLE", GEVENT_IDLE, "Auction_CarName", Auction_CarName},
    {"VCar", "GEVENT_BEGIN", GEVENT_BEGIN, "Auction_Car", Auction_Car},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Auctions_RefreshResults", Auctions_RefreshResults},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Auction_PlaceCarAd", Auction_PlaceCarAd},
};

}  // namespace

// ---------------------------------------------------------------- tables and readers

const char* Auction_LogoFrame(int32_t sellerId) {
  // Sellers not in the table, private persons among them, get the "USEL" frame.
  for (const tLogo& logo : kLogos)
    if (logo.id == sellerId && logo.frame) return logo.frame;
  return "USEL";
}

bool Auction_IsDealer(int32_t sellerId) { return (sellerId >= 1 && sellerId <= 9) || sellerId == DBDID_kPartsAuction; }

// The tabs are tried in a fixed order: my cars, my parts, completed, then the current listing. The
// first two also overwrite *dealerId, and since GetSearchUrl passes the page's mDealerID, the page
// stays with that auctioneer afterwards. A key of 0 in the result means there is nothing to search
// for.
tAuctionSearch Auction_Search(const tAuctionTabs& tabs, int32_t* dealerId) {
  tAuctionSearch s;
  auto one = [&s](uint32_t key, int32_t value) {
    s.key = key;
    s.args[0] = value;
    s.count = 1;
  };
  if (tabs.myCars) {
    *dealerId = DBDID_kMyAuctions;
    one(kUrlMyCars, static_cast<int32_t>(tabs.personaId));
  } else if (tabs.myParts) {
    *dealerId = DBDID_kPartsAuction;
    one(kUrlMyParts, static_cast<int32_t>(tabs.personaId));
  } else if (tabs.completed) {
    one(*dealerId == DBDID_kPartsAuction ? kUrlPartsCompleted : kUrlDealerCompleted, *dealerId);
  } else if (*dealerId == DBDID_kPartsAuction) {
    // Compared as signed, like the other part type tests here, so 0 and values with the top bit
    // set both count as no type chosen.
    if (static_cast<int32_t>(tabs.partType) <= 0) return s;
    int32_t compat = 0;
    // Three cases: 0 when the type does not depend on a block family, -1 when it does but the box
    // is off or the car has no block, and otherwise the car's own family number.
    if (tabs.typeCompatible) compat = tabs.compatible && tabs.carHasBlock ? tabs.blockFamily : -1;
    s.key = kUrlParts;
    s.args[0] = *dealerId;
    s.args[1] = static_cast<int32_t>(tabs.partType);
    s.args[2] = compat;
    s.count = 3;
  } else {
    one(kUrlDealerCars, *dealerId);
  }
  return s;
}

// An empty string stands for no search or an address that could not be formatted; LoadSearch tests
// the length before it navigates.
std::string Auction_FormatSearch(const tAuctionSearch& search) {
  if (!search.key) return std::string();
  std::optional<std::string> url;
  if (search.count == 3)
    url = Quelm_FormatUrl(search.key, search.args[0], search.args[1], search.args[2]);
  else
    url = Quelm_FormatUrl(search.key, search.args[0]);
  return url ? *url : std::string();
}

// Reads one whole decimal number with optional blanks around it: " -5 " gives -5, while "12abc",
// an empty text and "3000000000" give nothing. Nothing is kept apart from 0, because 0 is a valid
// argument.
std::optional<int32_t> Auction_ParseArg(const char* text) {
  if (!text) return std::nullopt;
  while (*text == ' ' || *text == '\t') ++text;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  // strtoll returns 0 for text without digits and skips more kinds of white space than blanks and
  // tabs; asking for a digit here rules out both.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look too large.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> Auction_ParseByteArg(const char* text) {
  const auto v = Auction_ParseArg(text);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return v;
}

// Decodes the fixed layout of an auction reply. The one length check covers every read below: the
// last field ends at byte 396, so kDbAuctionItemSize must not be less than that.
bool Auction_ReadItem(const uint8_t* r, size_t length, tAuctionItem* out) {
  if (!r || !out || length < kDbAuctionItemSize) return false;
  tAuctionItem item;
  item.messageId = Get16(r + 0);
  item.auctionId = Get32(r + 2);
  item.seller = Text(r + 6, 31);
  item.openingBid = Get32(r + 37);
  item.highBidder = Text(r + 41, 31);
  item.currentPrice = Get32(r + 72);
  item.endYear = static_cast<int16_t>(Get16(r + 92));
  item.endMonth = Get16(r + 94);
  item.endDay = Get16(r + 96);
  item.endHour = Get16(r + 98);
  item.endMinute = Get16(r + 100);
  item.endSecond = Get16(r + 102);
  item.description = Text(r + 108, 272);
  item.sellerId = static_cast<int32_t>(Get32(r + 380));
  item.highBidderId = Get32(r + 384);
  item.minimumBid = Get32(r + 388);
  item.ended = Get32(r + 392);
  *out = std::move(item);
  return true;
}

// The end of the auction as seconds since 1970, its fields taken as UTC, or -1 when they make no
// date.
int64_t Auction_EndTime(const tAuctionItem& item) {
  // Checked beforehand because timegm normalises instead of failing: month 13 would quietly become
  // January of the next year. The length of each month is not checked, so 31 April passes and
  // counts as 1 May. Second 60 is let through for leap seconds.
  if (item.endMonth < 1 || item.endMonth > 12 || item.endDay < 1 || item.endDay > 31 || item.endHour > 23 ||
      item.endMinute > 59 || item.endSecond > 60 || item.endYear < 1970)
    return -1;
  std::tm t{};
  // std::tm counts years from 1900 and months from 0.
  t.tm_year = item.endYear - 1900;
  t.tm_mon = item.endMonth - 1;
  t.tm_mday = item.endDay;
  t.tm_hour = item.endHour;
  t.tm_min = item.endMinute;
  t.tm_sec = item.endSecond;
  return static_cast<int64_t>(timegm(&t));
}

namespace {

void DefaultDuration(char* text, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // 93784 seconds come out as "1d 02:03:04".
  std::snprintf(text, 64, "%lldd %02lld:%02lld:%02lld", static_cast<long long>(seconds / 86400),
                static_cast<long long>(seconds / 3600 % 24), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
}
void DefaultDateTime(char* text, int year, int month, int day, int hour, int minute, uint32_t) {
  std::snprintf(text, 64, "%d/%d/%04d %02d:%02d", month, day, year, hour, minute);
}
tAuctionTimeTexts gTimeTexts = {DefaultDuration, DefaultDateTime};

std::string Money(int64_t amount) {
  const GString text = FeFormatMoney(static_cast<double>(amount), 1);
  return text.GetText() ? text.GetText() : "";
}
std::string TextOf(const char* key) {
  const GString text = Txt(key);
  return text.GetText() ? text.GetText() : "";
}

}  // namespace

void Auction_SetTimeTexts(const tAuctionTimeTexts* texts) {
  // A table with either function missing is ignored as a whole, so Auction_DetailRows can call
  // both without a test.
  gTimeTexts = texts && texts->duration && texts->dateTime ? *texts : tAuctionTimeTexts{DefaultDuration, DefaultDateTime};
}

// Fills all six rows. The labels are text keys for the caller to look up, while the values are
// finished text.
void Auction_DetailRows(const tAuctionItem& item, int64_t now, tAuctionRow rows[6]) {
  const bool ended = item.ended != 0;
  // The time functions get no size: any replacement must keep within these 64 bytes, its final
  // zero included.
  char text[64];
  const int64_t end = Auction_EndTime(item);
  rows[0].label = "kTxtTimeLeft";
  // An unreadable end time is treated like one that has passed. At the exact end second a duration
  // of zero is still shown.
  if (end < 0 || now > end) {
    rows[0].value = TextOf(ended ? "kTxtClosed" : "kTxtFinalBidding");
  } else {
    gTimeTexts.duration(text, end - now);
    rows[0].value = text;
  }
  rows[1].label = ended ? "kTxtAuctionEnded" : "kTxtAuctionEnds";
  gTimeTexts.dateTime(text, item.endYear, item.endMonth, item.endDay, item.endHour, item.endMinute, 0x200000);
  rows[1].value = std::string(text) + " " + TextOf("kTxtGlobalTimeZone");
  rows[2].label = "kTxtOfferedBy";
  rows[2].value = item.seller;
  rows[3].label = "kTxtOpeningBid";
  rows[3].value = Money(item.openingBid);
  rows[4].label = ended ? "kTxtFinalPrice" : "kTxtCurrentPrice";
  // A current price of 0 falls back to the minimum bid: with 0 and a minimum of 500 the row shows
  // 500.
  rows[4].value = Money(item.currentPrice ? item.currentPrice : item.minimumBid);
  rows[5].label = ended ? "kTxtWinningBidder" : "kTxtHighBidder";
  rows[5].value = item.highBidder;
}

// The order decides when several apply: an ended auction shows "aend" even to its highest bidder.
// Persona id 0 matches nobody, so an item without a bidder is not marked as the player's.
const char* Auction_BidIcon(const tAuctionItem& item, uint32_t personaId) {
  if (item.ended) return "aend";
  if (personaId && item.highBidderId == personaId) return "ahgh";
  if (personaId && static_cast<uint32_t>(item.sellerId) == personaId) return "asel";
  return nullptr;
}

// Reads an optional sign and the leading digits and stops at the first other character: "250
// dollars" gives 250, and text without digits gives 0.
int64_t Auction_ReadBid(const char* text) {
  if (!text) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    // Past 32 bits no cash covers it: saturate rather than wrap to a small bid.
    if (value > static_cast<int64_t>(UINT32_MAX)) return negative ? INT64_MIN : INT64_MAX;
  }
  return negative ? -value : value;
}

// With cash 300, a bid of 500 offers all the cash when the minimum is 200 but cannot be covered
// when it is 400. A bid of 150 against a minimum of 200 is too low, and a bid of 0 against a
// minimum of 0 is turned down without a message.
eBidVerdict Auction_CheckBid(int64_t bid, int64_t cash, uint32_t minimum) {
  if (bid > cash) return cash > static_cast<int64_t>(minimum) ? eBidVerdict::kOfferAllCash : eBidVerdict::kCannotCover;
  if (bid >= static_cast<int64_t>(minimum)) return bid > 0 ? eBidVerdict::kAccept : eBidVerdict::kZeroSilent;
  return eBidVerdict::kBelowMinimum;
}

void Auction_SetDb(const tAuctionDb* db) { gDb = db ? db : &kRealDb; }
const tAuctionDb& Auction_Db() { return *gDb; }
const tCarRef& Auction_Selection() { return gSelection; }
uint32_t Auction_PickedId() { return gPickedId; }
void Auction_ClearSelection() {
  gSelection.ClearIds();
  gPickedId = 0;
}
int Auction_LogoFlag() { return gLogoFlag; }
void Auction_SetLogoFlag(int flag) { gLogoFlag = flag; }
void Auction_SetSpeech(AuctionSpeechFn fn) { gSpeech = fn ? fn : RealSpeech; }
void Auction_SetClock(uint32_t (*ticks)()) { gClock = ticks ? ticks : TIMER_getticks; }
void Auction_Speak(int32_t code, const void* car) { gSpeech(code, car); }

// ---------------------------------------------------------------- VAuction

VAuction::VAuction(GUI* parent) : GWidget(parent) {}

// The page owns the fetched car list and the type tree, and both are held until here or, for the
// car, until another one replaces it.
VAuction::~VAuction() {
  if (mFetchedCar) gDb->freeCarList(mFetchedCar);
  if (mTypeTree) gDb->freePartTypeTree(mTypeTree);
}

int VAuction::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAuction") == 0) return 1;
  return GWidget::IsA(name);
}

int VAuction::Load(GPropertyFile& file) {
  uint32_t dealer = 0;
  file.ReadEnum("VAuction.mDealerID", dealer, kDealerNames, 0);
  mDealerID = static_cast<int32_t>(dealer);
  return GWidget::Load(file);
}

int VAuction::Save(GPropertyFile& file) {
  file.WriteEnum("VAuction.mDealerID", static_cast<uint32_t>(mDealerID), kDealerNames, 0);
  return GWidget::Save(file);
}

// Children are kept as ids and looked up at each use, so callers must expect null when one is
// absent or of another class. The class test is what makes the casts at the call sites valid.
GUI* VAuction::Child(uint32_t id, const char* cls) const {
  GUI* w = id ? GGetWidget(id) : nullptr;
  return w && (!cls || w->IsA(cls)) ? w : nullptr;
}

bool VAuction::Checked(uint32_t id) const {
  GUI* w = Child(id, "GButton");
  return w && static_cast<GButton*>(w)->mChecked != 0;
}

int VAuction::InitParts() {
  const int r = GWidget::InitParts();
  gLogoFlag = 1;
  // Done before the deal frame navigates below, so the hosts are registered by the time the first
  // auction page loads.
  TrustAuctionHosts();
  mCurrentId = FindChildId("<CURRENT>");
  mCompletedId = FindChildId("<COMPLETED>");
  mMineId = FindChildId("<MINE>");
  mMyCarsId = FindChildId("<MYCARS>");
  mMyPartsId = FindChildId("<MYPARTS>");
  mMoreInfoId = FindChildId("<MOREINFO>");
  mAdsId = FindChildId("<ADS>");
  mFilterId = FindChildId("<FILTER>");
  mMenuId = FindChildId("<MENU>");
  mDealId = FindChildId("<DEAL>");
  mCompatibleId = FindChildId("<COMPATIBLE>");
  if (GUI* deal = Child(mDealId, "GHFrame")) {
    const auto url = Quelm_FormatUrl(kUrlDeal, mDealerID);
    if (url && !url->empty()) static_cast<GHDocument*>(deal)->Navigate(GString(url->c_str()));
  }
  PrepareFilter();
  if (GUI* filter = Child(mFilterId, nullptr)) filter->SetText(Txt("kTxtSelectPartddd"));
  if (GUI* more = Child(mMoreInfoId, "GButton")) {
    more->Enable(0);
    more->Show(0);
  }
  mReloadPending = 0;
  // The first search waits for the first OnTick instead of running during set-up.
  mSearchPending = 1;
  return r;
}

const PartRecord* VAuction::TreeType(uint32_t partType) const {
  // The tree is held as a plain integer that may carry a status code in place of an address, so it
  // is tested before it is used as a pointer.
  if (!mTypeTree || DbIsStatusCode(mTypeTree)) return nullptr;
  const auto* tree = reinterpret_cast<const DbAptSubtreeResult*>(mTypeTree);
  for (uint32_t i = 0; i < tree->count; ++i)
    if (tree->records[i].mAptId == partType) return &tree->records[i];
  return nullptr;
}

// Hides the menu and its button first and shows the button again only for the parts auction with a
// type tree at hand. The menu itself stays hidden until RunFilterMenu pops it up.
void VAuction::PrepareFilter() {
  GUI* menu = Child(mMenuId, nullptr);
  GUI* filter = Child(mFilterId, nullptr);
  for (GUI* w : {menu, filter})
    if (w) {
      w->Enable(0);
      w->Show(0);
    }
  if (mDealerID != DBDID_kPartsAuction || !menu || !menu->IsA("GMenu") || !filter || !filter->IsA("GButton")) return;
  static_cast<GMenu*>(menu)->RemoveAllItems();
  mPartType = 0;
  if (!mTypeTree) {
    intptr_t tree = 0;
    gDb->copyPartTypeTree(&tree);
    // mTypeTree stays 0 on a failure, so nothing is freed later and another call can try again.
    if (!tree || DbIsStatusCode(tree)) return;
    mTypeTree = tree;
  }
  BuildFilterMenu(static_cast<GMenu*>(menu));
  filter->Show(1);
  filter->Enable(1);
}

void VAuction::BuildFilterMenu(GMenu* menu) {
  // The callback is a lambda without captures, so the page travels through the user pointer.
  Catalog_AddCategoryMenus(
      menu, [](GMenu* sub, uint32_t type, void* self) { static_cast<VAuction*>(self)->AddGroup(sub, type); }, this);
  menu->Enable(0);
  menu->Show(0);
}

// Adds a type and everything below it: a type with children becomes a submenu filled by recursion,
// and one without becomes an item carrying its type id, which RunFilterMenu reads back.
void VAuction::AddGroup(GMenu* menu, uint32_t partType) {
  const PartRecord* type = TreeType(partType);
  if (!menu || !type) return;
  const auto* tree = reinterpret_cast<const DbAptSubtreeResult*>(mTypeTree);
  const std::string name(type->mAptName, strnlen(type->mAptName, sizeof type->mAptName));
  GMenu* sub = nullptr;
  bool hasChildren = false;
  for (uint32_t i = 0; i < tree->count; ++i) {
    const PartRecord& child = tree->records[i];
    // A row that names itself as its parent is skipped; it would otherwise recurse without end.
    if (&child == type || child.mParentAptId != partType || child.mAptId == partType) continue;
    if (!hasChildren) {
      hasChildren = true;
      // The submenu is made at the first child, so a type without children gets no empty one. The
      // count is taken before AddItem because it is then the new item's index.
      const int32_t index = menu->GetItemCount();
      if (!menu->AddItem(FeFormatTextById(Id("kTxtMultiParts"), name.c_str()), 0, 0, 0)) return;
      sub = menu->OpenSubMenu(index);
    }
    if (!sub) return;
    AddGroup(sub, child.mAptId);
    sub->SortItems(GMenu::CompareText);
  }
  if (hasChildren) return;
  for (uint32_t never : kNeverOffered)
    if (partType == never) return;
  menu->AddItem(GString(name.c_str()), 0, static_cast<intptr_t>(partType), 0);
}

void VAuction::RunFilterMenu() {
  GUI* menu = Child(mMenuId, "GMenu");
  if (!menu) return;
  // A pop-up runs under the root so that it may cover the whole page.
  GUI* home = menu->mParent;
  GUI* root = GetRoot();
  if (root && root != home) menu->SetParent(root);
  const int32_t handle = static_cast<GMenu*>(menu)->TrackPopup();
  // Put back before the result is looked at, so the menu returns to its own parent on a cancelled
  // pop-up too, and Child finds the page as it was.
  if (home && menu->mParent != home) menu->SetParent(home);
  if (!handle) return;
  const auto value = static_cast<uint32_t>(GMenu::GetItemData(handle));
  mPartType = value;
  if (!value) return;
  if (GUI* filter = Child(mFilterId, nullptr)) filter->SetText(GMenu::GetItemText(handle));
  GUI* current = Child(mCurrentId, "GButton");
  // On the Current tab a search is requested directly. Otherwise that tab is checked, and its
  // BEVENT_CHECKED raises the request in OnChildNotify.
  if (Checked(mCurrentId) || !current)
    mSearchPending = 1;
  else
    static_cast<GButton*>(current)->SetCheck(1);
}

GString VAuction::GetSearchUrl() {
  tAuctionTabs tabs;
  tabs.myCars = Checked(mMyCarsId);
  tabs.myParts = Checked(mMyPartsId);
  tabs.completed = Checked(mCompletedId);
  tabs.compatible = Checked(mCompatibleId);
  tabs.personaId = GmeSetup_LocalPersonaId();
  tabs.partType = mPartType;
  // The block family matters only to the current parts listing, so the car's parts are not
  // searched for any other tab.
  if (mDealerID == DBDID_kPartsAuction && static_cast<int32_t>(mPartType) > 0 && !tabs.myCars && !tabs.myParts &&
      !tabs.completed) {
    const PartRecord* type = TreeType(mPartType);
    // A type not in the filter's tree is looked up in the catalogue instead.
    if (!type) type = DbAptGetRow(mPartType);
    tabs.typeCompatible = type && type->mBlockFamilyCompatibility != 0;
    if (tabs.typeCompatible && tabs.compatible && gFeCaches.car) {
      // Without a car record carHasBlock is not set, and Auction_Search then sends -1 even with
      // the box checked.
      if (const CarRecord* car = gFeCaches.car->Get(kFeWaitNone, false)) {
        for (uint32_t i = 0; car->parts && i < car->partCount; ++i)
          if (car->parts[i].mAptId == kEngineBlock) {
            tabs.carHasBlock = true;
            tabs.blockFamily = static_cast<int32_t>(DbPartBlockFamily(car->parts[i]));
            break;
          }
      }
    }
  }
  const std::string url = Auction_FormatSearch(Auction_Search(tabs, &mDealerID));
  return GString(url.c_str());
}

void VAuction::LoadSearch() {
  if (mDealerID != 0) {
    GUI* ads = Child(mAdsId, "GHFrame");
    // Must come before the tests below: building the address can change mDealerID, for example to
    // the parts auction when My Parts is checked.
    const GString url = GetSearchUrl();
    GUI* message = FindChild("<LOADMESSAGE>");
    if (ads && url.GetLength()) {
      if (message) message->SetText(GString("Loading SEARCH RESULTS . . ."));
      static_cast<GHDocument*>(ads)->Navigate(url);
    } else if (ads && mDealerID == DBDID_kPartsAuction && static_cast<int32_t>(mPartType) <= 0 &&
               !Checked(mMyPartsId) && !Checked(mCompletedId)) {
      // The current parts auctions list nothing until a part type is chosen: the page says so over
      // an empty frame, not over the listing shown before (an empty frame looked like a lost search).
      static_cast<GHFrame*>(ads)->ClearPage();
      if (message) message->SetText(Txt("kTxtSelectPartddd"));
    }
  }
  // The pick belonged to the listing being replaced. Clearing it also disables More Info on the
  // next tick.
  Auction_ClearSelection();
  mSearchPending = 0;
  // A new search already brings fresh results, so a reload still waiting is dropped.
  mReloadPending = 0;
}

void VAuction::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  if (GUI* compatible = Child(mCompatibleId, "GButton")) {
    if (GmeSetup_ActiveCar().instanceId) {
      compatible->Enable(1);
    } else {
      // Without an active car there is nothing to be compatible with, so the box is unchecked as
      // well as disabled and cannot affect the next search.
      static_cast<GButton*>(compatible)->SetCheck(0);
      compatible->Enable(0);
    }
  }
  if (GUI* more = Child(mMoreInfoId, nullptr)) {
    if (mDealerID == DBDID_kPartsAuction) {
      more->Show(0);
      more->Enable(0);
    } else {
      more->Show(1);
      more->Enable(gPickedId != 0);
    }
  }
  // The search goes first and clears mReloadPending, so when both are waiting the frame loads
  // once.
  if (mSearchPending) LoadSearch();
  if (mReloadPending && mDealerID != 0) {
    if (GUI* ads = Child(mAdsId, "GHFrame")) static_cast<GHDocument*>(ads)->Reload();
    mReloadPending = 0;
  }
}

void VAuction::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (id && id == mCompatibleId && (type == BEVENT_PRESSED || type == BEVENT_CHECKED)) {
    const PartRecord* row = static_cast<int32_t>(mPartType) > 0 ? TreeType(mPartType) : nullptr;
    if (!row && static_cast<int32_t>(mPartType) > 0) row = DbAptGetRow(mPartType);
    // The box changes the address only on the Current tab and for a type that depends on a block
    // family; elsewhere a new search would fetch the same listing.
    if (Checked(mCurrentId) && row && row->mBlockFamilyCompatibility) mSearchPending = 1;
  } else if (id && type == BEVENT_CHECKED && a &&
             (id == mCurrentId || id == mCompletedId || id == mMyCarsId || id == mMyPartsId)) {
    mSearchPending = 1;
    if (id == mMyPartsId && !gLogoFlag) {
      RunPageScript("AUCLOGOGROWINMY");
      gLogoFlag = 1;
    }
  } else if (id && type == BEVENT_PRESSED && id == mMineId) {
    FeGotoPage("MyAuctions", 0, 1);
  } else if (id && type == BEVENT_PRESSED && id == mFilterId && mDealerID == DBDID_kPartsAuction) {
    RunFilterMenu();
  } else if (id && type == BEVENT_PRESSED && id == mMoreInfoId) {
    MoreInfo();
  }
  // Notifications handled above are passed on as well.
  GWidget::OnChildNotify(child, type, a, b);
}

void VAuction::MoreInfo() {
  // Both ids are needed: Auctions_Info may have picked an auction without a car, and that does not
  // open the item from here.
  if (!gPickedId || !gSelection.instanceId) return;
  ShowItem(gPickedId, gSelection.instanceId);
}

// Each finished request is matched against the three module-wide ids, and its id is cleared so
// that the same reply is not taken twice. Events that match nothing go to the base class.
int VAuction::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  const auto request = static_cast<uint32_t>(a);
  if (type == GEVENT_INITIALUPDATE) {
    mBidFlag = 0;
    Auction_Speak(10, nullptr);  // the auctioneer's greeting
  } else if (type == kFeEventRequestDone && request) {
    if (request == gAuctionPartRequest) {
      gAuctionPartRequest = 0;
      const auto* list = reinterpret_cast<const DbCatalogPartList*>(b);
      if (b && !DbIsStatusCode(b) && list->count > 0 && list->records)
        std::memcpy(static_cast<void*>(&mFetchedPart), &list->records[0], sizeof mFetchedPart);
      else
        mFetchedPart.mPartId = 0;
      return 0;  // the tracker frees the part: its record is copied
    }
    if (request == gAuctionCarRequest) {
      gAuctionCarRequest = 0;
      if (mFetchedCar) gDb->freeCarList(mFetchedCar);
      mFetchedCar = b && !DbIsStatusCode(b) ? b : 0;
      // Unlike the part, the car list is kept rather than copied: 1 tells the tracker that the
      // page has taken it over and will free it.
      return mFetchedCar ? 1 : 0;
    }
    if (request == gAuctionItemRequest) {
      gAuctionItemRequest = 0;
      // Zeroed first, so a bad reply leaves an empty item instead of the previous one.
      std::memset(mItem, 0, sizeof mItem);
      if (b && !DbIsStatusCode(b)) std::memcpy(mItem, reinterpret_cast<const DbAuctionItem*>(b)->reply, kDbAuctionItemSize);
      return 0;
    }
  } else if (type == kFeEventRequestFailed && request &&
             (request == gAuctionPartRequest || request == gAuctionCarRequest || request == gAuctionItemRequest)) {
    FeMessageBox(kFeBoxOk, Txt("kTxtQLMTS_AUCTION_OVER"), Txt("kTxtCaldrevo"));
    if (request == gAuctionPartRequest) {
      gAuctionPartRequest = 0;
      mFetchedPart.mPartId = 0;
    } else if (request == gAuctionCarRequest) {
      gAuctionCarRequest = 0;
      if (mFetchedCar) gDb->freeCarList(mFetchedCar);
      mFetchedCar = 0;
    } else {
      gAuctionItemRequest = 0;
      // These four bytes are the auction id Auction_ReadItem takes from offset 2, so the item now
      // reads as auction 0 while its other fields stay.
      std::memset(mItem + 2, 0, 4);
    }
    return 1;
  }
  return GWidget::HandleEvent(type, a, b);
}

int VAuction::OnExit(int32_t result, GUI* sender) {
  // Result 6 leaves without a farewell and releases the dealer's speech. Any other result speaks
  // one of two lines, chosen by mBidFlag.
  if (result == 6) {
    Speech_ReleaseDealer();
  } else {
    Auction_Speak(mBidFlag ? 70 : 71, nullptr);
  }
  Speech_ResetDealer();
  return GWidget::OnExit(result, sender);
}

// ---------------------------------------------------------------- VAuctionNotFound

int VAuctionNotFound::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAuctionNotFound") == 0) return 1;
  return GImage::IsA(name);
}

int VAuctionNotFound::InitParts() {
  const int r = GImage::InitParts();
  mTextId = FindChildId("<TEXT>");
  return r;
}

void VAuctionNotFound::UpdateLayout(GSystem* system) {
  GImage::UpdateLayout(system);
  // The widget's own text is copied into its <TEXT> child at each layout, so setting the text on
  // the widget is enough to change what the child shows.
  if (GUI* text = mTextId ? GGetWidget(mTextId) : nullptr) text->SetText(GetText());
}
