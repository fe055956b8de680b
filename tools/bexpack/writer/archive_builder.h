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

#include "writer/ppm_encoder.h"

namespace bexpack {

// Salts for the encryption: fills the bytes, false when no random bytes can be had.
using RandomSource = std::function<bool(uint8_t* out, size_t size)>;

struct ArchiveOptions {
  int level = 3;       // 0 stores, 1..6 compress
  bool solid = false;  // compressed files continue one stream
  // Encryption of file data (and of the comment with encrypted headers). An
  // empty password writes a plain archive. The bytes are text in the ANSI
  // code page the installer will run under, at most 127 of them.
  std::string password;
  int keyVersion = 36;          // 29 or 36: the unpack version, which also picks the key mode
  bool encryptHeaders = false;  // every header after the main header, names included
  RandomSource random;          // empty: the system's cryptographic source
  // PPM blocks are tried against LZ at the best level, and at any other
  // level when asked: per file, or once for the whole stream when solid
  // (on its first file), keeping whichever is smaller.
  bool tryPpm = false;
  int ppmOrder = kDefaultPpmOrder;         // 2..64
  int ppmMemoryMb = kDefaultPpmMemoryMb;   // model memory the extractor will need, 1..256
  bool filters = true;  // the best level filters executables, images, sound and tables
  // Volumes: 0 writes one archive; otherwise a volume ends before it would
  // grow past this many bytes (only a header or sub-block too large for any
  // volume is written whole). File data is split between volumes.
  uint64_t volumeSize = 0;
  bool oldNaming = false;   // volumes named .bex .b00 .b01 ... instead of .part1 .part2 ...
  uint64_t prefixSize = 0;  // bytes the sink receives before Begin (a module) in the first volume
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
// Called when a volume is complete: the sink then writes into the next one.
using VolumeHook = std::function<bool()>;
// Told the uncompressed bytes consumed so far within the current file.
using ProgressHook = std::function<void(uint64_t doneInFile)>;

class ArchiveBuilder {
 public:
  ArchiveBuilder(const ArchiveOptions& options, ByteSink sink);
  ~ArchiveBuilder();

  void SetProgressHook(ProgressHook hook);
  void SetVolumeHook(VolumeHook hook);

  // Marker, main header and, when the script is not empty, the comment.
  // False also when the encryption's salts cannot be made.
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
