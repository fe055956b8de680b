// Code-page independent text helpers: double-byte walking over the lead-byte
// table, UTF-16 string functions, the little-endian byte layout of archives and
// the UTF-8 decoding of archived names.
#include "platform/charset.h"

// It has static storage, so it starts all false and single-byte until BuildLeadByteTable fills it.
LeadByteTable leadByteTable;

const char* NextChar(const char* p) {
  unsigned char c = static_cast<unsigned char>(*p);
  // A lead byte just before the terminator steps only one byte, so a walk stops on the terminator
  // instead of past it.
  if (leadByteTable.multiByteCodePage && leadByteTable.isLead[c] && p[1] != 0) return p + 2;
  return p + 1;
}
char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

const char* FindCharMb(const char* text, int value) {
  // Walks whole characters, so in a double-byte code page a trail byte equal to value is never
  // taken for a match.
  for (const char* p = text; *p != 0; p = NextChar(p))
    if (static_cast<unsigned char>(*p) == static_cast<unsigned char>(value)) return p;
  return nullptr;
}

const char* FindLastCharMb(const char* text, int value) {
  const char* found = nullptr;
  for (const char* p = text; *p != 0; p = NextChar(p))
    if (static_cast<unsigned char>(*p) == static_cast<unsigned char>(value)) found = p;
  return found;
}

char* FindCharMb(char* text, int value) {
  return const_cast<char*>(FindCharMb(static_cast<const char*>(text), value));
}
char* FindLastCharMb(char* text, int value) {
  return const_cast<char*>(FindLastCharMb(static_cast<const char*>(text), value));
}

// Low byte first. The terminator is written too and ends the loop, so out needs 2 * unitLimit
// bytes and gets no terminator if none falls within the limit. Example: 0x20AC becomes AC 20.
void WideToBytesLE(const WideChar* text, uint8_t* out, int unitLimit) {
  for (int i = 0; i < unitLimit; i++) {
    WideChar u = text[i];
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    if (u == 0) break;
  }
}

// Stops after the first zero unit. When none lies within unitLimit, out is left unterminated,
// which is why ApplyStream writes its own terminator after the call.
void BytesLEToWide(const uint8_t* bytes, WideChar* out, int unitLimit) {
  for (int i = 0; i < unitLimit; i++) {
    out[i] = static_cast<WideChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (out[i] == 0) break;
  }
}

int WideLength(const WideChar* text) {
  int n = 0;
  while (text[n] != 0) n++;
  return n;
}

void WideCopy(WideChar* dest, const WideChar* src) {
  while ((*dest++ = *src++) != 0) {
  }
}

void WideAppend(WideChar* dest, const WideChar* src) { WideCopy(dest + WideLength(dest), src); }

// When src has no terminator within limit units, dest is left without one.
void WideCopyMax(WideChar* dest, const WideChar* src, int limit) {
  for (int i = 0; i < limit; i++) {
    dest[i] = src[i];
    if (src[i] == 0) break;
  }
}

// The terminator is never compared, so looking for 0 returns null.
const WideChar* WideFind(const WideChar* text, WideChar unit) {
  for (; *text != 0; text++)
    if (*text == unit) return text;
  return nullptr;
}

const WideChar* WideFindLast(const WideChar* text, WideChar unit) {
  const WideChar* found = nullptr;
  for (; *text != 0; text++)
    if (*text == unit) found = text;
  return found;
}

const WideChar* WideFindAny(const WideChar* text, const WideChar* set) {
  for (; *text != 0; text++)
    if (WideFind(set, *text) != nullptr) return text;
  return nullptr;
}

uint32_t WideDecimal(const WideChar* text) {
  uint32_t value = 0;
  // Reads leading digits only: "42x" gives 42, and text not starting with a digit gives 0.
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

void Utf8ToWide(const char* text, WideChar* out, int room) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  // One unit is held back for the terminator.
  int free = room - 1;
  int n = 0;
  while (*p != 0) {
    uint8_t b = *p;
    uint32_t codePoint;
    int extra;
    if (b < 0x80) {
      codePoint = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      codePoint = b & 0x1Fu;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      codePoint = b & 0x0Fu;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      codePoint = b & 0x07u;
      extra = 3;
    } else {
      // Stray continuation bytes and bytes from 0xF8 up end the conversion here.
      break;
    }
    bool complete = true;
    for (int i = 1; i <= extra; i++) {
      // A terminator is no continuation byte, so this never reads past it.
      if ((p[i] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    if (!complete || codePoint > 0x10FFFF) break;
    // Code points above 0xFFFF take a surrogate pair, and a pair that does not fit ends the
    // conversion rather than being split. Example: F0 9F 98 80 gives 0x1F600, stored as 0xD83D
    // 0xDE00.
    int units = codePoint > 0xFFFF ? 2 : 1;
    if (free < units) break;
    if (units == 1) {
      out[n++] = static_cast<WideChar>(codePoint);
    } else {
      out[n++] = static_cast<WideChar>(0xD800 + ((codePoint - 0x10000) >> 10));
      out[n++] = static_cast<WideChar>(0xDC00 + (codePoint & 0x3FF));
    }
    free -= units;
    p += 1 + extra;
  }
  // With room 0 nothing at all is written.
  if (room > 0) out[n] = 0;
}
