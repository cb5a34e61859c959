// The race packet layer against an in-process game-server double: lengths and layouts of what
// it sends, pieces and their reassembly, dispatch rules, the connection list's slots and host.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "online/chat.h"
#include "race/packet.h"
#include "race/simcom.h"
#include "shell/gmesetup.h"
#include "netdouble.h"

namespace {

using racetest::NetScope;
using racetest::SentPacket;

// Keeps its own copy of the bytes, so a test can compare them after Packet_Dispatch has returned.
struct Delivered {
  uint32_t sender;
  std::vector<uint8_t> bytes;
};
// Global because the handler gets no context argument to carry it. SetUp empties it before each
// test, and the tests that loop over cases empty it again at the end of a round.
std::vector<Delivered> gDelivered;
// Records the id of the node that dispatch passes in, not one read from the bytes; the reassembly
// tests rely on that to tell whose message was completed.
void Capture(tConnQNode* sender, const uint8_t* bytes, int length) {
  gDelivered.push_back({sender->userId, std::vector<uint8_t>(bytes, bytes + length)});
}

// Builds a message whose bytes show where they belong: each is 7 more than the one before, modulo
// 256. A piece carries 236 bytes, so the same place one piece later differs by 236 * 7 mod 256 =
// 116, and swapped pieces cannot compare equal. The first byte is overwritten with the type, so
// length must be at least 1.
std::vector<uint8_t> Message(int length, uint8_t type) {
  std::vector<uint8_t> m(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  m[0] = type;
  return m;
}

// Every test starts as local user 17 with an online game open and an empty connection list; the
// NetScope member sets that up before SetUp runs and undoes it, handlers included, when the
// fixture goes.
class Packets : public ::testing::Test {
 protected:
  void SetUp() override {
    gDelivered.clear();
    Packet_SetHandler(PKT_LOADING, Capture);
  }
  // Feeds the packet in on the test's own thread. The sender is given beside the bytes, as the
  // transport would know it, so a test can let it differ from an id inside them.
  void Deliver(uint32_t from, const std::vector<uint8_t>& bytes) {
    Packet_Dispatch(from, bytes.data(), static_cast<int>(bytes.size()));
  }
  NetScope net{17};
};

// A slot is the rank of the id in ascending order, so 17, 300, 900 give 0, 1, 2 whatever the join
// order and whoever is local; only localIndex differs between clients. The inner scope takes the
// place of the fixture's server for each round.
TEST_F(Packets, SlotsFollowUnsignedUserIdsOnEveryClient) {
  for (uint32_t local : {900u, 17u, 300u}) {
    NetScope scope(local);
    scope.Peers({900, 17, 300});
    EXPECT_EQ(gConnQ.GetUserSlot(900), 2);
    EXPECT_EQ(gConnQ.GetUserSlot(17), 0);
    EXPECT_EQ(gConnQ.GetUserSlot(300), 1);
    EXPECT_EQ(gConnQ.localIndex.load(), local == 17 ? 0 : local == 300 ? 1 : 2);
    EXPECT_EQ(gConnQ.FindSlotOfUser(300), 1);
    EXPECT_EQ(gConnQ.GetNodeSlot(2), 2);
    EXPECT_EQ(gConnQ.GetNodeSlot(3), -1);
  }
  // Ids above 2^31 sort after smaller ones; a seventh peer gets no slot.
  NetScope scope(17);
  // Sorted, these are 5, 6, 7, 8, 9, 17, 0x80000000, so 17 gets the sixth and last slot, 5.
  // Compared as signed, the largest id would be negative, come first and push 17 out.
  scope.Peers({0x80000000u, 5, 6, 7, 8, 9, 17});
  EXPECT_EQ(gConnQ.GetUserSlot(5), 0);
  EXPECT_EQ(gConnQ.GetUserSlot(17), 5);
  EXPECT_EQ(gConnQ.GetUserSlot(0x80000000u), -1);
  EXPECT_EQ(gConnQ.IsSlotActive(5), 1);
  EXPECT_EQ(gConnQ.IsSlotActive(6), 0);
}

TEST_F(Packets, JoinsSayHelloAndDeparturesLeaveOrRemoveTheNode) {
  net.server.Join(17);
  net.server.Join(40);
  EXPECT_EQ(Packet_PollJoins(), 1);
  const std::vector<SentPacket> sent = net.server.Take();
  // One hello for each join, the local user's own included.
  ASSERT_EQ(sent.size(), 2u);
  for (const SentPacket& p : sent) {
    EXPECT_EQ(p.bytes, std::vector<uint8_t>{PKT_HELLO});
    EXPECT_EQ(p.channel, 0);
  }
  EXPECT_EQ(sent[1].target, 40u);
  net.server.Join(40);
  EXPECT_EQ(Packet_PollJoins(), 0) << "a listed user is not added twice";

  // During a barrier a departure keeps the node, inactive; the lobby's poll removes it.
  net.server.Leave(40);
  EXPECT_EQ(gConnQ.MarkDeparted(), 1);
  EXPECT_EQ(gConnQ.Count(), 2);
  EXPECT_EQ(gConnQ.IsUserActive(40), 0);
  net.server.Leave(40);
  Packet_PollJoins();
  EXPECT_EQ(gConnQ.Count(), 1);

  gPacketState = 0;
  net.server.Join(50);
  EXPECT_EQ(Packet_PollJoins(), 0) << "joins are taken only while an online game is open";
}

// Id 0 asks about the local user. Each change of the room's master is followed by a poll, with no
// join queued, before the question is put again.
TEST_F(Packets, TheHostIsTheRoomsMasterAndNoneIsKnownAtFirst) {
  EXPECT_EQ(Packet_IsHost(0), 0);
  net.Peers({17, 40});
  net.room.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = 17; });
  Packet_PollJoins();
  EXPECT_EQ(Packet_IsHost(0), 1);
  EXPECT_EQ(Packet_IsHost(40), 0);
  net.room.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = 40; });
  Packet_PollJoins();
  EXPECT_EQ(Packet_IsHost(0), 0);
  EXPECT_EQ(Packet_IsHost(40), 1);
}

TEST_F(Packets, SendsSayWhenNothingWentAndAFailureGivesTheLayerUp) {
  net.Peers({17, 40});
  const uint8_t hello = PKT_HELLO;
  EXPECT_EQ(Packet_Send(nullptr, &hello, 1, 0), 0);
  // Peer 40 is still listed; what is refused is the zeroed node passed in, so the send goes by the
  // state of the node it is given and not only by its id.
  tConnQNode gone{};
  gone.userId = 40;
  EXPECT_EQ(Packet_Send(&gone, &hello, 1, 0), kPacketNotSent) << "a departed peer";
  // A missing connection refuses the send without giving the layer up: the next send still reaches
  // the server and returns its -3.
  net.server.connected = 0;
  EXPECT_EQ(Packet_Send(nullptr, &hello, 1, 0), kPacketNotSent);
  net.server.connected = 1;
  net.server.result = -3;
  EXPECT_EQ(Packet_Send(nullptr, &hello, 1, 1), -3);
  EXPECT_TRUE(gPacketDisabled);
  EXPECT_EQ(net.server.connected.load(), 0) << "the game server is disconnected";
  // The connection and the server's answer are put right again, so only the disabled flag can stop
  // the next send. Take drops the failed send, which the double recorded before answering.
  net.server.connected = 1;
  net.server.result = 0;
  net.server.Take();
  EXPECT_EQ(Packet_Send(nullptr, &hello, 1, 0), kPacketNotSent);
  EXPECT_TRUE(net.server.Take().empty());
}

// A piece is a 16-byte header and 236 bytes of message. Up to 249 bytes go whole; beyond that the
// count is rounded up: 472 = 2 * 236 takes two pieces, 473 takes three, 2047 takes nine.
TEST_F(Packets, LargeMessagesGoWholeOrInPiecesOf252) {
  struct Case {
    int length;
    int pieces;  // 0: whole
  };
  for (Case c : {Case{249, 0}, Case{250, 2}, Case{472, 2}, Case{473, 3}, Case{1900, 9}, Case{2047, 9}}) {
    const std::vector<uint8_t> m = Message(c.length, PKT_LOADING);
    ASSERT_EQ(Packet_SendLarge(nullptr, m.data(), c.length), 0);
    const std::vector<SentPacket> sent = net.server.Take();
    if (!c.pieces) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].bytes, m);
      continue;
    }
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.pieces)) << c.length;
    for (int i = 0; i < c.pieces; ++i) {
      const std::vector<uint8_t>& p = sent[static_cast<size_t>(i)].bytes;
      ASSERT_EQ(p.size(), 252u);
      EXPECT_EQ(p[0], PKT_PIECE);
      EXPECT_EQ(p[1], PKT_LOADING);
      EXPECT_EQ(p[2], c.pieces);
      EXPECT_EQ(p[3], i);
      EXPECT_EQ(PacketGet32(p.data() + 4), 17u);
      EXPECT_EQ(PacketGet16(p.data() + 8), c.length);
      EXPECT_EQ(PacketGet32(p.data() + 12), PacketGet32(sent[0].bytes.data() + 12)) << "one stamp";
      EXPECT_EQ(sent[static_cast<size_t>(i)].channel, 0);
      // The last piece is padded with zeros to full size: of 250 bytes, piece 1 carries 14 and
      // then 222 zeros. The total length in the header tells the receiver where to stop.
      for (int k = 0; k < 236; ++k) {
        const int at = i * 236 + k;
        EXPECT_EQ(p[static_cast<size_t>(16 + k)], at < c.length ? m[static_cast<size_t>(at)] : 0)
            << c.length << " piece " << i << " byte " << k;
      }
    }
  }
  // One byte past the limit sends nothing at all and, unlike a missing connection, disables the
  // layer.
  const std::vector<uint8_t> m = Message(2048, PKT_LOADING);
  EXPECT_EQ(Packet_SendLarge(nullptr, m.data(), 2048), kPacketNotSent);
  EXPECT_TRUE(gPacketDisabled);
  EXPECT_TRUE(net.server.Take().empty());
}

TEST_F(Packets, PiecesReassembleInAnyOrderOnceEach) {
  net.Peers({17, 40});
  // 1888 is exactly eight full pieces, and 1889 puts a single byte in a ninth.
  for (int length : {250, 1888, 1889, 2047}) {
    const std::vector<uint8_t> m = Message(length, PKT_LOADING);
    Packet_SendLarge(nullptr, m.data(), length);
    std::vector<SentPacket> pieces = net.server.Take();
    std::reverse(pieces.begin(), pieces.end());
    // The last piece repeated: a repeat neither counts twice nor completes the message early.
    Deliver(40, pieces[0].bytes);
    // Starts at 0 again, so the piece just delivered goes in twice. For 250 bytes the order is
    // piece 1, piece 1, piece 0, and only the last may deliver.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_TRUE(gDelivered.empty()) << length;
      Deliver(40, pieces[i].bytes);
    }
    EXPECT_TRUE(gDelivered.empty()) << length;
    Deliver(40, pieces.back().bytes);
    ASSERT_EQ(gDelivered.size(), 1u) << length;
    EXPECT_EQ(gDelivered[0].bytes, m);
    EXPECT_EQ(gDelivered[0].sender, 40u);
    gDelivered.clear();
  }
}

TEST_F(Packets, ReassemblyIsKeyedOnTheSenderAndStampAndHasSixEntries) {
  net.Peers({17, 40, 41});
  const std::vector<uint8_t> m = Message(300, PKT_LOADING);
  std::vector<std::vector<SentPacket>> messages;
  for (int i = 0; i < 7; ++i) {
    Packet_SendLarge(nullptr, m.data(), 300);
    std::vector<SentPacket> pieces = net.server.Take();
    // Messages sent in quick succession could carry the same stamp, which would merge them into
    // one entry; both pieces of a message get the same new one.
    for (SentPacket& p : pieces) PacketPut32(p.bytes.data() + 12, 1000u + i);  // distinct stamps
    messages.push_back(pieces);
  }
  // A piece from 41 that names 40 inside is 41's: it does not complete 40's message.
  Deliver(40, messages[0][0].bytes);
  Deliver(41, messages[0][1].bytes);
  EXPECT_TRUE(gDelivered.empty());
  // Six messages open at once (the one of 40 and five of 41); the seventh is dropped.
  for (int i = 1; i < 6; ++i) Deliver(41, messages[static_cast<size_t>(i)][0].bytes);
  // No entry is free by now, so neither half of this message is kept and the pair delivers
  // nothing. The message of 40, opened first, still has its entry and completes below.
  Deliver(41, messages[6][0].bytes);
  Deliver(41, messages[6][1].bytes);
  EXPECT_TRUE(gDelivered.empty());
  Deliver(40, messages[0][1].bytes);
  ASSERT_EQ(gDelivered.size(), 1u);
  EXPECT_EQ(gDelivered[0].sender, 40u);
}

TEST_F(Packets, BadPiecesAreDropped) {
  net.Peers({17, 40});
  const std::vector<uint8_t> m = Message(300, PKT_LOADING);
  Packet_SendLarge(nullptr, m.data(), 300);
  const std::vector<SentPacket> good = net.server.Take();
  struct Case {
    const char* what;
    int offset;
    int value;  // -1: truncate to 15 bytes
  };
  // The good message has two pieces, so index 2 is the first one out of range; the other values
  // lie just outside what a header may hold.
  for (Case c : {Case{"short", 0, -1}, Case{"index past count", 3, 2}, Case{"ten pieces", 2, 10},
                 Case{"total past 2047", 8, 2048}, Case{"zero pieces", 2, 0}, Case{"piece in piece", 1, PKT_PIECE},
                 Case{"type past 10", 1, 11}}) {
    // Every round reuses the same sender and stamp, so leftovers of one case could complete the
    // next. The reset empties the list, hence the state and peers again; the handler from SetUp
    // stays in place.
    Packet_Reset(1);
    gPacketState = 3;
    net.Peers({17, 40});
    std::vector<uint8_t> bad = good[0].bytes;
    // One byte short of the 16-byte header.
    if (c.value < 0) bad.resize(15);
    else if (c.offset == 8) PacketPut16(bad.data() + 8, static_cast<uint32_t>(c.value));
    else bad[static_cast<size_t>(c.offset)] = static_cast<uint8_t>(c.value);
    Deliver(40, bad);
    Deliver(40, good[1].bytes);
    Deliver(40, good[0].bytes);
    // The bad piece took no entry and counted for nothing: the good pair completes once.
    EXPECT_EQ(gDelivered.size(), 1u) << c.what;
    gDelivered.clear();
  }
}

// Peer 40 is not listed yet, so its loading packet is dropped, while its hello is noted in
// gPacketHello. Once it is listed the same loading packet is delivered, and disabling the layer
// stops it again.
TEST_F(Packets, AnEarlyHelloIsTakenOtherEarlyTypesAreNot) {
  std::vector<uint8_t> loading = Message(kPktLoadingSize, PKT_LOADING);
  Deliver(40, loading);
  EXPECT_TRUE(gDelivered.empty());
  Deliver(40, {PKT_HELLO});
  EXPECT_TRUE(gPacketHello);
  net.Peers({17, 40});
  Deliver(40, loading);
  EXPECT_EQ(gDelivered.size(), 1u);
  Deliver(40, {11});
  Deliver(40, {255});
  Deliver(40, {});
  gPacketDisabled = 1;
  Deliver(40, loading);
  EXPECT_EQ(gDelivered.size(), 1u);
}

TEST_F(Packets, StageAnnouncementsAndConfirmations) {
  net.Peers({17, 40});
  auto stage = [](int value) {
    std::vector<uint8_t> p(8, 0);
    p[0] = PKT_STAGE;
    PacketPut32(p.data() + 4, static_cast<uint32_t>(value));
    return p;
  };
  Deliver(40, stage(6));
  EXPECT_EQ(Packet_GetPeerStage(40), 6);
  Deliver(40, stage(15));
  EXPECT_EQ(Packet_GetPeerStage(40), 6) << "a confirmation never sets the stage";
  tConnQNode node;
  ASSERT_TRUE(gConnQ.GetNode(40, &node));
  EXPECT_EQ(node.confirmed, 1);
  // Values outside 1 to 15 are ignored; -1 arrives as a large unsigned number.
  for (int bad : {0, 16, -1}) Deliver(40, stage(bad));
  Deliver(99, stage(9));  // not listed
  Deliver(0, stage(9));
  std::vector<uint8_t> shortStage = stage(9);
  // One byte short, which cuts into the value at bytes 4 to 7.
  shortStage.resize(7);
  Deliver(40, shortStage);
  EXPECT_EQ(Packet_GetPeerStage(40), 6);
  EXPECT_EQ(Packet_GetPeerStage(99), 0);
}

TEST_F(Packets, TheBarrierPassesOnceEveryActivePeerReachedAndConfirmed) {
  net.Peers({17, 40, 41});
  // The peers answer from the delivery side while the barrier waits.
  class Answering final : public cAbortCheck {
   public:
    // The barrier calls this while it waits, so it doubles as the peer's side. Poll 2 delivers
    // stage 5, which ends the first phase; poll 4 delivers the confirmation, 15, which ends the
    // second. Other polls send nothing, and past 100 the wait is aborted so that a failure cannot
    // hang the test.
    int Check() override {
      ++polls;
      std::vector<uint8_t> p(8, 0);
      p[0] = PKT_STAGE;
      PacketPut32(p.data() + 4, polls == 2 ? 5u : 15u);
      if (polls == 2 || polls == 4) Packet_Dispatch(40, p.data(), 8);
      return polls > 100;
    }
    int polls = 0;
  } answering;
  net.server.Leave(41);  // 41 leaves during the wait: it is not waited for
  EXPECT_EQ(Packet_WaitStage(5, &answering), 1);
  EXPECT_EQ(answering.polls, 4);
  const std::vector<SentPacket> sent = net.server.Take();
  // One announcement and one confirmation: four polls are too few for a repeat.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(PacketGet32(sent[0].bytes.data() + 4), 5u);
  EXPECT_EQ(PacketGet32(sent[1].bytes.data() + 4), 15u);
  EXPECT_EQ(Packet_GetPeerStage(17), 5) << "the local node takes its own stage";

  // An aborted first phase gives the layer up; without an open game a wait fails at once.
  class Abort final : public cAbortCheck {
   public:
    int Check() override { return 1; }
  } abort;
  EXPECT_EQ(Packet_WaitStage(7, &abort), 0);
  EXPECT_TRUE(gPacketDisabled);
  EXPECT_EQ(Packet_WaitStage(7, nullptr), 0);
}

// Barrier messages travel as datagrams, and one may be lost. The barrier repeats its own until it
// passes: a peer that missed the first of them hears a later one and answers.
TEST_F(Packets, TheBarrierRepeatsItsMessagesUntilItPasses) {
  // With 5 lost, peer 40 has still announced its own stage, so the first phase has nothing left to
  // wait for; the announcement must go on being repeated while the confirmation is awaited. Each
  // round starts from a fresh layer, as the one before left its stages and confirmations behind.
  for (const uint32_t lost : {5u, static_cast<uint32_t>(PKT_STAGE_CONFIRM)}) {
    SCOPED_TRACE(lost == 5u ? "the stage announcement lost" : "the confirmation lost");
    Packet_Reset(1);
    gPacketState = 3;
    net.Peers({17, 40});
    // Peer 40 announces its stage at once; it gives what answers the lost message (its own
    // confirmation, which needs our announcement first) only once a repeat of it reached it.
    class Peer final : public cAbortCheck {
     public:
      Peer(racetest::RecordingServer& server, uint32_t lost) : server_(server), lost_(lost) {}
      // The server's record is not drained during the wait, so heard is the total so far: the
      // first copy counts as lost, and the second is the repeat that got through.
      int Check() override {
        int heard = 0;
        {
          // The lock ends with this block, before Send dispatches: the mutex is not recursive, and
          // anything the packet layer sent in answer would lock it again in Record.
          std::lock_guard<std::mutex> lock(server_.mutex);
          for (const SentPacket& p : server_.sent)
            if (p.bytes.size() >= 8 && p.bytes[0] == PKT_STAGE && PacketGet32(p.bytes.data() + 4) == lost_) ++heard;
        }
        if (!announced_) Send(5), announced_ = true;
        if (heard >= 2 && !confirmed_) Send(PKT_STAGE_CONFIRM), confirmed_ = true;
        return std::chrono::steady_clock::now() > giveUp_;
      }
      bool confirmed_ = false;

     private:
      void Send(uint32_t value) {
        std::vector<uint8_t> p(8, 0);
        p[0] = PKT_STAGE;
        PacketPut32(p.data() + 4, value);
        Packet_Dispatch(40, p.data(), 8);
      }
      racetest::RecordingServer& server_;
      const uint32_t lost_;
      bool announced_ = false;
      // A time limit and not a poll count, since how many polls pass before a repeat is not fixed.
      // It ends the wait if no repeat ever comes.
      const std::chrono::steady_clock::time_point giveUp_ =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
    } peer(net.server, lost);
    EXPECT_EQ(Packet_WaitStage(5, &peer), 1);
    EXPECT_TRUE(peer.confirmed_) << "the barrier gave up before a repeat went";
    EXPECT_FALSE(gPacketDisabled);
    // Once passed, it sends nothing more.
    net.server.Take();
    // Leaves time for a late repeat to show itself in the record emptied just before.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(net.server.Take().empty());
  }
}

TEST_F(Packets, ShutdownClearsTheOnlineRaceFlag) {
  GmeSetup_Set32(kRsOnlineRace, 1);
  net.Peers({17, 40});
  Packet_Shutdown();
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 0u);
  EXPECT_EQ(gConnQ.Count(), 0);
  EXPECT_EQ(gPacketState.load(), 0);
  // The chat's lists go with the shutdown and come back with the next begin.
  Chat_AddLine(kChatMain, 0, "a", "b");
  // A line added while the chat is shut down is dropped.
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);
  Packet_Begin();
  Chat_AddLine(kChatMain, 0, "a", "b");
  EXPECT_EQ(Chat_LineCount(kChatMain), 1);
  // Packet_Begin brought the chat's lists back, so the test takes them down again.
  Chat_Shutdown();
}

}  // namespace
