// DiskFile: one OS file handle with its name pair and behaviour switches,
// listed in a process-wide table while open so the fatal path can close it
// and delete half-written output. I/O failures go to the error handler.
#pragma once
#include "platform/base.h"
#include "platform/os.h"

struct CalendarTime;

// 0 outside the NT family, else the major version; asked once.
int NtMajorVersion();
// The rule for every name-taking call: the wide API when on NT and a wide name is given.
inline bool UseWideName(const WideChar* wide) {
  return wide != nullptr && wide[0] != 0 && NtMajorVersion() != 0;
}

class DiskFile {
 public:
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  virtual ~DiskFile();

  bool OpenExisting(const char* narrow, const WideChar* wide, bool forWriting = false,
                    bool shareForWrite = false);
  bool OpenExistingOrLog(const char* narrow, const WideChar* wide);
  bool CreateFresh(const char* narrow, const WideChar* wide);
  bool CreateFreshOrLog(const char* narrow, const WideChar* wide);
  bool CloseFile();
  bool CloseAndErase();

  int64_t ReadChecked(void* buffer, uint32_t count);
  int64_t ReadOnce(void* buffer, uint32_t count);
  uint8_t ReadOneByte();
  void WriteChecked(const void* buffer, uint32_t count);

  bool MoveTo(int64_t offset, uint32_t method);
  void MoveToChecked(int64_t offset, uint32_t method);
  int64_t CurrentPosition();
  int64_t TotalLength();
  void ReserveLength(int64_t size);
  bool CutAtPosition();
  bool ApplyTimes(const CalendarTime* modified, const CalendarTime* created,
                  const CalendarTime* accessed);
  bool ApplyAttributes(uint32_t attributes);
  bool IsCharOrPipe();
  bool IsOpen() const { return osHandle != InvalidOsHandle; }

  static void CloseEveryOpenFile();

  OsHandle osHandle = InvalidOsHandle;
  bool createdHere = false;      // set by CreateFresh: destruction deletes an unfinished file
  bool deletable = true;         // CloseAndErase refuses when false
  bool reportFailures = true;    // failures go to the error handler, else only returned
  bool grantWriteShare = false;  // OpenExisting also grants write sharing
  char narrowPath[NameCapacity] = {};
  WideChar widePath[NameCapacity] = {};
  uint32_t closeSerial = 0;      // bumped by every CloseFile; see PositionKeeper

 private:
  void TakeNames(const char* narrow, const WideChar* wide);
  void Register();
  void Unregister();
};

// Saves a file's position and puts it back, unless the file was closed in
// between (it may since have been reopened on another volume).
class PositionKeeper {
 public:
  explicit PositionKeeper(DiskFile& file);
  ~PositionKeeper();
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  DiskFile& file;
  int64_t savedPosition;
  uint32_t savedSerial;
};

constexpr int OpenFileSlots = 256;
extern DiskFile* openFileRegistry[OpenFileSlots];
