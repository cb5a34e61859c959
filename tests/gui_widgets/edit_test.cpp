// The edit field: its character classes and the insertion chain, caret and anchor kept inside
// the text, deletion, cut, copy and paste through the toolkit clipboard (a password never
// leaves), the controller's character set, the course of an edit with its events, positions to
// points and back on one-line, wrapped and broken texts, the key table, the controller codes, the
// mouse, and what a paint draws.
#include <cstring>
#include <string>
#include <vector>

#include "gui/gedittext.h"
#include "gui/ginput.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// The shared event recorder, attached with AddHandler. It notes what a handler is called with, and
// the tests compare what Posted() takes back with strings built by Ev.
constexpr auto Heard = HeardEvents::Note;
// Builds the expected text of one heard event as type(a,b), so it has to keep the format in which
// HeardEvents writes its notes. Ev(t, -1) gives t(-1,0), the omitted second parameter counting as
// zero.
std::string Ev(int32_t type, GEventParam a = 0, GEventParam b = 0) {
  return std::to_string(type) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}

// Writes each text down with its colour, and blinks the caret on request.
class EditSystem : public TextRecordingSystem {
 public:
  // Zero lets the caret be painted; a test sets 1 to put the system in the hidden phase of the
  // blink, with no real clock involved.
  int caretHidden = 0;
  int IsCaretHidden() override { return caretHidden; }
};

// These are combined with a small repeat count in the same flags word: kCtrl | 2 is Ctrl held on a
// second repeat, while kCtrl alone is the first press.
constexpr int32_t kShift = GMOD_LSHIFT, kCtrl = GMOD_LCTRL, kAlt = GMOD_LALT;
constexpr int32_t kEscape = 1, kBackspace = 14, kReturn = 28, kX = 45, kC = 46, kV = 47, kHome = 199, kUp = 200,
                  kPageUp = 201, kLeft = 203, kRight = 205, kEnd = 207, kDown = 208, kPageDown = 209, kDelete = 211;

// Each test gets one modal root with one field below it, an empty event record and a text system
// with fixed character sizes, so that expected pixels can be worked out by hand. Further fields
// from NewField hang under the same root and are not deleted one by one; the tests leave them to
// the deletion of the root.
class EditTest : public Test {
 protected:
  // The base class has already installed a system, so that one is deleted and replaced. Both
  // system_ and measuring_ must then point at the new object, otherwise measuring_ would dangle.
  // The new system is made current before any widget is created.
  void SetUp() override {
    Test::SetUp();
    delete system_;
    edit_system_ = new EditSystem;
    measuring_ = edit_system_;
    system_ = edit_system_;
    system_->MakeCurrent();
    HeardEvents::Clear();
    // Source and target rectangles are equal, so widget units are screen pixels and the
    // coordinates in the tests need no scaling.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
    field = NewField();
  }
  // The widget tree goes before the base teardown, so that the fields are destroyed while the
  // system installed by SetUp still exists.
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // At (10, 20), 120 x 30: with the margin of 5 its text starts at x 15, characters 6 wide, lines 10 high.
  GEditText* NewField(const char* text = "", uint32_t editStyle = 0, uint32_t textStyle = 0) {
    auto* f = new GEditText(root);
    f->mStyle |= GS_TAB;
    // The first two arguments are top and left, in that order: y is 20 and x is 10. With the
    // margin of 5 on both sides 110 pixels remain for the text. The margin does not move the text
    // down, so the first line starts at y 20.
    f->mBounds = GRect(20, 10, 120, 30);
    f->mEditStyle = editStyle;
    f->mTextStyle = textStyle;
    f->SetText(GString(text));
    // Only these four events are recorded by default. A test that cares about the begin and end of
    // an edit has to add handlers for those itself, and the other tests never see them in
    // Posted().
    for (int32_t e : {int32_t{EEVENT_VALIDATED}, int32_t{EEVENT_CHANGE}, int32_t{WEVENT_ACCEPT}, int32_t{WEVENT_CANCEL}})
      f->AddHandler(e, Heard);
    return f;
  }
  // Changes only the text and the two styles. Filter, length limit, caret, anchor and scroll keep
  // what the previous step left, so a test that reuses the field must reset those itself.
  void Set(const char* text, uint32_t editStyle = 0, uint32_t textStyle = 0) {
    field->SetText(GString(text));
    field->mEditStyle = editStyle;
    field->mTextStyle = textStyle;
  }
  // Focuses the field (which begins an edit) and forgets what that posted.
  void Focus(GEditText* f = nullptr) {
    (f ? f : field)->SetFocus();
    // The queue is run before the record is cleared. The other way round, events posted by the
    // focus change would turn up in the next Posted() call.
    GProcessEvents();
    HeardEvents::Clear();
  }
  // What the handlers heard, dispatched or posted, once the queue has run.
  std::vector<std::string> Posted() { return HeardEvents::Take(); }
  // The inner pointer can be null for a string without text, and building a std::string from null
  // is undefined, so null is read as the empty text.
  std::string Text() const { return field->GetText().GetText() ? field->GetText().GetText() : ""; }
  std::string Clip() {
    GString s;
    return GGetClipboardText(s) && s.GetText() ? s.GetText() : "<none>";
  }
  // The anchor must be set first; the 0 then asks the caret not to collapse the selection. That
  // works only with ETS_MULTISELECT. Without it the anchor follows the caret, so Select(0, 3)
  // leaves both at 3 and nothing selected.
  void Select(int32_t anchor, int32_t caret) {
    field->SetAnchor(anchor);
    field->SetCaretPos(caret, 0);
  }
  // Returns the dispatch result, non-zero when the key was taken. The flags carry the modifiers
  // and the repeat count together.
  int Key(int32_t key, int32_t flags = 0) { return field->DispatchEvent(GEVENT_KEYDOWN, key, flags); }
  void Draw() { GUI::Render(root, system_, GRENDER_LAYOUT); }

  TestWidget* root = nullptr;
  EditSystem* edit_system_ = nullptr;
  GEditText* field = nullptr;
};

TEST_F(EditTest, CharacterClassesRefuseWhatTheFilterNames) {
  // Each row runs every probe character through IsCharFiltered, where non-zero means refused,
  // without inserting anything. The accepted characters are collected in probe order, so the
  // expected strings must keep that order. The tab is in no expected string: it is refused in
  // every row.
  struct Case {
    const char* what;
    uint32_t filter, editStyle, textStyle;
    const char* accepted;  // of the probe characters, those accepted at position 1 (at 0 in brackets)
    const char* acceptedAtStart;
  };
  const char* probe = "aZ09 .\\-!#_~&<>/:?\"\n\t";
  // Filter bits add up their refusals. FILTER_FORFILENAME alone still lets < > / : ? and the quote
  // through; with FILTER_PUNCT added only letters, digits and the blank remain, and at position 0
  // the blank goes as well.
  const Case cases[] = {
      {"no filter: letters, digits, blanks and punctuation", 0, 0, 0, "aZ09 .\\-!#_~&<>/:?\"", "aZ09 .\\-!#_~&<>/:?\""},
      {"a file name without punctuation: letters, digits and blanks not at 0", FILTER_FORFILENAME | FILTER_PUNCT, 0,
       0, "aZ09 ", "aZ09"},
      {"letters, punctuation and blanks refused leave the digits", FILTER_ALPHA | FILTER_PUNCT | FILTER_WHITESPACE,
       0, 0, "09", "09"},
      {"a number takes digits and '-' anywhere", FILTER_FORNUMBER, 0, 0, "09-", "09-"},
      {"a file path refuses the specials, a leading blank, keeps '.' and '\\'", FILTER_FORFILEPATH, 0, 0,
       "aZ09 .\\<>/:?\"", "aZ09.\\<>/:?\""},
      {"an extension refuses the backslash too", FILTER_FORFILEEXT, 0, 0, "aZ09 .<>/:?\"", "aZ09.<>/:?\""},
      {"a file name refuses the full stop too", FILTER_FORFILENAME, 0, 0, "aZ09 <>/:?\"", "aZ09<>/:?\""},
      {"HTML tokens", FILTER_HTMLTOKENS, 0, 0, "aZ09 .\\-!#_~/:?\"", "aZ09 .\\-!#_~/:?\""},
      {"a leading blank", FILTER_LEADINGWHITESPACE, 0, 0, "aZ09 .\\-!#_~&<>/:?\"", "aZ09.\\-!#_~&<>/:?\""},
      {"a line feed needs both the want-return and the multi-line style", 0, ETS_WANTRETURN, TS_MULTILINE,
       "aZ09 .\\-!#_~&<>/:?\"\n", "aZ09 .\\-!#_~&<>/:?\"\n"},
      {"want-return alone", 0, ETS_WANTRETURN, 0, "aZ09 .\\-!#_~&<>/:?\"", "aZ09 .\\-!#_~&<>/:?\""},
      {"multi-line alone", 0, 0, TS_MULTILINE, "aZ09 .\\-!#_~&<>/:?\"", "aZ09 .\\-!#_~&<>/:?\""},
  };
  for (const Case& c : cases) {
    Set("", c.editStyle, c.textStyle);
    field->mFilter = c.filter;
    std::string at1, at0;
    for (const char* p = probe; *p; ++p) {
      // The cast to unsigned char keeps the argument in 0 to 255 whatever the signedness of char,
      // the same range the loop below walks for the upper bytes.
      if (!field->IsCharFiltered(static_cast<unsigned char>(*p), 1)) at1 += *p;
      if (!field->IsCharFiltered(static_cast<unsigned char>(*p), 0)) at0 += *p;
    }
    EXPECT_EQ(at1, c.accepted) << c.what;
    EXPECT_EQ(at0, c.acceptedAtStart) << c.what;
    // Bytes from 128 up belong to no class: refused under every filter, never read as negative.
    for (int byte = 128; byte < 256; ++byte) EXPECT_EQ(field->IsCharFiltered(byte, 1), 1) << c.what << " " << byte;
  }
}

TEST_F(EditTest, TheInsertionChain) {
  // Feeds a string through InsertChar one character at a time and returns one digit for each:
  // "x\ty" gives 101 when only the tab is refused. A refusal does not stop the rest.
  auto typed = [&](const char* s) {
    std::string took;
    for (const char* p = s; *p; ++p) took += field->InsertChar(*p) ? '1' : '0';
    return took;
  };
  Set("", ETS_READONLY);
  EXPECT_EQ(typed("ab"), "00");
  EXPECT_EQ(Text(), "");

  Set("", ETS_FORCEUPPER);
  EXPECT_EQ(typed("aB1"), "111");
  EXPECT_EQ(Text(), "AB1");
  Set("", ETS_FORCEUPPER | ETS_FORCELOWER);
  typed("aB");
  EXPECT_EQ(Text(), "ab") << "lower case wins over upper";

  Set("");
  // The NUL is refused outright. An empty controller set hands out NUL as its character, so this
  // refusal is what keeps such a set from inserting anything.
  EXPECT_EQ(field->InsertChar('\0'), 0);
  EXPECT_EQ(typed("x\ty"), "101");
  EXPECT_EQ(Text(), "xy");
  EXPECT_EQ(field->GetCaretPos(), 2);
  EXPECT_EQ(field->GetAnchor(), 2);

  // A bound handler answers first: non-zero refuses, zero leaves the field's own classes to judge.
  static int32_t heardPosition;
  // The lambda has no captures, so it can serve as a plain function like Heard; the static
  // variable carries the position out of it. Parameter a is the character and b the place where it
  // would go.
  field->AddHandler(EEVENT_FILTERCHAR, [](GUI*, int32_t, GEventParam a, GEventParam b) -> int {
    heardPosition = static_cast<int32_t>(b);
    return a == 'q' ? 1 : 0;
  });
  field->SetCaretPos(1, 1);
  // The text is "xy" with the caret at 1. The handler refuses q, it lets the tab pass but the
  // field's classes refuse it, and r passes both and lands at 1, giving "xry".
  EXPECT_EQ(typed("q\tr"), "001");
  EXPECT_EQ(Text(), "xry");
  EXPECT_EQ(heardPosition, 1) << "the handler hears the insertion position";
  // A null handler takes the binding off again, so that the steps below are judged by the field
  // alone.
  field->AddHandler(EEVENT_FILTERCHAR, nullptr);

  // The length limit is checked after the selection is deleted.
  Set("abc", ETS_MULTISELECT);
  field->mMaxChars = 3;
  field->SetCaretPos(3, 1);
  // The text already has its three characters and nothing is selected, so a fourth is refused.
  // With all three selected, as in the next step, the text is down to none when the limit is
  // checked, and d goes in.
  EXPECT_EQ(typed("d"), "0");
  Select(0, 3);
  EXPECT_EQ(typed("d"), "1");
  EXPECT_EQ(Text(), "d");
  // A refused character leaves the selection in place.
  Select(0, 1);
  EXPECT_EQ(typed("\t"), "0");
  EXPECT_EQ(Text(), "d");
  EXPECT_EQ(field->GetAnchor(), 0);

  // The fit test: 110 wide at 6 a character holds 18.
  Set("", ETS_LIMITTOBOUNDS);
  // Lifts the limit of 3 set above, which Set does not touch; with it still there the fourth a
  // would be refused before the width mattered. Eighteen characters are 108 pixels wide, and the
  // nineteenth would make 114, over the 110 available.
  field->mMaxChars = 0;
  EXPECT_EQ(typed("aaaaaaaaaaaaaaaaaaa"), "1111111111111111110");
  field->mLayout |= LAYOUT_SHRINKTOFIT;
  EXPECT_EQ(typed("b"), "1") << "a field that shrinks to its text always fits";
}

TEST_F(EditTest, LimitsCutTheText) {
  Set("abcd");
  field->SetCaretPos(4, 1);
  // Zero means no limit, so nothing is cut. Any other limit shortens the present text at once, not
  // just later input.
  field->SetMaxChars(0);
  EXPECT_EQ(Text(), "abcd");
  field->SetMaxChars(2);
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(field->GetCaretPos(), 2) << "the caret is read inside the shorter text";
  // The event carries the limit in its first parameter and does the same as SetMaxChars: it stores
  // the limit and cuts the text.
  EXPECT_EQ(field->DispatchEvent(EEVENT_SETMAXCHARS, 1, 0), 1);
  EXPECT_EQ(Text(), "a");
  EXPECT_EQ(field->mMaxChars, 1u);
}

TEST_F(EditTest, CaretAndAnchorStayInsideTheText) {
  Set("hello", ETS_MULTISELECT);
  field->SetCaretPos(99, 1);
  EXPECT_EQ(field->GetCaretPos(), 5);
  field->SetCaretPos(-4, 1);
  EXPECT_EQ(field->GetCaretPos(), 0);
  EXPECT_EQ(field->SetAnchor(42), 5);
  // The anchor may lie after the caret. With the anchor at 5 and the caret at 1 the selected text
  // is still read from the lower end to the upper one, "ello".
  field->SetCaretPos(1, 0);
  EXPECT_EQ(field->GetAnchor(), 5) << "a multi-select field keeps its anchor unless asked to collapse";
  EXPECT_EQ(std::string(field->GetSelectedText().GetText()), "ello");
  // The caret is at 1, so a plain addition of INT32_MAX would overflow a 32-bit integer. The move
  // has to saturate at the text's end instead of wrapping round to its start.
  field->MoveCaret(INT32_MAX, 0);
  EXPECT_EQ(field->GetCaretPos(), 5);
  field->MoveCaret(INT32_MIN, 1);
  EXPECT_EQ(field->GetCaretPos(), 0);
  EXPECT_EQ(field->GetAnchor(), 0);

  // A text changed from outside leaves both ends past its end; every use reads them clamped.
  Select(1, 5);
  field->SetText(GString("hi"));
  EXPECT_EQ(field->GetCaretPos(), 2);
  EXPECT_EQ(field->GetAnchor(), 1);
  EXPECT_EQ(std::string(field->GetSelectedText().GetText()), "i");
  // The ends now read as 1 and 2, so Backspace takes the selected "i" and leaves "h". With the
  // stale caret of 5 it would reach past the two characters.
  field->Backspace();
  EXPECT_EQ(Text(), "h");

  field->mEditStyle = 0;
  field->SetAnchor(0);
  field->SetCaretPos(1, 0);
  EXPECT_EQ(field->GetAnchor(), 1) << "without multi-select the anchor is the caret";
  EXPECT_TRUE(field->GetSelectedText().IsEmpty());
}

TEST_F(EditTest, Deletion) {
  struct Case {
    const char* what;
    uint32_t style;
    int32_t anchor, caret;
    bool forward;
    const char* text;
    int32_t caretAfter;
  };
  // Rows without ETS_MULTISELECT use equal anchor and caret, since Select could not keep them
  // apart there. A deleted selection leaves the caret at its lower end whichever way it was made:
  // anchor 3 and caret 1 in "abcd" remove "bc" and leave the caret at 1.
  const Case cases[] = {
      {"backspace removes the character before the caret", 0, 2, 2, false, "acd", 1},
      {"backspace at 0 does nothing", ETS_MULTISELECT, 0, 0, false, "abcd", 0},
      {"backspace removes a selection", ETS_MULTISELECT, 3, 1, false, "ad", 1},
      {"delete removes the character at the caret", 0, 1, 1, true, "acd", 1},
      {"delete at the end does nothing", 0, 4, 4, true, "abcd", 4},
      {"delete removes a selection", ETS_MULTISELECT, 1, 3, true, "ad", 1},
      {"a read-only field keeps everything", ETS_READONLY | ETS_MULTISELECT, 1, 3, true, "abcd", 3},
      {"backspace in a read-only field", ETS_READONLY, 2, 2, false, "abcd", 2},
  };
  for (const Case& c : cases) {
    Set("abcd", c.style);
    Select(c.anchor, c.caret);
    // Select runs after Set in each round because Set leaves caret and anchor where the previous
    // row had them.
    c.forward ? field->DeleteForward() : field->Backspace();
    EXPECT_EQ(Text(), c.text) << c.what;
    EXPECT_EQ(field->GetCaretPos(), c.caretAfter) << c.what;
  }
}

TEST_F(EditTest, CutCopyAndPasteGoThroughTheToolkitClipboard) {
  Set("hello world", ETS_MULTISELECT);
  Select(0, 5);
  EXPECT_EQ(field->Copy(), 1);
  EXPECT_EQ(Clip(), "hello");
  Select(5, 11);
  EXPECT_EQ(field->Cut(), 1);
  EXPECT_EQ(Clip(), " world");
  EXPECT_EQ(Text(), "hello");
  // The cut left " world" on the clipboard. Pasted at 0, its six characters go in front of "hello"
  // and the caret ends behind them at 6.
  field->SetCaretPos(0, 1);
  EXPECT_EQ(field->Paste(), 1);
  EXPECT_EQ(Text(), " worldhello");
  EXPECT_EQ(field->GetCaretPos(), 6);

  // Nothing to cut or copy without a selection or without multi-select.
  field->SetCaretPos(3, 1);
  EXPECT_EQ(field->Copy(), 0);
  EXPECT_EQ(field->Cut(), 0);
  Set("abc", 0);
  // The field is not multi-select, so this leaves both ends at 3 and there is no selection to
  // copy. The clipboard still holds " world" from the cut, which shows that a refused copy or cut
  // does not empty it.
  Select(0, 3);
  EXPECT_EQ(field->Copy(), 0);
  EXPECT_EQ(Clip(), " world");

  // A read-only field neither copies nor pastes.
  Set("abc", ETS_MULTISELECT | ETS_READONLY);
  Select(0, 3);
  EXPECT_EQ(field->Copy(), 0);
  EXPECT_EQ(field->Cut(), 0);
  EXPECT_EQ(field->Paste(), 0);
  EXPECT_EQ(Clip(), " world");
  EXPECT_EQ(Text(), "abc");

  // Pasting goes through the insertion chain character by character.
  Set("", 0);
  field->mFilter = FILTER_NUMERIC;
  GSetClipboardText(GString("a1b"));
  // FILTER_NUMERIC refuses digits, so the 1 is dropped and "ab" goes in. Paste reports 1 even
  // though part of the clipboard was refused.
  EXPECT_EQ(field->Paste(), 1);
  EXPECT_EQ(Text(), "ab");
  // The t ends the hex escape before it, as it is no hex digit; a letter from a to f in its place
  // would become part of the escape. Of the five bytes only the t is below 128, so only it joins
  // the "ab" already there.
  GSetClipboardText(GString("\xC3\xA9t\xE9\xFF"));
  EXPECT_EQ(field->Paste(), 1);
  EXPECT_EQ(Text(), "abt") << "bytes from 128 up are refused";
  GSetClipboardText(GString(""));
  EXPECT_EQ(field->Paste(), 0) << "an empty clipboard pastes nothing";
}

TEST_F(EditTest, APasswordNeverLeavesItsField) {
  Set("hunter2", ETS_MULTISELECT, TS_PASSWORD);
  GSetClipboardText(GString("before"));
  Select(0, 7);
  EXPECT_EQ(field->Copy(), 0);
  EXPECT_EQ(field->Cut(), 0);
  Focus();
  // Selected again after Focus, because the begin of an edit places caret and anchor by itself.
  Select(0, 7);
  EXPECT_EQ(Key(kC, kCtrl), 0) << "Ctrl+C is not taken by the field";
  EXPECT_EQ(Key(kX, kCtrl), 0);
  EXPECT_EQ(Clip(), "before");
  EXPECT_EQ(Text(), "hunter2");
  // Pasting into it is fine, and its paint shows only the mask.
  EXPECT_EQ(field->Paste(), 1);
  // The selection from 0 to 7 is still in place, so the paste replaces "hunter2" and is not added
  // to it.
  EXPECT_EQ(Text(), "before");
  // Log() hands over the recorded lines and empties the record. Calling it before Draw drops
  // earlier output, so that the check sees this paint alone.
  Log();
  Draw();
  for (const std::string& line : Log()) EXPECT_EQ(line.find("before"), std::string::npos) << line;
}

TEST_F(EditTest, TheControllerCharacterSet) {
  // The default set has 63 characters and starts on index 0. Sixty-two steps lead to the last one,
  // the blank; one more wraps to A at 0, and a step back from there wraps to the blank again.
  for (int i = 0; i < 62; ++i) field->NextSetChar();
  EXPECT_EQ(field->CurrentSetChar(), ' ');
  EXPECT_EQ(field->NextSetChar(), 'A') << "from the blank at 62 back to the start";
  EXPECT_EQ(field->PreviousSetChar(), ' ') << "and back from 0 to the end";
  {
    // The string is overwritten and then destroyed after the call. A field that kept only the
    // pointer would read exclamation marks or freed memory below.
    std::string temporary = "xyz";
    field->SetCharSet(temporary.c_str());
    temporary.assign("!!!");
  }
  // The index stood at 62 in the old set, and the new one has three characters. Setting a set
  // therefore has to bring the index back to its start, or it would point outside the copy.
  EXPECT_EQ(field->CurrentSetChar(), 'x') << "the set is the field's own copy";
  EXPECT_EQ(field->NextSetChar(), 'y');
  EXPECT_EQ(field->PreviousSetChar(), 'x');
  EXPECT_EQ(field->PreviousSetChar(), 'z');
  // A null set and an empty one behave alike: there is no index to wrap to, so every step gives
  // NUL, and InsertChar refuses that.
  field->SetCharSet(nullptr);
  EXPECT_EQ(field->CurrentSetChar(), '\0');
  EXPECT_EQ(field->NextSetChar(), '\0');
  EXPECT_EQ(field->InsertChar(field->PreviousSetChar()), 0);
  field->SetCharSet("");
  EXPECT_EQ(field->NextSetChar(), '\0');
}

TEST_F(EditTest, AnEditBeginsWithTheFocusAndEndsWithAcceptOrItsLoss) {
  auto* other = NewField();
  field->SetText(GString("start"));
  field->mEditStyle = ETS_MULTISELECT;
  static std::string validated;
  // The first parameter is a pointer to the text being validated. It is copied into a std::string
  // at once, so the check below does not depend on the pointer staying valid. The result 7 for
  // "bad" comes back as the second parameter of EEVENT_VALIDATED; a zero result posts no such
  // event.
  field->AddHandler(EEVENT_VALIDATE, [](GUI*, int32_t, GEventParam a, GEventParam) -> int {
    validated = reinterpret_cast<const char*>(a);
    return validated == "bad" ? 7 : 0;
  });
  for (GEditText* f : {field, other}) {
    f->AddHandler(EEVENT_BEGINEDIT, Heard);
    f->AddHandler(EEVENT_ENDEDIT, Heard);
  }
  // The second parameter of EEVENT_ENDEDIT tells how the edit ended: 0 for a lost focus, 1 for an
  // accept.
  const std::string begin = Ev(EEVENT_BEGINEDIT), lost = Ev(EEVENT_ENDEDIT, 0, 0);
  field->SetFocus();
  EXPECT_EQ(Posted(), std::vector<std::string>{begin});
  EXPECT_EQ(field->GetAnchor(), 0) << "a one-line multi-select field begins with everything selected";
  EXPECT_EQ(field->GetCaretPos(), 5);

  field->SetText(GString("bad"));
  other->SetFocus();
  EXPECT_EQ(validated, "bad");
  // The order heard matters here: the field that gains the focus begins its edit before the end of
  // the old one's edit is heard, and the validation result comes last.
  EXPECT_EQ(Posted(), (std::vector<std::string>{begin, lost, Ev(EEVENT_VALIDATED, 0, 7)}));

  field->SetFocus();
  field->SetText(GString("good"));
  field->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  EXPECT_EQ(validated, "good");
  EXPECT_EQ(Posted(), (std::vector<std::string>{begin, lost, Ev(WEVENT_ACCEPT), Ev(EEVENT_ENDEDIT, 0, 1)}))
      << "a zero validation posts nothing";

  // Cancel restores the text the edit began with, and does not end the edit.
  field->SetText(GString("changed"));
  field->DispatchEvent(WEVENT_CANCEL, 0, 0);
  // The text to restore was taken when the field got the focus, and it was "bad" then. Neither
  // "good", although it was accepted, nor "changed" replaces it, because an accept does not begin
  // a new edit.
  EXPECT_EQ(Text(), "bad");
  EXPECT_EQ(Posted(), std::vector<std::string>{Ev(WEVENT_CANCEL)});
  field->SetText(GString("again"));
  field->Revert();
  EXPECT_EQ(Text(), "bad");
  EXPECT_EQ(field->GetAnchor(), 0);
  EXPECT_EQ(field->GetCaretPos(), 3);

  // A read-only field ends no edit; a field without the focus does not revert.
  field->mEditStyle |= ETS_READONLY;
  other->SetFocus();
  field->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  // The begin comes from the other field. The read-only field adds no end for its lost focus, and
  // the accept sent to it is heard without an end either.
  EXPECT_EQ(Posted(), (std::vector<std::string>{begin, Ev(WEVENT_ACCEPT)}));
  field->SetText(GString("kept"));
  field->Revert();
  EXPECT_EQ(Text(), "kept");

  // Caret placement at the begin, by style.
  struct Case {
    uint32_t editStyle, textStyle;
    int32_t anchor, caret;
  };
  // The text is "kept", four characters. Without multi-select both ends go to 4, a one-line
  // multi-select field is selected from 0 to 4, and a multi-line one starts at 0 with nothing
  // selected.
  const Case cases[] = {{0, 0, 4, 4}, {ETS_MULTISELECT, 0, 0, 4}, {ETS_MULTISELECT, TS_MULTILINE, 0, 0}};
  for (const Case& c : cases) {
    // The other field takes the focus first in each round; only a field that gains the focus
    // begins a new edit and places its caret.
    other->SetFocus();
    field->mEditStyle = c.editStyle;
    field->mTextStyle = c.textStyle;
    field->SetFocus();
    EXPECT_EQ(field->GetAnchor(), c.anchor) << c.editStyle << " " << c.textStyle;
    EXPECT_EQ(field->GetCaretPos(), c.caret) << c.editStyle << " " << c.textStyle;
  }
}

TEST_F(EditTest, MarginAndKeysInDescriptionFiles) {
  EXPECT_EQ(field->mMargin, 5);
  EXPECT_FALSE(field->mStyle & GS_DISABLE);
  // Both fields have no parent and live on the stack, so no widget tree deletes them. One is
  // loaded with all keys present, the other from an empty section to show the defaults.
  GEditText loaded(nullptr), bare(nullptr);
  {
    GPropertyFile f(WriteFile("edit.gui",
                              "[E.GEditText]\nGEditText.mMaxChars=12\nGEditText.mFilter=FILTER_ALPHA|FILTER_FORNUMBER\n"
                              "GEditText.mEditStyle=ETS_READONLY|ETS_LIMITTOBOUNDS\nGText.mMargin=9\n[B.GEditText]\n")
                        .c_str());
    f.SelectSection("E.GEditText");
    loaded.Load(f);
    f.SelectSection("B.GEditText");
    bare.Load(f);
  }
  EXPECT_EQ(loaded.mMaxChars, 12u);
  EXPECT_EQ(loaded.mFilter, FILTER_ALPHA | FILTER_FORNUMBER);
  EXPECT_EQ(loaded.mEditStyle, ETS_READONLY | ETS_LIMITTOBOUNDS);
  EXPECT_EQ(loaded.mMargin, 9);
  // The constructor gives a margin of 5, as checked at the top, but loading sets 0 when the key is
  // absent. A description file that wants a margin has to say so.
  EXPECT_EQ(bare.mMargin, 0) << "a field loaded without the key has no margin";
  EXPECT_EQ(bare.mFilter, 0u);
  {
    GPropertyFile f("edit-out.gui");
    f.SelectSection("E.GEditText");
    loaded.Save(f);
    // Flags are written back by name in the same form as they were read, so a saved file can be
    // loaded again.
    EXPECT_EQ(std::string(f.GetValue("GEditText.mFilter").GetText()), "FILTER_ALPHA|FILTER_FORNUMBER");
    EXPECT_EQ(std::string(f.GetValue("GEditText.mEditStyle").GetText()), "ETS_READONLY|ETS_LIMITTOBOUNDS");
    f.SelectSection("B.GEditText");
    bare.Save(f);
    EXPECT_TRUE(f.GetValue("GEditText.mMaxChars").IsEmpty()) << "defaults are not written";
  }
  EXPECT_TRUE(loaded.IsA("GEditText") && loaded.IsA("GText") && loaded.IsA("GWidget"));
}

// --- Positions and points ---

TEST_F(EditTest, OneLinePointsAndPositionsRoundTrip) {
  Set("hello");
  // Positions are the gaps between characters, from 0 to the length. Position 3 lies at 15 + 18 =
  // 33, and a point exactly on that gap gives 3 back.
  for (int32_t p = 0; p <= 5; ++p) {
    const GPoint at = field->CharPosToPoint(p);
    EXPECT_EQ(at, GPoint(15 + 6 * p, 20)) << p;
    EXPECT_EQ(field->PointToCharPos(at), p) << p;
  }
  // Inside a character gives the position after it; outside the line, its ends.
  EXPECT_EQ(field->PointToCharPos(GPoint(15 + 6 * 2 + 3, 25)), 3);
  EXPECT_EQ(field->PointToCharPos(GPoint(0, 25)), 0);
  EXPECT_EQ(field->PointToCharPos(GPoint(500, 25)), 5);
  EXPECT_EQ(field->PointToCharPos(GPoint(20, 500)), 1) << "a one-line field looks at its line only";
  // The scroll is added to the text's origin: position 3 moves from 33 to 21. Both directions have
  // to apply it, or a click in a scrolled field would miss by the scroll.
  field->mScrollPos = GPoint(-12, 0);
  EXPECT_EQ(field->CharPosToPoint(3), GPoint(15 + 18 - 12, 20)) << "the scroll moves the points";
  EXPECT_EQ(field->PointToCharPos(GPoint(15 + 18 - 12, 20)), 3);
}

TEST_F(EditTest, WrappedAndBrokenPointsAndPositions) {
  // 40 wide inside the margins: "one two " does not fit, so each word is a line.
  Set("one two three", 0, TS_WORDWRAP);
  field->mBounds = GRect(20, 10, 50, 60);
  // The lines start at positions 0, 4 and 8, each blank staying at the end of its line. Position 9
  // is one character into "three", so x is 21 and y is 40; position 13 is five characters in, at x
  // 45.
  const std::vector<std::pair<int32_t, GPoint>> points = {
      {0, {15, 20}}, {2, {27, 20}}, {5, {21, 30}}, {7, {33, 30}}, {9, {21, 40}}, {13, {45, 40}}};
  for (const auto& [p, at] : points) EXPECT_EQ(field->CharPosToPoint(p), at) << p;
  // Every position but the starts of the wrapped lines, which are also the ends of the lines above.
  for (int32_t p = 0; p <= 13; ++p) {
    if (p == 4 || p == 8) continue;
    EXPECT_EQ(field->PointToCharPos(field->CharPosToPoint(p)), p) << p;
  }
  EXPECT_EQ(field->PointToCharPos(GPoint(14, 31)), 4) << "the left edge of a line is its start";
  // The y of 31 is on the second line, which holds positions 4 to 7 and ends with a blank.
  // Returning 8 would put the caret on the line below, so the answer is 7.
  EXPECT_EQ(field->PointToCharPos(GPoint(200, 31)), 7) << "right of a line: before its closing blank";
  EXPECT_EQ(field->PointToCharPos(GPoint(200, 41)), 13) << "right of the last line: the end";
  EXPECT_EQ(field->PointToCharPos(GPoint(20, 90)), 13) << "below the lines: the end";

  // Line feeds: after one the caret stands at the next line's start, and a click inside the
  // character before one puts the caret before that character.
  Set("ab\ncd\n", 0, TS_MULTILINE);
  EXPECT_EQ(field->CharPosToPoint(3), GPoint(15, 30));
  // Position 6 is the end of the text, behind the closing line feed. It gets a line of its own at
  // y 40 although no character stands there.
  EXPECT_EQ(field->CharPosToPoint(6), GPoint(15, 40));
  EXPECT_EQ(field->PointToCharPos(GPoint(15 + 6 + 3, 21)), 1);
  // The a at x 15 to 21 gives the position after it, as in a one-line field. Only the b, directly
  // before the line feed, gives the position before it, so both points give 1.
  EXPECT_EQ(field->PointToCharPos(GPoint(15 + 3, 21)), 1);
  EXPECT_EQ(field->PointToCharPos(GPoint(200, 21)), 2);
  EXPECT_EQ(field->PointToCharPos(GPoint(200, 31)), 5) << "a text ending in a line feed: before it";
  Set("ab\ncd\n", 0, TS_MULTILINE | TS_RIGHT);
  EXPECT_EQ(field->CharPosToPoint(3).x, 10 + 5 + 40) << "a right-aligned text's new line starts at the right";

  // Without a system interface there is no position, and points lie at the text's corner.
  system_->ReleaseCurrent();
  EXPECT_EQ(field->PointToCharPos(GPoint(20, 21)), -1);
  EXPECT_EQ(field->CharPosToPoint(4), GPoint(15, 20));
  // Makes the system current again for the teardown, which destroys the widgets.
  system_->MakeCurrent();
}

// --- Keys, characters, the controller and the mouse ---

TEST_F(EditTest, TheKeyTable) {
  // Each row sets up a text with its selection, sends one key and checks four things: whether the
  // field took it, the text, both ends of the selection, and the events posted.
  struct Case {
    const char* what;
    const char* text;
    uint32_t editStyle, textStyle;
    int32_t anchor, caret;
    int32_t key, flags;
    int consumed;
    const char* textAfter;
    int32_t anchorAfter, caretAfter;
    std::vector<std::string> posted;
  };
  // A moved caret is reported with -1, an edit by key with the caret position after it: Backspace
  // at 1 posts 0. Cut and paste by key post no change event.
  const std::string moved = Ev(EEVENT_CHANGE, -1);
  // The lines start at 0, 4 and 8 and the length is 13. Vertical moves keep the column: from 6,
  // column 2 of the second line, Up goes to 2 and Down to 10. Page Down covers two lines, from 1
  // to 9.
  const char* lines = "one\ntwo\nthree";
  const Case cases[] = {
      {"Escape posts cancel and goes on", "ab", 0, 0, 1, 1, kEscape, 0, 0, "ab", 1, 1, {Ev(WEVENT_CANCEL)}},
      {"Escape on a repeat too", "ab", 0, 0, 1, 1, kEscape, 3, 0, "ab", 1, 1, {Ev(WEVENT_CANCEL)}},
      {"Return accepts on the first press", "ab", 0, 0, 1, 1, kReturn, 0, 0, "ab", 1, 1, {Ev(WEVENT_ACCEPT)}},
      {"Return's repeats do nothing", "ab", 0, 0, 1, 1, kReturn, 1, 0, "ab", 1, 1, {}},
      {"Return breaks the line of a want-return field", "ab", ETS_WANTRETURN, TS_MULTILINE, 1, 1, kReturn, 0, 1,
       "a\nb", 2, 2, {Ev(EEVENT_CHANGE, 2)}},
      {"Ctrl+Return breaks nothing but is taken", "ab", ETS_WANTRETURN, TS_MULTILINE, 1, 1, kReturn, kCtrl, 1, "ab",
       1, 1, {}},
      {"Backspace", "ab", 0, 0, 1, 1, kBackspace, 0, 1, "b", 0, 0, {Ev(EEVENT_CHANGE, 0)}},
      {"Delete", "ab", 0, 0, 1, 1, kDelete, 0, 1, "a", 1, 1, {Ev(EEVENT_CHANGE, 1)}},
      {"Delete in a read-only field reports all the same", "ab", ETS_READONLY, 0, 1, 1, kDelete, 0, 1, "ab", 1, 1,
       {Ev(EEVENT_CHANGE, 1)}},
      {"Left", "abc", 0, 0, 2, 2, kLeft, 0, 1, "abc", 1, 1, {moved}},
      {"Left at 0 is still taken", "abc", 0, 0, 0, 0, kLeft, 0, 1, "abc", 0, 0, {moved}},
      {"Shift+Right extends a multi-select field", "abc", ETS_MULTISELECT, 0, 1, 1, kRight, kShift, 1, "abc", 1, 2,
       {moved}},
      {"Shift+Right without multi-select moves both", "abc", 0, 0, 1, 1, kRight, kShift, 1, "abc", 2, 2, {moved}},
      {"Right with Alt is not the field's", "abc", 0, 0, 1, 1, kRight, kAlt, 0, "abc", 1, 1, {}},
      {"Home on a middle line goes to its start", lines, 0, TS_MULTILINE, 6, 6, kHome, 0, 1, lines, 4, 4, {moved}},
      {"End on a middle line stops before its line feed", lines, 0, TS_MULTILINE, 5, 5, kEnd, 0, 1, lines, 7, 7,
       {moved}},
      {"Ctrl+End goes to the text's end", lines, 0, TS_MULTILINE, 5, 5, kEnd, kCtrl, 1, lines, 13, 13, {moved}},
      {"Ctrl+Home to its start", lines, 0, TS_MULTILINE, 5, 5, kHome, kCtrl, 1, lines, 0, 0, {moved}},
      {"Up on the first line stays and is taken", lines, 0, TS_MULTILINE, 2, 2, kUp, 0, 1, lines, 2, 2, {}},
      {"Up from the second line", lines, 0, TS_MULTILINE, 6, 6, kUp, 0, 1, lines, 2, 2, {moved}},
      {"Down to the third line", lines, 0, TS_MULTILINE, 6, 6, kDown, 0, 1, lines, 10, 10, {moved}},
      {"Page Down by the field's lines", lines, 0, TS_MULTILINE, 1, 1, kPageDown, 0, 1, lines, 9, 9, {moved}},
      {"Page Up", lines, 0, TS_MULTILINE, 10, 10, kPageUp, 0, 1, lines, 2, 2, {moved}},
      {"Ctrl+V pastes, on repeats too", "ab", 0, 0, 1, 1, kV, kCtrl | 2, 1, "aclipb", 5, 5, {}},
      {"V alone is not a paste", "ab", 0, 0, 1, 1, kV, 0, 0, "ab", 1, 1, {}},
      {"Ctrl+X cuts on the first press", "abc", ETS_MULTISELECT, 0, 0, 2, kX, kCtrl, 1, "c", 0, 0, {}},
      {"Ctrl+X repeats do nothing", "abc", ETS_MULTISELECT, 0, 0, 2, kX, kCtrl | 1, 0, "abc", 0, 2, {}},
      {"Ctrl+C without a selection is not taken", "abc", ETS_MULTISELECT, 0, 2, 2, kC, kCtrl, 0, "abc", 2, 2, {}},
  };
  for (const Case& c : cases) {
    // Undoes the style of 0 set further down in the previous round before the field is focused
    // again.
    root->mStyle = GS_MODAL;
    Set(c.text, c.editStyle, c.textStyle);
    field->mTabKeys = 0;  // keys the field leaves alone must not move the focus here
    field->mBounds.height = 20;  // a page is two lines
    Focus();
    // Comes after Focus, since the begin of an edit would overwrite the caret and anchor of the
    // row.
    Select(c.anchor, c.caret);
    // Set in every round, so that a row that cuts cannot change what a pasting row finds. Pasting
    // "clip" at 1 in "ab" gives "aclipb" with the caret at 5.
    GSetClipboardText(GString("clip"));
    // The root keeps what the field passes on, so that the result tells what the field took.
    root->mStyle = 0;
    EXPECT_EQ(Key(c.key, c.flags), c.consumed) << c.what;
    EXPECT_EQ(Text(), c.textAfter) << c.what;
    EXPECT_EQ(field->GetAnchor(), c.anchorAfter) << c.what;
    EXPECT_EQ(field->GetCaretPos(), c.caretAfter) << c.what;
    EXPECT_EQ(Posted(), c.posted) << c.what;
  }
}

TEST_F(EditTest, UnusedVerticalKeysMoveTheFocus) {
  auto* below = NewField();
  below->mTabOrder = 1;
  field->mTabOrder = 0;
  Focus();
  EXPECT_EQ(Key(kDown), 1);
  EXPECT_EQ(GGetFocusId(), below->mID) << "a one-line field leaves Down to the focus moves";
  // The field is empty, so Left cannot move the caret, but it is taken all the same and does not
  // reach the focus moves.
  below->DispatchEvent(GEVENT_KEYDOWN, kLeft, 0);
  EXPECT_EQ(GGetFocusId(), below->mID) << "Left and Right never move the focus";
}

TEST_F(EditTest, TypedCharacters) {
  Focus();
  struct Case {
    int32_t character, flags;
    int consumed;
  };
  // The pair 200 and -56 is one byte read as unsigned and as signed char, 200 - 256 = -56. Both
  // have to be refused, whichever way a system delivers it.
  const Case cases[] = {{'a', 0, 1}, {'b', kShift, 1}, {'c', kCtrl, 0}, {'d', kAlt, 0}, {200, 0, 0}, {-56, 0, 0},
                        {'\t', 0, 0}};
  root->mStyle = 0;
  for (const Case& c : cases) EXPECT_EQ(field->DispatchEvent(GEVENT_CHAR, c.character, c.flags), c.consumed);
  EXPECT_EQ(Text(), "ab");
  // Only the two accepted characters post a change, each with the caret position after it; the
  // refused ones post nothing.
  EXPECT_EQ(Posted(), (std::vector<std::string>{Ev(EEVENT_CHANGE, 1), Ev(EEVENT_CHANGE, 2)}));
}

TEST_F(EditTest, TheControllerEntersAndStepsCharacters) {
  auto* next = NewField();
  next->mTabOrder = 1;
  Focus();
  // The second parameter is the repeat count, 0 for the first press.
  auto joy = [&](int32_t code, int32_t count = 0) { return field->DispatchEvent(GEVENT_JOYDOWN, code, count); };
  // Code 3 inserts the set's current character, A at first. Codes 8 and 7 replace the character
  // before the caret with the next or previous one of the set, and code 4 deletes it.
  EXPECT_EQ(joy(3), 1);
  EXPECT_EQ(Text(), "A");
  EXPECT_EQ(joy(8), 1);
  EXPECT_EQ(Text(), "B") << "8 steps the last character forward";
  EXPECT_EQ(joy(7), 1);
  EXPECT_EQ(joy(7), 1);
  EXPECT_EQ(Text(), " ") << "7 steps it back, wrapping to the set's end";
  EXPECT_EQ(joy(3), 1);
  EXPECT_EQ(Text(), "  ");
  EXPECT_EQ(joy(4), 1);
  EXPECT_EQ(Text(), " ");
  const std::string one = Ev(EEVENT_CHANGE, 1);
  // Replacing a character is reported as one change, not as a deletion and an insertion: the first
  // insertion and the three steps each post 1, the second blank posts 2, and the deletion posts 1
  // again.
  EXPECT_EQ(Posted(), (std::vector<std::string>{one, one, one, one, Ev(EEVENT_CHANGE, 2), one}));

  // A full field refuses the character: 8 goes unused, and 3 moves the focus on.
  field->mMaxChars = 1;
  EXPECT_EQ(joy(8), 0);
  EXPECT_EQ(Text(), " ");
  EXPECT_EQ(joy(3), 1);
  EXPECT_EQ(GGetFocusId(), next->mID);

  // The code 3 above moved the focus to the next field, so it has to be brought back first.
  Focus();
  joy(5, 1);
  joy(6, 2);
  EXPECT_EQ(Posted(), std::vector<std::string>{}) << "accept and cancel on the first press only";
  joy(5);
  joy(6);
  EXPECT_EQ(Posted(), (std::vector<std::string>{Ev(WEVENT_ACCEPT), Ev(WEVENT_CANCEL)}));
}

TEST_F(EditTest, TheMouseMovesAndExtends) {
  Set("hello world", ETS_MULTISELECT);
  // A paint with layout runs before the first press, so that the mouse meets a tree that has been
  // laid out.
  Draw();
  // The event carries no position; it is read from the cursor, which must therefore be set before
  // the dispatch. The y of 25 is inside the field's 20 to 50.
  auto press = [&](int32_t x, int32_t flags) {
    GSetCursorPos(GPoint(x, 25));
    return field->DispatchEvent(GEVENT_MOUSEDOWN, 0, flags);
  };
  // The first press only gives the focus; the edit's begin places the caret.
  EXPECT_EQ(press(15 + 6 * 3 + 2, 0), 1);
  EXPECT_EQ(GGetFocusId(), field->mID);
  EXPECT_EQ(field->GetCaretPos(), 11);
  GProcessEvents();
  HeardEvents::Clear();

  // The x of 35 is inside the character at index 3, which covers 33 to 39, so caret and anchor
  // both go to 4, the position behind it.
  EXPECT_EQ(press(15 + 6 * 3 + 2, 0), 1);
  EXPECT_EQ(field->GetCaretPos(), 4);
  EXPECT_EQ(field->GetAnchor(), 4);
  EXPECT_EQ(GGetCaptureId(), field->mID);
  // The low bits of the flags are the repeat count. While the button is held only the caret
  // follows the mouse, to 8 here, and the anchor stays at 4.
  EXPECT_EQ(press(15 + 6 * 7 + 2, 1), 1) << "a held button's repeat drags the selection";
  EXPECT_EQ(field->GetAnchor(), 4);
  EXPECT_EQ(field->GetCaretPos(), 8);
  EXPECT_EQ(Posted(), std::vector<std::string>{Ev(EEVENT_CHANGE, -1)}) << "repeats post nothing";
  field->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);

  EXPECT_EQ(press(15 + 6 * 1 + 2, kShift), 1);
  EXPECT_EQ(field->GetAnchor(), 4) << "Shift extends from the anchor";
  EXPECT_EQ(field->GetCaretPos(), 2);
  // The point is the same as in the press before, so the click falls on the caret at 2. That is
  // the case in which a double click selects everything.
  EXPECT_EQ(press(15 + 6 * 1 + 2, GMOD_DOUBLECLICK), 1);
  EXPECT_EQ(field->GetAnchor(), 0) << "a double click on the caret selects everything";
  EXPECT_EQ(field->GetCaretPos(), 11);
  field->DispatchEvent(GEVENT_MOUSEUP, 0, 0);

  // Without multi-select nothing extends; other buttons are not the field's.
  field->mEditStyle = 0;
  press(15 + 6 * 5 + 2, 1);
  EXPECT_EQ(field->GetAnchor(), 6);
  field->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  GSetCursorPos(GPoint(17, 25));
  // The first parameter names the button. At x 17 the button 0 would have put the caret at 1; it
  // stays at 6.
  field->DispatchEvent(GEVENT_MOUSEDOWN, 1, 0);
  EXPECT_EQ(field->GetCaretPos(), 6);
}

// --- Drawing ---

TEST_F(EditTest, PaintDrawsTheSelectionAndTheBlinkingCaret) {
  Set("hello", ETS_MULTISELECT);
  Focus();
  Select(1, 2);
  Log();
  Draw();
  const std::string text = "text hello 15,20 " + Hex(0xFFFFFFFFu);
  // The log keeps the drawing order: highlight first, so that the text stays readable on it, and
  // the caret last. The selected character starts at 15 + 6 = 21. In a one-line field the
  // highlight has the field's height of 30, while the caret is one line high.
  EXPECT_EQ(Log(), (std::vector<std::string>{"fill 21,20 6x30 " + Class(CLRS_HILITE), text,
                                             "line 27,20 27,30 " + Class(CLRS_CARET)}));
  edit_system_->caretHidden = 1;
  Select(1, 1);
  Draw();
  EXPECT_EQ(Log(), std::vector<std::string>{text}) << "no caret in the hidden phase, no highlight without a selection";

  // Multi-line: a narrow selection is widened to 3 pixels; lines between the ends are filled whole.
  edit_system_->caretHidden = 0;
  Set("ab\ncd\nef", ETS_MULTISELECT | ETS_PALETTE, TS_MULTILINE);
  // The selection starts behind "ab", where it covers no visible character and gets the minimum of
  // 3 pixels. The middle line is filled for three characters including its line feed, 18 pixels,
  // and the last for the e alone. ETS_PALETTE makes the text colour follow the focus.
  Select(2, 7);
  Draw();
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"fill 27,20 3x10 " + Class(CLRS_HILITE), "text ab\n 15,20 " + Class(CLRS_FOCUS),
                                      "fill 15,30 18x10 " + Class(CLRS_HILITE), "text cd\n 15,30 " + Class(CLRS_FOCUS),
                                      "fill 15,40 6x10 " + Class(CLRS_HILITE), "text ef 15,40 " + Class(CLRS_FOCUS),
                                      "line 21,40 21,50 " + Class(CLRS_CARET)}));

  // A hidden caret style, or no focus, shows neither.
  field->mEditStyle |= ETS_HIDCARET;
  Draw();
  // Three lines are the three texts alone, with neither highlight nor caret.
  EXPECT_EQ(Log().size(), 3u);
  // Takes the style off again, so that the next paint shows what the lost focus does by itself.
  field->mEditStyle &= ~ETS_HIDCARET;
  root->SetFocus();
  Draw();
  EXPECT_EQ(Log(), (std::vector<std::string>{"text ab\n 15,20 " + Class(CLRS_NORMAL),
                                             "text cd\n 15,30 " + Class(CLRS_NORMAL),
                                             "text ef 15,40 " + Class(CLRS_NORMAL)}));
}

TEST_F(EditTest, ThePaintedCaretStandsWhereThePositionsPointIs) {
  // Wrapped lines, line feeds and an empty line; 40 wide inside the margins, 30 high, so that the
  // lower lines are outside the clip until the text is scrolled.
  const char* text = "ab\ncd efgh ij\n\nk";
  Set(text, 0, TS_WORDWRAP | TS_CLIP);
  // Keeps the paint from scrolling after the caret, which would overwrite the scroll positions set
  // in the loop.
  field->mEditStyle = ETS_NOAUTOSCROLL;
  field->mBounds = GRect(20, 10, 50, 30);
  Focus();
  // The text breaks into six lines, as "cd efgh" and "efgh ij" are each 42 wide. Unscrolled, the
  // first three are inside the 30 pixels; at -20 the third to fifth are.
  for (int32_t scroll : {0, -20}) {
    field->mScrollPos = GPoint(0, scroll);
    // The length itself is included, as the caret may stand behind the last character.
    for (int32_t p = 0; p <= static_cast<int32_t>(std::strlen(text)); ++p) {
      field->SetCaretPos(p, 1);
      Log();
      Draw();
      std::vector<std::string> carets;
      for (const std::string& l : Log())
        if (l.rfind("line ", 0) == 0) carets.push_back(l);
      const GPoint at = field->CharPosToPoint(p);
      // The expected line comes from CharPosToPoint and not from fixed numbers. Paint and position
      // lookup have to agree on every break, or the caret would be drawn away from where a click
      // puts it.
      const std::string expected = "line " + Point(at) + " " + Point(at + GPoint(0, 10)) + " " + Class(CLRS_CARET);
      // Inside the clip it must be drawn; outside, drawing it or not shows the same.
      const bool visible = at.y >= 20 && at.y < 50;
      EXPECT_TRUE(visible ? carets == std::vector<std::string>{expected}
                          : carets.empty() || carets == std::vector<std::string>{expected})
          << "position " << p << " scrolled " << scroll;
    }
  }
}

TEST_F(EditTest, TheTextScrollsAfterTheCaret) {
  Set("abcdefghijklmnopqrstuvwxyz", 0, TS_CLIP);
  Focus();
  field->SetCaretPos(26, 1);
  Draw();
  // The scroll is settled during the paint, so it is read after Draw. The caret lies 156 pixels
  // into the text and 110 are visible, which gives -46.
  EXPECT_EQ(field->mScrollPos, GPoint(-(6 * 26 - 110), 0)) << "the caret is kept at the right edge";
  field->SetCaretPos(2, 1);
  Draw();
  // Position 2 lies 12 pixels into the text, left of what the scroll of -46 shows, so the text
  // moves back just far enough to bring it to the left edge.
  EXPECT_EQ(field->mScrollPos, GPoint(-12, 0)) << "and at the left edge";
  field->mScrollPos = GPoint(40, 0);
  field->SetCaretPos(0, 1);
  Draw();
  EXPECT_EQ(field->mScrollPos, GPoint(0, 0)) << "a positive scroll is taken back first";

  Set("1\n2\n3\n4\n5\n6", 0, TS_CLIP | TS_MULTILINE);
  field->SetCaretPos(11, 1);
  Draw();
  // The caret is on the sixth line, whose lower edge is at 60. Less the 30 visible this gives -30,
  // and x goes to 0 as the caret is one character in.
  EXPECT_EQ(field->mScrollPos, GPoint(0, -30)) << "three lines below the box's 30";

  field->mEditStyle = ETS_NOAUTOSCROLL;
  field->mScrollPos = GPoint(-3, -4);
  Draw();
  EXPECT_EQ(field->mScrollPos, GPoint(-3, -4));
  field->mEditStyle = 0;
  field->mTextStyle = TS_MULTILINE;
  Draw();
  EXPECT_EQ(field->mScrollPos, GPoint(0, 0)) << "without clipping the text never scrolls";
  // Clipping is on again here, so the missing focus is the only reason left for the scroll to go
  // back to zero.
  field->mTextStyle = TS_CLIP;
  field->mScrollPos = GPoint(-3, 0);
  root->SetFocus();
  Draw();
  EXPECT_EQ(field->mScrollPos, GPoint(0, 0)) << "nor without the focus";
}

TEST_F(EditTest, TheTextCursorOverTheField) {
  Draw();
  GSetCursorPos(GPoint(30, 25));
  // The event hands over the system interface as its first parameter, and the field sets the
  // cursor through that.
  EXPECT_EQ(field->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0), 1);
  EXPECT_EQ(edit_system_->cursor, kGTextCursor);
  // Cleared before each step, so that a cursor left from the step before cannot pass for a new
  // one.
  edit_system_->cursor = 0;
  GSetCursorPos(GPoint(300, 300));
  field->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
  EXPECT_EQ(edit_system_->cursor, 0);
  // The mouse is still at 300,300, outside the field; only the capture makes the difference to the
  // step before.
  field->SetCapture();
  field->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
  EXPECT_EQ(edit_system_->cursor, kGTextCursor) << "the holder of the capture keeps the text cursor";
  field->ReleaseCapture();
  edit_system_->cursor = 0;
  // With the caret style hidden the field leaves the cursor alone, even with the mouse over it.
  field->mEditStyle = ETS_HIDCARET;
  GSetCursorPos(GPoint(30, 25));
  field->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
  EXPECT_EQ(edit_system_->cursor, 0);
}

}  // namespace
}  // namespace widgets
