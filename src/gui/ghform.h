// The HTML view's forms: the form, which builds one query URL from its action and the name=value
// pairs of the controls below it and loads it into its target frame, and the six controls (submit
// button, drop-down select, check box, radio button, one-line text field, hidden value). Each
// control answers the form's value query from its value holder; the visible ones take their look
// from the control definition (gui/ghcontent.h). Forms are sent as a GET: the values travel in
// the URL, every name and value percent-encoded.
#pragma once
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/ghcontent.h"

// Events of the forms (pointer-sized words).
enum : int32_t {
  HEVENT_SUBMIT = 93,    // to a GHForm; a: the id of the control that started it; 1
  HEVENT_GETVALUE = 94,  // to a control; a: the starting control's id, b: the address of a const
                         // char* that takes the value for the query; 1 with a value, 0 for none
  HEVENT_SETVALUE = 95,  // to a control; a: the new value's characters; 1
};

// Select styles (GHInputSelect.mAutoSubmit).
enum : uint32_t { GHS_AUTOSUBMIT = 0x1 };

// What a control adds to its form's query.
class GHValue {
 public:
  virtual ~GHValue() = default;
  // The value's characters; null when it is empty.
  virtual const char* GetValue() const;

  GString mValue;
};

// Percent-encoding of the query: letters and digits ("C" locale) stay, every other byte becomes
// '%' and two upper-case hex digits.
GString GHEncodeQueryText(const char* text);

class GHForm : public GWidget {
 public:
  explicit GHForm(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "GHForm"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;

  // Builds the query (the action, '?', then "name=value&" for each control that answers, depth
  // first in id order) and loads it into the target frame; nothing without a target frame. A
  // query that carries a password is loaded privately: it is kept out of the log and the history.
  virtual void Submit(uint32_t id);
  // The query Submit would load for that starting control; sets *secret when a password field
  // answered.
  GString BuildQuery(uint32_t id, bool* secret);

  GString mTarget;
  GString mAction;
};

class GHInputSubmit : public GButton, public GHValue, public GHDefinition {
 public:
  explicit GHInputSubmit(GUI* parent);
  const char* GetClassName() const override { return "GHInputSubmit"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnPressed() override;
  const char* GetTag() const override { return "<SUBMIT>"; }
  GUI* GetWidget() override { return this; }

  int32_t mMarginX = 0;
  int32_t mMarginY = 0;
};

class GHInputSelect : public GComboBox, public GHValue, public GHDefinition {
 public:
  explicit GHInputSelect(GUI* parent);
  const char* GetClassName() const override { return "GHInputSelect"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnSelChange() override;
  void OnShowList(int open) override;
  const char* GetTag() const override { return "<SELECT>"; }
  GUI* GetWidget() override { return this; }

  // One option: text shown in column 0, value in column 1. The first option, or a later one
  // marked selected, becomes the selection and the value. 1, or 0 without a list.
  int AddOption(const GString& text, const GString& value, bool disabled, bool selected);

  uint32_t mAutoSubmit = 0;
};

class GHInputCheck : public GButton, public GHValue, public GHDefinition {
 public:
  explicit GHInputCheck(GUI* parent);
  const char* GetClassName() const override { return "GHInputCheck"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  const char* GetTag() const override { return "<CHECK>"; }
  GUI* GetWidget() override { return this; }
};

class GHInputRadio : public GHInputCheck {
 public:
  explicit GHInputRadio(GUI* parent) : GHInputCheck(parent) {}
  const char* GetClassName() const override { return "GHInputRadio"; }
  int IsA(const char* name) const override;
  // Checking unchecks every other radio of the same name under the same form.
  void SetCheck(int checked) override;
  const char* GetTag() const override { return "<RADIO>"; }
};

class GHInputText : public GEditText, public GHValue, public GHDefinition {
 public:
  explicit GHInputText(GUI* parent);
  const char* GetClassName() const override { return "GHInputText"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // Return in the field submits the form.
  void OnAccept() override;
  const char* GetTag() const override { return "<TEXT>"; }
  GUI* GetWidget() override { return this; }
};

class GHInputHidden : public GWidget, public GHValue {
 public:
  explicit GHInputHidden(GUI* parent);
  const char* GetClassName() const override { return "GHInputHidden"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
};
