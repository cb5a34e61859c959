// The combo box: one open list across all live boxes, what opening and closing tell the box and
// its button, the rows with their selection and the edit text, keys, characters, the wheel and
// the mouse routed to an open list, the list's notifications, the end of an edit with and
// without user strings, focus and cancel, sorting, and its keys in description files.
#include <string>
#include <vector>

#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

std::vector<std::string> gEvents;
// The handler notes the widget's name with the event.
int Note(GUI* w, int32_t type, GEventParam a, GEventParam b) {
  // Both arguments are kept, since the second one tells how an edit ended. Ev builds its expected
  // strings in this same format, so the two must change together.
  gEvents.push_back(std::string(w->mName.GetText() ? w->mName.GetText() : "?") + " " + std::to_string(type) + "(" +
                    std::to_string(a) + "," + std::to_string(b) + ")");
  return 0;
}
std::string Ev(const char* who, int32_t type, GEventParam a = 0, GEventParam b = 0) {
  return std::string(who) + " " + std::to_string(type) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}

constexpr int32_t kUp = 200, kDown = 208, kReturn = 28;

// The fixture builds each combo box by hand from a box, a list and a button, and logs what the box
// and its button are told. Tests compare whole event lists, so order and number of events count as
// much as their content.
class ComboTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gEvents.clear();
    // View and screen have the same 800 x 600 size, so cursor positions and widget bounds use the
    // same units.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // A box at (top, 100), 150 x 20, its list of 15-high rows below it and its button at its right.
  GComboBox* NewBox(const char* name, int32_t top, const std::vector<const char*>& rows, bool button = true) {
    auto* box = new GComboBox(root);
    box->SetName(GString(name));
    box->mStyle |= GS_TAB;
    box->mLayout = 0;
    box->mBounds = GRect(top, 100, 150, 20);
    auto* list = new GListBox(box);
    // The box knows its parts by name: GetListBox returns this child, and the button is the one
    // called "<BUTTON>".
    list->SetName(GString("<LIST>"));
    list->mStyle |= GS_NOTIFY | GS_NOCLIP;
    // The drop-down style decides what happens without rows: such a list refuses to open while it
    // is empty.
    list->mListStyle = LS_DROPDOWN;
    // Relative to the box: it starts 20 down, right under the box, and is 60 high, room for four
    // rows of 15. For a box at top 10 it covers y 30 to 90.
    list->mBounds = GRect(20, 0, 150, 60);
    // Rows go in after the list is made, because AddString on a box without a list adds nothing
    // and returns -1.
    for (const char* r : rows) box->AddString(GString(r), 0, 0);
    if (button) {
      auto* b = new GButton(box);
      b->SetName(GString("<BUTTON>"));
      b->mStyle |= GS_NOTIFY;
      b->mBounds = GRect(0, 150, 20, 20);
      // The button's handlers hear what the box tells it: the check that mirrors the open list and
      // being enabled or disabled.
      for (int32_t e : {int32_t{BEVENT_SETCHECK}, int32_t{GEVENT_ENABLE}}) b->AddHandler(e, Note);
    }
    for (int32_t e : {int32_t{CBEVENT_SELCHANGED}, int32_t{CBEVENT_SHOWLIST}, int32_t{EEVENT_ENDEDIT}})
      box->AddHandler(e, Note);
    // The begin runs once the parts are there; it closes the list and may leave entries in the
    // log, which tests drop with a first call to Heard.
    box->BroadcastBegin();
    return box;
  }
  // What the handlers heard, once the queue and what its events posted have run.
  std::vector<std::string> Heard() {
    // An event posted while one pass runs may wait for the next pass, so several passes are made
    // before the log is read.
    for (int i = 0; i < 3; ++i) GProcessEvents();
    std::vector<std::string> out;
    // Swapping empties the log as it is read, so a call returns just what happened since the
    // previous call.
    out.swap(gEvents);
    return out;
  }
  // A box without text gives a null pointer, which becomes an empty string here.
  static std::string Text(GComboBox* box) {
    return box->GetText().GetText() ? box->GetText().GetText() : "";
  }
  // The layout flag matters: the box brings its button's enabled state up to date during this
  // pass.
  void Draw() { GUI::Render(root, system_, GRENDER_LAYOUT); }

  TestWidget* root = nullptr;
};

TEST_F(ComboTest, OneListIsOpenAtATime) {
  GComboBox* a = NewBox("A", 10, {"one", "two"});
  GComboBox* b = NewBox("B", 100, {"three"});
  GComboBox* fixed = NewBox("S", 200, {"four"}, false);
  // A static list takes no part in the rule of one open list: neither opening another box nor
  // CloseAllLists nor ShowList(0) hides it.
  fixed->mComboStyle = CBS_STATIC;
  EXPECT_TRUE(a->GetListBox()->mStyle & GS_HIDE) << "the begin closes the list";
  Heard();

  b->ShowList(1);
  EXPECT_EQ(Heard(), (std::vector<std::string>{Ev("B", CBEVENT_SHOWLIST, 1), Ev("<BUTTON>", BEVENT_SETCHECK, 1)}));
  EXPECT_TRUE(b->IsListShown());
  EXPECT_TRUE(b->mStyle & GS_POPUP) << "an open box takes the input";
  EXPECT_EQ(b->GetListBox()->GetCurSel(), 0) << "without a current row the first enabled row is marked";

  a->ShowList(1);
  // Opening A first closes B completely, event and button, and only then opens A.
  EXPECT_EQ(Heard(), (std::vector<std::string>{Ev("B", CBEVENT_SHOWLIST, 0), Ev("<BUTTON>", BEVENT_SETCHECK, 0),
                                                Ev("A", CBEVENT_SHOWLIST, 1), Ev("<BUTTON>", BEVENT_SETCHECK, 1)}));
  EXPECT_FALSE(b->IsListShown());
  EXPECT_FALSE(b->mStyle & GS_POPUP);
  EXPECT_TRUE(fixed->IsListShown()) << "a static list is always shown";

  a->ShowList(1);
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<BUTTON>", BEVENT_SETCHECK, 1)}) << "already open: no event";
  b->ShowList(0);
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<BUTTON>", BEVENT_SETCHECK, 0)})
      << "closing a closed list tells only the button";

  GComboBox::CloseAllLists();
  EXPECT_FALSE(a->IsListShown());
  EXPECT_TRUE(fixed->IsListShown());
  fixed->ShowList(0);
  EXPECT_TRUE(fixed->IsListShown());
  Heard();

  // A box that is deleted leaves the rule behind.
  GDestroyWidget(b);
  a->ShowList(1);
  // Exactly two entries, A's own event and its button's check. An entry about closing B would show
  // that the deleted box was still remembered as the open one.
  EXPECT_EQ(Heard().size(), 2u);
}

TEST_F(ComboTest, AnEmptyDropDownListStaysClosedAndItsButtonOff) {
  GComboBox* box = NewBox("A", 10, {});
  box->ShowList(1);
  EXPECT_FALSE(box->IsListShown());
  Heard();
  // The button is enabled when the box has rows and is itself enabled, and it is told during the
  // draw, not by AddString or Enable.
  Draw();
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<BUTTON>", GEVENT_ENABLE, 0)});
  box->AddString(GString("row"), 0, 0);
  Draw();
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<BUTTON>", GEVENT_ENABLE, 1)});
  box->Enable(0);
  Draw();
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<BUTTON>", GEVENT_ENABLE, 0)});

  // A list that is not a drop-down opens empty; mMaxVisible sets a drop-down's rows.
  box->Enable(1);
  box->mMaxVisible = 3;
  box->ShowList(1);
  // The value is copied when the list opens and is not cut down to the number of rows: there is
  // one row here and mDropRows is still 3.
  EXPECT_EQ(box->GetListBox()->mDropRows, 3u);
  box->ResetContent();
  box->ShowList(0);
  // Without the drop-down style the empty list opens, so the refusal at the start of this test
  // comes from the style and not from the missing rows.
  box->GetListBox()->mListStyle = 0;
  box->ShowList(1);
  EXPECT_TRUE(box->IsListShown());
}

TEST_F(ComboTest, RowsSelectionAndText) {
  GComboBox* box = NewBox("A", 10, {});
  static int anchor;
  const intptr_t far = intptr_t{1} << 40;  // a page's pointer fits
  // Adding returns the new row's index. The second argument is the row's data and a third argument
  // of 1 adds the row disabled, as "gamma" is.
  EXPECT_EQ(box->AddString(GString("alpha"), 1, 0), 0);
  EXPECT_EQ(box->AddString(GString("beta"), far, 0), 1);
  EXPECT_EQ(box->AddString(GString("gamma"), 3, 1), 2);
  // "alphabet" begins with "alpha", which lets the searches below tell a whole match from a prefix
  // match.
  EXPECT_EQ(box->AddItem(GListItem("alphabet")), 3);
  EXPECT_EQ(box->GetCount(), 4);
  EXPECT_EQ(box->FindString(GString("alpha")), 0);
  EXPECT_EQ(box->FindString(GString("Alpha")), -1) << "case counts";
  EXPECT_EQ(box->FindString(GString("alph")), -1);
  EXPECT_EQ(box->FindItemData(far), 1);
  // Cut to 32 bits, far + 1 would be 1, the data of "alpha", and the search would return row 0.
  // The -1 shows that the full width is compared.
  EXPECT_EQ(box->FindItemData(far + 1), -1);

  Heard();
  EXPECT_EQ(box->SetCurSel(1), 1);
  EXPECT_EQ(Text(box), "beta");
  EXPECT_EQ(box->mCurSel, 1);
  EXPECT_EQ(box->GetCaretPos(), 4);
  anchor = box->GetAnchor();
  EXPECT_EQ(anchor, 4) << "no selection remains in the text";
  // Three refusals: row 2 is disabled, 4 is one past the last of the four rows, and -1 is no row.
  // A refused call returns 0 and leaves text and mCurSel as they were.
  EXPECT_EQ(box->SetCurSel(2), 0) << "a disabled row";
  EXPECT_EQ(box->SetCurSel(4), 0);
  EXPECT_EQ(box->SetCurSel(-1), 0);
  EXPECT_EQ(Text(box), "beta");
  EXPECT_EQ(box->mCurSel, 1);
  EXPECT_EQ(box->EnableItem(2, 1), 1);
  // "gamma" can be chosen now because the line before enabled row 2; SelectString follows the same
  // rule as SetCurSel.
  EXPECT_EQ(box->SelectString(GString("gamma")), 1);
  EXPECT_EQ(box->SelectString(GString("delta")), 0);
  EXPECT_EQ(box->EnableItem(9, 1), 0);
  EXPECT_EQ(Heard(), std::vector<std::string>{}) << "selecting in code posts nothing";

  // Clear empties the text and drops the selection in both box and list but keeps the rows;
  // ResetContent is what removes them.
  box->Clear();
  EXPECT_EQ(Text(box), "");
  EXPECT_EQ(box->mCurSel, -1);
  EXPECT_EQ(box->GetListBox()->GetCurSel(), -1);
  EXPECT_EQ(box->GetCount(), 4);
  box->RemoveRow(0);
  EXPECT_EQ(box->GetCount(), 3);
  box->ResetContent();
  EXPECT_EQ(box->GetCount(), 0);

  // Without a list every operation fails quietly and the box is still a field.
  GComboBox* bare = new GComboBox(root);
  // What each call returns without a list: -1 for an index, 0 for a count or a success flag, and
  // null for an item.
  EXPECT_EQ(bare->AddString(GString("x"), 0, 0), -1);
  EXPECT_EQ(bare->GetCount(), 0);
  EXPECT_EQ(bare->SetCurSel(0), 0);
  EXPECT_EQ(bare->GetItem(0), nullptr);
  EXPECT_EQ(bare->SendToList(GEVENT_KEYDOWN, kDown, 0), 0);
  bare->ShowList(1);
  EXPECT_FALSE(bare->IsListShown());
  // Typing needs no list, so the field still accepts a character.
  EXPECT_EQ(bare->InsertChar('x'), 1);
  EXPECT_TRUE(bare->IsA("GComboBox") && bare->IsA("GWidget") && bare->IsA("GUI"));
  EXPECT_FALSE(bare->IsA("GEditText") || bare->IsA("GText"));
}

TEST_F(ComboTest, KeysOpenTheListAndReturnChooses) {
  GComboBox* box = NewBox("A", 10, {"one", "two", "three"});
  box->SetFocus();
  box->SetText(GString("none of them"));
  Heard();
  // On a closed box the key opens the list and picks a row at once; the row it picks also replaces
  // the typed text.
  EXPECT_EQ(box->DispatchEvent(GEVENT_KEYDOWN, kDown, 0), 1);
  EXPECT_TRUE(box->IsListShown());
  EXPECT_EQ(box->mCurSel, 0) << "no row matches: row 0";
  EXPECT_EQ(Text(box), "one");
  EXPECT_EQ(box->DispatchEvent(GEVENT_KEYDOWN, kDown, 0), 1);
  // From here there are two current rows: the list's moves with the keys, while mCurSel and the
  // text wait for the choice.
  EXPECT_EQ(box->GetListBox()->GetCurSel(), 1) << "the open list takes the key";
  EXPECT_EQ(box->mCurSel, 0) << "the box takes the row only when it is chosen";
  EXPECT_EQ(GGetFocusId(), box->mID) << "Up and Down never move the focus";
  Heard();
  // The list's choice gives the first CBEVENT_SELCHANGED and the accepted edit the second. The 1
  // in EEVENT_ENDEDIT marks an edit that was accepted; leaving by focus gives 0.
  box->DispatchEvent(GEVENT_KEYDOWN, kReturn, 0);
  // The list's choice closes it and reports; the field's own accept then ends the edit on that row.
  EXPECT_EQ(Heard(), (std::vector<std::string>{Ev("A", CBEVENT_SHOWLIST, 0), Ev("<BUTTON>", BEVENT_SETCHECK, 0),
                                               Ev("A", EEVENT_ENDEDIT, 0, 1), Ev("A", CBEVENT_SELCHANGED),
                                               Ev("A", CBEVENT_SELCHANGED)}));
  EXPECT_EQ(box->mCurSel, 1);
  EXPECT_EQ(Text(box), "two");
  EXPECT_FALSE(box->IsListShown());

  // Up on a closed box opens at the row matching the text exactly.
  box->SetText(GString("three"));
  // The text "three" matches row 2 exactly, so the list opens there instead of at row 0.
  EXPECT_EQ(box->DispatchEvent(GEVENT_KEYUP, kUp, 0), 1);
  EXPECT_EQ(box->mCurSel, 2);

  // Keys and characters the list does not take come back to the box once, not round again.
  Heard();
  root->mStyle = 0;
  box->mStyle &= ~GS_POPUP;
  // Key 60 is taken by neither list nor field, so the result is 0. If box and list handed it back
  // and forth, this call would not return.
  EXPECT_EQ(box->DispatchEvent(GEVENT_KEYDOWN, 60, 0), 0);
  EXPECT_EQ(box->DispatchEvent(GEVENT_CHAR, 'x', 0), 1) << "the field types it after the list saw it";
  // One 'x' after "three": had the character come back to the box a second time, the text would be
  // "threexx".
  EXPECT_EQ(Text(box), "threex");

  // The wheel scrolls an open list and nothing else.
  EXPECT_TRUE(box->IsListShown());
  // The list gets its handler just here, so earlier events sent to it are not in the log.
  box->GetListBox()->AddHandler(GEVENT_VSCROLL, Note);
  box->DispatchEvent(GEVENT_VSCROLL, 1, 0);
  EXPECT_EQ(Heard(), std::vector<std::string>{Ev("<LIST>", GEVENT_VSCROLL, 1)});
}

TEST_F(ComboTest, TheMouseAndTheButton) {
  GComboBox* box = NewBox("A", 10, {"one", "two"});
  GComboBox* other = NewBox("B", 300, {"x"});
  Draw();
  box->mEditStyle |= ETS_READONLY;
  // Inside box A, which covers x 100 to 250 and y 10 to 30.
  GSetCursorPos(GPoint(120, 15));
  EXPECT_EQ(box->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
  EXPECT_TRUE(box->IsListShown()) << "a click on a read-only box opens it";
  EXPECT_EQ(GGetFocusId(), box->mID);
  EXPECT_EQ(box->mCurSel, 0);

  GListBox* list = box->GetListBox();
  Draw();
  GSetCursorPos(GPoint(500, 500));
  // The notification is delivered by hand in the list's place. Its last argument is the repeat
  // count: 1 is a held button and is ignored, 0 is a new press.
  box->OnChildNotify(list, GEVENT_MOUSEDOWN, 0, 1);
  EXPECT_TRUE(box->IsListShown()) << "a held button's repeat outside does not close";
  box->OnChildNotify(list, GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_FALSE(box->IsListShown()) << "a press outside the list closes it";

  box->ShowList(1);
  Draw();
  // The list covers y 30 to 90 on screen, so 45 is over it: the press leaves it open and the
  // mouse-up closes it.
  GSetCursorPos(GPoint(120, 45));
  box->OnChildNotify(list, GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_TRUE(box->IsListShown());
  box->OnChildNotify(list, GEVENT_MOUSEUP, 0, 0);
  EXPECT_FALSE(box->IsListShown()) << "letting go over the list closes it";

  // The button's press opens the list and takes the focus.
  other->SetFocus();
  auto* button = static_cast<GButton*>(box->FindChild("<BUTTON>"));
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(box->IsListShown());
  EXPECT_EQ(GGetFocusId(), box->mID);
}

TEST_F(ComboTest, TheEndOfAnEdit) {
  GComboBox* box = NewBox("A", 10, {"one", "two"});
  GComboBox* other = NewBox("B", 300, {});
  // Row 1, "two", is disabled so that its text can be typed but the row cannot be chosen.
  box->EnableItem(1, 0);
  box->mComboStyle = CBS_USERSTRINGS;
  // Leaving closes the (closed) list, which the button hears, then ends the edit.
  const std::string closed = Ev("<BUTTON>", BEVENT_SETCHECK, 0), lost = Ev("A", EEVENT_ENDEDIT, 0, 0);
  // Types a text and then gives the focus to the other box. The log is emptied after the typing,
  // so the result holds just what leaving caused.
  auto leave = [&](const char* typed) {
    box->SetFocus();
    box->SetText(GString(typed));
    Heard();
    other->SetFocus();
    return Heard();
  };
  // With user strings an unknown text becomes a row: "new" is added as row 2, made current and
  // reported as a change.
  EXPECT_EQ(leave("new"), (std::vector<std::string>{closed, lost, Ev("A", CBEVENT_SELCHANGED)}));
  EXPECT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->mCurSel, 2);
  EXPECT_EQ(leave("one"), (std::vector<std::string>{closed, lost})) << "an existing row is taken silently";
  EXPECT_EQ(box->mCurSel, 0);
  // The count goes from 3 to 4, while mCurSel stays at 0, the row "one" chosen by the previous
  // call.
  EXPECT_EQ(leave("two"), (std::vector<std::string>{closed, lost})) << "a disabled row's text adds a row that stays unchosen";
  EXPECT_EQ(box->GetCount(), 4);
  EXPECT_EQ(box->mCurSel, 0);

  box->mComboStyle = 0;
  // "new" has been row 2 since the first call, so it is matched, not added. Without
  // CBS_USERSTRINGS a match is reported, whereas with it an existing row is taken silently.
  EXPECT_EQ(leave("new"), (std::vector<std::string>{closed, lost, Ev("A", CBEVENT_SELCHANGED)}));
  EXPECT_EQ(box->mCurSel, 2);
  EXPECT_EQ(leave("nothing"), (std::vector<std::string>{closed, lost}));
  EXPECT_EQ(box->GetCount(), 4);
  box->mEditStyle = ETS_READONLY;
  box->SetText(GString("one"));
  // Read-only text is not searched at the end of an edit: "one" would match row 0, yet mCurSel
  // stays 2 and nothing is reported.
  box->OnEndEdit(1);
  EXPECT_EQ(Heard(), std::vector<std::string>{});
  EXPECT_EQ(box->mCurSel, 2);
}

TEST_F(ComboTest, FocusInsideTheBoxEndsNothingAndCancelRestores) {
  GComboBox* box = NewBox("A", 10, {"one", "two"});
  GComboBox* other = NewBox("B", 300, {});
  box->SetFocus();
  box->ShowList(1);
  Heard();
  // The list is a child of the box, so this focus change does not count as leaving it.
  box->GetListBox()->SetFocus();
  EXPECT_TRUE(box->IsListShown());
  EXPECT_EQ(Heard(), std::vector<std::string>{}) << "no end of the edit";
  box->SetFocus();
  // Leaving for a widget outside the box closes the list first and then ends the edit, with 0
  // because it was not accepted.
  other->SetFocus();
  EXPECT_FALSE(box->IsListShown());
  EXPECT_EQ(Heard(), (std::vector<std::string>{Ev("A", CBEVENT_SHOWLIST, 0), Ev("<BUTTON>", BEVENT_SETCHECK, 0),
                                               Ev("A", EEVENT_ENDEDIT, 0, 0)}));

  // Row 1 is what cancel has to bring back: it closes the list and replaces "typed" with this
  // row's text, keeping the row selected in the list.
  box->SetCurSel(1);
  box->SetFocus();
  box->ShowList(1);
  box->SetText(GString("typed"));
  box->DispatchEvent(WEVENT_CANCEL, 0, 0);
  EXPECT_EQ(Text(box), "two");
  EXPECT_FALSE(box->IsListShown());
  EXPECT_EQ(box->mCurSel, 1);
  EXPECT_TRUE(box->GetListBox()->IsSelected(1));
}

TEST_F(ComboTest, SortingKeepsTheCurrentEntry) {
  GComboBox* box = NewBox("A", 10, {"pear", "apple", "fig"});
  // Without a current entry sorting selects none. The rows are now apple, fig, pear.
  box->Sort(GListModel::CompareText);
  EXPECT_EQ(box->mCurSel, -1);
  box->SetCurSel(2);
  EXPECT_EQ(Text(box), "pear");
  // The negated result reverses the order to pear, fig, apple. The current entry moves from row 2
  // to row 0, and mCurSel follows the entry, not the number.
  box->Sort([](const GListItem* a, const GListItem* b, int32_t) -> int32_t {
    return -GListModel::CompareText(a, b, 0);
  });
  EXPECT_EQ(box->mCurSel, 0);
  EXPECT_EQ(std::string(box->GetItem(box->mCurSel)->mText.GetText()), "pear");
  box->Sort(GListModel::CompareText);
  EXPECT_EQ(box->mCurSel, 2);
  EXPECT_EQ(std::string(box->GetItem(0)->mText.GetText()), "apple");
}

TEST_F(ComboTest, DescriptionFileKeys) {
  GComboBox loaded(nullptr), bare(nullptr);
  {
    GPropertyFile f(WriteFile("combo.gui",
                              "[C.GComboBox]\nGComboBox.mMaxVisible=5\nGComboBox.mComboStyle=CBS_USERSTRINGS\n"
                              "GEditText.mMaxChars=8\n[B.GComboBox]\n")
                        .c_str());
    f.SelectSection("C.GComboBox");
    loaded.Load(f);
    f.SelectSection("B.GComboBox");
    // This section is empty, so the box keeps its defaults; the check at the end shows that a
    // default style writes no key.
    bare.Load(f);
  }
  EXPECT_EQ(loaded.mMaxVisible, 5);
  EXPECT_EQ(loaded.mComboStyle, CBS_USERSTRINGS);
  // The field's own keys are read as well, although IsA("GEditText") is false for a combo box.
  EXPECT_EQ(loaded.mMaxChars, 8u);
  {
    GPropertyFile f("combo-out.gui");
    f.SelectSection("C.GComboBox");
    loaded.Save(f);
    EXPECT_EQ(std::string(f.GetValue("GComboBox.mComboStyle").GetText()), "CBS_USERSTRINGS");
    EXPECT_EQ(std::string(f.GetValue("GComboBox.mMaxVisible").GetText()), "5");
    f.SelectSection("B.GComboBox");
    bare.Save(f);
    EXPECT_TRUE(f.GetValue("GComboBox.mComboStyle").IsEmpty());
  }
}

}  // namespace
}  // namespace widgets
