// Interim forms of the name, path and folder helpers that the extraction code
// needs, until the platform's own paths/wildcard/fsops additions land; they
// cover plain ASCII names and are removed then. No multi-byte handling here.
#pragma once
#include <stdint.h>
#include "platform/base.h"
#include "platform/fsops.h"

const char* SafeRelativeName(const char* name, char* output);
const WideChar* SafeRelativeName(const WideChar* name, WideChar* output);
bool IsAcceptableName(const char* name);
void ReplaceBadNameChars(char* name, bool strict);
void OemToAnsi(const char* source, char* output);
void AnsiToOem(const char* source, char* output);
bool HasExtension(const char* path, const char* extension);
int SameNameIgnoringCase(const char* a, const char* b);
const char* LastNamePart(const char* path);
bool MaskSelectsName(const char* mask, const char* name);
// Fills entryName's wide partner from a name field; may clear the Unicode flag.
void DecodeNameField(const uint8_t* field, int nameBytes, uint16_t* flags, char* entryName,
                     WideChar* entryNameWide);

enum FolderResult { FolderCreated = 0, FolderFailed = 1, FolderNoParent = 2 };
int CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes);
void CreateFolderChain(const char* narrow, const WideChar* wide, bool skipLast);
void ApplyFolderTimes(const char* path, const CalendarTime* modified, const CalendarTime* created,
                      const CalendarTime* accessed);

struct FoundEntry {
  char narrowPath[NameCapacity];
  WideChar widePath[NameCapacity];
  uint64_t size;
  uint32_t attributes;
  bool isFolder;
  char shortName[16];
};
bool LookUpEntry(const char* narrow, const WideChar* wide, FoundEntry* found);
bool MoveFileByName(const char* from, const char* to);
