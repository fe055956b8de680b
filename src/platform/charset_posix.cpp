// The native build's code pages: cp1252 as the ANSI and cp437 as the OEM code
// page, both single-byte, converted through fixed tables (the same mappings
// Windows uses for these code pages, undefined cp1252 bytes passing through as
// C1 controls as MultiByteToWideChar does), plus the case and sort rules of
// cp1252. No double-byte code pages: the lead-byte table stays empty.
#include <string.h>
#include "platform/charset.h"
#include "platform/charset_tables_posix.h"

namespace {
// Unicode of bytes 0x80..0xFF.
const uint16_t cp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// Unicode of bytes 0x80..0xFF.
const uint16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes for characters the other code page lacks, as the system's
// best-fit tables give them (observed with OemToCharA/CharToOemA under Wine 8,
// whose tables follow Windows'). Unlisted characters become '?'. Windows may
// pick other look-alikes for a few box-drawing characters; nothing relies on them.
struct BestFit {
  uint16_t unit;
  uint8_t byte;
};
// Searched by OemToAnsiByte only after AnsiByteOf found no exact byte, so an entry here matters
// only for a unit cp1252 lacks.
const BestFit oemToAnsiFit[] = {
    {0x0393, 0x47}, {0x0398, 0x54}, {0x03A3, 0x53}, {0x03A6, 0x46}, {0x03A9, 0x4F}, {0x03B1, 0x61},
    {0x03B4, 0x64}, {0x03B5, 0x65}, {0x03C0, 0x70}, {0x03C3, 0x73}, {0x03C4, 0x74}, {0x03C6, 0x66},
    {0x207F, 0x6E}, {0x20A7, 0x50}, {0x2219, 0xB7}, {0x221A, 0x76}, {0x221E, 0x38}, {0x2229, 0x6E},
    {0x2248, 0x98}, {0x2261, 0x3D}, {0x2264, 0x3D}, {0x2265, 0x3D}, {0x2310, 0xAC}, {0x2320, 0x28},
    {0x2321, 0x29}, {0x2500, 0x2D}, {0x2502, 0xA6}, {0x250C, 0x2B}, {0x2510, 0x2B}, {0x2514, 0x2B},
    {0x2518, 0x2B}, {0x251C, 0x2B}, {0x2524, 0xA6}, {0x252C, 0x2D}, {0x2534, 0x2D}, {0x253C, 0x2B},
    {0x2550, 0x2D}, {0x2551, 0xA6}, {0x2552, 0x2B}, {0x2553, 0x2B}, {0x2554, 0x2B}, {0x2555, 0x2B},
    {0x2556, 0x2B}, {0x2557, 0x2B}, {0x2558, 0x2B}, {0x2559, 0x2B}, {0x255A, 0x2B}, {0x255B, 0x2B},
    {0x255C, 0x2B}, {0x255D, 0x2B}, {0x255E, 0xA6}, {0x255F, 0xA6}, {0x2560, 0xA6}, {0x2561, 0xA6},
    {0x2562, 0xA6}, {0x2563, 0xA6}, {0x2564, 0x2D}, {0x2565, 0x2D}, {0x2566, 0x2D}, {0x2567, 0x2D},
    {0x2568, 0x2D}, {0x2569, 0x2D}, {0x256A, 0x2B}, {0x256B, 0x2B}, {0x256C, 0x2B}, {0x2580, 0xAF},
    {0x2584, 0x5F}, {0x2588, 0xA6}, {0x258C, 0xA6}, {0x2590, 0xA6}, {0x2591, 0xA6}, {0x2592, 0xA6},
    {0x2593, 0xA6}, {0x25A0, 0xA6},
};
// Used by AnsiToOemByte only when OemByteOf finds no exact byte.
const BestFit ansiToOemFit[] = {
    {0x00A4, 0x0F}, {0x00A6, 0xDD}, {0x00A7, 0x15}, {0x00A8, 0x22}, {0x00A9, 0x63}, {0x00AD, 0x2D},
    {0x00AE, 0x72}, {0x00AF, 0x5F}, {0x00B3, 0x33}, {0x00B4, 0x27}, {0x00B6, 0x14}, {0x00B8, 0x2C},
    {0x00B9, 0x31}, {0x00BE, 0x5F}, {0x00C0, 0x41}, {0x00C1, 0x41}, {0x00C2, 0x41}, {0x00C3, 0x41},
    {0x00C8, 0x45}, {0x00CA, 0x45}, {0x00CB, 0x45}, {0x00CC, 0x49}, {0x00CD, 0x49}, {0x00CE, 0x49},
    {0x00CF, 0x49}, {0x00D0, 0x44}, {0x00D2, 0x4F}, {0x00D3, 0x4F}, {0x00D4, 0x4F}, {0x00D5, 0x4F},
    {0x00D7, 0x78}, {0x00D8, 0x4F}, {0x00D9, 0x55}, {0x00DA, 0x55}, {0x00DB, 0x55}, {0x00DD, 0x59},
    {0x00DE, 0x5F}, {0x00E3, 0x61}, {0x00F0, 0x64}, {0x00F5, 0x6F}, {0x00F8, 0x6F}, {0x00FD, 0x79},
    {0x00FE, 0x5F}, {0x0152, 0x4F}, {0x0153, 0x6F}, {0x0160, 0x53}, {0x0161, 0x73}, {0x0178, 0x59},
    {0x017D, 0x5A}, {0x017E, 0x7A}, {0x02C6, 0x5E}, {0x02DC, 0x7E}, {0x2013, 0x2D}, {0x2014, 0x2D},
    {0x2018, 0x60}, {0x2019, 0x27}, {0x201A, 0x2C}, {0x201C, 0x22}, {0x201D, 0x22}, {0x201E, 0x2C},
    {0x2020, 0x2B}, {0x2021, 0xD8}, {0x2022, 0x07}, {0x2026, 0x2E}, {0x2030, 0x25}, {0x2039, 0x3C},
    {0x203A, 0x3E}, {0x2122, 0x54},
};

// A linear search that returns the byte of the first entry with this unit, or '?' when the unit is
// unlisted, so the result is always a byte value.
int FitOf(const BestFit* fits, size_t count, uint32_t unit) {
  for (size_t i = 0; i < count; i++)
    if (fits[i].unit == unit) return fits[i].byte;
  return '?';
}

// Goes through Unicode: the OEM byte's unit, then its exact cp1252 byte, then a listed look-alike,
// then '?'. Bytes below 0x80 map to themselves on both sides, so only the high half can change.
uint8_t OemToAnsiByte(uint8_t b) {
  uint16_t unit = OemUnitOf(b);
  int a = AnsiByteOf(unit);
  return static_cast<uint8_t>(a >= 0 ? a : FitOf(oemToAnsiFit, sizeof oemToAnsiFit / sizeof oemToAnsiFit[0], unit));
}

// This mirrors OemToAnsiByte with the code pages swapped. The two are not inverses: a byte that
// falls back to a look-alike or '?' cannot come back as itself.
uint8_t AnsiToOemByte(uint8_t b) {
  uint16_t unit = AnsiUnitOf(b);
  int o = OemByteOf(unit);
  return static_cast<uint8_t>(o >= 0 ? o : FitOf(ansiToOemFit, sizeof ansiToOemFit / sizeof ansiToOemFit[0], unit));
}

// Sort weights of cp1252 under NORM_IGNORECASE | SORT_STRINGSORT: the primary
// rank orders symbols, then digits, then letters, with case folded away; the
// secondary rank separates accented letters from their base letter and only
// counts when all primaries are equal. Ranks follow the order CompareStringA
// gives single characters; 0 marks the soft hyphen, which the comparison skips.
const uint8_t sortPrimary[256] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 34, 35, 36, 37, 38, 9, 10,
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    32, 39, 40, 41, 42, 43, 44, 28, 45, 46, 47, 86, 48, 29, 49, 50,
    109, 113, 114, 115, 116, 117, 118, 119, 120, 121, 51, 52, 87, 88, 89, 53,
    54, 122, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
    139, 140, 141, 142, 144, 147, 148, 149, 150, 151, 152, 55, 56, 57, 58, 59,
    60, 122, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
    139, 140, 141, 142, 144, 147, 148, 149, 150, 151, 152, 61, 62, 63, 64, 27,
    85, 108, 75, 128, 78, 103, 104, 105, 58, 107, 142, 79, 138, 108, 152, 108,
    108, 73, 74, 76, 77, 106, 30, 31, 72, 146, 142, 80, 138, 108, 152, 151,
    33, 65, 81, 82, 83, 84, 66, 95, 67, 96, 122, 91, 97, 0, 98, 68,
    99, 90, 114, 115, 69, 100, 101, 102, 70, 113, 137, 92, 110, 111, 112, 71,
    122, 122, 122, 122, 122, 122, 123, 125, 127, 127, 127, 127, 131, 131, 131, 131,
    126, 136, 137, 137, 137, 137, 137, 93, 137, 147, 147, 147, 147, 151, 145, 143,
    122, 122, 122, 122, 122, 122, 123, 125, 127, 127, 127, 127, 131, 131, 131, 131,
    126, 136, 137, 137, 137, 137, 137, 94, 137, 147, 147, 147, 147, 151, 145, 151,
};
const uint8_t sortSecondary[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 2,
    3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 4, 1, 2,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
    0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0,
    3, 2, 4, 6, 5, 7, 0, 1, 2, 1, 3, 4, 2, 1, 3, 4,
    1, 1, 3, 2, 4, 6, 5, 0, 7, 2, 1, 3, 4, 1, 0, 0,
    3, 2, 4, 6, 5, 7, 0, 1, 2, 1, 3, 4, 2, 1, 3, 4,
    1, 1, 3, 2, 4, 6, 5, 0, 7, 2, 1, 3, 4, 1, 0, 2,
};

// Ligatures compare as the two letters they stand for ('ß' equals "ss").
struct Expansion {
  // byte is the cp1252 byte that is replaced; first and second are the letters whose weights it
  // yields, in that order.
  uint8_t byte, first, second;
};
const Expansion sortExpansions[] = {
    {0xC6, 'a', 'e'}, {0xE6, 'a', 'e'}, {0x8C, 'o', 'e'}, {0x9C, 'o', 'e'},
    {0xDF, 's', 's'}, {0xDE, 't', 'h'}, {0xFE, 't', 'h'},
};

// One comparison element of a string: its weights, at most two per byte.
struct SortCursor {
  // Next byte to read; end is exclusive and set from the measured or given length.
  const uint8_t* p;
  const uint8_t* end;
  uint8_t pending;  // second letter of an expansion, or 0

  // Yields the next weight pair, or false when the string has no more. An expansion byte yields
  // its first letter now and parks the second in pending, so it counts as two elements, each with
  // secondary weight 0.
  bool Next(uint8_t& primary, uint8_t& secondary) {
    if (pending != 0) {
      primary = sortPrimary[pending];
      secondary = 0;
      pending = 0;
      return true;
    }
    while (p < end) {
      uint8_t b = *p++;
      // Checked before the tables, so the table entries of expansion bytes are never used.
      for (const Expansion& e : sortExpansions) {
        if (e.byte == b) {
          primary = sortPrimary[e.first];
          secondary = 0;
          pending = e.second;
          return true;
        }
      }
      // A byte whose primary weight is 0 produces no element at all, so it neither ends the string
      // nor shifts the elements that follow.
      if (sortPrimary[b] == 0) continue;
      primary = sortPrimary[b];
      secondary = sortSecondary[b];
      return true;
    }
    return false;
  }
};

// Clamps a difference to -1, 0 or 1, which keeps CompareAnsiIgnoringCase within that range.
int Sign(int v) { return (v > 0) - (v < 0); }

// Byte of `unit` in a code page whose high half is `high`, or -1.
int ByteOf(const uint16_t* high, uint32_t unit) {
  // ASCII units are their own byte in both code pages. The high half is searched linearly, at most
  // 128 steps, and the first match wins.
  if (unit < 0x80) return static_cast<int>(unit);
  for (int i = 0; i < 128; i++)
    if (high[i] == unit) return 0x80 + i;
  return -1;
}
}  // namespace

// AnsiToWide, WideToAnsi and the OEM conversions below all go through these four functions.
uint16_t AnsiUnitOf(uint8_t b) { return b < 0x80 ? b : cp1252High[b - 0x80]; }
int AnsiByteOf(uint32_t unit) { return ByteOf(cp1252High, unit); }
uint16_t OemUnitOf(uint8_t b) { return b < 0x80 ? b : cp437High[b - 0x80]; }
int OemByteOf(uint32_t unit) { return ByteOf(cp437High, unit); }

// Every byte stays a non-lead byte and the code page stays single-byte, so NextChar always steps
// one byte in this build.
void BuildLeadByteTable() {
  for (bool& lead : leadByteTable.isLead) lead = false;
  leadByteTable.multiByteCodePage = false;
}

// Each byte becomes one unit, the terminator included. When the text does not fit, the last unit
// is overwritten with a terminator and false is returned: with outUnits 4, "abcd" yields "abc" and
// false, while outUnits 0 writes nothing.
bool AnsiToWide(const char* text, WideChar* out, int outUnits) {
  int i = 0;
  for (;; i++) {
    if (i >= outUnits) {
      if (outUnits > 0) out[outUnits - 1] = 0;
      return false;
    }
    uint8_t b = static_cast<uint8_t>(text[i]);
    out[i] = static_cast<WideChar>(AnsiUnitOf(b));
    if (b == 0) return true;
  }
}

// One byte per unit. A unit cp1252 lacks, each half of a surrogate pair among them, becomes '?'.
// Truncation works as in AnsiToWide.
bool WideToAnsi(const WideChar* text, char* out, int outBytes) {
  for (int i = 0;; i++) {
    if (i >= outBytes) {
      if (outBytes > 0) out[outBytes - 1] = 0;
      return false;
    }
    uint32_t u = text[i];
    int b = AnsiByteOf(u);
    out[i] = static_cast<char>(b < 0 ? '?' : b);
    if (u == 0) return true;
  }
}

// Byte i is read before position i is written, which lets out be text itself; the output is
// exactly as long as the input.
void OemToAnsi(const char* text, char* out) {
  size_t i = 0;
  for (; text[i] != 0; i++) out[i] = static_cast<char>(OemToAnsiByte(static_cast<uint8_t>(text[i])));
  out[i] = 0;
}

void AnsiToOem(const char* text, char* out) {
  size_t i = 0;
  for (; text[i] != 0; i++) out[i] = static_cast<char>(AnsiToOemByte(static_cast<uint8_t>(text[i])));
  out[i] = 0;
}

// Stops after 1023 bytes so the terminator always fits; longer input is cut without notice.
const char* OemToAnsiScratch(const char* text) {
  static char scratch[NameCapacity];
  size_t i = 0;
  for (; text[i] != 0 && i < NameCapacity - 1; i++)
    scratch[i] = static_cast<char>(OemToAnsiByte(static_cast<uint8_t>(text[i])));
  scratch[i] = 0;
  return scratch;
}

// a-z and 0xE0..0xFE except 0xF7 shift down by 0x20 to their capital; the cases below cover
// lower-case bytes whose capitals lie elsewhere. Example: 0x61 gives 0x41 and 0xE9 gives 0xC9.
uint8_t UpperAnsiChar(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;       // also µ and ß, which have no capital in cp1252
  }
}

// There is no cp437 case rule; the byte goes to cp1252, is raised there and comes back. A byte
// with no exact ANSI counterpart makes the trip as its look-alike or '?', so it may not come back
// as itself.
uint8_t UpperOemChar(uint8_t c) { return AnsiToOemByte(UpperAnsiChar(OemToAnsiByte(c))); }

// Compares element by element. The first primary difference decides; failing that, the string that
// runs out of elements first sorts first; failing that, the first secondary difference decides, or
// the result is 0.
int CompareAnsiIgnoringCase(const char* a, int aLength, const char* b, int bLength) {
  // Any negative length, not only -1, measures up to the terminator.
  size_t na = aLength < 0 ? strlen(a) : static_cast<size_t>(aLength);
  size_t nb = bLength < 0 ? strlen(b) : static_cast<size_t>(bLength);
  const uint8_t* ua = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* ub = reinterpret_cast<const uint8_t*>(b);
  int secondaryOrder = 0;  // the first secondary difference, used when all primaries agree
  SortCursor x{ua, ua + na, 0}, y{ub, ub + nb, 0};
  for (;;) {
    uint8_t px = 0, sx = 0, py = 0, sy = 0;
    bool hasX = x.Next(px, sx), hasY = y.Next(py, sy);
    // Running out is checked before secondaries: "ab" against "abc" gives -1 once x has no third
    // element, whatever secondary difference came earlier; both ending together returns the kept
    // secondary order.
    if (!hasX || !hasY) return hasX ? 1 : hasY ? -1 : secondaryOrder;
    if (px != py) return Sign(px - py);
    // Only the first secondary difference is kept; later ones cannot override it.
    if (secondaryOrder == 0) secondaryOrder = Sign(sx - sy);
  }
}
