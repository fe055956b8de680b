// Security descriptors ("ACL") and alternate data streams ("STM") stored
// after a file in the archive, applied to that file once it is written.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/base.h"

class ArchiveReader;
struct ExtractOptions;

// `archive` stands on the sub-block; `wide` is null when the file has no wide name.
void ApplyServiceSubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                          const WideChar* wide);
void ApplySecurity(ArchiveReader& archive, const char* name, const WideChar* wide);
void ApplyStream(ArchiveReader& archive, const char* name, const WideChar* wide);
// Asks for the restore privileges on its first call only, whatever came of it.
void RequestPrivileges();

// A stream name as stored: ':' and a name, optionally followed by ":$DATA".
// Anything that could make the path leave the file (separators, further
// colons) or name something else (empty names, control characters) is refused.
bool IsAcceptableStreamName(const WideChar* units, int count);
// Whether every part a self-relative security descriptor points at lies
// inside its `size` bytes, so the system never reads past the buffer.
bool DescriptorFitsBuffer(const uint8_t* descriptor, size_t size);

// Test seam: how often the privileges were really asked for.
extern int privilegeRequestCount;
