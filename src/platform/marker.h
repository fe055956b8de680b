// The Bex marker, "Bex!" 0x1A 0x07 0x00, opens every archive; whatever
// precedes it (the program itself) is not part of the archive. The header
// reader looks for it, and so does the translation loader, which stops there.
#pragma once
#include <stdint.h>

constexpr int MarkerSize = 7;
// The module searches its own file for the marker, so the marker must not
// appear in the module, not even in its debug information: it is kept only
// masked, and unmasked with a mask read at run time, so the compiler cannot
// fold the plain bytes back in.
constexpr uint8_t MarkerMaskValue = 0xA5;
constexpr uint8_t MaskedMarkerBytes[MarkerSize] = {
    'B' ^ MarkerMaskValue, 'e' ^ MarkerMaskValue, 'x' ^ MarkerMaskValue, '!' ^ MarkerMaskValue,
    0x1A ^ MarkerMaskValue, 0x07 ^ MarkerMaskValue, 0x00 ^ MarkerMaskValue};

// The plain marker, made on the stack only while it is needed.
void UnmaskMarker(uint8_t* marker);
// Whether `bytes` starts with the first `count` (at most MarkerSize) marker bytes.
bool MatchesMarker(const uint8_t* bytes, int count);
