// DataPipe: the one road from an entry's packed bytes in the archive to its
// unpacked bytes in a file or memory, with the running CRC-32, progress and
// the break check. It neither decodes nor knows the block format.
#pragma once
#include <stdint.h>
#include "platform/arrays.h"
#include "crypt/aes.h"
#include "unpack/data_port.h"

class ArchiveReader;
class DiskFile;
struct EntryRecord;

class DataPipe final : public DataPort {
 public:
  DataPipe() { Reset(); }
  DataPipe(const DataPipe&) = delete;
  DataPipe& operator=(const DataPipe&) = delete;

  void Reset();
  // Stores each argument that is not null; a null leaves that end unchanged.
  void SetEndpoints(ArchiveReader* source, DiskFile* destination);
  // Unpacked data is appended to `target` as it arrives, up to `limit` bytes.
  void SetMemoryOutput(ByteArray* target, uint32_t limit);
  // `method` is 0 for an entry that is not encrypted.
  void PrepareDecryption(uint32_t method, const char* password, const uint8_t* salt,
                         bool version36);

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
  void WriteUnpacked(const uint8_t* data, uint32_t count) override;
  void CopyStored(int64_t size);

  bool memoryOutput;            // unpacked data goes to memory instead of outputFile
  uint32_t memoryRoom;          // bytes that may still be appended to memoryTarget
  ByteArray* memoryTarget;      // that memory, not owned
  int64_t packedLeft;           // packed bytes of the entry still to read in this volume
  bool reportProgress;          // the progress bar follows each read
  bool testOnly;                // count and check, but write nothing to outputFile
  bool skipCrc;                 // the unpacked CRC is not computed
  ArchiveReader* archive;       // source, not owned
  DiskFile* outputFile;         // destination, not owned; may be null with memoryOutput
  const EntryRecord* serviceHeader;  // sub-block being read; null: the archive's file header
  AesDecryptor dataCipher;      // key and chain of the entry's data
  char commandLetter;           // handed to the volume switch
  bool volumeContinues;         // the entry's data continues in the next volume
  bool volumeSwitchFailed;      // the last attempt to continue there failed
  int64_t progressTotal;        // length of the current volume: 100 % on the bar
  int64_t packedRead;           // packed bytes read since the entry or volume started
  uint64_t unpackedWritten;     // unpacked bytes delivered for this entry
  uint32_t unpackedCrc;         // running CRC-32 of unpacked data, not inverted
  uint32_t partCrc;             // running CRC-32 of this volume's packed part, not inverted
  uint32_t decryptMethod;       // 0: no decryption; else the entry's method version
};
