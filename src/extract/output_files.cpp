// Output files and folders. Existing names go through the replace decision;
// a name that is only the short alias of another file moves that file aside
// and back so it gets a new alias instead of being overwritten. Times are
// set before the close (they need the handle), attributes after it.
#include "extract/output_files.h"
#include <string.h>
#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "platform/paths.h"
#include "archive/prompts.h"
#include "platform/errors.h"
#include "platform/fsops.h"
#include "platform/os.h"
#include "platform/messages.h"

namespace {
// Spare names for moving a file aside: "rtmp0", "rtmp123", ... below 10000.
constexpr int SpareNameStep = 123;
constexpr int SpareNameLimit = 10000;

// Replaces the last part of `path` with `part`; false when it does not fit.
bool WithLastPart(const char* path, const char* part, char* out) {
  size_t dir = static_cast<size_t>(LastNamePart(path) - path);
  if (dir + strlen(part) >= NameCapacity) return false;
  memmove(out, path, dir);
  strcpy(out + dir, part);
  return true;
}
}  // namespace

bool ResolveShortNameClash(const char* name, const WideChar* wide) {
  FoundEntry found;
  if (!LookUpEntry(name, wide, found)) return false;
  const char* foundLong = LastNamePart(found.narrowPath);
  if (foundLong[0] == 0 || found.shortName[0] == 0) return false;
  if (SameNameIgnoringCase(foundLong, found.shortName) == 0) return false;
  if (SameNameIgnoringCase(LastNamePart(name), found.shortName) != 0) return false;

  char spare[NameCapacity];
  bool haveSpare = false;
  for (int n = 0; n < SpareNameLimit && !haveSpare; n += SpareNameStep) {
    char part[16] = "rtmp";
    char digits[8];
    int d = 0;
    for (int v = n; d == 0 || v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    for (int i = 0; i < d; i++) part[4 + i] = digits[d - 1 - i];
    part[4 + d] = 0;
    haveSpare = WithLastPart(name, part, spare) && !PathExists(spare, nullptr);
  }
  char existing[NameCapacity];
  if (!haveSpare || !WithLastPart(name, foundLong, existing)) return false;
  if (!RenameFile(existing, spare)) return false;
  DiskFile placeholder;
  bool holding = !PathExists(name, nullptr) && placeholder.CreateFresh(name, nullptr);
  RenameFile(spare, existing);
  if (holding) placeholder.CloseAndErase();
  return true;
}

bool OpenOutputFile(ExtractOptions&, DiskFile* file, char* name, uint32_t dosStamp, int64_t unpackedSize,
                    bool* skipped, int, WideChar* wide) {
  *skipped = false;
  bool shortNameChecked = false;
  for (;;) {
    // A linked folder on the way (checked again for every renamed name) would
    // put the output outside the destination.
    if (HasLinkedParent(name, wide) || SystemReservesName(name, wide)) return false;
    if (!PathExists(name, wide)) break;
    if (!shortNameChecked) {
      shortNameChecked = true;
      if (ResolveShortNameClash(name, wide)) continue;
    }
    char answerName[NameCapacity];
    strcpy(answerName, name);
    // A prompt that cannot be shown leaves the answer alone: keeping the
    // existing file is the choice that loses nothing.
    char answer = 'N';
    AskToReplace(&answer, answerName, static_cast<uint32_t>(unpackedSize), dosStamp);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *skipped = true;
      return false;
    }
    if (answer == 'R') {
      strcpy(name, answerName);
      if (wide != nullptr) wide[0] = 0;
      continue;
    }
    FatalExit(ExitCancelled);
  }
  // Existing links are replaced, not followed, by the creation and the erasing below.
  if (file != nullptr && file->CreateFresh(name, wide)) return true;
  ClearAttributes(name, wide);
  CreateFolderChain(name, wide, true);
  if (file != nullptr) return file->CreateFresh(name, wide);
  return EraseFile(name, wide);
}

bool CreateOutputFolder(const char* name, const WideChar* wide, uint32_t attributes, ExtractOptions& options) {
  if (!HasLinkedParent(name, wide) && !SystemReservesName(name, wide)) {
    if (CreateFolder(name, wide, attributes) == FolderCreated) return true;
    uint32_t found = ReadAttributes(name, wide);
    bool existed = found != InvalidAttributes;
    // A file or a link in the way goes through the replace decision.
    if (existed && (!IsFolderAttr(found) || (found & AttrReparsePoint) != 0)) {
      char buffer[NameCapacity];
      strcpy(buffer, name);
      bool skipped = false;
      OpenOutputFile(options, nullptr, buffer, 0, 0, &skipped, options.overwriteMode, nullptr);
      existed = false;
    }
    CreateFolderChain(name, wide, true);
    if (CreateFolder(name, wide, attributes) == FolderCreated) return true;
    if (existed) {
      WriteAttributes(name, wide, attributes);
      return true;
    }
  }
  LogFailureLine(LoadMessage(MsgCannotCreateFolder), name);
  RecordExitCode(ExitCreateFailed);
  return false;
}

void FinishOutputFile(DiskFile& file, const EntryRecord& entry, const ExtractOptions& options) {
  file.ApplyTimes(options.restoreModTime ? &entry.modifiedAt : nullptr,
                  options.restoreCreateTime ? &entry.createdAt : nullptr,
                  options.restoreAccessTime ? &entry.accessedAt : nullptr);
  file.CloseFile();
  file.ApplyAttributes(entry.hostAttributes);
}
