// `bexpack list`, `test` and `extract`, all through the module's own archive
// reader and extraction engine, so they see an archive exactly as setup.exe
// will. Nothing here parses blocks itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "archive/format.h"
#include "cli/cli_common.h"
#include "extract/extraction.h"
#include "platform/errors.h"
#include "sfx/sfx_state.h"
#include "writer/block_writer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include "platform/charset_tables_posix.h"
#endif

namespace fs = std::filesystem;

namespace bexcli {

namespace {

// The entry's name in UTF-8 with '/' separators: the Unicode form when there
// is one, else the OEM bytes read in the OEM code page.
std::string EntryName(const EntryRecord& e) {
  std::u16string wide;
  if (e.entryNameWide[0] != 0) {
    for (int i = 0; e.entryNameWide[i] != 0; ++i) wide.push_back(static_cast<char16_t>(e.entryNameWide[i]));
  } else {
    for (const char* p = e.entryName; *p != 0; ++p) {
      uint8_t b = static_cast<uint8_t>(*p);
      char16_t u = b;
      if (b >= 0x80) {
#ifdef _WIN32
        wchar_t w = L'?';
        MultiByteToWideChar(CP_OEMCP, 0, p, 1, &w, 1);
        u = static_cast<char16_t>(w);
#else
        u = OemUnitOf(b);
#endif
      }
      wide.push_back(u);
    }
  }
  std::replace(wide.begin(), wide.end(), u'\\', u'/');
  return bexwriter::WideToUtf8(wide);
}

// The stream name a "STM" sub-block carries, as UTF-8 (control characters shown as '?').
std::string StreamName(const EntryRecord& sub) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < sub.serviceData.count; i += 2) {
    char16_t u = static_cast<char16_t>(sub.serviceData.data[i] | sub.serviceData.data[i + 1] << 8);
    wide.push_back(u < 0x20 ? u'?' : u);
  }
  return bexwriter::WideToUtf8(wide);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string TimeText(const CalendarTime& t) {
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%07d", t.year, t.month, t.day, t.hour, t.minute,
           t.second, t.subsecond);
  return text;
}

bool OpenArchive(const std::string& path, ArchiveReader* archive) {
  ResetExitStatus();
  FILE* probe = fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    Error("cannot open '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  fclose(probe);
  if (archive->OpenAndVerify(path.c_str(), nullptr)) return true;
  Error("'%s' is not a Bex archive, or its main header is damaged", path.c_str());
  return false;
}

// Module exit codes are bexpack's own; only success needs a word here.
int FinishRun(const char* what, const std::string& path) {
  int code = exitStatus.current;
  if (code != ExitOk) Error("%s '%s' found problems (exit code %d)", what, path.c_str(), code);
  return code;
}

std::string gScratch;  // folder of a running test, removed even on a fatal end

void EndWithCleanup(ExitCode code) {
  if (!gScratch.empty()) {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(ec), ec);
    fs::remove_all(gScratch, ec);
  }
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

// A new folder of our own for a test run: nobody can have planted a link
// or a folder there beforehand.
bool MakeScratchFolder(fs::path* scratch) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    *scratch = temp / ("bexpack-test-" + std::to_string(random()));
    if (fs::create_directory(*scratch, ec)) return true;
    if (ec) return false;
  }
  return false;
#else
  std::string name = (temp / "bexpack-test-XXXXXX").string();
  if (mkdtemp(&name[0]) == nullptr) return false;
  *scratch = name;
  return true;
#endif
}

// The header does not say which kind of block an entry's data begins with;
// the first packed byte does where it starts a block header, whose top bit
// is set for PPM. Each non-solid entry starts with a header, and so does a
// solid one after an entry that began (and so ended) in PPM blocks. Any
// other solid entry may instead go on in the LZ block of the entry before:
// a clear top bit is LZ either way, a set one cannot be told without
// decoding. Encrypted data cannot be read at all.
class MethodReader {
 public:
  const char* Next(ArchiveReader& archive) {
    const EntryRecord& e = archive.entryRecord;
    if (e.packMethod == MethodStored) return "store";
    const bool headerDue = (e.blockFlags & EntrySolid) == 0 || afterPpm;
    afterPpm = false;
    uint8_t first = 0;
    if ((e.blockFlags & EntryEncrypted) != 0 || e.packedTotal == 0 ||
        !archive.MoveTo(archive.nextBlockStart - e.packedTotal, OsFromBegin) || archive.ReadOnce(&first, 1) != 1)
      return "packed";
    if ((first & 0x80) == 0) return "lz";
    afterPpm = headerDue;
    return headerDue ? "ppm" : "lz/ppm";
  }

 private:
  bool afterPpm = false;  // the entry before began with a PPM block header
};

}  // namespace

int RunList(const std::string& path, bool json) {
  ArchiveReader archive;
  if (!OpenArchive(path, &archive)) return kExitOpenFailed;
  bool first = true;
  uint64_t files = 0, unpacked = 0, packed = 0;
  if (json) {
    printf("{\"archive\": %s, \"solid\": %s, \"comment\": %s, \"entries\": [", JsonString(path).c_str(),
           archive.solidArchive ? "true" : "false", archive.commentPresent ? "true" : "false");
  } else {
    printf("%-6s %12s %12s %-27s %-8s %s\n", "Kind", "Size", "Packed", "Modified", "CRC-32", "Name");
  }
  std::string owner;  // the file the sub-blocks that follow belong to
  MethodReader methods;
  while (archive.FetchHeader() > 0) {
    if (archive.lastKind == BlockEnd) {
      // The list goes on in the next volume; the switch logs nothing for 'T'.
      if ((archive.endRecord.blockFlags & EndNextVolume) == 0 || !SwitchToNextVolume(archive, nullptr, 'T')) break;
      archive.MoveToChecked(archive.blockStart, OsFromBegin);
      continue;
    }
    // The rest of a file begun in an earlier volume: only its bytes count.
    if (archive.lastKind == BlockFile && (archive.entryRecord.blockFlags & EntrySplitBefore) != 0) {
      packed += archive.entryRecord.packedTotal;
      archive.SkipToNextBlock();
      continue;
    }
    const EntryRecord& sub = archive.serviceRecord;
    const bool stream = strcmp(sub.entryName, ServiceStream) == 0;
    if (archive.lastKind == BlockService && !owner.empty() && (stream || strcmp(sub.entryName, ServiceSecurity) == 0)) {
      const std::string shown = owner + (stream ? StreamName(sub) : "");
      if (json) {
        printf(",\n  {\"name\": %s, \"service\": \"%s\", \"size\": %lld, \"packed\": %lld, \"crc32\": \"%08x\"}",
               JsonString(shown).c_str(), stream ? "stream" : "security", static_cast<long long>(sub.unpackedTotal),
               static_cast<long long>(sub.packedTotal), sub.dataCrc32);
      } else {
        printf("%-6s %12lld %12lld %-27s %08x %s\n", stream ? "stream" : "acl", static_cast<long long>(sub.unpackedTotal),
               static_cast<long long>(sub.packedTotal), "", sub.dataCrc32, shown.c_str());
      }
    }
    if (archive.lastKind == BlockFile) {
      const EntryRecord& e = archive.entryRecord;
      const bool folder = archive.EntryIsFolder();
      const char* method = folder ? "none" : methods.Next(archive);
      const std::string name = EntryName(e);
      owner = folder ? "" : name;
      if (json) {
        printf("%s\n  {\"name\": %s, \"folder\": %s, \"size\": %lld, \"packed\": %lld, \"method\": \"%s\", "
               "\"level\": %d, \"solid\": %s, \"crc32\": \"%08x\", \"attributes\": %u, \"modified\": \"%s\"}",
               first ? "" : ",", JsonString(name).c_str(), folder ? "true" : "false",
               static_cast<long long>(e.unpackedTotal), static_cast<long long>(e.packedTotal), method,
               e.packMethod - MethodStored, (e.blockFlags & EntrySolid) ? "true" : "false", e.dataCrc32,
               e.hostAttributes, TimeText(e.modifiedAt).c_str());
      } else {
        printf("%-6s %12lld %12lld %-27s %08x %s\n", folder ? "folder" : method, static_cast<long long>(e.unpackedTotal),
               static_cast<long long>(e.packedTotal), TimeText(e.modifiedAt).c_str(), e.dataCrc32, name.c_str());
      }
      first = false;
      if (!folder) {
        files++;
        unpacked += e.unpackedTotal;
        packed += e.packedTotal;
      }
    }
    archive.SkipToNextBlock();
  }
  if (json) {
    printf("\n]}\n");
  } else {
    printf("%llu files, %llu bytes, %llu packed (%.1f%%)\n", static_cast<unsigned long long>(files),
           static_cast<unsigned long long>(unpacked), static_cast<unsigned long long>(packed),
           unpacked != 0 ? 100.0 * packed / unpacked : 0.0);
  }
  archive.CloseFile();
  return static_cast<int>(exitStatus.current);
}

int RunExtract(const std::string& path, const std::string& destination, bool keepExisting) {
  std::error_code ec;
  const fs::path archive = fs::absolute(path, ec);
  if (!fs::is_regular_file(archive, ec)) {
    Error("cannot open '%s': no such file", path.c_str());
    return kExitOpenFailed;
  }
  fs::create_directories(destination, ec);
  fs::current_path(destination, ec);
  if (ec) {
    Error("cannot use folder '%s': %s", destination.c_str(), ec.message().c_str());
    return kExitWriteFailed;
  }
  sfxState.skipExisting = keepExisting ? 1 : 0;
  sfxState.overwriteAll = keepExisting ? 0 : 1;
  RunExtraction(archive.string().c_str());
  return FinishRun("extracting", path);
}

int RunTest(const std::string& path, bool quiet) {
  std::error_code ec;
  const fs::path archive = fs::absolute(path, ec);
  if (!fs::is_regular_file(archive, ec)) {
    Error("cannot open '%s': no such file", path.c_str());
    return kExitOpenFailed;
  }
  // The module always writes what it decodes: test by extracting into a
  // scratch folder that is removed afterwards, whatever happens.
  fs::path scratch;
  if (!MakeScratchFolder(&scratch)) {
    Error("cannot create a scratch folder: %s", strerror(errno));
    return kExitWriteFailed;
  }
  const fs::path back = fs::current_path(ec);
  fs::current_path(scratch, ec);
  if (ec) {
    fs::remove(scratch, ec);
    Error("cannot use a scratch folder: %s", ec.message().c_str());
    return kExitWriteFailed;
  }
  gScratch = scratch.string();
  SetProcessEndHook(EndWithCleanup);
  RunExtraction(archive.string().c_str());
  fs::current_path(back, ec);
  fs::remove_all(scratch, ec);
  gScratch.clear();
  int code = FinishRun("testing", path);
  if (code == kExitOk && !quiet) printf("%s: OK\n", path.c_str());
  return code;
}

}  // namespace bexcli
