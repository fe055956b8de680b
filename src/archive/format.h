// Numbers of the Bex block format, shared by the module's header reader and
// the archive writer so the two cannot drift apart. Layouts and field order
// are in the reader and writer; only named values live here.
#pragma once
#include <stdint.h>
#include "platform/marker.h"

// The marker is searched for in one read of this many bytes that starts
// right after the first seven; the 16 short of the buffer size stay spare.
constexpr uint32_t MarkerSearchBuffer = 0x80000;
constexpr uint32_t MarkerSearchLength = MarkerSearchBuffer - 16;

// Block head: crc16, kind, flags, size.
constexpr int BlockHeadSize = 7;
constexpr int MainHeaderSize = 13;          // head + avOffsetHigh + avOffsetLow
constexpr int EntryFixedSize = 32;          // head + fields up to hostAttributes
constexpr int EntryHighSizesBytes = 8;
constexpr int SaltSize = 8;
constexpr int OldCommentReadBytes = 6;      // of an old comment block, only these are read
constexpr int EndReservedBytes = 7;
constexpr int NameFieldLimit = 4095;        // bytes of a name field the reader takes
// With encrypted headers, blocks after the marker and the plain main header
// are stored as salt + padded cipher text.
constexpr int EncryptedHeadersFrom = MarkerSize + MainHeaderSize;
constexpr int CipherBlockSize = 16;

enum BlockKind : uint8_t {
  BlockMain = 0x73,
  BlockFile = 0x74,
  BlockOldComment = 0x75,
  BlockAuthenticity = 0x76,
  BlockOldService = 0x77,
  BlockOldRecovery = 0x78,
  BlockSignature = 0x79,
  BlockService = 0x7A,
  BlockEnd = 0x7B,
};

// Any block without its own layout: a 4-byte data size follows the head.
constexpr uint16_t BlockHasDataSize = 0x8000;

// Main header flags.
constexpr uint16_t MainVolume = 0x0001;
constexpr uint16_t MainOldComment = 0x0002;
constexpr uint16_t MainLocked = 0x0004;
constexpr uint16_t MainSolid = 0x0008;
constexpr uint16_t MainNewNumbering = 0x0010;
constexpr uint16_t MainRecovery = 0x0040;
constexpr uint16_t MainEncryptedHeaders = 0x0080;
constexpr uint16_t MainFirstVolume = 0x0100;
constexpr uint16_t MainCipherVersion = 0x0200;

// File header and service sub-block flags.
constexpr uint16_t EntrySplitBefore = 0x0001;
constexpr uint16_t EntrySplitAfter = 0x0002;
constexpr uint16_t EntryEncrypted = 0x0004;
constexpr uint16_t EntryOldComment = 0x0008;
constexpr uint16_t EntrySolid = 0x0010;
constexpr uint16_t EntryDictionaryMask = 0x00E0;
constexpr uint16_t EntryDirectory = 0x00E0;   // the dictionary bits all set
constexpr uint16_t EntryHighSizes = 0x0100;
constexpr uint16_t EntryUnicodeName = 0x0200;
constexpr uint16_t EntryHasSalt = 0x0400;
constexpr uint16_t EntryVersionSuffix = 0x0800;
constexpr uint16_t EntryExtendedTimes = 0x1000;

// End-of-archive flags.
constexpr uint16_t EndNextVolume = 0x0001;
constexpr uint16_t EndHasArchiveCrc = 0x0002;
constexpr uint16_t EndHasReserved = 0x0004;
constexpr uint16_t EndHasVolumeIndex = 0x0008;

// Extended-time nibble bits (one nibble per time, modification time highest).
constexpr uint8_t TimePresent = 0x8;
constexpr uint8_t TimeOddSecond = 0x4;
constexpr uint8_t TimeRemainderBytesMask = 0x3;
constexpr int ExtendedTimeCount = 4;   // modification, creation, last access, archiving

// Packing methods.
constexpr uint8_t MethodStored = 0x30;
constexpr uint8_t MethodFastest = 0x31;
constexpr uint8_t MethodBest = 0x35;
// Format versions (x10) whose compressed streams the module decodes.
constexpr uint8_t VersionLz29 = 29;
constexpr uint8_t VersionLz36 = 36;
constexpr uint8_t MaxCipherVersion = 36;

enum CreatorSystem : uint8_t {
  HostMsDos = 0, HostOs2 = 1, HostWin32 = 2, HostUnix = 3, HostMacOs = 4, HostBeOs = 5,
};

// hostAttributes of a service sub-block: its data is UTF-16LE text.
constexpr uint32_t ServiceUtf16Text = 0x01;
// Host attribute bits the reader looks at.
constexpr uint32_t HostAttrLabel = 0x08;
constexpr uint32_t HostAttrDirectory = 0x10;
constexpr uint32_t HostAttrArchive = 0x20;

// An unpacked size of all ones without high fields means "unknown".
constexpr uint32_t UnknownSizeLow = 0xFFFFFFFFu;
constexpr uint32_t UnknownSizeHigh = 0x7FFFFFFFu;

// Names of service sub-blocks.
constexpr const char* ServiceComment = "CMT";
constexpr const char* ServiceSecurity = "ACL";
constexpr const char* ServiceStream = "STM";
constexpr const char* ServiceAuthenticity = "AV";
constexpr const char* ServiceRecovery = "RR";
