// The data pipe: bounded reads of an entry's packed bytes (crossing volumes
// when the data goes on), and delivery of unpacked bytes to a file or to
// memory with the running CRC-32. Every read and write ends with the break
// check, which is what keeps the window alive during long entries.
#include "extract/data_pipe.h"
#include <string.h>
#include "archive/archive_reader.h"
#include "crypt/key_derivation.h"
#include "archive/volumes.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "ui/message_log.h"

namespace {
constexpr uint32_t StoredChunk = 65536;
}

void DataPipe::Reset() {
  memoryOutput = testOnly = skipCrc = volumeContinues = volumeSwitchFailed = false;
  reportProgress = true;
  memoryRoom = 0;
  memoryTarget = nullptr;
  archive = nullptr;
  outputFile = nullptr;
  serviceHeader = nullptr;
  commandLetter = 0;
  packedLeft = progressTotal = packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = partCrc = 0xFFFFFFFFu;
  decryptMethod = 0;
}

void DataPipe::SetEndpoints(ArchiveReader* source, DiskFile* destination) {
  if (source != nullptr) archive = source;
  if (destination != nullptr) outputFile = destination;
}

void DataPipe::SetMemoryOutput(ByteArray* target, uint32_t limit) {
  memoryOutput = true;
  memoryTarget = target;
  memoryRoom = limit;
}

void DataPipe::PrepareDecryption(uint32_t method, const char* password, const uint8_t* salt,
                                 bool version36) {
  decryptMethod = password[0] != 0 ? method : 0;
  DerivePasswordKey(dataCipher, password, salt, version36, method < VersionLz29);
}

int32_t DataPipe::ReadPacked(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  uint8_t* cursor = buffer;
  int64_t left = count > 0 ? count : 0;
  int64_t last = 0;
  while (left > 0) {
    // A damaged size can leave packedLeft negative; it must never become a
    // read length.
    int64_t step = left < packedLeft ? left : (packedLeft > 0 ? packedLeft : 0);
    if (archive == nullptr || !archive->IsOpen()) return -1;
    last = archive->ReadChecked(cursor, static_cast<uint32_t>(step));
    if (last < 0) break;
    const EntryRecord* header = serviceHeader != nullptr ? serviceHeader : &archive->entryRecord;
    if (header->blockFlags & EntrySplitAfter) partCrc = Crc32Update(partCrc, cursor, static_cast<size_t>(last));
    packedRead += last;
    total += static_cast<int32_t>(last);
    cursor += last;
    left -= last;
    packedLeft -= last;
    if (packedLeft == 0 && volumeContinues) {
      if (!SwitchToNextVolume(*archive, this, commandLetter)) {
        volumeSwitchFailed = true;
        return -1;
      }
      if (left > 0) continue;
    }
    break;
  }
  if (archive != nullptr && reportProgress)
    ShowProgress(static_cast<uint64_t>(progressTotal), static_cast<uint64_t>(archive->blockStart + packedRead));
  int32_t result = -1;
  if (last != -1) {
    if (decryptMethod != 0) {
      // The packed size of an encrypted entry is a multiple of 16 unless the
      // header is damaged; the rounding never reaches past the caller's count.
      uint32_t whole = (static_cast<uint32_t>(total) + CipherBlockSize - 1) & ~static_cast<uint32_t>(CipherBlockSize - 1);
      if (whole > static_cast<uint32_t>(count)) whole = static_cast<uint32_t>(count) & ~static_cast<uint32_t>(CipherBlockSize - 1);
      CbcDecryptInPlace(dataCipher, buffer, whole);
    }
    result = total;
  }
  PollCancel();
  return result;
}

void DataPipe::WriteUnpacked(const uint8_t* data, uint32_t count) {
  if (memoryOutput) {
    if (count <= memoryRoom) {
      memoryTarget->Append(data, count);
      memoryRoom -= count;
    }
  } else if (!testOnly && outputFile != nullptr) {
    outputFile->WriteChecked(data, count);
  }
  unpackedWritten += count;
  if (!skipCrc) unpackedCrc = Crc32Update(unpackedCrc, data, count);
  PollCancel();
}

void DataPipe::CopyStored(int64_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(StoredChunk));
  for (;;) {
    int32_t n = ReadPacked(buffer, StoredChunk);
    if (n <= 0) break;
    // Packed bytes beyond the declared size are read and dropped; a size
    // below zero (a damaged header) writes nothing rather than a huge count.
    if (size < n) n = size > 0 ? static_cast<int32_t>(size) : 0;
    WriteUnpacked(buffer, static_cast<uint32_t>(n));
    size -= n;
  }
  MemFree(buffer);
}
