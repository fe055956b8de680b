// Bex block writer: lays out each block's fields in format order and seals
// it with the CRC-16. Sizes that do not fit a 16-bit header size throw
// std::length_error; nothing else is validated, so tests can build damage.
#include "writer/block_writer.h"
#include <map>
#include <stdexcept>
#include "platform/crc32.h"

namespace bexwriter {

// Little-endian, low byte first: 0x1234 is appended as 0x34 then 0x12.
void PutU16(Bytes& to, uint16_t v) {
  to.push_back(static_cast<uint8_t>(v));
  to.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& to, uint32_t v) {
  PutU16(to, static_cast<uint16_t>(v));
  PutU16(to, static_cast<uint16_t>(v >> 16));
}

// Overwrites in place; at() throws std::out_of_range when offset + 1 is outside the vector.
void SetU16(Bytes& at, size_t offset, uint16_t v) {
  at.at(offset) = static_cast<uint8_t>(v);
  at.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}

void SetU32(Bytes& at, size_t offset, uint32_t v) {
  SetU16(at, offset, static_cast<uint16_t>(v));
  SetU16(at, offset + 2, static_cast<uint16_t>(v >> 16));
}

// Bytes 0-1 hold the CRC itself, so the sum starts at byte 2; the result is the low 16 bits of the
// CRC-32. A checkedEnd below 2 yields 0.
uint16_t HeaderCrc16(const uint8_t* header, size_t checkedEnd) {
  if (checkedEnd < 2) return 0;
  return static_cast<uint16_t>(Crc32Of(header + 2, checkedEnd - 2) & 0xFFFF);
}

// Packs year-1980 into bits 25-31, month into 21-24, day into 16-20, hour into 11-15, minute into
// 5-10 and seconds/2 into 0-4. For example, 2000-01-01 00:00:07 gives (20<<25)|(1<<21)|(1<<16)|3.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                               (minute << 5) | (second / 2));
}

std::string WideToUtf8(const std::u16string& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); i++) {
    uint32_t cp = wide[i];
    // A high surrogate followed by a low one is merged into one code point. For example, D83D DE00
    // becomes 0x1F600, written as F0 9F 98 80. A lone surrogate falls through to the three-byte
    // form unchanged.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      i++;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

// Operations of the compact name encoding, two bits each, four per flag byte.
enum CompactOp : uint8_t { OpLowByte = 0, OpHighByte = 1, OpFullUnit = 2, OpRun = 3 };
// A run length is stored as length-2 in seven bits, so runs span 2..129 units.
constexpr size_t RunMin = 2, RunMax = 0x7F + 2;

// Output starts with the chosen high byte. Before every fourth op a flag byte is reserved, and
// each op's two bits fill it from the top pair down, with operands following.
class CompactEncoder {
 public:
  explicit CompactEncoder(uint8_t high) : highByte(high) { out.push_back(high); }
  void Op(CompactOp op, std::initializer_list<uint8_t> operands) {
    if (ops % 4 == 0) {
      flagAt = out.size();
      out.push_back(0);
    }
    // Example: Run then LowByte put 3 into bits 7-6 and 0 into bits 5-4, giving flag 0xC0.
    out[flagAt] = static_cast<uint8_t>(out[flagAt] | (op << (6 - 2 * (ops % 4))));
    ops++;
    out.insert(out.end(), operands);
  }
  Bytes out;
  uint8_t highByte;

 private:
  size_t ops = 0;
  size_t flagAt = 0;
};

}  // namespace

// The high byte is the most frequent non-zero one. The map iterates in ascending order and the
// comparison is strict, so ties go to the smallest. It stays 0 when every unit is below 0x100,
// which disables shifted runs and high-byte ops.
Bytes EncodeCompactName(const std::string& oem, const std::u16string& wide) {
  std::map<uint8_t, int> highCounts;
  for (char16_t unit : wide)
    if ((unit >> 8) != 0) highCounts[static_cast<uint8_t>(unit >> 8)]++;
  uint8_t high = 0;
  int best = 0;
  for (const auto& hc : highCounts)
    if (hc.second > best) high = hc.first, best = hc.second;

  CompactEncoder enc(high);
  // Past the OEM bytes this returns -1 as an int, which no unit can equal, so runs stop there.
  auto oemAt = [&](size_t i) { return i < oem.size() ? static_cast<uint8_t>(oem[i]) : -1; };
  size_t pos = 0;
  while (pos < wide.size()) {
    size_t same = 0;
    while (pos + same < wide.size() && same < RunMax && wide[pos + same] == oemAt(pos + same)) same++;
    // Two or more units equal to their OEM bytes become one op whose operand has the top bit
    // clear.
    if (same >= RunMin) {
      enc.Op(OpRun, {static_cast<uint8_t>(same - RunMin)});
      pos += same;
      continue;
    }
    // Units with the chosen high byte whose low byte is a constant distance (mod 256) from the OEM
    // byte become a shifted run. For example, 0x0430..0x0432 against OEM E0..E2 with high 0x04
    // gives shift 0x50 and writes 0x81, 0x50.
    if (high != 0 && (wide[pos] >> 8) == high && oemAt(pos) >= 0) {
      uint8_t shift = static_cast<uint8_t>((wide[pos] & 0xFF) - oemAt(pos));
      size_t shifted = 0;
      while (pos + shifted < wide.size() && shifted < RunMax && (wide[pos + shifted] >> 8) == high &&
             oemAt(pos + shifted) >= 0 &&
             static_cast<uint8_t>((wide[pos + shifted] & 0xFF) - oemAt(pos + shifted)) == shift)
        shifted++;
      if (shifted >= 3) {  // a run costs three bytes, so shorter ones do not pay
        enc.Op(OpRun, {static_cast<uint8_t>(0x80 | (shifted - RunMin)), shift});
        pos += shifted;
        continue;
      }
    }
    // A single unit costs one byte when its high byte is 0 or the chosen one, otherwise two bytes,
    // low first.
    char16_t unit = wide[pos++];
    uint8_t lo = static_cast<uint8_t>(unit), hi = static_cast<uint8_t>(unit >> 8);
    if (hi == 0)
      enc.Op(OpLowByte, {lo});
    else if (hi == high)
      enc.Op(OpHighByte, {lo});
    else
      enc.Op(OpFullUnit, {lo, hi});
  }
  return enc.out;
}

namespace {

// The size check comes before any write. The size field counts every byte, including any old
// comment past checkedEnd. The CRC is set last because it covers the kind, flags and size written
// just before it.
void SealHeader(Bytes& header, uint8_t kind, uint16_t flags, size_t checkedEnd) {
  if (header.size() > 0xFFFF) throw std::length_error("Bex header larger than 65535 bytes");
  header[2] = kind;
  SetU16(header, 3, flags);
  SetU16(header, 5, static_cast<uint16_t>(header.size()));
  SetU16(header, 0, HeaderCrc16(header.data(), checkedEnd));
}

// One nibble per time, with the first time in the top nibble. Then, for each present time, come
// its DOS time (skipped for the first, whose seconds come from dosStamp) and its remainder bytes.
void PutExtendedTimes(Bytes& h, const ExtendedTime* times) {
  uint16_t word = 0;
  for (int i = 0; i < ExtendedTimeCount; i++) {
    const ExtendedTime& t = times[i];
    if (!t.present) continue;
    uint8_t nibble = static_cast<uint8_t>(TimePresent | (t.oddSecond ? TimeOddSecond : 0) |
                                          (t.remainderBytes & TimeRemainderBytesMask));
    word = static_cast<uint16_t>(word | (nibble << ((3 - i) * 4)));
  }
  PutU16(h, word);
  for (int i = 0; i < ExtendedTimeCount; i++) {
    const ExtendedTime& t = times[i];
    if (!t.present) continue;
    if (i > 0) PutU32(h, t.dosTime);
    int count = t.remainderBytes & TimeRemainderBytesMask;
    // The top `count` bytes of the 24-bit remainder, emitted low first. For example, remainder
    // 0x123456 with count 2 keeps 0x1234 and writes 34 12.
    uint32_t kept = (t.remainder & 0xFFFFFF) >> (8 * (3 - count));
    for (int j = 0; j < count; j++) h.push_back(static_cast<uint8_t>(kept >> (8 * j)));
  }
}

}  // namespace

Bytes EncodeEntryHeader(const EntryHeader& e) {
  uint16_t flags = e.flags;
  Bytes field;
  // The name field is built first because its length goes into the fixed part. The UTF-8 layout
  // has no zero separator, while the compact layout places one between the OEM bytes and the
  // encoding.
  if (!e.wideName.empty()) {
    flags |= EntryUnicodeName;
    if (e.layout == NameLayout::Utf8) {
      std::string utf8 = WideToUtf8(e.wideName);
      field.assign(utf8.begin(), utf8.end());
    } else {
      field.assign(e.name.begin(), e.name.end());
      field.push_back(0);
      Bytes compact = EncodeCompactName(e.name, e.wideName);
      field.insert(field.end(), compact.begin(), compact.end());
    }
  } else {
    field.assign(e.name.begin(), e.name.end());
  }
  // The fixed part holds the low halves; the high halves follow the attributes only when a size
  // exceeds 32 bits or when forced.
  bool high = e.forceHighSizes || e.packedSize > 0xFFFFFFFFu || e.unpackedSize > 0xFFFFFFFFu;
  if (high) flags |= EntryHighSizes;
  if (e.hasSalt) flags |= EntryHasSalt;
  bool anyTime = false;
  for (const ExtendedTime& t : e.times) anyTime = anyTime || t.present;
  if (anyTime) flags |= EntryExtendedTimes;
  if (!e.oldComment.empty()) flags |= EntryOldComment;

  Bytes h(BlockHeadSize, 0);
  PutU32(h, static_cast<uint32_t>(e.packedSize));
  PutU32(h, e.unknownSize ? UnknownSizeLow : static_cast<uint32_t>(e.unpackedSize));
  h.push_back(e.creatorSystem);
  PutU32(h, e.dataCrc32);
  PutU32(h, e.dosStamp);
  h.push_back(e.neededVersion);
  h.push_back(e.packMethod);
  // The override changes only the stored length, not the field bytes written after it, so the two
  // can disagree on purpose.
  PutU16(h, static_cast<uint16_t>(e.nameBytesOverride >= 0 ? e.nameBytesOverride : field.size()));
  PutU32(h, e.hostAttributes);
  if (high) {
    PutU32(h, static_cast<uint32_t>(e.packedSize >> 32));
    PutU32(h, static_cast<uint32_t>(e.unpackedSize >> 32));
  }
  h.insert(h.end(), field.begin(), field.end());
  // The order after the name is service data (sub-blocks only), then salt, then extended times.
  // The old comment comes last.
  if (e.kind == BlockService) h.insert(h.end(), e.serviceData.begin(), e.serviceData.end());
  if (e.hasSalt) h.insert(h.end(), e.salt.begin(), e.salt.end());
  if (anyTime) PutExtendedTimes(h, e.times);
  // Taken before the old comment is added, so the CRC excludes the comment when there is one;
  // without one it equals the final size anyway.
  size_t checkedEnd = h.size();
  h.insert(h.end(), e.oldComment.begin(), e.oldComment.end());
  SealHeader(h, e.kind, flags, e.oldComment.empty() ? h.size() : checkedEnd);
  return h;
}

// Method and needed version keep the EntryHeader defaults; the packed size equals the unpacked
// size because the data is stored as is.
EntryHeader StoredFileHeader(const std::string& name, const Bytes& data, uint32_t dosStamp) {
  EntryHeader e;
  e.name = name;
  e.packedSize = e.unpackedSize = data.size();
  e.dataCrc32 = Crc32Of(data.data(), data.size());
  e.dosStamp = dosStamp;
  return e;
}

// Both sizes stay 0 and no data follows a folder header.
EntryHeader FolderHeader(const std::string& name, uint32_t dosStamp) {
  EntryHeader e;
  e.name = name;
  e.flags = EntryDirectory;
  e.hostAttributes = HostAttrDirectory;
  e.dosStamp = dosStamp;
  e.neededVersion = 20;
  e.dataCrc32 = 0;
  return e;
}

// The kind string becomes the entry's name, and the archive attribute is cleared to 0.
EntryHeader StoredServiceHeader(const std::string& kind, const Bytes& data) {
  EntryHeader e = StoredFileHeader(kind, data);
  e.kind = BlockService;
  e.hostAttributes = 0;
  return e;
}

// The marker is kept masked and recovered by XORing each byte with the mask value.
Bytes MarkerBytes() {
  Bytes marker(MaskedMarkerBytes, MaskedMarkerBytes + MarkerSize);
  for (uint8_t& b : marker) b ^= MarkerMaskValue;
  return marker;
}

size_t BlockWriter::Marker() {
  size_t at = out.size();
  Append(MarkerBytes());
  return at;
}

// When an old comment is present, checkedEnd drops to MainHeaderSize, so a cipher version byte
// past that point falls outside the CRC.
size_t BlockWriter::MainHeader(uint16_t flags, const Bytes& oldComment, uint8_t cipherVersion) {
  size_t at = out.size();
  Bytes h(BlockHeadSize, 0);
  PutU16(h, 0);   // avOffsetHigh
  PutU32(h, 0);   // avOffsetLow
  if (cipherVersion > 0) {
    flags |= MainCipherVersion;
    h.push_back(cipherVersion);
  }
  size_t checkedEnd = h.size();
  if (!oldComment.empty()) {
    flags |= MainOldComment;
    checkedEnd = MainHeaderSize;  // the reader takes only the fixed part of such a header
    h.insert(h.end(), oldComment.begin(), oldComment.end());
  }
  SealHeader(h, BlockMain, flags, checkedEnd);
  Append(h);
  return at;
}

size_t BlockWriter::Entry(const EntryHeader& header, const Bytes& packed) {
  size_t at = out.size();
  Append(EncodeEntryHeader(header));
  Append(packed);
  return at;
}

size_t BlockWriter::StoredFile(const std::string& name, const Bytes& data, uint32_t dosStamp) {
  return Entry(StoredFileHeader(name, data, dosStamp), data);
}

size_t BlockWriter::Folder(const std::string& name, uint32_t dosStamp) {
  return Entry(FolderHeader(name, dosStamp), {});
}

size_t BlockWriter::Comment(const std::string& text) {
  Bytes data(text.begin(), text.end());
  return Entry(StoredServiceHeader(ServiceComment, data), data);
}

size_t BlockWriter::CommentWide(const std::u16string& text) {
  Bytes data;
  for (char16_t unit : text) PutU16(data, unit);
  EntryHeader e = StoredServiceHeader(ServiceComment, data);
  e.hostAttributes = ServiceUtf16Text;
  return Entry(e, data);
}

// The data size field precedes `body` and is covered by the CRC; `data` itself follows the header,
// outside it.
size_t BlockWriter::RawBlock(uint8_t kind, uint16_t flags, const Bytes& body, const Bytes& data) {
  size_t at = out.size();
  Bytes h(BlockHeadSize, 0);
  if (flags & BlockHasDataSize) PutU32(h, static_cast<uint32_t>(data.size()));
  h.insert(h.end(), body.begin(), body.end());
  SealHeader(h, kind, flags, h.size());
  Append(h);
  if (flags & BlockHasDataSize) Append(data);
  return at;
}

// The archive CRC comes before the volume index, each only with its flag. Reserved zero bytes are
// appended after sealing, so they lie outside both the size and the CRC.
size_t BlockWriter::EndOfArchive(uint16_t flags, uint32_t archiveCrc, uint16_t volumeIndex) {
  size_t at = out.size();
  Bytes h(BlockHeadSize, 0);
  if (flags & EndHasArchiveCrc) PutU32(h, archiveCrc);
  if (flags & EndHasVolumeIndex) PutU16(h, volumeIndex);
  SealHeader(h, BlockEnd, flags, h.size());
  Append(h);
  if (flags & EndHasReserved) out.insert(out.end(), EndReservedBytes, 0);
  return at;
}

// With checkedEnd 0, the length comes from the size field at bytes 5-6 of the block. A header
// reaching past the image throws before anything is changed.
void BlockWriter::FixCrc(size_t offset, size_t checkedEnd) {
  if (checkedEnd == 0) checkedEnd = static_cast<size_t>(out.at(offset + 5) | out.at(offset + 6) << 8);
  if (offset + checkedEnd > out.size()) throw std::out_of_range("header reaches past the image");
  SetU16(out, offset, HeaderCrc16(out.data() + offset, checkedEnd));
}

}  // namespace bexwriter
