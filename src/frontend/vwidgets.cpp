/*
 * Gives the toolkit's button, combo box, root frame, image and mouse their front-end behaviour,
 * and wraps text values kept in the settings store. The work hangs on overridden toolkit calls:
 * OnTick drives the blinking, the attention sounds and the level check, UpdateLayout arranges a
 * combo's named child parts, and Draw with EndDraw brackets the progress bar's clip. The
 * navigation frame takes its sound requests from three global flags and marks them as played.
 * Sounds and tactile effects go out through replaceable function pointers, so a listener can stand
 * in for the real output.
 */
#include "frontend/vwidgets.h"

#include <cmath>
#include <cstring>

#include "audio/audiocmn.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetracker.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vdisplay.h"
#include "gui/fesystem.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gscript.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "shell/gmesetup.h"
#include "shell/ozinput.h"

namespace {
// A null name matches nothing. The IsA overrides test their own name here and then ask the base,
// so a widget also answers to the names of its base classes.
bool Is(const char* name, const char* own) { return name && std::strcmp(name, own) == 0; }
}  // namespace

// May be set to null: FePlayFeSound then plays nothing and answers 0.
FeSoundFn gFeSoundHook = AudioCmn_PlayFeSound;

// At the player's effects volume ("sfxVolume", 100 by default); "sfxLevel" is another setting,
// 0 by default, which left every click silent.
int FePlayFeSound(int sound) { return gFeSoundHook ? gFeSoundHook(sound, gGameOptions.audio.volumes[1]) : 0; }

// --- VButton ---

int VButton::IsA(const char* name) const { return Is(name, "VButton") ? 1 : GButton::IsA(name); }

// The key and the empty default must stay the same here and in Save, or a stored script id would
// not come back.
int VButton::Load(GPropertyFile& file) {
  file.ReadText("VButton.mScriptUID", mScriptUID, GString(""));
  return GButton::Load(file);
}

int VButton::Save(GPropertyFile& file) {
  file.WriteText("VButton.mScriptUID", mScriptUID, GString(""));
  return GButton::Save(file);
}

// Starts over from a lit phase, whatever was running. A count of 2 shows lit, dark, lit and then
// the ordinary look: OnTick takes one off the count as a lit phase ends, so no dark phase follows
// the last one.
void VButton::Flash(int32_t count, float litSeconds, float darkSeconds) {
  mFlashCount = count;
  mFlashOn = litSeconds;
  mFlashOff = darkSeconds;
  mFlashPhase = 0;
}

void VButton::OnTick(int32_t elapsed) {
  GButton::OnTick(elapsed);
  if (mFlashCount == 0) return;
  mFlashPhase += elapsed;
  if (mFlashPhase >= GSecondsToTicks(mFlashOn)) {
    // One counter times both phases: it climbs from below zero through the dark ticks, then from 0
    // through the lit ones. Ticks beyond the end of the lit phase are dropped, not carried over.
    mFlashPhase = -GSecondsToTicks(mFlashOff);
    // A count of -1 moves on to -2, -3 and so on, away from the zero that ends the blinking.
    --mFlashCount;
  }
  // Also runs on the tick that used up the count, which puts the ordinary look back at once.
  ShowState();
}

// While the button blinks, the phase alone decides the look and the base is not asked.
int32_t VButton::GetState() {
  if (mFlashCount != 0) return mFlashPhase >= 0 ? BSTATE_FOCUS : 0;
  return GButton::GetState();
}

void VButton::OnPressed() {
  if (mScriptUID.GetLength() > 0) {
    // An id that finds no script is passed over; the press still reaches the base.
    if (GScript* script = GScript::FindByUID(mScriptUID)) script->Start(0);
  }
  GButton::OnPressed();
}

// --- VCombo ---

const GValueName kVComboStyleNames[] = {{"QLS_RIGHTTITLE", 0, QLS_RIGHTTITLE}, {nullptr, 0, 0}};

int VCombo::IsA(const char* name) const { return Is(name, "VCombo") ? 1 : GComboBox::IsA(name); }

int VCombo::Load(GPropertyFile& file) {
  file.ReadText("VCombo.mTitle", mTitle, GString(""));
  file.ReadInt("VCombo.mTitleOffsetX", mTitleOffsetX, 0);
  file.ReadFlags("VCombo.mQLStyle", mQLStyle, kVComboStyleNames, 0);
  return GComboBox::Load(file);
}

int VCombo::Save(GPropertyFile& file) {
  file.WriteText("VCombo.mTitle", mTitle, GString(""));
  file.WriteInt("VCombo.mTitleOffsetX", mTitleOffsetX, 0);
  file.WriteFlags("VCombo.mQLStyle", mQLStyle, kVComboStyleNames, 0);
  return GComboBox::Save(file);
}

// Ids are kept instead of pointers, and the parts are looked up again at each use, so a part that
// is gone gives null. An id of 0 stands for a part the combo does not have.
int VCombo::InitParts() {
  mToggleId = FindChildId("<TOGGLE>");
  mTitleId = FindChildId("<TITLE>");
  mDisabledId = FindChildId("<DISABLED>");
  return GComboBox::InitParts();
}

bool VCombo::RowEnabled(int32_t row) const {
  const GListItem* item = GetItem(row);
  return item && !(item->mFlags & LIF_DISABLED);
}

// With no selection (-1) the first loop already starts at row 0. The second loop takes in the
// current row too, so a lone enabled row is its own successor.
int32_t VCombo::NextEnabledRow() const {
  const int32_t count = GetCount();
  for (int32_t r = mCurSel + 1; r < count; ++r)
    if (RowEnabled(r)) return r;
  for (int32_t r = 0; r < count; ++r)
    if (RowEnabled(r)) return r;
  return -1;
}

// With four rows, row 1 current and row 0 disabled, the first loop fails on row 0 and the second
// starts at row 3. With no selection the search starts from the last row.
int32_t VCombo::PreviousEnabledRow() const {
  const int32_t count = GetCount();
  for (int32_t r = (mCurSel < 0 ? count : mCurSel) - 1; r >= 0; --r)
    if (RowEnabled(r)) return r;
  for (int32_t r = count - 1; r >= 0; --r)
    if (RowEnabled(r)) return r;
  return -1;
}

// A toggle press is used up here and does not reach the base. The change event goes out even when
// the selection ends on the row it started from.
void VCombo::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child && mToggleId && child->mID == mToggleId) {
    SetFocus();
    CloseAllLists();
    int32_t row = -1;
    for (int32_t r = mCurSel + 1; r < GetCount() && row < 0; ++r)
      if (RowEnabled(r)) row = r;
    SetCurSel(row < 0 ? 0 : row);
    DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
    return;
  }
  GComboBox::OnChildNotify(child, type, a, b);
}

int VCombo::OnKeyDown(int32_t key, int32_t flags) {
  if (key != kVKeyEnter && key != kVKeyLeft && key != kVKeyRight) return GComboBox::OnKeyDown(key, flags);
  // An open list or an empty combo still consumes the key, but neither steps nor sends an event.
  if (IsListShown()) return 1;
  CloseAllLists();
  if (GetCount() == 0) return 1;
  // With every row disabled the selection is refused, yet the page still hears of the step.
  SetCurSel(key == kVKeyRight ? PreviousEnabledRow() : NextEnabledRow());
  DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  return 1;
}

bool VCombo::ShowsDisabledPart() const {
  return mDisabledId && FindChildById(mDisabledId) && !IsEnabled() && !IsListShown();
}

// Refreshes the parts from the combo's present state, so enabling, focus and text changes show up
// at the next layout. The base lays out last, on parts already shown, hidden and placed.
void VCombo::UpdateLayout(GSystem* system) {
  const bool enabled = IsEnabled() != 0;
  if (GUI* toggle = mToggleId ? FindChildById(mToggleId) : nullptr) toggle->Enable(enabled);

  GUI* title = mTitleId ? FindChildById(mTitleId) : nullptr;
  if (title && title->IsA("GText")) {
    if (mTitle.GetLength() > 0) {
      auto* text = static_cast<GText*>(title);
      text->Show(1);
      text->SetText(mTitle);
      // Disabled wins over focus, so a disabled combo that still has the focus keeps the disabled
      // colour.
      const int32_t colorClass = !enabled ? CLRS_DISABLED : (GGetFocusId() == mID) ? CLRS_FOCUS : CLRS_NORMAL;
      if (system) {
        system->SelectPalette(text->GetPalette());
        text->mColor = system->GetPaletteColor(colorClass);
      }
      if (mQLStyle & QLS_RIGHTTITLE) {
        text->mTextStyle = TS_RIGHT;
        // mTitleOffsetX is the title's right edge here: offset 100 with a width of 80 puts the
        // left edge at 20. Without the flag it is the left edge.
        text->mBounds.left = mTitleOffsetX - text->mBounds.width;
      } else {
        text->mBounds.left = mTitleOffsetX;
      }
    } else {
      title->Show(0);
    }
  }

  if (GUI* disabled = mDisabledId ? FindChildById(mDisabledId) : nullptr) {
    disabled->SetText(GetText());
    const bool showDisabled = !enabled && !IsListShown();
    GListBox* list = GetListBox();
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
      GUI* c = GetChild(i, GORDER_ID);
      // The list and the title keep the visibility they have; the other parts change places with
      // the disabled part.
      if (!c || c == disabled || c == title || c == static_cast<GUI*>(list)) continue;
      c->Show(showDisabled ? 0 : 1);
    }
    disabled->Show(showDisabled ? 1 : 0);
  }
  GComboBox::UpdateLayout(system);
}

void VCombo::Paint(GSystem* system) {
  if (ShowsDisabledPart()) return;
  GComboBox::Paint(system);
}

// --- VLFrame ---

int32_t gVLFrameTradeFlag = kVAttentionNone;
int32_t gVLFrameClubsFlag = kVAttentionNone;
int32_t gVLFrameContactsFlag = kVAttentionNone;

// The flags are global and outlive a frame, so a new frame clears requests left from the one
// before.
VLFrame::VLFrame(GUI* parent) : GWidget(parent) {
  gVLFrameTradeFlag = kVAttentionNone;
  gVLFrameClubsFlag = kVAttentionNone;
  gVLFrameContactsFlag = kVAttentionNone;
}

int VLFrame::IsA(const char* name) const { return Is(name, "VLFrame") ? 1 : GWidget::IsA(name); }

int VLFrame::HandleEvent(int32_t type, GEventParam a, GEventParam b) { return GWidget::HandleEvent(type, a, b); }

int VLFrame::OnSetCursor(GSystem* /*system*/) { return 0; }

namespace {
// Stops at the first modal dialog with a colour of its own.
int FindColouredDialog(GUI* widget, void* out, void* /*user*/) {
  // White (0xFFFFFFFF) counts as no colour of its own; such a dialog is passed over and the search
  // goes on.
  if (widget && widget->IsA("GDialog") && widget->mColor != 0xFFFFFFFFu) {
    *static_cast<GUI**>(out) = widget;
    return 0;
  }
  return 1;
}
}  // namespace

// The fill comes after the base's EndDraw so that it lies over what the frame has drawn, and it
// covers the whole virtual screen instead of the frame's own bounds.
void VLFrame::EndDraw(GSystem* system) {
  GWidget::EndDraw(system);
  GUI* dialog = nullptr;
  GEnumModalWidgets(FindColouredDialog, &dialog, nullptr);
  if (!dialog) return;
  const GRect view = GGetVirtualRect();
  const GColor color(dialog->mColor);
  system->PushClip(view);
  system->FillRect(view, &color, 1);
  system->PopClip();
}

void VLFrame::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  struct Attention {
    int32_t* flag;
    int32_t sound;
  };
  const Attention order[] = {{&gVLFrameClubsFlag, kVSoundClubs},
                             {&gVLFrameContactsFlag, kVSoundContacts},
                             {&gVLFrameTradeFlag, kVSoundTrade}};
  for (const Attention& a : order) {
    // Marking the flag as played keeps the sound from repeating on the next tick; it sounds again
    // once the flag is set back to pending.
    if (*a.flag != kVAttentionPending) continue;
    FePlayFeSound(a.sound);
    *a.flag = kVAttentionPlayed;
  }
  // The congratulation runs only while this frame's page is what the player works with.
  GUI* modal = GGetModalWidget();
  // Matches when the modal widget is this frame or one of its ancestors. With another dialog on
  // top the check waits, and the level change is still found later.
  for (GUI* w = this; w; w = w->mParent) {
    if (w != modal) continue;
    CheckLevelAdvance();
    break;
  }
}

void VLFrame::CheckLevelAdvance() {
  if (!gFeCaches.persona) return;
  const int32_t level = gFeCaches.persona->level;
  if (level == gPlayerOptions.lastLevel) return;
  const int32_t previous = gPlayerOptions.lastLevel;
  // Stored before the early returns and before the modal box runs, so one change is handled once.
  // Going from 0 to 7 shows nothing, 7 to 8 opens the dialog, and 9 to 10 is left to the other
  // celebration.
  gPlayerOptions.lastLevel = level;
  // The first level after a start is only remembered; every fifth level has its own celebration.
  if (previous == 0 || level % 5 == 0) return;
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page) return;
  GUI* dialog = FeCreateNamedDialog("LevelAdvance", "GDialog", page);
  if (!dialog) return;
  if (GUI* text = dialog->FindChild("<LEVEL>")) text->SetText(FeFormatString("Level %d", level));
  if (GUI* text = dialog->FindChild("<SALARY>")) {
    if (!gFeCaches.tunables) {
      text->SetText(GString("No Caldrevo.tunables"));
    } else if (!gFeCaches.tunables->Get(kFeWaitBox, true)) {
      text->SetText(GString("No tunables DB pointer"));
    } else {
      text->SetText(FeFormatMoney(static_cast<double>(Quelm_SalaryFactor()) * level, 1));
    }
  }
  if (GUI* logo = dialog->FindChild("<anim_logo>"); logo && logo->IsA("GAnimImage"))
    FeSetRankLogo(&static_cast<GAnimImage*>(logo)->GetAnim());
  FeRunModalBox(dialog, nullptr, 0);
  // The dialog was created here and is destroyed here, once the modal run has returned.
  GDestroyWidget(dialog);
}

int VLFrame::OnMouseMove(const GPoint& /*movement*/, int32_t /*flags*/) { return 0; }
int VLFrame::OnMouseDown(int32_t /*button*/, int32_t /*flags*/) { return 0; }
int VLFrame::OnMouseUp(int32_t /*button*/, int32_t /*flags*/) { return 0; }

// --- VProgressBar ---

int VProgressBar::IsA(const char* name) const { return Is(name, "VProgressBar") ? 1 : GStaticImage::IsA(name); }

// Leaves a clip pushed for EndDraw to pop, so the two calls must stay paired; what is drawn
// between them is cut to the filled part. A width of 200 at fraction 0.25 shows 50.
void VProgressBar::Draw(GSystem* system) {
  GStaticImage::Draw(system);
  if (mFraction > 1.0f) mFraction = 1.0f;
  // Written as a negated test because a NaN fails every comparison: it slips past the line above
  // and is caught here.
  if (!(mFraction >= 0.0f)) mFraction = 0.0f;  // a negative fraction (or none at all) shows nothing
  GRect shown = system->GetOrigin();
  shown.width = static_cast<int32_t>(std::lround(static_cast<float>(shown.width) * mFraction));
  // Kept inside the clip the widget was given, so a bar scrolled partly away stays cut.
  system->PushClip(shown & system->GetClip());
}

void VProgressBar::EndDraw(GSystem* system) {
  system->PopClip();
  GStaticImage::EndDraw(system);
}

// --- VTqnUserList ---

int VTqnUserList::IsA(const char* name) const { return Is(name, "VTqnUserList") ? 1 : GListBox::IsA(name); }

// --- FeTactileMouse ---

FeTactileMouse::EffectFn FeTactileMouse::sEffect = OzInput_PlayMouseEffect;

GUI* FeTactileMouse::Update(GUI* root) {
  // The toolkit's update comes first, so the tracking sees the cursor where this update left it.
  GUI* result = GMouseDevice::Update(root);
  TrackWidget(root);
  return result;
}

// mLastId remembers the button or link whose effect was played last, which keeps the effect from
// repeating while the cursor rests there. Leaving for empty space or another kind of widget clears
// it, so coming back plays the effect again.
void FeTactileMouse::TrackWidget(GUI* root) {
  if (!root) return;
  GUI* over = GGetWidget(GFindMouseTarget(root));
  if (!over) {
    mLastId = 0;
  } else if (over->mID != mLastId && over->HitTestCursor()) {
    if (over->IsA("GButton")) {
      if (sEffect) sEffect(kOzMouseEffectButton);
      mLastId = over->mID;
    } else if (over->IsA("VHyperText")) {
      if (sEffect) sEffect(kOzMouseEffectHyperLink);
      mLastId = over->mID;
    } else {
      mLastId = 0;
    }
  }
}

// --- FeRegistryKey ---

FeRegistryKey::FeRegistryKey(host::RegRoot root, const char* path) : mRoot(root), mPath(path ? path : "") {
  // Decided once: a key that appears later is not noticed, and this object goes on refusing reads
  // and writes.
  mOpen = path && host::RegKeyExists(root, mPath);
}

int FeRegistryKey::ReadString(const char* name, char* buffer, int32_t size) const {
  if (!mOpen || !name || !buffer || size <= 0) return 0;
  const std::optional<host::RegValue> value = host::RegQuery(mRoot, mPath, name);
  if (!value || value->type != host::kRegSz || value->data.empty()) return 0;
  // The value as the game always read it: at most 255 bytes, up to its first zero.
  char area[256] = {};
  // Copying at most 255 bytes into the zeroed 256 leaves a terminator even when the stored text
  // has none.
  std::memcpy(area, value->data.data(), value->data.size() < 255 ? value->data.size() : 255);
  // Always terminated inside the caller's size, where a copy that filled the buffer once was not.
  std::strncpy(buffer, area, static_cast<size_t>(size) - 1);
  buffer[size - 1] = '\0';
  return 1;
}

// Writes into a key that existed at construction; it does not create a missing one.
int FeRegistryKey::WriteString(const char* name, const char* text) {
  if (!mOpen || !name || !text) return 0;
  return host::RegSetString(mRoot, mPath, name, text) ? 1 : 0;
}
