// Applying the "ACL" and "STM" sub-blocks. Both exist only on the NT family;
// elsewhere they are skipped without a word. A descriptor the system refuses
// is a warning and the file stays; a stream that cannot be written is an
// error of that stream only.
#include "extract/service_blocks.h"
#include <string.h>
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "platform/charset.h"
#include "platform/errors.h"
#include "platform/fsops.h"
#include "platform/messages.h"

int privilegeRequestCount = 0;

namespace {
bool privilegesTried = false;
bool securityPrivilegeOn = false;

// Path plus stream name must stay below this many units.
constexpr int StreamPathLimit = 0x402;

constexpr uint16_t SelfRelative = 0x8000, DaclPresent = 0x0004, SaclPresent = 0x0010;
constexpr size_t DescriptorHeadSize = 20;

uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A SID: revision, sub-authority count, 6-byte authority, 4 bytes per sub-authority.
bool SidFits(size_t offset, const uint8_t* d, size_t size) {
  return offset == 0 || (offset <= size - 8 && 8 + 4u * d[offset + 1] <= size - offset);
}

// An ACL: revision, padding, its whole size (which bounds every entry), count, padding.
bool AclFits(size_t offset, bool present, const uint8_t* d, size_t size) {
  if (!present || offset == 0) return true;
  return offset <= size - 8 && static_cast<size_t>(d[offset + 2] | d[offset + 3] << 8) <= size - offset;
}

bool IsUnit(WideChar unit, char c) { return unit == static_cast<WideChar>(c); }

bool EndsWithDataType(const WideChar* units, int count) {
  static const char type[] = ":$DATA";
  constexpr int length = sizeof type - 1;
  if (count < length) return false;
  for (int i = 0; i < length; i++) {
    WideChar u = units[count - length + i];
    if (u >= 'a' && u <= 'z') u = static_cast<WideChar>(u - 32);
    if (!IsUnit(u, type[i])) return false;
  }
  return true;
}
}  // namespace

bool IsAcceptableStreamName(const WideChar* units, int count) {
  if (count < 2 || !IsUnit(units[0], ':')) return false;
  if (EndsWithDataType(units, count)) count -= 6;
  if (count < 2) return false;
  for (int i = 1; i < count; i++) {
    WideChar u = units[i];
    if (u < 0x20 || IsUnit(u, ':') || IsUnit(u, '\\') || IsUnit(u, '/')) return false;
  }
  return true;
}

bool DescriptorFitsBuffer(const uint8_t* d, size_t size) {
  if (size < DescriptorHeadSize) return false;
  uint16_t control = static_cast<uint16_t>(d[2] | d[3] << 8);
  if ((control & SelfRelative) == 0) return false;
  return SidFits(U32At(d + 4), d, size) && SidFits(U32At(d + 8), d, size) &&
         AclFits(U32At(d + 12), (control & SaclPresent) != 0, d, size) &&
         AclFits(U32At(d + 16), (control & DaclPresent) != 0, d, size);
}

void RequestPrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  privilegeRequestCount++;
  securityPrivilegeOn = OsEnableRestorePrivileges();
}

void ApplySecurity(ArchiveReader& archive, const char* name, const WideChar* wide) {
  if (!OsHasSecurityAndStreams()) return;
  ByteArray descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr)) return;
  RequestPrivileges();
  // A descriptor whose parts lie outside the stored bytes is one the system
  // would refuse, or read beyond the buffer for: the same warning either way.
  if (!DescriptorFitsBuffer(descriptor.data, descriptor.count) ||
      !OsSetFileSecurity(name, wide, UseWideName(wide), descriptor.data, securityPrivilegeOn))
    RecordExitCode(ExitWarning);
}

void ApplyStream(ArchiveReader& archive, const char* name, const WideChar* wide) {
  if (!OsHasSecurityAndStreams()) return;
  WideChar path[NameCapacity + 4];
  WideChar fileWide[NameCapacity];
  if (wide == nullptr) {
    AnsiToWide(name, fileWide, NameCapacity);
    wide = fileWide;
  }
  // A one-letter name followed by a colon would read as a drive.
  path[0] = 0;
  if (WideLength(wide) == 1) {
    path[0] = '.';
    path[1] = '\\';
    path[2] = 0;
  }
  WideAppend(path, wide);
  const ByteArray& stored = archive.serviceRecord.serviceData;
  int streamUnits = static_cast<int>(stored.count / 2);
  int pathUnits = WideLength(path);
  if (pathUnits + streamUnits >= StreamPathLimit) {
    RecordExitCode(ExitCrcFailed);
    return;
  }
  BytesLEToWide(stored.data, path + pathUnits, streamUnits);
  path[pathUnits + streamUnits] = 0;
  char narrowPath[NameCapacity];
  if (!IsAcceptableStreamName(path + pathUnits, streamUnits)) {
    // Shown, not used: control characters of a hostile name stay out of the log.
    for (int i = pathUnits; i < pathUnits + streamUnits; i++)
      if (path[i] < 0x20) path[i] = '?';
    WideToAnsi(path, narrowPath, NameCapacity);
    RecordExitCode(ExitCreateFailed);
    ReportCannotCreate(narrowPath);
    return;
  }

  FoundEntry kept;
  bool found = LookUpEntry(name, wide, kept);
  bool readOnlyCleared = found && (kept.attributes & AttrReadOnly) != 0;
  if (readOnlyCleared) WriteAttributes(name, wide, kept.attributes & ~AttrReadOnly);
  WideToAnsi(path, narrowPath, NameCapacity);
  {
    DiskFile stream;
    // Data that cannot be delivered leaves the stream open, and its
    // destruction erases it.
    if (stream.CreateFreshOrLog(narrowPath, path) && ReadServiceData(archive, nullptr, &stream)) stream.CloseFile();
  }
  if (found) {
    DiskFile file;
    if (file.OpenExisting(name, wide, true, true))
      OsSetFileTime(file.osHandle, &kept.rawCreated, &kept.rawAccessed, &kept.rawModified);
  }
  if (readOnlyCleared) WriteAttributes(name, wide, kept.attributes);
}

void ApplyServiceSubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                          const WideChar* wide) {
  const char* kind = archive.serviceRecord.entryName;
  if (strcmp(kind, ServiceSecurity) == 0) {
    if (options.restoreSecurity) ApplySecurity(archive, name, wide);
  } else if (strcmp(kind, ServiceStream) == 0) {
    ApplyStream(archive, name, wide);
  }
}
