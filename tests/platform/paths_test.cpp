// Name and path helpers: safe relative names (narrow and wide), name parts,
// checks and repairs, roots and version suffixes, also with a double-byte
// lead-byte table. The generated-name property test is in its own file.
#include <gtest/gtest.h>
#include <string.h>
#include "platform/paths.h"
#include "support/double_byte.h"

namespace {
// An input paired with its expected output, shared by several tables.
struct NameCase {
  const char* in;
  const char* out;
};

// Going through unsigned char keeps bytes above 0x7F from sign-extending, so each byte becomes the
// unit of the same value.
std::u16string Widen(const char* ascii) {
  std::u16string w;
  for (const char* p = ascii; *p != 0; p++) w += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return w;
}

// Turns a zero-terminated wide result into a u16string so it can be compared with Widen's output.
std::u16string Units(const WideChar* w) {
  std::u16string s;
  for (; *w != 0; w++) s += static_cast<char16_t>(*w);
  return s;
}
}  // namespace

TEST(SafeRelativeName, StripsEverythingThatLeavesTheDestination) {
  // Drive, UNC and "\\?\" prefixes are removed. Whole components made only of two or more dots, or
  // of dots followed by blanks, are dropped, so "a\..\..\b" gives "b". Names that merely begin
  // with dots, like ".hidden" or "..name", are kept.
  const NameCase cases[] = {
      {"C:\\dir\\f.txt", "dir\\f.txt"}, {"\\\\srv\\share\\a\\b", "a\\b"}, {"a\\..\\..\\b", "b"},
      {"..\\..\\x", "x"}, {".\\x", "x"}, {"...\\x", "x"}, {".hidden", ".hidden"}, {"..", ""},
      {"a/../b", "b"}, {"\\\\?\\C:\\x\\y", "x\\y"}, {"/abs/path", "abs/path"}, {"C:..\\x", "x"},
      {"C:x", "x"}, {"dir\\..", ""}, {"a\\b\\..", ""}, {"a\\..\\", ""}, {"a\\.. \\b", "b"},
      {"a\\...\\b", "b"}, {"C:.. ", ""}, {"C:.. \\y", "y"}, {"..name", "..name"}, {"a..b\\c", "a..b\\c"},
      {"plain\\name.txt", "plain\\name.txt"}, {"", ""}, {"\\\\srv", "srv"}, {"//srv/share/x", "srv/share/x"},
      {"C:\\\\D:\\x", "x"},
  };
  for (const NameCase& c : cases) {
    char out[NameCapacity];
    // In every case the text at the returned pointer equals what was written to out.
    const char* start = SafeRelativeName(c.in, out);
    EXPECT_STREQ(out, c.out) << "narrow " << c.in;
    EXPECT_STREQ(start, c.out) << "position in " << c.in;
    std::u16string wide = Widen(c.in);
    WideChar wideOut[NameCapacity];
    // The wide overload must produce the same result, unit for unit.
    SafeRelativeName(reinterpret_cast<const WideChar*>(wide.c_str()), wideOut);
    EXPECT_EQ(Units(wideOut), Widen(c.out)) << "wide " << c.in;
  }
  // The output buffer may be null; the returned pointer then carries the result.
  EXPECT_STREQ(SafeRelativeName("C:\\x", nullptr), "x");
}

TEST(SafeRelativeName, CutsLongNamesToTheBufferWithoutSplittingACharacter) {
  std::string name(1500, 'a');
  char out[NameCapacity];
  SafeRelativeName(name.c_str(), out);
  // A 1500-byte name is cut to 1023 bytes.
  EXPECT_EQ(strlen(out), 1023u);

  // While dbcs lives, the helpers treat lead bytes as the start of two-byte characters.
  DoubleByteCodePage dbcs;
  std::string doubled = std::string(1022, 'a') + SJIS_TABLE_CHAR;
  SafeRelativeName(doubled.c_str(), out);
  // 1022 bytes plus a two-byte character would need 1024, so the whole character is dropped rather
  // than split.
  EXPECT_EQ(strlen(out), 1022u);  // the double-byte character does not fit whole
}

TEST(SafeRelativeName, TrailByteThatLooksLikeABackslashIsNoSeparator) {
  DoubleByteCodePage dbcs;
  // Walked byte by byte, '..' followed by the trail byte would look like '..\'.
  EXPECT_STREQ(SafeRelativeName("a\\.." SJIS_TABLE_CHAR "\\b", nullptr), "a\\.." SJIS_TABLE_CHAR "\\b");
  // A double-byte character before a colon is one character, as in the wide
  // form, so the two go together like a drive.
  EXPECT_STREQ(SafeRelativeName(SJIS_TABLE_CHAR ":x", nullptr), "x");
  // The double-byte character is an ordinary component, and the parent steps on both sides of it
  // are dropped.
  EXPECT_STREQ(SafeRelativeName("..\\" SJIS_TABLE_CHAR "\\..\\x", nullptr), "x");
}

TEST(NameParts, LastNamePartExtensionAndDirectory) {
  // The last part follows the last '/', '\' or drive colon, and a trailing separator leaves it
  // empty.
  const NameCase parts[] = {{"C:name", "name"}, {"dir/sub\\f", "f"}, {"f", "f"}, {"dir\\", ""},
                            {"", ""}, {"C:\\a\\b.txt", "b.txt"}};
  for (const NameCase& c : parts) EXPECT_STREQ(LastNamePart(c.in), c.out) << c.in;
  WideChar wide[] = {'d', '/', 'x', ':', 'y', 0};
  // In "d/x:y" the colon is not at the drive position, so the result starts at 'x', two units in.
  EXPECT_EQ(LastNamePart(wide), wide + 2);

  // Only the last dot of the last part counts, so the dot in "dir.d" is ignored. HasExtension
  // ignores case and checks only the final extension.
  EXPECT_STREQ(ExtensionOf("dir.d\\name.tar.gz"), ".gz");
  EXPECT_EQ(ExtensionOf("dir.d\\name"), nullptr);
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("setup.exe.txt", "exe"));

  char folder[NameCapacity];
  DirectoryPartOf("C:\\a\\b.txt", folder);
  // The folder part keeps its trailing separator; a bare name gives an empty string.
  EXPECT_STREQ(folder, "C:\\a\\");
  DirectoryPartOf("b.txt", folder);
  EXPECT_STREQ(folder, "");

  EXPECT_STREQ(LastCharOf("abc"), "c");
  // For an empty string the result points at the terminator.
  EXPECT_STREQ(LastCharOf(""), "");
}

TEST(NameParts, DoubleByteNamesAreWalkedByCharacter) {
  DoubleByteCodePage dbcs;
  const char* name = "dir\\" SJIS_TABLE_CHAR ".txt";
  EXPECT_STREQ(LastNamePart(name), SJIS_TABLE_CHAR ".txt");
  EXPECT_STREQ(LastCharOf("a" SJIS_TABLE_CHAR), SJIS_TABLE_CHAR);
  // A lead byte before the colon makes it no drive.
  EXPECT_STREQ(LastNamePart("\x95:x"), "\x95:x");
  // A lone lead byte at the end never walks past the terminator.
  const char* lone = "ab\x95";
  // A lone lead byte advances by one byte, onto the terminator.
  EXPECT_EQ(NextChar(lone + 2), lone + 3);
  EXPECT_STREQ(LastCharOf(lone), "\x95");
  char slashes[] = SJIS_TABLE_CHAR "/x";
  SlashesToBackslashes(slashes, nullptr, 0);
  EXPECT_STREQ(slashes, SJIS_TABLE_CHAR "\\x");
  const char* trail = "\\" SJIS_TABLE_CHAR;
  // The trail byte equal to '\' is not found, so the search returns the leading backslash.
  EXPECT_EQ(FindLastCharMb(trail, '\\'), trail);
}

TEST(NameParts, SingleByteFindLastEqualsPlainSearch) {
  const char* text = "a\\b\\c";
  // With no double-byte table in effect, these agree with strrchr and strchr.
  EXPECT_EQ(FindLastCharMb(text, '\\'), strrchr(text, '\\'));
  EXPECT_EQ(FindCharMb(text, '\\'), strchr(text, '\\'));
  EXPECT_EQ(FindLastCharMb(text, '/'), nullptr);
}

TEST(NameParts, CutLastPart) {
  // A root keeps its separator or drive ("C:\a" gives "C:\"), while other parents lose it ("a\b"
  // gives "a").
  const NameCase cases[] = {{"C:\\a", "C:\\"}, {"C:x", "C:"}, {"\\x", "\\"}, {"x", ""},
                            {"a\\b", "a"}, {"C:\\a\\b", "C:\\a"}};
  for (const NameCase& c : cases) {
    char path[NameCapacity];
    strcpy(path, c.in);
    CutLastPart(path);
    EXPECT_STREQ(path, c.out) << c.in;
  }
}

TEST(NameChecks, AcceptableNamesAndRepairs) {
  // A colon is accepted only as the second character, as in "a:b" but not "ab:c". Tabs, '|' and
  // the empty name are refused.
  EXPECT_FALSE(IsAcceptableName("ab:c"));
  EXPECT_FALSE(IsAcceptableName("a\tb"));
  EXPECT_FALSE(IsAcceptableName(""));
  EXPECT_FALSE(IsAcceptableName("a|b"));
  EXPECT_TRUE(IsAcceptableName("C:x"));
  EXPECT_TRUE(IsAcceptableName("a:b"));
  EXPECT_TRUE(IsAcceptableName("dir\\file.txt"));

  // Strict mode replaces '?', '<', control characters and any colon past the drive position.
  // Lenient mode, as seen here, replaces only '?' and '*' and leaves '<' and the tab alone.
  char strict[] = "a?b<c:d";
  ReplaceBadNameChars(strict, true);
  EXPECT_STREQ(strict, "a_b_c_d");
  char drive[] = "C:x";
  ReplaceBadNameChars(drive, true);
  EXPECT_STREQ(drive, "C:x");
  char lenient[] = "a?<\tb*";
  ReplaceBadNameChars(lenient, false);
  EXPECT_STREQ(lenient, "a_<\tb_");
  char controls[] = "a\tb";
  ReplaceBadNameChars(controls, true);
  EXPECT_STREQ(controls, "a_b");

  // When the wide name is given, it alone decides; two null names give false.
  EXPECT_TRUE(HasMaskChars("a*", nullptr));
  EXPECT_FALSE(HasMaskChars("a*", WIDE("plain")));  // the wide name decides when given
  EXPECT_TRUE(HasMaskChars("plain", WIDE("a?")));
  EXPECT_FALSE(HasMaskChars(nullptr, nullptr));
  // Tabs and bytes above 0x7F both fail the plain-ASCII test.
  EXPECT_TRUE(IsPlainAscii("name 1.txt"));
  EXPECT_FALSE(IsPlainAscii("tab\there"));
  EXPECT_FALSE(IsPlainAscii("caf\xE9"));
  EXPECT_FALSE(IsPlainAscii(WIDE("caf\u00E9")));
}

TEST(NameChecks, SlashesToBackslashesRespectsTheOutputSize) {
  char source[] = "a/b/c";
  char out[6];
  EXPECT_EQ(SlashesToBackslashes(source, out, sizeof out), out);
  EXPECT_STREQ(out, "a\\b\\c");
  EXPECT_STREQ(source, "a/b/c");
  char small[5] = "xxxx";
  // "a\b\c" needs six bytes including the terminator, so a five-byte output comes back empty.
  SlashesToBackslashes(source, small, sizeof small);
  EXPECT_STREQ(small, "");
}

TEST(NameChecks, RootsAndDrives) {
  char root[NameCapacity];
  // A UNC root needs both server and share and keeps the separator after them if there is one. A
  // bare server or a relative path gives an empty root.
  const NameCase cases[] = {{"\\\\srv\\share\\dir", "\\\\srv\\share\\"}, {"\\\\srv", ""},
                            {"d:\\x", "d:\\"}, {"\\\\srv\\share", "\\\\srv\\share"}, {"dir\\x", ""}};
  for (const NameCase& c : cases) {
    RootOf(c.in, root);
    EXPECT_STREQ(root, c.out) << c.in;
  }
  EXPECT_TRUE(StartsWithDriveLetter("c:"));
  EXPECT_FALSE(StartsWithDriveLetter("1:"));
  EXPECT_FALSE(StartsWithDriveLetter(""));
}

TEST(NameChecks, VersionSuffix) {
  // With cutting on, the name is ended at the ';' even when no digits follow, and the result is
  // then 0. With cutting off, the name stays whole.
  char name[] = "f.txt;12";
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "f.txt");
  char letters[] = "f.txt;x";
  EXPECT_EQ(SplitVersionSuffix(letters, nullptr, true), 0u);
  EXPECT_STREQ(letters, "f.txt");
  char keep[] = "f;3";
  EXPECT_EQ(SplitVersionSuffix(keep, nullptr, false), 3u);
  EXPECT_STREQ(keep, "f;3");
  // The wide name supplies the number only when the narrow one has none.
  char narrow[] = "f;";
  WideChar wide[] = {'f', ';', '7', 0};
  // The narrow "f;" has no number, so the 7 comes from the wide name, which is cut at its ';' as
  // well.
  EXPECT_EQ(SplitVersionSuffix(narrow, wide, true), 7u);
  EXPECT_EQ(wide[1], 0);
  char none[] = "plain";
  EXPECT_EQ(SplitVersionSuffix(none, nullptr, true), 0u);
  EXPECT_STREQ(none, "plain");
}

TEST(NameChecks, DeviceNamesInAnyPartWhateverFollows) {
  // Any component whose name up to a '.', blank or ':' is a device name counts, whatever the case.
  // "com" and "lpt" count with a digit or one of the listed high bytes, but "com10", "conin" and
  // "my con" do not.
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"con", true},          {"NUL", true},          {"nul.txt", true},       {"com1.txt", true},
      {"lpt1.tar.gz", true},  {"Aux.", true},         {"prn ", true},          {"con .txt", true},
      {"lpt9:stream", true},  {"dir\\com3\\f", true}, {"dir/nul", true},       {"conin$", true},
      {"CONOUT$.log", true},  {"com\xB9", true},      {"lpt\xB3.x", true},     {"com0", true},
      {"console", false},     {"nul_", false},        {"acon", false},         {"com10", false},
      {"com", false},         {"lptx", false},        {"n ul", false},         {"dir\\connect.txt", false},
      {".con", false},        {"", false},            {"conin", false},        {"my con", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesDevice(c.name), c.device) << c.name;
    WideChar wide[64];
    int i = 0;
    // Each byte is widened through unsigned char; every name here fits in 64 units.
    for (const char* p = c.name; *p != 0; p++) wide[i++] = static_cast<unsigned char>(*p);
    wide[i] = 0;
    EXPECT_EQ(NamesDevice(wide), c.device) << c.name << " (wide)";
  }
  // A null wide name is no device.
  EXPECT_FALSE(NamesDevice(static_cast<const WideChar*>(nullptr)));
}
