// Single-character conversions of the native build's code pages (cp1252 ANSI,
// cp437 OEM); -1 when the code page has no byte for the unit.
#pragma once
#include <stdint.h>

uint16_t AnsiUnitOf(uint8_t b);
int AnsiByteOf(uint32_t unit);
uint16_t OemUnitOf(uint8_t b);
int OemByteOf(uint32_t unit);
