// Code pages, case rules and case-blind comparison. These run against the
// system's own functions under Windows and against the native tables
// elsewhere, so each table pins both to the same answers.
#include <gtest/gtest.h>
#include <string.h>
#include "platform/charset.h"
#include "platform/paths.h"

// Each pair is checked in both orders with the expected sign negated, so the comparison must be
// antisymmetric as well as match the listed order.
TEST(CaseBlindCompare, OrdersNamesAsTheSystemDoes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"a", "B", -1}, {"abc", "ABC", 0}, {"a-b", "ab", -1}, {"co-op", "coop", -1}, {"a'b", "ab", -1},
      {"co-op", "cop", -1}, {"\xE4", "b", -1}, {"\xC4", "a", 1}, {"\xE4", "a", 1}, {"\xE9", "e", 1},
      {"\xDF", "ss", 0}, {"A", "a", 0}, {"_", "a", -1}, {"1", "a", -1}, {"[", "a", -1}, {"~", "a", -1},
      {"a.txt", "a_txt", -1}, {"file10", "file9", -1}, {"a b", "ab", -1}, {"\xE6", "AE", 0},
      {"\x9C", "oe", 0}, {"\xE4", "\xC4", 0}, {"\x9A", "\x8A", 0}, {"\xFF", "\x9F", 0}, {"a\xAD" "b", "ab", 0},
      {"ab", "a", 1}, {"", "", 0}, {"", "a", -1}, {"\xE6", "af", -1}, {"\xB2", "2", 1}, {"README", "readme", 0},
      {"Tt", "\x99", -1}, {"\x99", "TM", 1}, {"\xFE", "th", 0}, {"a\x01" "b", "ab", -1},
  };
  for (const Case& c : cases) {
    int result = SameNameIgnoringCase(c.a, c.b);
    // Only the sign is compared: (result > 0) - (result < 0) maps any negative to -1 and any
    // positive to 1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    result = SameNameIgnoringCase(c.b, c.a);
    EXPECT_EQ((result > 0) - (result < 0), -c.sign) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

// At most the given count of characters is compared. A name that ends before the count differs
// from a longer one, and a count of 0 compares nothing and gives equal.
TEST(CaseBlindCompare, PrefixStopsAtTheShorterName) {
  EXPECT_EQ(SamePrefixIgnoringCase("DIR\\x", "dir", 3), 0);
  EXPECT_EQ(SamePrefixIgnoringCase("dirx", "DIRY", 3), 0);
  EXPECT_NE(SamePrefixIgnoringCase("di", "dir", 3), 0);
  EXPECT_EQ(SamePrefixIgnoringCase("abc", "xyz", 0), 0);
}

TEST(CaseRules, UpperCaseOfSingleCharacters) {
  const uint8_t pairs[][2] = {{'a', 'A'}, {'Z', 'Z'}, {0xE4, 0xC4}, {0xE9, 0xC9}, {0xFF, 0x9F}, {0x9A, 0x8A},
                              {0x9C, 0x8C}, {0x9E, 0x8E}, {0xF0, 0xD0}, {0xFE, 0xDE}, {0xB5, 0xB5},
                              {0xDF, 0xDF}, {0xF7, 0xF7}, {'1', '1'}, {'_', '_'}};
  for (const auto& p : pairs) EXPECT_EQ(UpperAnsiChar(p[0]), p[1]) << std::hex << int(p[0]);
  // OEM bytes go through the ANSI code page: ä 0x84 -> Ä 0x8E, é 0x82 -> É 0x90.
  EXPECT_EQ(UpperOemChar(0x84), 0x8E);
  EXPECT_EQ(UpperOemChar(0x82), 0x90);
  EXPECT_EQ(UpperOemChar('q'), 'Q');
  EXPECT_EQ(UpperOemChar(0xE1), 0xE1);  // ß has no capital
}

TEST(OemConversions, GermanLettersRoundTripOthersTakeALookAlike) {
  const char* ansi = "\xE4\xF6\xFC\xC4\xD6\xDC\xDF\xE9 plain";
  const char* oem = "\x84\x94\x81\x8E\x99\x9A\xE1\x82 plain";
  char out[64];
  AnsiToOem(ansi, out);
  EXPECT_STREQ(out, oem);
  OemToAnsi(oem, out);
  EXPECT_STREQ(out, ansi);
  strcpy(out, oem);
  // Passing one buffer as both source and destination must give the same result as separate
  // buffers.
  OemToAnsi(out, out);  // in place
  EXPECT_STREQ(out, ansi);
  // OemToAnsiScratch returns its own buffer instead of writing into one the caller supplies.
  EXPECT_STREQ(OemToAnsiScratch(oem), ansi);

  AnsiToOem("\xC0\x80\x89", out);  // À € ‰
  EXPECT_STREQ(out, "A?%");
  OemToAnsi("\xC4\xC5\xE3", out);  // ─ ┼ π
  EXPECT_STREQ(out, "-+p");
}

TEST(OemConversions, ScratchBufferHoldsAWholeName) {
  std::string longName(1500, 'x');
  // A 1500-character name comes back cut to 1023 characters rather than running past the scratch
  // buffer.
  EXPECT_EQ(strlen(OemToAnsiScratch(longName.c_str())), 1023u);
}

TEST(WideText, ConversionsAndHelpers) {
  WideChar wide[8];
  ASSERT_TRUE(AnsiToWide("\x80\xE4z", wide, 8));
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[1], 0xE4);
  char narrow[8];
  ASSERT_TRUE(WideToAnsi(wide, narrow, 8));
  EXPECT_STREQ(narrow, "\x80\xE4z");
  // Eight characters do not fit in four units: the call fails, yet wide[3] is still set to a
  // terminator.
  EXPECT_FALSE(AnsiToWide("too long", wide, 4));
  EXPECT_EQ(wide[3], 0);

  uint8_t bytes[8];
  WideToBytesLE(WIDE("\u20ACa"), bytes, 4);
  // Each unit is stored low byte first, 0x20AC as 0xAC 0x20, and the terminator as a pair of zero
  // bytes.
  const uint8_t expected[] = {0xAC, 0x20, 'a', 0, 0, 0};
  EXPECT_EQ(memcmp(bytes, expected, sizeof expected), 0);
  BytesLEToWide(bytes, wide, 8);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[2], 0);
  // Leading zeros are accepted and reading stops at the first non-digit, so 0042x gives 42.
  EXPECT_EQ(WideDecimal(WIDE("0042x")), 42u);
  const WideChar* masked = WIDE("ab*c?");
  // The first position holding any of the listed characters is the '*' at index 2.
  EXPECT_EQ(WideFindAny(masked, WIDE("?*")), masked + 2);
  EXPECT_EQ(WideFindLast(masked, '?'), masked + 4);
  EXPECT_EQ(WideFind(masked, 'x'), nullptr);
}
