/*
 * Builds the plain marker by XORing each masked byte with the mask read at run time, and compares
 * bytes against a prefix of it, rebuilding it on every call.
 */
#include "platform/marker.h"
#include <string.h>

namespace {
volatile uint8_t markerMask = MarkerMaskValue;
}

void UnmaskMarker(uint8_t* marker) {
  uint8_t mask = markerMask;
  for (int i = 0; i < MarkerSize; i++) marker[i] = static_cast<uint8_t>(MaskedMarkerBytes[i] ^ mask);
}

bool MatchesMarker(const uint8_t* bytes, int count) {
  uint8_t marker[MarkerSize];
  UnmaskMarker(marker);
  return memcmp(bytes, marker, static_cast<size_t>(count)) == 0;
}
