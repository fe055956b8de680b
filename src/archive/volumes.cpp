// Volume naming and the volume switch. Digits and dots are never trail bytes
// of a double-byte character in the ANSI code pages, so the name is scanned
// byte by byte for them.
#include "archive/volumes.h"
#include <stdarg.h>
#include <string.h>
#include "archive/prompts.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void FormatLine(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  OsFormat(out, size, format, args);
  va_end(args);
}

bool NextNewSchemeName(char* name) {
  char* part = LastNamePart(name);
  char* p = FindVolumeNumber(name);
  if (!IsDigit(*p)) return false;
  while (++*p > '9') {
    *p = '0';
    if (p == part || !IsDigit(p[-1])) {
      size_t length = strlen(name);
      if (length + 1 >= static_cast<size_t>(NameCapacity)) return false;
      memmove(p + 1, p, length - static_cast<size_t>(p - name) + 1);
      *p = '1';
      return true;
    }
    p--;
  }
  return true;
}

// name.bex, name.b00 ... name.b99, name.c00 ... name.z99; an extension that
// starts with a digit goes on with A00 after 999.
bool NextOldSchemeName(char* name, char* extension) {  // extension: just after the dot
  if (!IsDigit(extension[1]) || !IsDigit(extension[2])) {
    if (extension + 3 - name >= NameCapacity) return false;
    strcpy(extension + 1, "00");
    return true;
  }
  char* p = extension + 2;
  while (++*p == '9' + 1) {
    if (p == extension) {
      *p = 'A';
      return true;
    }
    *p-- = '0';
  }
  return p != extension || IsLetter(*p) || IsDigit(*p);
}

// The volume just opened must be a later volume of a set and, when an
// entry's data goes on, must begin with that entry's continuation. Leaves
// the archive on the header that follows the main header (or on the
// continuation).
bool ContinuesSet(ArchiveReader& archive, int kind, bool splitAfter, const char* continued) {
  uint16_t flags = archive.mainRecord.blockFlags;
  if ((flags & MainVolume) == 0 || (flags & MainFirstVolume) != 0) return false;
  if (!splitAfter) return archive.FetchHeader() != 0;
  if (archive.FindBlockOfKind(kind) == 0) return false;
  const EntryRecord& record = kind == BlockService ? archive.serviceRecord : archive.entryRecord;
  if ((record.blockFlags & EntrySplitBefore) == 0) return false;
  char name[NameCapacity];
  strcpy(name, record.entryName);
  // The driver shows file names in the ANSI code page and converts them in place.
  if (kind == BlockFile) OemToAnsi(name, name);
  return strcmp(name, continued) == 0;
}

bool OpenVolume(ArchiveReader& archive, const char* name, int kind, bool splitAfter, const char* continued) {
  if (!archive.OpenExisting(name, nullptr)) return false;
  archive.RequireArchive(true);
  if (ContinuesSet(archive, kind, splitAfter, continued)) return true;
  LogFailureLine(LoadMessage(MsgNotNextVolume), LastNamePart(name));
  archive.CloseFile();
  return false;
}
}  // namespace

char* FindVolumeNumber(char* name) {
  char* part = LastNamePart(name);
  char* p = part + strlen(part);
  while (p > part && !IsDigit(p[-1])) p--;
  if (p == part) return part;
  char* lastDigit = p - 1;
  char* q = lastDigit;
  while (q > part && IsDigit(q[-1])) q--;
  // A digit met before any dot belongs to an earlier group of digits, which
  // is the number only when it lies after the first dot of the name part.
  char* firstDot = strchr(part, '.');
  while (q > part) {
    --q;
    if (*q == '.') return lastDigit;
    if (IsDigit(*q)) return firstDot != nullptr && q > firstDot ? q : lastDigit;
  }
  return lastDigit;
}

bool NextVolumeName(char* name, bool oldScheme) {
  char* extension = ExtensionOf(name);
  if (extension == nullptr) {
    size_t length = strlen(name);
    if (length + 4 >= static_cast<size_t>(NameCapacity)) return false;
    extension = name + length;
    strcpy(extension, ".bex");
  } else if (extension[1] == 0 || SameNameIgnoringCase(extension + 1, "exe") == 0 ||
             SameNameIgnoringCase(extension + 1, "sfx") == 0) {
    if (extension + 4 - name >= NameCapacity) return false;
    strcpy(extension + 1, "bex");
  }
  return oldScheme ? NextOldSchemeName(name, extension + 1) : NextNewSchemeName(name);
}

bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter) {
  int kind = archive.lastKind;
  const EntryRecord& record = kind == BlockService ? archive.serviceRecord : archive.entryRecord;
  bool splitAfter = (kind == BlockFile || kind == BlockService) && (record.blockFlags & EntrySplitAfter) != 0;
  // For a part that goes on, the header's CRC field holds the CRC-32 of the
  // packed bytes in this volume.
  if (pipe != nullptr && splitAfter && record.neededVersion >= 20 && record.dataCrc32 != 0xFFFFFFFFu &&
      ~record.dataCrc32 != pipe->partCrc)
    LogFailureLine(LoadMessage(MsgPackedCrcFailed), record.entryName);

  char continued[NameCapacity], previous[NameCapacity], next[NameCapacity], alternative[NameCapacity];
  WideChar previousWide[NameCapacity];
  strcpy(continued, record.entryName);
  strcpy(previous, archive.narrowPath);
  WideCopy(previousWide, archive.widePath);
  int64_t position = archive.CurrentPosition();
  archive.CloseFile();

  bool oldScheme = (archive.mainRecord.blockFlags & MainNewNumbering) == 0;
  strcpy(next, previous);
  strcpy(alternative, previous);
  bool named = NextVolumeName(next, oldScheme);
  bool alternativeNamed = !oldScheme && NextVolumeName(alternative, true);
  if (!named && alternativeNamed) {
    strcpy(next, alternative);
    named = true;
    alternativeNamed = false;
  }
  bool opened = false;
  if (!named) {
    LogFailureLine(LoadMessage(MsgNoVolumeName), LastNamePart(previous));
  } else {
    for (bool first = true; !opened; first = false) {
      opened = OpenVolume(archive, next, kind, splitAfter, continued) ||
               (first && alternativeNamed && OpenVolume(archive, alternative, kind, splitAfter, continued));
      if (!opened && !AskForNextVolume(next)) break;
    }
  }
  if (!opened) {
    LogFailureLine(LoadMessage(MsgVolumeAbsent));
    if (archive.OpenExisting(previous, previousWide)) archive.MoveToChecked(position, OsFromBegin);
    return false;
  }

  char line[MessageTextLimit + NameCapacity + 1];
  FormatLine(line, sizeof line, LoadMessage(commandLetter == 'T' ? MsgVolumeSwitchInTest : MsgExtractingFrom),
             LastNamePart(archive.narrowPath));
  if (line[0] != 0) LogNormalText(line);
  if (archive.lastKind == BlockFile) {
    archive.FixForeignAttributes();
    archive.MoveToChecked(archive.nextBlockStart - archive.entryRecord.packedTotal, OsFromBegin);
  }
  if (pipe != nullptr) {
    pipe->volumeContinues = false;
    if (kind != BlockEnd) {
      const EntryRecord& now = kind == BlockService ? archive.serviceRecord : archive.entryRecord;
      pipe->volumeContinues = (now.blockFlags & EntrySplitAfter) != 0;
      pipe->packedLeft = now.packedTotal;
    }
    pipe->progressTotal = archive.TotalLength();
    pipe->packedRead = 0;
    pipe->partCrc = 0xFFFFFFFFu;
  }
  return true;
}
