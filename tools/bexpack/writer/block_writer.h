// Writes Bex archives block by block into a byte vector: the marker, the main
// header, file headers and service sub-blocks with every field and flag, other
// block kinds raw, and the end of archive, each with its CRC-16. It stores
// data as given: compression and encryption belong to the caller.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "archive/format.h"

namespace bexwriter {

typedef std::vector<uint8_t> Bytes;

// One of the four extended times (modification, creation, last access,
// archiving). For the modification time the whole seconds come from the
// entry's dosStamp, so `dosTime` is not stored for it.
struct ExtendedTime {
  bool present = false;
  uint32_t dosTime = 0;     // MS-DOS date-time (even seconds)
  bool oddSecond = false;   // adds one second to the DOS time
  int remainderBytes = 0;   // 0..3 bytes of `remainder` kept, most significant first
  uint32_t remainder = 0;   // 100 ns units below the second, a 24-bit value
};

// How a Unicode name is laid out in the name field.
enum class NameLayout {
  Utf8,     // the whole field is UTF-8; `name` is ignored
  Compact,  // `name` (OEM), a zero byte, then the compact encoding that refers back to it
};

// A file header (BlockFile) or service sub-block (BlockService). The writer
// adds the flags that the fields require (high sizes, Unicode name, salt,
// extended times, old comment); all other flags are written as given.
struct EntryHeader {
  uint8_t kind = BlockFile;
  uint16_t flags = 0;
  uint64_t packedSize = 0;      // bytes of packed data that follow the header
  uint64_t unpackedSize = 0;
  bool forceHighSizes = false;  // write the high size fields even when not needed
  bool unknownSize = false;     // unpacked size 0xFFFFFFFF without high fields
  uint8_t creatorSystem = HostWin32;
  uint32_t dataCrc32 = 0;       // complemented CRC-32 of the unpacked data
  uint32_t dosStamp = 0;        // modification time
  uint8_t neededVersion = VersionLz29;
  uint8_t packMethod = MethodStored;
  uint32_t hostAttributes = HostAttrArchive;
  std::string name;             // OEM name bytes, or the kind of a sub-block ("CMT")
  std::u16string wideName;      // non-empty: a Unicode name is written in `layout`
  NameLayout layout = NameLayout::Compact;
  Bytes serviceData;            // sub-blocks only: data kept inside the header
  bool hasSalt = false;
  std::array<uint8_t, SaltSize> salt{};
  ExtendedTime times[ExtendedTimeCount];
  Bytes oldComment;             // non-empty: kept after all fields, outside the checked bytes
  int nameBytesOverride = -1;   // >= 0: store this nameBytes value instead of the real one
};

// The 7 marker bytes ("Bex!" 0x1A 0x07 0x00).
Bytes MarkerBytes();

// Builds the complete header bytes, CRC-16 included.
Bytes EncodeEntryHeader(const EntryHeader& header);

// The compact encoding of `wide` against the OEM bytes `oem` (without the
// separating zero byte). Units equal to the OEM byte at their position, or
// at a constant offset from it within one high byte, become runs.
Bytes EncodeCompactName(const std::string& oem, const std::u16string& wide);
std::string WideToUtf8(const std::u16string& wide);

// MS-DOS date-time; seconds are stored halved, so odd seconds round down.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

// The CRC-16 of header bytes [2, checkedEnd) of a header that starts at `header`.
uint16_t HeaderCrc16(const uint8_t* header, size_t checkedEnd);

// A stored file: sizes, CRC, method 0x30 and the name filled in.
EntryHeader StoredFileHeader(const std::string& name, const Bytes& data, uint32_t dosStamp = 0);
// A folder entry (dictionary bits all set, directory attribute).
EntryHeader FolderHeader(const std::string& name, uint32_t dosStamp = 0);
// A stored service sub-block of the given kind.
EntryHeader StoredServiceHeader(const std::string& kind, const Bytes& data);

// Appends blocks to one archive image. Every call returns the offset at
// which its block starts, so tests can damage bytes of it afterwards.
class BlockWriter {
 public:
  const Bytes& bytes() const { return out; }
  Bytes& bytes() { return out; }

  size_t Marker();
  // `oldComment` non-empty sets MainOldComment and follows the 13 bytes,
  // outside the checked bytes. `cipherVersion` > 0 sets MainCipherVersion.
  size_t MainHeader(uint16_t flags = 0, const Bytes& oldComment = {}, uint8_t cipherVersion = 0);
  // Header followed by `packed` (which should hold header.packedSize bytes).
  size_t Entry(const EntryHeader& header, const Bytes& packed);
  size_t StoredFile(const std::string& name, const Bytes& data, uint32_t dosStamp = 0);
  size_t Folder(const std::string& name, uint32_t dosStamp = 0);
  // A stored "CMT" sub-block with ANSI text, or (CommentWide) UTF-16LE text.
  size_t Comment(const std::string& text);
  size_t CommentWide(const std::u16string& text);
  // Any block without its own layout: head, `body`, and with
  // BlockHasDataSize a 4-byte size of `data` followed by `data`.
  size_t RawBlock(uint8_t kind, uint16_t flags, const Bytes& body = {}, const Bytes& data = {});
  size_t EndOfArchive(uint16_t flags = 0, uint32_t archiveCrc = 0, uint16_t volumeIndex = 0);
  void Append(const Bytes& raw) { out.insert(out.end(), raw.begin(), raw.end()); }

  // Recomputes the CRC-16 of the block at `offset` over its first `checkedEnd`
  // bytes (0: the whole header as its size field gives it).
  void FixCrc(size_t offset, size_t checkedEnd = 0);

 private:
  Bytes out;
};

// Little-endian helpers for building and patching fixtures.
void PutU16(Bytes& to, uint16_t v);
void PutU32(Bytes& to, uint32_t v);
void SetU16(Bytes& at, size_t offset, uint16_t v);
void SetU32(Bytes& at, size_t offset, uint32_t v);

}  // namespace bexwriter
