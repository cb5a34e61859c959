// The front end's page log line reaches the stand-in server's reports table as a kind 0 report.
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "db_online/standin.h"
#include "frontend/fei.h"
#include "shell/gmesetup.h"

namespace {

using namespace dbonline;

TEST_F(Online, PageLogLineLandsInTheReportsTable) {
  GmeSetup_Set32(kRsLobbyId, 0);
  FeLogPage("Home");
  const std::string where = " FROM reports WHERE kind = 0 AND text LIKE '%,Home,0'";
  for (int waited = 0; waited < kWaitMs && server_.Count("SELECT COUNT(*)" + where) < 1; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_.Count("SELECT COUNT(*)" + where), 1);
  const std::string text = server_.Text("SELECT text" + where);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"("\d\d/\d\d/\d\d \d\d:\d\d:\d\d",Home,0)"))) << text;
}

}  // namespace
