// The speech module over a recording sound library with scripted random numbers: the announcer's
// queue, the post-race verdict, the intro, the radio DJ's picks and sequences, DJ.ini and
// postrace.ini as Python's configparser writes them, the dealers' lines, and the race announcer's
// triggers that feed the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audioann.h"
#include "audio/audiocmn.h"
#include "audio/speech.h"
#include "audio/tunes.h"
#include "bankwrite.h"
#include "cars/cars.h"
#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbserver.h"
#include "fake_sound.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/sound.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "support/tempenv.h"
#include "track/bigw.h"

namespace {

std::deque<int> gScript;
int Scripted() {
  if (gScript.empty()) return 0;
  const int v = gScript.front();
  gScript.pop_front();
  return v;
}

// The settings files of the tests, as Python dict literals of their sections.
const char kPostRaceIni[] =
    "{'postrace': {'numlostcar': '3', 'numfault': '2', 'numdragwon': '4', 'numrndwon': '5',"
                             " 'numrndlos': '6', 'numnoqual': '7'}}";  // numplace absent: 1
const char kClampedDJIni[] =
    "{'mixDJ': {'numphrases': '2'}, 'mix0': {'numcombos': '2', 'combo0': '[1,96,2,-1]', 'combo1': '[3,-1,-1,-1]'},"
      " 'mix1': {'numcombos': '1', 'combo0': '[4,99,-1,-1]'},"
      " 'funkDJ': {'numphrases': '400'}, 'funk3': {'numcombos': '70', 'combo9': '[5,5,5,5]', 'combo10': '[6,6,6,6]'},"
      " 'traffic': {'numintros': '40', 'numevents': '30', 'numnotraf': '9', 'numexits': '3', 'exitstartid': '50'},"
      " 'commercial': {'numcomm': '1000'}}";
const char kDealerIni[] =
    "{'Dealer': {'vivname': 'aucgm', 'numgreet': '3', 'numgreetother': '1',"
    " 'numgreetcartype': '2', 'numgreetauclo': '2', 'numgreetaucop': '1',"
    " 'numselectbid': '3', 'numenterbid': '1', 'numinfocolor': '40', 'numinfocommon': '2',"
    " 'numpurchyes': '2'}}";

bankwrite::Bytes ToneBank() {
  bankwrite::Zone zone;
  const auto tone = bankwrite::Sine(660, 22050, 2205, 12000);
  zone.data.push_back(bankwrite::EncodePcm16(tone));
  zone.tags.Value(132, 22050).Value(133, static_cast<int32_t>(tone.size())).Value(160, bankwrite::kPcm16);
  bankwrite::Sample sample;
  sample.zones.push_back(zone);
  return bankwrite::WriteBank({sample});
}

// A BIG archive of the entries, each the same bank.
bool WriteArchive(const std::string& path, const std::vector<std::string>& entries, const bankwrite::Bytes& bank) {
  BigW_tArchive* a = BigW_Create();
  bool ok = a != nullptr;
  for (const auto& e : entries) ok = ok && BigW_Add(a, e.c_str(), static_cast<uint32_t>(bank.size()), bank.data()) == 1;
  uint32_t size = 0;
  void* image = ok ? BigW_Write(a, &size) : nullptr;
  const auto* b = static_cast<const uint8_t*>(image);
  ok = image && bankwrite::WriteFile(path, bankwrite::Bytes(b, b + size));
  if (image) MEM_free(image);
  if (a) BigW_Destroy(a);
  return ok;
}

using audio_test::HavePython;

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    gLanguage = 0;
    speech = env.path("Data/Audio/Speech/english/");
    data = env.path("Data/Audio/Speechdata/english/");
    std::filesystem::create_directories(speech);
    std::filesystem::create_directories(data);
    profile::ClearCache();
    scope.emplace();
    gGameOptions.audio.djSpeech = 1;
    gGameOptions.audio.stationPlay = 0;
    gPlayerOptions = tPlayerOptions{};
    gScript.clear();
    Speech_SetRandom(Scripted);
    Speech_SetHooks(nullptr);
    Speech_LoadSettings();
    Speech_ResetPatter();
    Speech_ResetRace();
    Speech_ResetDealer();
    Speech_ResetDJ();
  }
  void TearDown() override {
    Speech_StopDJ();
    Speech_StopDealer();
    Speech_ReleaseVivBank();
    Speech_SetRandom(nullptr);
    Speech_SetHooks(nullptr);
    scope.reset();
  }
  audio_test::FakeSound& fake() { return scope->fake(); }
  void Archive(const std::string& path, const std::vector<std::string>& entries) {
    ASSERT_TRUE(WriteArchive(path, entries, ToneBank()));
  }
  // An ini file from a Python dict literal of sections ({'section': {'key': 'value', ...}, ...}),
  // in the layout configparser writes ("key = value").
  void Ini(const std::string& path, const std::string& sections) {
    std::string text, quoted;
    std::vector<std::string> words;
    int depth = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
      const char c = sections[i];
      if (c == '\'') {
        const size_t end = sections.find('\'', i + 1);
        words.push_back(sections.substr(i + 1, end - i - 1));
        i = end;
      } else if (c == '{') {
        if (++depth == 2) text += "[" + words.back() + "]\n", words.clear();
      } else if (c == '}') {
        if (depth-- == 2) text += "\n";
      }
      if (depth == 2 && words.size() == 2) text += words[0] + " = " + words[1] + "\n", words.clear();
    }
    std::ofstream(path) << text;
    profile::ClearCache();
  }
  // The same written by Python's configparser (one run for all the files).
  void PythonIni(const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_TRUE(audio_test::WritePythonIni(env.path("ini.py"), files));
  }
  int Plays() { return static_cast<int>(fake().With("playsample").size()); }
  // Makes the DJ talk: a one-phrase patter of the mix table out of "deasdj.viv".
  void DJTalks() {
    Archive(speech + "deasdj.viv", {"deasmx1.bnk"});
    Speech_PlayDJPhrase(4, 1, 1);
    ASSERT_EQ(Speech_IsDJActive(), 1);
  }

  testsupport::TempEnv env;
  std::optional<audio_test::FakeSoundScope> scope;
  std::string speech, data;
};

// ---- the announcer ----

TEST_F(Speech, TheAnnouncerQueueHoldsEighteenAndPlaysThemInTurn) {
  Speech_tRequest r{7, 127, 64, 0, 3, 0, 0, 0};
  Speech_QueueAnnouncer(&r);
  EXPECT_EQ(Plays(), 1);
  EXPECT_EQ(gSpeechDJSpeaking, 1);
  for (int i = 0; i < 19; ++i) {
    r.sample = 100 + i;
    r.queue = i & 1;  // both arrays share the count
    Speech_QueueAnnouncer(&r);
  }
  EXPECT_EQ(Speech_QueuedCount(), kSpeechQueueMax);  // the 19th was dropped
  EXPECT_EQ(Plays(), 1);
  fake().isdone = 1;
  Speech_ServiceAnnouncer(0);
  EXPECT_EQ(Speech_QueuedCount(), kSpeechQueueMax - 1);
  EXPECT_NE(fake().With("playsample").back().find("bank=3 sample=100 "), std::string::npos);
  // The first array runs dry: the second's requests still play rather than a stale place.
  for (int i = 0; i < 8; ++i) Speech_ServiceAnnouncer(0);
  EXPECT_EQ(Speech_QueuedCount(), 9);
  Speech_ServiceAnnouncer(0);
  EXPECT_NE(fake().With("playsample").back().find("sample=101 "), std::string::npos);
  Speech_StopAnnouncer();
  EXPECT_EQ(Speech_QueuedCount(), 0);
}

// ---- the verdict ----

TEST_F(Speech, TheVerdictTableRowByRow) {
  Ini(data + "postrace.ini", kPostRaceIni);
  Speech_LoadSettings();
  struct Row {
    uint32_t flags;
    int rank;
    bool heats;
    std::vector<int> random;
    const char* bank;
  } const rows[] = {
      {1u << 25, 0, false, {7}, "loscar1.bnk"},
      {0x20, 0, true, {3}, "abort1.bnk"},
      {1u << 24, 0, true, {5}, "fault1.bnk"},
      {0x80000, 0, true, {9}, "dragwon1.bnk"},
      {0x1, 0, true, {9}, "rndwin4.bnk"},
      {0x0, 0, true, {13}, "rndlos1.bnk"},
      {0x20, 0, false, {2}, "abort0.bnk"},
      {0x80 | 0x100, 0, false, {1}, "noquapb1.bnk"},
      {0x80, 0, false, {9}, "noqual2.bnk"},
      {0x40 | 0x10000, 3, false, {}, "qualra3.bnk"},
      {0x40 | 0x8000, 0, false, {1}, "quallvl1.bnk"},
      {0x40 | 0x200, 0, false, {0}, "qualtt0.bnk"},
      {0x40 | 0x100, 0, false, {1}, "qualpb1.bnk"},
      {0x40, 0, false, {51, 1}, "qualpnt1.bnk"},
      {0x40, 0, false, {50, 5}, "qual2.bnk"},
      {0x2 | 0x10000, 5, false, {}, "pl2ra5.bnk"},
      {0x4 | 0x8000, 0, false, {1}, "pl3lvl1.bnk"},
      {0x2000, 0, false, {0}, "pl4car0.bnk"},
      {0x1 | 0x200, 0, false, {1}, "pl1tt1.bnk"},
      {0x1 | 0x100, 0, false, {0}, "pl1pb0.bnk"},
      {0x1 | 0x1000, 0, false, {1}, "pl1cash1.bnk"},
      {0x1 | 0x1800, 0, false, {51, 0}, "pl1pnt0.bnk"},
      {0x1 | 0x1800, 0, false, {50, 1}, "pl1cash1.bnk"},
      {0x2 | 0x800, 0, false, {1}, "pl2pnt1.bnk"},
      {0x4, 0, false, {8}, "pl30.bnk"},
  };
  for (const Row& row : rows) {
    gScript.assign(row.random.begin(), row.random.end());
    char bank[40];
    Speech_VerdictBank(row.flags, row.rank, row.heats, bank, sizeof bank);
    EXPECT_STREQ(bank, row.bank) << std::hex << row.flags;
    EXPECT_TRUE(gScript.empty()) << row.bank;  // every number the row draws, and no more
  }
}

TEST_F(Speech, OneVerdictPerRaceUntilTheRaceIsReset) {
  Archive(speech + "postrace.viv", {"pl10.bnk", "pl11.bnk"});
  EXPECT_EQ(Speech_PlayRaceResult(0), 0);
  gScript = {0};
  const int handle = Speech_PlayRaceResult(0x1);
  EXPECT_GE(handle, 100);
  EXPECT_EQ(gAudio.speechOnly, 1);
  EXPECT_EQ(gAudioMusic.duck, 4);
  // The post-race category alone sounds while the verdict plays, at its slider.
  EXPECT_NE(fake().With("playsample").back().find("level=" + std::to_string(127 * 127 * 100 >> 14)),
            std::string::npos);
  EXPECT_EQ(Speech_PlayRaceResult(0x1), 0);
  EXPECT_EQ(Plays(), 1);
  // The verdict ends: the bank goes, the other sounds come back.
  fake().isdone = 1;
  Speech_ServiceVivSpeech();
  EXPECT_EQ(gAudio.speechOnly, 0);
  EXPECT_EQ(fake().With("bankremove").size(), 1u);
  EXPECT_EQ(Speech_PlayRaceResult(0x1), 0);
  Speech_ResetRace();
  gScript = {1};
  EXPECT_GT(Speech_PlayRaceResult(0x1), 0);
  EXPECT_EQ(Plays(), 2);
  // A bank the archive lacks leaves the verdict silent and unspoken.
  Speech_ResetRace();
  gScript = {0};
  EXPECT_EQ(Speech_PlayRaceResult(0x2), 0);
  EXPECT_EQ(Plays(), 2);
  EXPECT_EQ(gAudio.speechOnly, 0);
}

// ---- the intro ----

TEST_F(Speech, AnIntroAskedForWhileTheDJTalksPlaysAfterThePatter) {
  Archive(speech + "trackdes.viv", {"qlintro.bnk"});
  DJTalks();
  const int before = Plays();
  Speech_PlayTrackIntro(999, kSpeechKindIntro, 0);
  EXPECT_EQ(Speech_IntroPending(), 1);
  Speech_ServiceVivSpeech();
  EXPECT_EQ(Plays(), before);
  EXPECT_EQ(gGameOptions.audio.postGame[4], 0);
  fake().isdone = 1;
  EXPECT_EQ(Speech_StepDJ(), 1);  // the patter is over
  fake().isdone = 0;
  Speech_ServiceVivSpeech();
  EXPECT_EQ(Plays(), before + 1);
  EXPECT_EQ(Speech_IntroPending(), 0);
  EXPECT_EQ(Speech_IsVivSpeechPlaying(), 1);
  EXPECT_EQ(gGameOptions.audio.postGame[4], 1);  // playedQLintro
  // Other ids say nothing.
  Speech_PlayTrackIntro(5, kSpeechKindIntro, 0);
  EXPECT_EQ(Plays(), before + 1);
  EXPECT_EQ(Speech_IsVivSpeechPlaying(), 0);
}

// ---- the DJ ----

TEST_F(Speech, DJIniValuesBeyondTheTablesAreClamped) {
  Ini(data + "DJ.ini", kClampedDJIni);
  Speech_LoadDJIni();
  const Speech_tDJTables& t = Speech_DJTables();
  EXPECT_EQ(t.mix[0].count, 2);
  EXPECT_EQ(t.mix[0].combos[0][1], 96);
  EXPECT_EQ(t.mix[1].combos[0][1], 99);
  EXPECT_EQ(t.mix[2].count, 1);  // cleared
  EXPECT_EQ(t.mix[2].combos[0][0], -1);
  EXPECT_EQ(t.funk[3].count, kDJCombos);
  EXPECT_EQ(t.funk[3].combos[9][0], 5);
  EXPECT_EQ(t.rock[0].count, 1);  // the funk table's excess groups went nowhere
  EXPECT_EQ(t.numintros, 32);
  EXPECT_EQ(t.numevents, 30);
  EXPECT_EQ(t.numnotraf, 2);
  EXPECT_EQ(t.numexits, 3);
  EXPECT_EQ(t.exitstartid, 50);
  EXPECT_EQ(t.numcomm, 32);
  // A pick over the clamped tables stays inside the masks.
  for (int i = 0; i < 40; ++i) {
    gScript = {i * 7, i % 3, i * 5, i * 3, i};
    Speech_PickTraffic();
    Speech_PickCommercial();
  }
  SUCCEED();
}

TEST_F(Speech, AFullMixMaskIsEmptiedBeforeThePick) {
  Ini(data + "DJ.ini", "{'mixDJ': {'numphrases': '15'}, 'mix4': {'numcombos': '2', 'combo1': '[2,9,98,-1]'}}");
  Speech_LoadDJIni();
  gGameOptions.audio.dj[kMaskMix] = 0x7FFF;
  gScript = {4, 1};  // group 4, its second combination
  EXPECT_EQ(Speech_PickStationPhrase(2, 1), 2);
  // Only the phrases said are marked (not the group, not the tune phrase).
  EXPECT_EQ(gGameOptions.audio.dj[kMaskMix], (1u << 1) | (1u << 8));
  const Speech_tPatter& p = Speech_Patter();
  EXPECT_EQ(p.mix, 1);
  EXPECT_EQ(p.sequence[2], 98);
  EXPECT_EQ(p.sequence[3], -1);
  // A used group gives the lowest unused one.
  gGameOptions.audio.dj[kMaskMix] = 0x13;
  gScript = {1, 0};
  Speech_PickStationPhrase(0, 1);
  EXPECT_EQ(Speech_PickFromMask(15, &gGameOptions.audio.dj[kMaskMix]), 2);
}

TEST_F(Speech, TrafficReportsWithOneAndTwoEvents) {
  Ini(data + "DJ.ini", "{'traffic': {'numintros': '3', 'numevents': '4', 'numnotraf': '2', 'numexits': '2',"
                       " 'exitstartid': '7'}, 'commercial': {'numcomm': '2'}}");
  Speech_LoadDJIni();
  auto& dj = gGameOptions.audio.dj;
  // intro 1, one event (2), exit 7 + 1.
  gScript = {1, 1, 2, 1};
  EXPECT_EQ(Speech_PickTraffic(), 2);
  EXPECT_EQ(std::vector<int>(Speech_Patter().sequence, Speech_Patter().sequence + 4), (std::vector<int>{2, 3, 8, -1}));
  EXPECT_EQ(Speech_Patter().kind, kDJTraffic);
  // intro 0, two events: 2 is taken, so 2 gives the lowest free (0), then 3; exit 7.
  gScript = {0, 2, 2, 3, 0};
  Speech_PickTraffic();
  EXPECT_EQ(std::vector<int>(Speech_Patter().sequence, Speech_Patter().sequence + 4), (std::vector<int>{1, 1, 4, 7}));
  EXPECT_EQ(dj[kMaskTrafficEvents], 0xDu);
  // No traffic: an event of the range after the events; then the range empties when used up.
  gScript = {2, 0, 1, 0};
  Speech_PickTraffic();
  EXPECT_EQ(Speech_Patter().sequence[1], 6);
  EXPECT_EQ(dj[kMaskTrafficIntros], 0x7u);
  gScript = {0, 0, 1, 0};
  Speech_PickTraffic();
  EXPECT_EQ(Speech_Patter().sequence[1], 5);
  gScript = {0, 0, 0, 0};
  Speech_PickTraffic();
  EXPECT_EQ(Speech_Patter().sequence[1], 5);
  EXPECT_EQ(dj[kMaskTrafficEvents] & 0x30u, 0x10u);
  // Their banks: the second event is "also", the exit an event.
  char archive[32], bank[48];
  Speech_DJPhraseBank(kDJTraffic, 0, 0, 2, archive, sizeof archive, bank, sizeof bank);
  EXPECT_STREQ(archive, "trafdj.viv");
  EXPECT_STREQ(bank, "trafin2.bnk");
  Speech_DJPhraseBank(kDJTraffic, 0, 2, 4, archive, sizeof archive, bank, sizeof bank);
  EXPECT_STREQ(bank, "trafal4.bnk");
  Speech_DJPhraseBank(kDJTraffic, 0, 2, 7, archive, sizeof archive, bank, sizeof bank);
  EXPECT_STREQ(bank, "trafev7.bnk");
  gScript = {1};
  EXPECT_EQ(Speech_PickCommercial(), 2);
  EXPECT_EQ(Speech_Patter().sequence[1], -1);
}

TEST_F(Speech, TunePhrasesNameTheCurrentAndThePreviousTune) {
  gAudioMusic.tune = 7;
  gAudioMusic.previousTune = 3;
  struct {
    int kind, mix, entry;
    const char *archive, *bank;
  } const rows[] = {
      {0, 0, 96, "oldiesdj.viv", "TLsong7.bnk"}, {0, 0, 97, "oldiesdj.viv", "BRsong7.bnk"},
      {0, 0, 98, "oldiesdj.viv", "CNsong7.bnk"}, {0, 1, 99, "oldiesdj.viv", "TWsong3.bnk"},
      {1, 0, 98, "rockdj.viv", "CNsong7.bnk"},   {2, 1, 99, "surfdj.viv", "TWsong3.bnk"},
      {3, 0, 4, "funkdj.viv", "dbos4.bnk"},      {3, 1, 4, "funkdj.viv", "dbosmx4.bnk"},
      {1, 1, 2, "rockdj.viv", "ddmzmx2.bnk"},    {2, 0, 1, "surfdj.viv", "dcrz1.bnk"},
      {0, 1, 12, "oldiesdj.viv", "ddmxmx12.bnk"}, {4, 1, 5, "deasdj.viv", "deasmx5.bnk"},
      {4, 1, 98, "deasdj.viv", "CNsong7.bnk"},   {6, 0, 2, "commdj.viv", "comm2.bnk"},
  };
  for (const auto& r : rows) {
    char archive[32], bank[48];
    Speech_DJPhraseBank(r.kind, r.mix, 1, r.entry, archive, sizeof archive, bank, sizeof bank);
    EXPECT_STREQ(archive, r.archive);
    EXPECT_STREQ(bank, r.bank);
  }
}

TEST_F(Speech, APatterStepsThroughItsSequenceAndCountsDownToTraffic) {
  Ini(data + "DJ.ini", "{'surfDJ': {'numphrases': '14'}, 'surf0': {'numcombos': '1', 'combo0': '[1,98,2,-1]'},"
                       " 'mixDJ': {'numphrases': '15'}, 'mix0': {'numcombos': '1', 'combo0': '[3,-1,-1,-1]'}}");
  Speech_LoadDJIni();
  Archive(speech + "surfdj.viv", {"dcrz1.bnk", "CNsong7.bnk", "dcrz2.bnk", "dcrzmx3.bnk"});
  gAudioMusic.tune = 7;
  gGameOptions.audio.station = 2;
  gScript = {1, 0, 0};  // countdown 2; group 0, combination 0
  EXPECT_EQ(Speech_StartDJPatter(), 1);
  EXPECT_EQ(Speech_IsDJActive(), 1);
  EXPECT_EQ(Plays(), 1);
  EXPECT_EQ(Speech_StepDJ(), 0);  // still talking
  fake().isdone = 1;
  EXPECT_EQ(Speech_StepDJ(), 0);  // the tune's name
  EXPECT_EQ(Speech_StepDJ(), 0);  // the third phrase
  EXPECT_EQ(Plays(), 3);
  EXPECT_EQ(Speech_StepDJ(), 1);
  EXPECT_EQ(Speech_IsDJActive(), 0);
  // The next station patter comes from the mix table.
  gScript = {0, 0};
  EXPECT_EQ(Speech_StartDJPatter(), 0);
  EXPECT_EQ(Speech_Patter().mix, 1);
  EXPECT_EQ(Plays(), 4);
  EXPECT_EQ(Speech_StepDJ(), 1);
  // The DJ is silent while the option is off or the DJ flag is set.
  gGameOptions.audio.djSpeech = 0;
  EXPECT_EQ(Speech_IsDJUnavailable(), 1);
  gGameOptions.audio.djSpeech = 1;
  EXPECT_EQ(Speech_IsDJUnavailable(), 0);
  Speech_SetDJ();
  EXPECT_EQ(Speech_IsDJUnavailable(), 1);
  Speech_SetDJFromFlags(0);
  EXPECT_EQ(Speech_IsDJUnavailable(), 0);
}

TEST_F(Speech, TheMasksAndTheDealerHistorySurviveTheSettingsFile) {
  gGameOptions.audio.dj[kMaskMix] = 0x7FFF;
  gGameOptions.audio.dj[kMaskCommercials] = 0x80000001u;
  gGameOptions.audio.dealer[3][21] = 0x5A;
  gGameOptions.audio.dealer[9][0] = 4;
  std::filesystem::create_directories(env.path("SaveData"));
  GmeSetup_WriteOptionsFile();
  const tGameOptions saved = gGameOptions;
  gGameOptions = tGameOptions{};
  GmeSetup_ReadOptionsFile();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gGameOptions.audio.dj[i], saved.audio.dj[i]) << i;
  for (int k = 0; k < kDealerCount; ++k)
    for (int w = 0; w < kDealerKeyCount; ++w)
      EXPECT_EQ(gGameOptions.audio.dealer[k][w], saved.audio.dealer[k][w]) << k << " " << w;
}

// The three kinds of settings file as Python's configparser writes them read as ours do.
TEST_F(Speech, TheSettingsFilesAsConfigparserWritesThem) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  PythonIni({{data + "postrace.ini", kPostRaceIni}, {data + "DJ.ini", kClampedDJIni}, {data + "AucGM.ini", kDealerIni}});
  Speech_LoadSettings();
  Speech_LoadDealer(2);
  char bank[40];
  gScript = {7};
  Speech_VerdictBank(1u << 25, 0, false, bank, sizeof bank);
  EXPECT_STREQ(bank, "loscar1.bnk");  // numlostcar 3
  gScript = {13};
  Speech_VerdictBank(0, 0, true, bank, sizeof bank);
  EXPECT_STREQ(bank, "rndlos1.bnk");  // numrndlos 6
  gScript = {5};
  Speech_VerdictBank(0x4, 0, false, bank, sizeof bank);
  EXPECT_STREQ(bank, "pl30.bnk");  // numplace absent: 1
  const Speech_tDJTables& t = Speech_DJTables();
  EXPECT_EQ(t.mix[0].count, 2);
  EXPECT_EQ(t.mix[0].combos[0][2], 2);
  EXPECT_EQ(t.mix[1].combos[0][1], 99);
  EXPECT_EQ(t.funk[3].count, kDJCombos);
  EXPECT_EQ(t.numnotraf, 2);
  EXPECT_EQ(t.exitstartid, 50);
  const Speech_tDealer& d = Speech_Dealer();
  EXPECT_STREQ(d.vivname, "aucgm");
  EXPECT_EQ(d.numgreet, 3);
  EXPECT_EQ(d.numgreetauc[1], 2);
  EXPECT_EQ(d.numgreetauc[3], 1);
  EXPECT_EQ(d.numselectbid, 3);
  EXPECT_EQ(d.numinfocolor, 32);
  EXPECT_EQ(d.numpurchyes, 2);
  EXPECT_EQ(d.numexitany, 0);
}

// ---- dealers ----

class Dealer : public Speech {
 protected:
  void SetUp() override {
    Speech::SetUp();
    Ini(data + "AucGM.ini", kDealerIni);
    Archive(speech + "aucgm.viv", {"greet30.bnk", "greet10.bnk", "puryes0.bnk", "puryes1.bnk", "info700.bnk",
                                   "info701.bnk", "info702.bnk"});
    Speech_LoadDealer(2);
  }
  std::string Entry(int event, const CarRecord* car = nullptr) {
    char out[40];
    Speech_DealerEntry(event, car, out, sizeof out);
    return out;
  }
};

TEST_F(Dealer, TheFirstGreetingAndTheLevelGreeting) {
  EXPECT_STREQ(Speech_Dealer().name, "AucGM");
  EXPECT_STREQ(Speech_Dealer().vivname, "aucgm");
  EXPECT_EQ(Speech_Dealer().numinfocolor, 32);  // the colour mask's width
  EXPECT_EQ(Speech_PickGreeting(2, 2), 30);
  gScript = {1};
  EXPECT_EQ(Speech_PickGreeting(2, 2), 11);  // plain
  EXPECT_EQ(Speech_PickGreeting(3, 2), 33);  // the level rose
  gScript = {0, 0};
  EXPECT_NE(Speech_PickGreeting(3, 2), 33);  // once
  EXPECT_EQ(Speech_PickGreeting(0, 5), 30);  // each kind its own
}

TEST_F(Dealer, TwoSpecialGreetingsNeverFollowEachOther) {
  static CarRecord car{};
  static PartRecord make;
  std::snprintf(make.mBrandName, sizeof make.mBrandName, "Pontiac");
  make.mAptId = 101;
  make.mBrandedPartId = 9;  // present
  car.parts = &make;
  car.partCount = 1;
  ASSERT_EQ(Speech_GetMakeCode(&car), 40);
  static const tSpeechHooks hooks{nullptr, nullptr, [] { return static_cast<const CarRecord*>(&car); }, nullptr};
  Speech_SetHooks(&hooks);
  EXPECT_EQ(Speech_PickGreeting(1, 2), 30);
  gScript = {0};
  EXPECT_EQ(Speech_PickGreeting(1, 2), 11);  // 0 was the last variant
  gScript = {51, 1};
  EXPECT_EQ(Speech_PickGreeting(1, 2), 100 + 40 + 1);
  gScript = {99, 1, 1};
  EXPECT_EQ(Speech_PickGreeting(1, 2) / 10, 1);  // plain again
  EXPECT_EQ(gGameOptions.audio.dealer[2][1], 10);
}

TEST_F(Dealer, BidSelectVariantZeroOnlyTheFirstTime) {
  EXPECT_EQ(Entry(81), "bidsel0");
  for (int r : {0, 1, 2, 3, 6}) {
    gScript = {r};
    EXPECT_NE(Entry(81), "bidsel0");
  }
  EXPECT_EQ(Entry(80), "bident0");
  EXPECT_EQ(Entry(80), "bident0");  // a single variant
  // Lines with a history word never repeat the last variant.
  gScript = {1, 1};
  EXPECT_EQ(Entry(50), "puryes1");
  EXPECT_EQ(Entry(50), "puryes0");
  EXPECT_EQ(Entry(99), "");
}

TEST_F(Dealer, CarRemarksCycleTheirTopicsAlsoWithoutACar) {
  std::vector<int> topics;
  for (int i = 0; i < 14; ++i) {
    Speech_PickCarInfo(2, nullptr);
    topics.push_back(100 * (gGameOptions.audio.dealer[2][19] + 1));
  }
  EXPECT_EQ(topics, (std::vector<int>{200, 300, 400, 500, 600, 700, 100, 200, 300, 400, 500, 600, 700, 100}));
  // Without a car the remark is about the colour; every colour once before any again.
  uint32_t said = 0;
  for (int i = 0; i < 32; ++i) {
    gScript = {5};
    const std::string e = Entry(30);
    ASSERT_EQ(e.rfind("info7", 0), 0u) << e;
    said |= 1u << (std::atoi(e.c_str() + 4) - 700);
  }
  EXPECT_EQ(said, 0xFFFFFFFFu);
}

TEST_F(Dealer, ALineAskedForWhileTheDJTalksPlaysAfterwardsWithoutItsCar) {
  DJTalks();
  const int before = Plays();
  static CarRecord car{};
  Speech_PlayDealer(30, 0, &car);
  EXPECT_EQ(Speech_DealerPending(), 1);
  EXPECT_EQ(Plays(), before);
  Speech_ServiceDealer();
  EXPECT_EQ(Plays(), before);
  fake().isdone = 1;
  Speech_StepDJ();
  fake().isdone = 0;
  gScript = {1};
  Speech_ServiceDealer();
  EXPECT_EQ(Plays(), before + 1);  // the colour remark: the archive has nothing else for it
  EXPECT_EQ(Speech_IsDealerPlaying(), 1);
  EXPECT_EQ(gAudioMusic.duck, 4);
  // The line ends: its bank goes, the music comes back up over a second.
  fake().isdone = 1;
  Speech_ServiceDealer();
  EXPECT_EQ(Speech_IsDealerPlaying(), 0);
  EXPECT_EQ(gAudioMusic.duck, 0);
  EXPECT_EQ(gAudioBanks[kSpeechDealerSlot].id, -1);
}

TEST(SpeechMarket, TheClassFromTheReplysWords) {
  struct {
    int second, third, coin, market;
  } const rows[] = {{1, 0, 1, 10}, {2, 0, 1, 20}, {3, 0, 1, 0}, {0, 3, 0, 40}, {0, 4, 0, 30},
                    {0, 5, 0, 60}, {0, 6, 0, 50}, {0, 7, 0, 0}, {1, 6, 0, 50}, {2, 3, 1, 20}};
  for (const auto& r : rows) EXPECT_EQ(Speech_MarketClass(r.second, r.third, r.coin), r.market);
}

// The query through the database service's own answer, and a service that does not answer in time.
TEST(SpeechMarket, TheQueryIsAnsweredOrGivenUpInTime) {
  ASSERT_EQ(DbEventQueueCreate(), 1);
  std::atomic<bool> stop{false};
  std::thread runner([&] {
    while (!stop)
      if (DbRunEvent()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  Speech_SetRandom([] { return 1; });
  EXPECT_EQ(Speech_GetAuctionMarket(2), 20);
  Speech_SetRandom([] { return 0; });
  EXPECT_EQ(Speech_GetAuctionMarket(0), 30);
  stop = true;
  runner.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Speech_GetAuctionMarket(1), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kSpeechMarketWaitMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(kSpeechMarketWaitMs + 1500));
  // The request given up went with its event: nothing answers it late.
  EXPECT_EQ(DbRunEvent(), 1);
  Speech_SetRandom(nullptr);
  DbEventQueueDelete();
}

// ---- The race announcer's triggers ----

// A race of three cars (the player's first) in an announcer stretch, with every phrase present;
// the slots' library ids are 70 + slot, apart from the ids the fake gives loaded banks.
class Announcer : public Speech {
 protected:
  void SetUp() override {
    Speech::SetUp();
    for (int s = 0; s < kAudioBankSlots; ++s) gAudioBanks[s].id = 70 + s;
    gRaceCars = Cars_tCarTable{};
    for (int i = 0; i < 3; ++i) {
      cars[i] = std::make_unique<Cars_tCar>();
      cars[i]->carIndex = i;
      cars[i]->traction = 1.0f;
      cars[i]->roadProgress = 100 * i;
      gRaceCars.cars[i] = cars[i].get();
    }
    gRaceCars.count = 3;
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsLaps, 5);
    GmeSetup_Set32(kRsStartSlice, 10);
    Ini(env.path("stretch.ini"), "{'trackann0': {'start': '0', 'end': '1000'}}");
    AudioAmb_ReadFiles(env.path("stretch.ini").c_str(), nullptr);
    AudioAmb_SetRandom(Scripted);
    AudioCmn_SetAnnouncerWanted(1);
    AudioCmn_ResetAnnouncer();
    gRaceTicks = 0;  // every lap below takes 1000 ticks or more: none is a faster lap
    fake().isdone = 1;  // each phrase ends at the next service
  }
  void TearDown() override {
    AudioAmb_SetRandom(nullptr);
    AudioAmb_ReadFiles(nullptr, nullptr);
    AudioCmn_SetAnnouncerWanted(0);
    gRaceCars = Cars_tCarTable{};
    for (auto& slot : gAudioBanks) slot = AudioCmn_tBankSlot{};
    Speech::TearDown();
  }
  // The phrases spoken since the last call, as {slot, sample}: the queue is served until empty.
  std::vector<std::pair<int, int>> Spoken() {
    for (int i = 0; i < 40; ++i) Speech_ServiceAnnouncer(0);
    std::vector<std::pair<int, int>> out;
    for (const std::string& c : fake().With("playsample")) {
      int bank = 0, sample = 0;
      std::sscanf(c.c_str(), "playsample bank=%d sample=%d", &bank, &sample);
      if (bank >= 70) out.emplace_back(bank - 70, sample);
    }
    fake().calls.clear();
    return out;
  }
  void Lap(int car, int lap) {
    gRaceTicks += 1000;
    cars[car]->laps = lap;
    cars[car]->raceData.lapMark = gRaceTicks;
    AudioCmn_AnnounceLap(cars[car].get());
  }
  using Phrases = std::vector<std::pair<int, int>>;
  std::unique_ptr<Cars_tCar> cars[3];
};

TEST_F(Announcer, WithTheAnnouncerOffTheLapPhraseIsTheBareSampleLapLessOne) {
  AudioCmn_SetAnnouncerWanted(0);
  AudioCmn_AnnounceLap(cars[0].get());
  EXPECT_TRUE(Spoken().empty());
  Lap(0, 1);
  EXPECT_EQ(Spoken(), (Phrases{{7, 0}}));
  Lap(0, 2);
  EXPECT_EQ(Spoken(), (Phrases{{7, 1}}));
  Lap(1, 1);  // a computer car is not spoken of without the announcer
  EXPECT_TRUE(Spoken().empty());
  gRaceTicks -= 1500;  // lap 3 in half the time of lap 2: a faster lap, 16 + rand % 3
  gScript = {2};
  Lap(0, 3);
  EXPECT_EQ(Spoken(), (Phrases{{7, 18}}));
  gScript = {1};
  Lap(0, 4);  // the last of five laps: 20 or 21
  EXPECT_EQ(Spoken(), (Phrases{{7, 21}}));
  // Outside every announcer stretch the announcer still speaks when it is off.
  cars[0]->body.roadPos.slice = 5000;
  gRaceTicks += 5000;
  Lap(0, 3);
  EXPECT_EQ(Spoken(), (Phrases{{7, 2}}));
}

TEST_F(Announcer, ALapPhraseIsSpokenOncePerLapChangeAcrossComputerCarsButAlwaysForThePlayer) {
  Lap(1, 1);  // lap + 31, the name first on lap 1 (English: either name variant, here 0)
  EXPECT_EQ(Spoken(), (Phrases{{14, 0}, {7, 32}}));
  Lap(2, 1);
  EXPECT_TRUE(Spoken().empty());
  Lap(0, 1);
  EXPECT_EQ(Spoken(), (Phrases{{13, 0}, {7, 32}}));
  Lap(2, 2);  // the player's lap change opened the next: the name second on lap 2
  EXPECT_EQ(Spoken(), (Phrases{{7, 33}, {15, 0}}));
  Lap(1, 2);
  EXPECT_TRUE(Spoken().empty());
  Lap(0, 2);
  EXPECT_EQ(Spoken(), (Phrases{{7, 33}, {13, 0}}));
  // A car near the player is left to the player's own calls.
  cars[1]->roadProgress = cars[0]->roadProgress + 3;
  Lap(0, 3);
  Spoken();
  Lap(1, 3);
  EXPECT_TRUE(Spoken().empty());
  // Without the phrase in the bank nothing is said.
  fake().hasSample = 0;
  Lap(0, 4);
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(Announcer, IncidentsAreCalledOncePerCar) {
  Lap(0, 0);
  cars[1]->fxFlags = 0x80;  // a crash
  AudioCmn_AnnounceLap(cars[1].get());
  EXPECT_EQ(Spoken(), (Phrases{{14, 0}, {7, 83}}));
  EXPECT_EQ(cars[1]->fxFlags & 0x80, 0u);
  cars[1]->fxFlags = 0x80;
  AudioCmn_AnnounceLap(cars[1].get());
  EXPECT_TRUE(Spoken().empty());
  EXPECT_EQ(cars[1]->fxFlags & 0x80, 0x80u);  // seen after the phrase was said: it stays
  // Event 0x100: the phrase on the 65th tick with it set, once.
  cars[2]->fxFlags = 0x100;
  for (int t = 0; t < 64; ++t) AudioCmn_AnnounceLap(cars[2].get());
  EXPECT_TRUE(Spoken().empty());
  for (int t = 0; t < 10; ++t) AudioCmn_AnnounceLap(cars[2].get());
  EXPECT_EQ(Spoken(), (Phrases{{15, 0}, {7, 85}}));
  // The player against the wall for more than 30 ticks.
  for (int t = 0; t < 31; ++t) {
    cars[0]->fxFlags |= 0x400;
    AudioCmn_AnnounceLap(cars[0].get());
  }
  EXPECT_EQ(Spoken(), (Phrases{{7, 96}, {13, 0}}));
  EXPECT_EQ(cars[0]->fxFlags & 0x400, 0u);
}

TEST_F(Announcer, NothingIsQueuedWhileTheDJTalks) {
  DJTalks();
  Spoken();
  Lap(0, 1);
  cars[1]->fxFlags = 0x80;
  AudioCmn_AnnounceLap(cars[1].get());
  EXPECT_TRUE(Spoken().empty());
  EXPECT_EQ(cars[1]->fxFlags & 0x80, 0u);  // the events of a car not spoken of are dropped
  gRaceTicks = 0;
  cars[0]->body.roadPos.slice = 12;
  cars[0]->raceData.startTime = 100;
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(Announcer, TheDragStartCallsAJumpStartAndAQuickReaction) {
  gRaceCars.count = 2;
  cars[0]->carFlags = 0x4;
  cars[0]->body.roadPos.slice = 12;  // past the start slice 10 - 1
  cars[0]->raceData.startTime = 2000;
  gRaceTicks = 1000;
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_EQ(Spoken(), (Phrases{{7, 34}, {13, 0}}));  // 51%: the phrase, then the name
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_TRUE(Spoken().empty());

  AudioCmn_ResetAnnouncer();
  cars[0]->raceData.startTime = 500;
  cars[0]->raceData.reaction = 5;
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_EQ(Spoken(), (Phrases{{7, 32}, {13, 0}}));
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_TRUE(Spoken().empty());

  // A slow reaction is no call; the car ahead across the line is.
  AudioCmn_ResetAnnouncer();
  cars[0]->raceData.reaction = 40;
  cars[1]->body.roadPos.slice = 14;
  AudioCmn_AnnounceStart(cars[0].get(), 0);
  EXPECT_EQ(Spoken(), (Phrases{{7, 33}, {14, 0}}));
}


}  // namespace

namespace {

// The front end's music on the real sound library into SDL's disk audio driver: a tune, the DJ's
// patter (a 1500 Hz square wave), the next tune (440 Hz). sox separates the two bands; the patter
// must sound after the first tune and before the second.
class SpeechDisk : public ::testing::Test {
 protected:
  testsupport::TempEnv env;
};

std::vector<double> BandLevels(const std::string& raw, const std::string& band, const std::string& scratch) {
  const std::string cmd = "sox -t raw -r 22050 -e signed -b 16 -c 2 " + raw + " -t raw -r 22050 -e signed -b 16 -c 1 " +
                          scratch + " sinc " + band + " 2>/dev/null";
  std::vector<double> levels;
  if (std::system(cmd.c_str()) != 0) return levels;
  std::ifstream g(scratch, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t v;
  while (g.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  const size_t window = 22050 / 20;  // 50 ms
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / window));
  }
  return levels;
}

TEST_F(SpeechDisk, ThePatterSoundsBetweenTwoTunes) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
  ASSERT_EQ(Paths_Init(), 0);
  gLanguage = 0;
  std::filesystem::create_directories(env.path("Data/Audio/Music"));
  std::filesystem::create_directories(env.path("Data/Audio/Speech/english"));
  std::filesystem::create_directories(env.path("Data/Audio/Speechdata/english"));
  for (const char* name : {"one.asf", "two.asf"})
    ASSERT_TRUE(bankwrite::WriteFile(env.path(std::string("Data/Audio/Music/") + name),
                                     bankwrite::WriteStream({bankwrite::Sine(440, 22050, 22050 * 6 / 10, 16000)},
                                                            bankwrite::kPcm16, 22050, 2048)));
  {
    std::ofstream ini(env.path("Data/Audio/Speechdata/english/DJ.ini"));
    ini << "[mixDJ]\nnumphrases = 15\n\n";
    for (int g = 0; g < 15; ++g) ini << "[mix" << g << "]\nnumcombos = 1\ncombo0 = [1,-1,-1,-1]\n\n";
  }
  {
    bankwrite::Zone zone;
    std::vector<float> square = bankwrite::Sine(1500, 22050, 22050 / 2, 16000);
    for (float& x : square) x = x >= 0 ? 16000.0f : -16000.0f;
    zone.data.push_back(bankwrite::EncodePcm16(square));
    zone.tags.Value(132, 22050).Value(133, static_cast<int32_t>(square.size())).Value(160, bankwrite::kPcm16);
    bankwrite::Sample sample;
    sample.zones.push_back(zone);
    ASSERT_TRUE(WriteArchive(env.path("Data/Audio/Speech/english/deasdj.viv"), {"deasmx1.bnk"},
                             bankwrite::WriteBank({sample})));
  }
  profile::ClearCache();

  const std::string out = env.path("out.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  Audio_SetHost(nullptr);
  gGameOptions.audio = {};
  auto& a = gGameOptions.audio;
  a.menuVolume = 100;
  for (auto& v : a.volumes) v = 100;
  a.station = 4;
  a.djSpeech = 1;
  Speech_SetRandom([] { return 0; });
  Speech_ResetPatter();
  Speech_ResetDJ();
  Audio_SetDefaults();  // reads DJ.ini
  gAudioMusic = Audio_tMusic{};
  Audio_Init();
  ASSERT_EQ(gAudio.on, 1);
  Audio_OpenMusicStream();
  ASSERT_EQ(Tunes_Scan(), 2);
  ASSERT_EQ(Audio_StartFrontEndMusic(), 0);
  const int32_t first = gAudioMusic.tune;
  bool talked = false, second = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto secondStarted = until;
  while (std::chrono::steady_clock::now() < until) {
    SND_service();
    Audio_UpdateMenuMusic();
    talked = talked || Speech_IsDJActive();
    if (talked && !second && !Speech_IsDJActive() && gAudioMusic.tune != first) {
      second = true;
      secondStarted = std::chrono::steady_clock::now();
    }
    if (second && std::chrono::steady_clock::now() > secondStarted + std::chrono::milliseconds(900)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Audio_StopMusic();
  Tunes_Free();
  Audio_CloseMusicStream();
  Audio_FreeBanks();
  Audio_Shutdown();
  Speech_SetRandom(nullptr);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(talked);
  ASSERT_TRUE(second);

  const std::vector<double> tune = BandLevels(out, "300-600", env.path("tune.raw"));
  const std::vector<double> patter = BandLevels(out, "1200-1800", env.path("patter.raw"));
  ASSERT_FALSE(tune.empty());
  ASSERT_EQ(tune.size(), patter.size());
  // The windows where each band is loud: the first tune's, then the patter's, then the second tune's.
  auto firstLoud = [](const std::vector<double>& v, size_t from) {
    for (size_t i = from; i < v.size(); ++i)
      if (v[i] > 3000) return i;
    return v.size();
  };
  auto firstQuiet = [](const std::vector<double>& v, size_t from) {
    for (size_t i = from; i < v.size(); ++i)
      if (v[i] < 1000) return i;
    return v.size();
  };
  const size_t tuneOn = firstLoud(tune, 0);
  const size_t tuneOff = firstQuiet(tune, tuneOn);
  const size_t patterOn = firstLoud(patter, 0);
  ASSERT_LT(tuneOn, tune.size());
  ASSERT_LT(patterOn, patter.size()) << "the patter was not heard";
  EXPECT_GE(patterOn + 1, tuneOff);
  const size_t patterOff = firstQuiet(patter, patterOn);
  EXPECT_LT(firstLoud(tune, patterOff > 2 ? patterOff - 2 : 0), tune.size()) << "no tune after the patter";
}

}  // namespace
