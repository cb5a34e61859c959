// Frames over the real fetcher and a web server on loopback: pages and their links arrive from the
// server, a remote page reaches no local file, and a failed fetch leaves the page shown.
#include <string>
#include <vector>

#include "gui/gstatictext.h"
#include "html_fixture.h"
#include "support/httpserver.h"

namespace html {
namespace {

using Names = std::vector<std::string>;

class RemoteTest : public FetchTest {
 protected:
  // The targets the server was asked for, in order.
  Names Targets() {
    Names out;
    for (const testsupport::HttpRequestSeen& r : server.Requests()) out.push_back(r.target);
    return out;
  }
  // Destroyed only after TearDown has shut the fetcher down, so requests still under way keep
  // their server until then.
  testsupport::HttpTestServer server;
};

TEST_F(RemoteTest, APageAndItsLinkArriveFromTheServer) {
  const std::string index = "<html><body><a href=\"news.htm#today\">news</a></body></html>";
  server.SetPage("/club/index.htm", index);
  server.SetPage("/club/news.htm", "<p>news</p>");
  NotingFrame* frame = NewFrame(root, "club", 4);
  // The page then shows its source as the text of its first child, so the body can be compared
  // whole with what the server sent.
  frame->mPageStyle = GHP_VIEWSOURCE;
  ASSERT_NE(frame->Navigate(GString(server.Url("/club/index.htm").c_str())), 0);
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(frame->notes, Names{"loaded " + server.Url("/club/index.htm") + " " + std::to_string(index.size())});
  EXPECT_EQ(frame->GetPage()->GetChild(0, GORDER_ID)->GetText().GetText(), index);

  auto* link = new GHRef(frame->GetPage());
  link->mHref = "news.htm#today";
  // The empty target gives the frame around the link, here frame itself. The event is only queued
  // and carries the link's ID: GProcessEvents hands it over, the frame then starts the request,
  // and DeliverAll waits for that. Waiting before the events are processed would find no request.
  GHFindTargetFrame(GString(), link)->PostEvent(HEVENT_FOLLOWLINK, link->mID, 0);
  GProcessEvents();
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(frame->notes.back(), "loaded " + server.Url("/club/news.htm#today") + " 11");
  EXPECT_EQ(Targets(), (Names{"/club/index.htm", "/club/news.htm"})) << "the fragment is not sent";
  // History cuts ".htm" only from the end of a name: "index.htm" becomes "index", while
  // "news.htm#today" ends in its fragment and stays whole.
  EXPECT_EQ(History(frame), (Names{"news.htm#today", "index"}));
}

TEST_F(RemoteTest, ARemotePageReachesNoLocalFile) {
  server.SetPage("/page.htm", "<p>remote</p>");
  const std::string local = Page("secret.txt", "local secret");
  NotingFrame* frame = NewFrame(root, "f", 4);
  frame->Navigate(GString(server.Url("/page.htm").c_str()));
  ASSERT_TRUE(DeliverAll());
  for (const std::string& url : {local, std::string("C:/Windows/win.ini"), std::string("FILE://") + local.substr(7)}) {
    frame->notes.clear();
    ASSERT_NE(frame->Navigate(GString(url.c_str())), 0) << url;
    ASSERT_TRUE(DeliverAll());
    ASSERT_EQ(frame->notes.size(), 1u) << url;
    EXPECT_EQ(frame->notes[0].rfind("failed ", 0), 0u) << frame->notes[0];
    EXPECT_EQ(frame->notes[0].substr(frame->notes[0].size() - 2), " 2") << frame->notes[0];
  }
  EXPECT_EQ(frame->GetBaseURL().GetText(), server.Url("/page.htm")) << "links still follow the page shown";
}

TEST_F(RemoteTest, AFailedFetchLeavesThePageShown) {
  server.SetPage("/a.htm", "first page");
  NotingFrame* frame = NewFrame(root, "f", 4);
  frame->mPageStyle = GHP_VIEWSOURCE;
  frame->Navigate(GString(server.Url("/a.htm").c_str()));
  ASSERT_TRUE(DeliverAll());
  // A port nobody listens on: the one of a server that has stopped.
  std::string closed;
  {
    testsupport::HttpTestServer gone;
    closed = gone.Url("/b.htm");
  }
  frame->Navigate(GString(closed.c_str()));
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(frame->notes.back(), "failed " + closed + " 2");
  EXPECT_STREQ(frame->GetPage()->GetChild(0, GORDER_ID)->GetText().GetText(), "first page");
  // After a failure the two addresses part: mURL is the one asked for, the base URL that of the
  // page still shown.
  EXPECT_EQ(frame->mURL.GetText(), closed) << "Reload tries the failed page again";
  EXPECT_EQ(frame->GetBaseURL().GetText(), server.Url("/a.htm"));
  EXPECT_EQ(History(frame), (Names{"b", "a"})) << "the history records what was asked for";
}

}  // namespace
}  // namespace html
