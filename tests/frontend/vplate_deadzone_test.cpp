// The licence-plate picture (clamped indexes, the plate text cut to 7 characters, sizing around
// its centre by the region list's kind, no work for the same plate) and the dead-zone widget
// (its measures, its parts' layout, dragging its handles, a controller's axis and position).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/gameevents.h"
#include "frontend/vdeadzone.h"
#include "frontend/vplateimage.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gwidget.h"
#include "gui_widgets/widgets_fixture.h"
#include "host/inputtest.h"
#include "platform/graph.h"
#include "shell/ozinput.h"
#include "support/paths.h"

namespace {

using widgets::HeardEvents;
using widgets::NewRoot;

// Counts the shapes made and the shape updates (command 4) asked of the system.
class PlateSystem : public widgets::MeasuringSystem {
 public:
  int created = 0, updates = 0;
  int32_t CreateShape(const void* image, const char* name) override {
    ++created;
    return MeasuringSystem::CreateShape(image, name);
  }
  intptr_t Command(int32_t command, intptr_t target, intptr_t argument) override {
    if (command == 4 && target && argument) ++updates;
    return command == 4;
  }
};

class PlateImage : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    delete system_;
    plates_ = new PlateSystem;
    plates_->shapeRect = GRect(0, 0, 64, 32);
    system_ = measuring_ = plates_;
    system_->MakeCurrent();
    root_ = NewRoot();
    plate_ = new VPlateImage(root_);
    plate_->mBounds = GRect(100, 200, 100, 50);
  }
  void TearDown() override {
    GDestroyWidget(root_);
    widgets::Test::TearDown();
  }
  PlateSystem* plates_ = nullptr;
  GUI* root_ = nullptr;
  VPlateImage* plate_ = nullptr;
};

TEST_F(PlateImage, IndexesAreClampedAndTheTextCut) {
  struct Case {
    int32_t region, design;
    const char* text;
    int32_t wantRegion, wantDesign;
    const char* drawn;
  } cases[] = {
      {9, 2, "ABC", 4, 2, "ABC"},             // five region lists: 9 is the last
      {0, -5, "ABCDEFGHIJ", 0, 0, "ABCDEFG"},  // 10 characters, 7 drawn
      {-1, 99, "", 0, 50, ""},                 // the first list's 51 designs
      {1, 10, "Q", 1, 9, "Q"},
  };
  for (const Case& c : cases) {
    plate_->SetPlate(GString(c.text), c.region, c.design);
    EXPECT_EQ(plate_->mRegion, c.wantRegion) << c.region;
    EXPECT_EQ(plate_->mDesign, c.wantDesign) << c.design;
    EXPECT_STREQ(plate_->mPlateText.GetText(), c.text);
    const Plates_tPlate drawn = VPlateImage::Descriptor(plate_->mPlateText, plate_->mRegion, plate_->mDesign);
    EXPECT_STREQ(drawn.text, c.drawn);
    EXPECT_EQ(drawn.group, c.wantRegion);
    EXPECT_EQ(drawn.region, c.wantDesign);
  }
}

// The European list is of kind 1: a plate 0.8 x scale x the shape's height high and five times
// that wide, about the rectangle's old centre.
TEST_F(PlateImage, SizedByTheKindAroundItsCentre) {
  plate_->mScale = 1.5f;
  plate_->SetPlate(GString("EU 1"), 3, 0);
  EXPECT_EQ(plates_->created, 1);
  const int32_t height = 38;  // round(0.8 x 1.5 x 32)
  EXPECT_EQ(plate_->mBounds.height, height);
  EXPECT_EQ(plate_->mBounds.width, 5 * height);
  EXPECT_EQ(plate_->mBounds.top, 100 + 25 - 19);
  EXPECT_EQ(plate_->mBounds.left, 200 + 50 - 95);
  // Kind 2 (Australia): 0.93 x 32 high, height / 0.33 wide.
  plate_->mScale = 1.0f;
  plate_->SetPlate(GString("AU"), 2, 0);
  EXPECT_EQ(plate_->mBounds.height, 30);
  EXPECT_EQ(plate_->mBounds.width, 91);
}

// A widget's bounds and plate scale as a description file gives them ("[left, top] width,
// height"); false when the section or a key is missing.
bool ReadPlatePart(const std::string& file, const std::string& section, GRect* box, float* scale) {
  std::ifstream in(testsupport::SourceDir() + "/data/gui/" + file);
  std::string line;
  bool inside = false, bounds = false, scaled = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inside = line.rfind("[" + section + ".", 0) == 0;
      continue;
    }
    int l, t, w, h;
    if (inside && std::sscanf(line.c_str(), "GUI.mBounds=[%d, %d] %d, %d", &l, &t, &w, &h) == 4) {
      *box = GRect(t, l, w, h);
      bounds = true;
    }
    if (inside && std::sscanf(line.c_str(), "VPlateImage.mScale=%f", scale) == 1) scaled = true;
  }
  return bounds && scaled;
}

// The plates the dialogs show stay inside the box their pages give them, whichever kind of region
// list the player picks and in whatever order: the widest (kind 1, five times as wide as high)
// fits the box's width, and the tallest (kind 0) its height.
TEST_F(PlateImage, EveryKindOfPlateStaysInsideItsDialogsBox) {
  struct Page {
    const char* file;
    const char* section;
  } pages[] = {{"system/PersonaCreateParts.gui", "<IPLATE>"}, {"Screens/DemoLookParts.gui", "Plate"}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    GRect box;
    float scale = 0;
    ASSERT_TRUE(ReadPlatePart(page.file, page.section, &box, &scale));
    plate_->mBounds = box;
    plate_->mScale = scale;
    // US (kind 0), Europe (1), Australia (2), Asia (0), Europe again, Canada (0).
    for (int32_t region : {0, 3, 2, 4, 3, 1}) {
      plate_->SetPlate(GString("WIDEST7"), region, 0);
      const GRect& r = plate_->mBounds;
      EXPECT_GE(r.left, box.left) << "region list " << region << ": " << r.width << " x " << r.height;
      EXPECT_GE(r.top, box.top) << "region list " << region;
      EXPECT_LE(r.left + r.width, box.left + box.width) << "region list " << region << ": " << r.width << " wide";
      EXPECT_LE(r.top + r.height, box.top + box.height) << "region list " << region << ": " << r.height << " high";
    }
  }
}

TEST_F(PlateImage, TheSamePlateTwiceDoesNothingAndAChangeUpdatesTheShape) {
  plate_->SetPlate(GString("SAME"), 0, 3);
  const GRect after = plate_->mBounds;
  EXPECT_EQ(plates_->created, 1);
  EXPECT_EQ(plates_->updates, 0);
  plate_->mBounds = GRect(1, 2, 3, 4);  // a resize would show
  plate_->SetPlate(GString("SAME"), 0, 3);
  EXPECT_EQ(plate_->mBounds.width, 3);
  EXPECT_EQ(plates_->created, 1);
  EXPECT_EQ(plates_->updates, 0);
  plate_->mBounds = after;
  plate_->SetPlate(GString("OTHER"), 0, 3);
  EXPECT_EQ(plates_->created, 1);  // the shape it holds takes the new picture
  EXPECT_EQ(plates_->updates, 1);
  EXPECT_EQ(plate_->mBounds.width, after.width);
}

// ---- dead zone

class DeadZone : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    root_ = NewRoot();
    zone_ = new VDeadZone(root_);
    zone_->mBounds = GRect(0, 0, 200, 20);
  }
  void TearDown() override {
    GDestroyWidget(root_);
    widgets::Test::TearDown();
  }
  // The four handles (10 wide) and the position marker, as a description would give them.
  void AddParts(const GRect& handles = GRect(0, 0, 10, 20)) {
    for (const char* name : {"<CENTER_R>", "<CENTER_L>", "<END_R>", "<END_L>", "<POS>", "<TITLE>"}) {
      auto* part = new GWidget(zone_);
      part->mName = name;
      part->mBounds = std::strcmp(name, "<POS>") == 0 ? GRect(0, 0, 4, 20) : handles;
      parts_.push_back(part);
    }
    zone_->InitParts();
  }
  GUI* root_ = nullptr;
  VDeadZone* zone_ = nullptr;
  std::vector<GUI*> parts_;
};

TEST_F(DeadZone, MeasuresInsideAndOutsideTheHandles) {
  AddParts();
  struct Case {
    int32_t x;
    float inner, outer;
  } cases[] = {
      {-1, 1.0f, 1.0f},  {0, 1.0f, 1.0f},  {10, 1.0f, 1.0f - 10.0f / 90.0f}, {45, 11.0f / 18.0f, 0.5f},
      {90, 0.0f + 2.0f * 10.0f / 180.0f, 0.0f}, {100, 0.0f, 0.0f},   {109, 0.1f, 0.0f}, {110, 1.0f / 9.0f, 0.0f},
      {155, 11.0f / 18.0f, 0.5f}, {55, 0.5f, 1.0f - 55.0f / 90.0f}, {190, 1.0f, 80.0f / 90.0f}, {200, 1.0f, 1.0f}, {201, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(zone_->InnerMeasure(c.x), c.inner, 1e-5f) << c.x;
    EXPECT_NEAR(zone_->OuterMeasure(c.x), c.outer, 1e-5f) << c.x;
  }
  zone_->mBounds.width = 0;
  EXPECT_EQ(zone_->InnerMeasure(5), 0.0f);
  EXPECT_EQ(zone_->OuterMeasure(5), 0.0f);
}

TEST_F(DeadZone, LayoutPlacesTheHandlesAndTheTitleColour) {
  AddParts();
  zone_->mCenter = 0.25f;
  zone_->mEnd = 0.5f;
  zone_->mPosition = 0.75f;
  zone_->SetText(GString("X"));
  zone_->UpdateLayout(system_);
  // W 200, a 10, W' 180, h 100.
  EXPECT_EQ(parts_[0]->mBounds.left, 90 - 5 + 23 + 10);  // right centre: round(0.5 x 180 x 0.25) = 23
  EXPECT_EQ(parts_[1]->mBounds.left, 90 + 10 - 23);
  EXPECT_EQ(parts_[2]->mBounds.left, 110 + 45 - 5);
  EXPECT_EQ(parts_[3]->mBounds.left, 90 - 45);
  EXPECT_EQ(parts_[4]->mBounds.left, 150 - 2);
  EXPECT_STREQ(parts_[5]->GetText().GetText(), "X");
  EXPECT_EQ(parts_[5]->mColor, 0xFF0000C0u + CLRS_NORMAL);
  zone_->Enable(0);
  zone_->UpdateLayout(system_);
  EXPECT_EQ(parts_[5]->mColor, 0xFF0000C0u + CLRS_DISABLED);
}

// Handles on top of each other: the press takes the last in the order right centre, left
// centre, right end, left end; drags stop at the other value and post event 101.
TEST_F(DeadZone, DragsTheLastHandleHitAndClampsAgainstTheOther) {
  AddParts(GRect(0, 40, 30, 20));  // all four over x 40..69
  zone_->AddHandler(QLEVENT_DZONE_CHANGED, HeardEvents::Note);
  HeardEvents::Clear();
  zone_->mCenter = 0.3f;
  zone_->mEnd = 0.6f;
  GSetCursorPos(GPoint(50, 5));
  EXPECT_EQ(zone_->OnMouseDown(0, 0), 1);
  EXPECT_EQ(zone_->mDragMode, VDeadZone::kDragEndL);
  EXPECT_EQ(GGetCaptureId(), zone_->mID);
  GSetCursorPos(GPoint(99, 5));  // the outer measure there is 0: stops at the centre value
  EXPECT_EQ(zone_->OnMouseMove(GPoint(49, 0), 0x400000), 1);
  EXPECT_FLOAT_EQ(zone_->mEnd, 0.3f);
  EXPECT_EQ(HeardEvents::Take(), std::vector<std::string>{"101(0,0)"});
  // Without the button bit the move is the toolkit's; the values stay.
  GSetCursorPos(GPoint(0, 5));
  zone_->OnMouseMove(GPoint(-99, 0), 0);
  EXPECT_FLOAT_EQ(zone_->mEnd, 0.3f);
  EXPECT_EQ(zone_->OnMouseUp(0, 0), 1);
  EXPECT_EQ(zone_->mDragMode, VDeadZone::kDragNone);
  EXPECT_NE(GGetCaptureId(), zone_->mID);

  // A centre handle alone under the cursor; dragged to the edge it stops at the end value.
  parts_[1]->mBounds = parts_[2]->mBounds = parts_[3]->mBounds = GRect(0, 150, 10, 20);
  GSetCursorPos(GPoint(45, 5));
  zone_->OnMouseDown(0, 0);
  EXPECT_EQ(zone_->mDragMode, VDeadZone::kDragCenterR);
  GSetCursorPos(GPoint(1, 5));
  zone_->OnMouseMove(GPoint(-44, 0), 0x400000);
  EXPECT_FLOAT_EQ(zone_->mCenter, 0.3f);  // the end value
  // Losing the focus ends the drag.
  zone_->OnFocusLost(nullptr);
  EXPECT_EQ(zone_->mDragMode, VDeadZone::kDragNone);
  EXPECT_NE(GGetCaptureId(), zone_->mID);
  // A press beside every handle drags nothing.
  GSetCursorPos(GPoint(120, 5));
  zone_->OnMouseDown(0, 0);
  EXPECT_EQ(zone_->mDragMode, VDeadZone::kDragNone);
  zone_->OnMouseUp(0, 0);
  HeardEvents::Clear();
}

TEST_F(DeadZone, AxisIsReadAndWrittenByName) {
  WriteFile("Zone.gui", "[Z.VDeadZone]\nGUI.mBounds=[0, 0] 100, 10\nVDeadZone.mAxis=kAxisSlide1\n");
  GUI* made = GCreateWidget(GString("Zone.gui"), GString("Z"), GString("VDeadZone"), root_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<VDeadZone*>(made)->mAxis, kAxisSlide1);
  GPropertyFile file("Zone.gui");
  file.SelectSection("Y.VDeadZone");
  static_cast<VDeadZone*>(made)->mAxis = kAxisZRot;
  made->Save(file);
  EXPECT_STREQ(file.GetValue("VDeadZone.mAxis").GetText(), "kAxisZRot");
}

// The host input layer's scripted stick: three axes. The widget takes the stick's dead zone and
// follows its position; an axis the stick lacks disables it.
TEST_F(DeadZone, FollowsAControllerAndIsDisabledWithoutItsAxis) {
  host::TestInput input;
  host::SetInputBackend(&input);
  const uint32_t id = input.Add(host::DeviceClass::Joystick, "Test Stick", 3, 4, 1, false);
  const bool window = GRAPH_host() == nullptr;
  if (window) {
    ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
  }
  OzInput_Shutdown();
  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  OzInput_SetDeadZone(0, kAxisY, 0, 20);
  OzInput_SetDeadZone(0, kAxisY, 1, 10);  // a saturation margin of 10
  zone_->mAxis = kAxisY;
  zone_->SetDevice(0);
  EXPECT_TRUE(zone_->IsEnabled());
  EXPECT_NEAR(zone_->mCenter, 0.2f, 1e-5f);
  EXPECT_NEAR(zone_->mEnd, 0.9f, 1e-5f);
  host::JoystickState state{};
  state.y = 49152;
  for (uint32_t& p : state.pov) p = host::kPovCentred;
  input.SetState(id, state);
  zone_->OnTick(1);  // the first read acquires the stick
  zone_->OnTick(1);
  EXPECT_NEAR(zone_->mPosition, 0.75f, 1e-5f);

  auto* missing = new VDeadZone(root_);
  missing->mAxis = kAxisSlide2;
  missing->mCenter = 0.125f;
  missing->SetDevice(0);
  EXPECT_FALSE(missing->IsEnabled());
  EXPECT_FLOAT_EQ(missing->mCenter, 0.125f);
  missing->SetDevice(5);  // no such controller
  EXPECT_FALSE(missing->IsEnabled());
  OzInput_Shutdown();
  if (window) GRAPH_shutdown();
  host::SetInputBackend(nullptr);
}

}  // namespace
