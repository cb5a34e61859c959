// Two client processes, each with its own database service and working copy, trade through the
// stand-in server on loopback: each side sees the other's actions as pushed events in the order
// the server sent them, and after the finish the parts have changed owner on the server and in
// both local databases (read back by Debian's sqlite3 program).
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "db_online/standin.h"
#include "support/paths.h"

namespace {

using namespace dbonline;

constexpr uint32_t kDemo = 5001;  // owns the Stinger GT in every working copy
constexpr uint32_t kVexa = 5002;
constexpr int kLineMs = 30000;

// One side of the trade: the trader program, driven line by line through its standard input.
class Trader {
 public:
  Trader(uint16_t port, uint32_t user, uint32_t persona, const char* name) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const std::string program = testsupport::BuildDir() + "/tests/db_online/trader";
    const std::string portText = std::to_string(port), userText = std::to_string(user),
                      personaText = std::to_string(persona);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(program.c_str(), program.c_str(), portText.c_str(), userText.c_str(), personaText.c_str(), name, nullptr);
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    const std::string first = Line();
    if (first.rfind("ready ", 0) == 0) workingCopy_ = first.substr(6);
    else start_ = first;
  }
  ~Trader() {
    if (to_ >= 0) {
      Send("quit");
      ::close(to_);
    }
    if (from_ >= 0) ::close(from_);
    if (pid_ <= 0) return;
    // The program ends on its own once its input closes; one that hangs is ended.
    for (int waited = 0; waited < kLineMs; waited += 10) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return !workingCopy_.empty(); }
  const std::string& startError() const { return start_; }
  const std::string& workingCopy() const { return workingCopy_; }

  // A command and its one-line answer; empty when none came in time.
  std::string Ask(const std::string& command) {
    Send(command);
    return Line();
  }
  // The code of a command answered "ok CODE ...".
  long Code(const std::string& command) {
    long code = -1;
    std::sscanf(Ask(command).c_str(), "ok %ld", &code);
    return code;
  }
  // Every pushed event so far, once there are `count`.
  std::vector<std::string> Pushes(size_t count) {
    std::istringstream in(Ask("pushes " + std::to_string(count)));
    std::vector<std::string> out;
    std::string word;
    in >> word;
    while (in >> word) out.push_back(word);
    return out;
  }

 private:
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    if (to_ >= 0 && ::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ::close(to_);
      to_ = -1;
    }
  }
  std::string Line() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLineMs);
    for (;;) {
      if (size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (from_ < 0 || left <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_, workingCopy_, start_;
};

class TwoClients : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start(env_.path("store.db"))); }
  testsupport::TempEnv env_;
  StandIn server_;
};

TEST_F(TwoClients, TradeThroughTheServer) {
  Trader demo(server_.port(), 12, kDemo, "Demo Driver");
  Trader vexa(server_.port(), 13, kVexa, "Vexa");
  ASSERT_TRUE(demo.ready()) << demo.startError();
  ASSERT_TRUE(vexa.ready()) << vexa.startError();
  ASSERT_NE(demo.workingCopy(), vexa.workingCopy());

  uint32_t trade = 0;
  long code = -1;
  ASSERT_EQ(std::sscanf(demo.Ask("ask " + std::to_string(kVexa)).c_str(), "ok %ld %u", &code, &trade), 2);
  ASSERT_EQ(code, DB_SUCCESS);
  const std::string t = std::to_string(trade);
  // Events of different ids leave the pushed queue grouped by id: before an action whose push
  // has another id than the last, the partner takes what came.
  ASSERT_EQ(vexa.Pushes(1), (std::vector<std::string>{"340/" + t + "/5001"}));
  ASSERT_EQ(vexa.Code("accept " + t), DB_SUCCESS);
  ASSERT_EQ(demo.Pushes(1), (std::vector<std::string>{"358/" + t + "/5002"}));

  // Offers and withdrawals from both sides, one after the other: each change sends the partner
  // the changer's whole offer (its parts with their part counts, its cash), never the changer.
  const std::vector<std::string> steps = {
      "demo add " + t + " 70003",  "demo add " + t + " 70005", "vexa cash " + t + " 2500",
      "demo remove " + t + " 70005", "vexa cash " + t + " 0",    "vexa cash " + t + " 1500"};
  for (const std::string& step : steps) {
    Trader& side = step.rfind("demo", 0) == 0 ? demo : vexa;
    EXPECT_EQ(side.Code(step.substr(5)), DB_SUCCESS) << step;
  }
  const std::string c = "352/" + t + "/";
  std::vector<std::string> seenByDemo = {"358/" + t + "/5002", c + "0/2500/", c + "0/0/", c + "0/1500/"},
                           seenByVexa = {"340/" + t + "/5001", c + "1/0/70003:0", c + "2/0/70003:0,70005:0",
                                         c + "1/0/70003:0"};
  EXPECT_EQ(demo.Pushes(seenByDemo.size()), seenByDemo);
  EXPECT_EQ(vexa.Pushes(seenByVexa.size()), seenByVexa);

  ASSERT_EQ(demo.Code("ready " + t + " 1"), DB_SUCCESS);
  seenByVexa.push_back("347/" + t + "/1");
  EXPECT_EQ(vexa.Pushes(seenByVexa.size()), seenByVexa);
  ASSERT_EQ(vexa.Code("ready " + t + " 1"), DB_SUCCESS);
  seenByDemo.push_back("347/" + t + "/1");
  EXPECT_EQ(demo.Pushes(seenByDemo.size()), seenByDemo);
  ASSERT_EQ(demo.Code("finish " + t), DB_SUCCESS);
  seenByVexa.push_back("360/" + t + "/5001");
  EXPECT_EQ(vexa.Pushes(seenByVexa.size()), seenByVexa);

  // The server's store: the engine with everything on it is Vexa's, off the car; the cash moved.
  const std::string tree =
      "WITH RECURSIVE t(id) AS (SELECT 70003 UNION SELECT s.part_id FROM store_parts s JOIN t ON s.parent_id = t.id)";
  EXPECT_EQ(server_.Count(tree + " SELECT COUNT(*) FROM store_parts WHERE part_id IN t AND owner_id <> 5002"), 0);
  EXPECT_GT(server_.Count(tree + " SELECT COUNT(*) FROM t"), 5);
  EXPECT_EQ(server_.Count("SELECT parent_id FROM store_parts WHERE part_id = 70003"), 0);
  EXPECT_EQ(server_.Count("SELECT owner_id FROM store_parts WHERE part_id = 70005"), kDemo);
  EXPECT_EQ(server_.Count("SELECT cash FROM wallets WHERE persona_id = 5001"), 25000 + 1500);
  EXPECT_EQ(server_.Count("SELECT cash FROM wallets WHERE persona_id = 5002"), 18000 - 1500);

  // Each side hands the parts over in its own working copy, as its trade window does.
  EXPECT_EQ(demo.Code("settle " + std::to_string(kVexa)), DB_SUCCESS);
  EXPECT_EQ(vexa.Code("settle " + std::to_string(kDemo)), DB_SUCCESS);
  const std::string local =
      "WITH RECURSIVE t(id) AS (SELECT 70003 UNION SELECT p.PartID FROM Part p JOIN t ON p.ParentPartID = t.id)"
      " SELECT COUNT(*) > 5, SUM(OwnerID = 5002) = COUNT(*),"
      " (SELECT COALESCE(ParentPartID, 0) FROM Part WHERE PartID = 70003),"
      " (SELECT OwnerID FROM Part WHERE PartID = 70005), (SELECT OwnerID FROM Part WHERE PartID = 70001)"
      " FROM Part WHERE PartID IN t;";
  for (const Trader* side : {&demo, &vexa}) EXPECT_EQ(Sqlite3Program(side->workingCopy(), local), "1|1|0|5001|5001\n");

  // A second trade, asked the other way and left at once.
  uint32_t second = 0;
  ASSERT_EQ(std::sscanf(vexa.Ask("ask " + std::to_string(kDemo)).c_str(), "ok %ld %u", &code, &second), 2);
  ASSERT_EQ(code, DB_SUCCESS);
  ASSERT_NE(second, trade);
  seenByDemo.push_back("340/" + std::to_string(second) + "/5002");
  EXPECT_EQ(demo.Pushes(seenByDemo.size()), seenByDemo);
  ASSERT_EQ(demo.Code("leave " + std::to_string(second)), DB_SUCCESS);
  seenByVexa.push_back("359/" + std::to_string(second) + "/5001");
  EXPECT_EQ(vexa.Pushes(seenByVexa.size()), seenByVexa);
}

TEST_F(TwoClients, NoTradeWithAPlayerWhoIsNotThere) {
  Trader demo(server_.port(), 12, kDemo, "Demo Driver");
  ASSERT_TRUE(demo.ready()) << demo.startError();
  EXPECT_EQ(demo.Ask("ask " + std::to_string(kVexa)), "ok " + std::to_string(DB_FAILURE) + " 0");
  EXPECT_EQ(demo.Pushes(0), std::vector<std::string>{});
}

}  // namespace

// Only the asker finishes a trade: the accepter's finish is refused and moves nothing; a
// withdrawn agreement reaches the partner as a 0, never as an agreement.
TEST_F(TwoClients, TheAccepterCannotFinishAndAWithdrawalArrivesAsZero) {
  Trader demo(server_.port(), 12, kDemo, "Demo Driver");
  Trader vexa(server_.port(), 13, kVexa, "Vexa");
  ASSERT_TRUE(demo.ready()) << demo.startError();
  ASSERT_TRUE(vexa.ready()) << vexa.startError();
  uint32_t trade = 0;
  long code = -1;
  ASSERT_EQ(std::sscanf(demo.Ask("ask " + std::to_string(kVexa)).c_str(), "ok %ld %u", &code, &trade), 2);
  const std::string t = std::to_string(trade);
  ASSERT_EQ(vexa.Pushes(1), (std::vector<std::string>{"340/" + t + "/5001"}));
  ASSERT_EQ(vexa.Code("accept " + t), DB_SUCCESS);
  ASSERT_EQ(demo.Pushes(1), (std::vector<std::string>{"358/" + t + "/5002"}));
  ASSERT_EQ(demo.Code("add " + t + " 70003"), DB_SUCCESS);
  ASSERT_EQ(vexa.Code("ready " + t + " 1"), DB_SUCCESS);
  ASSERT_EQ(vexa.Code("ready " + t + " 0"), DB_SUCCESS);
  // All so far: 358 and 347 twice; the demo's own offer went to Vexa alone.
  const std::vector<std::string> seen = demo.Pushes(3);
  ASSERT_EQ(seen.size(), 3u);
  for (const std::string& push : {"347/" + t + "/1", "347/" + t + "/0"})
    EXPECT_EQ(std::count(seen.begin(), seen.end(), push), 1) << push;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "352/" + t + "/1/0/70003:0"), 0);
  EXPECT_EQ(vexa.Pushes(2), (std::vector<std::string>{"340/" + t + "/5001", "352/" + t + "/1/0/70003:0"}));
  EXPECT_NE(vexa.Code("finish " + t), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT owner_id FROM store_parts WHERE part_id = 70003"), kDemo) << "nothing moved";
}

namespace {

class HouseTrader : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.demo = true;
    ASSERT_TRUE(server_.Start(env_.path("store.db")));
  }
  testsupport::TempEnv env_;
  StandIn server_;
};

// While the second demo persona has no connection the demo server plays it: it accepts, offers a
// demo part once the asker touches the trade, agrees whenever the asker does, and the asker's
// finish moves the goods both ways; cash offered twice adds up. Once the persona is logged in, a
// trade asked of it goes to its client and the house keeps out.
TEST_F(HouseTrader, PlaysTheSecondPersonaUntilItsClientIsOn) {
  Trader demo(server_.port(), 12, kDemo, "Demo Driver");
  ASSERT_TRUE(demo.ready()) << demo.startError();
  uint32_t trade = 0;
  long code = -1;
  ASSERT_EQ(std::sscanf(demo.Ask("ask " + std::to_string(kVexa)).c_str(), "ok %ld %u", &code, &trade), 2);
  ASSERT_EQ(code, DB_SUCCESS);
  const std::string t = std::to_string(trade);
  ASSERT_EQ(demo.Pushes(1), (std::vector<std::string>{"358/" + t + "/5002"}));

  ASSERT_EQ(demo.Code("cash " + t + " 300"), DB_SUCCESS);
  const int64_t part = server_.Count("SELECT value FROM trade_items WHERE trade_id = " + t + " AND persona_id = 5002");
  ASSERT_GT(part, 0);
  EXPECT_EQ(server_.Count("SELECT branded_part_id FROM store_parts WHERE part_id = " + std::to_string(part)), 6101);
  const std::string offer = "352/" + t + "/1/0/" + std::to_string(part) + ":1";
  EXPECT_EQ(demo.Pushes(2), (std::vector<std::string>{"358/" + t + "/5002", offer}));
  ASSERT_EQ(demo.Code("cash " + t + " 400"), DB_SUCCESS);
  ASSERT_EQ(demo.Code("add " + t + " 70005"), DB_SUCCESS);
  ASSERT_EQ(demo.Code("ready " + t + " 1"), DB_SUCCESS);
  // The house offers once; it agrees after the asker did.
  EXPECT_EQ(demo.Pushes(3), (std::vector<std::string>{"358/" + t + "/5002", offer, "347/" + t + "/1"}));
  ASSERT_EQ(demo.Code("finish " + t), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT owner_id FROM store_parts WHERE part_id = " + std::to_string(part)), kDemo);
  EXPECT_EQ(server_.Count("SELECT owner_id FROM store_parts WHERE part_id = 70005"), kVexa);
  EXPECT_EQ(server_.Count("SELECT cash FROM wallets WHERE persona_id = 5001"), 25000 - 700);
  EXPECT_EQ(server_.Count("SELECT cash FROM wallets WHERE persona_id = 5002"), 18000 + 700);

  // A second trade: the house has no tyre left, so it makes one for its offer.
  ASSERT_EQ(std::sscanf(demo.Ask("ask " + std::to_string(kVexa)).c_str(), "ok %ld %u", &code, &trade), 2);
  ASSERT_EQ(demo.Code("leave " + std::to_string(trade)), DB_SUCCESS);

  Trader vexa(server_.port(), 13, kVexa, "Vexa");
  ASSERT_TRUE(vexa.ready()) << vexa.startError();
  ASSERT_EQ(std::sscanf(demo.Ask("ask " + std::to_string(kVexa)).c_str(), "ok %ld %u", &code, &trade), 2);
  ASSERT_EQ(code, DB_SUCCESS);
  const std::string u = std::to_string(trade);
  EXPECT_EQ(vexa.Pushes(1), (std::vector<std::string>{"340/" + u + "/5001"}));
  ASSERT_EQ(demo.Code("cash " + u + " 100"), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM trade_items WHERE trade_id = " + u + " AND persona_id = 5002"), 0);
  // Four so far (the first trade's three, the second's 358): what came before the cash's answer
  // is all there is.
  const std::vector<std::string> seen = demo.Pushes(4);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "358/" + u + "/5002"), 0) << "the house kept out";
}

}  // namespace
