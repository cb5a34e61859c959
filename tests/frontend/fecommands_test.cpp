// The front end's script commands, run by scripts on a started toolkit: the sound table, the
// commands that leave the page, the boxes they show, the values they hand to a widget and the
// refusals for pages that are not trusted and addresses that are not web pages.
#include "frontend/fecommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "db/dbserver.h"
#include "frontend/box_fixture.h"
#include "frontend/fepages.h"
#include "frontend/gameevents.h"
#include "gui/ghform.h"
#include "gui/ghtrust.h"
#include "gui/gscript.h"
#include "gui/gwidget.h"

using boxtest::Str;

namespace {

std::vector<std::pair<int, int>> gSounds;
std::vector<std::string> gOpened;
std::vector<std::string> gLog;
std::string gValue;

int RecordSound(int sound, int volume) {
  gSounds.emplace_back(sound, volume);
  return 1;
}
void RecordBrowser(const char* url) { gOpened.emplace_back(url); }
void RecordLog(const char* line) { gLog.emplace_back(line); }
// The event's first parameter is a pointer to text, cast back here, so the sender must pass a
// terminated string. Assigning it copies the characters, and gValue does not depend on how long
// the sender keeps its buffer.
int TakeValue(GUI*, int32_t, GEventParam a, GEventParam) {
  gValue = reinterpret_cast<const char*>(a);
  return 1;
}

// Runs a script against a widget on the page and lets the tests look at what came out: sounds,
// addresses and log lines in the globals above, a value handed to the widget in gValue, boxes in
// boxtest::gSeen.
class Commands : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    page_->SetName(GString("Home"));
    gSounds.clear();
    gOpened.clear();
    gLog.clear();
    gValue.clear();
    // These hooks belong to the process, not to the fixture. TearDown has to take them out again,
    // or later tests would go on recording into this file's globals.
    FeCommandsSetSound(RecordSound);
    FeCommandsSetBrowser(RecordBrowser);
    GHSetLog(RecordLog);
    target_ = new GWidget(page_);
    target_->AddHandler(HEVENT_SETVALUE, TakeValue);
  }
  void TearDown() override {
    FeCommandsSetSound(nullptr);
    FeCommandsSetBrowser(nullptr);
    GHSetLog(nullptr);
    // SetUp does not install screen hooks. The tests that need them do, from a struct on their own
    // stack, so they must be gone before the next test starts.
    FeSetScreenHooks(nullptr);
    Boxes::TearDown();
  }
  // Runs the text as a script aimed at the target widget, from the page (empty: a description file).
  GScript* Run(const char* text, const char* page = "") {
    // The caller owns the returned script and ends it with GDestroyWidget.
    auto* script = new GScript(target_);
    script->SetSourceUrl(GString(page));
    script->Parse(GString(text));
    script->Start(0);
    // At most four ticks, so a script that does not end cannot hang the test. To see whether a
    // command stopped the script, the tests put a VMessage behind it and look for its box.
    for (int i = 0; i < 4 && script->IsRunning(); ++i) script->Run(1);
    return script;
  }
  GWidget* target_ = nullptr;
};

TEST_F(Commands, SoundTableIsExactAndCaseSensitive) {
  const struct {
    const char* name;
    int32_t id;
  } cases[] = {{"SFX_Klick1_ptc", 0},        {"SFX_Slide13_ptc", 29},     {"SFX_MetalSlide_ptc", 64},
               {"SFX_CarInGarageStop_ptc", 71}, {"SFX_Slide4_ptc", 82},   {"SFX_Radiotuner_ptc", 96},
               {"SFX_Radiooneshot1_ptc", 97}, {"sfx_klick1_ptc", -1},     {"SFX_Klick1_ptc ", -1},
               {"SFX_Klick", -1},             {"", -1},                   {nullptr, -1}};
  // Streaming a null const char* is undefined, hence the word in its place for the last row.
  for (const auto& c : cases) EXPECT_EQ(FeCommandSoundId(c.name), c.id) << (c.name ? c.name : "null");
}

TEST_F(Commands, UnknownSoundPlaysNothingAndTheScriptGoesOn) {
  // A value chosen to be recognised: the recorder must receive 77 as its volume, which shows that
  // the command reads this slot.
  gGameOptions.audio.volumes[1] = 77;
  // A name in the wrong case, no name at all, then a good one. Exactly one recorded sound
  // therefore means that the first two played nothing and did not stop the script.
  GScript* s = Run("VPlaySound(sfx_klick1_ptc); VPlaySound(); VPlaySound(SFX_Horn_ptc); VMessage(After, Title)");
  ASSERT_EQ(gSounds.size(), 1u);
  EXPECT_EQ(gSounds[0], std::make_pair(65, 77)) << "at the front end's sound volume";
  ASSERT_EQ(boxtest::gSeen.size(), 1u) << "the statement after the sounds ran";
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxOk);
  EXPECT_EQ(boxtest::gSeen[0].text, "After");
  EXPECT_EQ(boxtest::gSeen[0].title, "Title");
  GDestroyWidget(s);
}

TEST_F(Commands, OpenLobbyOfAnUnknownLobbyStopsAndStays) {
  tFeScreenHooks hooks{};
  // Lobby 7 alone exists, and the script asks for 5. The page name hook below answers for every
  // id, so it is this check that must hold the command back.
  hooks.lobbyExists = [](uint32_t id) { return id == 7 ? 1 : 0; };
  hooks.lobbyGetPageName = [](uint32_t) -> const char* { return "SimLobby"; };
  FeSetScreenHooks(&hooks);
  GScript* s = Run("VOpenLobby(5); VMessage(never)");
  EXPECT_FALSE(s->IsRunning());
  EXPECT_TRUE(boxtest::gSeen.empty()) << "nothing after the command runs";
  EXPECT_EQ(page_->GetExitCode(), 0) << "the page stays";
  GDestroyWidget(s);
}

TEST_F(Commands, LaunchBrowserTakesOnlyWebAddresses) {
  GScript* s = Run("VLaunchBrowser(); VMessage(went on)");
  EXPECT_EQ(boxtest::gSeen.size(), 1u) << "an empty address does nothing and the script goes on";
  EXPECT_TRUE(gOpened.empty());
  GDestroyWidget(s);
  // None of these is a web address: a file, a script, a quoted path that is still a path without
  // its quotes, and a scheme that merely begins with http. Unlike an empty address, each one stops
  // the script.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "\"/bin/sh\"", "httpx://a"}) {
    s = Run((std::string("VLaunchBrowser(") + bad + ")").c_str());
    EXPECT_FALSE(s->IsRunning()) << bad;
    GDestroyWidget(s);
  }
  EXPECT_TRUE(gOpened.empty());
  s = Run("VLaunchBrowser(\"https://example.com/help\"); VMessage(never)");
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0], "https://example.com/help") << "the quotes at both ends go";
  // Still the single box of the first script, so the VMessage behind the opened address did not
  // run.
  EXPECT_EQ(boxtest::gSeen.size(), 1u);
  GDestroyWidget(s);
}

TEST_F(Commands, PopupWithoutAHeightShowsNothingButStops) {
  // Counted first and compared later, because the fixture has already put a widget on the page.
  const uint32_t before = page_->GetChildCount();
  GScript* s = Run("VPopup(http://127.0.0.1/x.html, 300, ); VMessage(never)");
  EXPECT_FALSE(s->IsRunning());
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_EQ(page_->GetChildCount(), before) << "no dialog was made";
  GDestroyWidget(s);
}

TEST_F(Commands, ShowPagePostsItsFlagToThePage) {
  GScript* s = Run("VShowPage(0); VShowPage()");
  int32_t type = 0;
  // Preset to -1 so that the 0 checked below can have come from nowhere but the event.
  GEventParam a = -1, b = 0;
  ASSERT_TRUE(page_->PeekEvent(type, a, b, kFeEventShowPage, kFeEventShowPage, 1));
  EXPECT_EQ(a, 0);
  EXPECT_FALSE(page_->PeekEvent(type, a, b, kFeEventShowPage, kFeEventShowPage, 1)) << "an empty flag posts nothing";
  GDestroyWidget(s);
}

// Not part of the fixture's reset, so the test that uses it clears it itself.
std::vector<uint32_t> gViewed;

TEST_F(Commands, ViewPersonaShowsANumberAtOnceAndANameOnlyWhenFound) {
  tFeScreenHooks hooks{};
  hooks.lobbyViewPersona = [](GUI*, uint32_t id) { gViewed.push_back(id); };
  FeSetScreenHooks(&hooks);
  gViewed.clear();
  GScript* s = Run("VViewPersona(); VViewPersona(5001); VMessage(never)");
  EXPECT_EQ(gViewed, (std::vector<uint32_t>{5001})) << "an empty argument does nothing";
  EXPECT_FALSE(s->IsRunning());
  EXPECT_TRUE(boxtest::gSeen.empty());
  GDestroyWidget(s);
  // No database answers here: the lookup fails, its error shows, and nobody's profile opens.
  s = Run("VViewPersona(Nobody); VMessage(never)");
  EXPECT_EQ(gViewed.size(), 1u);
  // The failed lookup may have added an error box of its own, so the test looks for the text and
  // not for an empty list.
  for (const auto& seen : boxtest::gSeen) EXPECT_NE(seen.text, "never");
  GDestroyWidget(s);
}

TEST_F(Commands, WebKeyIsLowerCaseHexadecimalAsPythonWritesIt) {
  // The command sends the key to the target widget as HEVENT_SETVALUE, and TakeValue stores it in
  // gValue.
  GScript* s = Run("VWebKey()");
  char expected[16];
  std::snprintf(expected, sizeof expected, "%x", DbGetWebKey());
  EXPECT_EQ(gValue, expected);
  GDestroyWidget(s);
  // The same conversion checked against Python's format(key, 'x') for keys of every width.
  for (uint32_t key : {0u, 9u, 10u, 0xABCu, 0x7FFFFFFFu, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    char ours[16];
    std::snprintf(ours, sizeof ours, "%x", key);
    // Needs python3 on the path. The key goes over in decimal: 0xABC is sent as 2748 and must come
    // back as abc. The end='' drops the newline that fgets would otherwise keep in the buffer.
    FILE* p = popen(("python3 -c \"print(format(" + std::to_string(key) + ", 'x'), end='')\"").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char theirs[32] = {};
    ASSERT_NE(fgets(theirs, sizeof theirs, p), nullptr);
    pclose(p);
    EXPECT_STREQ(ours, theirs) << key;
  }
}

TEST_F(Commands, PagesThatAreNotTrustedRunNoCommand) {
  // The list of trusted hosts outlives a test, so it is emptied both before the first script and
  // at the end.
  GHClearTrustedHosts();
  GScript* s = Run("VMessage(Hello); VPlaySound(SFX_Horn_ptc)", "http://evil.example/page.html");
  EXPECT_FALSE(s->IsRunning());
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_TRUE(gSounds.empty());
  ASSERT_FALSE(gLog.empty());
  EXPECT_NE(gLog[0].find("not a trusted page"), std::string::npos) << gLog[0];
  GDestroyWidget(s);
  s = Run("VWebKey()", "http://evil.example/page.html");
  EXPECT_TRUE(gValue.empty()) << "the key goes to no untrusted page";
  GDestroyWidget(s);
  // The next script comes from an http page too, but its host is now listed. That it runs shows
  // the refusals above came from the host and not from the script having a page address.
  GHAddTrustedHost("help.example");
  s = Run("VMessage(Hello)", "http://help.example/page.html");
  EXPECT_EQ(boxtest::gSeen.size(), 1u);
  GDestroyWidget(s);
  GHClearTrustedHosts();
}

}  // namespace
