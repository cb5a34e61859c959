// The chat lists and their routing, the word filter (masking, its worker, its file and password)
// and the direct chat's state table, each over the lobby objects of a never-connected client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "online/chat.h"
#include "online/chatfilter.h"
#include "scratch.h"
#include "online/directchat.h"
#include "online/gameserver.h"

namespace {

// One room transmission as the transport saw it. A whisper shows up here with a single target id,
// a line for the whole room with an empty target list.
struct Sent {
  std::string text;
  std::vector<int32_t> targets;
};
// These are globals because the transport hooks are plain functions that cannot carry a pointer to
// the fixture. SetUp empties both, so what one test sends cannot count in the next.
std::vector<Sent> gRoom;
std::vector<std::pair<uint32_t, std::string>> gDirect;

// Copies both the text and the ids, so the record outlives the caller's buffers. A count of 0
// gives an empty vector.
void RoomChat(cTQN_Room*, const char* text, const int32_t* targets, int count) {
  gRoom.push_back({text, std::vector<int32_t>(targets, targets + count)});
}
// The length handed over counts the terminating zero, so one is taken off: "yo" arrives with
// length 3 and is stored as two characters. A length of 0 is kept at 0, since 0 - 1 would wrap to
// a huge unsigned count.
int DirectText(uint32_t user, const char* text, uint32_t length) {
  gDirect.emplace_back(user, std::string(text, length ? length - 1 : 0));
  return 1;
}

// A kind still at -1 tells a test that the list had no line to give.
struct Taken {
  int kind = -1;
  std::string sender, text;
  uint32_t value = 0;
};
// Removes the line it returns, so a test that checks counts as well must take this into account.
// The two buffers start uninitialised and are read only after a successful take.
Taken Take(int list) {
  Taken t;
  char sender[16], text[128];
  if (!Chat_TakeLine(list, &t.kind, sender, sizeof sender, text, sizeof text, &t.value)) return t;
  t.sender = sender;
  t.text = text;
  return t;
}

std::string Scratch(const char* name) { return onlinetest::ScratchDir() + name; }

class Chat : public ::testing::Test {
 protected:
  // The filter's path is set, and any file there removed, before Chat_Init runs, so a word list
  // left on disk cannot reach a test. The Filter fixture relies on starting with no words.
  void SetUp() override {
    ChatFilter_SetPath(Scratch("caldrevo_missing_filter").c_str());
    std::remove(Scratch("caldrevo_missing_filter").c_str());
    Chat_Init();
    gRoom.clear();
    gDirect.clear();
    gChatTransport = {RoomChat, DirectText, nullptr};
    Chat_SetOwnName("Me");
  }
  // Puts the process-wide chat state back. A whisper partner set by a test is a local of its body
  // and is already destroyed here, so it has to be cleared before another test runs.
  void TearDown() override {
    Chat_Shutdown();
    Chat_ResetTransport();
    Chat_SetWhisperPartner(nullptr);
    ChatFilter_SetEnabled(0);
    ChatFilter_SetRandom(nullptr);
    ChatFilter_SetPath(nullptr);
  }
};

TEST_F(Chat, ReceivedLinesGoByTypeToTheirListsAndKinds) {
  cTQN_User partner(77, "Pal", nullptr, 0);
  Chat_SetWhisperPartner(&partner);
  // The type picks the list, and the value can change the kind. With type 1, value 5 gives a room
  // line, while 0x08000000 gives a server line that keeps the sender's own name and value. Type 0
  // replaces both, with "Server" and 0.
  struct Case {
    const char* sender;
    uint32_t value;
    int type;
    uint32_t extra;
    int list, kind;
    const char* shownSender;
    uint32_t shownValue;
  } cases[] = {
      {"Admin", 5, 0, 0, kChatMain, kChatServer, "Server", 0},             // server: always "Server"
      {"Ann", 5, 1, 0, kChatMain, kChatRoom, "Ann", 5},                    // room chat
      {"Boss", 0x08000000, 1, 0, kChatMain, kChatServer, "Boss", 0x08000000},  // staff room chat
      {"Pal", 77, 2, 150, kChatPrivate, kChatWhisper, "Pal", 77},          // the partner's whisper
      {"Other", 78, 2, 144, kChatMain, kChatWhisper144, "Other", 78},      // anybody else's
      {"Bud", 9, 3, 0, kChatBuddy, kChatBuddyLine, "Bud", 9},              // buddy chat
      {"Mod", 0x10000000, 3, 0, kChatBuddy, kChatFlaggedPrivate, "Mod", 0x10000000},
      {"Odd", 1, 42, 0, kChatMain, kChatNotice, "Odd", 1},                 // unknown type
      {"ElevenChars", 1, 1, 0, kChatMain, kChatRoom, "ElevenChar", 1},     // sender cut to 10
  };
  for (const Case& c : cases) {
    Chat_Receive(c.sender, c.value, "hello", c.type, c.extra);
    Taken t = Take(c.list);
    EXPECT_EQ(t.kind, c.kind) << c.sender;
    EXPECT_EQ(t.sender, c.shownSender) << c.sender;
    EXPECT_EQ(t.value, c.shownValue) << c.sender;
    EXPECT_EQ(t.text, "hello");
    // The expected line has just been taken, so a line left in one of the four lists would mean it
    // was filed twice or in the wrong place.
    for (int l = 0; l < 4; ++l) EXPECT_EQ(Chat_LineCount(l), 0) << c.sender << " left a line in list " << l;
  }
}

TEST_F(Chat, SquelchStopsLocalNoticesButNotReceivedOnes) {
  Chat_SetSquelch(1);
  Chat_AddNotice("quiet");
  Chat_AddLine(kChatMain, kChatNotice, "x", "quiet");
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);
  // Type 9 is no known type, so the line is filed as a notice. It gets through with squelch still
  // on, although the two local notices above did not.
  Chat_Receive("Odd", 1, "still", 9, 0);
  EXPECT_EQ(Take(kChatMain).kind, kChatNotice);
  Chat_SetSquelch(0);
  Chat_AddNotice("loud");
  Taken t = Take(kChatMain);
  EXPECT_EQ(t.sender, "----------");
  EXPECT_EQ(t.text, "loud");
}

TEST_F(Chat, AFullListDropsItsOldestLine) {
  // The limit is 36 lines. Lines "0" to "36" are 37, so "0" is dropped and "1" is the oldest one
  // left.
  for (int i = 0; i < 37; ++i) Chat_Receive("Ann", 1, std::to_string(i).c_str(), 1, 0);
  EXPECT_EQ(Chat_LineCount(kChatMain), 36);
  EXPECT_EQ(Take(kChatMain).text, "1");
}

TEST_F(Chat, WithoutListsNothingIsFiledOrSent) {
  // TearDown shuts the chat down once more after this, so Chat_Shutdown has to stand being called
  // twice in a row.
  Chat_Shutdown();
  Chat_AddLine(kChatMain, 0, "a", "b");
  Chat_Receive("a", 1, "b", 1, 0);
  char text[] = "hi";
  Chat_Send(kChatRoom, text, nullptr, nullptr);
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);
  EXPECT_TRUE(gRoom.empty());
  EXPECT_EQ(Take(kChatMain).kind, -1);
}

TEST_F(Chat, SendsGoByKindAndEchoCutTo120) {
  cTQN_User pal(77, "Pal", nullptr, 0), bud(9, "Bud", nullptr, 0);
  Chat_SetWhisperPartner(&pal);
  // One character over the limit, so the cut to 120 shows both in what is sent and in the echo.
  // The text goes into a writable buffer with its own terminator.
  std::string long121(121, 'z');
  std::vector<char> text(long121.begin(), long121.end());
  text.push_back(0);

  // The partner is Pal, so a whisper to Bud is echoed in the main list. The one to Pal below is
  // echoed in the private list instead. Both travel through the room transport, addressed by
  // target id.
  Chat_Send(kChatWhisper, text.data(), &bud, nullptr);
  ASSERT_EQ(gRoom.size(), 1u);
  EXPECT_EQ(gRoom[0].text.size(), 120u);
  EXPECT_EQ(gRoom[0].targets, std::vector<int32_t>{9});
  Taken echo = Take(kChatMain);
  EXPECT_EQ(echo.text.size(), 120u);
  EXPECT_EQ(echo.sender, "Me");
  EXPECT_EQ(echo.value, 0u);

  char toPal[] = "psst";
  Chat_Send(kChatWhisper, toPal, &pal, nullptr);
  EXPECT_EQ(Take(kChatPrivate).text, "psst");

  char room[] = "all";
  Chat_Send(kChatRoom, room, nullptr, nullptr);
  EXPECT_EQ(gRoom.back().text, "all");
  EXPECT_TRUE(gRoom.back().targets.empty());
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);  // the room sends it back

  // Both kinds go out through the direct transport, but only the buddy line leaves an echo, which
  // is why two sends give one line in the buddy list.
  char direct[] = "yo";
  Chat_Send(kChatBuddyLine, direct, &bud, nullptr);
  Chat_Send(kChatDirectQuiet, direct, &bud, nullptr);
  ASSERT_EQ(gDirect.size(), 2u);
  EXPECT_EQ(gDirect[0], std::make_pair(9u, std::string("yo")));
  EXPECT_EQ(Chat_LineCount(kChatBuddy), 1);

  char whisper[] = "lost";
  Chat_Send(kChatWhisper, whisper, nullptr, nullptr);  // a whisper needs its target
  // The three are the two whispers and the room line; the whisper without a target added nothing.
  EXPECT_EQ(gRoom.size(), 3u);
}

TEST_F(Chat, LocateResultSendsOrDropsThePendingLinesOfThatName) {
  cTQN_User found(31, "Ray", nullptr, 0);
  // Stored in lower case to show that names are matched without regard to case: the result for
  // "Ray" releases this line too. Released lines go out in the order they were queued, and Kim's
  // line stays where it is.
  Chat_AddLine(kChatPending, 4, "ray", "first");
  Chat_AddLine(kChatPending, 4, "Kim", "other");
  Chat_AddLine(kChatPending, 4, "Ray", "second");
  Chat_LocateResult(0, "Ray", &found, 1);
  ASSERT_EQ(gDirect.size(), 2u);
  EXPECT_EQ(gDirect[0].second, "first");
  EXPECT_EQ(gDirect[1].second, "second");
  EXPECT_EQ(Chat_LineCount(kChatPending), 1);
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);  // found online: no notice

  // Not found: the pending line is dropped without being sent, and a notice starting with the name
  // takes its place in the main list.
  Chat_LocateResult(1, "Kim", nullptr, 0);
  EXPECT_EQ(Chat_LineCount(kChatPending), 0);
  EXPECT_EQ(gDirect.size(), 2u);
  Taken notice = Take(kChatMain);
  EXPECT_EQ(notice.kind, kChatNotice);
  EXPECT_EQ(notice.text.rfind("Kim : ", 0), 0u);
}

TEST_F(Chat, ChannelTablesMapBothWays) {
  // An index whose text id is 0 cannot be mapped back, so 0 is expected for it. Outside 0 to 20
  // the text id is 0 as well.
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(Chat_ChannelIndex(Chat_ChannelTextId(i)), Chat_ChannelTextId(i) ? i : 0);
  EXPECT_EQ(Chat_ChannelTextId(21), 0);
  EXPECT_EQ(Chat_ChannelTextId(-1), 0);
}

// ---- The word filter ----

uint32_t Fixed() { return 0; }  // always "#"

// Chat's fixture with a fixed random source, so that masked text can be compared exactly. A test
// that needs other symbols sets its own source afterwards.
class Filter : public Chat {
 protected:
  void SetUp() override {
    Chat::SetUp();
    ChatFilter_SetRandom(Fixed);
    ASSERT_EQ(ChatFilter_Words()->Count(), 0);
  }
  // The filter writes into the buffer it is given, so the text is copied first and literals can be
  // passed in.
  std::string Mask(const char* text) {
    std::string s = text;
    ChatFilter_Filter(s.data());
    return s;
  }
};

TEST_F(Filter, SpellingsOfAListedWordAreMasked) {
  ASSERT_EQ(ChatFilter_AddWord("bad"), 1);
  EXPECT_EQ(ChatFilter_AddWord("bad"), 0);
  // Only the characters that spell the word are replaced; dots and spaces between them stay, so
  // "b.a.d!" becomes "#.#.#!". Case does not matter, and "@" reads as "a".
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"b4d", "b4d"},  // 4 stands for no letter
      {"so b@d", "so ###"},
      {"b.a.d!", "#.#.#!"},
      {"b a d", "# # #"},
      {"BAD", "###"},
      {"not here", "not here"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mask(c.in), c.out) << c.in;
  std::string s = "b4d";
  // The return value is 0 when nothing was masked.
  EXPECT_EQ(ChatFilter_Filter(s.data()), 0);
}

TEST_F(Filter, EveryMaskSymbolIsOneOfTheSeven) {
  ChatFilter_SetRandom(nullptr);
  ChatFilter_AddWord("bad");
  const std::string masked = Mask("bad bad bad bad bad");
  // The leading space in the search string is no mask symbol: it allows for the gaps between the
  // words, which are left as they are.
  for (char c : masked) EXPECT_NE(std::string(" #*!&()%").find(c), std::string::npos) << masked;
}

TEST_F(Filter, TwoWordsAreMaskedInTwoPasses) {
  ChatFilter_AddWord("bad");
  ChatFilter_AddWord("ugly");
  EXPECT_EQ(Mask("ugly and bad"), "#### and ###");
}

TEST_F(Filter, ALoneIWordEndsEvenThoughAMaskSymbolReadsAsI) {
  // The "i" of "hi" becomes "!", which matches the listed word again. A filter that repeated until
  // nothing matched would never return here.
  ChatFilter_SetRandom([]() -> uint32_t { return 2; });  // always "!", which reads as "i"
  ChatFilter_AddWord("i");
  EXPECT_EQ(Mask("hi"), "h!");
}

TEST_F(Filter, The501stWordPushesOutTheFirst) {
  char word[16];
  // The loop adds 501 words, "word000" to "word500", to a list that holds 500. Only the oldest is
  // lost, so "word000" passes unmasked while "word001" and the newest are still caught.
  for (int i = 0; i <= 500; ++i) {
    std::snprintf(word, sizeof word, "word%03d", i);
    ASSERT_EQ(ChatFilter_AddWord(word), 1);
  }
  EXPECT_EQ(ChatFilter_Words()->Count(), 500);
  EXPECT_EQ(Mask("word000"), "word000");
  EXPECT_EQ(Mask("word001"), "#######");
  EXPECT_EQ(Mask("word500"), "#######");
}

TEST_F(Filter, LongWordsAreRefused) {
  EXPECT_EQ(ChatFilter_AddWord("abcdefghijklmnopqrst"), 1);   // 20
  EXPECT_EQ(ChatFilter_AddWord("abcdefghijklmnopqrstu"), 0);  // 21
  // This is 39 characters long but holds only 20 letters, so the limit applies to what remains
  // once the spaces are gone.
  EXPECT_EQ(ChatFilter_AddWord("a b c d e f g h i j k l m n o p q r s t"), 1);  // spaces drop out
  EXPECT_EQ(ChatFilter_AddWord(nullptr), 0);
  EXPECT_EQ(ChatFilter_AddWord(""), 0);
}

TEST_F(Filter, PasswordRules) {
  // With no password set, every candidate passes, even null. Once one is set, null fails and the
  // comparison is case-sensitive. Setting null removes it again.
  EXPECT_EQ(ChatFilter_CheckPassword(nullptr), 1);
  EXPECT_EQ(ChatFilter_CheckPassword("anything"), 1);
  ChatFilter_SetPassword("secret");
  EXPECT_EQ(ChatFilter_PasswordSet(), 1);
  EXPECT_EQ(ChatFilter_CheckPassword(nullptr), 0);
  EXPECT_EQ(ChatFilter_CheckPassword("Secret"), 0);
  EXPECT_EQ(ChatFilter_CheckPassword("secret"), 1);
  ChatFilter_SetPassword(nullptr);
  EXPECT_EQ(ChatFilter_CheckPassword(nullptr), 1);
}

TEST_F(Filter, TheFileKeepsPasswordFlagAndWordsAndNoPasswordInTheClear) {
  const std::string path = Scratch("caldrevo_filter_file");
  ChatFilter_SetPath(path.c_str());
  ChatFilter_AddWord("Bad");
  ChatFilter_AddWord("w0rd");
  ChatFilter_SetEnabled(1);
  ChatFilter_SetPassword("hunter2");
  ASSERT_EQ(ChatFilter_Save(), 1);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  // The layout is 16 bytes for the password, 8 for the flag (offset 16) and the word count (offset
  // 20), then the words. Each word takes one byte in front and its text plus one more: 5 bytes for
  // "Bad", 6 for "w0rd", 35 in all.
  ASSERT_EQ(bytes.size(), 16u + 8u + 1 + 4 + 1 + 5);
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(bytes[20], 2);

  // Password and flag are reset before loading, so the values checked below can only have come
  // from the file.
  ChatFilter_SetPassword(nullptr);
  ChatFilter_SetEnabled(0);
  ChatFilter_Load();
  EXPECT_EQ(ChatFilter_Enabled(), 1);
  EXPECT_EQ(ChatFilter_CheckPassword("hunter2"), 1);
  EXPECT_EQ(ChatFilter_CheckPassword("hunter3"), 0);
  EXPECT_EQ(ChatFilter_Words()->Count(), 2);
  // The listed word is "w0rd", yet plain "word" is caught: a "0" in a listed word reads as "o".
  EXPECT_EQ(Mask("word"), "####");

  // Cut inside the second word: the first stays.
  std::ofstream(path, std::ios::binary) << bytes.substr(0, 16 + 8 + 1 + 4 + 2);
  // The 31 bytes kept are the 24-byte header, the 5 bytes of "Bad" and 2 bytes of the next word. A
  // count of 1 also shows that loading replaces the list in memory and does not add to it.
  ChatFilter_Load();
  EXPECT_EQ(ChatFilter_Words()->Count(), 1);
  EXPECT_EQ(ChatFilter_PasswordSet(), 1);
  // Cut inside the password: nothing read.
  std::ofstream(path, std::ios::binary) << bytes.substr(0, 10);
  // Ten bytes do not fill the 16-byte password. The load still clears the password and words held
  // from before, so a broken file leaves the filter empty.
  ChatFilter_Load();
  EXPECT_EQ(ChatFilter_PasswordSet(), 0);
  EXPECT_EQ(ChatFilter_Words()->Count(), 0);
  std::remove(path.c_str());
}

TEST_F(Filter, TheWorkerMasksReceivedLinesWhileEnabled) {
  ASSERT_EQ(ChatFilter_Running(), 1);
  ChatFilter_AddWord("bad");
  ChatFilter_SetEnabled(1);
  for (int i = 0; i < 50; ++i) Chat_Receive("Ann", 1, "so bad", 1, 0);
  // Masking happens on the filter's worker, so the lines reach the list some time after
  // Chat_Receive returns. Without the drain, the count and text below would depend on timing. Of
  // the 50 lines, the list keeps its usual 36.
  ChatFilter_Drain();
  EXPECT_EQ(Chat_LineCount(kChatMain), 36);
  EXPECT_EQ(Take(kChatMain).text, "so ###");
}

// ---- Direct chat ----

class DirectChat : public ::testing::Test {
 protected:
  // The ids the tests talk to must be in the user list, because sending to an unlisted id is
  // refused.
  void SetUp() override {
    for (uint32_t id : {10u, 20u, 30u}) lobby.userList.AddOrUpdate(cTQN_User(id, "u", nullptr, 0));
    Online_SetLobby(&lobby);
  }
  // The lobby is a member of the fixture and dies with it, so the global pointer is cleared first.
  void TearDown() override { Online_SetLobby(nullptr); }
  // Builds a frame with a 12-byte header: the byte 97, a 4-byte mark at offset 1, the subtype at
  // 5, the request number at 9 and a 2-byte payload length at 10. The payload follows without a
  // terminator. The fields are not aligned, hence memcpy.
  static std::vector<uint8_t> Frame(int32_t subtype, uint8_t number, const char* payload = "", uint32_t mark = 0) {
    std::vector<uint8_t> f(12, 0);
    f[0] = 97;
    std::memcpy(&f[1], &mark, 4);
    std::memcpy(&f[5], &subtype, 4);
    f[9] = number;
    const uint16_t n = static_cast<uint16_t>(std::strlen(payload));
    std::memcpy(&f[10], &n, 2);
    f.insert(f.end(), payload, payload + n);
    return f;
  }
  void In(uint32_t from, int32_t subtype, uint8_t number, const char* payload = "") {
    auto f = Frame(subtype, number, payload);
    chat().OnFrame(from, "Them", f.data(), f.size());
  }
  DirectChatSession Session() {
    DirectChatSession s{};
    chat().GetSession(&s);
    return s;
  }
  cTQN_DirectChat& chat() { return lobby.directChat; }
  cTQN_PrimaryLobbyServer lobby;
};

TEST_F(DirectChat, RequestAcceptAndEnd) {
  // This side asks, the other accepts, this side ends.
  EXPECT_EQ(chat().Send(10, kDirectRequest, 1, "Ten", nullptr, 0), 1);
  EXPECT_EQ(Session().state, kDirectRequesting);
  In(10, kDirectAccept, 1);
  EXPECT_EQ(Session().state, kDirectConnected);
  EXPECT_EQ(chat().Send(10, kDirectEnd, 1, nullptr, nullptr, 0), 1);
  EXPECT_EQ(Session().active, 0);

  // The other asks, this side takes it and accepts; the other ends.
  In(20, kDirectRequest, 5, "hi");
  DirectChatRequest r{};
  // The request waiting has number 5. Asking for 4 finds nothing and leaves it in place for the
  // next call, and taking it moves the session to accepting.
  EXPECT_EQ(chat().TakeIncoming(4, &r), 0);
  ASSERT_EQ(chat().TakeIncoming(5, &r), 1);
  EXPECT_EQ(r.senderId, 20u);
  EXPECT_EQ(r.length, 2);
  EXPECT_EQ(Session().state, kDirectAccepting);
  EXPECT_EQ(chat().Send(20, kDirectAccept, 5, nullptr, nullptr, 0), 1);
  EXPECT_EQ(Session().state, kDirectConnected);
  // An end from the other side leaves the state at ended, whereas ending it from this side, above,
  // makes the session inactive.
  In(20, kDirectEnd, 5);
  EXPECT_EQ(Session().state, kDirectEnded);
}

TEST_F(DirectChat, BusyAnswersLeaveTheStateAlone) {
  In(20, kDirectRequest, 5);
  In(30, kDirectRequest, 6);  // a second request while one is pending: busy, the first stays
  DirectChatRequest r{};
  // Peeking does not remove the request, unlike TakeIncoming, so the same one can be looked at
  // again below.
  ASSERT_EQ(chat().PeekIncoming(&r, 5), 1);
  EXPECT_EQ(r.senderId, 20u);
  EXPECT_EQ(chat().PeekIncoming(&r, 6), 0);

  // Ending towards a pending requester only drops the request.
  EXPECT_EQ(chat().Send(20, kDirectEnd, 5, nullptr, nullptr, 0), 1);
  EXPECT_EQ(chat().PeekIncoming(&r, 5), 0);

  // A third player's request during a conversation changes nothing here.
  chat().Send(10, kDirectRequest, 1, "Ten", nullptr, 0);
  In(10, kDirectAccept, 1);
  In(30, kDirectRequest, 7);
  DirectChatSession s = Session();
  EXPECT_EQ(s.partnerId, 10u);
  EXPECT_EQ(s.state, kDirectConnected);
  EXPECT_EQ(chat().PeekIncoming(&r, 7), 0);
}

TEST_F(DirectChat, StrangeFramesChangeNothing) {
  // A nonzero mark is enough to have the frame ignored. The next frame is cut to 11 bytes, one
  // short of the header. Both carry number 3, so a single peek covers the two.
  auto marked = Frame(kDirectRequest, 3, "", 1);
  chat().OnFrame(20, "x", marked.data(), marked.size());
  auto shortFrame = Frame(kDirectRequest, 3);
  chat().OnFrame(20, "x", shortFrame.data(), 11);
  // A length beyond the bytes that arrived keeps only what arrived.
  auto lying = Frame(kDirectRequest, 4, "abc");
  // The bytes FF 03 claim 1023 bytes of payload where only 3 follow.
  lying[10] = 0xFF;
  lying[11] = 0x03;
  DirectChatRequest r{};
  EXPECT_EQ(chat().PeekIncoming(&r, 3), 0);
  chat().OnFrame(20, "x", lying.data(), lying.size());
  ASSERT_EQ(chat().PeekIncoming(&r, 4), 1);
  EXPECT_EQ(r.length, 3);
  // Subtype 8 only from staff ids.
  In(30, kDirectStaffRequest, 9);
  EXPECT_EQ(chat().PeekIncoming(&r, 9), 0);
}

TEST_F(DirectChat, APartnerGoneFromTheLobbyEndsAsGone) {
  chat().Send(10, kDirectRequest, 1, "Ten", nullptr, 0);
  EXPECT_EQ(Session().state, kDirectRequesting);
  // No frame arrives to report this: the session is found to be gone by the next look at it,
  // because its partner is no longer in the lobby's user list.
  lobby.userList.RemoveUser(10);
  EXPECT_EQ(Session().state, kDirectGone);
  // Nobody listed gets nothing sent.
  EXPECT_EQ(chat().Send(99, kDirectRequest, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(chat().Send(0, kDirectRequest, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(chat().SendText(10, "x", 1025), 0);
}

}  // namespace
