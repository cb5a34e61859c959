#include "shell/keymap.h"

#include <strings.h>

#include <cstring>
#include <iterator>

#include "netplay/tqnlog.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/ozinput.h"
#include "shell/paths.h"
#include "host/profile.h"

static_assert(kKeyMapActions == kControlMaps);

const char* const kKeyMapNames[kKeyMapActions] = {
    "Right", "Left",   "Gas",       "Brake",     "HandBrake", "ShiftUp",      "ShiftDown",    "Camera",
    "Horn",  "LookBehind", "Reset", "Lights",    "LookLeft",  "LookRight",    "Nitro",        "Clutch",
    "Gear_Reverse", "Gear_Neutral", "Gear_1", "Gear_2", "Gear_3", "Gear_4", "Gear_5", "Gear_6",
};

const char* const kKeyMapBuiltIn[kKeyMapActions] = {
    "KEY:Right", "KEY:Left", "KEY:Up", "KEY:Down", "KEY:Space", "KEY:A", "KEY:Z", "KEY:C",
    "KEY:H",     "KEY:B",    "KEY:R",  "KEY:L",    "KEY:,",     "KEY:.", "KEY:N", "KEY:Q",
    "KEY:-",     "KEY:0",    "KEY:1",  "KEY:2",    "KEY:3",     "KEY:4", "KEY:5", "KEY:6",
};

namespace {

struct KeyName {
  const char* name;
  uint32_t keyCode;
  uint32_t scan;  // set 1
};

// The single characters are their own key codes; the navigation keys take the scan code of the
// numeric pad's key, and the scan code << 8 as their key code.
const KeyName kKeyNames[50] = {
    {"0", '0', 11},       {"1", '1', 2},       {"2", '2', 3},         {"3", '3', 4},        {"4", '4', 5},
    {"5", '5', 6},        {"6", '6', 7},       {"7", '7', 8},         {"8", '8', 9},        {"9", '9', 10},
    {"A", 'A', 30},       {"B", 'B', 48},      {"C", 'C', 46},        {"D", 'D', 32},       {"E", 'E', 18},
    {"F", 'F', 33},       {"G", 'G', 34},      {"H", 'H', 35},        {"I", 'I', 23},       {"J", 'J', 36},
    {"K", 'K', 37},       {"L", 'L', 38},      {"M", 'M', 50},        {"N", 'N', 49},       {"O", 'O', 24},
    {"P", 'P', 25},       {"Q", 'Q', 16},      {"R", 'R', 19},        {"S", 'S', 31},       {"T", 'T', 20},
    {"U", 'U', 22},       {"V", 'V', 47},      {"W", 'W', 17},        {"X", 'X', 45},       {"Y", 'Y', 21},
    {"Z", 'Z', 44},       {"-", '-', 12},      {"=", '=', 13},        {",", ',', 51},       {".", '.', 52},
    {"/", '/', 53},       {"SPACE", ' ', 57},  {"DOWN", 0x5000, 80},  {"UP", 0x4800, 72},   {"LEFT", 0x4B00, 75},
    {"RIGHT", 0x4D00, 77}, {"PAGEDOWN", 0x5100, 81}, {"PAGEUP", 0x4900, 73}, {"INS", 0x5200, 82}, {"DEL", 0x5300, 83},
};

// Spans of an axis binding (start value A in bits 16..23, end value B in 8..15), and the
// directions of a hat.
const char* const kSpanNames[] = {"MH", "ML", "HL", "LH", "LM", "HM"};
const uint32_t kSpanValues[] = {0x80FF00, 0x7F0000, 0xFF0000, 0x00FF00, 0x007F00, 0xFF8000};
const char* const kDirections[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

constexpr size_t kValueMax = 39;  // characters of a binding read from the file
constexpr const char* kKeyboardSection = "Default Keyboard";

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A whole field of at most nine digits, nothing else.
bool Number(const std::string& field, uint32_t* out) {
  if (field.empty() || field.size() > 9) return false;
  uint32_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *out = n;
  return true;
}

// The fields after the device word, each ending at ',' or at the end.
struct Fields {
  std::string first, second;
};
Fields Split(const std::string& rest) {
  Fields f;
  const size_t comma = rest.find(',');
  f.first = rest.substr(0, comma);
  if (comma != std::string::npos) f.second = rest.substr(comma + 1, rest.find(',', comma + 1) - comma - 1);
  return f;
}

// The first controller's masks: a binding may name only what it has.
const tOzDeviceInfo* FirstController() { return OzInput_GetDeviceInfo(0); }
bool Has(uint32_t tOzDeviceInfo::*mask, uint32_t bit) {
  const tOzDeviceInfo* c = FirstController();
  return c && (c->*mask & 1u << bit);
}

uint32_t Button(const std::string& text, const std::string& rest) {
  const std::string field = Split(rest).first;
  uint32_t n = 0;
  if (field.empty()) {
    NetLogLine("ERROR: KEYMAP no Button # ", text);
  } else if (!Number(field, &n) || n > 31) {
    NetLogLine("ERROR: KEYMAP invalid Button # ", field);
  } else if (!Has(&tOzDeviceInfo::buttonMask, n)) {
    NetLogLine("NOTE: KEYMAP device doesn't have button # ", n);
  } else {
    return n << 8 | kCodeButton;
  }
  return 0;
}

// An axis or hat binding: an element number, then a word of a list. Its reports, by what is wrong.
struct ElementForm {
  const char* noNumber;
  const char* badNumber;
  const char* lacking;
  uint32_t count;
  uint32_t tOzDeviceInfo::*mask;
  const char* noWord;
  const char* badWord;
  const char* const* words;
  size_t wordCount;
};
const ElementForm kAxisForm = {"ERROR: KEYMAP no axis # ", "ERROR: KEYMAP invalid axis # ",
                               "NOTE: KEYMAP device doesn't have axis # ", 8, &tOzDeviceInfo::axisMask,
                               "ERROR: KEYMAP no axis range: ", "ERROR: KEYMAP invalid axis range: ", kSpanNames,
                               std::size(kSpanNames)};
const ElementForm kPovForm = {"ERROR: KEYMAP no POV # ", "ERROR: KEYMAP invalid POV # ",
                              "NOTE: KEYMAP device doesn't have POV # ", 4, &tOzDeviceInfo::povMask,
                              "ERROR: KEYMAP no POV direction: ", "ERROR: KEYMAP invalid POV dirction: ", kDirections,
                              std::size(kDirections)};

// The element's number and the index of its word; false (reported) when the binding is bad.
bool Element(const ElementForm& form, const std::string& text, const std::string& rest, uint32_t* n, uint32_t* word) {
  const Fields f = Split(rest);
  if (f.first.empty()) {
    NetLogLine(form.noNumber, text);
  } else if (!Number(f.first, n) || *n >= form.count) {
    NetLogLine(form.badNumber, f.first);
  } else if (!Has(form.mask, *n)) {
    NetLogLine(form.lacking, *n);
  } else if (f.second.empty()) {
    NetLogLine(form.noWord, text);
  } else {
    for (*word = 0; *word < form.wordCount; ++*word)
      if (Same(f.second, form.words[*word])) return true;
    NetLogLine(form.badWord, f.second);
  }
  return false;
}

// A section counts when it binds some action; else the controller's class names the section.
std::string SectionFor(const profile::Document& file, const std::string& section, int32_t controllerClass) {
  std::string value;
  for (const char* key : kKeyMapNames)
    if (file.Get(section, key, value)) return section;
  return controllerClass == kOzWheel ? "Default Wheel" : controllerClass == kOzGamepad ? "Default GamePad" : "Default Joystick";
}

// Reads a section's 24 bindings; a bad one takes the fallback map's code (none: stays unbound).
void ReadSection(const profile::Document& file, const std::string& name, int32_t controllerClass, uint32_t* out,
                 const uint32_t* fallback) {
  const std::string section = SectionFor(file, name, controllerClass);
  for (int i = 0; i < kKeyMapActions; ++i) {
    std::string value;
    if (!file.Get(section, kKeyMapNames[i], value)) value = kKeyMapBuiltIn[i];
    uint32_t code = KeyMap_ParseBinding(value.substr(0, kValueMax));
    if (!code && fallback) code = fallback[i];
    out[i] = code;
  }
}

}  // namespace

uint32_t KeyMap_ParseBinding(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    NetLogLine("ERROR: KEYMAP has no device: ", text);
    return 0;
  }
  const std::string device = text.substr(0, colon), rest = text.substr(colon + 1);
  if (Same(device, "KEY")) {
    // A key binding has one field, which may itself be ",".
    if (rest.empty()) {
      NetLogLine("ERROR: KEYMAP has no input: ", text);
      return 0;
    }
    for (const KeyName& key : kKeyNames)
      if (Same(rest, key.name)) return KeyCode(key.keyCode, key.scan);
    return 0;
  }
  if (Same(device, "BUTTON")) return Button(text, rest);
  uint32_t n = 0, word = 0;
  if (Same(device, "AXIS")) return Element(kAxisForm, text, rest, &n, &word) ? n << 24 | kSpanValues[word] | kCodeAxis : 0;
  if (Same(device, "POV")) return Element(kPovForm, text, rest, &n, &word) ? n << 20 | (word + 1) << 8 | kCodePov : 0;
  NetLogLine("ERROR: KEYMAP has invalid device: ", device);
  return 0;
}

const char* KeyMap_KeyName(uint32_t code) {
  if (CodeKind(code) != kCodeKey) return nullptr;
  for (const KeyName& key : kKeyNames)
    if (KeyCode(key.keyCode, key.scan) == code) return key.name;
  return nullptr;
}

uint32_t* KeyMap_Current() { return gGameOptions.input.ctrlMap; }

void KeyMap_SetDefaults() {
  NetLogLine("Setting default keymap");
  std::string text;
  profile::Document file;
  if (profile::ReadWholeFile(std::string(Paths_GetPath(0)) + "Data\\Input\\default_keymaps.ini", text)) file.Parse(text);

  const tOzDeviceInfo* controller = FirstController();
  const int32_t controllerClass = controller ? controller->classFlags & kOzClassMask : 0;
  uint32_t keyboard[kKeyMapActions], own[kKeyMapActions];
  ReadSection(file, kKeyboardSection, controllerClass, keyboard, nullptr);
  uint32_t* result = keyboard;
  if (!controllerClass) {
    gGameOptions.input.mouseAllow = 1;
  } else {
    gGameOptions.input.mouseAllow = 0;
    const std::string name = controller->name;
    const bool isKeyboard = Same(name, kKeyboardSection);
    result = isKeyboard ? keyboard : own;
    ReadSection(file, name, controllerClass, result, isKeyboard ? nullptr : keyboard);
  }
  std::memcpy(KeyMap_Current(), result, sizeof keyboard);
}
