/*
 * Checks the path of an event through a widget: global filter, handler bound to the event id, the
 * widget's own HandleEvent, then the notice to its parent. The overrides in Traced and the plain
 * callbacks append "name:stage" strings to gTrace, and the tests compare that list with the
 * expected order. A nonzero result from a filter or bound handler ends the path and becomes the
 * result of DispatchEvent. The trace and the two callback results are globals, so the fixture
 * resets them before building its tree. Later tests use the same tree for keys, broadcasts, modal
 * results, commands, echoes, destruction and focus.
 */
#include <string>
#include <vector>

#include "gui_core/toolkit_fixture.h"

namespace {

std::vector<std::string> gTrace;

// An unnamed widget is written as "?", because a std::string must not be built from a null
// pointer.
void Trace(const GUI* w, const std::string& what) {
  gTrace.push_back(std::string(w->mName.GetText() ? w->mName.GetText() : "?") + ":" + what);
}

// Traces every stage an event passes through; its own operations can be told to handle.
class Traced : public GUI {
 public:
  explicit Traced(GUI* parent, const char* name) : GUI(parent) { SetName(name); }
  const char* GetClassName() const override { return "Traced"; }
  // Writes the entry before calling the base, so a widget stands in the trace ahead of anything
  // the base sets off, such as a key passed on to the parent. Idle events leave no entry.
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (type != GEVENT_IDLE) Trace(this, "handle" + std::to_string(type));
    return GUI::HandleEvent(type, a, b);
  }
  // The entry names both ends, receiver first: "root:notify100<a" means that root was told of
  // event 100 on a.
  void OnChildNotify(GUI* child, int32_t type, GEventParam, GEventParam) override {
    Trace(this, "notify" + std::to_string(type) + "<" + child->mName.GetText());
  }
  // Returning 1 marks the key as handled, which keeps it from climbing to the parent.
  int OnKeyDown(int32_t key, int32_t flags) override { return handleKeys ? 1 : GUI::OnKeyDown(key, flags); }
  bool handleKeys = false;
};

// 0 lets the event go on; another value stops it and is what DispatchEvent returns. gHandlerResult
// works the same way for Bound.
int gFilterResult = 0;
int Filter(GUI* w, int32_t, GEventParam, GEventParam) {
  Trace(w, "filter");
  return gFilterResult;
}
int gHandlerResult = 0;
int Bound(GUI* w, int32_t, GEventParam, GEventParam) {
  Trace(w, "bound");
  return gHandlerResult;
}
// Differs from Bound in its trace text, so a test can see which of the two is registered.
int Other(GUI* w, int32_t, GEventParam, GEventParam) {
  Trace(w, "other");
  return 0;
}

// Builds root with children a and b, and a1 inside a. Parents own their children, so deleting root
// frees what is still attached to it.
class DispatchTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gTrace.clear();
    gFilterResult = gHandlerResult = 0;
    root = new Traced(nullptr, "root");
    a = new Traced(root, "a");
    a1 = new Traced(a, "a1");
    b = new Traced(root, "b");
  }
  void TearDown() override {
    // The widgets go first, while the toolkit that the base fixture set up still exists.
    delete root;
    ToolkitTest::TearDown();
  }
  Traced* root;
  Traced* a;
  Traced* a1;
  Traced* b;
};

TEST(EventIds, NumberingIsFixed) {
  // Listed in id order, so entry i must equal i + 1. The traces in this file spell ids as numbers
  // and depend on this: 5 is key-down, 13 to 16 are the focus events, 17 is begin and 19 destroy.
  const int32_t ids[] = {GEVENT_SETCURSOR,  GEVENT_JOYDOWN,     GEVENT_JOYUP,       GEVENT_CHAR,
                         GEVENT_KEYDOWN,    GEVENT_MODALKEYDOWN, GEVENT_KEYUP,      GEVENT_MOUSEHOVER,
                         GEVENT_MOUSEMOVE,  GEVENT_MOUSEDOWN,   GEVENT_MOUSEUP,     GEVENT_CAPTURELOST,
                         GEVENT_SETFOCUS,   GEVENT_KILLFOCUS,   GEVENT_CHILDKILLFOCUS, GEVENT_CHILDSETFOCUS,
                         GEVENT_BEGIN,      GEVENT_INITIALUPDATE, GEVENT_DESTROY,   GEVENT_IDLE,
                         GEVENT_DELETECHILD, GEVENT_EXIT,       GEVENT_ENABLE,      GEVENT_SHOW,
                         GEVENT_SETCOLOR,   GEVENT_GETCOLOR,    GEVENT_SETSTYLE,    GEVENT_SETTEXT,
                         GEVENT_SETSCROLLPOS, GEVENT_LAYOUT,    GEVENT_TAKEFOCUS,   GEVENT_ECHO,
                         GEVENT_SCROLLBAR,  GEVENT_HSCROLL,     GEVENT_VSCROLL,     WEVENT_ACCEPT,
                         WEVENT_CANCEL,     GEVENT_FRAMESIZE};
  for (int32_t i = 0; i < 38; ++i) EXPECT_EQ(ids[i], i + 1);
  EXPECT_EQ(sizeof(GEventParam), sizeof(void*)) << "event parameters carry pointers";
}

TEST_F(DispatchTest, StagesRunInOrderAndAHandledEventStops) {
  // The parent hears of a child's events when the child has this style; the other tests leave it
  // off and their traces show no notify entries.
  a->mStyle |= GS_NOTIFY;
  GAddEventFilter(100, Filter);
  a->AddHandler(100, Bound);
  a->DispatchEvent(100, 0, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a:filter", "a:bound", "a:handle100", "root:notify100<a"}));

  gTrace.clear();
  gHandlerResult = 7;
  EXPECT_EQ(a->DispatchEvent(100, 0, 0), 7);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a:filter", "a:bound"})) << "no default handler, no notify";

  gTrace.clear();
  // gHandlerResult is still 7, so the result 9 shows that the filter answered and the bound
  // handler was not reached.
  gFilterResult = 9;
  EXPECT_EQ(a->DispatchEvent(100, 0, 0), 9);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a:filter"}));

  // Handlers off: bound handlers are skipped, global filters still run.
  gTrace.clear();
  gFilterResult = 0;
  // The bound handler would still return 7 and stop the event, so the handle and notify entries
  // below prove that it was skipped.
  a->mState |= GSTATE_HANDLERSOFF;
  a->DispatchEvent(100, 0, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a:filter", "a:handle100", "root:notify100<a"}));

  // Idle and set-cursor are never reported to the parent.
  gTrace.clear();
  // The widget still has GS_NOTIFY, so the missing notice is due to the event type alone.
  a->DispatchEvent(GEVENT_IDLE, 1, 0);
  a->DispatchEvent(GEVENT_SETCURSOR, 0, 0);
  for (const std::string& t : gTrace) EXPECT_EQ(t.find("notify"), std::string::npos) << t;
}

TEST_F(DispatchTest, HandlerListKeepsOneEntryPerId) {
  EXPECT_EQ(a->AddHandler(100, Bound), 0);
  // A second handler for the same id replaces the first, and a null handler removes the entry.
  EXPECT_EQ(a->AddHandler(100, Other), 0);
  EXPECT_EQ(a->mHandlers.GetCount(), 1u);
  a->DispatchEvent(100, 0, 0);
  EXPECT_EQ(gTrace.front(), "a:other");
  EXPECT_EQ(a->AddHandler(100, nullptr), 0);
  EXPECT_EQ(a->mHandlers.GetCount(), 0u);
}

TEST_F(DispatchTest, UnhandledKeysClimbToTheRootAndStopAtModalWidgets) {
  a1->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a1:handle5", "a:handle5", "root:handle5"}));
  gTrace.clear();
  // The popup itself still gets the key, but the climb ends there and root is not asked.
  a->mStyle |= GS_POPUP;
  a1->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a1:handle5", "a:handle5"}));
  gTrace.clear();
  a1->handleKeys = true;
  a1->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a1:handle5"}));
  // Modal key-downs are never passed on.
  gTrace.clear();
  a1->DispatchEvent(GEVENT_MODALKEYDOWN, 1, 0);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a1:handle6"}));
}

TEST_F(DispatchTest, DisabledAndHiddenWidgetsFilterInput) {
  // The last field tells whether the event gets as far as the widget's own HandleEvent. A disabled
  // widget loses key, joystick and mouse input but still learns of lost capture; a hidden one
  // loses mouse input and keeps keys.
  struct Case {
    uint32_t style;
    int32_t type;
    bool reaches;
  };
  const Case cases[] = {
      {GS_DISABLE, GEVENT_KEYDOWN, false}, {GS_DISABLE, GEVENT_JOYDOWN, false},
      {GS_DISABLE, GEVENT_MOUSEUP, false}, {GS_DISABLE, GEVENT_CAPTURELOST, true},
      {GS_DISABLE, WEVENT_CANCEL, true},   {GS_HIDE, GEVENT_MOUSEMOVE, false},
      {GS_HIDE, GEVENT_KEYDOWN, true},     {GS_HIDE, GEVENT_SETCOLOR, true},
  };
  for (const Case& c : cases) {
    gTrace.clear();
    // Assigned, not or-ed in, so that no style carries over from the row before.
    b->mStyle = c.style;
    b->DispatchEvent(c.type, 0, 0);
    // The emptiness test has to come first, since front() on an empty vector is undefined.
    EXPECT_EQ(!gTrace.empty() && gTrace.front() == "b:handle" + std::to_string(c.type), c.reaches)
        << "style " << c.style << " event " << c.type;
  }
}

TEST_F(DispatchTest, BroadcastOrders) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> expected;
  };
  // Flag 0 visits parents before children, flag 1 children before parents, and flag 4 just the
  // direct children, leaving out both root and a1.
  const Case cases[] = {
      {0, {"root:handle100", "a:handle100", "a1:handle100", "b:handle100"}},
      {1, {"a1:handle100", "a:handle100", "b:handle100", "root:handle100"}},
      {4, {"a:handle100", "b:handle100"}},
  };
  for (const Case& c : cases) {
    gTrace.clear();
    root->Broadcast(100, 0, 0, c.flags);
    EXPECT_EQ(gTrace, c.expected) << "flags " << c.flags;
  }
  gTrace.clear();
  // Nothing runs until GProcessEvents delivers the posted events, which then arrive in the order
  // of flag 0.
  root->Broadcast(100, 0, 0, 2);
  EXPECT_TRUE(gTrace.empty()) << "flag 2 posts";
  GProcessEvents();
  EXPECT_EQ(gTrace, cases[0].expected);
}

TEST_F(DispatchTest, EndModalAndExitReachChildren) {
  // The id must differ from 0 for the last check to mean anything, because EndModal is given 0 as
  // sender there and has to put in this id.
  EXPECT_EQ(root->mID, 1u);
  b->EndModal(5);
  EXPECT_EQ(b->mResult, 5);
  // Ending a widget overwrites the result of everything below it, even the 5 that b had already
  // been given.
  root->EndModal(GMODAL_ACCEPT, 77);
  EXPECT_EQ(root->mResult, GMODAL_ACCEPT);
  EXPECT_EQ(a->mResult, GMODAL_PARENTENDED);
  EXPECT_EQ(a1->mResult, GMODAL_PARENTENDED);
  EXPECT_EQ(b->mResult, GMODAL_PARENTENDED);
  // The sender defaults to the widget itself.
  static GEventParam sender;
  // A lambda without captures converts to the plain function pointer that AddHandler takes, which
  // is why sender is static.
  root->AddHandler(GEVENT_EXIT, [](GUI*, int32_t, GEventParam, GEventParam s) {
    sender = s;
    return 1;
  });
  root->EndModal(5, 0);
  EXPECT_EQ(sender, GEventParam(root->mID));
}

TEST_F(DispatchTest, CommandEvents) {
  EXPECT_EQ(b->DispatchEvent(GEVENT_SETCOLOR, 0x11223344, 0), 1);
  EXPECT_EQ(static_cast<uint32_t>(b->DispatchEvent(GEVENT_GETCOLOR, 0, 0)), 0x11223344u);
  b->mStyle = GS_TAB | GS_NOTIFY;
  // The first parameter lists styles to clear, the second styles to set, and the old value is
  // returned: TAB|NOTIFY without TAB and with HIDE gives HIDE|NOTIFY.
  EXPECT_EQ(b->DispatchEvent(GEVENT_SETSTYLE, GS_TAB, GS_HIDE), int(GS_TAB | GS_NOTIFY));
  EXPECT_EQ(b->mStyle, GS_HIDE | GS_NOTIFY);
  EXPECT_EQ(b->DispatchEvent(GEVENT_SHOW, 1, 0), 0) << "was hidden";
  EXPECT_EQ(b->DispatchEvent(GEVENT_ENABLE, 0, 0), 1) << "was enabled";
  EXPECT_TRUE(b->TestStyle(GS_DISABLE, 0));

  // A non-null first parameter is the text itself. With a null one the second parameter is a text
  // id, and id 0 empties the text.
  b->DispatchEvent(GEVENT_SETTEXT, reinterpret_cast<GEventParam>("Hello"), 0);
  EXPECT_TRUE(b->mText.EqualsText("Hello"));
  b->DispatchEvent(GEVENT_SETTEXT, 0, 99);
  EXPECT_TRUE(b->mText.EqualsText("Hello")) << "an unknown text id changes nothing";
  b->DispatchEvent(GEVENT_SETTEXT, 0, 7);
  EXPECT_EQ(b->mText.GetTextId(), 7);
  b->DispatchEvent(GEVENT_SETTEXT, 0, 0);
  EXPECT_EQ(b->mText.GetLength(), 0);
  b->DispatchEvent(GEVENT_SETSCROLLPOS, -3, 4);
  EXPECT_EQ(b->mScrollPos, GPoint(-3, 4));
}

TEST_F(DispatchTest, EchoGoesToTheChildWithThePointerOfTheEvent) {
  static GEchoEvent seen;
  a1->AddHandler(GEVENT_ECHO, [](GUI*, int32_t, GEventParam e, GEventParam) {
    // The parameter is the address of an echo record that this handler does not own, so the record
    // is copied for the checks below.
    seen = *reinterpret_cast<GEchoEvent*>(e);
    return 1;
  });
  a->mEchoId = a1->mID;
  a->DispatchEvent(WEVENT_ACCEPT, 3, 4);
  EXPECT_EQ(seen.mSource, a);
  EXPECT_EQ(seen.mType, WEVENT_ACCEPT);
  EXPECT_EQ(seen.mA, 3);
  EXPECT_EQ(seen.mB, 4);
  // Cleared so that a leftover record cannot pass for a new echo; the echo id stays set, which
  // leaves GS_SILENT as the one reason for silence.
  seen = GEchoEvent{};
  a->mStyle |= GS_SILENT;
  a->DispatchEvent(WEVENT_ACCEPT, 3, 4);
  EXPECT_EQ(seen.mSource, nullptr);
}

TEST_F(DispatchTest, LifeCycleEventsAndDestroyOrder) {
  EXPECT_FALSE(a->IsInitialized());
  root->BroadcastBegin();
  EXPECT_TRUE(a1->IsInitialized());
  int32_t type;
  GEventParam pa, pb;
  EXPECT_TRUE(a1->PeekEvent(type, pa, pb, GEVENT_INITIALUPDATE, GEVENT_INITIALUPDATE, 1));
  gTrace.clear();
  // Widgets that are initialized already must not get the begin event, id 17, again.
  root->BroadcastBegin();
  for (const std::string& t : gTrace) EXPECT_EQ(t.find("handle17"), std::string::npos) << "begun twice: " << t;

  gTrace.clear();
  // The child hears of its destruction before its parent. Afterwards neither a nor a1 may be used,
  // as the tree no longer holds them.
  GDestroyWidget(a);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a1:handle19", "a:handle19"}));
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->FindChild("a"), nullptr);
  GProcessEvents();
}

TEST_F(DispatchTest, FocusMovesAnnounceNewHolderFirst) {
  root->mStyle |= GS_MODAL;
  a->SetFocus();
  gTrace.clear();
  EXPECT_EQ(b->SetFocus(), a);
  // Each step tells the widget first and its parent next: b gains the focus and root hears of it,
  // then a loses it and root hears of that.
  EXPECT_EQ(gTrace, (std::vector<std::string>{"b:handle13", "root:handle16", "a:handle14", "root:handle15"}));
  // Disabling takes the focus away; hiding does not.
  b->Show(0);
  EXPECT_EQ(GGetFocusId(), b->mID);
  b->Enable(0);
  EXPECT_EQ(GGetFocusId(), 0u);
  // The disabled b refuses the focus. a1 accepts it and so becomes the holder whose parent is
  // destroyed below.
  EXPECT_EQ(b->DispatchEvent(GEVENT_TAKEFOCUS, 0, 0), 0);
  EXPECT_EQ(a1->DispatchEvent(GEVENT_TAKEFOCUS, 0, 0), 1);
  // Deleting the holder's ancestor clears the focus.
  GDestroyWidget(a);
  EXPECT_EQ(GGetFocusId(), 0u);
}

}  // namespace
