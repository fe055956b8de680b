// The archive comment (the installer script) and the data of service
// sub-blocks. Applying security data and streams to files is done elsewhere.
#pragma once
#include <stdint.h>
#include "platform/arrays.h"

class ArchiveReader;
class DiskFile;

// Reads the comment of the archive in `path` into a new heap block; both
// outputs stay null/0 when there is no usable comment.
void ReadScript(const char* path, char** scriptText, int* scriptLength);
bool GetComment(ArchiveReader& archive, ByteArray& text);
uint32_t ReadCommentText(ArchiveReader& archive, ByteArray& text);
// Unpacks the current sub-block into `memory` or, when given, into `file`.
bool ReadServiceData(ArchiveReader& archive, ByteArray* memory, DiskFile* file);
