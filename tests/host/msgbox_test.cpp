// Breaking a message box's text into lines that fit the desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/msgbox.h"

namespace {

// The start-up question, as the game asks it (in English only, whatever the language).
const char* const kFullScreenQuestion =
    "For the best gameplay experience, we recommend that you run Caldrevo Online in full screen display. However, "
    "if you want to access other applications, you may run Caldrevo Online in a window. To do this, go to the "
    "Options Menu in the game and select Run QLM in a Window - ON. Do you want to run Caldrevo Online full screen?";

size_t Characters(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that start a UTF-8 character by skipping the continuation bytes, whose top
  // two bits are 10. "ö" is C3 B6 in hex: C3 counts, B6 does not, so it is one character. The cast
  // keeps bytes above 7F from turning negative.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Everything but spaces and line breaks, in order: what a reader must still find in the box.
std::string Visible(const std::string& s) {
  std::string v;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r') v += c;
  return v;
}

std::string Word300() {
  std::string w;
  // Thirty times ten letters make 300 characters without a place to break.
  for (int i = 0; i < 30; ++i) w += "abcdefghij";
  return w;
}

// One text with the exact lines expected from it. The limit counts characters and not bytes, and
// an empty string in `lines` stands for an empty line.
struct BreakCase {
  const char* name;
  std::string text;
  size_t limit;
  std::vector<std::string> lines;
};

TEST(MessageBox, LongTextsBreakIntoLinesThatFit) {
  const std::string word = Word300();
  std::string umlauts;
  // 70 characters in 140 bytes. A limit of 30 cuts them into 30, 30 and 10 characters, which is
  // why the expected pieces begin at bytes 0, 60 and 120.
  for (int i = 0; i < 70; ++i) umlauts += "ö";
  // The 300-character word doesn't fit behind "Path:", so it starts a line of its own and is cut
  // every 85 characters. The 45 left over share their line with " end", 49 characters in all. A
  // break at the end of a text yields a last empty line, and an empty text still yields one line.
  const std::vector<BreakCase> cases = {
      {"the full-screen question on a 1024-pixel desktop", kFullScreenQuestion, host::BoxLineLimit(1024),
       {"For the best gameplay experience, we recommend that you run Caldrevo Online in full",
        "screen display. However, if you want to access other applications, you may run",
        "Caldrevo Online in a window. To do this, go to the Options Menu in the game and",
        "select Run QLM in a Window - ON. Do you want to run Caldrevo Online full screen?"}},
      {"the full-screen question when the desktop's width is unknown", kFullScreenQuestion, host::BoxLineLimit(0),
       {"For the best gameplay experience, we recommend that you run Caldrevo",
        "Online in full screen display. However, if you want to access other",
        "applications, you may run Caldrevo Online in a window. To do this, go",
        "to the Options Menu in the game and select Run QLM in a Window - ON.",
        "Do you want to run Caldrevo Online full screen?"}},
      // Characters, not bytes: "möglicherweise nicht ausreichend," is 33 of them in 34 bytes.
      {"a translated text with its own breaks",
       "Ihre Systemvoraussetzungen sind möglicherweise nicht ausreichend,\num Caldrevo laufen zu lassen.  Falls Sie "
       "auf Probleme stoßen, ziehen\nSie bitte die Referenzkarte oder die Readme-Datei zu Rate.",
       33,
       {"Ihre Systemvoraussetzungen sind", "möglicherweise nicht ausreichend,", "um Caldrevo laufen zu lassen.",
        "Falls Sie auf Probleme stoßen,", "ziehen", "Sie bitte die Referenzkarte oder", "die Readme-Datei zu Rate."}},
      {"own breaks, empty lines and indentation kept", "Line one\r\n\n  A second paragraph of words\n", 16,
       {"Line one", "", "  A second", "paragraph of", "words", ""}},
      {"a 300-character word", "Path: " + word + " end", 85,
       {"Path:", word.substr(0, 85), word.substr(85, 85), word.substr(170, 85), word.substr(255) + " end"}},
      {"a long word of two-byte characters is cut between characters", umlauts, 30,
       {umlauts.substr(0, 60), umlauts.substr(60, 60), umlauts.substr(120)}},
      {"an empty text", "", 70, {""}},
      {"spaces alone", "   ", 70, {""}},
  };
  // Pins the number itself, because the first case takes its limit from the same function and
  // would not name a wrong one.
  EXPECT_EQ(host::BoxLineLimit(1024), 85u);
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = host::BreakLines(c.text, c.limit);
    EXPECT_EQ(lines, c.lines);
    std::string joined;
    for (const std::string& line : lines) {
      // Holds for every case, so an expected line written too long in the table is caught as well.
      EXPECT_LE(Characters(line), c.limit) << line;
      joined += line + "\n";
    }
    // Visible ignores spaces and breaks, so the newlines added while joining don't matter and the
    // remaining characters must match in order. Lost or added spaces are left to the exact
    // comparison above.
    EXPECT_EQ(Visible(joined), Visible(c.text)) << "a word was lost or reordered";
  }
}

}  // namespace
