// The system half of folder scans, shared by the lookup and scan code in
// fsops.cpp: one entry as the system reports it, before paths are built.
// Only fsops*.cpp include this.
#pragma once
#include "platform/base.h"

struct SystemEntry {
  WideChar wideName[NameCapacity];  // filled by wide searches
  char narrowName[NameCapacity];    // filled by ANSI searches
  char shortName[32];               // ANSI; empty when the system has no 8.3 alias
  uint64_t size;
  uint32_t attributes;
  FileTimeUtc created, accessed, modified;
};

// Null when nothing matches; `useWide` picks the pattern and the name field used.
void* SystemFindFirst(const char* narrowPattern, const WideChar* widePattern, bool useWide,
                      SystemEntry& entry);
bool SystemFindNext(void* search, bool useWide, SystemEntry& entry);
void SystemFindClose(void* search);
