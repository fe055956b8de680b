// The LZ decoder on hand-made streams, one behaviour each: block ends and
// solid entries, every match code, table headers, window wrap, clipping and
// chunked input. Streams from the real compressor are in lz_roundtrip_test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "unpack/lz_stream.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Plain LZ semantics, the reference for expected output: byte-by-byte copy.
void Copy(std::vector<uint8_t>& out, uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

// Grows the stream and its expected output to `size` bytes with matches at
// `distance` (literals where fewer than 3 bytes are left).
void FillTo(LzStreamWriter& w, std::vector<uint8_t>& expected, size_t size, uint32_t distance) {
  while (expected.size() < size) {
    uint32_t n = static_cast<uint32_t>(size - expected.size());
    if (n > 258) n = 258;
    if (n < 3) {
      w.Literal('y');
      expected.push_back('y');
      continue;
    }
    w.LongMatch(n, distance);
    Copy(expected, distance, n);
  }
}

std::vector<uint8_t> DecodeOne(const std::vector<uint8_t>& packed, int64_t expectedSize = 1 << 30,
                               size_t chunk = 1 << 20) {
  ChunkedPort port(packed, chunk);
  LzDecoder decoder(&port);
  decoder.expectedSize = expectedSize;
  decoder.Decode(29, false);
  return port.output;
}

// Literals into the stream and the expected output alike.
void AddLiteral(LzStreamWriter& w, std::vector<uint8_t>& expected, uint8_t byte) {
  w.Literal(byte);
  expected.push_back(byte);
}

void AddLiterals(LzStreamWriter& w, std::vector<uint8_t>& expected, const char* text) {
  for (; *text; text++) AddLiteral(w, expected, static_cast<uint8_t>(*text));
}

// Ends the entry and decodes it whole (sized as expected, so nothing is clipped).
void ExpectDecodes(LzStreamWriter& w, const std::vector<uint8_t>& expected) {
  w.EndEntry(false);
  std::vector<uint8_t> out = DecodeOne(w.Finish(), static_cast<int64_t>(expected.size()));
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(LzDecoder, LiteralsUpToEndOfEntry) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("hello, world");
  w.EndEntry(false);
  w.Literals("never decoded");
  EXPECT_EQ(DecodeOne(w.Finish()), Bytes("hello, world"));
}

TEST(LzDecoder, OtherMethodVersionsWriteNothing) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("abc");
  ChunkedPort port(w.Finish());
  LzDecoder decoder(&port);
  decoder.expectedSize = 3;
  decoder.Decode(20, false);
  EXPECT_EQ(port.writeCalls, 0);
  EXPECT_EQ(port.readPos, 0u);
  decoder.Decode(36, false);
  EXPECT_EQ(port.output, Bytes("abc"));
}

// End of entry with bits 0 0 keeps the tables for the next solid entry, which
// starts without a header and may copy from the previous entry's data; 0 1
// makes the next one read tables first.
TEST(LzDecoder, SolidEntriesAndTheTablesFlag) {
  LzTables tables;
  LzStreamWriter first;
  first.Tables(tables);
  first.Literals("abc");
  first.EndEntry(false);
  LzStreamWriter second;
  second.Use(tables);
  second.ShortMatch(3);
  second.Literal('d');
  second.EndEntry(true);
  LzTables other;
  other.main.assign(MainSymbols, 0);
  for (int c = 'a'; c <= 'z'; c++) other.main[c] = 5;
  other.main[256] = 5;
  other.main[265] = 5;
  LzStreamWriter third;
  third.Tables(other);
  third.Literals("xyz");
  third.ShortMatch(9);
  third.EndEntry(false);

  ChunkedPort port(first.Finish());
  LzDecoder decoder(&port);
  decoder.expectedSize = 3;
  decoder.Decode(29, false);
  EXPECT_TRUE(decoder.tablesValid);
  port.Feed(second.Finish());
  decoder.Decode(29, true);
  EXPECT_FALSE(decoder.tablesValid);
  port.Feed(third.Finish());
  decoder.expectedSize = 5;
  decoder.Decode(29, true);
  EXPECT_EQ(port.output, Bytes("abcabdxyzab"));
}

TEST(LzDecoder, NonSolidEntryForgetsTables) {
  LzStreamWriter first;
  first.Tables(LzTables());
  first.Literals("abc");
  first.EndEntry(false);
  ChunkedPort port(first.Finish());
  LzDecoder decoder(&port);
  decoder.expectedSize = 10;
  decoder.Decode(29, false);
  // Without a header a non-solid entry reads these bits as one: nothing sane comes out.
  LzStreamWriter second;
  second.Use(LzTables());
  second.Literals("abc");
  port.Feed(second.Finish());
  port.output.clear();
  decoder.Decode(29, false);
  EXPECT_NE(port.output, Bytes("abc"));
}

TEST(LzDecoder, RepeatRightAfterFreshTablesDoesNothing) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.RepeatLast();
  w.Literals("ab");
  w.ShortMatch(2);
  w.RepeatLast();
  w.EndEntry(false);
  EXPECT_EQ(DecodeOne(w.Finish()), Bytes("ababab"));
}

TEST(LzDecoder, FarDistancesLengthenTheMatch) {
  struct Case {
    uint32_t distance;
    uint32_t length;  // decoded from a coded length of 3
  } cases[] = {{0x1FFF, 3}, {0x2000, 4}, {0x3FFFF, 4}, {0x40000, 5}, {0x400000, 5}};
  for (const Case& c : cases) {
    LzStreamWriter w;
    w.Tables(LzTables());
    w.Literal('x');
    w.LongMatch(3, c.distance);
    w.RepeatLast();  // repeats the lengthened match
    w.EndEntry(false);
    std::vector<uint8_t> out = DecodeOne(w.Finish());
    EXPECT_EQ(out.size(), 1 + 2 * c.length) << "distance " << c.distance;
  }
}

// recentDist (a, b, c, d): code 259 copies at a and keeps the order, 261
// copies at c and leaves (c, a, b, d), 262 takes d to the front.
TEST(LzDecoder, RecentDistancesRotate) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("ABCDEFGH");
  std::vector<uint8_t> expected = Bytes("ABCDEFGH");
  for (uint32_t d = 1; d <= 4; d++) {  // recent: 4 3 2 1
    w.ShortMatch(d);
    Copy(expected, d, 2);
  }
  struct Step {
    uint32_t code;  // 259 + index
    uint32_t length;
    uint32_t distance;  // expected, by the rotation rule
  } steps[] = {{261, 2, 2},  // -> 2 4 3 1
               {259, 3, 2},  // -> 2 4 3 1
               {262, 2, 1},  // -> 1 2 4 3
               {261, 5, 4},  // -> 4 1 2 3
               {260, 2, 1},  // -> 1 4 2 3
               {262, 4, 3}};
  for (const Step& s : steps) {
    w.RecentMatch(s.code - 259, s.length);
    Copy(expected, s.distance, s.length);
  }
  w.RepeatLast();
  Copy(expected, 3, 4);
  w.EndEntry(false);
  EXPECT_EQ(DecodeOne(w.Finish()), expected);
}

// Low-distance code 16 reuses the last low bits for that distance and the
// next 15 long distances of slot 10 and up; nearer slots do not count.
TEST(LzDecoder, LowDistanceRepeat) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  for (int i = 0; i < 600; i++) {
    w.Literal(static_cast<uint8_t>(i * 7));
    expected.push_back(static_cast<uint8_t>(i * 7));
  }
  // Distances 40 + 16k have low bits 7 in slots of 4 or more extra bits.
  w.LongMatch(3, 40);
  Copy(expected, 40, 3);
  w.LongMatch(3, 72, 16);
  Copy(expected, 72, 3);
  for (uint32_t k = 0; k < 15; k++) {
    uint32_t distance = 40 + 16 * (k + 3);
    w.LongMatch(3, distance, -2);
    Copy(expected, distance, 3);
    if (k == 5) {
      w.LongMatch(3, 20);  // slot 9: own extra bits, no low code, no count
      Copy(expected, 20, 3);
    }
  }
  w.LongMatch(3, 101);  // the repeat is used up: a low code (4) is read again
  Copy(expected, 101, 3);
  w.EndEntry(false);
  EXPECT_EQ(DecodeOne(w.Finish()), expected);
}

// Bit-length code with both escapes, runs of zeros and of the previous length
// (also at position 0), a run clipped at the end, then a header of changes
// that wraps a length around 16.
TEST(LzDecoder, TableHeaderRunsAndChanges) {
  BitWriter bits;
  bits.Put(0, 2);  // LZ block, fresh lengths
  std::vector<uint8_t> bitLengths(20, 5);
  for (int i = 0; i < 10; i++) bits.Put(5, 4);
  bits.Put(15, 4);  // 2 + 2 zeros: symbols 10..13 absent
  bits.Put(2, 4);
  bitLengths[10] = bitLengths[11] = bitLengths[12] = bitLengths[13] = 0;
  bits.Put(15, 4);  // 15 then 0: length 15 for symbol 14
  bits.Put(0, 4);
  bitLengths[14] = 15;
  for (int i = 15; i < 20; i++) bits.Put(5, 4);
  CanonicalCode code(bitLengths);
  code.Write(bits, 16);  // repeat "previous" at position 0: zeros 0..2
  bits.Put(0, 3);
  code.Write(bits, 19);  // 94 zeros: 3..96
  bits.Put(83, 7);
  code.Write(bits, 5);  // 'a' = 5
  code.Write(bits, 16);  // 10 more: 'b'..'k'
  bits.Put(7, 3);
  code.Write(bits, 17);  // 15 more: 'l'..'z'
  bits.Put(4, 7);
  code.Write(bits, 19);  // 133 zeros: 123..255
  bits.Put(122, 7);
  code.Write(bits, 5);  // 256 = 5
  code.Write(bits, 19);  // 138 zeros: 257..394
  bits.Put(127, 7);
  code.Write(bits, 18);  // 10 zeros, only 9 fit
  bits.Put(7, 3);

  LzTables tables;
  tables.main.assign(MainSymbols, 0);
  for (int c = 'a'; c <= 'z'; c++) tables.main[c] = 5;
  tables.main[256] = 5;
  tables.dist.assign(DistSymbols, 0);
  tables.lowDist.assign(LowDistSymbols, 0);
  tables.repLen.assign(RepLenSymbols, 0);
  LzStreamWriter rest;
  rest.bits = bits;
  rest.Use(tables);
  rest.Literals("hello");
  // The same tables again as changes, except 'q': (5 + 15) & 15 = 4.
  CanonicalCode main(tables.main);
  main.Write(rest.bits, 256);
  rest.bits.Put(1, 1);  // new tables follow
  rest.bits.PadToByte();
  rest.bits.Put(1, 2);  // LZ block, changes
  for (int i = 0; i < 20; i++) rest.bits.Put(i < 16 ? 4 : 0, 4);
  for (uint32_t i = 0; i < TableSetLengths; i++) rest.bits.Put(i == 'q' ? 15 : 0, 4);
  LzTables changed = tables;
  changed.main['q'] = 4;
  rest.Use(changed);
  rest.Literals("quiz");
  rest.EndEntry(false);
  EXPECT_EQ(DecodeOne(rest.Finish()), Bytes("helloquiz"));
}

TEST(LzDecoder, NewTablesInsideAnEntry) {
  LzTables second;
  second.main.assign(MainSymbols, 12);  // codes past the quick lookup
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("one ");
  w.ShortMatch(4);
  w.NewTables(second);
  w.Literals("two ");
  w.RecentMatch(0, 2);  // remembered distances survive the header
  w.EndEntry(false);
  EXPECT_EQ(DecodeOne(w.Finish()), Bytes("one ontwo tw"));
}

// Filling the window to one byte before its end, then matches that wrap in
// the destination and in the source; the flush hands out both pieces.
TEST(LzDecoder, MatchesAcrossTheWindowEnd) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  AddLiterals(w, expected, "x");
  FillTo(w, expected, WindowSize - 4, 1);
  AddLiterals(w, expected, "PQR");
  ASSERT_EQ(expected.size(), WindowSize - 1);
  w.LongMatch(5, 3);  // destination wraps
  Copy(expected, 3, 5);
  AddLiterals(w, expected, "STUVW");
  w.LongMatch(8, 11);  // source wraps
  Copy(expected, 11, 8);
  ExpectDecodes(w, expected);
}

// A literal run that crosses the window's end, then a match whose source
// spans the same seam.
TEST(LzDecoder, LiteralsAcrossTheWindowEnd) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  AddLiterals(w, expected, "x");
  FillTo(w, expected, WindowSize - 5, 1);
  AddLiterals(w, expected, "0123456789");
  w.LongMatch(10, 10);
  Copy(expected, 10, 10);
  ExpectDecodes(w, expected);
}

// Distances under 8 overlap their own output: every distance with lengths
// around the multiples of the pattern and of 8.
TEST(LzDecoder, OverlappingCopiesRepeatTheirPattern) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  for (uint32_t distance = 1; distance <= 9; distance++) {
    for (uint32_t length : {3u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 100u, 258u}) {
      for (uint32_t i = 0; i < distance; i++) {
        AddLiteral(w, expected, static_cast<uint8_t>('a' + (expected.size() + i * 7) % 26));
      }
      w.LongMatch(length, distance);
      Copy(expected, distance, length);
    }
    w.ShortMatch(distance);
    Copy(expected, distance, 2);
  }
  ExpectDecodes(w, expected);
}

// Matches of every kind just before a match of nearly the window's size,
// which reads the oldest history right behind them: a copy that wrote past
// its end would show there.
TEST(LzDecoder, FarMatchReadsTheHistoryRightBehindAMatch) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  for (uint32_t i = 0; i < 251; i++) AddLiteral(w, expected, static_cast<uint8_t>(i));
  FillTo(w, expected, WindowSize + 1000, 251);
  for (uint32_t distance : {1u, 3u, 6u, 8u, 11u, 40u}) {
    for (uint32_t length : {2u, 5u, 13u}) {
      for (uint8_t byte = 251; byte < 255; byte++) AddLiteral(w, expected, byte);  // bytes the first lap never had
      if (length == 2) {
        w.ShortMatch(distance);
      } else {
        w.LongMatch(length, distance);
      }
      Copy(expected, distance, length);
      w.LongMatch(18, WindowSize - 1);  // 20 bytes from one byte past the match
      Copy(expected, WindowSize - 1, 20);
    }
  }
  ExpectDecodes(w, expected);
}

// 260 bytes of room before the unflushed output and a 260-byte match: the
// window must be passed on first, or the match would end exactly where the
// pending output begins and all of it would look flushed.
TEST(LzDecoder, MatchThatWouldFillTheWindowUpToPendingOutput) {
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  for (int i = 0; i < 300; i++) AddLiteral(w, expected, static_cast<uint8_t>(i % 251));
  FillTo(w, expected, WindowSize - 260, 251);
  ASSERT_EQ(expected.size(), WindowSize - 260);
  w.LongMatch(258, 0x40000);  // 260 bytes with the far-distance bonus
  Copy(expected, 0x40000, 260);
  AddLiterals(w, expected, "end");
  ExpectDecodes(w, expected);
}

TEST(LzDecoder, OutputPastTheEntrySizeIsClipped) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("0123456789abcdef");
  w.EndEntry(false);
  EXPECT_EQ(DecodeOne(w.Finish(), 10), Bytes("0123456789"));
}

// A stream that runs on far past the entry's size stops at the first flush
// instead of decoding all of it.
TEST(LzDecoder, OverrunStopsAtTheFirstFlush) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literal('z');
  for (int i = 0; i < 40000; i++) w.LongMatch(258, 1);  // about 10 MB
  w.EndEntry(false);
  ChunkedPort port(w.Finish());
  LzDecoder decoder(&port);
  decoder.expectedSize = 10;
  decoder.Decode(29, false);
  EXPECT_EQ(port.output, std::vector<uint8_t>(10, 'z'));
  EXPECT_LT(port.readPos, port.input.size());
}

TEST(LzDecoder, FilterCodeAndPpmBlocksEndTheEntryForNow) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("abc");
  CanonicalCode(LzTables().main).Write(w.bits, 257);
  w.bits.Put(0xFFFF, 16);
  w.Literals("def");
  EXPECT_EQ(DecodeOne(w.Finish()), Bytes("abc"));

  ChunkedPort port({0x80, 0x12, 0x34, 0x56});
  LzDecoder decoder(&port);
  decoder.expectedSize = 100;
  decoder.Decode(29, false);
  EXPECT_EQ(port.writeCalls, 0);
}

TEST(LzDecoder, FailedReadEndsBeforeAnyOutput) {
  ChunkedPort port({});
  port.failAtEnd = true;
  LzDecoder decoder(&port);
  decoder.expectedSize = 100;
  decoder.Decode(29, false);
  EXPECT_EQ(port.writeCalls, 0);
}

// A mixed stream of about 1 MB output decoded through ports that return 1,
// 7, 16 and 32K bytes at a time: refills land everywhere, output is the same.
TEST(LzDecoder, ChunkedInputGivesTheSameOutput) {
  unsigned seed = 7;
  if (const char* s = getenv("BEX_TEST_SEED")) seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
  printf("seed %u (override with BEX_TEST_SEED)\n", seed);
  srand(seed);
  LzStreamWriter w;
  w.Tables(LzTables());
  std::vector<uint8_t> expected;
  uint32_t lastDistance = 0, lastLength = 0;
  while (expected.size() < 1000000) {
    int op = rand() % 10;
    if (op < 5 || expected.size() < 300) {
      uint8_t c = static_cast<uint8_t>('a' + rand() % 26);
      w.Literal(c);
      expected.push_back(c);
    } else if (op < 7) {
      uint32_t d = 1 + static_cast<uint32_t>(rand()) % 256;
      w.ShortMatch(d);
      Copy(expected, d, 2);
      lastDistance = d;
      lastLength = 2;
    } else if (op < 9) {
      uint32_t d = 1 + static_cast<uint32_t>(rand()) % static_cast<uint32_t>(expected.size());
      uint32_t coded = 3 + static_cast<uint32_t>(rand()) % 256;
      uint32_t length = coded + (d >= 0x2000) + (d >= 0x40000);
      w.LongMatch(coded, d);
      Copy(expected, d, length);
      lastDistance = d;
      lastLength = length;
    } else {
      w.RepeatLast();
      Copy(expected, lastDistance, lastLength);
    }
  }
  w.EndEntry(false);
  std::vector<uint8_t> packed = w.Finish();
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{16}, size_t{32768}}) {
    std::vector<uint8_t> out = DecodeOne(packed, static_cast<int64_t>(expected.size()), chunk);
    size_t same = 0;
    while (same < out.size() && same < expected.size() && out[same] == expected[same]) same++;
    EXPECT_TRUE(out == expected) << "chunk " << chunk << ": " << out.size() << " of " << expected.size()
                                 << ", first difference at " << same;
  }
}

}  // namespace
