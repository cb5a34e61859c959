// The demo installation's game banks, bank archives and tunes: every bank the game loads by name
// is there, and the library takes each one, loose or out of its archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locatbig.h"
#include "platform/sound.h"
#include "support.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

using sound_test::Bytes;
using sound_test::Library;

const std::string kDemo = testsupport::BuildDir() + "/demo/";

Bytes Read(const std::string& path) {
  const std::string text = testsupport::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

// Registers the bank and removes it again: the library reads every zone of it on the way in.
bool Takes(const Bytes& bank) {
  int index = -1;
  if (SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())) != 8) return false;
  SND_bankremove(index);
  return true;
}

TEST(DemoBanks, EveryBankTheGameNamesLoads) {
  Library lib;
  ASSERT_EQ(lib.result(), 0);
  std::vector<std::string> loose = {"fesfx", "gencar", "Gen", "rain", "siren", "damage", "animsfx", "gogirl",
                                    "sancdrag", "santrack", "chalspch"};
  for (const char* language : {"eng", "ger", "frn"})
    for (const char* prefix : {"", "s"}) loose.push_back(std::string(prefix) + "cnt" + language);
  for (const std::string& name : loose) {
    const Bytes bank = Read(kDemo + "Data/Audio/SFX/" + name + ".bnk");
    ASSERT_FALSE(bank.empty()) << name;
    EXPECT_TRUE(Takes(bank)) << name;
  }
  const Bytes track = Read(kDemo + "Data/Tracks/Industrial/track.bnk");
  ASSERT_FALSE(track.empty());
  EXPECT_TRUE(Takes(track));

  struct Archive {
    std::string path;
    std::vector<std::string> entries;
  } archives[] = {
      {"Data/Audio/SFX/engpatch.viv", {"shift.bnk"}},
      {"Data/Audio/SFX/oppeng.viv", {"snbeng.bnk"}},
      {"Data/Audio/SFX/hornz.viv", {"horn01hrn.bnk", "horn05hrn.bnk"}},
      {"Data/Audio/Speech/English/sancspch.viv", {"car1.bnk", "car8.bnk"}},
      {"Data/Audio/Speech/German/sancspch.viv", {"car1.bnk"}},
      {"Data/Audio/Speech/French/sancspch.viv", {"car1.bnk"}},
  };
  for (const Archive& a : archives) {
    const Bytes image = Read(kDemo + a.path);
    ASSERT_EQ(BIG_archivetype(image.data()), static_cast<int>(kBigF)) << a.path;
    for (const std::string& entry : a.entries) {
      // The bank is read in place, aligned as the library wants it: copy it out first.
      uint32_t offset = 0, size = 0;
      ASSERT_NE(BIG_findentryn(image.data(), image.size(), entry.c_str(), 0, &offset, &size), nullptr)
          << a.path << " " << entry;
      ASSERT_LE(uint64_t{offset} + size, image.size());
      const Bytes bank(image.begin() + offset, image.begin() + offset + size);
      EXPECT_TRUE(Takes(bank)) << a.path << " " << entry;
    }
  }
}

// The engines' banks: the car widget plays sound 3 as its idle loop for as long as the car stands
// parked, and sound 2 (the rev) once; each is half a second long.
TEST(DemoBanks, TheEnginesIdleLoopPlaysOnAndTheRevEnds) {
  Library lib;
  ASSERT_EQ(lib.result(), 0);
  const Bytes image = Read(kDemo + "Data/Audio/SFX/oppeng.viv");
  ASSERT_EQ(BIG_archivetype(image.data()), static_cast<int>(kBigF));
  for (const char* entry : {"snbeng.bnk", "ox3eng.bnk", "hn4eng.bnk"}) {
    SCOPED_TRACE(entry);
    uint32_t offset = 0, size = 0;
    ASSERT_NE(BIG_findentryn(image.data(), image.size(), entry, 0, &offset, &size), nullptr);
    ASSERT_LE(uint64_t{offset} + size, image.size());
    const Bytes bank(image.begin() + offset, image.begin() + offset + size);
    int index = -1;
    ASSERT_EQ(SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())), 8);
    SndParams p;
    SND_initparams(&p);
    const int idle = SND_playsample(index, 3, &p), rev = SND_playsample(index, 2, &p);
    ASSERT_GE(idle, 0);
    ASSERT_GE(rev, 0);
    sound_test::Render(22050 * 3 / 2);  // a second and a half
    EXPECT_EQ(SND_isdone(idle), 0) << "the idle loop plays on";
    EXPECT_EQ(SND_isdone(rev), 1);
    SND_stop(idle);
    SND_bankremove(index);
  }
}

}  // namespace
