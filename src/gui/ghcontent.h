// The HTML view's content widgets: the control definition that frames and form controls carry
// (their look from the shared description file "HTMLCNTRLS"), links (to a frame, or running a
// script on a trusted page), and the table, cell, caption and rule boxes. Pictures are in
// gui/ghimage.h. Scripts of a page, in links and pictures whose URL holds "KESTRIX:", run only
// for trusted pages (gui/ghtrust.h).
#pragma once
#include "gui/gbutton.h"
#include "gui/gimage.h"

class GPropertyFile;

// The description file the controls' and frames' looks come from.
constexpr const char* kGHControlsFile = "HTMLCNTRLS";
// The cursor over a link.
constexpr int32_t kGHCursorLink = 13;

// A second base of the frame and of the form controls: the space the page layout leaves around
// the control, and where its look comes from.
class GHDefinition {
 public:
  virtual ~GHDefinition() = default;
  // The class name of the widget that carries the definition.
  virtual const char* GetClassName() const = 0;
  // The control's tag, such as "<FRAME>".
  virtual const char* GetTag() const = 0;
  virtual GUI* GetWidget() = 0;
  // The frame's and the controls' own Load and Save override these too and call them by name.
  virtual int Load(GPropertyFile& file);
  virtual int Save(GPropertyFile& file);

  // The widget takes its look from the section "<tag>.<class>" of HTMLCNTRLS and makes the parts
  // its CHILDREN file names; a widget without a name is named after its tag. A missing file or
  // section leaves the defaults. Called by the page builder on each control it makes.
  void LoadDefinition();

  int32_t mExtraL = 0;
  int32_t mExtraR = 0;
  int32_t mExtraT = 0;
  int32_t mExtraB = 0;
};

// The text of a script URL: what follows "KESTRIX:" (found without regard to case), or an empty
// string when the URL holds none or nothing follows it.
GString GHScriptProgram(const GString& url);

// A link of a page: the URL it leads to and the name of the frame that shows it ("_parent",
// "_top", a frame's name, or empty for the frame around the link), or a script it runs.
class GHRef : public GButton {
 public:
  explicit GHRef(GUI* parent) : GButton(parent) {}
  const char* GetClassName() const override { return "GHRef"; }
  int IsA(const char* name) const override;
  int OnSetCursor(GSystem* system) override;
  GUI* OnFocusLost(GUI* holder) override;
  void OnFocusGained(GUI* previous) override;
  void OnPressed() override;

  // A script URL makes the link's script (parsed, started when the link is pressed) when the page
  // is trusted, and empties mHref; a link of an untrusted page then only presses. Any other URL
  // becomes mHref.
  void SetHref(const GString& url);

  GString mTarget;
  GString mHref;
  uint32_t mScriptId = 0;
  uint32_t mLinkColor = 0;
  uint32_t mActiveColor = 0;
  uint32_t mVisitedColor = 0;

 private:
  // Children texts of colour from take colour to.
  void Recolour(uint32_t from, uint32_t to);
};

// The boxes of tables and rules: image boxes whose styles and colours the page builder sets.
class GHTable : public GImageBox {
 public:
  explicit GHTable(GUI* parent);
  const char* GetClassName() const override { return "GHTable"; }
  int IsA(const char* name) const override;
};

class GHTableCell : public GImageBox {
 public:
  explicit GHTableCell(GUI* parent);
  const char* GetClassName() const override { return "GHTableCell"; }
  int IsA(const char* name) const override;
};

class GHTableCaption : public GImageBox {
 public:
  explicit GHTableCaption(GUI* parent);
  const char* GetClassName() const override { return "GHTableCaption"; }
  int IsA(const char* name) const override;
};

class GHRuler : public GImageBox {
 public:
  explicit GHRuler(GUI* parent) : GImageBox(parent) {}
  const char* GetClassName() const override { return "GHRuler"; }
  int IsA(const char* name) const override;
};
