// Conversions between the ANSI and OEM code pages, UTF-16, the little-endian
// UTF-16 bytes of archives and the UTF-8 of archived names; double-byte-safe
// walking of narrow text; the case and sort rules of the ANSI code page.
// No UTF-8 encoder: the system never writes UTF-8 names.
#pragma once
#include "platform/base.h"

struct LeadByteTable {
  bool isLead[256];
  bool multiByteCodePage;
};
// Built once at start-up; tests may swap in a double-byte table and restore it.
extern LeadByteTable leadByteTable;

void BuildLeadByteTable();
const char* NextChar(const char* p);
char* NextChar(char* p);
const char* FindCharMb(const char* text, int value);        // null when absent
const char* FindLastCharMb(const char* text, int value);    // null when absent
char* FindCharMb(char* text, int value);
char* FindLastCharMb(char* text, int value);
bool AnsiToWide(const char* text, WideChar* out, int outUnits);
bool WideToAnsi(const WideChar* text, char* out, int outBytes);
void WideToBytesLE(const WideChar* text, uint8_t* out, int unitLimit);
void BytesLEToWide(const uint8_t* bytes, WideChar* out, int unitLimit);
// `room` units including the terminator; stops at the first malformed
// sequence and keeps what came before it (no replacement characters).
void Utf8ToWide(const char* text, WideChar* out, int room);

// <windows.h> maps these names onto OemToCharA/CharToOemA, which do the same;
// ours must win where both are in sight.
#undef OemToAnsi
#undef AnsiToOem
// OEM <-> ANSI as the system's OemToChar/CharToOem do it: characters the other
// code page lacks become a look-alike or '?'. `out` may be `text` itself and
// must hold as many bytes as `text` including its terminator.
void OemToAnsi(const char* text, char* out);
void AnsiToOem(const char* text, char* out);
// OemToAnsi into one process-wide 1024-byte buffer, overwritten by the next call.
const char* OemToAnsiScratch(const char* text);
uint8_t UpperOemChar(uint8_t c);
// CharUpperA on one character of the ANSI code page.
uint8_t UpperAnsiChar(uint8_t c);
// CompareStringA(user locale, NORM_IGNORECASE | SORT_STRINGSORT) minus 2:
// 0 equal, negative less, positive greater. A length of -1 means "up to the
// terminator".
int CompareAnsiIgnoringCase(const char* a, int aLength, const char* b, int bLength);

int WideLength(const WideChar* text);
void WideCopy(WideChar* dest, const WideChar* src);
void WideAppend(WideChar* dest, const WideChar* src);
void WideCopyMax(WideChar* dest, const WideChar* src, int limit);
const WideChar* WideFind(const WideChar* text, WideChar unit);
const WideChar* WideFindLast(const WideChar* text, WideChar unit);
const WideChar* WideFindAny(const WideChar* text, const WideChar* set);
uint32_t WideDecimal(const WideChar* text);
