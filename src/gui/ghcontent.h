// The HTML view's content widgets, as far as the frame needs them so far: the control definition
// that frames and form controls carry (the extra space around them), and the link, which a frame
// follows when the link asks it to. Page building fills in the rest of the link.
#pragma once
#include "gui/gbutton.h"

class GPropertyFile;

// A second base of the frame and of the form controls: the space the page layout leaves around
// the control, read from the control's own description keys.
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

  int32_t mExtraL = 0;
  int32_t mExtraR = 0;
  int32_t mExtraT = 0;
  int32_t mExtraB = 0;
};

// A link of a page: the URL it leads to and the name of the frame that shows it ("_parent",
// "_top", a frame's name, or empty for the frame around the link).
class GHRef : public GButton {
 public:
  explicit GHRef(GUI* parent) : GButton(parent) {}
  const char* GetClassName() const override { return "GHRef"; }
  int IsA(const char* name) const override;

  GString mTarget;
  GString mHref;
};
