// Test helper: runs a test body with a Shift-JIS-like lead-byte table in place
// of the system's, so double-byte walking is tested on every system. Only the
// walking changes; the code-page conversions stay those of the system.
#pragma once
#include "platform/charset.h"

class DoubleByteCodePage {
 public:
  DoubleByteCodePage() : saved(leadByteTable) {
    for (int b = 0; b < 256; b++) leadByteTable.isLead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    leadByteTable.multiByteCodePage = true;
  }
  ~DoubleByteCodePage() { leadByteTable = saved; }
  DoubleByteCodePage(const DoubleByteCodePage&) = delete;
  DoubleByteCodePage& operator=(const DoubleByteCodePage&) = delete;

 private:
  LeadByteTable saved;
};

// "表" in Shift-JIS: its trail byte is the code of the backslash.
#define SJIS_TABLE_CHAR "\x95\x5C"
