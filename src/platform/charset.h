// Conversions between the ANSI and OEM code pages, UTF-16 and the little-endian
// UTF-16 bytes of archives, plus double-byte-safe walking of narrow text.
#pragma once
#include "platform/base.h"

struct LeadByteTable {
  bool isLead[256];
  bool multiByteCodePage;
};
extern LeadByteTable leadByteTable;

void BuildLeadByteTable();
const char* NextChar(const char* p);
char* NextChar(char* p);
const char* FindCharMb(const char* text, int value);        // null when absent
const char* FindLastCharMb(const char* text, int value);    // null when absent
bool AnsiToWide(const char* text, WideChar* out, int outUnits);
bool WideToAnsi(const WideChar* text, char* out, int outBytes);
void WideToBytesLE(const WideChar* text, uint8_t* out, int unitLimit);
void BytesLEToWide(const uint8_t* bytes, WideChar* out, int unitLimit);
uint8_t UpperOemChar(uint8_t c);
int WideLength(const WideChar* text);
void WideCopy(WideChar* dest, const WideChar* src);
void WideAppend(WideChar* dest, const WideChar* src);
void WideCopyMax(WideChar* dest, const WideChar* src, int limit);
const WideChar* WideFind(const WideChar* text, WideChar unit);
const WideChar* WideFindLast(const WideChar* text, WideChar unit);
const WideChar* WideFindAny(const WideChar* text, const WideChar* set);
uint32_t WideDecimal(const WideChar* text);
