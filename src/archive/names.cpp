// Turning a file header's name field into its OEM name and UTF-16 name. The
// field is untrusted: every read is bounded by the field, and decoding stops
// quietly at malformed input. Nothing here checks whether a name is safe.
#include "archive/names.h"
#include <string.h>
#include "platform/charset.h"

namespace {
constexpr uint32_t UnicodeNameFlag = 0x0200;

uint8_t ByteAt(const uint8_t* bytes, uint32_t size, uint32_t index) {
  return index < size ? bytes[index] : 0;
}
}  // namespace

void DecodeCompactName(NameDecoderState& state, const uint8_t* field, uint32_t fieldBytes,
                       const uint8_t* encoded, uint32_t encodedSize, int room, WideChar* out) {
  if (room <= 0) return;
  uint32_t high = static_cast<uint32_t>(ByteAt(encoded, encodedSize, 0)) << 8;
  uint32_t in = 1;
  int outPos = 0;
  while (in < encodedSize && outPos < room) {
    if (state.flagBits == 0) {
      state.flagByte = ByteAt(encoded, encodedSize, in++);
      state.flagBits = 8;
    }
    switch (state.flagByte >> 6) {
      case 0:
        out[outPos++] = static_cast<WideChar>(ByteAt(encoded, encodedSize, in++));
        break;
      case 1:
        out[outPos++] = static_cast<WideChar>(high + ByteAt(encoded, encodedSize, in++));
        break;
      case 2:
        out[outPos++] = static_cast<WideChar>(ByteAt(encoded, encodedSize, in) +
                                              (ByteAt(encoded, encodedSize, in + 1) << 8));
        in += 2;
        break;
      default: {
        uint32_t length = ByteAt(encoded, encodedSize, in++);
        if (length & 0x80) {
          uint32_t correction = ByteAt(encoded, encodedSize, in++);
          for (uint32_t i = 0; i < (length & 0x7F) + 2 && outPos < room; i++, outPos++) {
            uint32_t shared = ByteAt(field, fieldBytes, static_cast<uint32_t>(outPos));
            out[outPos] = static_cast<WideChar>(high + ((shared + correction) & 0xFF));
          }
        } else {
          for (uint32_t i = 0; i < length + 2 && outPos < room; i++, outPos++)
            out[outPos] = static_cast<WideChar>(ByteAt(field, fieldBytes, static_cast<uint32_t>(outPos)));
        }
        break;
      }
    }
    state.flagByte = static_cast<uint8_t>(state.flagByte << 2);
    state.flagBits -= 2;
  }
  if (outPos >= room) outPos = room - 1;
  out[outPos] = 0;
}

uint32_t DecodeNameField(const uint8_t* field, uint32_t nameBytes, uint32_t blockFlags,
                         char* entryName, WideChar* entryNameWide) {
  uint32_t oemLength = 0;
  while (oemLength < nameBytes && field[oemLength] != 0) oemLength++;
  uint32_t kept = oemLength < NameCapacity - 1 ? oemLength : NameCapacity - 1;
  memcpy(entryName, field, kept);
  entryName[kept] = 0;
  entryNameWide[0] = 0;
  if ((blockFlags & UnicodeNameFlag) == 0) return blockFlags;

  if (oemLength == nameBytes) {
    // The whole field is UTF-8; its text is bounded by the field, not by a terminator.
    char utf8[4 * NameCapacity];
    uint32_t length = nameBytes < sizeof utf8 - 1 ? nameBytes : static_cast<uint32_t>(sizeof utf8 - 1);
    memcpy(utf8, field, length);
    utf8[length] = 0;
    // Both layouts keep up to 1023 units, so a long name is cut at the same place.
    Utf8ToWide(utf8, entryNameWide, NameCapacity);
    WideToAnsi(entryNameWide, entryName, NameCapacity);
    AnsiToOem(entryName, entryName);
  } else {
    NameDecoderState state;
    DecodeCompactName(state, field, nameBytes, field + oemLength + 1, nameBytes - oemLength - 1,
                      NameCapacity, entryNameWide);
  }
  if (entryNameWide[0] == 0) blockFlags &= ~UnicodeNameFlag;
  return blockFlags;
}
