// Code-page conversions through the system: the active ANSI code page, which
// may be double-byte, and the OEM code page of archived names.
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
