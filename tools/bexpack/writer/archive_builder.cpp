// Archive assembly on top of the block writer and the LZ compressor. Entries
// are written as soon as they are added, so memory holds one file at a time;
// identical inputs and options give identical bytes.
#include "writer/archive_builder.h"

#include <algorithm>
#include <utility>

#include "archive/format.h"
#include "platform/crc32.h"
#include "writer/block_writer.h"
#include "writer/lz_encoder.h"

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

struct ArchiveBuilder::Impl {
  ArchiveOptions options;
  ByteSink sink;
  ProgressHook progress;
  std::unique_ptr<LzEncoder> encoder;  // one stream for the whole archive when solid
  bool streamStarted = false;
  FilterPrograms filterPrograms;  // what the decoder holds at the end of the stream so far

  bool Put(const uint8_t* data, size_t size) { return size == 0 || sink(data, size); }
  bool Put(const Bytes& b) { return Put(b.data(), b.size()); }

  // A sub-block is its own stream, never part of the solid one, and is
  // compressed only when that makes it smaller.
  bool PutService(EntryHeader e, const uint8_t* data, size_t size) {
    e.unpackedSize = e.packedSize = size;
    e.dataCrc32 = Crc32Of(data, size);
    Bytes packed;
    if (options.level > 0 && size > 0) {
      LzEncoder own(options.level);
      packed = own.EncodeEntry(data, size, false);
    }
    if (!packed.empty() && packed.size() < size) {
      e.packMethod = PackMethodFor(options.level);
      e.neededVersion = VersionLz29;
      e.packedSize = packed.size();
      return Put(bexwriter::EncodeEntryHeader(e)) && Put(packed);
    }
    return Put(bexwriter::EncodeEntryHeader(e)) && Put(data, size);
  }
};

ArchiveBuilder::ArchiveBuilder(const ArchiveOptions& options, ByteSink sink) : impl_(new Impl) {
  impl_->options = options;
  impl_->sink = std::move(sink);
  if (options.level > 0) impl_->encoder.reset(new LzEncoder(options.level));
}

ArchiveBuilder::~ArchiveBuilder() = default;

void ArchiveBuilder::SetProgressHook(ProgressHook hook) {
  impl_->progress = hook;
  if (impl_->encoder) impl_->encoder->SetProgressHook(std::move(hook));
}

bool ArchiveBuilder::Begin(const std::vector<uint8_t>& script, bool utf16) {
  bexwriter::BlockWriter w;
  w.Marker();
  w.MainHeader(impl_->options.solid ? MainSolid : 0);
  if (!impl_->Put(w.bytes())) return false;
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
  return impl_->Put(bexwriter::EncodeEntryHeader(e));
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
    if (s.options.level >= kMaxLevel && s.options.filters) {
      // The best level tries the entry with filters chosen by content.
      if (!continues) s.filterPrograms = FilterPrograms();
      FilterPlan plan = PlanFilters(data, size, s.filterPrograms);
      bool used = false;
      packed = s.encoder->EncodeEntryWithFilters(data, plan.filtered.data(), size, continues, plan.marks, &used);
      if (used) s.filterPrograms = plan.programsAfter;
    } else {
      packed = s.encoder->EncodeEntry(data, size, continues);
    }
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
    e.packedSize = size;
    if (s.progress) s.progress(size);
    return s.Put(bexwriter::EncodeEntryHeader(e)) && s.Put(data, size);
  }
  e.packedSize = packed.size();
  return s.Put(bexwriter::EncodeEntryHeader(e)) && s.Put(packed);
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

bool ArchiveBuilder::Finish() {
  bexwriter::BlockWriter w;
  w.EndOfArchive();
  return impl_->Put(w.bytes());
}

}  // namespace bexpack
