// Code-page conversions through the system: the active ANSI code page, which
// may be double-byte, the OEM code page of archived names, and the case and
// sort rules of the user locale.
#include <windows.h>
#include "platform/charset.h"

void BuildLeadByteTable() {
  CPINFO info;
  leadByteTable.multiByteCodePage = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int b = 0; b < 256; b++) leadByteTable.isLead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
}

bool AnsiToWide(const char* text, WideChar* out, int outUnits) {
  if (outUnits > 0) out[0] = 0;
  bool ok = MultiByteToWideChar(CP_ACP, 0, text, -1, out, outUnits) != 0;
  if (!ok && outUnits > 0) out[outUnits - 1] = 0;
  return ok;
}

bool WideToAnsi(const WideChar* text, char* out, int outBytes) {
  if (outBytes > 0) out[0] = 0;
  bool ok = WideCharToMultiByte(CP_ACP, 0, text, -1, out, outBytes, nullptr, nullptr) != 0;
  if (!ok && outBytes > 0) out[outBytes - 1] = 0;
  return ok;
}

void OemToAnsi(const char* text, char* out) { OemToCharA(text, out); }

void AnsiToOem(const char* text, char* out) { CharToOemA(text, out); }

const char* OemToAnsiScratch(const char* text) {
  static char scratch[NameCapacity];
  DWORD length = static_cast<DWORD>(lstrlenA(text));
  if (length > NameCapacity - 1) length = NameCapacity - 1;
  OemToCharBuffA(text, scratch, length);
  scratch[length] = 0;
  return scratch;
}

uint8_t UpperAnsiChar(uint8_t c) {
  // CharUpperA takes a single character in the low word of the pointer argument.
  return static_cast<uint8_t>(reinterpret_cast<UINT_PTR>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(c)))));
}

uint8_t UpperOemChar(uint8_t c) {
  char ch = static_cast<char>(c);
  OemToCharBuffA(&ch, &ch, 1);
  ch = static_cast<char>(UpperAnsiChar(static_cast<uint8_t>(ch)));
  CharToOemBuffA(&ch, &ch, 1);
  return static_cast<uint8_t>(ch);
}

int CompareAnsiIgnoringCase(const char* a, int aLength, const char* b, int bLength) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength, b, bLength) - 2;
}
