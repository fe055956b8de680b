// Builds a complete Bex archive from entries handed over one at a time: main
// header, the comment as a "CMT" sub-block, files compressed at a level (solid
// or not) or stored, folders, end of archive. Reading the disk, choosing which
// files to take and where the bytes go are the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bexpack {

struct ArchiveOptions {
  int level = 3;       // 0 stores, 1..6 compress
  bool solid = false;  // compressed files continue one stream
  bool filters = true;  // the best level filters executables, images, sound and tables
};

// Local modification time as the archive keeps it.
struct LocalTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  uint32_t subsecond = 0;  // below the second, in 100 ns units
};

struct EntryInfo {
  std::u16string name;  // relative, '\' between parts
  bool folder = false;
  bool readOnly = false;
  LocalTime modified;
};

// Receives the archive bytes in order; false stops the build.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;
// Told the uncompressed bytes consumed so far within the current file.
using ProgressHook = std::function<void(uint64_t doneInFile)>;

class ArchiveBuilder {
 public:
  ArchiveBuilder(const ArchiveOptions& options, ByteSink sink);
  ~ArchiveBuilder();

  void SetProgressHook(ProgressHook hook);

  // Marker, main header and, when the script is not empty, the comment.
  // utf16 marks a script given as UTF-16LE bytes; otherwise it is ANSI text.
  bool Begin(const std::vector<uint8_t>& script, bool utf16);
  bool AddFolder(const EntryInfo& info);
  bool AddFile(const EntryInfo& info, const uint8_t* data, size_t size);
  // Sub-blocks of the file added last: an alternate data stream (`name`
  // with its leading ':') and a self-relative security descriptor.
  bool AddStream(const std::u16string& name, const uint8_t* data, size_t size);
  bool AddSecurity(const uint8_t* descriptor, size_t size);
  bool Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The name field of an entry: pure ASCII names are stored as they are; any
// other name gets its Unicode form too, in whichever layout is smaller.
struct NameField {
  std::string oem;
  std::u16string wide;  // empty: no Unicode form
  bool utf8Layout = false;
};
NameField MakeNameField(const std::u16string& name);

// Strict UTF-8 to UTF-16; false on any malformed sequence. nonAscii tells
// whether anything beyond ASCII was met.
bool Utf8ToUtf16(const uint8_t* data, size_t size, std::u16string* out, bool* nonAscii);

// Script bytes as read from a file: UTF-16LE with a byte-order mark and UTF-8
// with non-ASCII text become UTF-16LE (utf16 true); anything else is kept.
std::vector<uint8_t> PrepareScript(const std::vector<uint8_t>& raw, bool* utf16);

}  // namespace bexpack
