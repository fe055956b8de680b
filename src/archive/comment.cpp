// Comment and service sub-block data: finds the "CMT" sub-block before the
// first file header, unpacks it through the archive's own pipe and turns
// UTF-16 text into the ANSI code page. Old comments inside the main header
// are recognised but never read: such an archive simply has no script.
#include "archive/comment.h"
#include <string.h>
#include "archive/archive_reader.h"
#include "unpack/packed_decoder.h"
#include "platform/charset.h"
#include "platform/errors.h"
#include "platform/memory.h"

namespace {
// Stored data cannot grow; compressed data beyond this ratio is a damaged
// size field, which must not turn into a gigabyte allocation.
constexpr uint64_t MaxUnpackRatio = 2048;
}

void ReadScript(const char* path, char** scriptText, int* scriptLength) {
  *scriptText = nullptr;
  *scriptLength = 0;
  // Clears the exit status first, so that any code recorded below, such as ExitCrcFailed, comes
  // from this read alone.
  ResetExitStatus();
  ArchiveReader archive;
  if (!archive.OpenAndVerify(path, nullptr)) return;
  ByteArray text;
  if (GetComment(archive, text)) {
    // One extra byte holds the terminator, which scriptLength does not count: a 5-byte comment
    // gives a 6-byte block and a length of 5. If allocation fails, both outputs keep their null/0
    // values.
    char* copy = static_cast<char*>(MemAllocUnchecked(text.count + 1));
    if (copy != nullptr) {
      memcpy(copy, text.data, text.count);
      copy[text.count] = 0;
      *scriptText = copy;
      *scriptLength = static_cast<int>(text.count);
    }
  }
}

bool GetComment(ArchiveReader& archive, ByteArray& text) {
  if (!archive.commentPresent) return false;
  PositionKeeper keep(archive);
  bool found = false;
  // An old-style comment follows the fixed 13-byte main header. Its header is fetched but `found`
  // stays false.
  if (archive.mainRecord.blockFlags & MainOldComment) {
    archive.MoveToChecked(archive.payloadOffset + MarkerSize + MainHeaderSize, OsFromBegin);
    archive.FetchHeader();
  } else {
    // The search starts after the main header's recorded size, so any extra main-header bytes are
    // skipped. The sum is computed in 64 bits.
    archive.MoveToChecked(static_cast<int64_t>(archive.payloadOffset) + MarkerSize + archive.mainRecord.headerBytes,
                          OsFromBegin);
    // An empty comment yields 0 from ReadCommentText, so it counts as not found.
    found = archive.FindServiceBlock(ServiceComment) != 0 && ReadCommentText(archive, text) != 0;
  }
  return found;
}

uint32_t ReadCommentText(ArchiveReader& archive, ByteArray& text) {
  bool utf16 = (archive.serviceRecord.hostAttributes & ServiceUtf16Text) != 0;
  if (!ReadServiceData(archive, &text, nullptr)) return 0;
  if (utf16) {
    // An odd trailing byte is dropped: 7 bytes give 3 units.
    size_t units = text.count / 2;
    WideChar* wide = static_cast<WideChar*>(MemAlloc((units + 1) * sizeof(WideChar)));
    size_t i = 0;
    for (; i < units; i++) {
      wide[i] = static_cast<WideChar>(text.data[2 * i] | text.data[2 * i + 1] << 8);
      // A zero unit ends the text early. Units after it stay unset, but they lie beyond that
      // terminator.
      if (wide[i] == 0) break;
    }
    wide[units] = 0;
    text.count = 0;
    // Each unit gets up to 4 ANSI bytes. For example, 3 units reserve 13 bytes, allow 12 for
    // conversion and force byte 12 to zero.
    text.Grow(4 * units + 1);
    WideToAnsi(wide, reinterpret_cast<char*>(text.data), static_cast<int>(4 * units));
    text.data[4 * units] = 0;
    // The count is taken up to the first NUL, so it drops any unused tail.
    text.count = strlen(reinterpret_cast<char*>(text.data));
    MemFree(wide);
  }
  return static_cast<uint32_t>(text.count);
}

bool ReadServiceData(ArchiveReader& archive, ByteArray* memory, DiskFile* file) {
  EntryRecord& sub = archive.serviceRecord;
  // The header's stored CRC-16 must match the check computed when it was read.
  if (archive.lastHeaderCheck != sub.blockCrc16) {
    RecordExitCode(ExitCrcFailed);
    return false;
  }
  if (sub.packMethod < MethodStored || sub.packMethod > MethodBest || sub.neededVersion > VersionLz36)
    return false;
  // An empty part that does not continue succeeds at once, and `memory` is left as it was.
  if (sub.packedLow == 0 && (sub.blockFlags & EntrySplitAfter) == 0) return true;
  bool stored = sub.packMethod == MethodStored;
  if (file == nullptr) {
    // Example: 10 compressed bytes allow at most 20480 unpacked; a claim of 30000 is refused. This
    // limit is skipped for file output and for split parts.
    uint64_t limit = stored ? sub.packedLow : static_cast<uint64_t>(sub.packedLow) * MaxUnpackRatio;
    if (sub.unpackedLow > limit && (sub.blockFlags & EntrySplitAfter) == 0) return false;
  }

  DataPipe& pipe = archive.servicePipe;
  pipe.Reset();
  if (file == nullptr && memory != nullptr) {
    memory->count = 0;
    memory->Grow(sub.unpackedLow);
    pipe.SetMemoryOutput(memory->data, sub.unpackedLow);
  }
  if (sub.blockFlags & EntryEncrypted) {
    // Without a password the read fails, and no exit code is recorded.
    if (archive.settings->archivePassword[0] == 0) return false;
    pipe.PrepareDecryption(sub.neededVersion, archive.settings->archivePassword,
                           (sub.blockFlags & EntryHasSalt) ? sub.entrySalt : nullptr,
                           sub.neededVersion >= VersionLz36);
  }
  pipe.packedLeft = sub.packedLow;
  pipe.reportProgress = false;
  pipe.SetEndpoints(&archive, file);
  pipe.volumeContinues = (sub.blockFlags & EntrySplitAfter) != 0;
  pipe.serviceHeader = &sub;
  if (stored) {
    pipe.CopyStored(sub.unpackedLow);
  } else {
    PackedDecoder* decoder = CreatePackedDecoder(&pipe);
    DecodePacked(decoder, sub.unpackedLow, sub.neededVersion, false);
    DestroyPackedDecoder(decoder);
  }
  // unpackedCrc is kept inverted, so its complement is compared. On a mismatch, partial memory
  // output is discarded.
  if (~pipe.unpackedCrc != sub.dataCrc32) {
    RecordExitCode(ExitCrcFailed);
    if (memory != nullptr) memory->Clear();
    return false;
  }
  return true;
}
