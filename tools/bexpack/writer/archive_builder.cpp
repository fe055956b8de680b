// Archive assembly on top of the block writer and the LZ compressor. Entries
// are written as soon as they are added, so memory holds one file at a time;
// identical inputs and options give identical bytes.
#include "writer/archive_builder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "archive/format.h"
#include "crypt/key_derivation.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "writer/aes_encryptor.h"
#include "writer/block_writer.h"
#include "writer/lz_encoder.h"
#include "writer/number_columns.h"
#include "writer/ppm_encoder.h"

namespace bexpack {

using bexwriter::Bytes;
using bexwriter::EntryHeader;

namespace {

// Dictionary bits of a compressed entry: the 4 MB window.
constexpr uint16_t kDictionary4M = 0x00C0;
constexpr uint32_t kAttrReadOnly = 0x01;

void SetTimes(const LocalTime& t, EntryHeader* e) {
  LocalTime c = t;
  if (c.year < 1980) c = LocalTime();  // the earliest MS-DOS time
  if (c.year > 2107) {
    c = LocalTime();
    c.year = 2107, c.month = 12, c.day = 31, c.hour = 23, c.minute = 59, c.second = 59;
  }
  e->dosStamp = bexwriter::DosTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
  const bool odd = (c.second & 1) != 0;
  const uint32_t rest = c.subsecond & 0xFFFFFF;
  if (!odd && rest == 0) return;
  bexwriter::ExtendedTime& m = e->times[0];
  m.present = true;
  m.oddSecond = odd;
  m.remainder = rest;
  m.remainderBytes = rest == 0 ? 0 : (rest & 0xFFFF) == 0 ? 1 : (rest & 0xFF) == 0 ? 2 : 3;
}

void SetName(const std::u16string& name, EntryHeader* e) {
  NameField f = MakeNameField(name);
  e->name = f.oem;
  e->wideName = f.wide;
  e->layout = f.utf8Layout ? bexwriter::NameLayout::Utf8 : bexwriter::NameLayout::Compact;
}

// The header's method names levels up to "best" only; the levels above it
// search harder for the same stream format.
uint8_t PackMethodFor(int level) { return static_cast<uint8_t>(std::min<int>(MethodStored + level, MethodBest)); }

// The least data a split part carries (one cipher block).
constexpr uint64_t kMinimumPart = AesBlockSize;

}  // namespace

bool Utf8ToUtf16(const uint8_t* in, size_t size, std::u16string* out, bool* nonAscii) {
  *nonAscii = false;
  for (size_t i = 0; i < size;) {
    uint32_t b = in[i], cp, extra;
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      return false;
    }
    if (i + extra >= size) return false;
    for (uint32_t k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (in[i + k] & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    if (cp >= 0x80) *nonAscii = true;
    if (cp >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

NameField MakeNameField(const std::u16string& name) {
  NameField f;
  bool ascii = true;
  for (char16_t u : name) {
    ascii &= u < 0x80;
    // One OEM byte per unit keeps the two forms aligned for the compact runs.
    f.oem.push_back(u < 0x80 ? static_cast<char>(u) : '_');
  }
  if (ascii) return f;
  f.wide = name;
  size_t compact = f.oem.size() + 1 + bexwriter::EncodeCompactName(f.oem, name).size();
  f.utf8Layout = bexwriter::WideToUtf8(name).size() <= compact;
  return f;
}

std::vector<uint8_t> PrepareScript(const std::vector<uint8_t>& raw, bool* utf16) {
  *utf16 = false;
  if (raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    *utf16 = true;
    return std::vector<uint8_t>(raw.begin() + 2, raw.begin() + 2 + ((raw.size() - 2) & ~size_t(1)));
  }
  size_t from = raw.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF ? 3 : 0;
  std::u16string wide;
  bool nonAscii = false;
  if (!Utf8ToUtf16(raw.data() + from, raw.size() - from, &wide, &nonAscii)) return raw;
  if (!nonAscii) return std::vector<uint8_t>(raw.begin() + from, raw.end());
  std::vector<uint8_t> out;
  for (char16_t u : wide) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  *utf16 = true;
  return out;
}

// A key made from the password and a salt of its own. One salt serves all
// the data of an archive and one all its headers, so that the installer
// derives each key once instead of once per entry.
struct ArchiveKey {
  bool on = false;
  std::array<uint8_t, SaltSize> salt{};
  uint8_t key[AesKeySize] = {};
  uint8_t initVector[AesBlockSize] = {};

  bool Make(const ArchiveOptions& o) {
    bool made = o.random ? o.random(salt.data(), salt.size()) : bexwriter::SystemRandomBytes(salt.data(), salt.size());
    if (!made) return false;
    ComputePasswordKey(o.password.c_str(), salt.data(), o.keyVersion >= VersionLz36, key, initVector);
    on = true;
    return true;
  }
  // Padded with zeros to whole blocks and encrypted as one CBC stream.
  Bytes Encrypt(const uint8_t* data, size_t size) const {
    Bytes out(data, data + size);
    out.resize((size + AesBlockSize - 1) / AesBlockSize * AesBlockSize, 0);
    bexwriter::AesEncryptor(key, initVector).EncryptCbc(out.data(), out.size());
    return out;
  }
  ~ArchiveKey() {
    WipeMemory(key, sizeof key);
    WipeMemory(initVector, sizeof initVector);
  }
};

struct ArchiveBuilder::Impl {
  ArchiveOptions options;
  ByteSink sink;
  ProgressHook progress;
  VolumeHook nextVolume;
  std::unique_ptr<LzEncoder> encoder;  // one stream for the whole archive when solid
  std::unique_ptr<PpmEncoder> ppm;     // the PPM candidate, when tried
  // The PPM encoder's model is the decoder's: no PPM trial that lost since
  // the last PPM entry advanced it.
  bool ppmInStep = false;
  bool ppmColumns = false;  // that entry went out as a coded table
  bool streamStarted = false;
  ArchiveKey dataKey, headerKey;
  FilterPrograms filterPrograms;  // what the decoder holds at the end of the stream so far
  uint64_t volumeUsed = 0;        // bytes in the current volume
  uint64_t fresh = 0;             // bytes of a volume that holds nothing yet
  uint16_t volumeIndex = 0;

  Bytes Compress(const uint8_t* data, size_t size, bool continues);
  Bytes EncodeLz(const uint8_t* data, size_t size, bool continues, FilterPrograms* after);

  bool Volumes() const { return options.volumeSize > 0; }
  bool Put(const uint8_t* data, size_t size) {
    volumeUsed += size;
    return size == 0 || sink(data, size);
  }
  bool Put(const Bytes& b) { return Put(b.data(), b.size()); }
  // Every block after the main header: with encrypted headers, its salt
  // and the header in whole cipher blocks.
  Bytes Seal(const Bytes& header) const {
    if (!headerKey.on) return header;
    Bytes out(headerKey.salt.begin(), headerKey.salt.end());
    Bytes sealed = headerKey.Encrypt(header.data(), header.size());
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
  }
  bool PutHeader(const Bytes& header) { return Put(Seal(header)); }
  bool PutMain() {
    uint16_t flags = static_cast<uint16_t>((options.solid ? MainSolid : 0) | (headerKey.on ? MainEncryptedHeaders : 0));
    if (Volumes())
      flags |= static_cast<uint16_t>(MainVolume | (volumeIndex == 0 ? MainFirstVolume : 0) |
                                     (options.oldNaming ? 0 : MainNewNumbering));
    bexwriter::BlockWriter w;
    w.Marker();
    w.MainHeader(flags, {}, static_cast<uint8_t>(headerKey.on ? options.keyVersion : 0));
    return Put(w.bytes());
  }
  Bytes EndBlock(bool more) const {
    bexwriter::BlockWriter w;
    w.EndOfArchive(static_cast<uint16_t>(Volumes() ? EndHasVolumeIndex | (more ? EndNextVolume : 0) : 0), 0,
                   volumeIndex);
    return Seal(w.bytes());
  }
  // Whether `size` more bytes, and the end block after them, stay within the volume.
  bool Fits(uint64_t size) const { return !Volumes() || volumeUsed + size + EndBlock(true).size() <= options.volumeSize; }
  bool NewVolume() {
    if (!Put(EndBlock(true)) || !nextVolume || !nextVolume()) return false;
    volumeUsed = 0;
    volumeIndex++;
    if (!PutMain()) return false;
    fresh = volumeUsed;
    return true;
  }
  // A block that is never split starts a new volume when it does not fit
  // into this one, unless this one is still empty.
  bool Reserve(uint64_t size) { return Fits(size) || volumeUsed <= fresh || NewVolume(); }
  // An entry and its packed data, encrypted when asked. File data is split
  // over volumes; each part but the last carries the CRC-32 of its own bytes.
  bool PutEntry(EntryHeader& e, const uint8_t* data, size_t size, bool encrypt, bool splittable) {
    Bytes sealed;
    if (encrypt) {
      sealed = dataKey.Encrypt(data, size);
      e.flags |= EntryEncrypted;
      e.hasSalt = true;
      e.salt = dataKey.salt;
      e.neededVersion = static_cast<uint8_t>(options.keyVersion);
      data = sealed.data();
      size = sealed.size();
    }
    e.packedSize = size;
    if (!Volumes() || !splittable) {
      Bytes header = Seal(bexwriter::EncodeEntryHeader(e));
      return Reserve(header.size() + size) && Put(header) && Put(data, size);
    }
    // Every part has the same header size: the high size fields go by the whole.
    e.forceHighSizes = size > 0xFFFFFFFFu || e.unpackedSize > 0xFFFFFFFFu;
    const uint32_t wholeCrc = e.dataCrc32;
    const uint16_t flags = e.flags;
    for (size_t at = 0;;) {
      e.flags = static_cast<uint16_t>(flags | (at > 0 ? EntrySplitBefore : 0));
      e.packedSize = size - at;
      e.dataCrc32 = wholeCrc;
      Bytes header = Seal(bexwriter::EncodeEntryHeader(e));
      if (Fits(header.size() + size - at)) return Put(header) && Put(data + at, size - at);
      uint64_t end = EndBlock(true).size();
      uint64_t room = options.volumeSize > volumeUsed + header.size() + end ? options.volumeSize - volumeUsed - header.size() - end : 0;
      // Encrypted parts end on whole cipher blocks.
      if (encrypt) room &= ~uint64_t{AesBlockSize - 1};
      if (room < kMinimumPart) {
        if (volumeUsed > fresh) {
          if (!NewVolume()) return false;
          continue;
        }
        room = kMinimumPart;  // a volume too small for any data still carries some
      }
      size_t part = static_cast<size_t>(std::min<uint64_t>(room, size - at));
      e.flags |= EntrySplitAfter;
      e.packedSize = part;
      e.dataCrc32 = Crc32Of(data + at, part);
      if (!Put(Seal(bexwriter::EncodeEntryHeader(e))) || !Put(data + at, part)) return false;
      at += part;
      if (!NewVolume()) return false;
    }
  }
  // A sub-block is its own stream, never part of the solid one, and is
  // compressed only when that makes it smaller. The installer reads
  // sub-blocks with the password of the headers only; behind plain headers
  // they stay plain, or the script and streams could not be read.
  bool PutService(EntryHeader e, const uint8_t* data, size_t size) {
    e.unpackedSize = size;
    e.dataCrc32 = Crc32Of(data, size);
    Bytes packed;
    if (options.level > 0 && size > 0) {
      LzEncoder own(options.level);
      packed = own.EncodeEntry(data, size, false);
    }
    if (!packed.empty() && packed.size() < size) {
      e.packMethod = PackMethodFor(options.level);
      e.neededVersion = VersionLz29;
      return PutEntry(e, packed.data(), packed.size(), headerKey.on, false);
    }
    return PutEntry(e, data, size, headerKey.on, false);
  }
};

ArchiveBuilder::ArchiveBuilder(const ArchiveOptions& options, ByteSink sink) : impl_(new Impl) {
  impl_->options = options;
  impl_->sink = std::move(sink);
  if (options.level > 0) impl_->encoder.reset(new LzEncoder(options.level));
  if (options.level > 0 && (options.level >= kMaxLevel || options.tryPpm))
    impl_->ppm.reset(new PpmEncoder(options.ppmOrder, options.ppmMemoryMb));
}

// The method per file by trial: text and structured data usually go to PPM,
// programs and media to LZ. In a solid stream each file chooses again: the
// window is shared, each method keeps its own state across the other's
// entries, and a PPM model that coded a losing trial is restarted.
// LZ, with filters chosen by content at the best level; `after` receives the
// filter programs the decoder holds once the entry is decoded.
Bytes ArchiveBuilder::Impl::EncodeLz(const uint8_t* data, size_t size, bool continues, FilterPrograms* after) {
  *after = continues ? filterPrograms : FilterPrograms();
  if (options.level < kMaxLevel || !options.filters) return encoder->EncodeEntry(data, size, continues);
  FilterPlan plan = PlanFilters(data, size, *after);
  bool used = false;
  Bytes packed = encoder->EncodeEntryWithFilters(data, plan.filtered.data(), size, continues, plan.marks, &used);
  if (used) *after = plan.programsAfter;
  return packed;
}

Bytes ArchiveBuilder::Impl::Compress(const uint8_t* data, size_t size, bool continues) {
  // Tables of numbers go to PPM with their numbers coded as changes. That
  // trial needs a model of its own, so it runs only where the model restarts
  // anyway, and the window then holds the coded form, not the data. A model
  // that learnt a coded table is restarted after it: it would serve plain
  // text badly, and the next table gets its own trial.
  const bool restart = !(continues && ppmInStep && !ppmColumns);
  FilterPlan columns;
  if (ppm && restart && options.level >= kMaxLevel && options.filters)
    columns = PlanNumberColumns(data, size, continues ? filterPrograms : FilterPrograms());
  // Only the next file of a solid stream sees the history, and keeping it
  // means a copy of the match finder.
  const bool replaceable = options.solid && !columns.marks.empty();
  if (replaceable) encoder->KeepHistoryOfNextEntry();
  FilterPrograms after;
  Bytes lz = EncodeLz(data, size, continues, &after);
  if (ppm) {
    Bytes byPpm = ppm->EncodeEntry(data, size, !restart);
    bool coded = false;
    if (!columns.marks.empty()) {
      Bytes trial = ppm->EncodeEntry(columns.filtered.data(), columns.filtered.size(), false, &columns.marks);
      coded = trial.size() < byPpm.size();
      if (coded) {
        byPpm.swap(trial);
      } else {
        ppm->EncodeEntry(data, size, false);  // the model as the plain trial left it
      }
    }
    ppmInStep = byPpm.size() < lz.size();
    ppmColumns = ppmInStep && coded;
    if (ppmInStep) {
      if (coded) {
        if (replaceable) encoder->ReplaceLastEntry(columns.filtered.data(), columns.filtered.size());
        filterPrograms = columns.programsAfter;
      }
      encoder->ForgetLastEntry();
      Bytes packed = continues ? encoder->LeaveLzBlock() : Bytes();
      packed.insert(packed.end(), byPpm.begin(), byPpm.end());
      return packed;
    }
  }
  filterPrograms = after;
  return lz;
}

ArchiveBuilder::~ArchiveBuilder() {
  WipeMemory(&impl_->options.password[0], impl_->options.password.size());
}

void ArchiveBuilder::SetProgressHook(ProgressHook hook) {
  impl_->progress = hook;
  if (impl_->encoder) impl_->encoder->SetProgressHook(std::move(hook));
}

bool ArchiveBuilder::Begin(const std::vector<uint8_t>& script, bool utf16) {
  Impl& s = *impl_;
  bool encrypt = !s.options.password.empty();
  if (encrypt && !s.dataKey.Make(s.options)) return false;
  if (encrypt && s.options.encryptHeaders && !s.headerKey.Make(s.options)) return false;
  s.volumeUsed = s.options.prefixSize;
  if (!s.PutMain()) return false;
  s.fresh = s.volumeUsed;
  if (script.empty()) return true;
  EntryHeader e = bexwriter::StoredServiceHeader(ServiceComment, script);
  e.hostAttributes = utf16 ? ServiceUtf16Text : 0;
  return impl_->PutService(e, script.data(), script.size());
}

bool ArchiveBuilder::AddFolder(const EntryInfo& info) {
  EntryHeader e = bexwriter::FolderHeader("");
  SetName(info.name, &e);
  SetTimes(info.modified, &e);
  e.creatorSystem = HostWin32;
  e.hostAttributes = HostAttrDirectory | (info.readOnly ? kAttrReadOnly : 0);
  Bytes header = impl_->Seal(bexwriter::EncodeEntryHeader(e));
  return impl_->Reserve(header.size()) && impl_->Put(header);
}

bool ArchiveBuilder::AddFile(const EntryInfo& info, const uint8_t* data, size_t size) {
  Impl& s = *impl_;
  EntryHeader e;
  SetName(info.name, &e);
  SetTimes(info.modified, &e);
  e.creatorSystem = HostWin32;
  e.hostAttributes = HostAttrArchive | (info.readOnly ? kAttrReadOnly : 0);
  e.unpackedSize = size;
  e.dataCrc32 = Crc32Of(data, size);
  e.neededVersion = VersionLz29;
  Bytes packed;
  bool stored = s.options.level == 0 || size == 0;
  if (!stored) {
    const bool continues = s.options.solid && s.streamStarted;
    packed = s.Compress(data, size, continues);
    // A solid stream must go on through every file; elsewhere incompressible data is stored.
    if (!s.options.solid && packed.size() >= size) {
      stored = true;
    } else {
      e.packMethod = PackMethodFor(s.options.level);
      e.flags = kDictionary4M | (continues ? EntrySolid : 0);
      s.streamStarted = true;
    }
  }
  if (stored) {
    e.packMethod = MethodStored;
    if (s.progress) s.progress(size);
    return s.PutEntry(e, data, size, s.dataKey.on, true);
  }
  return s.PutEntry(e, packed.data(), packed.size(), s.dataKey.on, true);
}

bool ArchiveBuilder::AddStream(const std::u16string& name, const uint8_t* data, size_t size) {
  Bytes units;
  for (char16_t u : name) {
    units.push_back(static_cast<uint8_t>(u));
    units.push_back(static_cast<uint8_t>(u >> 8));
  }
  EntryHeader e = bexwriter::StoredServiceHeader(ServiceStream, {});
  e.serviceData = units;
  return impl_->PutService(e, data, size);
}

bool ArchiveBuilder::AddSecurity(const uint8_t* descriptor, size_t size) {
  return impl_->PutService(bexwriter::StoredServiceHeader(ServiceSecurity, {}), descriptor, size);
}

void ArchiveBuilder::SetVolumeHook(VolumeHook hook) { impl_->nextVolume = std::move(hook); }

bool ArchiveBuilder::Finish() { return impl_->Put(impl_->EndBlock(false)); }

}  // namespace bexpack
