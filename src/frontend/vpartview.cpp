/*
 * Fills a panel of named child widgets with the details of one part or a whole car. Each public
 * Show call ends in ShowPartDetails or ShowCar, which pass text and picture to ShowDescription and
 * the numbers to ShowPartValues. Money amounts travel through mValue and mSecondValue, so these
 * must be set after Clear and before the values are shown. mCarKey says which car is wanted:
 * OnCarLoaded compares it with the arriving key and ignores answers for any other car. Children
 * are looked up by tag on each use, and those that are absent are skipped.
 */
#include "frontend/vpartview.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbparts.h"
#include "frontend/feformat.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "gui/ganimimage.h"
#include "gui/glistbox.h"
#include "gui/gsystem.h"
#include "physics/vehstatus.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/readyviv.h"

namespace {

constexpr int kPartArtPath = 15;
constexpr size_t kDescriptionSplitLimit = 1023;
constexpr uint32_t kWornColour = 0xFFFF0000u;
constexpr uint32_t kPlainColour = 0xFFFFFFFFu;
constexpr uint32_t kLayoutPicture = 64;
constexpr double kMilesPerKm = 0.62150407;
constexpr double kHpPerKw = 1.341;
constexpr double kLbsPerKg = 2.2046;

// Gives gHooks something to point to when nothing is installed, so callers test only the function
// pointers inside.
const tPartViewHooks kNoHooks = {nullptr, nullptr};
const tPartViewHooks* gHooks = &kNoHooks;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
GString Money(uint32_t amount) { return FeFormatMoney(static_cast<double>(amount), 1); }

// A text field of a record from outside: at most its array, whatever its terminator.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Gives null for a missing child and for one of another class, so a page description that uses a
// different widget under the tag is skipped instead of being cast wrongly.
GAnimImage* AsAnim(GUI* w) { return w && w->IsA("GAnimImage") ? static_cast<GAnimImage*>(w) : nullptr; }
GListBox* AsList(GUI* w) { return w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr; }

// Frame (frames - 1) x (1 - amount) to the nearest integer, inside the animation.
void SetBar(GAnimImage* bar, double amount) {
  if (!bar) return;
  const int32_t frames = bar->GetAnim().GetFrameCount();
  // The scale runs backwards: amount 0 lands on the last frame and 1 on frame 0. With 11 frames,
  // 0.25 gives 7.5, rounded to 8.
  long frame = std::lround(static_cast<double>(frames - 1) * (1.0 - amount));
  if (frame > frames - 1) frame = frames - 1;
  // This clamp must come second: with no frames the upper limit is -1, and only this line brings
  // the result back to 0.
  if (frame < 0) frame = 0;
  bar->GetAnim().SetFrame(static_cast<int32_t>(frame));
}

// A record without a branded part id is an abstract slot: a place in the car, not a real part.
bool Concrete(const PartRecord& p) { return p.mBrandedPartId != 0; }
// A durability of 0 means no limit here, so such a part never counts as worn out.
bool WornOut(const PartRecord& p) {
  return p.mServiceable && p.mPartId && Concrete(p) && p.mDurability && p.mWear >= p.mDurability;
}

// Whether part `at` lies in the subtree of `root`, following parent indexes (a root points to
// itself; a loop or an index outside the list ends the walk).
bool InSubtree(const PartRecord* parts, int32_t count, int32_t at, int32_t root) {
  // The step limit stops a loop among the parents, since a proper chain cannot be longer than the
  // list. With parents {0, 0, 1}, part 2 reaches root 1 in one move and root 0 in two. A part
  // belongs to its own subtree because the match is tested before moving up. The starting index
  // must already be in range.
  for (int32_t step = 0; step <= count; ++step) {
    if (at == root) return true;
    const int32_t parent = parts[at].mParentIndex;
    if (parent < 0 || parent >= count || parent == at) return false;
    at = parent;
  }
  return false;
}

}  // namespace

// Only the pointer is kept, so the caller's structure must stay alive while it is installed.
void VPartView_SetHooks(const tPartViewHooks* hooks) { gHooks = hooks ? hooks : &kNoHooks; }
const tPartViewHooks& VPartView_Hooks() { return *gHooks; }

std::string VPartView_ArchivePath(const char* archiveName) {
  // The name comes from server data: a path of its own could reach any file.
  if (!archiveName || !*archiveName) return {};
  const std::string name = archiveName;
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) return {};
  const char* dir = Paths_GetPath(kPartArtPath);
  // No separator is added, so the folder path must end with its own: "art/" and "rim1" give
  // "art/rim1.viv".
  return std::string(dir ? dir : "") + name + ".viv";
}

GString VPartView_MaxWearText(uint32_t limit, bool metric) {
  if (metric) return FeFormatString("%d km", static_cast<int>(limit));
  // A limit of 100 km comes to 62.15 and is shown as "62 mi".
  return FeFormatString("%0.0f mi", static_cast<double>(limit) * kMilesPerKm);
}

GString VPartView_WearText(uint32_t wear, uint32_t limit, bool metric) {
  if (metric) return FeFormatString("%d / %d km", static_cast<int>(wear), static_cast<int>(limit));
  return FeFormatString("%0.0f / %0.0f mi", static_cast<double>(wear) * kMilesPerKm,
                        static_cast<double>(limit) * kMilesPerKm);
}

int VPartView::IsA(const char* name) const {
  if (name && std::strcmp(name, "VPartView") == 0) return 1;
  return VDBCAR::IsA(name);
}

GUI* VPartView::Child(const char* tag) const { return FindChild(tag); }

int VPartView::InitParts() {
  const int r = GWidget::InitParts();
  if (GUI* busy = Child("<BUSY>")) busy->Show(0);
  Clear();
  return r;
}

void VPartView::OnTick(int32_t elapsed) {
  if (GUI* busy = Child("<BUSY>")) {
    const int loading = IsLoading() ? 1 : 0;
    // Show is called only when the visible state differs from the loading state, not on every
    // tick.
    if (((busy->mStyle & GS_HIDE) ? 0 : 1) != loading) busy->Show(loading);
  }
  VDBCAR::OnTick(elapsed);
}

int VPartView::OnSetCursor(GSystem* system) {
  // While a car is being fetched the view sets the cursor itself and returns 1; otherwise the base
  // class decides.
  if (!IsLoading()) return VDBCAR::OnSetCursor(system);
  if (GSystem* device = GGetSystem()) device->SetCursor(3);
  return 1;
}

int VPartView::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // A garage change refreshes any car on show, a car change only the active one. The unconditional
  // variant is needed because ShowCarByKey returns early for the key already shown. The event
  // still goes on to the base class.
  if ((type == kFeEventGarageChanged && mCarKey) ||
      (type == kFeEventCarChanged && mCarKey && mCarKey == GmeSetup_ActiveCar().instanceId))
    ShowCarByKeyAlways(mCarKey);
  return VDBCAR::HandleEvent(type, a, b);
}

// Brings the panel back to its empty state. It also drops the car and its key, so anything the
// caller wants to keep must be stored after this call.
void VPartView::Clear() {
  ReleaseCar();
  mCarKey = 0;
  // A null part also hides the picture and the grade.
  ShowDescription(nullptr, false, nullptr, GString());
  if (GUI* status = Child("<CARSTATUS>")) status->Show(0);
  for (const char* tag : {"<PARTNAME>", "<DAMVAL>", "<WEARVAL>", "<MAXWEAR>", "<SCRAPVAL>", "<RETAILVAL>"})
    if (GUI* text = Child(tag)) text->SetText(GString(""));
  for (const char* tag : {"<DAMBAR>", "<WEARBAR>"})
    if (GAnimImage* bar = AsAnim(Child(tag))) {
      bar->GetAnim().SetFrame(0);
      bar->Show(0);
    }
  mValue = mSecondValue = 0;
  mPartId = mConcrete = mAptId = 0;
}

// Records what is on show for the accessors. mConcrete is also what VPartView_HideIfAbstract reads
// to show or hide widgets inside the view.
void VPartView::StoreWords(const PartRecord& part) {
  mPartId = part.mPartId;
  mConcrete = Concrete(part) ? 1 : 0;
  mAptId = part.mAptId;
}

void VPartView::ShowCarByKey(uint32_t key) {
  if (key == mCarKey) return;
  ShowCarByKeyAlways(key);
}

void VPartView::ShowCarByKeyAlways(uint32_t key) {
  // Clear sets mCarKey to 0. The key is passed by value, so a refresh that passes mCarKey itself
  // still has it afterwards.
  Clear();
  if (!key) return;
  // Must be set before the car is delivered, because OnCarLoaded drops a car whose key does not
  // match.
  mCarKey = key;
  if (key == GmeSetup_ActiveCar().instanceId) {
    // The player's own car is at hand in the car cache: no request, shown at once.
    OnCarLoaded(key, gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, true) : nullptr);
  } else {
    LoadCar(0, key);
  }
  // If the car was already found missing, OnCarLoaded has cleared the key again and the status
  // stays hidden.
  if (mCarKey)
    if (GUI* status = Child("<CARSTATUS>")) status->Show(1);
}

// Follows the same split as loading: the active car is read from the cache, any other from the one
// the base class holds.
CarRecord* VPartView::GetShownCarData() const {
  if (!mCarKey) return nullptr;
  if (mCarKey == GmeSetup_ActiveCar().instanceId) return gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, false) : nullptr;
  return GetCar();
}

void VPartView::OnCarLoaded(uint32_t key, CarRecord* car) {
  // A late answer for a car the player has since left is dropped here.
  if (key != mCarKey) return;
  if (!car) {
    Clear();
    return;
  }
  ShowCarData(car);
}

void VPartView::ShowCarData(CarRecord* car) {
  if (!car) {
    Clear();
    return;
  }
  const bool hasRoot = car->parts && car->partCount;
  if (hasRoot) {
    // Part 0 stands for the whole car. Both amounts must be in place before ShowCar, which prints
    // them through ShowPartValues.
    mValue = car->parts[0].mRepairCost;
    mSecondValue = car->parts[0].mValue;
  }
  ShowCar(car);
  if (hasRoot) StoreWords(car->parts[0]);
}

void VPartView::ShowPart(const PartRecord* part) {
  Clear();
  if (!part) return;
  mValue = part->mRepairCost;
  mSecondValue = part->mValue;
  // The single record is passed as a list of one at index 0, so the damage average covers this
  // part alone.
  ShowPartDetails(0, part, 1);
  StoreWords(*part);
}

void VPartView::ShowPartAt(int32_t index, const PartRecord* parts, int32_t count) {
  Clear();
  // A negative index passes this test but shows nothing: ShowPartDetails refuses it too, and the
  // panel stays cleared.
  if (!parts || index >= count) return;
  if (index >= 0) {
    mValue = parts[index].mRepairCost;
    mSecondValue = parts[index].mValue;
  }
  ShowPartDetails(index, parts, count);
  if (index >= 0) StoreWords(parts[index]);
}

// The text goes either line by line into the list (split) or whole into the single field; both are
// emptied first, so one never keeps old text beside the other. A null part means there is no
// picture or grade to show.
void VPartView::ShowDescription(const char* text, bool split, const PartRecord* part, const GString& heading) {
  GListBox* list = AsList(Child("<DESC>"));
  GUI* single = Child("<DESCTEXT>");
  // Both text children are required: without either one, the label, picture and grade are left
  // untouched as well.
  if (!list || !single) return;
  GUI* label = Child("<LABEL>");
  GUI* labelWide = Child("<LABEL_WIDE>");
  // Both labels are hidden before one is chosen, so switching between a part and a car cannot
  // leave two headings visible.
  if (label) label->Show(0);
  if (labelWide) labelWide->Show(0);
  if (!part) {
    // The whole car or a slot: the wide children where the description file has them.
    if (GListBox* wide = AsList(Child("<DESC_WIDE>"))) list = wide;
    if (GUI* wide = Child("<DESCTEXT_WIDE>")) single = wide;
    if (labelWide) label = labelWide;
  }
  if (label && heading.GetText() && *heading.GetText()) {
    label->SetText(heading);
    label->Show(1);
  }
  single->SetText(GString(""));
  list->RemoveAll();
  if (text) {
    if (split) {
      const std::string whole(text, strnlen(text, kDescriptionSplitLimit));
      size_t at = 0;
      // For "a\n\nb" the pieces are "a", an empty one that is dropped, and "b"; the start then
      // moves past the end and the loop stops.
      while (at <= whole.size()) {
        size_t end = whole.find('\n', at);
        if (end == std::string::npos) end = whole.size();
        std::string line = whole.substr(at, end - at);
        const size_t first = line.find_first_not_of("\n\r ");
        const size_t last = line.find_last_not_of("\n\r ");
        // A line of nothing but blanks has no first character to keep and becomes empty, so substr
        // is never called with npos.
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        if (!line.empty()) list->AddItem(GListItem(line.c_str()));
        at = end + 1;
      }
    } else {
      single->SetText(GString(text));
    }
  }

  if (GAnimImage* picture = AsAnim(Child("<PART>"))) {
    if (part) {
      // A rim that names an archive brings its own picture; other parts pick a frame by name from
      // the animation the widget already has.
      if (part->mAptId == kAptRim && part->mFileCode[0]) {
        const std::string archive = VPartView_ArchivePath(Field(part->mFileCode, sizeof part->mFileCode).c_str());
        void* shapes = archive.empty() ? nullptr : ReadyViv_LoadFile(archive.c_str(), "part.fsh", 0);
        if (shapes) {
          picture->GetAnim().Create(shapes, static_cast<uint32_t>(MEM_size(shapes)), 0, "part");
          // The loaded buffer belongs to this function and is freed once Create has read it.
          MEM_free(shapes);
        } else {
          // Without this a failed load would leave the previous rim's picture on show.
          picture->GetAnim().Release();
        }
      } else {
        // The pattern is catalogue data: only a format whose conversions take the one number.
        const std::string pattern = Field(part->mPartFilename, sizeof part->mPartFilename);
        const std::optional<std::string> name = FeFormatChecked(pattern.c_str(), 0);
        picture->GetAnim().SetFrameByName(name ? name->c_str() : "");
      }
      picture->mColor = WornOut(*part) ? kWornColour : kPlainColour;
    }
    picture->Show(part ? 1 : 0);
    picture->ApplyLayout(kLayoutPicture);
  }
  if (GAnimImage* grade = AsAnim(Child("<PERFGRADE>"))) {
    if (part && part->mRating) {
      // Ratings count from 1 and frames from 0: rating 1 shows frame 0, while rating 0 hides the
      // grade.
      grade->GetAnim().SetFrame(static_cast<int32_t>(part->mRating) - 1);
      grade->Show(1);
    } else {
      grade->Show(0);
    }
  }
}

void VPartView::ShowPartDetails(int32_t index, const PartRecord* parts, int32_t count) {
  if (!parts || index < 0 || index >= count) return;
  const PartRecord& part = parts[index];
  // There are three cases: an empty slot shows its type's description, a group lists its contents,
  // and a single real part gets a spec sheet.
  if (!Concrete(part)) {
    ShowDescription(Field(part.mDescription, sizeof part.mDescription).c_str(), false, nullptr, Txt("kTxtUpgradeTips"));
    if (GUI* name = Child("<PARTNAME>"))
      name->SetText(GString(("<" + Field(part.mAptName, sizeof part.mAptName) + ">").c_str()));
  } else if (DbAptIsGroup(part.mAptId)) {
    // The count ends in a newline so that splitting gives it a row of its own above the
    // description.
    const std::string text = std::string(FeFormatString("Total Parts:  %d\n", static_cast<int>(part.mSubtreeCount)).GetText()) +
                             Field(part.mDescription, sizeof part.mDescription);
    ShowDescription(text.c_str(), true, nullptr, Txt("kTxtContents"));
  } else {
    // The sheet is built on a copy: the caller's record stays as it was handed over.
    PartRecord sheet;
    std::memcpy(static_cast<void*>(&sheet), &part, sizeof sheet);
    DbPartBuildSpecSheet(&sheet);
    // Field bounds other texts by their array, but this one is passed on as a plain C string and
    // needs a terminator within the array.
    sheet.mDescription[sizeof sheet.mDescription - 1] = '\0';
    ShowDescription(sheet.mDescription, true, &sheet, Txt("kTxtDescription"));
  }
  if (Concrete(part))
    if (GUI* name = Child("<PARTNAME>")) name->SetText(GString(Field(part.mDisplayName, sizeof part.mDisplayName).c_str()));
  // Uses the original list, not the sheet, because the damage average follows parent indexes
  // through the neighbouring records.
  ShowPartValues(index, parts, count);
}

void VPartView::ShowPartValues(int32_t index, const PartRecord* parts, int32_t count) {
  if (!parts || index < 0 || index >= count) return;
  const PartRecord& part = parts[index];
  auto set = [this](const char* tag, const GString& text) {
    if (GUI* w = Child(tag)) w->SetText(text);
  };
  // A slot has no figures: its texts are blanked and the bars are left as they were.
  if (!Concrete(part)) {
    for (const char* tag : {"<DAMVAL>", "<MAXWEAR>", "<WEARVAL>", "<SCRAPVAL>", "<RETAILVAL>"}) set(tag, GString(""));
    return;
  }
  const bool metric = FeUseMetricUnits() != 0;
  const bool root = part.mAptId == kAptCarRoot;
  const bool group = DbAptIsGroup(part.mAptId) != 0;
  set("<DAMVAL>", Money(mValue));
  set("<MAXWEAR>", group || root ? Txt("kTextNA") : VPartView_MaxWearText(part.mDurability, metric));
  set("<WEARVAL>", group || root ? Txt("kTextNA") : VPartView_WearText(part.mWear, part.mDurability, metric));
  const std::string cost = std::string(Txt("kTxtPartCost").GetText() ? Txt("kTxtPartCost").GetText() : "") + " " +
                           Money(part.mRetailPrice).GetText();
  // With a part id the field shows mSecondValue, labelled as scrap value if the part is
  // serviceable; without one it repeats the catalogue cost.
  if (part.mPartId) {
    const GString label = part.mServiceable ? Txt("kTxtScrapValue") : GString("Value");
    set("<SCRAPVAL>", GString((std::string(label.GetText() ? label.GetText() : "") + " " + Money(mSecondValue).GetText()).c_str()));
  } else {
    set("<SCRAPVAL>", GString(cost.c_str()));
  }
  set("<RETAILVAL>", GString(cost.c_str()));
  // The whole car has no damage or wear bar of its own; ShowCar fills the condition bars instead.
  if (root) return;

  // The sum is 64 bits wide so that many members cannot overflow it.
  uint64_t damage = 0;
  uint32_t members = 0;
  for (int32_t i = 0; i < count; ++i)
    if (Concrete(parts[i]) && InSubtree(parts, count, i, index)) {
      damage += parts[i].mDamage;
      ++members;
    }
  // Damage is counted in hundredths and averaged over the real parts of the subtree, slots left
  // out: 30, 60 and 0 give 90 / 300 = 0.3.
  const double damaged = members ? static_cast<double>(damage) / (static_cast<double>(members) * 100.0) : 0.0;
  // Wear of 5000 on a limit of 20000 gives 0.25. A zero limit gives 0 instead of a division by
  // zero, and a part past its limit is held at frame 0 by SetBar.
  const double worn = part.mDurability && !group ? static_cast<double>(part.mWear) / part.mDurability : 0.0;
  if (GAnimImage* bar = AsAnim(Child("<DAMBAR>"))) {
    SetBar(bar, damaged);
    bar->Show(1);
  }
  if (GAnimImage* bar = AsAnim(Child("<WEARBAR>"))) {
    SetBar(bar, worn);
    bar->Show(group ? 0 : 1);
  }
}

// The car must not be null. A nonzero estimate selects the summary text; otherwise the installed
// hook is asked for missing parts, and if it adds none the description stays as it was.
void VPartView::ShowCar(CarRecord* car) {
  const int32_t count = car->parts ? static_cast<int32_t>(car->partCount) : 0;
  const bool metric = FeUseMetricUnits() != 0;
  if (car->summary.estimate != 0) {
    std::string text = FeFormatString("Total Parts:  %d\n", count).GetText();
    if (const PartRecord* engine = DbCarFindPartByType(car, kAptEngine))
      text += "Engine:  " + Field(engine->mDisplayName, sizeof engine->mDisplayName) + "\n";
    auto str = [](const GString& s) { return std::string(s.GetText() ? s.GetText() : ""); };
    text += str(Txt("kTextPerf5")) + "  " + str(Txt(car->summary.manualGearbox ? "kTxtManual" : "kTxtAutomatic")) + "\n";
    const double kw = car->summary.figures.peakPower, kg = car->summary.figures.mass;
    // 100 kW is shown as "134 hp", and below, 1000 kg as "2205 lbs".
    text += str(Txt("kTextMech4")) + ":  " +
            str(metric ? FeFormatString("%0.0f kW", kw) : FeFormatString("%0.0f hp", kw * kHpPerKw)) + "\n";
    text += str(Txt("kTxtWeight")) + "  " +
            str(metric ? FeFormatString("%0.0f kg", kg) : FeFormatString("%0.0f lbs", kg * kLbsPerKg)) + "\n";
    text += str(Txt("kTxtCmpHandling")) + ":  " + (gHooks->ratingText ? str(gHooks->ratingText(&car->summary)) : "");
    ShowDescription(text.c_str(), true, nullptr, Txt("kTxtDescription"));
  } else if (gHooks->addBrokenParts) {
    GListModel broken;
    if (gHooks->addBrokenParts(&broken, car, 0) > 0) {
      std::string text = FeFormatString("Total Parts:  %d\nMissing Parts:\n", count).GetText();
      for (int32_t row = 0; row < broken.GetRowCount(); ++row)
        if (const GListItem* item = broken.GetItem(row, 0))
          text += std::string("- ") + (item->mText.GetText() ? item->mText.GetText() : "") + "\n";
      ShowDescription(text.c_str(), true, nullptr, Txt("kTxtLoadingFailureCarMissingParts"));
    }
  }
  if (GUI* name = Child("<PARTNAME>")) name->SetText(GString(Field(car->name, sizeof car->name).c_str()));
  ShowPartValues(0, car->parts, count);

  float ratings[3] = {0.0f, 0.0f, 0.0f};
  // Without parts the ratings stay 0, which SetBar places on the last frame.
  if (car->parts && count) VehStatus_GetConditionRatings(car->parts, static_cast<uint32_t>(count), &ratings[0], &ratings[1], &ratings[2]);
  if (GUI* status = Child("<CARSTATUS>")) {
    const char* bars[3] = {"<BODY>", "<SUSPENSION>", "<ENGINE>"};
    // The bars are looked up under the status widget, not under the view itself.
    for (int i = 0; i < 3; ++i) SetBar(AsAnim(status->FindChild(bars[i])), ratings[i]);
    status->Show(1);
  }
}

int VPartView_HideIfAbstract(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  // The nearest enclosing part view decides, and the walk stops there. A widget outside any part
  // view is left alone.
  for (GUI* up = widget->mParent; up; up = up->mParent)
    if (up->IsA("VPartView")) {
      const int show = static_cast<VPartView*>(up)->HoldsConcretePart() ? 1 : 0;
      if (((widget->mStyle & GS_HIDE) ? 0 : 1) != show) widget->Show(show);
      break;
    }
  return 0;
}

static GEventHook gPartViewHook{"GWidget", "GEVENT_IDLE", GEVENT_IDLE, "VPartView_HideIfAbstract",
                                VPartView_HideIfAbstract};
