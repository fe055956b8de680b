// `bexpack create`: gathers files and folders (recursing, sorted, excludes
// applied), builds the archive into a temporary file beside the output and
// renames it into place only when everything succeeded. Reading archives is
// in read_commands.cpp.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "archive/format.h"
#include "archive/volumes.h"
#include "platform/paths.h"
#include "cli/cli_common.h"
#include "writer/archive_builder.h"
#include "writer/block_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace bexcli {

namespace {

struct Item {
  fs::path source;
  std::string display;  // the name as the user sees it, '/' between parts
  bexpack::EntryInfo info;
  uint64_t size = 0;
};

// The temporary outputs (one per volume), removed by the signal handler if
// the user interrupts. Each name is complete before the count includes it.
constexpr size_t kPartialLimit = 4096;
char** gPartialPaths;
volatile size_t gPartialCount;

extern "C" void OnInterrupt(int) {
  for (size_t i = 0; i < gPartialCount; ++i) remove(gPartialPaths[i]);
  _exit(kExitInterrupted);
}

// Wildcards * and ? over the whole text; nothing else is special.
bool WildMatch(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != 0) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern, ++text;
    } else if (star != nullptr) {
      pattern = star;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// A pattern with '/' is matched against the whole stored path, any other
// against the last part only, so "*.o" excludes object files anywhere.
bool Excluded(const std::vector<std::string>& excludes, const std::string& display) {
  std::string leaf = display.substr(display.find_last_of('/') + 1);
  for (const std::string& pattern : excludes) {
    std::string p = pattern;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (WildMatch(p.c_str(), p.find('/') != std::string::npos ? display.c_str() : leaf.c_str())) return true;
  }
  return false;
}

// Names are UTF-8 text by now (on Linux an assumption about the bytes): a
// name that is not valid UTF-8 is taken as Latin-1.
std::u16string ToWide(const std::string& name) {
  std::u16string out;
  bool nonAscii = false;
  if (bexpack::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(name.data()), name.size(), &out, &nonAscii)) return out;
  out.clear();
  for (char c : name) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// A path as text for names and messages: UTF-8 on Windows, the bytes as
// they are elsewhere.
std::string PathText(const fs::path& p) {
#ifdef _WIN32
  return bexwriter::WideToUtf8(p.generic_u16string());
#else
  return p.generic_string();
#endif
}

std::u16string StoredName(const Item& item) {
  std::u16string w = ToWide(item.display);
  std::replace(w.begin(), w.end(), u'/', u'\\');
  return w;
}

// Modification time, read-only flag and size; false when the file is gone.
bool ReadMetadata(const fs::path& path, Item* item) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME local;
  SYSTEMTIME st;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &st);
  uint64_t ticks = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  item->info.modified = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                         static_cast<uint32_t>(ticks % 10000000)};
  item->info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  item->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  struct tm local;
  time_t secs = st.st_mtim.tv_sec;
  localtime_r(&secs, &local);
  item->info.modified = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min,         std::min(local.tm_sec, 59),
                         static_cast<uint32_t>(st.st_mtim.tv_nsec / 100)};
  item->info.readOnly = (st.st_mode & S_IWUSR) == 0;
  item->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
#endif
  return true;
}

// Why Windows could not create a file under this stored path ('/' between
// parts), or null when it can: the self-extractor would write another name
// than the one stored, or none at all.
const char* UnstorableReason(const std::string& display) {
  size_t start = 0;
  while (start <= display.size()) {
    size_t end = display.find('/', start);
    if (end == std::string::npos) end = display.size();
    const std::string part = display.substr(start, end - start);
    for (char c : part) {
      if (static_cast<uint8_t>(c) < 0x20) return "holds a control character";
      if (strchr("<>:\"|?*\\", c) != nullptr) return "holds one of < > : \" | ? * \\";
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) return "has a part ending in a dot or blank";
    if (NamesDevice(part.c_str())) return "is a reserved device name";
    start = end + 1;
  }
  return nullptr;
}

class Collector {
 public:
  explicit Collector(const CreateSettings& s) : settings_(s) {}

  // Adds one command-line input; false after reporting an error.
  bool AddInput(const std::string& input) {
    fs::path given(input);
    fs::path source = settings_.directory.empty() ? given : fs::path(settings_.directory) / given;
    // The stored name: the path as given, without root, "." parts or a trailing '/'.
    std::string display;
    for (const fs::path& part : given.relative_path()) {
      std::string text = PathText(part);
      if (text.empty() || text == ".") continue;
      if (text == "..") {
        Error("'%s': paths with '..' cannot be stored; use -C to change folder first", input.c_str());
        return false;
      }
      display += (display.empty() ? "" : "/") + text;
    }
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status)) {
      Error("cannot open '%s': %s", PathText(source).c_str(), ec ? ec.message().c_str() : "no such file or folder");
      exitCode_ = kExitOpenFailed;
      return false;
    }
    return Visit(source, display, status);
  }

  std::vector<Item>& folders() { return folders_; }
  std::vector<Item>& files() { return files_; }
  int exitCode() const { return exitCode_; }
  bool skipped() const { return skipped_; }

 private:
  bool Visit(const fs::path& source, const std::string& display, fs::file_status status) {
    if (!display.empty() && Excluded(settings_.excludes, display)) return true;
    Item item;
    item.source = source;
    item.display = display;
    item.info.folder = fs::is_directory(status);
    if (!display.empty()) {
      if (const char* reason = UnstorableReason(display)) {
        Error("'%s' %s, so Windows cannot create it; rename it or leave it out with -x", display.c_str(), reason);
        exitCode_ = kExitFatal;
        return false;
      }
      if (!ReadMetadata(source, &item)) {
        Error("cannot open '%s': %s", PathText(source).c_str(), strerror(errno));
        exitCode_ = kExitOpenFailed;
        return false;
      }
      item.info.name = StoredName(item);
      if (bexpack::MakeNameField(item.info.name).oem.size() > 1023) {
        Error("'%s': name longer than 1023 characters", display.c_str());
        exitCode_ = kExitFatal;
        return false;
      }
      if (!seen_.insert(display).second) return true;  // named twice on the command line
    }
    if (!item.info.folder) {
      if (!fs::is_regular_file(status)) {
        Warning("'%s' is not a regular file; skipped", PathText(source).c_str());
        skipped_ = true;
        return true;
      }
      std::error_code ec;
      if (fs::equivalent(source, settings_.output, ec)) {
        Error("'%s' is the output itself; write the output outside the inputs", PathText(source).c_str());
        exitCode_ = kExitUsage;
        return false;
      }
      files_.push_back(item);
      return true;
    }
    if (!display.empty()) folders_.push_back(item);
    std::error_code ec;
    std::vector<std::pair<std::string, fs::directory_entry>> children;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      children.emplace_back(PathText(it->path().filename()), *it);
    }
    if (ec) {
      Error("cannot read folder '%s': %s", PathText(source).c_str(), ec.message().c_str());
      exitCode_ = kExitOpenFailed;
      return false;
    }
    // Sorted by bytes: the archive must not depend on the directory order.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& child : children) {
      std::error_code sec, lec;
      fs::file_status st = child.second.status(sec);
      if ((sec || !fs::exists(st)) && child.second.is_symlink(lec)) {
        Warning("'%s' is a link whose target is missing or loops; skipped", PathText(child.second.path()).c_str());
        skipped_ = true;
        continue;
      }
      if (sec) st = child.second.symlink_status(sec);
      if (child.second.is_symlink(sec) && fs::is_directory(st)) {
        Warning("'%s' is a link to a folder; skipped", PathText(child.second.path()).c_str());
        continue;
      }
      const std::string name = display.empty() ? child.first : display + "/" + child.first;
      if (!Visit(child.second.path(), name, st)) return false;
    }
    return true;
  }

  const CreateSettings& settings_;
  std::vector<Item> folders_, files_;
  std::set<std::string> seen_;
  int exitCode_ = kExitFatal;
  bool skipped_ = false;
};

// With `regularOnly`, whatever is not a regular file on the open handle (a
// file swapped for a pipe since it was listed) is refused with EINVAL.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* out, bool regularOnly = false) {
#ifdef _WIN32
  (void)regularOnly;
  FILE* f = fopen(PathText(path).c_str(), "rb");
  if (f == nullptr) f = _wfopen(path.c_str(), L"rb");
#else
  // Opening a pipe without a writer would wait for one forever.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || (regularOnly && !S_ISREG(st.st_mode)))) {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
#endif
  if (f == nullptr) return false;
  out->clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

// A stream name the module accepts: a name after the colon, with no further
// colon, no separator and no control character.
bool StorableStreamName(const std::u16string& name) {
  if (name.empty()) return false;
  for (char16_t u : name)
    if (u < 0x20 || u == ':' || u == '\\' || u == '/') return false;
  return true;
}

#ifdef _WIN32
bool AddStreamsAndSecurity(bexpack::ArchiveBuilder& builder, const fs::path& path, const std::string& display) {
  const std::wstring file = path.wstring();
  bool ok = true;
  WIN32_FIND_STREAM_DATA found;
  HANDLE scan = FindFirstStreamW(file.c_str(), FindStreamInfoStandard, &found, 0);
  for (bool more = scan != INVALID_HANDLE_VALUE; ok && more; more = FindNextStreamW(scan, &found) != 0) {
    // Names come as ":name:$DATA"; the unnamed one is the file's own data.
    std::wstring name = found.cStreamName;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, L":$DATA") == 0) name.resize(name.size() - 6);
    if (name.size() < 2) continue;
    std::u16string stream(name.begin() + 1, name.end());
    std::vector<uint8_t> data;
    if (!StorableStreamName(stream) || !ReadWholeFile(fs::path(file + name), &data)) {
      Warning("%s: skipping a stream that cannot be read or stored", display.c_str());
      continue;
    }
    ok = builder.AddStream(u":" + stream, data.data(), data.size());
  }
  if (scan != INVALID_HANDLE_VALUE) FindClose(scan);
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD need = 0;
  GetFileSecurityW(file.c_str(), parts, nullptr, 0, &need);
  std::vector<uint8_t> descriptor(need);
  if (ok && need > 0 && GetFileSecurityW(file.c_str(), parts, descriptor.data(), need, &need))
    ok = builder.AddSecurity(descriptor.data(), descriptor.size());
  return ok;
}
#else
bool AddStreamsAndSecurity(bexpack::ArchiveBuilder& builder, const fs::path& path, const std::string& display) {
  const std::string file = PathText(path);
  ssize_t size = listxattr(file.c_str(), nullptr, 0);
  if (size <= 0) return true;
  std::vector<char> names(static_cast<size_t>(size));
  size = listxattr(file.c_str(), names.data(), names.size());
  bool ok = true;
  for (ssize_t at = 0; ok && size > 0 && at < size; at += static_cast<ssize_t>(strlen(names.data() + at)) + 1) {
    const std::string attribute = names.data() + at;
    // Other namespaces (security.*, trusted.*, system.*) have no meaning on Windows.
    if (attribute.compare(0, 5, "user.") != 0) continue;
    std::u16string stream;
    bool nonAscii = false;
    const std::string name = attribute.substr(5);
    ssize_t length = getxattr(file.c_str(), attribute.c_str(), nullptr, 0);
    std::vector<uint8_t> data(length > 0 ? static_cast<size_t>(length) : 0);
    if (length > 0) length = getxattr(file.c_str(), attribute.c_str(), data.data(), data.size());
    if (!bexpack::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(name.data()), name.size(), &stream, &nonAscii) ||
        !StorableStreamName(stream) || length < 0) {
      Warning("%s: skipping attribute '%s', which cannot be stored as a stream", display.c_str(), attribute.c_str());
      continue;
    }
    data.resize(static_cast<size_t>(length));
    ok = builder.AddStream(u":" + stream, data.data(), data.size());
  }
  return ok;
}
#endif

// Files of a solid archive are grouped by extension so similar data sits
// together in the one stream; plain archives keep path order.
std::string Extension(const std::string& display) {
  size_t slash = display.find_last_of('/');
  size_t dot = display.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? display.substr(dot + 1) : "";
}

// The marker must be found after the module; it is searched for from byte 7
// within the first 512 KB, so the module must neither hold it nor be larger.
bool CheckPrefix(const std::vector<uint8_t>& prefix) {
  if (prefix.size() + MarkerSize > MarkerSearchLength) {
    Error("module and translation block take %llu bytes; the archive must start within the first %u",
          static_cast<unsigned long long>(prefix.size()), static_cast<unsigned>(MarkerSearchLength - MarkerSize));
    return false;
  }
  for (size_t at = MarkerSize; at + MarkerSize <= prefix.size(); ++at) {
    if (MatchesMarker(prefix.data() + at, MarkerSize)) {
      Error("the module already holds an archive marker at offset %llu; use a bare module",
            static_cast<unsigned long long>(at));
      return false;
    }
  }
  return true;
}

// A new file beside the output for the archive to grow in, under a name of
// its own: an existing file or link is never truncated or written through.
FILE* CreatePartial(const std::string& output, std::string* partial) {
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    *partial = output + suffix;
#ifdef _WIN32
    int fd = _open(partial->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return _fdopen(fd, "wb");
#else
    int fd = open(partial->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fdopen(fd, "wb");
#endif
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// "name.part3.exe": the name part ends in ".part" with digits before its extension.
bool HasPartNumber(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  size_t digits = dot;
  while (digits > 0 && isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  if (digits == dot || digits < 5) return false;
  std::string part = name.substr(digits - 5, 5);
  for (char& c : part) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return part == ".part";
}

// The signals that end a run from outside; each removes the partial output.
// One the run was started to ignore (nohup, a background job) stays ignored.
const int kEndingSignals[] = {
    SIGINT, SIGTERM,
#ifndef _WIN32
    SIGHUP, SIGQUIT,
#endif
};

void SetEndingSignals(void (*handler)(int)) {
  for (int s : kEndingSignals) {
    if (signal(s, handler) == SIG_IGN) signal(s, SIG_IGN);
  }
}

// Holds the ending signals back while a partial file exists but is not yet
// in the handler's list; one arriving then would leave the file behind.
class HeldSignals {
 public:
  HeldSignals() {
#ifndef _WIN32
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : kEndingSignals) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &previous_);
#endif
  }
  ~HeldSignals() {
#ifndef _WIN32
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
#endif
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_;
#endif
};

}  // namespace

int RunCreate(const CreateSettings& settings) {
  Collector collector(settings);
  for (const std::string& input : settings.inputs) {
    if (!collector.AddInput(input)) return collector.exitCode();
  }
  std::vector<Item>& files = collector.files();
  if (settings.solid) {
    std::stable_sort(files.begin(), files.end(), [](const Item& a, const Item& b) {
      std::string ea = Extension(a.display), eb = Extension(b.display);
      return ea != eb ? ea < eb : a.display < b.display;
    });
  }

  std::vector<uint8_t> prefix, script, raw;
  if (!settings.moduleFile.empty()) {
    if (!ReadWholeFile(settings.moduleFile, &prefix)) {
      Error("cannot read module '%s': %s", settings.moduleFile.c_str(), strerror(errno));
      return kExitOpenFailed;
    }
    if (int code = DressModule(settings, &prefix)) return code;
    if (!settings.translationFile.empty()) {
      if (!ReadWholeFile(settings.translationFile, &raw)) {
        Error("cannot read translation block '%s': %s", settings.translationFile.c_str(), strerror(errno));
        return kExitOpenFailed;
      }
      prefix.insert(prefix.end(), raw.begin(), raw.end());
    }
    if (!CheckPrefix(prefix)) return kExitFatal;
  }
  bool scriptUtf16 = false;
  if (!settings.scriptFile.empty()) {
    if (!ReadWholeFile(settings.scriptFile, &raw)) {
      Error("cannot read script '%s': %s", settings.scriptFile.c_str(), strerror(errno));
      return kExitOpenFailed;
    }
    script = bexpack::PrepareScript(raw, &scriptUtf16);
  }

  // Build into temporary files beside the outputs; rename only on success.
  std::vector<std::string> finals(1, settings.output), partials;
  if (settings.volumeSize > 0 && !settings.oldNaming && !HasPartNumber(finals[0])) {
    // The first volume carries the number the next ones count on.
    size_t dot = finals[0].find_last_of('.');
    size_t slash = finals[0].find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = finals[0].size();
    finals[0].insert(dot, ".part1");
  }
  if (settings.volumeSize > 0 && settings.volumeSize < prefix.size() + 1024) {
    Error("volume size %llu leaves no room for the archive after the module", static_cast<unsigned long long>(settings.volumeSize));
    return kExitUsage;
  }
  if (finals[0].size() + 32 >= NameCapacity) {
    Error("output name too long");
    return kExitUsage;
  }
  if (gPartialPaths == nullptr) gPartialPaths = static_cast<char**>(calloc(kPartialLimit, sizeof(char*)));
  FILE* out = nullptr;
  // Opens the partial file of volume `partials.size()`.
  auto openVolume = [&]() {
    std::string partial;
    HeldSignals held;
    out = gPartialPaths != nullptr && partials.size() < kPartialLimit ? CreatePartial(finals[partials.size()], &partial) : nullptr;
    if (out == nullptr) return false;
    gPartialPaths[partials.size()] = strdup(partial.c_str());
    partials.push_back(partial);
    gPartialCount = partials.size();
    return true;
  };
  SetEndingSignals(OnInterrupt);
  if (!openVolume()) {
    int error = errno;
    SetEndingSignals(SIG_DFL);
    Error("cannot create '%s': %s", finals[0].c_str(), strerror(error));
    return kExitWriteFailed;
  }

  int result = kExitOk;
  std::string failure;
  auto fail = [&](int code, const std::string& text) {
    if (result == kExitOk) {
      result = code;
      failure = text;
    }
    return false;
  };
  bexpack::ByteSink sink = [&](const uint8_t* data, size_t size) {
    return size == 0 || fwrite(data, 1, size, out) == size ||
           fail(kExitWriteFailed, "cannot write '" + partials.back() + "': " + strerror(errno));
  };
  // A finished volume is closed here; the next is named as the module will look for it.
  auto closeVolume = [&]() {
    bool closed = fflush(out) == 0;
    closed = fclose(out) == 0 && closed;
    out = nullptr;
    return closed || fail(kExitWriteFailed, "cannot write '" + partials.back() + "': " + strerror(errno));
  };
  bexpack::VolumeHook nextVolume = [&]() {
    if (!closeVolume()) return false;
    char name[NameCapacity + 8];
    snprintf(name, sizeof name, "%s", finals.back().c_str());
    if (!NextVolumeName(name, settings.oldNaming)) return fail(kExitFatal, "no volume name can follow '" + finals.back() + "'");
    finals.push_back(name);
    return openVolume() || fail(kExitWriteFailed, "cannot create '" + finals.back() + "': " + strerror(errno));
  };
  uint64_t total = 0, done = 0;
  for (const Item& f : files) total += f.size;
  Progress progress(total, !settings.quiet && StderrIsTerminal());
  bexpack::ArchiveOptions options;
  options.level = settings.level;
  options.solid = settings.solid;
  options.password = settings.password;
  options.keyVersion = settings.keyVersion;
  options.encryptHeaders = settings.encryptHeaders;
  options.tryPpm = settings.tryPpm;
  options.ppmOrder = settings.ppmOrder;
  options.ppmMemoryMb = settings.ppmMemoryMb;
  options.filters = settings.filters;
  options.volumeSize = settings.volumeSize;
  options.oldNaming = settings.oldNaming;
  options.prefixSize = prefix.size();
  bexpack::ArchiveBuilder builder(options, sink);
  builder.SetVolumeHook(nextVolume);
  builder.SetProgressHook([&](uint64_t inFile) { progress.Update(done + inFile); });

  bool ok = sink(prefix.data(), prefix.size()) && builder.Begin(script, scriptUtf16);
  for (size_t i = 0; ok && i < collector.folders().size(); ++i) ok = builder.AddFolder(collector.folders()[i].info);
  std::vector<uint8_t> data;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    progress.SetLabel(files[i].display);
    if (!ReadWholeFile(files[i].source, &data, true)) {
      const char* why = errno == EINVAL ? "no longer a regular file" : strerror(errno);
      ok = fail(kExitOpenFailed, "cannot read '" + PathText(files[i].source) + "': " + why);
      break;
    }
    ok = builder.AddFile(files[i].info, data.data(), data.size());
    if (ok && settings.streams) ok = AddStreamsAndSecurity(builder, files[i].source, files[i].display);
    done += files[i].size;
    progress.Update(done);
  }
  ok = ok && builder.Finish();
  if (out != nullptr && !closeVolume()) ok = false;
  progress.Finish();
#ifndef _WIN32
  // A self-extractor runs where its module runs: give it the module's permissions.
  struct stat moduleStat;
  if (ok && !settings.moduleFile.empty() && stat(settings.moduleFile.c_str(), &moduleStat) == 0) {
    chmod(partials[0].c_str(), (moduleStat.st_mode & 0777) | S_IRUSR | S_IWUSR);
  }
#endif
  for (size_t i = 0; ok && i < partials.size(); ++i) {
    std::error_code ec;
    fs::rename(partials[i], finals[i], ec);
    if (ec) ok = fail(kExitWriteFailed, "cannot rename to '" + finals[i] + "': " + ec.message());
  }
  if (!ok) {
    for (const std::string& partial : partials) remove(partial.c_str());
    gPartialCount = 0;
    Error("%s", failure.empty() ? "failed" : failure.c_str());
    return result == kExitOk ? kExitFatal : result;
  }
  if (partials.size() > 1 && !settings.quiet)
    fprintf(stderr, "bexpack: %zu volumes, %s to %s\n", partials.size(), finals.front().c_str(), finals.back().c_str());
  gPartialCount = 0;
  SetEndingSignals(SIG_DFL);
  return collector.skipped() ? kExitWarning : kExitOk;
}

}  // namespace bexcli
