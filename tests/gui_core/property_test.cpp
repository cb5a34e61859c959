/*
 * Checks how property values become text and come back: flags and enumerations against name
 * tables, and typed keys in a sectioned property file. The file tests share one path: a
 * GPropertyFile in an inner scope selects a section and writes, the scope ends it, and the result
 * is then examined as text or through a second GPropertyFile. FileText restarts the description
 * cache in between, so that what is compared comes from disk and not from memory. The read-only
 * test also needs a process without root's rights, which a scope guard provides.
 */
#include <string>

#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui_core/toolkit_fixture.h"

namespace {

// The null name ends the table. The zero value of BS_NONE matches any mask except 0 itself, and
// BS_BOTH covers the two bits before it, so 0x3 yields four names in table order.
const GValueName kButtonStyles[] = {
    {"BS_NONE", 0, 0}, {"BS_CHECK", 0, 0x1}, {"BS_RADIO", 0, 0x2}, {"BS_BOTH", 0, 0x3}, {"BS_AUTO", 0, 0x10},
    {nullptr, 0, 0},
};
// Two names share the value 2: number to text gives the first, KIND_B, while text to number
// accepts either.
const GValueName kKinds[] = {{"KIND_A", 0, 1}, {"KIND_B", 0, 2}, {"KIND_B2", 0, 2}, {nullptr, 0, 0}};

TEST(FlagTexts, FlagsAndEnumerationsAsNames) {
  struct Case {
    uint32_t mask;
    const char* text;
  };
  // An entry is listed only when all its bits are set: 0x11 gives BS_CHECK and BS_AUTO but not
  // BS_BOTH, whose 0x2 is absent. 0x100 has no bit in the table, which leaves the zero entry
  // alone.
  const Case flags[] = {{0, "NULL"},
                        {0x1, "BS_NONE|BS_CHECK"},
                        {0x3, "BS_NONE|BS_CHECK|BS_RADIO|BS_BOTH"},
                        {0x11, "BS_NONE|BS_CHECK|BS_AUTO"},
                        {0x100, "BS_NONE"}};
  for (const Case& c : flags) EXPECT_STREQ(GString::FlagsToText(kButtonStyles, c.mask).GetText(), c.text) << c.mask;
  const GValueName noZero[] = {{"F1", 0, 1}, {nullptr, 0, 0}};
  // With no zero entry in the table nothing matches 0x100, and the text is the same as for an
  // empty mask.
  EXPECT_STREQ(GString::FlagsToText(noZero, 0x100).GetText(), "NULL");

  // The empty piece between the bars and the unknown name add no bits: 0x1 | 0x10 = 0x11.
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, " BS_CHECK |  BS_AUTO|| junk "), 0x11u);
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, "BS_CHECK|BS_AUTO"), 0x11u);
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, "B S_RADIO"), 0x2u) << "spaces inside a name are dropped";
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, "NULL"), 0u);
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, ""), 0u);
  EXPECT_EQ(GString::TextToFlags(kButtonStyles, "bs_check"), 0u);

  EXPECT_STREQ(GString::EnumToText(kKinds, 2).GetText(), "KIND_B");
  EXPECT_STREQ(GString::EnumToText(kKinds, 9).GetText(), "NULL");
  EXPECT_EQ(GString::TextToEnum(kKinds, "  KIND_B2   "), 2u);
  // An unknown name gives 0, so the result alone does not tell a failed lookup from an entry whose
  // value is 0.
  EXPECT_EQ(GString::TextToEnum(kKinds, "KIND_C"), 0u);
  EXPECT_EQ(GString::TextToEnum(kKinds, ""), 0u);
}

class PropertyTest : public ToolkitTest {
 protected:
  std::string FileText(const char* name) {
    GDescriptionCacheShutdown();
    GDescriptionCacheStartup();
    GSetTextProvider(&provider_);
    std::ifstream in(Path(name));
    return Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
};

TEST_F(PropertyTest, WritersFormatTheirTexts) {
  GShape shape;
  shape.Load("[ui]button");
  GFont font;
  font.Find("Title");
  {
    // The block ends the property file before FileText looks at the disk.
    GPropertyFile f("out.gui");
    f.SelectSection("W.Class");
    f.WriteInt("Int", -5, 0);
    f.WriteUInt("UInt", 4000000000u, 0);
    f.WriteLong("Long", -7, 0);
    f.WriteULong("ULong", 7, 0);
    f.WriteFloat("Float", 0.5f, 2, 0.0f);
    f.WriteHex("Hex", 0xBEEF, 0);
    f.WriteText("Text", GString("kTxtYes"), GString(""));
    GString id;
    id.SetTextId(7);
    // A text set by id is written under its name, so id 7 and the literal kTxtYes give the same
    // value.
    f.WriteText("TextId", id, GString(""));
    f.WriteColor("Color", 0xFF010203u, 0);
    f.WritePoint("Point", GPoint(-1, 2), GZeroPoint());
    // GRect takes top before left, while the file has left first: GRect(20, 10, 30, 40) becomes
    // [10, 20] 30, 40.
    f.WriteRect("Rect", GRect(20, 10, 30, 40), GZeroRect());
    f.WriteSize("Size", GSize(3, 4), GZeroSize());
    f.WriteVector("Vector", GVector(1.0f, 0.25f, -2.0f), 3, GZeroVector());
    f.WriteFlags("Flags", 0x12, kButtonStyles, 0);
    f.WriteEnum("Enum", 1, kKinds, 0);
    f.WriteShape("Shape", shape);
    // This and the last two writes leave no line: an empty shape, a value equal to its default,
    // and a NaN, even though that differs from its default.
    f.WriteShape("NoShape", GShape());
    f.WriteFont("Font", font);
    f.WriteString("Same", "x", "x");
    f.WriteFloat("NaN", __builtin_nanf(""), 2, 1.0f);
  }
  const std::string text = FileText("out.gui");
  const std::string expected =
      "[W.Class]\nInt=-5\nUInt=4000000000\nLong=-7\nULong=7\nFloat=0.50\nHex=beef\nText=kTxtYes\nTextId=kTxtYes\n"
      "Color=[255, 1, 2, 3]\nPoint=[-1, 2]\nRect=[10, 20] 30, 40\nSize=[3, 4]\nVector=[1.000, 0.250, -2.000]\n"
      "Flags=BS_NONE|BS_RADIO|BS_AUTO\nEnum=KIND_A\nShape=[ui]button\nFont=Title\n";
  EXPECT_EQ(text, expected);
}

TEST_F(PropertyTest, ReadersParseWhatWritersWrite) {
  {
    GPropertyFile f("rt.gui");
    f.SelectSection("S");
    f.WriteRect("Rect", GRect(20, 10, 30, 40), GZeroRect());
    f.WriteColor("Color", 0xFF010203u, 0);
    f.WriteVector("Vector", GVector(1.5f, 2.0f, 3.0f), 2, GZeroVector());
    f.WriteString("Empty", "", nullptr);
    f.WriteString("Word", "kTxtYes", nullptr);
    f.WriteInt("Bad", 0, 1);
    // The second write to the key replaces the first, so the reader below meets letters where it
    // wants a number.
    f.WriteString("Bad", "abc", nullptr);
  }
  GPropertyFile f("rt.gui");
  f.SelectSection("S");
  GRect r;
  // The readers of compound values return how many parts they parsed: four for a rectangle or
  // colour, three for a vector.
  EXPECT_EQ(f.ReadRect("Rect", r, GZeroRect()), 4);
  EXPECT_EQ(r, GRect(20, 10, 30, 40));
  uint32_t color = 0;
  EXPECT_EQ(f.ReadColor("Color", color, 0), 4);
  EXPECT_EQ(color, 0xFF010203u);
  GVector v;
  EXPECT_EQ(f.ReadVector("Vector", v, GZeroVector()), 3);
  EXPECT_EQ(v.y, 2.0f);

  GString s;
  EXPECT_EQ(f.ReadString("Empty", s, GString("def")), 0) << "zero characters count as missing";
  EXPECT_TRUE(s.EqualsText("def"));
  // The count is one more than the seven characters.
  EXPECT_EQ(f.ReadString("Word", s, GString("def")), 8);
  GString t;
  // ReadText turns the name back into its text id, where ReadString keeps the characters.
  EXPECT_EQ(f.ReadText("Word", t, GString()), 1);
  EXPECT_EQ(t.GetTextId(), 7);
  int32_t n = 9;
  // Text that is no number still counts as read and gives 0. The default 5 is for a missing key.
  EXPECT_EQ(f.ReadInt("Bad", n, 5), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(f.ReadInt("Missing", n, 5), 0);
  EXPECT_EQ(n, 5);
  uint32_t hex = 0;
  EXPECT_EQ(f.ReadHex("Empty", hex, 3), 0);
  EXPECT_EQ(hex, 3u);
  char buffer[4];
  EXPECT_EQ(f.ReadBuffer("Word", buffer, sizeof buffer, "d"), 4);
  // Four characters fill the buffer and leave no room for a terminator, hence the explicit length.
  EXPECT_EQ(std::string(buffer, 4), "kTxt");
  EXPECT_EQ(f.ReadBuffer("Missing", buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(PropertyTest, DefaultsRemoveKeysWithoutMarkingTheFile) {
  { std::ofstream(Path("keep.gui")) << "[S]\nA=1\nB=2\n"; }
  {
    GPropertyFile f("keep.gui");
    f.SelectSection("S");
    // Writing the default value removes the key and still reports success, but does not mark the
    // file as changed, so A survives on disk.
    EXPECT_EQ(f.WriteInt("A", 0, 0), 1);
    EXPECT_EQ(f.GetValue("A").GetText(), nullptr) << "removed in memory";
    EXPECT_EQ(f.IsChanged(), 0);
  }
  EXPECT_EQ(FileText("keep.gui"), "[S]\nA=1\nB=2\n") << "the file on disk keeps its line";

  {
    // The cache was restarted by FileText, so A is loaded again and stands beside the new section
    // in the expected text.
    GPropertyFile f("keep.gui");
    f.SelectSection("New");
    EXPECT_EQ(f.WriteInt("C", 3, 0), 1);
    EXPECT_EQ(f.IsChanged(), 1);
  }
  EXPECT_EQ(FileText("keep.gui"), "[S]\nA=1\nB=2\n[New]\nC=3\n");
}

// Root writes whatever the file's mode says, so a test running as root (as CI does) goes through
// the read-only file as the unprivileged "nobody": real and effective ids change, the saved ids
// stay root's so that root comes back afterwards.
class Unprivileged {
 public:
  Unprivileged() {
    if (geteuid() != 0) return;
    // The group goes first, because a process that has given up root's user id may no longer
    // switch to a foreign group.
    group_ = setresgid(kNobody, kNobody, 0) == 0;
    user_ = group_ && setresuid(kNobody, kNobody, 0) == 0;
  }
  ~Unprivileged() {
    if (user_) {
      EXPECT_EQ(setresuid(0, 0, 0), 0);
    }
    if (group_) {
      EXPECT_EQ(setresgid(0, 0, 0), 0);
    }
  }
  // False when running as root and the ids could not change.
  bool Ready() const { return user_ || geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool group_ = false, user_ = false;
};

TEST_F(PropertyTest, ReadOnlyFilesRefuseWrites) {
  namespace fs = std::filesystem;
  { std::ofstream(Path("ro.gui")) << "[S]\nA=1\n"; }
  fs::permissions(Path("ro.gui"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Readable by everyone, as a shipped file is.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  {
    // Locals are destroyed in reverse order: the property file closes while the process is still
    // unprivileged, then root's ids return before FileText runs.
    Unprivileged nobody;
    ASSERT_TRUE(nobody.Ready()) << "running as root and could not become an unprivileged user";
    // access() judges by the real ids, so changing only the effective ones would not be enough
    // here.
    ASSERT_NE(access(Path("ro.gui").c_str(), W_OK), 0);
    GPropertyFile f("ro.gui");
    f.SelectSection("S");
    EXPECT_EQ(f.IsReadOnly(), 1);
    EXPECT_EQ(f.WriteInt("A", 2, 0), 0);
    EXPECT_EQ(f.RemoveKey("A"), 0);
    EXPECT_STREQ(f.GetValue("A").GetText(), "1");
  }
  EXPECT_EQ(FileText("ro.gui"), "[S]\nA=1\n");
}

}  // namespace
