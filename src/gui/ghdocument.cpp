/*
 * Fetches documents by URL and shows them as widgets in a scrolling pane with a history. A
 * navigation stops the fetches below it, resolves the URL, queues one request and keeps its
 * handle; the fetcher's later event is matched against that handle, and a match hands the result
 * to the frame. The frame then clears its page, fills it from the HTML or from the raw bytes as
 * text, and in the HTML case sizes it and scrolls to the fragment. InitParts has to run first,
 * since it makes the page that the rest builds under.
 */
#include "gui/ghdocument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gui/gclass.h"
#include "gui/gfile.h"
#include "gui/ghconvert.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"

const GValueName kGHDocumentSchemaNames[] = {
    {"PRF_RELOAD", 0, PRF_RELOAD}, {"PRF_PRAGMA_NOCACHE", 0, PRF_PRAGMA_NOCACHE}, {nullptr, 0, 0}};
const GValueName kGHFramePageStyleNames[] = {{"GHP_VIEWSOURCE", 0, GHP_VIEWSOURCE}, {nullptr, 0, 0}};

namespace {

// A page from the network must not reach into the player's disk: anything but a local page
// counts as remote.
bool IsRemote(const GString& base) {
  return base.GetLength() != 0 && std::strncmp(base.ToLowerCopy().GetText(), "file://", 7) != 0;
}

// The list stores entries as void pointers, so the cast must name the type that was added. Entries
// taken out by RemoveHead or RemoveTail are deleted by the code that took them.
void DeleteHistoryEntry(void* entry) { delete static_cast<GString*>(entry); }

}  // namespace

// --- GHDocument ---

GHDocument::~GHDocument() {
  GInetIO::CancelRequests(mID);
  mRequest = 0;
}

int GHDocument::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHDocument") == 0) return 1;
  return GScrollView::IsA(name);
}

int GHDocument::Load(GPropertyFile& file) {
  file.ReadFlags("GHDocument.mSchema", mSchema, kGHDocumentSchemaNames, 0);
  return GScrollView::Load(file);
}

int GHDocument::Save(GPropertyFile& file) {
  file.WriteFlags("GHDocument.mSchema", mSchema, kGHDocumentSchemaNames, 0);
  return GScrollView::Save(file);
}

int GHDocument::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Results of requests this document no longer waits for are dropped.
  const auto* result = reinterpret_cast<const GInetResult*>(a);
  // The event parameter is a result only for the fetcher's two events, so it is dereferenced for
  // no other. A request replaced by a newer one no longer matches the handle.
  auto awaited = [&] { return result && mRequest != 0 && mRequest == result->mHandle; };
  switch (type) {
    case IEVENT_DONE:
      if (awaited()) {
        // Cleared before the callback, so that a navigation started inside it keeps its own
        // handle.
        mRequest = 0;
        // The URLs are set before the callback, because what it builds may already resolve
        // relative URLs through GetBaseURL.
        mLoadedURL = result->mURL;
        mShownURL = result->mFinalURL.GetLength() != 0 ? result->mFinalURL : result->mURL;
        OnDocumentLoaded(*result);
      }
      return 1;
    case IEVENT_FAILED:
      if (awaited()) {
        mRequest = 0;
        OnDocumentFailed(*result, static_cast<int32_t>(b));
      }
      break;
    case HEVENT_RELOAD: Reload(); break;
    case HEVENT_STOP: Stop(); break;
    default: break;
  }
  return GScrollView::HandleEvent(type, a, b);
}

void GHDocument::PostReload() { PostEvent(HEVENT_RELOAD, 0, 0); }

void GHDocument::StopAll() { Broadcast(HEVENT_STOP, 0, 0, 0); }

const GString& GHDocument::FindBase() const {
  // The test is on mURL although the result may be mLoadedURL: a document that has asked for a
  // page but not yet loaded one uses its own URL and not an ancestor's.
  if (mURL.GetLength() != 0) return GetBaseURL();
  for (const GUI* w = mParent; w; w = w->mParent) {
    if (!w->IsA("GHDocument")) continue;
    const auto* document = static_cast<const GHDocument*>(w);
    if (document->mURL.GetLength() != 0) return document->GetBaseURL();
  }
  return GNullString();
}

int32_t GHDocument::Navigate(const GString& url) {
  StopAll();
  // The reference points into this or an ancestor document, possibly at mURL itself, so mURL may
  // be replaced only after the last use of base below.
  const GString& base = FindBase();
  // A second character ':' is a drive letter: a local path.
  const bool drivePath = url.GetLength() >= 2 && url.GetAt(1) == ':';
  const GString absolute = drivePath ? GCombineURL(GString("file://") + url, GString()) : GCombineURL(url, base);
  if (absolute.GetLength() == 0) return 0;
  int32_t flags = static_cast<int32_t>(mSchema);
  if (mNavigatingPrivately) flags |= PRF_PRIVATE;
  if (IsRemote(base)) flags |= PRF_REMOTE;
  mRequest = GInetIO::Request(absolute, mID, flags);
  if (!mRequest) return 0;
  mURL = absolute;
  mPrivate = mNavigatingPrivately;
  return mRequest;
}

int32_t GHDocument::NavigatePrivate(const GString& url) {
  // The flag tells the virtual Navigate how it was called without another parameter. A frame reads
  // it after the request is queued, so it may be reset only once Navigate has returned.
  mNavigatingPrivately = true;
  const int32_t handle = Navigate(url);
  mNavigatingPrivately = false;
  return handle;
}

int32_t GHDocument::Reload() {
  if (mURL.GetLength() == 0) return 0;
  const GString url = mURL;  // the navigation replaces mURL
  return mPrivate ? NavigatePrivate(url) : Navigate(url);
}

void GHDocument::Stop() {
  // With the handle forgotten first, an event for the cancelled request fails the awaited test
  // even if it is delivered during the cancel.
  mRequest = 0;
  GInetIO::CancelRequests(mID);
}

// --- GHFrame ---

GHFrame::~GHFrame() { ClearHistory(); }

int GHFrame::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHFrame") == 0) return 1;
  return GHDocument::IsA(name);
}

int GHFrame::Load(GPropertyFile& file) {
  file.ReadString("GHFrame.mDefaultPage", mDefaultPage, GString());
  file.ReadFlags("GHFrame.mPageStyle", mPageStyle, kGHFramePageStyleNames, 0);
  file.ReadInt("GHFrame.mMarginL", mMarginL, 5);
  file.ReadInt("GHFrame.mMarginR", mMarginR, 12);
  file.ReadInt("GHFrame.mMarginT", mMarginT, 5);
  file.ReadULong("GHFrame.mMaxHistory", mMaxHistory, 0);
  GHDefinition::Load(file);
  return GHDocument::Load(file);
}

int GHFrame::Save(GPropertyFile& file) {
  file.WriteString("GHFrame.mDefaultPage", mDefaultPage.GetText(), nullptr);
  file.WriteFlags("GHFrame.mPageStyle", mPageStyle, kGHFramePageStyleNames, 0);
  file.WriteInt("GHFrame.mMarginL", mMarginL, 5);
  file.WriteInt("GHFrame.mMarginR", mMarginR, 12);
  file.WriteInt("GHFrame.mMarginT", mMarginT, 5);
  file.WriteULong("GHFrame.mMaxHistory", mMaxHistory, 0);
  GHDefinition::Save(file);
  return GHDocument::Save(file);
}

int GHFrame::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == HEVENT_FOLLOWLINK) {
    // The event is posted and carries an id, not a pointer: a link deleted before delivery is then
    // simply not found.
    GUI* link = GGetWidget(static_cast<uint32_t>(a));
    if (link && link->IsA("GHRef")) FollowLink(static_cast<GHRef*>(link));
  }
  return GHDocument::HandleEvent(type, a, b);
}

int GHFrame::OnSetCursor(GSystem* system) {
  if (GInetIO::FindRequest(mID) != 0) {
    if (system) system->SetCursor(kGHCursorFetching);
    return 1;
  }
  return GHDocument::OnSetCursor(system);
}

int GHFrame::InitParts() {
  if (!GetPage()) {
    if (auto* page = new GHPage(this)) {
      page->ApplyLayout(LAYOUT_SIZETOPARENT);
      mPageId = page->mID;
    }
  }
  if (mDefaultPage.GetLength() != 0) Navigate(mDefaultPage);
  return GHDocument::InitParts();
}

int32_t GHFrame::Navigate(const GString& url) {
  StopAll();
  if (url.GetLength() == 0) return 0;
  const int32_t handle = GHDocument::Navigate(url);
  // Without a queued request the history keeps its entries and position. With mMaxHistory 2 the
  // list may hold three entries, so a fourth navigation drops the oldest before adding its own.
  if (!handle || mMaxHistory == 0) return handle;
  // One entry per navigation: the history holds the page shown and up to mMaxHistory older ones.
  if (mHistory.GetCount() > mMaxHistory) delete static_cast<GString*>(mHistory.RemoveTail());
  // The pages Forward would have reached.
  if (mHistoryPos >= 0 && static_cast<uint32_t>(mHistoryPos) < mHistory.GetCount())
    for (int32_t i = 0; i < mHistoryPos; ++i) delete static_cast<GString*>(mHistory.RemoveHead());
  // Until an entry is added below, the page shown has no place in the history; Back then steps
  // from -1 to 0, the newest recorded page.
  mHistoryPos = -1;
  // A page asked for privately carries a password in its URL: Back leads to the page before it.
  if (IsNavigatingPrivately()) return handle;
  // The entry is the absolute URL that the base navigation has just stored, not the text passed
  // in. If the list refuses it, the string is still ours to delete.
  auto* entry = new GString(mURL);
  if (entry && mHistory.AddHead(entry, DeleteHistoryEntry) == GERR_NONE)
    mHistoryPos = 0;
  else
    delete entry;
  return handle;
}

void GHFrame::NavigateToEntry(int32_t position) {
  const auto* entry = static_cast<const GString*>(mHistory.GetAt(static_cast<uint32_t>(position)));
  if (!entry) return;
  const GString url = *entry;
  // The base class's Navigate is named outright: the override would record this step as a new page
  // and change the history being walked.
  GHDocument::Navigate(url);
}

void GHFrame::Back() {
  if (!CanGoBack()) return;
  ++mHistoryPos;
  NavigateToEntry(mHistoryPos);
}

void GHFrame::Forward() {
  if (!CanGoForward()) return;
  --mHistoryPos;
  NavigateToEntry(mHistoryPos);
}

bool GHFrame::CanGoBack() const {
  // Positions grow with age. With three entries, position 1 allows a step to 2 and position 2
  // allows none; at -1 one entry is enough.
  return mMaxHistory != 0 && mHistory.GetCount() != 0 && mHistoryPos + 1 < static_cast<int32_t>(mHistory.GetCount());
}

bool GHFrame::CanGoForward() const { return mMaxHistory != 0 && mHistory.GetCount() != 0 && mHistoryPos >= 1; }

const GString* GHFrame::GetHistoryEntry(uint32_t index) const {
  return static_cast<const GString*>(mHistory.GetAt(index));
}

void GHFrame::ClearHistory() {
  mHistory.RemoveAll();
  mHistoryPos = 0;
}

void GHFrame::FollowLink(GHRef* link) {
  if (link) Navigate(GCombineURL(link->mHref, GetBaseURL()));
}

void GHFrame::ClearPage() {
  GUI* page = GetPage();
  if (!page) return;
  mScrollPos = GPoint(0, 0);
  page->ClearChildLists();
  // ShowPage takes the page's layout away and sets its size by hand; this puts it back to the
  // frame's size.
  page->ApplyLayout(LAYOUT_SIZETOPARENT);
  page->mColor = 0;
}

void GHFrame::OnDocumentLoaded(const GInetResult& result) {
  if (mPageStyle & GHP_VIEWSOURCE) {
    ShowSource(result.mData, result.mLength);
    return;
  }
  if (result.mLength == 0) return;
  ShowPage(result.mData, result.mLength);
  // The fragment comes from the URL asked for, since the final one after a redirect need not carry
  // it. In a.htm#x the hash is at 5 and the name starts at 6; a URL that ends in # scrolls
  // nowhere.
  const int32_t hash = result.mURL.FindChar('#');
  if (hash >= 0 && hash + 1 < result.mURL.GetLength()) ScrollToAnchor(result.mURL.GetText() + hash + 1);
}

int GHFrame::ShowPage(const uint8_t* bytes, int32_t length) {
  ClearPage();
  mPageTitle.Empty();
  GUI* page = GetPage();
  if (!page) return 4;
  const GRect client = GetClientRect();
  const GScrollBar* vbar = GetVScrollBar();
  const GScrollBar* hbar = GetHScrollBar();
  const int32_t vbarWidth = vbar && vbar->IsVisible() ? GetVScrollBarWidth() : 0;
  const int32_t hbarHeight = hbar && hbar->IsVisible() ? GetHScrollBarHeight() : 0;
  page->mBounds = GRect(client.top, client.left, client.width - vbarWidth, client.height - hbarHeight);

  // The copy the page builder reads is taken outside the toolkit's pool: a large page would
  // otherwise leave too little of the pool for the widgets built from it.
  if (auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1))) {
    if (length > 0) std::memcpy(block, bytes, static_cast<size_t>(length));
    block[length] = 0;
    ConvertHtmlPage(block, length, page);
    std::free(block);
  }

  // Without a layout the size set below stays. It is the union of the client area and the
  // children, so a short page still fills the frame and a long one gives the scroll range.
  page->mLayout = 0;
  GRect bounds = client;
  for (uint32_t i = 0; i < page->GetChildCount(); ++i) bounds.Union(page->GetChild(i, GORDER_ID)->mBounds);
  page->mBounds = bounds;
  page->SendToBottom();
  // When both directions overflow, both bars take a strip of the view, so the page grows by their
  // sizes to let its last row and column scroll clear of them.
  if (bounds.height > client.height && bounds.width > client.width) {
    page->mBounds.width += GetVScrollBarWidth();
    page->mBounds.height += GetHScrollBarHeight();
  }
  page->mBounds.top = 0;
  page->mBounds.left = 0;
  mScrollPos = GPoint(0, 0);
  return 0;
}

void GHFrame::ShowSource(const uint8_t* bytes, int32_t length) {
  GUI* page = GetPage();
  if (!page) return;
  ClearPage();
  GUI* text = GCreateWidget(GString(), GString(), GString("GText"), page);
  if (!text) return;
  // Up to the first zero byte, as the text widget keeps texts.
  const auto* chars = reinterpret_cast<const char*>(bytes);
  const size_t shown = chars ? strnlen(chars, static_cast<size_t>(length)) : 0;
  char* copy = static_cast<char*>(GObject::AllocWithFlags(shown + 1, 0));
  if (!copy) return;
  if (shown) std::memcpy(copy, chars, shown);
  copy[shown] = 0;
  GString source;
  source.Attach(copy, static_cast<int32_t>(shown));
  text->SetText(source);
  static_cast<GText*>(text)->mTextStyle = TS_MULTILINE;
  text->mLayout |= LAYOUT_SHRINKTOFIT;
  text->ApplyLayout(text->mLayout);
  page->ApplyLayout(LAYOUT_SHRINKTOFIT);
}

void GHFrame::ScrollToAnchor(const char* fragment) {
  GUI* page = GetPage();
  if (!page) return;
  if (std::strcmp(fragment, "top") == 0) {
    mScrollPos = GPoint(0, 0);
    return;
  }
  // Depth first, children in id order; a frame of the page has anchors of its own, so it ends
  // the search of its level.
  struct Search {
    static const GUI* Find(const GUI* parent, const char* name) {
      for (uint32_t i = 0; i < parent->GetChildCount(); ++i) {
        const GUI* c = parent->GetChild(i, GORDER_ID);
        if (c->IsA("GHFrame")) return nullptr;
        const char* n = c->mName.GetText();
        if (n && *n == '#') ++n;
        if (n && std::strcmp(n, name) == 0) return c;
        if (const GUI* found = Find(c, name)) return found;
      }
      return nullptr;
    }
  };
  const GUI* anchor = Search::Find(page, fragment);
  if (!anchor) return;
  // Its top in the frame's client co-ordinates as they are unscrolled.
  const GRect r = ScreenToClientRect(anchor->ClientToScreenRect(anchor->GetClientRect()));
  // The scroll position is zero or negative, so subtracting it undoes the current scroll. Scrolled
  // to -100 with the anchor seen at 50, y is 150; on a page 400 high in a frame of 300 the largest
  // is 100, and the new position is -100.
  const int32_t y = r.top - mScrollPos.y;
  const int32_t largest = std::max(page->mBounds.height - mBounds.height, 0);
  mScrollPos = GPoint(0, -std::min(y, largest));
}

// --- GHPage ---

GHPage::GHPage(GUI* parent) : GImageBox(parent) {
  mStyle &= ~(GS_DISABLE | GS_HIDE);
  mStyle |= GS_TAB;
  mColor = 0;
  mBoxStyle = IBS_FILL;
}

int GHPage::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHPage") == 0) return 1;
  return GImageBox::IsA(name);
}

// --- Target search ---

GHFrame* GHFindTargetFrame(const GString& target, GUI* widget) {
  if (!widget) return nullptr;
  if (target.GetLength() == 0) {
    for (GUI* w = widget->mParent; w; w = w->mParent)
      if (w->IsA("GHFrame")) return static_cast<GHFrame*>(w);
    return nullptr;
  }
  const bool parent = target.EqualsNoCaseText("_parent");
  GHFrame* outermost = nullptr;
  GUI* top = widget;
  int32_t number = 0;
  for (GUI* w = widget->mParent; w; w = w->mParent) {
    top = w;
    if (!w->IsA("GHFrame")) continue;
    // number counts the frames passed so far; at 1 the nearest one is behind, and this is the one
    // around it.
    if (parent && number == 1) return static_cast<GHFrame*>(w);
    outermost = static_cast<GHFrame*>(w);
    ++number;
  }
  if (target.EqualsNoCaseText("_top")) return outermost;
  if (!outermost) return nullptr;
  // The last frame of that name in depth-first order wins; a match's own frames are not searched.
  struct Search {
    static void Find(GUI* parent, const char* name, GHFrame*& result) {
      for (uint32_t i = 0; i < parent->GetChildCount(); ++i) {
        GUI* c = parent->GetChild(i, GORDER_ID);
        if (c->IsA("GHFrame") && c->mName.EqualsText(name)) {
          result = static_cast<GHFrame*>(c);
          continue;
        }
        Find(c, name, result);
      }
    }
  };
  GHFrame* result = nullptr;
  Search::Find(outermost, target.GetText(), result);
  if (result) return result;
  // With no match the result is the widget at the top of the tree if that is itself a frame, and
  // otherwise null. A _parent with a single frame around the widget can also get this far.
  return top->IsA("GHFrame") ? static_cast<GHFrame*>(top) : nullptr;
}
