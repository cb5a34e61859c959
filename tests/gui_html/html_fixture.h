// The HTML view's tests: a started toolkit and a running fetcher, local pages in the scratch folder
// ("file://" pages load at once and arrive at the next delivery pass), and a frame that notes
// every result it is handed.
#pragma once
#include <string>
#include <vector>

#include "gui/ghdocument.h"
#include "gui/ginetio.h"
#include "gui/gview.h"
#include "gui_widgets/widgets_fixture.h"
#include "support/waituntil.h"

namespace html {

inline std::string Text(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// A frame that writes down the results it hears: "loaded <url> <length>" or "failed <url> <error>".
class NotingFrame : public GHFrame {
 public:
  explicit NotingFrame(GUI* parent) : GHFrame(parent) {}
  void OnDocumentLoaded(const GInetResult& result) override {
    notes.push_back("loaded " + std::string(result.mURL.GetText() ? result.mURL.GetText() : "") + " " +
                    std::to_string(result.mLength));
    GHFrame::OnDocumentLoaded(result);
  }
  void OnDocumentFailed(const GInetResult& result, int32_t error) override {
    notes.push_back("failed " + std::string(result.mURL.GetText() ? result.mURL.GetText() : "") + " " +
                    std::to_string(error));
  }
  std::vector<std::string> notes;
};

// A tree under a root of 800 x 600, without a fetcher.
class Test : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = widgets::NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    delete root;
    GInetIO::Shutdown();
    widgets::Test::TearDown();
  }
  // A frame of 300 x 200 under the root, started.
  NotingFrame* NewFrame(GUI* parent, const char* name = nullptr, uint32_t maxHistory = 0) {
    auto* frame = new NotingFrame(parent);
    frame->mBounds = GRect(0, 0, 300, 200);
    if (name) frame->SetName(name);
    frame->mMaxHistory = maxHistory;
    frame->BroadcastBegin();
    return frame;
  }
  TestWidget* root = nullptr;
};

// The same with a running fetcher.
class FetchTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
  }
  // Writes a page into the scratch folder; its "file://" URL. A name without an extension gets
  // ".htm" (a URL without one names a folder).
  std::string Page(const std::string& name, const std::string& body = "<p>page</p>") {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteFile(FileName(name), body);
    return Url(name);
  }
  std::string Url(const std::string& name) const { return "file://" + Path(FileName(name)); }
  static std::string FileName(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".htm" : name;
  }
  // One delivery pass of the fetcher.
  void Deliver() { GInetIO::Get()->Deliver(); }
  // Delivery passes until the worker has ended every request (for those that reach it).
  bool DeliverAll() {
    return testsupport::WaitUntil([&] {
      Deliver();
      return !GInetIO::HasRequests();
    }, 30);
  }
  // Navigates and delivers; the handle.
  int32_t Load(GHDocument* document, const std::string& url) {
    const int32_t handle = document->Navigate(GString(url.c_str()));
    Deliver();
    return handle;
  }
  // The history as the pages' file names, newest first.
  std::vector<std::string> History(const GHFrame* frame) const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < frame->GetHistoryCount(); ++i) {
      const std::string url = frame->GetHistoryEntry(i)->GetText();
      std::string name = url.substr(url.rfind('/') + 1);
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".htm") == 0) name.resize(name.size() - 4);
      out.push_back(name);
    }
    return out;
  }
};

}  // namespace html
