// The HTML view's documents. GHDocument is any widget that fetches a document by URL: it resolves
// the URL against its own or an ancestor's, asks the fetcher, waits for that one request and hears
// the result as an event. GHFrame is the browser pane of the front end's pages: one GHPage child
// that each fetched page is built under, scrolling, a page history, links and anchors.
#pragma once
#include "gui/gcontainer.h"
#include "gui/ghcontent.h"
#include "gui/gimage.h"
#include "gui/ginetio.h"
#include "gui/gscrollview.h"

// Events of the HTML documents (IEVENT_DONE and IEVENT_FAILED come from the fetcher).
enum : int32_t {
  HEVENT_RELOAD = 90,      // posted by PostReload
  HEVENT_STOP = 91,        // sent at once to a document and all below it by StopAll
  HEVENT_FOLLOWLINK = 92,  // posted to the target frame by a link; a: the GHRef's id
};

// Frame page styles (GHFrame.mPageStyle).
enum : uint32_t {
  GHP_VIEWSOURCE = 0x1,  // show a page's bytes as text instead of building it
};
extern const GValueName kGHDocumentSchemaNames[];
extern const GValueName kGHFramePageStyleNames[];

// The cursor shown over a frame while it fetches.
constexpr int32_t kGHCursorFetching = 3;

class GHDocument : public GScrollView {
 public:
  explicit GHDocument(GUI* parent) : GScrollView(parent) {}
  // Cancels the request it waits for; a late result finds no widget and is dropped.
  ~GHDocument() override;
  const char* GetClassName() const override = 0;
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;

  virtual void PostReload();
  // Stops this document and every document below it (their requests end as cancelled).
  virtual void StopAll();
  // Fetches url, relative to this document's page or else the nearest ancestor document's; the
  // request handle, or 0 when nothing was asked (empty or unresolvable URL, no fetcher). Every
  // document below is stopped first. mURL changes only when a request was queued.
  virtual int32_t Navigate(const GString& url);
  // The result of the awaited request; valid only during the call (copy what you keep).
  virtual void OnDocumentLoaded(const GInetResult& /*result*/) {}
  virtual void OnDocumentFailed(const GInetResult& /*result*/, int32_t /*error*/) {}
  // Asks for mURL again (privately when it was asked privately); 0 when there is none.
  virtual int32_t Reload();
  virtual void Stop();

  // A navigation whose URL carries a password (a form's query): the fetcher writes no log line
  // with it and a frame keeps it out of its history.
  int32_t NavigatePrivate(const GString& url);
  // What this document's relative URLs resolve against: the document last loaded, else the one
  // last asked for; empty when neither.
  const GString& GetBaseURL() const { return mLoadedURL.GetLength() == 0 ? mURL : mLoadedURL; }
  // Where the document last loaded came from, after redirects; empty before the first. What a
  // page may do is decided by this URL, never by the one asked for.
  const GString& GetShownURL() const { return mShownURL; }

  GString mURL;          // the URL last asked for (and queued)
  uint32_t mSchema = 0;  // PRF_RELOAD, PRF_PRAGMA_NOCACHE
  int32_t mRequest = 0;  // the awaited request; 0 when none

 protected:
  // Whether the navigation under way was asked for privately.
  bool IsNavigatingPrivately() const { return mNavigatingPrivately; }

 private:
  // The base a relative URL of this document resolves against: its own, else the nearest
  // ancestor document's.
  const GString& FindBase() const;

  GString mLoadedURL;  // the document last loaded: a failed fetch leaves the page's links alone
  GString mShownURL;   // the same after redirects
  bool mPrivate = false;              // mURL was asked for privately
  bool mNavigatingPrivately = false;  // set for the length of a NavigatePrivate
};

class GHRef;

class GHFrame : public GHDocument, public GHDefinition {
 public:
  explicit GHFrame(GUI* parent) : GHDocument(parent) {}
  ~GHFrame() override;
  const char* GetClassName() const override { return "GHFrame"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // The fetching cursor while this frame has a request queued.
  int OnSetCursor(GSystem* system) override;
  // Makes the page, then loads mDefaultPage when there is one.
  int InitParts() override;
  // Navigates and records the page in the history (when mMaxHistory is not 0): forward entries
  // are dropped, the page becomes the newest entry and at most mMaxHistory older ones stay.
  int32_t Navigate(const GString& url) override;
  // Builds the page (or, in view-source mode, shows its bytes) and scrolls to its anchor.
  void OnDocumentLoaded(const GInetResult& result) override;
  // A failed page leaves the page shown as it was.
  void OnDocumentFailed(const GInetResult& /*result*/, int32_t /*error*/) override {}
  // Navigates to the link's URL, relative to the page shown.
  virtual void FollowLink(GHRef* link);

  const char* GetTag() const override { return "<FRAME>"; }
  GUI* GetWidget() override { return this; }

  // History steps: they fetch the older or newer entry without changing the history.
  void Back();
  void Forward();
  bool CanGoBack() const;
  bool CanGoForward() const;
  uint32_t GetHistoryCount() const { return mHistory.GetCount(); }
  // The history entry at index (0 the newest); null past the end.
  const GString* GetHistoryEntry(uint32_t index) const;
  void ClearHistory();
  // Empties the page and scrolls back to the top.
  void ClearPage();
  // Scrolls the page to the widget named fragment (with or without a leading '#'), or to the top
  // for "top"; nothing when there is no such widget. Frames inside the page keep their anchors.
  void ScrollToAnchor(const char* fragment);
  // The widget the pages are built under; null before InitParts.
  GUI* GetPage() const { return mPageId ? FindChildById(mPageId) : nullptr; }

  GString mDefaultPage;
  GString mPageTitle;  // the shown page's title element, empty without one
  uint32_t mPageStyle = 0;
  uint32_t mPageId = 0;
  int32_t mMarginL = 5;
  int32_t mMarginR = 12;
  int32_t mMarginT = 5;
  uint32_t mMaxHistory = 0;    // 0: no history
  GCallbackList mHistory;      // owned GString copies, newest first
  int32_t mHistoryPos = 0;     // the entry shown; -1 while a private page (never recorded) shows

 private:
  // Fetches a history entry with the plain navigation (the history stays as it is).
  void NavigateToEntry(int32_t position);
  // 0, or 4 when there is no page.
  int ShowPage(const uint8_t* bytes, int32_t length);
  void ShowSource(const uint8_t* bytes, int32_t length);
};

// The page a frame builds each fetched page under.
class GHPage : public GImageBox {
 public:
  explicit GHPage(GUI* parent);
  const char* GetClassName() const override { return "GHPage"; }
  int IsA(const char* name) const override;
  int OnSetCursor(GSystem* /*system*/) override { return 0; }
};

// The frame in which a link or form of widget shows its result for the target name: empty for
// the nearest frame around the widget, "_parent" the one around that, "_top" the outermost, any
// other name the last frame of that name (case-sensitive) below the outermost frame; null when
// none.
GHFrame* GHFindTargetFrame(const GString& target, GUI* widget);
