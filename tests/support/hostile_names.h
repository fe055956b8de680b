// Test helper: a seeded generator of archived names built to escape the
// destination (separators of both kinds, parent steps, drives, server shares,
// device prefixes, dots and blanks, double-byte characters whose trail byte is
// the backslash), and the UTF-16 form such a name has on a double-byte system.
#pragma once
#include <stdint.h>
#include <string>

class HostileNames {
 public:
  explicit HostileNames(uint64_t seed) : state(seed | 1) {}

  std::string Next(bool doubleByte) {
    static const char* const pieces[] = {
        "\\", "/", "..", ".", "...", " ", "C:", "c:", "Z:", "\\\\?\\", "\\\\.\\", "\\\\srv\\share\\",
        "//srv/share/", "a", "name", "x.txt", ":", "..\\", "../", ". ", ".. ", "\\\\", "\xE4", "~",
        "\\??\\", "UNC\\", "\t", "?",
    };
    static const char* const doubleBytePieces[] = {"\x95\x5C", "\x81\x5C", "\x95\x2F", "\xE0\x2E", "\x95:"};
    constexpr int pieceCount = sizeof pieces / sizeof pieces[0];
    constexpr int doubleByteCount = sizeof doubleBytePieces / sizeof doubleBytePieces[0];
    std::string name;
    int length = 1 + static_cast<int>(Below(12));
    for (int i = 0; i < length; i++) {
      if (doubleByte && Below(4) == 0)
        name += doubleBytePieces[Below(doubleByteCount)];
      else
        name += pieces[Below(pieceCount)];
    }
    return name;
  }

  static bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

  // Single bytes keep their value; a double-byte pair becomes one unit outside
  // ASCII, as a double-byte code page's conversion would give.
  static std::u16string Widen(const std::string& narrow, bool doubleByte) {
    std::u16string wide;
    for (size_t i = 0; i < narrow.size(); i++) {
      unsigned char b = static_cast<unsigned char>(narrow[i]);
      if (doubleByte && IsLead(b) && i + 1 < narrow.size()) {
        wide += static_cast<char16_t>(0x4E00 + ((b - 0x81) << 8) + static_cast<unsigned char>(narrow[i + 1]));
        i++;
      } else {
        wide += static_cast<char16_t>(b);
      }
    }
    return wide;
  }

 private:
  uint64_t Below(uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % n;
  }
  uint64_t state;
};
