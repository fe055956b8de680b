/*
 * Loads a Windows program file, turns its three-level resource tree (type, name, language) into a
 * flat list of Resource records, and writes the file back with a freshly laid-out resource
 * section. Load checks the headers and the section table, then calls ParseDirectory recursively,
 * which fills `resources`. Callers edit that list, for example with ReplaceIcon or
 * ReplaceVersionInfo, and then call Save. Save builds the new tree with BuildResourceSection,
 * moves the sections that follow it, and recomputes the image size and checksum, so it relies on
 * the state a successful Load leaves behind. The other functions build a version-info block and
 * read texts out of dialog templates and string-table blocks.
 */
#include "writer/pe_resources.h"

#include "writer/archive_builder.h"

#include <algorithm>
#include <cstring>

namespace bexpack {

namespace {

// Little-endian read with no bounds check, so the caller must know that `at + 1` is inside `b`;
// bytes 0x34 0x12 give 0x1234.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The low half comes first, so bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
// Overwrites bytes already present; the vector must already reach `at + 1`.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// Grows the vector, unlike Put16, which needs the bytes to exist already.
void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
// Appends zero bytes until the size is a multiple of `alignment`, which must not be zero.
void PadTo(std::vector<uint8_t>& b, size_t alignment) {
  while (b.size() % alignment != 0) b.push_back(0);
}
// Rounds up to a multiple: AlignUp(0x1234, 0x200) is 0x1433 / 0x200 * 0x200 = 0x1400.
uint32_t AlignUp(uint32_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// Indexes into the data-directory array, whose entries are 8 bytes each: an RVA, then a size.
constexpr int kResourceDirectory = 2, kCertificateDirectory = 4, kRelocationDirectory = 5;
constexpr uint32_t kSectionHeaderSize = 40;
// Enough for any real module; a looping or absurd tree is refused.
constexpr int kMaxResources = 4096;

// Upper-case order, as the loader's binary search of named entries expects.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
  // Only ASCII a to z are folded; every other character is compared by its raw value.
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return up(x) < up(y); });
}
// Orders named ids before numbered ones; numbered ids go in ascending order.
bool IdBefore(const ResourceId& a, const ResourceId& b) {
  if (a.text.empty() != b.text.empty()) return !a.text.empty();  // named entries come first
  return a.text.empty() ? a.number < b.number : NameBefore(a.text, b.text);
}

}  // namespace

// Finds the first section in table order whose raw bytes hold all of [rva, rva + size). The checks
// are written as subtractions so they cannot overflow. Example: a section at VA 0x3000 with
// rawOffset 0x1000 and rawSize 0x800 maps rva 0x3100, size 16, to offset 0x1100. Bytes that exist
// only in memory, beyond rawSize, are not found.
bool PeImage::RvaToOffset(uint32_t rva, uint32_t size, uint32_t* offset) const {
  for (const Section& s : sections_) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize &&
        size <= s.rawSize - (rva - s.virtualAddress)) {
      *offset = s.rawOffset + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// Takes ownership of the bytes and clears state from any earlier load. `error` is set before each
// group of checks, so a failure returns the message of the stage that failed.
bool PeImage::Load(std::vector<uint8_t> bytes, std::string* error) {
  bytes_ = std::move(bytes);
  resources.clear();
  sections_.clear();
  const std::vector<uint8_t>& b = bytes_;
  *error = "not a Windows program file";
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
  // e_lfanew sits at 0x3C, which is readable because the size was checked against 0x40.
  const uint32_t pe = Get32(b, 0x3C);
  // There must be room for the 4-byte signature plus the 20-byte file header.
  if (pe > b.size() || b.size() - pe < 24 || memcmp(&b[pe], "PE\0\0", 4) != 0) return false;
  // NumberOfSections is at +6 and SizeOfOptionalHeader is at +20 of the file header.
  const uint32_t count = Get16(b, pe + 6), optionalSize = Get16(b, pe + 20);
  optionalHeader_ = pe + 24;
  if (b.size() - optionalHeader_ < optionalSize || optionalSize < 2) return false;
  const uint16_t magic = Get16(b, optionalHeader_);
  // 0x10B is PE32 and 0x20B is PE32+.
  if (magic != 0x10B && magic != 0x20B) return false;
  // PE32+ widens ImageBase and the stack and heap fields, which moves NumberOfRvaAndSizes and the
  // directories after it 16 bytes further on.
  const uint32_t countAt = magic == 0x10B ? 92 : 108;
  directories_ = optionalHeader_ + countAt + 4;
  if (optionalSize < countAt + 4 + 8 * 5 || Get32(b, optionalHeader_ + countAt) < 6) return false;
  // A zero alignment would divide by zero in AlignUp during Save.
  fileAlignment_ = Get32(b, optionalHeader_ + 36);
  sectionAlignment_ = Get32(b, optionalHeader_ + 32);
  if (fileAlignment_ == 0 || sectionAlignment_ == 0) return false;
  const uint32_t table = optionalHeader_ + optionalSize;
  // The section count is at most 65535, so count * 40 cannot overflow.
  if (b.size() - table < count * kSectionHeaderSize) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t h = table + i * kSectionHeaderSize;
    // The header fields are VirtualSize (+8), VirtualAddress (+12), SizeOfRawData (+16) and
    // PointerToRawData (+20). The 8-byte name need not end in NUL, hence strnlen.
    Section s{h, Get32(b, h + 8), Get32(b, h + 12), Get32(b, h + 16), Get32(b, h + 20),
              std::string(reinterpret_cast<const char*>(&b[h]), strnlen(reinterpret_cast<const char*>(&b[h]), 8))};
    // Sections with raw data must lie inside the file; sections with no raw data may give any
    // offset.
    if (s.rawSize != 0 && (s.rawOffset > b.size() || b.size() - s.rawOffset < s.rawSize)) return false;
    sections_.push_back(s);
  }
  // A nonzero size for the certificate table means the file is signed, and rewriting it would
  // invalidate the signature.
  if (Get32(b, directories_ + 8 * kCertificateDirectory + 4) != 0) {
    *error = "the module is signed; sign the finished installer instead";
    return false;
  }
  resourceRva_ = Get32(b, directories_ + 8 * kResourceDirectory);
  // A missing resource tree is a success with an empty list; the comma operator clears the message
  // and yields true.
  if (Get32(b, directories_ + 8 * kResourceDirectory + 4) == 0) return error->clear(), true;  // no resources yet
  *error = "the module's resources are damaged";
  // The root directory's 16-byte header must be mapped before it is read.
  if (!RvaToOffset(resourceRva_, 16, &resourceBase_)) return false;
  Resource partial;
  // The count runs across the whole recursion, so the total number of entries is bounded by
  // kMaxResources.
  visited_ = 0;
  // `partial` carries the type and name found at the upper levels down to the leaves, and each
  // leaf copies it.
  if (!ParseDirectory(0, 0, &partial, error)) return false;
  error->clear();
  return true;
}

// `offset` is relative to the start of the tree; depth 0 lists types, depth 1 names and depth 2
// languages. Each directory is a 16-byte header, with the named count at +12 and the numbered
// count at +14, followed by 8-byte entries.
bool PeImage::ParseDirectory(uint32_t offset, int depth, Resource* partial, std::string* error) {
  const std::vector<uint8_t>& b = bytes_;
  uint32_t at;
  if (!RvaToOffset(resourceRva_ + offset, 16, &at)) return false;
  const uint32_t entries = Get16(b, at + 12) + Get16(b, at + 14);
  // Maps the header again together with the full entry array, so every entry is known to lie in
  // one section.
  if (!RvaToOffset(resourceRva_ + offset, 16 + 8 * entries, &at)) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    if (++visited_ > kMaxResources) return false;
    const uint32_t nameField = Get32(b, at + 16 + 8 * i), target = Get32(b, at + 20 + 8 * i);
    ResourceId id;
    // With the high bit set, the low 31 bits are a tree-relative offset to a UTF-16 string
    // prefixed by its length; otherwise the low 16 bits are the id.
    if (nameField & 0x80000000u) {
      uint32_t nameAt;
      const uint32_t rel = nameField & 0x7FFFFFFF;
      if (!RvaToOffset(resourceRva_ + rel, 2, &nameAt)) return false;
      const uint32_t length = Get16(b, nameAt);
      // A zero-length name is refused because ResourceId treats empty text as a numbered id.
      if (length == 0 || !RvaToOffset(resourceRva_ + rel, 2 + 2 * length, &nameAt)) return false;
      for (uint32_t k = 0; k < length; ++k) id.text.push_back(static_cast<char16_t>(Get16(b, nameAt + 2 + 2 * k)));
    } else {
      id.number = static_cast<uint16_t>(nameField);
    }
    const bool subdirectory = (target & 0x80000000u) != 0;
    // Levels 0 and 1 must point to subdirectories and level 2 to data entries; any other shape
    // fails.
    if (subdirectory != (depth < 2)) return false;
    if (depth == 0) partial->type = id;
    if (depth == 1) partial->name = id;
    if (subdirectory) {
      // Offsets only grow in a well-formed tree; a pointer back would loop.
      if ((target & 0x7FFFFFFF) <= offset || !ParseDirectory(target & 0x7FFFFFFF, depth + 1, partial, error)) return false;
      continue;
    }
    uint32_t leaf, data;
    // A data entry holds an image RVA at +0, the size at +4 and the code page at +8.
    if (!RvaToOffset(resourceRva_ + target, 16, &leaf)) return false;
    Resource r = *partial;
    r.language = id.number;
    r.codePage = Get32(b, leaf + 8);
    const uint32_t size = Get32(b, leaf + 4);
    // The data RVA is absolute, not relative to the tree, so resourceRva_ is not added to it.
    if (!RvaToOffset(Get32(b, leaf), size, &data)) return false;
    r.data.assign(b.begin() + data, b.begin() + data + size);
    resources.push_back(std::move(r));
  }
  return true;
}

namespace {

// The resource section for `resources` placed at `rva`: the three directory
// levels first, then the leaves, the names and the data.
std::vector<uint8_t> BuildResourceSection(std::vector<Resource> resources, uint32_t rva) {
  // Sorts by type, name and language, the order the tree needs. The sort is stable, so resources
  // with equal keys keep their input order.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return IdBefore(a.type, b.type);
    if (!(a.name == b.name)) return IdBefore(a.name, b.name);
    return a.language < b.language;
  });
  // One directory entry: `first` and `count` pick a contiguous run of the sorted resources.
  struct Node {
    ResourceId id;
    size_t first, count;  // resources below it
    std::vector<Node> children;
  };
  // Splits a sorted range into runs of equal id at one level. Sorted types [3, 3, 14] give {3,
  // first 0, count 2} and {14, first 2, count 1}.
  auto group = [&](size_t first, size_t count, int depth) {
    std::vector<Node> nodes;
    for (size_t i = first; i < first + count; ++i) {
      ResourceId id = depth == 0 ? resources[i].type : depth == 1 ? resources[i].name : ResourceId{resources[i].language, {}};
      if (nodes.empty() || !(nodes.back().id == id)) nodes.push_back({id, i, 0, {}});
      ++nodes.back().count;
    }
    return nodes;
  };
  std::vector<Node> types = group(0, resources.size(), 0);
  for (Node& t : types) {
    t.children = group(t.first, t.count, 1);
    for (Node& n : t.children) n.children = group(n.first, n.count, 2);
  }
  // Sizes: directories, then 16-byte leaves, then names, then data.
  uint32_t directorySize = 16 + 8 * static_cast<uint32_t>(types.size());
  // A named id takes a 2-byte length plus 2 bytes per character, with no terminator, so "MAIN"
  // takes 10 bytes.
  size_t nameBytes = 0;
  auto nameSize = [](const ResourceId& id) { return id.text.empty() ? 0 : 2 + 2 * id.text.size(); };
  for (const Node& t : types) {
    nameBytes += nameSize(t.id);
    directorySize += 16 + 8 * static_cast<uint32_t>(t.children.size());
    for (const Node& n : t.children) {
      nameBytes += nameSize(n.id);
      directorySize += 16 + 8 * static_cast<uint32_t>(n.children.size());
    }
  }
  // The 16-byte leaves follow the directories, and the names follow the leaves. With one type, one
  // name and one language, the directories take 24 + 24 + 24 = 72 bytes, the leaves start at 72
  // and the names at 88.
  const uint32_t leaves = directorySize, names = leaves + 16 * static_cast<uint32_t>(resources.size());
  // Zero-filled up to the end of the names and padded to 8, so the first data block starts
  // aligned.
  std::vector<uint8_t> out(names + nameBytes, 0);
  PadTo(out, 8);
  uint32_t nextDirectory = 0, nextName = names;
  // Returns the entry's first field: the number itself, or the high bit plus the offset of the
  // string it has just written.
  auto writeName = [&](const ResourceId& id) -> uint32_t {
    if (id.text.empty()) return id.number;
    const uint32_t at = nextName;
    Put16(out, at, static_cast<uint32_t>(id.text.size()));
    for (size_t k = 0; k < id.text.size(); ++k) Put16(out, at + 2 + 2 * k, id.text[k]);
    nextName += static_cast<uint32_t>(nameSize(id));
    return 0x80000000u | at;
  };
  // Reserves the header and the entries at the cursor, stores both counts and returns the offset;
  // the caller fills in the entries. Sorting put the named entries first, matching the counts.
  auto writeDirectory = [&](const std::vector<Node>& nodes) {
    const uint32_t at = nextDirectory;
    uint16_t named = 0;
    for (const Node& n : nodes) named += !n.id.text.empty();
    Put16(out, at + 12, named);
    Put16(out, at + 14, static_cast<uint32_t>(nodes.size()) - named);
    nextDirectory += 16 + 8 * static_cast<uint32_t>(nodes.size());
    return at;
  };
  // Breadth first, the order the usual tools lay a tree out in.
  const uint32_t root = writeDirectory(types);
  // Type directories follow the root in order; the high bit marks each target as a subdirectory.
  for (size_t ti = 0; ti < types.size(); ++ti) {
    Put32(out, root + 16 + 8 * ti, writeName(types[ti].id));
    Put32(out, root + 20 + 8 * ti, 0x80000000u | writeDirectory(types[ti].children));
  }
  for (size_t ti = 0; ti < types.size(); ++ti) {
    // Reads the type directory's offset back from the root entry written above.
    const uint32_t typeDirectory = Get32(out, root + 20 + 8 * ti) & 0x7FFFFFFF;
    for (size_t ni = 0; ni < types[ti].children.size(); ++ni) {
      const Node& n = types[ti].children[ni];
      Put32(out, typeDirectory + 16 + 8 * ni, writeName(n.id));
      Put32(out, typeDirectory + 20 + 8 * ni, 0x80000000u | writeDirectory(n.children));
    }
  }
  // The language entries point at leaves without the high bit. Leaf r belongs to sorted resource
  // r, which is the offset the last loop fills.
  for (size_t ti = 0; ti < types.size(); ++ti) {
    const uint32_t typeDirectory = Get32(out, root + 20 + 8 * ti) & 0x7FFFFFFF;
    for (size_t ni = 0; ni < types[ti].children.size(); ++ni) {
      const uint32_t nameDirectory = Get32(out, typeDirectory + 20 + 8 * ni) & 0x7FFFFFFF;
      const std::vector<Node>& languages = types[ti].children[ni].children;
      for (size_t li = 0; li < languages.size(); ++li) {
        const size_t r = languages[li].first;
        const uint32_t leaf = leaves + 16 * static_cast<uint32_t>(r);
        Put32(out, nameDirectory + 16 + 8 * li, resources[r].language);
        Put32(out, nameDirectory + 20 + 8 * li, leaf);
      }
    }
  }
  // Data goes after the names, each block 8-byte aligned. A leaf holds an image RVA, so with rva
  // 0x5000 and 0x60 bytes written so far the leaf points to 0x5060.
  for (size_t r = 0; r < resources.size(); ++r) {
    PadTo(out, 8);
    const uint32_t leaf = leaves + 16 * static_cast<uint32_t>(r);
    Put32(out, leaf, rva + static_cast<uint32_t>(out.size()));
    Put32(out, leaf + 4, static_cast<uint32_t>(resources[r].data.size()));
    Put32(out, leaf + 8, resources[r].codePage);
    out.insert(out.end(), resources[r].data.begin(), resources[r].data.end());
  }
  PadTo(out, 8);
  return out;
}

}  // namespace

// Works on copies of the loaded bytes and sections, so the image is unchanged and Save can be
// called again.
bool PeImage::Save(std::vector<uint8_t>* out, std::string* error) const {
  std::vector<uint8_t> b = bytes_;
  std::vector<Section> sections = sections_;
  // Sorting by address makes "follows" mean later in memory; sections_ keeps table order.
  std::sort(sections.begin(), sections.end(),
            [](const Section& x, const Section& y) { return x.virtualAddress < y.virtualAddress; });
  // Bytes past the last section's raw data would be cut off or misplaced by the new layout, so
  // they are refused.
  uint32_t fileEnd = 0;
  for (const Section& s : sections) fileEnd = std::max(fileEnd, s.rawOffset + s.rawSize);
  if (b.size() > fileEnd) {
    *error = "the module carries data after its sections (an archive or symbols); use a bare module";
    return false;
  }
  // The old resource section is rewritten in place when only sections that
  // nothing points into (the relocations) follow it; those move up behind
  // it. Otherwise the resources go into a new section at the end.
  size_t first = sections.size();
  // Selects the existing .rsrc section at the tree's RVA; if none is found, `first` stays at the
  // end, meaning a new section.
  for (size_t i = 0; i < sections.size(); ++i) {
    if (resourceRva_ != 0 && sections[i].virtualAddress == resourceRva_ && sections[i].name == ".rsrc") first = i;
  }
  for (size_t i = first + 1; i < sections.size(); ++i) {
    if (sections[i].name != ".reloc" || sections[i].rawOffset < sections[first].rawOffset) first = sections.size();
  }
  // The section table follows the optional header; its size is read at optionalHeader_ - 4, which
  // is the file header's SizeOfOptionalHeader.
  const uint32_t table = sections_.empty() ? optionalHeader_ + Get16(b, optionalHeader_ - 4) : sections_[0].header;
  if (first == sections.size()) {
    // The table, grown by one header, must end before SizeOfHeaders and before the first section's
    // raw data.
    const uint32_t headerEnd = table + static_cast<uint32_t>(sections.size() + 1) * kSectionHeaderSize;
    uint32_t firstRaw = Get32(b, optionalHeader_ + 60);  // SizeOfHeaders
    for (const Section& s : sections) {
      if (s.rawSize != 0) firstRaw = std::min(firstRaw, s.rawOffset);
    }
    if (headerEnd > firstRaw) {
      *error = "the module has no room for another section";
      return false;
    }
    // The new section starts after the last section's aligned virtual end and at the file's
    // aligned end; its sizes are filled in later.
    Section added{table + static_cast<uint32_t>(sections.size()) * kSectionHeaderSize, 0,
                  AlignUp(sections.back().virtualAddress + sections.back().virtualSize, sectionAlignment_), 0,
                  AlignUp(static_cast<uint32_t>(b.size()), fileAlignment_), ".rsrc"};
    memset(&b[added.header], 0, kSectionHeaderSize);
    memcpy(&b[added.header], ".rsrc", 5);
    Put32(b, added.header + 36, 0x40000040);  // initialised data, readable
    // NumberOfSections, at optionalHeader_ - 18, which is offset +6 of the file header.
    Put16(b, optionalHeader_ - 18, static_cast<uint32_t>(sections.size() + 1));
    sections.push_back(added);
    first = sections.size() - 1;
  }
  // Lay the resource section and its followers out again from its start.
  std::vector<std::vector<uint8_t>> contents;
  // Copies the followers' contents before `b` is cut at the resource section's raw offset.
  for (size_t i = first; i < sections.size(); ++i) {
    const Section& s = sections[i];
    contents.push_back(i == first ? BuildResourceSection(resources, s.virtualAddress)
                                  : std::vector<uint8_t>(b.begin() + s.rawOffset, b.begin() + s.rawOffset + s.rawSize));
  }
  // From here on, sections are packed back to back. A 0x1234-byte tree at VA 0x6000, with file
  // alignment 0x200 and section alignment 0x1000, takes rawSize 0x1400, and the next section
  // starts at VA 0x8000.
  uint32_t raw = sections[first].rawOffset, virtualAddress = sections[first].virtualAddress;
  b.resize(raw);
  for (size_t i = first; i < sections.size(); ++i) {
    Section& s = sections[i];
    std::vector<uint8_t>& data = contents[i - first];
    const uint32_t oldAddress = s.virtualAddress;
    s.virtualAddress = virtualAddress;
    s.rawOffset = raw;
    // Only the resource section's virtual size changes; followers keep theirs and may move.
    if (i == first) s.virtualSize = static_cast<uint32_t>(data.size());
    s.rawSize = AlignUp(static_cast<uint32_t>(data.size()), fileAlignment_);
    data.resize(s.rawSize, 0);
    b.insert(b.end(), data.begin(), data.end());
    Put32(b, s.header + 8, s.virtualSize);
    Put32(b, s.header + 12, s.virtualAddress);
    Put32(b, s.header + 16, s.rawSize);
    Put32(b, s.header + 20, s.rawOffset);
    // The resource directory gets the new RVA and the size as written. The relocation directory
    // follows its section if it pointed at that section's old address.
    if (i == first) {
      Put32(b, directories_ + 8 * kResourceDirectory, s.virtualAddress);
      Put32(b, directories_ + 8 * kResourceDirectory + 4, static_cast<uint32_t>(contents[0].size()));
    } else if (Get32(b, directories_ + 8 * kRelocationDirectory) == oldAddress) {
      Put32(b, directories_ + 8 * kRelocationDirectory, s.virtualAddress);
    }
    raw += s.rawSize;
    virtualAddress = AlignUp(s.virtualAddress + s.virtualSize, sectionAlignment_);
  }
  // The relaid sections are the last ones in address order, so their aligned end is SizeOfImage.
  Put32(b, optionalHeader_ + 56, virtualAddress);  // SizeOfImage
  // The checksum of the image as it now is (the usual 16-bit folded sum).
  const uint32_t checksumAt = optionalHeader_ + 64;
  // The checksum field is zeroed before summing, so its old value does not count.
  Put32(b, checksumAt, 0);
  uint64_t sum = 0;
  // 16-bit words are added with the carries folded back in at each step, and the file length is
  // added to the folded sum at the end.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    sum += Get16(b, i);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  Put32(b, checksumAt, static_cast<uint32_t>(((sum & 0xFFFF) + (sum >> 16)) & 0xFFFF) + static_cast<uint32_t>(b.size()));
  *out = std::move(b);
  return true;
}

// An .ico file has a 6-byte header (0, type 1, count) and 16-byte entries whose image size is at
// +8 and offset at +12. Every image is checked before `resources` is touched, so a failure leaves
// it unchanged.
bool ReplaceIcon(std::vector<Resource>* resources, uint16_t group, const std::vector<uint8_t>& ico, std::string* error) {
  *error = "not an icon file (.ico)";
  if (ico.size() < 6 || Get16(ico, 0) != 0 || Get16(ico, 2) != 1) return false;
  const uint32_t count = Get16(ico, 4);
  if (count == 0 || ico.size() < 6 + 16 * count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = Get32(ico, 6 + 16 * i + 8), offset = Get32(ico, 6 + 16 * i + 12);
    if (size == 0 || offset > ico.size() || ico.size() - offset < size) {
      *error = "icon file is damaged: image " + std::to_string(i + 1) + " lies outside it";
      return false;
    }
  }
  // Drop the old group and the images it named; keep the group's language.
  uint16_t language = 0x0409;
  std::vector<uint16_t> oldImages;
  for (const Resource& r : *resources) {
    if (r.type.number == kRtGroupIcon && r.type.text.empty() && r.name == ResourceId{group, {}}) {
      language = r.language;
      // Group data is a 6-byte header followed by 14-byte entries, whose image id is at +12; a
      // short group stops early.
      for (size_t k = 0; r.data.size() >= 6 && k < Get16(r.data, 4) && 6 + 14 * (k + 1) <= r.data.size(); ++k)
        oldImages.push_back(Get16(r.data, 6 + 14 * k + 12));
    }
  }
  // Removes the group in every language and the icon images it named; resources with named types
  // or names are never removed.
  resources->erase(std::remove_if(resources->begin(), resources->end(), [&](const Resource& r) {
    if (!r.type.text.empty() || !r.name.text.empty()) return false;
    if (r.type.number == kRtGroupIcon) return r.name.number == group;
    return r.type.number == kRtIcon && std::find(oldImages.begin(), oldImages.end(), r.name.number) != oldImages.end();
  }), resources->end());
  // New images take the lowest icon ids still free, starting at 1, so used ids {1, 2} make the
  // first new image 3. taken() also sees the images just added.
  uint16_t nextId = 1;
  std::vector<uint8_t> directory;
  Append16(directory, 0);
  Append16(directory, 1);
  Append16(directory, count);
  for (uint32_t i = 0; i < count; ++i) {
    auto taken = [&](uint16_t id) {
      return std::any_of(resources->begin(), resources->end(), [&](const Resource& r) {
        return r.type.number == kRtIcon && r.type.text.empty() && r.name == ResourceId{id, {}};
      });
    };
    while (taken(nextId)) ++nextId;
    const uint32_t entry = 6 + 16 * i, size = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
    // The group entry is the .ico entry's first 12 bytes plus a 16-bit id in place of the 32-bit
    // offset, making 14 bytes.
    directory.insert(directory.end(), ico.begin() + entry, ico.begin() + entry + 12);  // sizes, colours, planes, bits, bytes
    Append16(directory, nextId);
    Resource image;
    image.type.number = kRtIcon;
    image.name.number = nextId;
    image.language = language;
    image.data.assign(ico.begin() + offset, ico.begin() + offset + size);
    resources->push_back(std::move(image));
  }
  Resource groupResource;
  groupResource.type.number = kRtGroupIcon;
  groupResource.name.number = group;
  groupResource.language = language;
  groupResource.data = std::move(directory);
  resources->push_back(std::move(groupResource));
  error->clear();
  return true;
}

namespace {

// One node of the version tree: its length, value length, type, key and
// value, each part 32-bit aligned, then its children.
struct VersionNode {
  std::u16string key;
  std::vector<uint8_t> value;
  uint16_t valueLength;  // in bytes for binary values, in characters for text
  // Written as type 1 for text and 0 for binary.
  bool text;
  std::vector<VersionNode> children;
};

// The length is a placeholder, patched once the children are written; it spans from the node's
// start through its last child. Alignment is measured on `out` itself, so `out` must start at a
// 4-byte-aligned position in the resource.
void WriteNode(const VersionNode& node, std::vector<uint8_t>& out) {
  PadTo(out, 4);
  const size_t start = out.size();
  Append16(out, 0);
  Append16(out, node.valueLength);
  Append16(out, node.text ? 1 : 0);
  for (char16_t c : node.key) Append16(out, c);
  Append16(out, 0);
  PadTo(out, 4);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) WriteNode(child, out);
  Put16(out, start, static_cast<uint32_t>(out.size() - start));
}

// Key "A" with text "x": the 6-byte header plus "A\0" is 10 bytes, padded to 12, plus "x\0" gives
// 16. valueLength counts 2 characters, including the terminator.
VersionNode TextValue(const std::u16string& key, const std::u16string& text) {
  std::vector<uint8_t> value;
  for (char16_t c : text) Append16(value, c);
  Append16(value, 0);
  return {key, value, static_cast<uint16_t>(text.size() + 1), true, {}};
}

}  // namespace

std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info) {
  auto high = [](const uint16_t* v) { return static_cast<uint32_t>(v[0]) << 16 | v[1]; };
  auto low = [](const uint16_t* v) { return static_cast<uint32_t>(v[2]) << 16 | v[3]; };
  std::vector<uint8_t> fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, high(info.fileVersion), low(info.fileVersion), high(info.productVersion),
                     low(info.productVersion), 0x3Fu, 0u, 0x00040004u /* NT, 32-bit Windows */, 1u /* application */,
                     0u, 0u, 0u})
    Append32(fixed, v);
  // The key is language 0409 with code page 04B0 (1200), matching the Translation value written
  // below.
  VersionNode table{u"040904B0", {}, 0, true, {}};
  for (const auto& s : info.strings) {
    std::u16string key, value;
    bool nonAscii = false;
    Utf8ToUtf16(reinterpret_cast<const uint8_t*>(s.first.data()), s.first.size(), &key, &nonAscii);
    Utf8ToUtf16(reinterpret_cast<const uint8_t*>(s.second.data()), s.second.size(), &value, &nonAscii);
    table.children.push_back(TextValue(key, value));
  }
  std::vector<uint8_t> translation;
  Append16(translation, 0x0409);
  Append16(translation, 1200);
  // The root's value is the 52-byte fixed block, and binary lengths are in bytes.
  VersionNode root{u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false, {}};
  root.children.push_back({u"StringFileInfo", {}, 0, true, {table}});
  root.children.push_back({u"VarFileInfo", {}, 0, true, {{u"Translation", translation, 4, false, {}}}});
  std::vector<uint8_t> out;
  WriteNode(root, out);
  return out;
}

// Takes the language of the last existing version resource; every version resource with a numbered
// type is removed, whatever its name, and one named 1 is added.
void ReplaceVersionInfo(std::vector<Resource>* resources, const std::vector<uint8_t>& data) {
  uint16_t language = 0x0409;
  for (const Resource& r : *resources) {
    if (r.type.number == kRtVersion && r.type.text.empty()) language = r.language;
  }
  resources->erase(std::remove_if(resources->begin(), resources->end(),
                                  [](const Resource& r) { return r.type.number == kRtVersion && r.type.text.empty(); }),
                   resources->end());
  Resource version;
  version.type.number = kRtVersion;
  version.name.number = 1;
  version.language = language;
  version.data = data;
  resources->push_back(std::move(version));
}

namespace {

// A text or ordinal field of a dialog template; false past the end.
bool SkipField(const std::vector<uint8_t>& t, size_t* at, std::u16string* text) {
  if (*at + 2 > t.size()) return false;
  const uint16_t first = Get16(t, *at);
  if (first == 0xFFFF) return (*at += 4) <= t.size();
  for (;;) {
    if (*at + 2 > t.size()) return false;
    const uint16_t c = Get16(t, *at);
    *at += 2;
    if (c == 0) return true;
    if (text != nullptr) text->push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

bool ReadDialogTexts(const std::vector<uint8_t>& t, DialogTexts* out) {
  *out = DialogTexts();
  if (t.size() < 18) return false;
  // The extended form starts with version 1 and signature 0xFFFF; it moves the style to 12, the
  // item count to 16 and the end of the fixed header to 26.
  const bool extended = Get16(t, 0) == 1 && Get16(t, 2) == 0xFFFF;
  const uint32_t style = Get32(t, extended ? 12 : 0);
  const uint32_t items = Get16(t, extended ? 16 : 8);
  size_t at = extended ? 26 : 18;
  // The menu, class and title fields, in that order; only the title is kept.
  if (!SkipField(t, &at, nullptr) || !SkipField(t, &at, nullptr) || !SkipField(t, &at, &out->caption)) return false;
  if (style & 0x40) {  // DS_SETFONT: size (and weight, italic, charset), face
    // The extended form adds weight (2), italic (1) and charset (1) to the 2-byte point size.
    at += extended ? 6 : 2;
    if (!SkipField(t, &at, nullptr)) return false;
  }
  for (uint32_t i = 0; i < items; ++i) {
    // Each item starts on a 4-byte boundary.
    at = (at + 3) & ~static_cast<size_t>(3);
    at += extended ? 24 : 18;  // help id, styles, position, size, control id
    std::u16string text;
    // The class and then the text field; an ordinal text leaves the string empty.
    if (!SkipField(t, &at, nullptr) || !SkipField(t, &at, &text) || at + 2 > t.size()) return false;
    // The creation data is a 16-bit size followed by that many bytes; an overrun is caught by the
    // next item's bounds checks.
    at += 2 + Get16(t, at);  // creation data
    out->controls.push_back(text);
  }
  return true;
}

// A block holds 16 length-prefixed UTF-16 strings with no terminators. Block 2, string 3 gets id
// (2 - 1) * 16 + 3 = 19. Empty strings are skipped, and truncated data ends the list.
std::vector<std::pair<uint32_t, std::u16string>> ReadStringBlock(uint16_t block, const std::vector<uint8_t>& data) {
  std::vector<std::pair<uint32_t, std::u16string>> out;
  size_t at = 0;
  for (uint32_t i = 0; i < 16 && at + 2 <= data.size(); ++i) {
    const size_t length = Get16(data, at);
    at += 2;
    if (at + 2 * length > data.size()) break;
    std::u16string text;
    for (size_t k = 0; k < length; ++k) text.push_back(static_cast<char16_t>(Get16(data, at + 2 * k)));
    at += 2 * length;
    if (length != 0) out.emplace_back((static_cast<uint32_t>(block) - 1) * 16 + i, text);
  }
  return out;
}

}  // namespace bexpack
