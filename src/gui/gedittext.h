// The edit field: a text that takes the focus and edits its text in place, with a caret and a
// selection, a chain of checks on every inserted character (read-only, letter case, the
// EEVENT_FILTERCHAR answer, the length limit, the fit in the box), cut, copy and paste through
// the toolkit clipboard, a saved text that cancel restores, and entry from a game controller
// through a character set. The course of an edit is reported with events 53-59.
#pragma once
#include "gui/gstatictext.h"

// Edit style flags (GEditText.mEditStyle).
enum : uint32_t {
  ETS_FORCEUPPER = 0x1,
  ETS_FORCELOWER = 0x2,     // applied after ETS_FORCEUPPER, so it wins
  ETS_READONLY = 0x4,       // no insertion, deletion, cut, copy, paste or end-of-edit event
  ETS_MULTISELECT = 0x8,    // without it the anchor follows the caret and nothing is selected
  ETS_HIDCARET = 0x10,      // no caret, no highlight, the normal cursor
  ETS_NOAUTOSCROLL = 0x20,
  ETS_PALETTE = 0x40,       // the text colour comes from the palette by state
  ETS_WANTRETURN = 0x80,    // with TS_MULTILINE, Return inserts a line feed instead of accepting
  ETS_LIMITTOBOUNDS = 0x100,  // refuses an insertion whose lines would leave the text rectangle
};
extern const GValueName kGEditStyleNames[];

// Filter flags (GEditText.mFilter): each names characters that are refused.
enum : uint32_t {
  FILTER_ALPHA = 0x4,
  FILTER_NUMERIC = 0x8,
  FILTER_PUNCT = 0x10,
  FILTER_WHITESPACE = 0x20,
  FILTER_LEADINGWHITESPACE = 0x40,
  FILTER_HTMLTOKENS = 0x80,     // '&', '<', '>'
  FILTER_FORFILEPATH = 0x1000,  // a leading blank and the file-name specials
  FILTER_FORFILEEXT = 0x2000,   // as FORFILEPATH, and the backslash
  FILTER_FORFILENAME = 0x4000,  // as FORFILEEXT, and the full stop
  FILTER_FORNUMBER = 0x8000,    // everything but digits and '-'
};
extern const GValueName kGFilterNames[];

// Events of the edit field.
enum : int32_t {
  EEVENT_SETMAXCHARS = 53,  // a: the new limit
  EEVENT_BEGINEDIT = 54,
  EEVENT_VALIDATED = 55,    // b: the validator's result
  EEVENT_CHANGE = 56,       // a: the caret after an edit, -1 after a caret move or selection change
  EEVENT_FILTERCHAR = 57,   // a: the character (0-255), b: the insertion position; non-zero refuses
  EEVENT_VALIDATE = 58,     // a: a pointer to the text's characters, valid during the dispatch
  EEVENT_ENDEDIT = 59,      // b: 1 ended by accept, 0 by the loss of the focus
};

// The text cursor's kind on the system interface.
constexpr int32_t kGTextCursor = 4;

class GEditText : public GText {
 public:
  explicit GEditText(GUI* parent);
  const char* GetClassName() const override { return "GEditText"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  void UpdateLayout(GSystem* system) override;
  void Paint(GSystem* system) override;
  GUI* OnFocusLost(GUI* holder) override;
  void OnFocusGained(GUI* previous) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnChar(int32_t character, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void OnAccept() override;
  void OnCancel() override;
  void DrawTextLine(GSystem* system, const GString& line, const GRect& rect, const GColor* color,
                    int32_t start) override;

  // 1 refuses the character at the insertion position (the field's own character classes).
  virtual int IsCharFiltered(int32_t character, int32_t position);
  virtual void OnBeginEdit();
  virtual void OnValidated(GEventParam /*result*/) {}
  virtual void OnEditChange(int32_t /*caret*/) {}
  // Runs the validation exchange; the combo box adds its own end of an edit.
  virtual void OnEndEdit(int accepted);
  // The answer to EEVENT_VALIDATE; the text is valid during the call only.
  virtual GEventParam ValidateText(const char* /*text*/) { return 0; }

  // A limit of 0 is none; a longer text is cut to the limit.
  void SetMaxChars(uint32_t limit);
  uint32_t SetReadOnly(int readOnly);
  // The controller's character set, copied; null or empty gives the character 0. Index back to 0.
  void SetCharSet(const char* set);
  char NextSetChar();
  char CurrentSetChar();
  char PreviousSetChar();

  // Positions are clamped to the text on every use, so a text changed from outside never
  // leaves them past its end.
  int32_t GetCaretPos();
  int32_t GetAnchor();
  int32_t SetAnchor(int32_t position);
  // collapse 1 takes the anchor along (what callers outside the field want); 0 keeps it in a
  // field with ETS_MULTISELECT.
  void SetCaretPos(int32_t position, int collapse);
  void MoveCaret(int32_t delta, int collapse);
  GString GetSelectedText();

  // 1 when inserted, 0 when a check refused it.
  int InsertChar(char character);
  // The last character replaced (the controller's stepping through the set).
  int ReplaceLastChar(char character);
  void DeleteSelection();
  void Backspace();
  void DeleteForward();
  int Cut();
  int Copy();
  int Paste();
  // While focused: the text as the edit began, all of it selected.
  void Revert();
  bool FitsInBounds(const GString& candidate);

  // Screen points of the caret before a character, and the character position under a point
  // (-1 without a system interface).
  GPoint CharPosToPoint(int32_t position);
  int32_t PointToCharPos(const GPoint& point);
  void DrawCaret(GSystem* system, const GPoint& point);

  uint32_t mMaxChars = 0;
  uint32_t mFilter = 0;
  uint32_t mEditStyle = 0;

 protected:
  bool HasFocus() const;
  bool HasSelection();
  int32_t Clamp(int32_t position);
  // The EEVENT_FILTERCHAR answer for a character at the caret.
  int Filtered(char character);
  void PostChange(int32_t caret) { PostEvent(EEVENT_CHANGE, caret, 0); }
  // Moves the caret by the keys: the anchor follows unless Shift extends a selection.
  void KeyMove(int32_t position, int32_t flags);
  // The caret's line moved by dy (Up, Down and the page keys); taken only in that direction.
  void VerticalMove(int32_t dy, int32_t flags);

  int32_t mCaret = 0;
  int32_t mAnchor = 0;
  GString mSavedText;
  GString mCharSet;
  int32_t mCharIndex = 0;

 private:
  // The caret as met by the lines of the paint under way: drawn only when a drawn line holds it.
  int32_t mPaintCaret = 0;
  bool mPaintCaretFound = false;
  GPoint mPaintCaretPoint;
};
