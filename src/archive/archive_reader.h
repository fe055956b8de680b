// ArchiveReader: finds a Bex archive inside a file, checks the main header and
// reads one block header at a time into typed records; HeaderBuffer is the
// cursor over one header's bytes. Packed data is read by the DataPipe.
#pragma once
#include "archive/format.h"
#include "crypt/aes.h"
#include "extract/data_pipe.h"
#include "extract/extract_options.h"
#include "platform/arrays.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/fsops.h"

struct MainRecord {
  uint16_t blockCrc16 = 0;
  int headerKind = BlockMain;
  uint16_t blockFlags = 0;
  uint16_t headerBytes = MainHeaderSize;
  uint16_t avOffsetHigh = 0;
  uint32_t avOffsetLow = 0;
  uint8_t cipherVersion = 0;
};

struct EndRecord {
  uint16_t blockCrc16 = 0;
  int headerKind = 0;
  uint16_t blockFlags = 0;
  uint32_t archiveCrc32 = 0;
  uint16_t volumeIndex = 0;
};

// A file header or a service sub-block.
struct EntryRecord {
  uint16_t blockCrc16 = 0;
  int headerKind = 0;
  uint16_t blockFlags = 0;
  uint16_t headerBytes = 0;
  uint32_t packedLow = 0;
  uint32_t unpackedLow = 0;
  uint8_t creatorSystem = 0;
  uint32_t dataCrc32 = 0;
  uint32_t dosStamp = 0;
  uint8_t neededVersion = 0;
  uint8_t packMethod = 0;
  uint16_t nameBytes = 0;
  uint32_t hostAttributes = 0;
  uint32_t packedHigh = 0;
  uint32_t unpackedHigh = 0;
  char entryName[NameCapacity] = {};         // OEM code page
  WideChar entryNameWide[NameCapacity] = {};  // empty without a Unicode name
  ByteArray serviceData;                      // sub-blocks only
  uint8_t entrySalt[SaltSize] = {};
  CalendarTime modifiedAt, createdAt, accessedAt, archivedAt;
  int64_t packedTotal = 0;
  int64_t unpackedTotal = 0;
};

class ArchiveReader;

class HeaderBuffer {
 public:
  explicit HeaderBuffer(ArchiveReader& archive) : fromArchive(archive) {}
  void Begin();
  // Makes n more header bytes available; fewer at the end of the file.
  void Pull(uint32_t n);
  // Reads past `available` yield zero bytes.
  uint8_t TakeByte();
  uint16_t TakeU16();
  uint32_t TakeU32();
  void TakeBytes(void* destination, uint32_t n);
  // Running CRC-32 (not inverted) from offset 2 to the cursor or to `available`.
  uint32_t RunningCrc(bool upToPosition) const;

  ByteArray headerData;
  ArchiveReader& fromArchive;
  uint32_t available = 0;
  uint32_t cursor = 0;
  AesDecryptor* decryptor = nullptr;
};

class ArchiveReader : public DiskFile {
 public:
  explicit ArchiveReader(ExtractOptions* options = nullptr);
  ~ArchiveReader() override;

  bool OpenAndVerify(const char* narrow, const WideChar* wide);
  void RequireArchive(bool acceptDamagedMain);
  bool LocateAndCheck(bool acceptDamagedMain);
  // Header bytes taken (> 0), or 0 at the end or on failure.
  int FetchHeader();
  void SkipToNextBlock() { MoveToChecked(nextBlockStart, OsFromBegin); }
  int FindBlockOfKind(int kind);
  int FindServiceBlock(const char* name);
  bool EntryIsFolder() const { return (entryRecord.blockFlags & EntryDictionaryMask) == EntryDirectory; }
  bool EntryIsLabel() const {
    return entryRecord.creatorSystem <= HostWin32 && (entryRecord.hostAttributes & HostAttrLabel) != 0;
  }
  void FixForeignAttributes();

  ExtractOptions* settings;
  AesDecryptor headerKey;              // key of the current encrypted header
  uint8_t headerSaltBytes[SaltSize] = {};
  DataPipe servicePipe;
  uint8_t signatureBytes[MarkerSize] = {};
  int lastKind = 0;
  uint16_t blockCrc16 = 0;
  int headerKind = 0;
  uint16_t blockFlags = 0;
  uint16_t headerBytes = 0;
  MainRecord mainRecord;
  EntryRecord entryRecord;
  EndRecord endRecord;
  EntryRecord serviceRecord;
  int64_t blockStart = 0;
  int64_t nextBlockStart = 0;
  bool solidArchive = false;
  bool commentPresent = false;
  bool headersEncrypted = false;
  uint32_t payloadOffset = 0;
  bool damagedHeaderSeen = false;
  uint16_t lastHeaderCheck = 0;

 private:
  bool FindMarker();
  void ReadEntryFields(HeaderBuffer& buffer, EntryRecord& record);
  void LookAheadForComment();
  void ReportDamage(ExitCode code, const char* name);
  ExtractOptions ownOptions;
  bool quietDamage = false;   // set while looking ahead for the comment
};
