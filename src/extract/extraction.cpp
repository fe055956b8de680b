// The extraction driver. One job (pipe + decoder) serves every entry of a
// run, so solid archives decode on across entries, including the ones that
// are only decoded to keep the stream going. Names are reduced to paths
// inside the current folder before anything is created.
#include "extract/extraction.h"
#include <string.h>
#include "archive/archive_reader.h"
#include "platform/fsops.h"
#include "platform/paths.h"
#include "platform/wildcard.h"
#include "extract/output_files.h"
#include "archive/volumes.h"
#include "extract/service_blocks.h"
#include "archive/prompts.h"
#include "unpack/packed_decoder.h"
#include "platform/charset.h"
#include "platform/errors.h"
#include "ui/message_log.h"
#include "platform/messages.h"

namespace {
// Mask matching as the driver uses it: folder-aware, case-insensitive.
constexpr int MatchWithFolders = 4;
// A reservation is made only when the sizes look sound: unpacked data beyond
// this multiple of the packed size, or a large size in an archive shorter
// than its own packed data, is a damaged header.
constexpr int64_t MaxReserveRatio = 2048;
constexpr int64_t LargeReserve = 100000000;

bool MatchesAny(NameList& masks, const char* name) {
  char reduced[NameCapacity];
  SafeRelativeName(name, reduced);
  masks.Rewind();
  const char* mask;
  const WideChar* wide;
  while (masks.Next(&mask, &wide)) {
    char reducedMask[NameCapacity];
    SafeRelativeName(mask, reducedMask);
    if (MaskSelectsName(reducedMask, reduced)) return true;
  }
  return false;
}

// A name that fills its buffer may have been cut short, and a cut name is
// some other entry's: such an entry is never extracted.
bool NameFillsBuffer(const EntryRecord& e) {
  return strlen(e.entryName) >= NameCapacity - 1 || WideLength(e.entryNameWide) >= NameCapacity - 1;
}

void WipePassword(char* password, size_t size) {
  volatile char* p = password;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

// One file or folder header; the body of HandleHeader for kind 0x74.
bool HandleEntry(ExtractionJob& job, ExtractOptions& options, ArchiveReader& archive) {
  EntryRecord& e = archive.entryRecord;
  job.lastEntryDone = false;
  if (job.stopBeforeNextEntry) return false;

  OemToAnsi(e.entryName, e.entryName);
  char display[NameCapacity];
  WideChar displayWide[NameCapacity];
  strcpy(display, e.entryName);
  displayWide[0] = 0;
  bool exact = false;
  bool selected = SelectEntry(options, e, &exact, MatchWithFolders) != 0;
  bool unicode = (e.blockFlags & EntryUnicodeName) != 0;
  if (unicode) {
    SafeRelativeName(e.entryNameWide, displayWide);
    char converted[NameCapacity];
    if (WideToAnsi(displayWide, converted, NameCapacity) && IsAcceptableName(converted))
      strcpy(display, converted);
  }
  char reduced[NameCapacity];
  SafeRelativeName(display, reduced);
  strcpy(display, reduced);

  // A label has no data of its own; moving past the block keeps the walk in
  // step even when a damaged one claims some.
  if (archive.EntryIsLabel()) {
    archive.SkipToNextBlock();
    return true;
  }
  if (NameFillsBuffer(e)) {
    ReportCannotCreate(display);
    RecordExitCode(ExitWarning);
  }
  if (e.blockFlags & EntryVersionSuffix) selected = false;
  archive.FixForeignAttributes();
  job.pipe.volumeContinues = (e.blockFlags & EntrySplitAfter) != 0;
  job.pipe.volumeSwitchFailed = false;
  archive.MoveToChecked(archive.nextBlockStart - e.packedTotal, OsFromBegin);

  bool test = false, skipDecode = false, proceed = false;
  if (!selected) skipDecode = archive.solidArchive;
  if (selected || skipDecode) {
    if (!ReportEntry(display, skipDecode)) return false;
    bool encrypted = (e.blockFlags & EntryEncrypted) != 0;
    if (encrypted && job.filePassword[0] == 0 && !AskForPassword(1, display, job.filePassword)) {
      LogErrorLine(nullptr);
      LogErrorLine(LoadMessage(MsgWrongPassword), display);
      job.passwordRefused = true;
      return false;
    }
    strcpy(job.outName, display);
    if (unicode)
      WideCopy(job.outNameWide, displayWide);
    else
      job.outNameWide[0] = 0;
    proceed = !skipDecode && (e.blockFlags & EntrySplitBefore) == 0;
    if (e.neededVersion != VersionLz29 && e.neededVersion != VersionLz36 && e.packMethod != MethodStored) {
      LogFailureLine(LoadMessage(MsgUnknownMethod), display);
      proceed = false;
      RecordExitCode(ExitWarning);
    }

    DiskFile out;
    if (archive.EntryIsFolder()) {
      archive.SkipToNextBlock();
      if (!proceed || skipDecode) return true;
      job.filesDone++;
      if (CreateOutputFolder(job.outName, job.outNameWide, e.hostAttributes, options)) {
        job.lastEntryDone = true;
        ApplyFolderTimes(job.outName, options.restoreModTime ? &e.modifiedAt : nullptr,
                         options.restoreCreateTime ? &e.createdAt : nullptr,
                         options.restoreAccessTime ? &e.accessedAt : nullptr, job.outNameWide);
      }
      return true;
    }

    if (proceed) {
      bool skipped = false;
      if (!OpenOutputFile(options, &out, job.outName, e.dosStamp, e.unpackedTotal, &skipped,
                          options.overwriteMode, job.outNameWide)) {
        proceed = false;
        if (!skipped) {
          ReportCannotCreate(job.outName);
          RecordExitCode(ExitCreateFailed);
          if (!IsAcceptableName(job.outName)) {
            ReplaceBadNameChars(job.outName, true);
            job.outNameWide[0] = 0;
            if (OpenOutputFile(options, &out, job.outName, e.dosStamp, e.unpackedTotal, &skipped,
                               options.overwriteMode, nullptr))
              proceed = true;
            else
              ReportCannotCreate(job.outName);
          }
        }
      }
    }
    // In a solid archive the entry must still be decoded to keep the stream
    // going, even though nothing is written.
    if (!proceed && archive.solidArchive) skipDecode = test = proceed = true;

    if (proceed) {
      DataPipe& pipe = job.pipe;
      if (!skipDecode) {
        if (!test && out.IsCharOrPipe()) FailWrite(job.outName);
        job.filesDone++;
      }
      pipe.packedRead = 0;
      pipe.unpackedWritten = 0;
      pipe.unpackedCrc = 0xFFFFFFFFu;
      pipe.partCrc = 0xFFFFFFFFu;
      pipe.PrepareDecryption(encrypted ? e.neededVersion : 0, job.filePassword,
                             (e.blockFlags & EntryHasSalt) ? e.entrySalt : nullptr,
                             e.neededVersion >= VersionLz36);
      pipe.packedLeft = e.packedTotal;
      pipe.SetEndpoints(&archive, &out);
      pipe.testOnly = test;
      pipe.skipCrc = skipDecode;
      if (!test && !archive.damagedHeaderSeen && e.unpackedTotal / MaxReserveRatio < e.packedTotal &&
          (e.unpackedTotal < LargeReserve || archive.TotalLength() > e.packedTotal))
        out.ReserveLength(e.unpackedTotal);
      out.deletable = true;
      if ((e.blockFlags & EntrySplitBefore) == 0) {
        if (e.packMethod == MethodStored)
          pipe.CopyStored(e.unpackedTotal);
        else
          DecodePacked(job.decoder, e.unpackedTotal, e.neededVersion, (e.blockFlags & EntrySolid) != 0);
      }
      if (archive.IsOpen()) archive.SkipToNextBlock();
      // A file whose next volume was declined is incomplete, not damaged: it
      // is dropped with the message of the switch and a warning.
      bool crcFailed = pipe.volumeSwitchFailed;
      if (crcFailed) RecordExitCode(ExitWarning);
      if (!skipDecode && !crcFailed && ~e.dataCrc32 != pipe.unpackedCrc) {
        LogFailureLine(LoadMessage(encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed), display);
        crcFailed = true;
        RecordExitCode(ExitCrcFailed);
      }
      if (!test && !crcFailed) {
        FinishOutputFile(out, e, options);
        job.lastEntryDone = true;
      }
    }
  }  // an unfinished output file is deleted here
  if (job.pipe.volumeSwitchFailed || !archive.IsOpen()) return false;
  if (!proceed) archive.SkipToNextBlock();
  return true;
}
}  // namespace

int SelectEntry(ExtractOptions& options, const EntryRecord& entry, bool* exact, int) {
  *exact = false;
  if (NameFillsBuffer(entry)) return 0;
  if (options.excludeMasks.Count() > 0 && MatchesAny(options.excludeMasks, entry.entryName)) return 0;
  if (options.onlyMasks.Count() > 0 && !MatchesAny(options.onlyMasks, entry.entryName)) return 0;
  options.fileMasks.Rewind();
  const char* mask;
  const WideChar* wide;
  for (int number = 1; options.fileMasks.Next(&mask, &wide); number++) {
    if (MaskSelectsName(mask, entry.entryName)) {
      *exact = SameNameIgnoringCase(mask, entry.entryName) == 0;
      return number;
    }
  }
  return 0;
}

bool HandleHeader(ExtractionJob& job, ExtractOptions& options, ArchiveReader& archive, int headerSize) {
  if (headerSize == 0) {
    if (!job.pipe.volumeContinues) return false;
    if (!SwitchToNextVolume(archive, nullptr, options.CommandLetter())) {
      RecordExitCode(ExitWarning);
      return false;
    }
    job.stopBeforeNextEntry = false;
  }
  switch (archive.lastKind) {
    case BlockFile:
      return HandleEntry(job, options, archive);
    case BlockAuthenticity:
    case BlockSignature:
      job.stopBeforeNextEntry = true;
      break;
    case BlockService:
      // Sub-block data is seldom read, so a size running past the end of the
      // file is reported here, as a file's is by its failing checksum.
      if (archive.nextBlockStart > archive.TotalLength()) {
        LogFailureLine(LoadMessage(MsgFileHeaderCorrupt), archive.serviceRecord.entryName);
        RecordExitCode(ExitCrcFailed);
      }
      if (strcmp(archive.serviceRecord.entryName, ServiceAuthenticity) == 0) job.stopBeforeNextEntry = true;
      if (job.lastEntryDone)
        ApplyServiceSubBlock(options, archive, job.outName, job.outNameWide[0] != 0 ? job.outNameWide : nullptr);
      break;
    case BlockEnd:
      if ((archive.endRecord.blockFlags & EndNextVolume) == 0) return false;
      if (!SwitchToNextVolume(archive, nullptr, options.CommandLetter())) {
        RecordExitCode(ExitWarning);
        return false;
      }
      job.stopBeforeNextEntry = false;
      archive.MoveToChecked(archive.blockStart, OsFromBegin);
      return true;
    default:
      break;
  }
  archive.SkipToNextBlock();
  return true;
}

bool ProcessOneArchive(ExtractionJob& job, ExtractOptions& options) {
  ArchiveReader archive(&options);
  if (!archive.OpenExistingOrLog(job.archiveName, job.archiveNameWide)) {
    RecordExitCode(ExitOpenFailed);
    return false;
  }
  if (!archive.LocateAndCheck(true)) {
    if (HasExtension(job.archiveName, "bex")) RecordExitCode(ExitWarning);
    return false;
  }
  if (!archive.IsOpen()) return false;
  job.pipe.progressTotal = archive.TotalLength();
  if (options.archivePassword[0] != 0) strcpy(job.filePassword, options.archivePassword);
  job.pipe.volumeContinues = false;
  job.lastEntryDone = false;
  job.stopBeforeNextEntry = false;
  job.pipe.commandLetter = options.CommandLetter();
  while (HandleHeader(job, options, archive, archive.FetchHeader())) {
  }
  return false;
}

void ProcessArchives(ExtractionJob& job, ExtractOptions& options) {
  options.archiveNames.Rewind();
  const char* narrow;
  const WideChar* wide;
  while (options.archiveNames.Next(&narrow, &wide)) {
    strncpy(job.archiveName, narrow, NameCapacity - 1);
    WideCopyMax(job.archiveNameWide, wide, NameCapacity - 1);
    job.archiveNameWide[NameCapacity - 1] = 0;
    char savedPassword[sizeof options.archivePassword];
    memcpy(savedPassword, options.archivePassword, sizeof savedPassword);
    ProcessOneArchive(job, options);
    memcpy(options.archivePassword, savedPassword, sizeof savedPassword);
    WipePassword(savedPassword, sizeof savedPassword);
  }
  if (job.filesDone == 0) {
    // This case has a message id but no text: nothing is logged.
    if (!job.passwordRefused) LogFailureLine(LoadMessage(MsgNoEntryExtracted));
    RecordExitCode(ExitWarning);
  }
}

void RunExtraction(const char* path) {
  ResetExitStatus();
  ExtractOptions options;
  options.commandText = "X";
  options.fileMasks.Add("*");
  options.archiveNames.Add(path);
  options.restoreSecurity = true;
  ExtractionJob job;
  job.pipe.Reset();
  job.decoder = CreatePackedDecoder(&job.pipe);
  ProcessArchives(job, options);
  DestroyPackedDecoder(job.decoder);
  WipePassword(job.filePassword, sizeof job.filePassword);
}
