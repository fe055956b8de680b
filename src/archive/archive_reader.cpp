// The Bex header reader: marker search, main header, and one block header at
// a time with the CRC-16 rules. Every field is taken through HeaderBuffer,
// whose reads past the bytes actually read yield zeros, so a short or lying
// header can make wrong records but never a read outside the buffer.
#include "archive/archive_reader.h"
#include <string.h>
#include "archive/names.h"
#include "archive/prompts.h"
#include "crypt/key_derivation.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/messages.h"

namespace {
// Polled every this many headers while searching, so huge archives stay cancellable.
constexpr int HeadersPerPoll = 128;

// Complements the running CRC-32 and keeps its low 16 bits; for example a running value of
// 0x1234ABCD gives 0xEDCB5432, stored as 0x5432.
uint16_t LowCrc16(uint32_t runningCrc) { return static_cast<uint16_t>(~runningCrc & 0xFFFF); }

// Steps with NextChar rather than p++, so bytes that NextChar steps over are never tested or
// rewritten as separators.
void SlashesToBackslashesMb(char* name) {
  for (char* p = name; *p != 0; p = NextChar(p))
    if (*p == '/') *p = '\\';
}
}  // namespace

// ---- HeaderBuffer

void HeaderBuffer::Begin() {
  headerData.count = 0;
  available = 0;
  cursor = 0;
  // Each header starts out unencrypted; FetchHeader sets the decryptor again for every encrypted
  // block.
  decryptor = nullptr;
}

// Appends to the bytes already held. A plain read that comes up short adds only what arrived to
// available, so later takes past it yield zeros.
void HeaderBuffer::Pull(uint32_t n) {
  size_t start = headerData.count;
  if (decryptor == nullptr) {
    headerData.Grow(n);
    int64_t got = fromArchive.ReadChecked(headerData.data + start, n);
    if (got < 0) got = 0;
    headerData.count = start + static_cast<size_t>(got);
    available += static_cast<uint32_t>(got);
    return;
  }
  // Encrypted headers are read in whole cipher blocks; bytes decrypted ahead
  // of need stay in the buffer as spare for the next pull.
  uint32_t spare = static_cast<uint32_t>(headerData.count - available);
  // Bytes decrypted by an earlier pull are used first, and no read happens when they cover the
  // request.
  if (n <= spare) {
    available += n;
    return;
  }
  // Rounds the missing byte count up to whole cipher blocks; the mask is only correct when
  // CipherBlockSize is a power of two. With 16-byte blocks, a 7-byte pull reads 16 and leaves 9
  // spare, and a later 23-byte pull needs 14, which rounds to 16.
  uint32_t need = (n - spare + CipherBlockSize - 1) & ~static_cast<uint32_t>(CipherBlockSize - 1);
  headerData.Grow(need);
  int64_t got = fromArchive.ReadChecked(headerData.data + start, need);
  CbcDecryptInPlace(*decryptor, headerData.data + start, need);
  // A read that returns anything makes the full n available; a read of nothing leaves available
  // unchanged.
  if (got > 0) available += n;
}

// The cursor advances even past available, so later fields also read as zero while the offsets
// stay consistent.
uint8_t HeaderBuffer::TakeByte() {
  uint8_t b = cursor < available ? headerData.data[cursor] : 0;
  cursor++;
  return b;
}

// Little-endian: the bytes 0x34 then 0x12 give 0x1234. The low byte is taken in its own statement,
// which fixes the read order.
uint16_t HeaderBuffer::TakeU16() {
  uint16_t lo = TakeByte();
  return static_cast<uint16_t>(lo | TakeByte() << 8);
}

uint32_t HeaderBuffer::TakeU32() {
  uint32_t lo = TakeU16();
  return lo | static_cast<uint32_t>(TakeU16()) << 16;
}

// Copies whatever real bytes remain, zero-fills the rest of the n bytes, and always advances the
// cursor by n.
void HeaderBuffer::TakeBytes(void* destination, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t real = cursor < available ? available - cursor : 0;
  if (real > n) real = n;
  if (real > 0) memcpy(out, headerData.data + cursor, real);
  memset(out + real, 0, n - real);
  cursor += n;
}

// Starts after the first two bytes, the stored CRC field. upToPosition stops at the cursor for
// headers whose checked part ends early. With fewer than three bytes it returns the initial value,
// which LowCrc16 turns into 0.
uint32_t HeaderBuffer::RunningCrc(bool upToPosition) const {
  if (available < 3) return 0xFFFFFFFFu;
  uint32_t end = upToPosition && cursor < available ? cursor : available;
  if (end <= 2) return 0xFFFFFFFFu;
  return Crc32Update(0xFFFFFFFFu, headerData.data + 2, end - 2);
}

// ---- ArchiveReader

ArchiveReader::ArchiveReader(ExtractOptions* options)
    : settings(options != nullptr ? options : &ownOptions) {
  // settings points to ownOptions when no options were given, so this read never goes through a
  // null pointer.
  grantWriteShare = settings->archiveWriteShare;
}

ArchiveReader::~ArchiveReader() {
  entryRecord.serviceData.Clear();
  serviceRecord.serviceData.Clear();
}

// On a failed check, logs the unknown-format line and closes the file before returning false.
bool ArchiveReader::OpenAndVerify(const char* narrow, const WideChar* wide) {
  if (!OpenExistingOrLog(narrow, wide)) return false;
  if (LocateAndCheck(false)) return true;
  LogFailureLine(LoadMessage(MsgUnknownFormat));
  CloseFile();
  return false;
}

// Does not return on failure: FatalExit ends the run.
void ArchiveReader::RequireArchive(bool acceptDamagedMain) {
  if (LocateAndCheck(acceptDamagedMain)) return;
  LogFailureLine(LoadMessage(MsgUnknownFormat));
  FatalExit(ExitFatal);
}

// Scans forward from the current position for the unmasked marker. Success is reported through
// payloadOffset, which LocateAndCheck zeroes before the call. On a hit, the file is repositioned
// there and signatureBytes is read again.
bool ArchiveReader::FindMarker() {
  int64_t start = CurrentPosition();
  // No more than the file holds: a short file need not clear half a megabyte.
  int64_t left = TotalLength() - start;
  // Clamps the scan to the bytes left: 1000 bytes remaining gives 1000, and a position past the
  // end gives 0.
  uint32_t length = left < 0 ? 0 : left < MarkerSearchLength ? static_cast<uint32_t>(left) : MarkerSearchLength;
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(length + (MarkerSearchBuffer - MarkerSearchLength)));
  int64_t got = ReadChecked(buffer, length);
  uint8_t marker[MarkerSize];
  UnmaskMarker(marker);
  // Only full markers inside the bytes actually read are tried; a failed read gives no iterations.
  for (int64_t i = 0; i + MarkerSize <= got; i++) {
    if (buffer[i] != marker[0] || memcmp(buffer + i, marker, MarkerSize) != 0) continue;
    payloadOffset = static_cast<uint32_t>(start + i);
    MoveToChecked(payloadOffset, OsFromBegin);
    ReadChecked(signatureBytes, MarkerSize);
    break;
  }
  MemFree(buffer);
  return payloadOffset != 0;
}

bool ArchiveReader::LocateAndCheck(bool acceptDamagedMain) {
  // Cleared first so that FetchHeader reads the main header in plain.
  headersEncrypted = false;
  if (ReadChecked(signatureBytes, MarkerSize) < MarkerSize) return false;
  payloadOffset = 0;
  if (!MatchesMarker(signatureBytes, MarkerSize) && !FindMarker()) return false;

  // An archive whose main header cannot even be read is no archive; going on
  // would walk blocks from a position the main header never gave.
  if (FetchHeader() == 0) return false;
  SkipToNextBlock();
  // A damaged main header is logged either way, and it stops the open unless acceptDamagedMain is
  // set.
  if (lastHeaderCheck != mainRecord.blockCrc16) {
    LogFailureLine(LoadMessage(MsgArchiveHeaderCorrupt));
    if (!acceptDamagedMain) return false;
  }
  solidArchive = (mainRecord.blockFlags & MainSolid) != 0;
  commentPresent = (mainRecord.blockFlags & MainOldComment) != 0;
  headersEncrypted = (mainRecord.blockFlags & MainEncryptedHeaders) != 0;
  // An archive whose cipher version is newer than this reader handles only records a warning and
  // is rejected.
  if (mainRecord.cipherVersion > MaxCipherVersion) {
    RecordExitCode(ExitWarning);
    return false;
  }
  LookAheadForComment();
  return true;
}

// Scans the service blocks that follow the main header for a comment block and stops at the first
// block of another kind. The block positions are saved and restored by hand, so the caller's walk
// resumes from the main header.
void ArchiveReader::LookAheadForComment() {
  PositionKeeper keep(*this);
  int64_t savedStart = blockStart, savedNext = nextBlockStart;
  // The walk that follows reads these headers again and reports their damage
  // then; reporting it here as well would count every such line twice.
  quietDamage = true;
  while (FetchHeader() != 0) {
    if (lastKind != BlockService) break;
    if (strcmp(serviceRecord.entryName, ServiceComment) == 0) commentPresent = true;
    SkipToNextBlock();
  }
  quietDamage = false;
  blockStart = savedStart;
  nextBlockStart = savedNext;
}

// While quietDamage is set, nothing is logged, flagged or recorded.
void ArchiveReader::ReportDamage(ExitCode code, const char* name) {
  if (quietDamage) return;
  LogFailureLine(LoadMessage(MsgFileHeaderCorrupt), name);
  damagedHeaderSeen = true;
  RecordExitCode(code);
}

// Reads the fixed entry fields in their stored order and copies the block head into the record, so
// each record carries its own CRC and flags.
void ArchiveReader::ReadEntryFields(HeaderBuffer& buffer, EntryRecord& r) {
  r.blockCrc16 = blockCrc16;
  r.headerKind = headerKind;
  r.blockFlags = blockFlags;
  r.headerBytes = headerBytes;
  r.packedLow = buffer.TakeU32();
  r.unpackedLow = buffer.TakeU32();
  r.creatorSystem = buffer.TakeByte();
  r.dataCrc32 = buffer.TakeU32();
  r.dosStamp = buffer.TakeU32();
  r.neededVersion = buffer.TakeByte();
  r.packMethod = buffer.TakeByte();
  r.nameBytes = buffer.TakeU16();
  r.hostAttributes = buffer.TakeU32();
  if (r.blockFlags & EntryHighSizes) {
    r.packedHigh = buffer.TakeU32();
    r.unpackedHigh = buffer.TakeU32();
  } else {
    r.packedHigh = r.unpackedHigh = 0;
    // Without the high-size flag, the UnknownSizeLow value in the low word marks an unknown size:
    // the low word becomes 0 and the high word becomes UnknownSizeHigh.
    if (r.unpackedLow == UnknownSizeLow) {
      r.unpackedLow = 0;
      r.unpackedHigh = UnknownSizeHigh;
    }
  }
  // Computed unsigned: a hostile high part gives a negative total, which the
  // no-progress check below turns away, instead of overflowing.
  r.packedTotal = static_cast<int64_t>(static_cast<uint64_t>(r.packedHigh) << 32 | r.packedLow);
  r.unpackedTotal = static_cast<int64_t>(static_cast<uint64_t>(r.unpackedHigh) << 32 | r.unpackedLow);

  uint8_t field[NameFieldLimit + 1];
  uint32_t taken = r.nameBytes < NameFieldLimit ? r.nameBytes : NameFieldLimit;
  buffer.TakeBytes(field, taken);
  field[taken] = 0;
  strncpy(r.entryName, reinterpret_cast<const char*>(field), NameCapacity - 1);
  r.entryName[NameCapacity - 1] = 0;
  r.entryNameWide[0] = 0;

  bool service = headerKind == BlockService;
  if (service) {
    // A service block's data is whatever the header holds beyond the name, the fixed fields and
    // any salt. A zero or negative result leaves serviceData empty.
    int dataSize = headerBytes - r.nameBytes - EntryFixedSize - ((r.blockFlags & EntryHasSalt) ? SaltSize : 0);
    r.serviceData.count = 0;
    if (dataSize > 0) {
      r.serviceData.Grow(static_cast<size_t>(dataSize));
      buffer.TakeBytes(r.serviceData.data, static_cast<uint32_t>(dataSize));
    }
  } else {
    // Only the bytes actually taken are decoded, however long the field claims to be.
    if (r.blockFlags & EntryUnicodeName)
      r.blockFlags = static_cast<uint16_t>(DecodeNameField(field, taken, r.blockFlags, r.entryName, r.entryNameWide));
    // Entries needed before version 20 mark a directory only through the host attribute, so the
    // entry flag is set from it here.
    if (r.neededVersion < 20 && (r.hostAttributes & HostAttrDirectory)) r.blockFlags |= EntryDirectory;
    // For creators beyond HostBeOs, the stored attributes are replaced by a plain directory or
    // archive attribute.
    if (r.creatorSystem > HostBeOs)
      r.hostAttributes = (r.blockFlags & EntryDictionaryMask) == EntryDirectory ? HostAttrDirectory
                                                                               : HostAttrArchive;
    SlashesToBackslashesMb(r.entryName);
    for (WideChar* w = r.entryNameWide; *w != 0; w++)
      if (*w == '/') *w = '\\';
  }
  if (r.blockFlags & EntryHasSalt) buffer.TakeBytes(r.entrySalt, SaltSize);
  r.modifiedAt = FromDosTime(r.dosStamp);
  ClearTime(r.createdAt);
  ClearTime(r.accessedAt);
  ClearTime(r.archivedAt);
  // The word holds four nibbles from the high end: modified, created, accessed, archived. Modified
  // keeps the DOS stamp read above; each of the others present reads its own DOS time.
  if (r.blockFlags & EntryExtendedTimes) {
    uint16_t word = buffer.TakeU16();
    CalendarTime* times[ExtendedTimeCount] = {&r.modifiedAt, &r.createdAt, &r.accessedAt, &r.archivedAt};
    for (int i = 0; i < ExtendedTimeCount; i++) {
      uint8_t nibble = static_cast<uint8_t>(word >> ((3 - i) * 4) & 0xF);
      if ((nibble & TimePresent) == 0) continue;
      CalendarTime& t = *times[i];
      if (i > 0) t = FromDosTime(buffer.TakeU32());
      if (nibble & TimeOddSecond) t.second++;
      int count = nibble & TimeRemainderBytesMask;
      uint32_t remainder = 0;
      // Remainder bytes fill the top of a 3-byte value: with a count of 2 the shifts are 8 then
      // 16, and with a count of 1 the shift is 16.
      for (int j = 0; j < count; j++) remainder += static_cast<uint32_t>(buffer.TakeByte()) << (8 * (j + 3 - count));
      t.subsecond = static_cast<int32_t>(remainder);
    }
  }
  // The addition is done unsigned so that it wraps; a total that wraps below blockStart is
  // rejected by the progress check in FetchHeader.
  nextBlockStart = static_cast<int64_t>(static_cast<uint64_t>(nextBlockStart) + static_cast<uint64_t>(r.packedTotal));

  uint16_t check = LowCrc16(buffer.RunningCrc((r.blockFlags & EntryOldComment) != 0));
  if (check != blockCrc16) {
    if (service) {
      size_t n = strlen(r.entryName);
      const char* mark = "- ???";
      if (n + strlen(mark) < NameCapacity) strcat(r.entryName, mark);
    }
    char shown[NameCapacity];
    OemToAnsi(r.entryName, shown);
    ReportDamage(ExitWarning, shown);
  }
}

// Returns the number of header bytes available, or 0 at the end of the file, on damage, or on an
// encrypted CRC failure. The fixed head is read first, and its length field decides how much more
// to pull.
int ArchiveReader::FetchHeader() {
  blockStart = CurrentPosition();
  HeaderBuffer buffer(*this);
  buffer.Begin();
  // Encryption applies only from EncryptedHeadersFrom past the marker on, so the main header is
  // always read in plain.
  bool encrypted = headersEncrypted && blockStart >= static_cast<int64_t>(payloadOffset) + EncryptedHeadersFrom;
  if (encrypted) {
    if (ReadChecked(headerSaltBytes, SaltSize) < SaltSize) return 0;
    // When no password is known, the user is asked; a refusal closes the file and ends the run.
    if (settings->archivePassword[0] == 0 && !AskForPassword(2, narrowPath, settings->archivePassword)) {
      CloseFile();
      FatalExit(ExitCancelled);
    }
    // Every header has its own salt; the key cache spares the derivation
    // when a writer repeats one.
    DerivePasswordKey(headerKey, settings->archivePassword, headerSaltBytes,
                      mainRecord.cipherVersion >= VersionLz36, false);
    buffer.decryptor = &headerKey;
  }

  buffer.Pull(BlockHeadSize);
  // Nothing read means the end of the archive. It counts as a warning only when the positions
  // claimed lie past the file's length.
  if (buffer.available == 0) {
    int64_t length = TotalLength();
    if (!quietDamage && (blockStart > length || nextBlockStart > length)) {
      LogFailureLine(LoadMessage(MsgUnexpectedEnd));
      RecordExitCode(ExitWarning);
    }
    return 0;
  }
  blockCrc16 = buffer.TakeU16();
  headerKind = buffer.TakeByte();
  blockFlags = buffer.TakeU16();
  headerBytes = buffer.TakeU16();
  // A length shorter than the head would give no progress, so the block is treated as damaged.
  if (headerBytes < BlockHeadSize) {
    ReportDamage(ExitCrcFailed, "???");
    return 0;
  }
  // Old comment headers pull only OldCommentReadBytes, whatever length they claim.
  bool shortRead = headerKind == BlockOldComment || (headerKind == BlockMain && (blockFlags & MainOldComment));
  buffer.Pull(shortRead ? OldCommentReadBytes : headerBytes - BlockHeadSize);
  nextBlockStart = blockStart + headerBytes;

  switch (headerKind) {
    case BlockMain:
      mainRecord.blockCrc16 = blockCrc16;
      mainRecord.headerKind = headerKind;
      mainRecord.blockFlags = blockFlags;
      mainRecord.headerBytes = headerBytes;
      mainRecord.avOffsetHigh = buffer.TakeU16();
      mainRecord.avOffsetLow = buffer.TakeU32();
      mainRecord.cipherVersion = (blockFlags & MainCipherVersion) ? buffer.TakeByte() : 0;
      break;
    case BlockFile:
      ReadEntryFields(buffer, entryRecord);
      break;
    case BlockService:
      ReadEntryFields(buffer, serviceRecord);
      break;
    case BlockEnd:
      endRecord.blockCrc16 = blockCrc16;
      endRecord.headerKind = headerKind;
      endRecord.blockFlags = blockFlags;
      endRecord.archiveCrc32 = (blockFlags & EndHasArchiveCrc) ? buffer.TakeU32() : 0;
      endRecord.volumeIndex = (blockFlags & EndHasVolumeIndex) ? buffer.TakeU16() : 0;
      break;
    default:
      // Unknown block kinds that carry data skip over it as well.
      if (blockFlags & BlockHasDataSize) nextBlockStart += buffer.TakeU32();
      break;
  }
  lastHeaderCheck = LowCrc16(buffer.RunningCrc(false));
  lastKind = headerKind;

  if (encrypted) {
    // Adds the decrypted padding and the salt to the next position. With a 7-byte head, a 30-byte
    // header and 16-byte blocks, 32 bytes are decrypted, so the next block starts 30 + 2 +
    // SaltSize bytes on.
    nextBlockStart += static_cast<int64_t>(buffer.headerData.count - buffer.available) + SaltSize;
    if (blockCrc16 != lastHeaderCheck) {
      bool paddedEnd = false;
      // An end block with the reserved flag is let through despite a CRC mismatch when the
      // EndReservedBytes just before the current position are all zero.
      if (headerKind == BlockEnd && (blockFlags & EndHasReserved)) {
        PositionKeeper keep(*this);
        uint8_t tail[EndReservedBytes];
        int64_t here = CurrentPosition();
        paddedEnd = here >= EndReservedBytes && MoveTo(here - EndReservedBytes, OsFromBegin) &&
                    ReadChecked(tail, EndReservedBytes) == EndReservedBytes;
        for (int i = 0; paddedEnd && i < EndReservedBytes; i++) paddedEnd = tail[i] == 0;
      }
      if (!paddedEnd) {
        LogFailureLine(LoadMessage(MsgCrcFailedEncrypted), narrowPath);
        CloseFile();
        damagedHeaderSeen = true;
        RecordExitCode(ExitCrcFailed);
        return 0;
      }
    }
  }
  // A header that does not move forward would make every walk loop on one block, so it is treated
  // as damaged.
  if (nextBlockStart <= blockStart) {
    ReportDamage(ExitCrcFailed, "???");
    return 0;
  }
  return static_cast<int>(buffer.available);
}

// Polls for cancel every HeadersPerPoll headers and gives up at the end block.
int ArchiveReader::FindBlockOfKind(int kind) {
  for (int seen = 1;; seen++) {
    if (seen % HeadersPerPoll == 0) PollCancel();
    int size = FetchHeader();
    if (size == 0) return 0;
    if (lastKind == kind) return size;
    if (lastKind == BlockEnd) return 0;
    SkipToNextBlock();
  }
}

// Stops at the first service block with this exact name, at the end block, or on a failed header.
int ArchiveReader::FindServiceBlock(const char* name) {
  for (;;) {
    int size = FetchHeader();
    if (size == 0 || lastKind == BlockEnd) return 0;
    if (lastKind == BlockService && strcmp(serviceRecord.entryName, name) == 0) return size;
    SkipToNextBlock();
  }
}

// Entries created on HostUnix or later get a plain folder or archive attribute in place of their
// stored attributes.
void ArchiveReader::FixForeignAttributes() {
  if (entryRecord.creatorSystem >= HostUnix)
    entryRecord.hostAttributes = EntryIsFolder() ? HostAttrDirectory : HostAttrArchive;
}
