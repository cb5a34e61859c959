// The salesmen of the car lots and the auctioneers of the auction houses: each kind has a
// settings file (how many variants of each line exist) and an archive of banks; the shop pages
// select a kind and hand shop events over, the front end's frame service ends finished lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/speech.h"
#include "catalog/dbparts.h"
#include "db/dbcode.h"
#include "db/dbplayerstate.h"
#include "db/dbserver.h"
#include "db/dbstatus.h"
#include "host/profile.h"
#include "platform/file.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"

namespace {

// The history words of a kind, by their order in the player settings.
enum : int {
  // These are positions within a kind's row of the settings, so reordering them gives the stored
  // words another meaning. Most hold the variant said last; kLastGreetingType holds 10, 100 or
  // 200, kLastInfoType the topic 0 to 6, kLastEnterBid and kLastSelectBid a said-once flag, and
  // kColorList a bit mask.
  kLastGreeting = 0, kLastGreetingType, kLastPurchAsk, kLastPurchYes, kLastPurchNo, kLastPurchNeedMoney,
  kLastTradeInOK, kLastTradeInAsk, kLastNoTradeIn, kLastExitBought, kLastExitLooked, kLastExitAny,
  kLastSelectBid, kLastEnterBid, kLastCancelBid, kLastInvalidBid, kLastSelectAd, kLastCancelAd, kLastPlaceAd,
  kLastInfoType, kLastTestDrive, kColorList
};
static_assert(kColorList + 1 == kDealerKeyCount, "the history record's words");

// Indexed by kind, and also the stem of the settings file's name. The order must match the
// category table in Speech_GetAuctionMarket and the per-kind rows of the history and the greeting
// levels.
const char* const kNames[kSpeechDealerKinds] = {"dealer", "AucFord", "AucGM",  "AucCC",   "AucCool",
                                                "AucFF",  "AucMM",   "AucRR",  "AucUsel", "AucParts"};

Speech_tDealer gDealer;
// The line being spoken and the one event that waits for the DJ to finish; event and word mean
// something only while pending is set.
struct {
  int32_t playing = 0, handle = -1;
  int32_t pending = 0, event = 0, word = 0;
} gLine;

// Needs a selected kind: with kind at -1 the index would fall before the array, so callers test
// the kind first.
int32_t* History() { return gGameOptions.audio.dealer[gDealer.kind]; }

// A line's variant: never the one said last when there is a choice.
int Variant(int32_t n, int32_t& last) {
  // With a single variant no random number is drawn and the history word stays as it was.
  if (n <= 1) return 0;
  int k = Speech_Random() % n;
  // A repeat is replaced by the lowest other variant: with last 2 a drawn 2 becomes 0, with last 0
  // a drawn 0 becomes 1. A cleared history reads as variant 0 said last, so the first pick among
  // several is not 0.
  if (k == last)
    for (k = 0; k == last; ++k) {
    }
  last = k;
  return k;
}

// rand % n when there is more than one, else 0.
int Some(int32_t n) { return n > 1 ? Speech_Random() % n : 0; }

// The line's end: faded out (stopped at once when `stop`), its bank released and, when asked, the
// music back up over a second.
void ReleaseLine(bool stop, bool music) {
  if (gLine.playing && gAudio.on) {
    AudioSndLocked lock;
    if (stop)
      gAudioHost->stop(gLine.handle);
    else
      gAudioHost->fade(gLine.handle, 0, -1);
  }
  {
    // The sound lock has been given back by now, so the two locks are not nested here. The slot is
    // freed even if no line was playing.
    AudioDrawLocked draw;
    AudioCmn_FreeSlot(kSpeechDealerSlot, true);
  }
  gLine.playing = 0;
  gLine.handle = -1;
  if (music) {
    gAudioMusic.duck = 0;
    Audio_SetMusicVolume(1000, gGameOptions.audio.menuVolume);
  }
}

// The bidding lines: 0 the first time at this kind, never again.
int FirstThenOthers(int32_t n, int32_t& said) {
  // The history word serves as a flag here, not as the last variant. Later draws turn 0 into 1, so
  // with n = 4 variant 1 comes up twice as often as 2 or 3. With one variant the answer stays 0.
  if (!said) {
    said = 1;
    return 0;
  }
  if (n <= 1) return 0;
  const int v = Speech_Random() % n;
  return v == 0 ? 1 : v;
}

// Lives outside the function because an answer may still land in it after the wait has given up;
// the next query looks here for a block to free.
DbStatusWord gMarketWord{0};

}  // namespace

const Speech_tDealer& Speech_Dealer() { return gDealer; }
const char* Speech_DealerName(int kind) { return kind >= 0 && kind < kSpeechDealerKinds ? kNames[kind] : ""; }
int Speech_IsDealerPlaying() { return gLine.playing; }
int Speech_DealerPending() { return gLine.pending; }

// The fresh value has kind -1 and all counts 0, which keeps Speech_PlayDealer silent until a kind
// is loaded. A waiting event is dropped, but a line already playing goes on.
void Speech_ResetDealer() {
  gDealer = Speech_tDealer{};
  gLine.pending = 0;
}

// Clears the rows of all kinds, so the bidding lines start at 0 again and the colour masks are
// empty. The greeting levels are kept in the player options and survive this.
void Speech_ResetDealerHistory() {
  std::memset(gGameOptions.audio.dealer, 0, sizeof gGameOptions.audio.dealer);
}

// A kind out of range leaves the dealer reset, with no kind selected.
void Speech_LoadDealer(int kind) {
  Speech_ResetDealer();
  if (kind < 0 || kind >= kSpeechDealerKinds) return;
  gDealer.kind = kind;
  std::snprintf(gDealer.name, sizeof gDealer.name, "%s", kNames[kind]);
  const std::string path =
      std::string(Paths_GetPath(8)) + Speech_LanguageFolder(gLanguage) + "\\" + kNames[kind] + ".ini";
  Speech_tDealer& d = gDealer;
  struct {
    const char* key;
    int32_t* value;
  } const keys[] = {
      {"numgreet", &d.numgreet},           {"numgreetnotop", &d.numgreetnotop},
      {"numgreetother", &d.numgreetother}, {"numgreetcartype", &d.numgreetcartype},
      {"numgreetauchi", &d.numgreetauc[0]}, {"numgreetauclo", &d.numgreetauc[1]},
      {"numgreetauccls", &d.numgreetauc[2]}, {"numgreetaucop", &d.numgreetauc[3]},
      {"numgreetaucrarcl", &d.numgreetauc[4]}, {"numgreetaucrarop", &d.numgreetauc[5]},
      {"numexitany", &d.numexitany},       {"numexitbought", &d.numexitbought},
      {"numexitlooked", &d.numexitlooked}, {"numtestdrive", &d.numtestdrive},
      {"numpurchask", &d.numpurchask},     {"numpurchyes", &d.numpurchyes},
      {"numpurchno", &d.numpurchno},       {"numpurchneed", &d.numpurchneed},
      {"numtradeask", &d.numtradeask},     {"numtradeok", &d.numtradeok},
      {"numnotrade", &d.numnotrade},       {"numcancelbid", &d.numcancelbid},
      {"numenterbid", &d.numenterbid},     {"numinvalidbid", &d.numinvalidbid},
      {"numselectbid", &d.numselectbid},   {"numselectad", &d.numselectad},
      {"numplacead", &d.numplacead},       {"numcancelad", &d.numcancelad},
      {"numinfoblockBB", &d.numinfoblockBB}, {"numinfoblockSB", &d.numinfoblockSB},
      {"numinfoblockFH", &d.numinfoblockFH}, {"numinfoblockLH", &d.numinfoblockLH},
      {"numinfocolor", &d.numinfocolor},   {"numinfoextras", &d.numinfoextras},
      {"numinfohandlingeasy", &d.numinfohandlingeasy}, {"numinfohandlinghard", &d.numinfohandlinghard},
      {"numinfohphi", &d.numinfohphi},     {"numinfohpveryhi", &d.numinfohpveryhi},
      {"numinfoveryrare", &d.numinfoveryrare}, {"numinforare", &d.numinforare},
      {"numinfocommon", &d.numinfocommon}, {"nummakeply", &d.nummake[0]},
      {"nummakedod", &d.nummake[1]},       {"nummakeamc", &d.nummake[2]},
      {"nummakefor", &d.nummake[3]},       {"nummakelin", &d.nummake[4]},
      {"nummakemer", &d.nummake[5]},       {"nummakebui", &d.nummake[6]},
      {"nummakepon", &d.nummake[7]},       {"nummakeold", &d.nummake[8]},
      {"nummakeche", &d.nummake[9]},       {"nummakecad", &d.nummake[10]},
      {"nummakechr", &d.nummake[11]},      {"nummakeshe", &d.nummake[12]}};
  for (const auto& k : keys) Audio_IniInt(path.c_str(), "Dealer", k.key, k.value);
  // The colour remarks said are bits of a 32-bit word.
  d.numinfocolor = std::min(d.numinfocolor, 32);
  char viv[sizeof d.vivname] = {};
  profile::GetString(FILE_hostpath(path.c_str()), "Dealer", "vivname", "", viv, sizeof viv);
  std::snprintf(d.vivname, sizeof d.vivname, "%s", viv);
}

// The same choice as Variant, but the caller keeps the history itself.
int Speech_PickOther(int count, int last) {
  if (count <= 1) return 0;
  int k = Speech_Random() % count;
  if (k == last)
    for (k = 0; k == last; ++k) {
    }
  return k;
}

// Picks from base to base + count - 1, where avoid is a full value, not an offset, and 0 means
// nothing to avoid. With count 3 and base 10, a drawn 12 that must be avoided becomes 10, and a
// drawn 10 becomes 11.
int Speech_PickInRange(int count, int avoid, int base) {
  if (count <= 1) return base;
  int v = base + Speech_Random() % count;
  if (v == avoid && avoid != 0)
    for (v = base; v == avoid; ++v) {
    }
  return v;
}

// Returns a multiple of 5 from 5 to 65, or 0 for no car, no such part or an unlisted brand.
// Speech_PickMakeInfo turns the code into an index, so the table's codes and the order of nummake
// must agree.
int Speech_GetMakeCode(const CarRecord* car) {
  if (!car) return 0;
  const PartRecord* part = DbCarFindPartByType(car, 101);
  if (!part) return 0;
  static const struct {
    const char* name;
    int code;
  } kMakes[] = {{"plymouth", 5},  {"dodge", 10},      {"AMC", 15},       {"ford", 20},     {"lincoln", 25},
                {"mercury", 30},  {"buick", 35},      {"pontiac", 40},   {"oldsmobile", 45}, {"chevrolet", 50},
                {"cadillac", 55}, {"chrysler", 60},   {"shelby", 65}};
  // The extra zeroed byte ends the string even when the brand name fills its whole field.
  char make[sizeof part->mBrandName + 1] = {};
  std::memcpy(make, part->mBrandName, sizeof part->mBrandName);
  for (const auto& m : kMakes)
    if (strcasecmp(make, m.name) == 0) return m.code;
  return 0;
}

// Each type counts once however many such parts are fitted; two different types are needed.
bool Speech_HasExtras(const CarRecord* car) {
  if (!car) return false;
  int count = 0;
  for (uint32_t type : {350001u, 340333u, 360001u, 24001u, 30001u, 32001u})
    if (DbCarFindPartByType(car, type)) ++count;
  return count > 1;
}

// Code 20 reads nummake[3] and gives 520 plus the variant. A make without lines gives 0, which
// sends the caller on to a colour remark.
int Speech_PickMakeInfo(int code) {
  if (code < 5 || code > 65 || code % 5) return 0;
  const int32_t n = gDealer.nummake[code / 5 - 1];
  return n ? 500 + code + Some(n) : 0;
}

int Speech_PickColourInfo(int kind) {
  if (kind < 0 || kind >= kSpeechDealerKinds) return 0;
  // The signed history word is used as unsigned so that bit 31 can stand for the 32nd remark.
  auto& mask = reinterpret_cast<uint32_t&>(gGameOptions.audio.dealer[kind][kColorList]);
  const int k = Speech_PickFromMask(std::min(gDealer.numinfocolor, 32), &mask);
  if (k < 0) return 0;
  // Speech_PickFromMask leaves the bit unset, so it is marked here; without this the same remark
  // could come up again before the others are used.
  mask |= 1u << k;
  return k;
}

// Each call moves the kind's topic on by one, even when it finds nothing to say. A result of 0
// makes Speech_DealerEntry fall back to a colour remark.
int Speech_PickCarInfo(int kind, const CarRecord* car) {
  if (kind < 0 || kind >= kSpeechDealerKinds) return 0;
  int32_t& topic = gGameOptions.audio.dealer[kind][kLastInfoType];
  // Adding 8 is one step forward plus a full turn of 7, which keeps a negative remainder from
  // giving a negative topic. A stored 6 gives 14 % 7 = 0, a stored -3 gives 5. From a cleared
  // history the first topic is therefore 1, the 200 case.
  topic = ((topic % 7) + 8) % 7;  // a stored word out of range starts the cycle again
  const int t = 100 * (topic + 1);
  if (!car) return 0;
  const Speech_tDealer& d = gDealer;
  // The factors turn kilowatts into horsepower and kilograms into pounds; the limits below are in
  // those units.
  const float hp = car->summary.figures.peakPower * 1.341f;
  const float weight = car->summary.figures.mass * 2.2046f;
  // A car without mass gets ratio 0 instead of a division by zero.
  const float ratio = weight > 0.0f ? hp / weight : 0.0f;
  static const int kBlockClass[15] = {0, 10, 20, 10, 20, 10, 20, 10, 20, 10, 30, 20, 10, 20, 10};
  int b = 0;
  if (const PartRecord* engine = DbCarFindPartByType(car, 160001))
    if (engine->mBlockFamilyCompatibility < 15) b = kBlockClass[engine->mBlockFamilyCompatibility];
  const int c = Speech_GetMakeCode(car);
  switch (t) {
    case 100:
      if (b == 10 && d.numinfoblockBB) return 110 + Some(d.numinfoblockBB);
      if (b == 20 && d.numinfoblockSB) return 120 + Some(d.numinfoblockSB);
      // Class 30 is split by make: code 20, ford, takes the 130 lines and the other makes the 140
      // lines.
      if (b == 30 && c != 20 && d.numinfoblockLH) return 140 + Some(d.numinfoblockLH);
      if (b == 30 && c == 20 && d.numinfoblockFH) return 130 + Some(d.numinfoblockFH);
      return 0;
    case 200:
      // Exactly 250 hp earns no remark, while exactly 350 belongs to the higher group.
      if (hp > 250.0f && hp < 350.0f && d.numinfohphi) return 210 + Some(d.numinfohphi);
      if (hp >= 350.0f && d.numinfohpveryhi) return 220 + Some(d.numinfohpveryhi);
      return 0;
    case 300:
      if (Speech_HasExtras(car) && d.numinfoextras) {
        int v = Some(d.numinfoextras);
        if (v == 0 && d.numinfoextras > 1) v = 1;
        return 400 + v;
      }
      return 0;
    case 400:
      if (ratio >= 0.4f && d.numinfohandlinghard) return 420 + Some(d.numinfohandlinghard);
      if (ratio < 0.4f && d.numinfohandlingeasy) return 410 + Some(d.numinfohandlingeasy);
      return 0;
    case 500:
      return Speech_PickMakeInfo(c);
    case 600:
      return d.numinfocommon ? 610 + Some(d.numinfocommon) : 0;
    // Topic 6, the 700 case, ends here, so one step of the seven goes straight to a colour remark.
    default:
      return 0;
  }
}

// With second 2 and third 5 the coin gives 20, and without it 60. A value outside the lists gives
// 0, which matches no greeting class.
int Speech_MarketClass(int32_t second, int32_t third, int coin) {
  if (coin) return second == 1 ? 10 : second == 2 ? 20 : 0;
  switch (third) {
    case 3: return 40;
    case 4: return 30;
    case 5: return 60;
    case 6: return 50;
    default: return 0;
  }
}

int Speech_GetAuctionMarket(int kind) {
  static const int kCategories[kSpeechDealerKinds] = {6, 6, 8, 5, 7, 3, 1, 4, -1, 14};
  if (kind < 0 || kind >= kSpeechDealerKinds) return 0;
  // A block left in the word by an earlier query is freed before the word is posted again.
  const intptr_t left = gMarketWord.load();
  if (left != DB_TASK_EXECUTING && !DbIsStatusCode(left)) DbFreeDealerSpeechData(left);
  gMarketWord = 0;
  DbGetDealerSpeechData(kCategories[kind], &gMarketWord);
  // The main thread waits, but not for long: the greeting goes plain when the answer is late.
  const intptr_t value = DbWaitStatus(&gMarketWord, 100, kSpeechMarketWaitMs, DbFreeDealerSpeechData);
  if (value == DB_FAILURE_TIMEOUT) return 0;
  if (DbIsStatusCode(value)) return static_cast<int>(value);
  const auto* block = reinterpret_cast<const DbDealerSpeechResult*>(value);
  // Drawn only once an answer block has come, so a timeout uses up no random number.
  const int coin = Speech_Random() & 1;
  const int m = Speech_MarketClass(static_cast<int32_t>(block->values[0]), static_cast<int32_t>(block->values[1]), coin);
  // The class is worked out before this because the values lie inside the block.
  DbFreeDealerSpeechData(value);
  // The word still holds the freed block's address; left there, the next query would free it a
  // second time.
  gMarketWord = 0;
  return m;
}

// Tries in turn the first-visit greeting, the one for a new level, then a special greeting by make
// or market, and last a plain one. The result is the number in the bank's name.
int Speech_PickGreeting(int32_t level, int kind) {
  if (kind < 0 || kind >= kSpeechDealerKinds) return 0;
  int32_t& greeted = gPlayerOptions.greetLevel[kind];
  int32_t* h = gGameOptions.audio.dealer[kind];
  // The stored word is the level last greeted plus one, so 0 means this kind has not greeted the
  // player yet.
  if (greeted == 0) {
    greeted = level + 1;
    return 30;
  }
  // True only when the level has risen: after a greeting at level 2 the word is 3, so level 3
  // gives 33 and stores 4.
  if (level >= greeted) {
    greeted = level + 1;
    return 30 + level;
  }
  const Speech_tDealer& d = gDealer;
  // A special greeting is tried only after a plain one, so two never follow each other. If neither
  // the make nor the market fits, the type remains 10 and the next visit tries again.
  if (h[kLastGreetingType] == 10 && d.numgreetother) {
    // The draw passes for 51 to 99, or 49 times in 100. Without make greetings the market is asked
    // each time, which can hold up the main thread.
    if (d.numgreetcartype && Speech_Random() % 100 > 50) {
      const CarRecord* car = Speech_Hooks().activeCar ? Speech_Hooks().activeCar() : nullptr;
      if (const int c = Speech_GetMakeCode(car)) {
        h[kLastGreetingType] = 100;
        // Ford, code 20, gives 120 plus the variant. Make codes lie five apart, so more than five
        // variants would run into the next make's numbers.
        return 100 + c + Some(d.numgreetcartype);
      }
    } else {
      const int m = Speech_GetAuctionMarket(kind);
      for (int i = 0; i < 6; ++i)
        if (m == 10 * (i + 1) && d.numgreetauc[i]) {
          h[kLastGreetingType] = 200;
          return 200 + m + Some(d.numgreetauc[i]);
        }
    }
  }
  h[kLastGreetingType] = 10;
  return 10 + Variant(d.numgreet, h[kLastGreeting]);
}

// Leaves out empty for an unknown event or when no kind is loaded. It changes the history as it
// chooses, so a call counts as the line having been said.
void Speech_DealerEntry(int event, const CarRecord* car, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  out[0] = 0;
  if (gDealer.kind < 0) return;
  const Speech_tDealer& d = gDealer;
  int32_t* h = History();
  // The stem is the format string itself and must hold exactly one %d.
  auto line = [&](const char* stem, int32_t count, int word) { std::snprintf(out, n, stem, Variant(count, h[word])); };
  auto exit = [&](const char* stem, int32_t count, int word) {
    if ((d.numexitbought && Speech_Random() % 100 < 51) || d.numexitany == 0)
      line(stem, count, word);
    else
      line("exany%d", d.numexitany, kLastExitAny);
  };
  switch (event) {
    case 10: {
      const int32_t level = Speech_Hooks().personaLevel ? Speech_Hooks().personaLevel() : 0;
      std::snprintf(out, n, "greet%d", Speech_PickGreeting(level, d.kind));
      break;
    }
    // Shares its history word with the plain greetings, so each avoids the variant number the
    // other used last.
    case 15: std::snprintf(out, n, "greet%d", 500 + Variant(d.numgreetnotop, h[kLastGreeting])); break;
    case 30: {
      int info = Speech_PickCarInfo(d.kind, car);
      if (info == 0) {
        if (d.numinfocolor == 0) return;
        info = 700 + Speech_PickColourInfo(d.kind);
      }
      std::snprintf(out, n, "info%d", info);
      break;
    }
    case 50: line("puryes%d", d.numpurchyes, kLastPurchYes); break;
    case 51: line("purno%d", d.numpurchno, kLastPurchNo); break;
    case 52: line("purnm%d", d.numpurchneed, kLastPurchNeedMoney); break;
    case 53: line("purask%d", d.numpurchask, kLastPurchAsk); break;
    case 54: line("testdr%d", d.numtestdrive, kLastTestDrive); break;
    case 60: line("tradeo%d", d.numtradeok, kLastTradeInOK); break;
    case 61: line("tradea%d", d.numtradeask, kLastTradeInAsk); break;
    case 62: line("notrad%d", d.numnotrade, kLastNoTradeIn); break;
    case 70: exit("exbuy%d", d.numexitbought, kLastExitBought); break;
    case 71: exit("exlook%d", d.numexitlooked, kLastExitLooked); break;
    case 80: std::snprintf(out, n, "bident%d", FirstThenOthers(d.numenterbid, h[kLastEnterBid])); break;
    case 81: std::snprintf(out, n, "bidsel%d", FirstThenOthers(d.numselectbid, h[kLastSelectBid])); break;
    case 82: line("bidcan%d", d.numcancelbid, kLastCancelBid); break;
    case 83: line("bidinv%d", d.numinvalidbid, kLastInvalidBid); break;
    case 90: line("addsel%d", d.numselectad, kLastSelectAd); break;
    case 91: line("addent%d", d.numplacead, kLastPlaceAd); break;
    default: break;
  }
}

void Speech_PlayDealer(int event, int32_t word, const CarRecord* car) {
  // Returns before anything is stopped, so a line already playing is not cut off by an event that
  // cannot be spoken.
  if (gGameOptions.audio.volumes[6] == 0 || gDealer.kind < 0) return;
  gLine.pending = 0;
  Speech_EndArchiveSpeech();
  if (gLine.playing) ReleaseLine(false, false);
  // Only one event can wait; a later one replaces it. The entry is not chosen yet, so waiting
  // costs no random number and no history.
  if (Speech_IsDJActive()) {
    gLine.pending = 1;
    gLine.event = event;
    gLine.word = word;
    return;
  }
  char entry[40];
  Speech_DealerEntry(event, car, entry, sizeof entry);
  if (!entry[0]) return;
  const std::string archive = std::string(gDealer.vivname) + ".viv";
  const std::string bank = std::string(entry) + ".bnk";
  // A failed load drops the line before the music is lowered, though the history already counts it
  // as said.
  if (!Audio_LoadSpeechBank(archive.c_str(), bank.c_str(), kSpeechDealerSlot, 16)) return;
  KrvPc_LogLine(("Speech: " + std::string(gDealer.name) + " " + bank).c_str());
  gAudioMusic.duck = 4;
  // The volume passed is the same as in ReleaseLine; duck makes the difference and is set first.
  // The change takes 100 here against 1000 on the way back up.
  Audio_SetMusicVolume(100, gGameOptions.audio.menuVolume);
  gLine.handle = Speech_PlaySample(gAudioBanks[kSpeechDealerSlot].id, 0, 0, 127, 64, 3);
  // Set even if the sample failed to start: the negative handle makes Speech_ServiceDealer release
  // the bank and bring the music back.
  gLine.playing = 1;
}

void Speech_ServiceDealer() {
  if (!gAudio.allowed) return;
  if (!Speech_IsDJActive() && gLine.pending) {
    // Cleared before the call because Speech_PlayDealer may return early without clearing it, and
    // the event would then be tried again every frame.
    gLine.pending = 0;
    Speech_PlayDealer(gLine.event, gLine.word, nullptr);
  }
  if (!gLine.playing) return;
  bool done = gLine.handle < 0;
  // While the sound is off the handle is not asked about, so a started line stays marked as
  // playing.
  if (!done && gAudio.on) {
    AudioSndLocked lock;
    done = gAudioHost->isdone(gLine.handle) != 0;
  }
  if (done) ReleaseLine(false, true);
}

// Cuts the line off and brings the music back up, also when no line was playing.
void Speech_ReleaseDealer() {
  ReleaseLine(true, true);
  gLine.pending = 0;
}

// Differs from Speech_ReleaseDealer in leaving the music's level and duck untouched, so the caller
// has to see to the music.
void Speech_StopDealer() {
  ReleaseLine(true, false);
  gLine.pending = 0;
}
