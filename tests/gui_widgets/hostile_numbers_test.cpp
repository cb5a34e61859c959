// Every widget class of the toolkit read from a description file whose whole numbers sit at the
// ends of the 32-bit range, then laid out, drawn and given the idle pass and the pointer: the
// numbers a file gives are sizes, margins, counts and limits that the widgets add, subtract and
// multiply each frame. The keys are those the widgets' readers name, so a new key is covered as
// it comes. In the normal build this checks that nothing crashes or hangs; the sanitizer build
// also catches any overflow on the way.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "gui/gclass.h"
#include "gui/gsystem.h"
#include "support/paths.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// The whole-number keys the toolkit's widgets read ("Class.mMember"), from their sources.
std::set<std::string> NumberKeys() {
  std::set<std::string> keys;
  const std::regex read(R"(Read(Int|UInt|Long|ULong)\("([A-Za-z]+\.m[A-Za-z]+)\")");
  const std::filesystem::path folder = std::filesystem::path(testsupport::SourceDir()) / "src/gui";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) keys.insert((*m)[2]);
  }
  return keys;
}

class HostileNumbers : public Test {};

TEST_F(HostileNumbers, EveryWidgetClassTakesNumbersAtTheIntegerLimits) {
  const std::set<std::string> keys = NumberKeys();
  ASSERT_GT(keys.size(), 20u) << "the readers' keys were not found in the sources";
  std::set<std::string> classes;
  for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext())
    if (c->mName && c->mFactory) classes.insert(c->mName);
  ASSERT_GT(classes.size(), 10u);

  for (const char* number : {"2147483647", "-2147483648", "4294967295"}) {
    std::string body = "GUI.mBounds=[10, 10] 300, 200\nGUI.mText=one two three\\nfour five six\n";
    for (const std::string& key : keys) body += key + "=" + number + "\n";
    for (const std::string& name : classes) {
      SCOPED_TRACE(name + " with " + number);
      const std::string file = WriteFile("hostile.gui", "[W." + name + "]\n" + body);
      TestWidget* root = NewRoot();
      GUI* widget = GCreateWidgetFromSection(file.c_str(), ("W." + name).c_str(), root);
      if (!widget) {
        delete root;
        continue;
      }
      root->BroadcastBegin();
      EXPECT_EQ(GDrawWidget(root), 0);
      const GRect box = widget->mBounds;
      const GEventParam inside = (static_cast<GEventParam>(box.top + 5) << 16) | static_cast<uint16_t>(box.left + 5);
      widget->DispatchEvent(GEVENT_MOUSEMOVE, inside, 0);
      widget->DispatchEvent(GEVENT_IDLE, 1, 0);
      widget->DispatchEvent(GEVENT_LAYOUT, 0, 0);
      EXPECT_EQ(GDrawWidget(root), 0);
      // The edges that layouts and clipping compute stay inside 32 bits.
      const GRect after = widget->mBounds;
      EXPECT_LE(std::llabs(int64_t{after.left} + after.width), INT32_MAX) << Rect(after);
      EXPECT_LE(std::llabs(int64_t{after.top} + after.height), INT32_MAX) << Rect(after);
      if (!widget->mParent) delete widget;  // a GInterface stands alone whatever its parent
      delete root;
      GProcessEvents();
    }
  }
}

}  // namespace
}  // namespace widgets
