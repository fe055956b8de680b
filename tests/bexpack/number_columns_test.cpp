// Number columns: the coder against bexpack's own filter program run by the
// decoder's interpreter (crafted lines, then random tables), and the areas
// an entry is cut into.
#include <gtest/gtest.h>
#include <stdio.h>
#include <random>
#include <string>
#include <vector>
#include "writer/number_columns.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace bexpack;

// Copies byte for byte with no terminating zero, so sizes match the text exactly.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A failed run yields the text <failed> rather than an empty vector, so it cannot pass for an
// empty input in the comparisons below.
Bytes Interpret(const Bytes& stored, uint8_t marker) {
  Bytes text;
  return RunNumberColumns(stored.data(), stored.size(), marker, &text) ? text : B("<failed>");
}

TEST(NumberColumns, LinesComeBackThroughTheInterpreter) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t coded;  // numbers sent as changes
  };
  // The counts pin down what is coded. A number pairs with the one in the same place on the line
  // just before when it has the same width, even if unchanged: FACE to FACE counts, so the first
  // case codes 0042, 1FA2, 0020, 0008 and B, which makes 5. A step of +127 (1000 to 107F) or -128
  // (107F to 0FFF) is coded, but 200 (1000 to 10C8) is not. FFFFFFFF to 00000000 counts as +1
  // modulo 2^32. Nine digits, lower case, letters touching the digits or a blank line in between
  // leave text.
  const Case cases[] = {
      {"sequential codes and weights", "0041  ; [.1FA1.0020.0008] # A\n0042  ; [.1FA2.0020.0008] # B\n", 5},
      {"no line before: nothing coded", "0041 ; 0042 ; 0043\n", 0},
      {"leading zeros kept", "0009,0100\n000A,00FF\n", 2},
      {"carry into a new digit", "00FF\n0100\n", 1},
      {"width changes go out as text", "FF\n100\n", 0},
      {"changes past a byte go out as text", "1000\n10C8\n1000\n0F38\n", 0},
      {"largest changes both ways", "1000\n107F\n0FFF\n", 2},
      {"wrap of 32 bits", "FFFFFFFF\n00000000\n", 1},
      {"nine digits are no number", "123456789\n12345678A\n", 0},
      {"letters around are no number", "X12 12G 12\nX13 13G 13\n", 1},
      {"lower case hex is a word", "ab 12\nac 13\n", 1},
      {"decimal counters", "item 0019 of 0200\nitem 0020 of 0200\nitem 0021 of 0200\n", 4},
      {"CRLF lines", "0001 x\r\n0002 x\r\n0003 x\r\n", 2},
      {"last number at the area end", "0001\n0002", 1},
      {"blank line between", "0001\n\n0002\n", 0},
      {"text beyond ASCII", "0001 \xc3\xa9t\xc3\xa9\n0002 \xc3\xa9t\xc3\xa9\n", 1},
      {"A-F words", "FACE 1\nFACE 2\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = B(c.text);
    Bytes stored;
    // The marker must be a byte the text lacks, as the last test shows. None of these texts holds
    // 0xFF, and the interpreter is given the same value.
    EXPECT_EQ(c.coded, EncodeNumberColumns(text.data(), static_cast<uint32_t>(text.size()), 0xFF, &stored));
    EXPECT_EQ(text, Interpret(stored, 0xFF));
  }
}

TEST(NumberColumns, NumbersPastThirtyTwoInALineStayText) {
  std::string line1, line2;
  for (int i = 0; i < 40; i++) {
    char n[16];
    snprintf(n, sizeof n, "%04X ", 0x100 + i);
    line1 += n;
    snprintf(n, sizeof n, "%04X ", 0x101 + i);
    line2 += n;
  }
  const Bytes text = B(line1 + "\n" + line2 + "\n" + line1 + "\n");
  Bytes stored;
  // Each line holds 40 numbers, paired with the line before by +1 and then by -1. Only 32 per line
  // are coded, 64 in all; the last 8 of each line stay text.
  EXPECT_EQ(64u, EncodeNumberColumns(text.data(), static_cast<uint32_t>(text.size()), 0x80, &stored));
  EXPECT_EQ(text, Interpret(stored, 0x80));
}

// Lines of random fields: numbers of random widths that change by small or
// large steps or not at all, words, separators, line ends of both kinds.
TEST(NumberColumns, RandomTablesComeBack) {
  // Fixed seed, so a failing round reproduces with the same text on every run.
  std::mt19937 rng(11);
  static const char* const separators[] = {" ", "  ; ", ".", ",", "\t", "[", "] # ", "-", "\xc2\xb7"};
  static const char* const words[] = {"LATIN", "x", "GH", "abc", "Q7", "0x", "z9z"};
  for (int round = 0; round < 200; round++) {
    std::string text;
    // One running value per field position; fields stays below 12, so every f indexes it.
    std::vector<uint32_t> values(12);
    for (uint32_t& v : values) v = rng();
    const int lines = 1 + static_cast<int>(rng() % 60);
    for (int l = 0; l < lines; l++) {
      const int fields = static_cast<int>(rng() % 12);
      for (int f = 0; f < fields; f++) {
        const uint32_t r = rng() % 10;
        if (r < 6) {
          // rng() % 5 - 1 wraps in unsigned arithmetic to a step of -1 to +3. r == 3 gives -300 to
          // +299, often beyond what is coded. r == 4 keeps the value but draws a random width, and
          // r == 5 changes nothing.
          if (r < 3) values[f] += rng() % 5 - 1;
          if (r == 3) values[f] += rng() % 600 - 300;
          // Widths run from 1 to 9 digits and stay fixed per position unless r == 4; e.g. f = 2
          // gives 1 + 6 % 9 = 7. Nine digits make a run that must stay text.
          const int width = 1 + static_cast<int>((f * 3 + (r == 4 ? rng() : 0)) % 9);
          char n[16];
          // Below eight digits the value is masked so the text has exactly width digits. The
          // condition also keeps the shift under 32 bits, where shifting 1u would be undefined.
          snprintf(n, sizeof n, "%0*X", width, width < 8 ? values[f] & ((1u << (4 * width)) - 1) : values[f]);
          text += n;
        } else {
          text += words[rng() % 7];
        }
        text += separators[rng() % 9];
      }
      text += rng() % 4 == 0 ? "\r\n" : "\n";
    }
    const Bytes data = B(text);
    Bytes stored;
    // The count is ignored; only the exact round trip with marker 0x01 matters here.
    EncodeNumberColumns(data.data(), static_cast<uint32_t>(data.size()), 0x01, &stored);
    ASSERT_EQ(data, Interpret(stored, 0x01)) << "round " << round;
  }
}

// A table in the manner of a collation table: sequential codes, running
// weights and names.
Bytes CodeTable(uint32_t lines) {
  std::string text = "# a table of codes\n\n";
  static const char* const names[] = {"LETTER", "DIGIT", "SIGN", "MARK", "SYMBOL"};
  for (uint32_t i = 0; i < lines; i++) {
    char line[96];
    // Four hex numbers per row change by small steps: the code by 1, the first weight every third
    // row, and the last weight cycling 2 to 6. The decimal cycles modulo 77, so its width varies.
    snprintf(line, sizeof line, "%04X  ; [.%04X.0020.%04X] # %s %u\n", 0x1000 + i, 0x2000 + i / 3, 2 + i % 5,
             names[i % 5], i % 77);
    text += line;
  }
  return B(text);
}

TEST(NumberColumns, EntriesAreCutAtLineEndsAndCodedWherePaying) {
  const Bytes table = CodeTable(9000);
  // 9000 rows need more than two areas of the largest size, so at least three marks must follow,
  // and coding must shrink the entry by more than a tenth.
  ASSERT_GT(table.size(), 2 * kMaxNumberColumnsArea);
  FilterPlan plan = PlanNumberColumns(table.data(), table.size(), FilterPrograms());
  ASSERT_GE(plan.marks.size(), 3u);
  EXPECT_LT(plan.filtered.size(), table.size() * 9 / 10);
  // Each area decodes to whole lines of the table, in order; the first
  // block defines the program, the others name it.
  Bytes joined;
  for (size_t m = 0; m < plan.marks.size(); m++) {
    const FilterMark& mark = plan.marks[m];
    EXPECT_EQ(m == 0, !mark.fields.code.empty());
    // Only register 0 is set, and it carries the marker the interpreter needs for that area.
    EXPECT_EQ(1u, mark.fields.regMask);
    // An area runs to the next mark's start or, for the last, to the end of the filtered data. The
    // mark's length must match, so areas are contiguous.
    const size_t end = m + 1 < plan.marks.size() ? plan.marks[m + 1].areaStart : plan.filtered.size();
    ASSERT_EQ(static_cast<int64_t>(end - mark.areaStart), mark.fields.length);
    Bytes stored(plan.filtered.begin() + mark.areaStart, plan.filtered.begin() + end);
    Bytes text = Interpret(stored, static_cast<uint8_t>(mark.fields.regs[0]));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    joined.insert(joined.end(), text.begin(), text.end());
  }
  EXPECT_EQ(table, joined);
  // Prose has no columns of numbers; a table that holds every byte value has
  // no marker left.
  const Bytes prose = B(std::string(50000, 'a') + "\n");
  EXPECT_TRUE(PlanNumberColumns(prose.data(), prose.size(), FilterPrograms()).marks.empty());
  Bytes full = CodeTable(500);
  for (int b = 0; b < 256; b++) full.push_back(static_cast<uint8_t>(b));
  EXPECT_TRUE(PlanNumberColumns(full.data(), full.size(), FilterPrograms()).marks.empty());
}

}  // namespace
