// Name-field decoding: OEM-only, UTF-8 and OEM + compact layouts, truncation
// at 1023 units, and UTF-8 input that stops at the first malformed sequence.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "archive/names.h"

namespace {
constexpr uint32_t Unicode = 0x0200;

std::u16string Units(const WideChar* w) {
  std::u16string s;
  for (; *w != 0; w++) s += static_cast<char16_t>(*w);
  return s;
}

struct Decoded {
  char name[NameCapacity];
  WideChar wide[NameCapacity];
  uint32_t flags;
};

Decoded Decode(const std::vector<uint8_t>& field, uint32_t flags) {
  Decoded d;
  d.flags = DecodeNameField(field.data(), static_cast<uint32_t>(field.size()), flags, d.name, d.wide);
  return d;
}
}  // namespace

TEST(DecodeNameField, OemOnly) {
  Decoded d = Decode({'a', '\\', 0x84}, 0x8000);
  EXPECT_STREQ(d.name, "a\\\x84");
  EXPECT_EQ(d.wide[0], 0);
  EXPECT_EQ(d.flags, 0x8000u);
}

TEST(DecodeNameField, CompactCopiesAndCorrectsTheOemBytes) {
  // H = 0x04, flag byte 0xC0 (code 3), length byte 0x01: three units copied from 'abc'.
  Decoded copied = Decode({'a', 'b', 'c', 0, 0x04, 0xC0, 0x01}, Unicode);
  EXPECT_STREQ(copied.name, "abc");
  EXPECT_EQ(Units(copied.wide), u"abc");
  EXPECT_EQ(copied.flags, Unicode);
  // Length 0x81 with correction 0x10: H * 256 + ((byte + 0x10) & 0xFF).
  Decoded corrected = Decode({'a', 'b', 'c', 0, 0x04, 0xC0, 0x81, 0x10}, Unicode);
  EXPECT_EQ(Units(corrected.wide), std::u16string({0x0471, 0x0472, 0x0473}));
}

TEST(DecodeNameField, CompactOperationCodes) {
  // Flag byte 0x1B = codes 0, 1, 2, 3: a byte, H + byte, two bytes, then a copy of field bytes 3..4.
  Decoded d = Decode({'x', 'y', 'z', 'q', 'r', 0, 0x30, 0x1B, 'A', 0x42, 0xAC, 0x20, 0x00}, Unicode);
  EXPECT_EQ(Units(d.wide), std::u16string({u'A', 0x3042, 0x20AC, u'q', u'r'}));
  // After four operations the next flag byte follows.
  Decoded two = Decode({'n', 0, 0x00, 0x00, 'a', 'b', 'c', 'd', 0x00, 'e'}, Unicode);
  EXPECT_EQ(Units(two.wide), u"abcde");
}

TEST(DecodeNameField, CompactOperandsPastTheFieldReadAsZero) {
  // Code 2 wants two bytes but only one is left; code 3 copies beyond the OEM bytes.
  Decoded d = Decode({'a', 0, 0x00, 0x80, 0x41}, Unicode);
  EXPECT_EQ(Units(d.wide), u"A");
  Decoded copy = Decode({'a', 0, 0x00, 0xC0, 0x7F}, Unicode);
  EXPECT_EQ(copy.wide[0], 'a');
  EXPECT_EQ(copy.wide[1], 0);  // field byte 1 is the zero separator
}

TEST(DecodeNameField, EmptyCompactPartClearsTheUnicodeFlag) {
  Decoded d = Decode({'a', 'b', 0, 0x04}, Unicode | 0x10);
  EXPECT_EQ(d.wide[0], 0);
  EXPECT_EQ(d.flags, 0x10u);
  EXPECT_STREQ(d.name, "ab");
}

TEST(DecodeNameField, Utf8NamesAndTheirOemForm) {
  // "ä/€" in UTF-8: the OEM name gets ä as 0x84 and € as a look-alike.
  Decoded d = Decode({0xC3, 0xA4, '\\', 0xE2, 0x82, 0xAC}, Unicode);
  EXPECT_EQ(Units(d.wide), u"\u00E4\\\u20AC");
  EXPECT_STREQ(d.name, "\x84\\?");
  // U+1F600 becomes a surrogate pair.
  Decoded pair = Decode({'x', 0xF0, 0x9F, 0x98, 0x80}, Unicode);
  EXPECT_EQ(Units(pair.wide), std::u16string({u'x', 0xD83D, 0xDE00}));
}

TEST(Utf8ToWide, StopsAtTheFirstMalformedSequence) {
  struct Case {
    const char* utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"ab\x80zz", u"ab"},            // stray continuation byte
      {"a\xC3(b", u"a"},              // missing continuation byte
      {"a\xE2\x82", u"a"},            // cut short by the terminator
      {"a\xF8\x88\x80\x80\x80", u"a"},  // five-byte lead
      {"a\xF4\x90\x80\x80", u"a"},    // above U+10FFFF
      {"\xC0\xAF", u"/"},             // over-long forms are not rejected
      {"\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},  // nor encoded surrogates
  };
  for (const Case& c : cases) {
    WideChar out[16];
    Utf8ToWide(c.utf8, out, 16);
    EXPECT_EQ(Units(out), c.wide) << c.utf8;
  }
}

TEST(Utf8ToWide, KeepsRoomForTheTerminatorAndWholePairs) {
  WideChar out[4];
  Utf8ToWide("abcdef", out, 4);
  EXPECT_EQ(Units(out), u"abc");
  Utf8ToWide("ab\xF0\x9F\x98\x80", out, 4);  // the pair would need units 2 and 3
  EXPECT_EQ(Units(out), u"ab");
}

TEST(DecodeNameField, LongNamesAreCutTo1023Units) {
  std::vector<uint8_t> utf8(1030, 'u');
  Decoded d = Decode(utf8, Unicode);
  EXPECT_EQ(Units(d.wide).size(), 1023u);
  EXPECT_EQ(strlen(d.name), 1023u);

  // OEM part 'a', then 1032 single-byte operations in groups of four.
  std::vector<uint8_t> compact = {'a', 0, 0x00};
  for (int group = 0; group < 258; group++) compact.insert(compact.end(), {0x00, 'w', 'w', 'w', 'w'});
  Decoded c = Decode(compact, Unicode);
  EXPECT_EQ(Units(c.wide).size(), 1023u);
}
