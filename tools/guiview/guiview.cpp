// Shows a description file's screen through the front-end system on the software driver: in the
// window until it is closed or Escape is pressed, or headless for a number of frames and then a
// screenshot of the last one.
//
//   guiview [--frames N] [--screenshot NAME] [--print-text WIDGET] [--say-ready] [FILE [SECTION]]
//
// FILE is a description file under the installation's GUI folder (default "Screens\Demo.gui"),
// SECTION the widget to show (default its first). NAME gets ".bmp" appended unless it ends in it. --print-text writes
// the named widget's text (the first of that name, depth first) to standard output at the end, for scripts that type into a field; --say-ready writes "ready" once the
// first frame is shown, for scripts that must not drive the window before. The installation is
// the one the settings store (CALDREVO_REGISTRY) records, as for the client.
//
// The mouse and the keyboard work as in the client: buttons press, tool tips show, Tab moves the
// focus. Lists that the screen leaves empty are filled with a generated table of demo rows, combo
// boxes and toggle buttons with a few choices and menus with a garage menu that has a sub-menu of
// paints. A button bound with "*BEVENT_PRESSED=GuiviewOpenMenu" opens the first menu beside it below
// itself; the chosen item is shown in the text named "Chosen" and written to standard output.
// A file dialog shown as the screen (Screens\DemoFiles.gui) browses the installation's folder.
// The game's widgets show demo values: buttons blink, progress bars stand at 0.6, cash registers
// show 1234567 and empty graphs a labelled series, avatars the first driver model, plates "CALDREV",
// dead-zone widgets the first controller (disabled without one), Home's headlines ticker the demo's
// headlines (Web/headlines.txt); a screen without a tool tip of its own gets the
// page's default one ("scn.deftooltip"), as a front-end page does.
// The frame "<CONTROLS>" of a screen (Screens\DemoForm.gui) gets what the page builder will make of a
// page: a form of each control kind sent to the demo web server's echo route, its four demo
// pictures and a link, the controls in their HTMLCNTRLS look.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <string>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "gui/fesystem.h"
#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "cars/drivermodels.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/dbcatevents.h"
#include "db/dbcode.h"
#include "db/dbquery.h"
#include "frontend/gameevents.h"
#include "frontend/vanim.h"
#include "frontend/vcar.h"
#include "mesh/mrcbuf.h"
#include "render/render.h"
#include "render/texture.h"
#include "frontend/vdeadzone.h"
#include "frontend/vdisplay.h"
#include "frontend/vplateimage.h"
#include "frontend/vticker.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/ghform.h"
#include "gui/ghimage.h"
#include "gui/gstatictext.h"
#include "platform/file.h"
#include "gui/gini.h"
#include "gui/gdialog.h"
#include "gui/gini.h"
#include "gui/ginetio.h"
#include "gui/glistbox.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gproperty.h"
#include "gui/gtogglebutton.h"
#include "gui/gtree.h"
#include "gui/gplatform.h"
#include "gui/gui.h"
#include "gui/gview.h"
#include "host/window.h"
#include "platform/graph.h"
#include "platform/input.h"
#include "platform/key.h"
#include "platform/mouse.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "guiview: %s\n", what);
  return 1;
}

// Forty rows of cars: a name (every fifth row two lines high), a price, a sold check, a tool tip.
void FillDemoRows(GListBox* list) {
  static const char* const kMakes[] = {"Kestrel", "Vortex", "Marlin", "Corsa", "Talon", "Bison", "Lynx", "Rook"};
  static const char* const kModels[] = {"GT", "RS", "Coupe", "Wagon", "Van"};
  char text[96];
  for (int32_t r = 0; r < 40; ++r) {
    const bool tall = r % 5 == 4;
    const int32_t price = 900 + 475 * ((r * 13) % 40);
    std::snprintf(text, sizeof text, "%s %s%s", kMakes[r % 8], kModels[(r / 3) % 5], tall ? "\nlong-range tank" : "");
    GListItem name(text, r);
    name.mHeight = tall ? 32 : 0;
    std::snprintf(text, sizeof text, "Row %d: a %d model, sold for $%d", r, 1968 + (r * 7) % 30, price);
    name.mTipText = text;
    list->SetItem(name, r, 0);
    std::snprintf(text, sizeof text, "$%d", price);
    list->SetItem(GListItem(text), r, 1);
    GListItem sold;
    if (r % 3 == 0) sold.mFlags |= LIF_CHECKED;
    list->SetItem(sold, r, 2);
  }
}

// A box that starts read-only picks a track; the others offer paint colours.
void FillChoices(GComboBox* box) {
  static const char* const kTracks[] = {"Harbour Loop", "Old Town", "Canal Street", "Airfield", "Night Market",
                                        "Quarry Run", "Hill Climb", "Docklands"};
  static const char* const kColours[] = {"Black", "Silver", "Red", "Midnight Blue", "Racing Green", "Yellow"};
  if (box->mEditStyle & ETS_READONLY) {
    for (const char* t : kTracks) box->AddString(t, 0, 0);
    box->SetCurSel(0);
  } else {
    for (const char* c : kColours) box->AddString(c, 0, 0);
    box->SelectString(box->GetText());
  }
}

// A garage menu: a sub-menu of paints, a separator and an item that cannot be chosen.
void FillMenu(GMenu* menu) {
  menu->AddItem("Tune engine", 0, 0, 0);
  menu->AddItem("Paint", 0, 0, 0);
  menu->AddItem("Swap wheels", 0, 0, 0);
  menu->AddItem(GString(), MIF_SEPARATOR, 0, 0);
  menu->AddItem("Sell car", MIF_DISABLED, 0, 0);
  menu->AddItem("Leave garage", 0, 0, 0);
  if (GMenu* paints = menu->OpenSubMenu(1)) {
    for (const char* c : {"Midnight Blue", "Racing Green", "Silver", "Red", "Black"}) paints->AddItem(c, 0, 0, 0);
  }
}

// A garage as a tree: cars, their part groups and parts, one part that cannot be picked.
void FillTree(GTree* tree) {
  struct Car {
    const char* name;
    const char* groups[3][4];  // a group's name, then its parts
  };
  static const Car kCars[] = {
      {"Coupe", {{"Engine", "Intake", "Camshaft", "Exhaust"}, {"Brakes", "Pads", "Discs", "Lines"},
                 {"Wheels", "Rims", "Tyres", nullptr}}},
      {"Sedan", {{"Engine", "Turbo", "Intercooler", nullptr}, {"Suspension", "Springs", "Dampers", nullptr},
                 {"Body", "Spoiler", nullptr, nullptr}}},
      {"Pickup", {{"Engine", "Carburettor", nullptr, nullptr}, {"Wheels", "Rims", "Tyres", nullptr},
                  {nullptr, nullptr, nullptr, nullptr}}},
  };
  auto add = [](GTreeItem* parent, const char* text) {
    auto* item = new GTreeItem(GString(text), 0);
    if (item) parent->AddChild(item);
    return item;
  };
  GTreeItem& root = tree->GetRoot();
  GTreeItem* garage = add(&root, "Garage");
  if (!garage) return;
  for (const Car& car : kCars) {
    GTreeItem* c = add(garage, car.name);
    for (const auto& group : car.groups) {
      if (!c || !group[0]) continue;
      GTreeItem* g = add(c, group[0]);
      for (int i = 1; g && i < 4 && group[i]; ++i) add(g, group[i]);
    }
  }
  // The turbo is on order: shown, not pickable.
  if (GTreeItem* sedan = garage->GetChildAt(1))
    if (GTreeItem* engine = sedan->GetChildAt(0))
      if (GTreeItem* turbo = engine->GetChildAt(0)) turbo->SetDisabled(true);
  root.SetExpanded(true);
  garage->SetExpanded(true);
  if (GTreeItem* coupe = garage->GetChildAt(0)) coupe->SetExpanded(true);
  tree->UpdateMetrics();
}

GTree* FindTree(GUI* widget) {
  if (widget->IsA("GTree")) return static_cast<GTree*>(widget);
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i)
    if (GTree* tree = FindTree(widget->GetChild(i, GORDER_ID))) return tree;
  return nullptr;
}

int OpenMenu(GUI* button, int32_t /*type*/, GEventParam /*a*/, GEventParam /*b*/) {
  GUI* parent = button->mParent;
  GMenu* menu = nullptr;
  for (uint32_t i = 0; parent && !menu && i < parent->GetChildCount(); ++i) {
    GUI* sibling = parent->GetChild(i, GORDER_ID);
    if (sibling->IsA("GMenu")) menu = static_cast<GMenu*>(sibling);
  }
  if (!menu) return 0;
  const GRect below = button->ClientToScreenRect(button->GetClientRect());
  const int32_t chosen = menu->TrackPopupAt(GPoint(below.left, below.top + below.height));
  const GString& text = GMenu::GetItemText(chosen);
  std::printf("chosen=%s\n", chosen ? text.GetText() : "");
  std::fflush(stdout);
  if (GUI* shown = parent->FindChild("Chosen")) shown->SetText(chosen ? GString("You chose: ") + text : GString("Nothing chosen"));
  return 1;
}
// Ends a modal run inside the screen's (an open menu's) when the window has been closed, so that
// the screen's loop sees it and guiview ends.
class WindowWatch : public GInputDevice {
 public:
  WindowWatch() : GInputDevice(0) {}
  GUI* Update(GUI* modal) override {
    host::WindowThread* window = GRAPH_host();
    if (window && !window->Alive() && modal && modal->mParent) modal->EndModal(GMODAL_CANCEL);
    return modal;
  }
};

GEventHook gOpenMenuHook("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "GuiviewOpenMenu", OpenMenu);

void FillEmptyLists(GUI* widget) {
  if (widget->IsA("GToggleButton")) {
    auto* toggle = static_cast<GToggleButton*>(widget);
    if (toggle->GetRowCount() == 0) {
      for (const char* w : {"Clear", "Rain", "Fog", "Night"}) toggle->AddItem(GListItem(w));
      toggle->SelectItem(0, 1);
    }
  }
  if (widget->IsA("GTree")) {
    auto* tree = static_cast<GTree*>(widget);
    if (tree->GetRoot().GetChildCount() == 0) FillTree(tree);
    return;
  }
  if (widget->IsA("GMenu")) {
    if (static_cast<GMenu*>(widget)->GetItemCount() == 0) FillMenu(static_cast<GMenu*>(widget));
    return;
  }
  if (widget->IsA("GComboBox")) {
    if (static_cast<GComboBox*>(widget)->GetCount() == 0) FillChoices(static_cast<GComboBox*>(widget));
    return;
  }
  if (widget->IsA("GListBox") && static_cast<GListBox*>(widget)->GetRowCount() == 0)
    FillDemoRows(static_cast<GListBox*>(widget));
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) FillEmptyLists(widget->GetChild(i, GORDER_ID));
}

// Home's headlines ticker downloads its text through the page's services, which guiview does not
// carry (they stand above the front end's widgets): a ticker of the same class name here reads the
// demo's headlines file at its start instead, so the screen shows them scrolling as Home does.
class DemoHeadlines : public VTicker {
 public:
  explicit DemoHeadlines(GUI* parent) : VTicker(parent) {}
  const char* GetClassName() const override { return "VHeadlinesTicker"; }
  int IsA(const char* name) const override {
    return (name && std::strcmp(name, "VHeadlinesTicker") == 0) || VTicker::IsA(name);
  }
  int InitParts() override {
    const int r = VTicker::InitParts();
    std::ifstream in(CALDREVO_BUILD_DIR "/demo/Web/headlines.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty()) LoadMarkup(text.c_str(), text.size());
    return r;
  }
};
GREGISTER_CLASS(DemoHeadlines, "VHeadlinesTicker", "VTicker");

// A car widget's page answers its second question (event 97) with the first stock vehicle, in its
// first paint when the catalogue gives it none.
int DemoCarChoice(GUI*, int32_t type, GEventParam a, GEventParam) {
  if (type != kFeEventGetCarFallback || !a || Parts_VehicleCount() == 0) return 0;
  // The first of the catalogue's order (the list itself runs by name).
  tCarRef ref;
  Parts_VehicleRefAt(0, &ref);
  for (uint32_t i = 1; i < Parts_VehicleCount(); ++i) {
    tCarRef other;
    Parts_VehicleRefAt(i, &other);
    if (other.vehicleId && other.vehicleId < ref.vehicleId) ref = other;
  }
  if (!ref.skinId) ref.skinId = 1;
  *reinterpret_cast<tCarRef*>(a) = ref;
  return 1;
}

bool HasCarWidget(GUI* widget) {
  if (widget->IsA("VCar")) {
    widget->AddHandler(kFeEventGetCarFallback, DemoCarChoice);
    return true;
  }
  bool any = false;
  for (uint32_t i = 0, n = widget->GetChildCount(); i < n; ++i) any |= HasCarWidget(widget->GetChild(i, GORDER_ID));
  return any;
}

// Whether a car widget of the screen still loads, drives or fades: a screenshot waits for it.
bool CarMoving(GUI* widget) {
  if (widget->IsA("VCar")) {
    const auto* car = static_cast<const VCar*>(widget);
    return car->IsLoading() || car->driveDist != 0.0f || car->fadeLevel < 1.0f;
  }
  for (uint32_t i = 0, n = widget->GetChildCount(); i < n; ++i)
    if (CarMoving(widget->GetChild(i, GORDER_ID))) return true;
  return false;
}

// A screen with a car widget gets what the client has when it shows one: the database service on
// the installation's local database, the stock vehicle list, the car textures' makers, the frame's
// render arena and the mesh buffer.
bool StartCarServices() {
  DbCatEvents_Install();
  if (DbCreateLocalCopy() != 1 || DbStart() != DB_SUCCESS) return false;
  const uint32_t until = TIMER_getticks() + 20u * 128u;
  while (!DbIsReady() && static_cast<int32_t>(TIMER_getticks() - until) < 0) SYS_sleep(2);
  if (!DbIsReady()) return false;
  Parts_SetTextureMaker(Texture_CreateFromFileShape);
  Parts_SetBodyTextureMaker(Texture_CreateFromFileShapeAs);
  Render_Init();
  Mrc_AllocBuffer();
  return Parts_LoadStockVehicles() == 1;
}

// The game's widgets take the values their pages would give them.
void ShowGameValues(GUI* widget) {
  if (widget->IsA("VButton")) static_cast<VButton*>(widget)->Flash(-1, 0.5f, 0.5f);
  if (widget->IsA("VProgressBar")) static_cast<VProgressBar*>(widget)->mFraction = 0.6f;
  if (widget->IsA("VCashRegister")) static_cast<VCashRegister*>(widget)->SetValue(1234567, 1);
  // The first model in its own colours, the demo plate, and the first controller's X axis.
  if (widget->IsA("VAvatar") && static_cast<VAvatar*>(widget)->mModel == VAvatar::kNoModel) {
    const tDriverModel& m = gDriverModels[0];
    static_cast<VAvatar*>(widget)->SetAvatar(0, m.skin, m.hair, m.shirt, m.pants);
  }
  if (widget->IsA("VPlateImage")) static_cast<VPlateImage*>(widget)->SetPlate(GString("CALDREV"), 0, 4);
  if (widget->IsA("VDeadZone")) {
    auto* zone = static_cast<VDeadZone*>(widget);
    zone->mCenter = 0.2f;
    zone->mEnd = 0.85f;
    zone->SetDevice(0);
  }
  if (widget->IsA("VGraph") && static_cast<VGraph*>(widget)->GetRowCount() == 0) {
    auto* graph = static_cast<VGraph*>(widget);
    // A car's power over the rev range, each point labelled with its reading.
    static const float kPower[] = {38, 61, 84, 102, 118, 126, 131, 124, 109};
    for (int i = 0; i < 9; ++i) {
      char label[48];
      std::snprintf(label, sizeof label, "%d rpm: %.0f kW", 1000 + i * 750, kPower[i]);
      graph->AddPoint(0, static_cast<float>(i), kPower[i], 0xFFFFC040u, GString(label));
      graph->AddPoint(1, static_cast<float>(i), kPower[i] * 0.6f, 0xFF60A0FFu, GString(""));
    }
    float lo = 0, hi = 0;
    graph->GetYRange(lo, hi, 1);
    graph->NormaliseY(lo, hi);
    graph->NormaliseXAuto();
  }
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) ShowGameValues(widget->GetChild(i, GORDER_ID));
}

// The first widget of that name below widget, depth first (a built page's texts lie inside frames).
GUI* FindDeep(GUI* widget, const char* name) {
  if (GUI* found = widget->FindChild(name)) return found;
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i)
    if (GUI* found = FindDeep(widget->GetChild(i, GORDER_ID), name)) return found;
  return nullptr;
}

// What the page builder will make of the demo form page, under the frame's page. The demo web
// server is the one on 127.0.0.1:43330 unless CALDREVO_DEMO_WEB names another (tests run their own).
std::string DemoWeb() {
  const char* web = std::getenv("CALDREVO_DEMO_WEB");
  return web && *web ? web : "http://127.0.0.1:43330";
}

// Frames whose first page is on the demo web server's usual address ask the one CALDREVO_DEMO_WEB
// names instead, when it names one.
void PointFramesAtDemoWeb(GUI* widget) {
  static const char kUsual[] = "http://127.0.0.1:43330";
  const char* web = std::getenv("CALDREVO_DEMO_WEB");
  if (!web || !*web) return;
  if (widget->IsA("GHFrame")) {
    auto* frame = static_cast<GHFrame*>(widget);
    const char* page = frame->mDefaultPage.GetText();
    if (page && std::strncmp(page, kUsual, sizeof kUsual - 1) == 0)
      frame->Navigate(GString((std::string(web) + (page + sizeof kUsual - 1)).c_str()));
  }
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) PointFramesAtDemoWeb(widget->GetChild(i, GORDER_ID));
}

template <class T>
T* Control(GUI* parent, const char* name, const GRect& bounds, const char* text = nullptr) {
  auto* control = new T(parent);
  if (name) control->SetName(GString(name));
  control->LoadDefinition();
  control->mBounds = bounds;
  if (text) control->SetText(GString(text));
  return control;
}

GUI* Label(GUI* parent, const GRect& bounds, const char* text) {
  GUI* label = GCreateWidget(GString(), GString(), GString("GText"), parent);
  if (!label) return nullptr;
  label->mBounds = bounds;
  label->mStyle |= GS_DISABLE;
  label->SetText(GString(text));
  static_cast<GText*>(label)->mTextStyle = TS_VCENTER;
  return label;
}

void FillDemoForm(GUI* root) {
  GUI* found = root->FindChild("<CONTROLS>");
  if (!found || !found->IsA("GHFrame")) return;
  GUI* page = static_cast<GHFrame*>(found)->GetPage();
  if (!page) return;
  auto* form = new GHForm(page);
  form->mBounds = GRect(0, 0, 440, 400);
  form->mAction = (DemoWeb() + "/test/echo").c_str();
  Label(form, GRect(10, 10, 150, 24), "Driver name");
  Control<GHInputText>(form, "driver", GRect(10, 170, 200, 24), "Ann Racer");
  Label(form, GRect(44, 10, 150, 24), "Password");
  Control<GHInputText>(form, "password", GRect(44, 170, 200, 24))->mTextStyle |= TS_PASSWORD;
  Label(form, GRect(78, 10, 150, 24), "Car");
  auto* car = Control<GHInputSelect>(form, "car", GRect(78, 170, 180, 24));
  car->mBounds.width += car->mExtraR;  // the room the look leaves for its drop button
  car->AddOption(GString("Coupe"), GString("coupe"), false, false);
  car->AddOption(GString("Roadster"), GString("roadster"), false, true);
  car->AddOption(GString("Wagon & trailer"), GString("wagon&trailer"), false, false);
  auto* nitrous = Control<GHInputCheck>(form, "nitrous", GRect(112, 10, 180, 24), "Nitrous");
  nitrous->mValue = "on";
  auto* automatic = Control<GHInputRadio>(form, "gear", GRect(146, 10, 150, 24), "Automatic");
  automatic->mValue = "automatic";
  automatic->SetCheck(1);
  Control<GHInputRadio>(form, "gear", GRect(146, 170, 150, 24), "Manual")->mValue = "manual";
  auto* hidden = new GHInputHidden(form);
  hidden->SetName(GString("from"));
  hidden->mValue = "demo form";
  auto* send = Control<GHInputSubmit>(form, "go", GRect(190, 10, 0, 0), "Send");
  send->mValue = "Send";
  // As wide as its text and high as a line, with the look's margins.
  send->mBounds.width = 4 * 8 + 2 * send->mMarginX;
  send->mBounds.height = 14 + 2 * send->mMarginY;

  const char* const kinds[] = {"png", "jpg", "bmp", "gif"};
  for (int i = 0; i < 4; ++i) {
    auto* picture = new GHImage(page);
    picture->mBounds = GRect(10 + (i / 2) * 84, 460 + (i % 2) * 108, 100, 74);
    picture->mBorder = 2;
    picture->mColor = 0xff606878u;
    picture->Navigate(GString((DemoWeb() + "/pics/demo." + kinds[i]).c_str()));
  }
  auto* link = new GHRef(page);
  link->mBounds = GRect(240, 10, 400, 24);
  link->SetHref(GString((DemoWeb() + "/test/echo?link=followed").c_str()));
  link->mLinkColor = 0xff80c0ffu;
  link->mActiveColor = 0xffffe080u;
  link->mStyle |= GS_TAB;
  if (GUI* text = Label(link, GRect(0, 0, 400, 24), "A link: the echo page, as a link reaches it"))
    text->mColor = link->mLinkColor;
  page->BroadcastBegin();
}

// The page's default tool tip, where the screen has none of its own.
void AddDefaultToolTip(GUI* root) {
  for (uint32_t i = 0; i < root->GetChildCount(); ++i)
    if (root->GetChild(i, GORDER_ID)->IsA("GToolTip")) return;
  GCreateWidget(GString("scn.deftooltip"), GString("<DEFAULT_TOOLTIP>"), GString("VToolTip"), root);
}

// A spin button's buddy shows the value: "*SPEVENT_CHANGED=GuiViewShowValue" in its section.
int ShowValue(GUI* widget, int32_t, GEventParam, GEventParam value) {
  widget->SetText(GString(std::to_string(static_cast<int32_t>(value)).c_str()));
  return 1;
}
GEventHook gShowValueHook("GUI", "SPEVENT_CHANGED", SPEVENT_CHANGED, "GuiViewShowValue", ShowValue);

// A file dialog shown as the screen browses the installation's folder, folders first.
void BrowseInstallation(GUI* root) {
  if (!root->IsA("GFileDialog")) return;
  auto* dialog = static_cast<GFileDialog*>(root);
  if (dialog->mPath.GetLength() > 0) return;
  std::string folder = Paths_GetPath(0) ? Paths_GetPath(0) : ".";
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  dialog->mPath = GString(folder.c_str());
  dialog->mAttributes = 0x10 | 0x20 | 0x80;
  dialog->mSortMode = 1;
  dialog->Refresh();
}

// Escape on the screen itself ends guiview, after the screen's exit scripts have run. Its key-down is noted as the keyboard device delivers
// it: a tap shorter than a frame, as under a loaded machine, is never seen held at a frame's start.
// Escape in a menu's run only closes the menu.
GUI* gScreen = nullptr;
bool gEscapePressed = false;

int32_t NoteEscape(GUI*, int32_t type, int32_t a, int32_t) {
  if (type == GEVENT_KEYDOWN && a == 1 && gScreen && GGetModalWidget() == gScreen) gEscapePressed = true;
  return 0;  // the screen still gets the key
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;
  bool sayReady = false;
  std::string shot, file = "Screens\\Demo.gui", section, printed;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
      shot = argv[++i];
      // The system's screenshot appends ".bmp" itself: "tree.bmp" must not become "tree.bmp.bmp".
      if (shot.size() > 4 && strcasecmp(shot.c_str() + shot.size() - 4, ".bmp") == 0) shot.resize(shot.size() - 4);
    } else if (!std::strcmp(argv[i], "--print-text") && i + 1 < argc) {
      printed = argv[++i];
    } else if (!std::strcmp(argv[i], "--say-ready")) {
      sayReady = true;
    } else if (argv[i][0] == '-') {
      return Fail("usage: guiview [--frames N] [--screenshot NAME] [--print-text WIDGET] [--say-ready] [FILE [SECTION]]");
    } else {
      (positional++ == 0 ? file : section) = argv[i];
    }
  }
  if (!shot.empty() && frames <= 0) frames = 2;

  if (!MEM_init(64u * 1024u * 1024u) || FILESYS_init(0, 0) != 1) return Fail("the platform did not start");
  if (Paths_Init() != 0) return Fail("no installation is recorded (set CALDREVO_REGISTRY)");
  TIMER_init(128);
  PELTRO_setlog([](const char*) {});
  PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
  GFX_globals().flags = 0;
  if (PELTRO_loaddriver("softz.so") != 1 || REAL_initgraphics(800, 600, 32, 2, 16) != 1)
    return Fail("the software driver did not start");
  MOUSE_init();
  KEY_init();
  // Typed keys come from the window's key buffer, as in the client.
  KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch));
  gScreenRect = {0, 0, 800, 600};
  // The renderer's own starting state, as the client's start puts it: every index array the
  // renderer hands over holds 32-bit entries, where a driver starts at 16-bit ones (the first
  // frame's meshes, a figure in a camera, would take their corners from the wrong vertices).
  PELTRO_setstate(kStateIndexWidth, 4);
  DTEX_enable();
  Draw_CreateLock();
  FONT_setdriver(FONT_dtexdriver());
  TexFont_Init();

  // The front-end sounds, as the client starts them, at the default volumes: buttons and links
  // click. Without a sound device the audio stays off and the screen runs silent.
  GmeSetup_ResetOptions();
  Audio_SetDefaults();
  Audio_Init();
  AudioCmn_LoadVolumes();
  AudioCmn_LoadFeBank();

  if (GStartup(8u * 1024u * 1024u) != 0) return Fail("the toolkit did not start");
  // Frames on a screen fetch their pages (Screens\DemoWeb.gui: from the demo's web server).
  GInetIO::SetLog([](const char* line) { std::fprintf(stderr, "guiview: %s\n", line); });
  if (GInetIO::Startup(nullptr, nullptr, nullptr, nullptr) != GINET_STARTED) std::fprintf(stderr, "guiview: no fetcher\n");
  GSetDescriptionPath(Paths_GetPath(17));
  // Pictures of pages are converted in the save folder, as in the client.
  GSetDataPath(Paths_GetPath(1));
  std::error_code ignored;
  std::filesystem::create_directories(FILE_hostpath(Paths_GetPath(1)), ignored);
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  int status = 0;
  bool carServices = false;
  {
    auto* system = new FESystem;
    system->MakeCurrent();
    system->Reload();
    system->FlushCaches();
    if (section.empty()) {
      GPropertyFile sections(file.c_str());
      if (sections.GetSectionCount() > 0) section = sections.GetSectionName(0).GetText();
    }
    GUI* root = section.empty() ? nullptr : GCreateWidgetFromSection(file.c_str(), section.c_str(), nullptr);
    if (root) {
      root->CreateChildren(1);
      if (HasCarWidget(root)) {
        carServices = true;
        if (!StartCarServices()) std::fprintf(stderr, "guiview: no database for the car widget\n");
      }
      FillEmptyLists(root);
      root->BroadcastBegin();
      FillDemoForm(root);
      PointFramesAtDemoWeb(root);
      AddDefaultToolTip(root);
      ShowGameValues(root);
      BrowseInstallation(root);
      // A dialog opens here, centred, as in a modal run.
      root->Realize();  // the screen is the modal widget that input and tool tips search
      // A tree screen opens with the tree taking the keys: the arrows are what a player tries first.
      if (GTree* tree = FindTree(root)) tree->SetFocus();
      GAddFrameHandler(new GMouseDevice);
      gScreen = root;
      auto* keyboard = new GKeyboardDevice;
      keyboard->SetKeyHook(NoteEscape);
      GAddFrameHandler(keyboard);
      GAddFrameHandler(new WindowWatch);
    }
    if (!root) {
      status = Fail(("no screen in " + file).c_str());
    } else {
      // A screenshot waits for the screen's fetches (pages, pictures) to land and its cars to park,
      // 20 seconds at most.
      const uint32_t fetchDeadline = TIMER_getticks() + 20u * 128u;
      bool drawnMoving = carServices;
      for (int n = 0; frames ? n < frames : true; ++n) {
        if (frames && !shot.empty() && n == frames - 1 && TIMER_getticks() < fetchDeadline &&
            (GInetIO::HasRequests() || drawnMoving)) {
          --n;
          GUpdate(root);
          // The state after a frame's idle step is the one it drew.
          drawnMoving = carServices && CarMoving(root);
          continue;
        }
        if (!frames) {
          // Closing the window only asks to quit (the window lives on until it is destroyed), and
          // no quit routine ends guiview for it, so the request is looked at here.
          host::WindowThread* window = GRAPH_host();
          if ((window && !window->Alive()) || GRAPH_quitrequested() || gEscapePressed || KEY_isdown(1)) {
            // The screen's run ends as a page's does, so its closing scripts play before it goes.
            root->EndModal(GMODAL_CANCEL);
            break;
          }
        }
        if (!shot.empty() && n == frames - 1) system->SaveScreenshot(shot.c_str(), nullptr);
        GUpdate(root);
        drawnMoving = carServices && CarMoving(root);
        if (sayReady && n == 0) {
          // The screen takes input from here on: a driver waits for this line, not for the window.
          std::printf("ready\n");
          std::fflush(stdout);
        }
      }
      if (GTree* tree = FindTree(root)) {
        // What a tree screen ended with: the selected item and the rows shown.
        const GTreeItem* item = tree->GetItemAtRow(tree->GetCurSel());
        const char* text = item ? item->mText.GetText() : nullptr;
        std::printf("tree=%s rows=%d\n", text ? text : "", tree->GetRowCount());
        std::fflush(stdout);
      }
      if (!printed.empty()) {
        GUI* w = FindDeep(root, printed.c_str());
        const char* text = w ? w->GetText().GetText() : nullptr;
        std::printf("%s=%s\n", printed.c_str(), text ? text : "");
      }
      gScreen = nullptr;
      delete root;
    }
    delete system;
  }
  if (carServices) {
    Parts_FreeVehicleList();
    if (DbThreadAlive()) DbStop();
    Mrc_FreeBuffer();
  }
  GShutdown();
  Audio_Shutdown();
  TexFont_Shutdown();
  Draw_DestroyLock();
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  return status;
}
