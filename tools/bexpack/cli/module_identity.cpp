// The setup.exe's own identity: the author's icon and version information
// go into the copy of the module before the archive is appended, so an
// installer shows its product, not the module it was built from.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/cli_common.h"
#include "writer/archive_builder.h"
#include "writer/pe_resources.h"

namespace bexcli {

namespace {

constexpr uint16_t kModuleIconGroup = 100;

// Linear scan over the pairs. It lets the code below add a generated string only when the author
// has not written one with that key.
bool HasKey(const std::vector<std::pair<std::string, std::string>>& strings, const char* key) {
  for (const auto& s : strings) {
    if (s.first == key) return true;
  }
  return false;
}

std::string VersionText(const uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

}  // namespace

// Accepts one to four dot-separated decimal fields, and fields left out stay 0. "2.5" gives {2, 5,
// 0, 0}. "1..2", "1." and "70000" fail. "1.2.3.4.5" also fails: after the fourth field the loop
// ends with text still left and reaches the final false.
bool ParseVersionNumber(const std::string& text, uint16_t out[4]) {
  size_t at = 0;
  int parts = 0;
  for (int i = 0; i < 4; ++i) out[i] = 0;
  while (parts < 4) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Rejects an empty field. The five-digit cap keeps strtoul far from overflow before the 65535
    // check below.
    if (end == at || end - at > 5) return false;
    const unsigned long value = strtoul(text.substr(at, end - at).c_str(), nullptr, 10);
    if (value > 65535) return false;
    out[parts++] = static_cast<uint16_t>(value);
    if (end == text.size()) return true;
    if (text[end] != '.') return false;
    at = end + 1;
  }
  return false;
}

int DressModule(const CreateSettings& settings, std::vector<uint8_t>* module) {
  // A version resource is built only when a number or a string was given; an icon alone leaves the
  // version resource untouched.
  const bool version = !settings.fileVersion.empty() || !settings.productVersion.empty() || !settings.versionStrings.empty();
  if (settings.iconFile.empty() && !version) return kExitOk;
  // Every string is checked before the module is parsed, so bad text ends as a usage error without
  // any other work done.
  for (const auto& s : settings.versionStrings) {
    std::u16string wide;
    bool nonAscii = false;
    if (!bexpack::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(s.second.data()), s.second.size(), &wide, &nonAscii)) {
      Error("version string '%s' is not UTF-8 text", s.first.c_str());
      return kExitUsage;
    }
  }
  bexpack::PeImage image;
  std::string why;
  if (!image.Load(*module, &why)) {
    Error("module '%s': %s", settings.moduleFile.c_str(), why.c_str());
    return kExitFatal;
  }
  if (!settings.iconFile.empty()) {
    std::ifstream in(settings.iconFile, std::ios::binary);
    if (!in) {
      Error("cannot read icon '%s': %s", settings.iconFile.c_str(), strerror(errno));
      return kExitOpenFailed;
    }
    const std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bexpack::ReplaceIcon(&image.resources, kModuleIconGroup, ico, &why)) {
      Error("icon '%s': %s", settings.iconFile.c_str(), why.c_str());
      return kExitOpenFailed;
    }
  }
  if (version) {
    // Numbers given once serve both fields; the texts follow the numbers
    // unless the author wrote their own.
    bexpack::VersionInfo info;
    // With only a product version "3.1", both fields become 3.1.0.0. With only a file version, the
    // product version copies it.
    const std::string& file = settings.fileVersion.empty() ? settings.productVersion : settings.fileVersion;
    const std::string& product = settings.productVersion.empty() ? file : settings.productVersion;
    if (!file.empty()) {
      ParseVersionNumber(file, info.fileVersion);
      ParseVersionNumber(product, info.productVersion);
    }
    info.strings = settings.versionStrings;
    if (!file.empty() && !HasKey(info.strings, "FileVersion")) info.strings.emplace_back("FileVersion", VersionText(info.fileVersion));
    if (!file.empty() && !HasKey(info.strings, "ProductVersion"))
      info.strings.emplace_back("ProductVersion", VersionText(info.productVersion));
    // Takes the output's file name without its folders, so "out/setup.exe" gives "setup.exe".
    if (!HasKey(info.strings, "OriginalFilename"))
      info.strings.emplace_back("OriginalFilename", std::filesystem::path(settings.output).filename().string());
    bexpack::ReplaceVersionInfo(&image.resources, bexpack::BuildVersionInfo(info));
  }
  // Writes the edited image back over *module. Each earlier failure returns before this point,
  // without calling Save.
  if (!image.Save(module, &why)) {
    Error("module '%s': %s", settings.moduleFile.c_str(), why.c_str());
    return kExitFatal;
  }
  return kExitOk;
}

}  // namespace bexcli
