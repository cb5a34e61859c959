// Error texts of database status codes and online error codes, checked row by row against a
// table written down apart from the program's.
#include "frontend/feerrors.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "frontend/fetext.h"
#include "frontend/texts_fixture.h"
#include "support/paths.h"

namespace {

// Constructing a std::string from a null pointer is undefined, so a GString without text becomes
// an empty string.
std::string Text(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// The text of a key name; the key-name table pads a few names with blanks.
std::string TextOfKey(const std::string& key) {
  for (int n = 1; n < kTextCount; ++n) {
    std::string name = TextSys_KeyName(n);
    // For a name made of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    if (name == key) return TextSys_Get(n);
  }
  ADD_FAILURE() << key << " is not a key name";
  return "";
}

struct tRow {
  std::string kind;
  int code;
  std::string key;
};

// Reads kind, code and key from each line, separated by white space, and skips blank lines and
// those starting with #. A file that cannot be opened gives no rows.
std::vector<tRow> Rows() {
  std::ifstream in(testsupport::SourceDir() + "/tests/frontend/data/errortexts.tsv");
  std::vector<tRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    tRow row;
    fields >> row.kind >> row.code >> row.key;
    rows.push_back(row);
  }
  return rows;
}

using ErrorTexts = DemoTexts;

TEST_F(ErrorTexts, EveryRowOfBothTables) {
  const auto rows = Rows();
  // Guards against a missing or shortened table, with which the loop below would pass having
  // checked little or nothing.
  ASSERT_EQ(rows.size(), 224u);
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const std::string text = TextOfKey(row.key);
    ASSERT_FALSE(text.empty()) << row.key;
    seen.insert(text);
    if (row.kind == "db") {
      // The time-out alone comes without its code.
      const std::string expected = row.code == 4 ? text : text + "\n(" + std::to_string(row.code) + ")";
      EXPECT_EQ(Text(FeErrorText(row.code)), expected) << row.code;
    } else {
      EXPECT_EQ(Text(FeOnlineErrorText(row.code)), text + "\n(" + std::to_string(row.code) + ")") << row.code;
    }
  }
  EXPECT_EQ(seen.size(), rows.size()) << "the demo texts should tell the codes apart";
}

TEST_F(ErrorTexts, CodesWithoutATextOfTheirOwn) {
  // The fallback texts carry the code as well: 93 gives the kTxtDBUnmapped text, a newline and
  // (93).
  const std::string db = TextOfKey("kTxtDBUnmapped"), online = TextOfKey("kTxtTQNUnmapped");
  for (int code : {0, 1, 2, -1, 93, 1000})
    EXPECT_EQ(Text(FeErrorText(code)), db + "\n(" + std::to_string(code) + ")") << code;
  for (int code : {-93, -95, -98, -121, -125, -126, -144, 0, 5})
    EXPECT_EQ(Text(FeOnlineErrorText(code)), online + "\n(" + std::to_string(code) + ")") << code;
}

TEST_F(ErrorTexts, FollowTheLanguage) {
  // Both sides of the comparison are read after the switch, so an error text kept from the
  // previous language would fail here.
  gFeTextProvider.SetLanguage(1);
  EXPECT_EQ(Text(FeErrorText(5)), TextOfKey("kTxtDB_OUT_OF_MEMORY") + "\n(5)");
}

}  // namespace
