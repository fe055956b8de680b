// DiskFile and the table of open files.
#include "platform/file.h"
#include <string.h>
#include "platform/charset.h"
#include "platform/errors.h"
#include "platform/fsops.h"

// Null slots are free; when all 256 are taken Register leaves the file unlisted, and
// CloseEveryOpenFile will not reach it.
DiskFile* openFileRegistry[OpenFileSlots];

namespace {
unsigned sweepDepth = 0;  // non-zero while CloseEveryOpenFile runs
int cachedNtMajor = -1;
constexpr uint32_t DeviceReadLimit = 20000;  // devices refuse larger reads
}  // namespace

int NtMajorVersion() {
  if (cachedNtMajor < 0) cachedNtMajor = OsNtMajorVersion();
  return cachedNtMajor;
}

// An open file created here and deletable is deleted, not kept; Unregister runs in every case so
// the table keeps no pointer to a destroyed object.
DiskFile::~DiskFile() {
  if (IsOpen()) {
    if (createdHere && deletable)
      CloseAndErase();
    else
      CloseFile();
  }
  Unregister();
}

// The narrow name is taken as given, else converted from the wide one, else left empty; both are
// cut to NameCapacity - 1 units.
void DiskFile::TakeNames(const char* narrow, const WideChar* wide) {
  widePath[0] = 0;
  if (wide != nullptr) {
    WideCopyMax(widePath, wide, NameCapacity - 1);
    widePath[NameCapacity - 1] = 0;
  }
  if (narrow != nullptr) {
    strncpy(narrowPath, narrow, NameCapacity - 1);
    narrowPath[NameCapacity - 1] = 0;
  } else if (wide != nullptr) {
    WideToAnsi(widePath, narrowPath, NameCapacity);
  } else {
    narrowPath[0] = 0;
  }
}

void DiskFile::Register() {
  for (DiskFile*& slot : openFileRegistry) {
    if (slot == this) return;
  }
  for (DiskFile*& slot : openFileRegistry) {
    if (slot == nullptr) {
      slot = this;
      return;
    }
  }
}

void DiskFile::Unregister() {
  for (DiskFile*& slot : openFileRegistry) {
    if (slot == this) {
      slot = nullptr;
      return;
    }
  }
}

bool DiskFile::OpenExisting(const char* narrow, const WideChar* wide, bool forWriting, bool shareForWrite) {
  createdHere = false;
  uint32_t access = OsRead | (forWriting ? OsWrite : 0);
  uint32_t share = OsShareRead | ((grantWriteShare || shareForWrite) ? OsShareWrite : 0);
  OsHandle h = OsCreateFile(narrow, wide, UseWideName(wide), access, share, OsOpenExisting, true);
  if (h == InvalidOsHandle) return false;
  osHandle = h;
  TakeNames(narrow, wide);
  Register();
  return true;
}

bool DiskFile::OpenExistingOrLog(const char* narrow, const WideChar* wide) {
  if (OpenExisting(narrow, wide)) return true;
  ReportCannotOpen(narrow != nullptr ? narrow : "");
  return false;
}

bool DiskFile::CreateFresh(const char* narrow, const WideChar* wide) {
  OsHandle h = OsCreateFile(narrow, wide, UseWideName(wide), OsRead | OsWrite, OsShareRead,
                            OsCreateAlways, false);
  // Names and createdHere are set even when creation fails, so the object still names the file
  // that could not be made.
  createdHere = true;
  TakeNames(narrow, wide);
  osHandle = h;
  if (h == InvalidOsHandle) return false;
  Register();
  return true;
}

bool DiskFile::CreateFreshOrLog(const char* narrow, const WideChar* wide) {
  if (CreateFresh(narrow, wide)) return true;
  // Recorded before the log line, which is dropped after a stop request, so the failure still
  // shows in the exit code.
  RecordExitCode(ExitCreateFailed);
  ReportCannotCreate(narrow != nullptr ? narrow : "");
  return false;
}

bool DiskFile::CloseFile() {
  bool ok = true;
  if (IsOpen()) {
    ok = OsCloseHandle(osHandle);
    // During the fatal sweep a file whose close fails stays listed.
    if (ok || sweepDepth == 0) Unregister();
    osHandle = InvalidOsHandle;
  }
  // Bumped even when nothing was open, so a PositionKeeper made earlier will not seek.
  closeSerial++;
  if (!ok && reportFailures) FailClose(narrowPath);
  return ok;
}

bool DiskFile::CloseAndErase() {
  if (!deletable) return false;
  if (IsOpen()) CloseFile();
  // Deletion uses the stored names, even when the file was not open; the close result is not
  // returned.
  return OsDeleteFile(narrowPath, widePath, UseWideName(widePath));
}

int64_t DiskFile::ReadOnce(void* buffer, uint32_t count) {
  uint32_t done = 0;
  if (OsReadFile(osHandle, buffer, count, &done)) return done;
  // A device or pipe that fails a large read gets one retry of 20000 bytes: a 65536-byte request
  // then returns at most 20000.
  if (IsCharOrPipe() && count > DeviceReadLimit) {
    if (OsReadFile(osHandle, buffer, DeviceReadLimit, &done)) return done;
  }
  return -1;
}

int64_t DiskFile::ReadChecked(void* buffer, uint32_t count) {
  int64_t got = ReadOnce(buffer, count);
  // -1 reaches the caller only when failures are not reported; otherwise FailRead ends the run.
  if (got >= 0 || !reportFailures) return got;
  FailRead(narrowPath);
}

uint8_t DiskFile::ReadOneByte() {
  uint8_t b = 0;
  // An empty read, or an unreported failed one, returns 0.
  ReadChecked(&b, 1);
  return b;
}

void DiskFile::WriteChecked(const void* buffer, uint32_t count) {
  if (count == 0) return;
  for (;;) {
    uint32_t written = 0;
    // Without reporting, a failed write returns silently; otherwise the user chooses retry or the
    // fatal path.
    if (OsWriteFile(osHandle, buffer, count, &written) || !reportFailures) return;
    if (!PromptWriteRetry(narrowPath)) FailWrite(narrowPath);
    // Retry the whole buffer from where it started, so partial bytes are
    // overwritten rather than written twice.
    if (written > 0 && written < count) MoveToChecked(CurrentPosition() - written, OsFromBegin);
  }
}

bool DiskFile::MoveTo(int64_t offset, uint32_t method) {
  if (!IsOpen()) return true;
  // A negative relative offset is made absolute first: -10 from the end of a 100-byte file becomes
  // 90 from the beginning.
  if (offset < 0 && method != OsFromBegin) {
    int64_t base = method == OsFromCurrent ? CurrentPosition() : TotalLength();
    offset += base;
    method = OsFromBegin;
  }
  return OsSeek(osHandle, offset, method) >= 0;
}

void DiskFile::MoveToChecked(int64_t offset, uint32_t method) {
  if (!MoveTo(offset, method) && reportFailures) FailSeek(narrowPath);
}

int64_t DiskFile::CurrentPosition() {
  int64_t pos = OsSeek(osHandle, 0, OsFromCurrent);
  if (pos < 0 && reportFailures) FailSeek(narrowPath);
  return pos;
}

int64_t DiskFile::TotalLength() {
  PositionKeeper keep(*this);
  MoveToChecked(0, OsFromEnd);
  return CurrentPosition();
}

void DiskFile::ReserveLength(int64_t size) {
  // Setting the end at size extends or cuts the file; the position is left at the beginning.
  if (MoveTo(size, OsFromBegin)) {
    CutAtPosition();
    MoveToChecked(0, OsFromBegin);
  }
}

bool DiskFile::CutAtPosition() { return OsSetEndOfFile(osHandle); }

bool DiskFile::ApplyTimes(const CalendarTime* modified, const CalendarTime* created,
                          const CalendarTime* accessed) {
  FileTimeUtc times[3];
  const FileTimeUtc* given[3] = {};
  // Put in the order created, accessed, modified for OsSetFileTime; null or year-0 times are
  // passed as null.
  const CalendarTime* wanted[3] = {created, accessed, modified};
  for (int i = 0; i < 3; i++) {
    if (wanted[i] != nullptr && wanted[i]->year != 0) {
      times[i] = ToFileTime(*wanted[i]);
      given[i] = &times[i];
    }
  }
  return OsSetFileTime(osHandle, given[0], given[1], given[2]);
}

bool DiskFile::ApplyAttributes(uint32_t attributes) {
  return WriteAttributes(narrowPath, widePath, attributes);
}

bool DiskFile::IsCharOrPipe() {
  if (!IsOpen()) return false;
  uint32_t type = OsGetFileType(osHandle);
  return type == OsTypeChar || type == OsTypePipe;
}

void DiskFile::CloseEveryOpenFile() {
  sweepDepth++;
  for (DiskFile*& slot : openFileRegistry) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    // Keeps a failed close from calling FailClose and re-entering the fatal path.
    file->reportFailures = false;
    bool ok = (file->createdHere && file->deletable) ? file->CloseAndErase() : file->CloseFile();
    if (ok) slot = nullptr;
  }
  sweepDepth--;
}

PositionKeeper::PositionKeeper(DiskFile& watched)
    : file(watched), savedPosition(watched.CurrentPosition()), savedSerial(watched.closeSerial) {}

PositionKeeper::~PositionKeeper() {
  // Skipped when CloseFile ran in between, since the saved position belongs to the earlier handle.
  if (file.closeSerial == savedSerial) file.MoveToChecked(savedPosition, OsFromBegin);
}
