// Where extracted entries land: output files under the overwrite policy, the
// protection of unrelated files behind an 8.3 alias, folders, and the times
// and attributes of finished files. Prompts themselves live in the UI.
#pragma once
#include <stdint.h>
#include "platform/base.h"

class DiskFile;
struct EntryRecord;
struct ExtractOptions;

// `name` is a 1024-byte buffer that a rename answer changes; `wide` may be
// emptied then. Without a DiskFile an existing file is deleted instead.
bool OpenOutputFile(ExtractOptions& options, DiskFile* file, char* name, uint32_t dosStamp,
                    int64_t unpackedSize, bool* skipped, int overwriteMode, WideChar* wide);
bool ResolveShortNameClash(const char* name, const WideChar* wide);
bool CreateOutputFolder(const char* name, const WideChar* wide, uint32_t attributes,
                        ExtractOptions& options);
void FinishOutputFile(DiskFile& file, const EntryRecord& entry, const ExtractOptions& options);
// Names the system would take for a device rather than a file (Windows: 'con',
// 'nul.txt', ...); such entries are refused like any other uncreatable name.
bool SystemReservesName(const char* name, const WideChar* wide);
// Renames a file by narrow names (MoveFileA on Windows).
bool RenameFile(const char* from, const char* to);
