// Decoding the name field of a file header into the OEM name and the UTF-16
// name: plain OEM, UTF-8, or OEM followed by the compact UTF-16 encoding.
// Making the names safe for the disk is left to SafeRelativeName (platform/paths.h).
#pragma once
#include "platform/charset.h"  // Utf8ToWide, the decoder of UTF-8 name fields

struct NameDecoderState {
  uint8_t flagByte = 0;  // operation codes not yet used, highest two bits next
  int flagBits = 0;      // bits of flagByte still to use
};

// `field` holds `nameBytes` bytes. Fills `entryName` (NameCapacity bytes, OEM
// code page) and `entryNameWide` (NameCapacity units; empty without a Unicode
// form) and returns `blockFlags`, with 0x0200 cleared when the Unicode form
// turned out empty.
uint32_t DecodeNameField(const uint8_t* field, uint32_t nameBytes, uint32_t blockFlags,
                         char* entryName, WideChar* entryNameWide);
// The compact encoding: `field`/`fieldBytes` is the whole name field whose OEM
// bytes the encoding refers to; bytes beyond either buffer read as zero.
// Writes at most `room` units including the terminator.
void DecodeCompactName(NameDecoderState& state, const uint8_t* field, uint32_t fieldBytes,
                       const uint8_t* encoded, uint32_t encodedSize, int room, WideChar* out);
