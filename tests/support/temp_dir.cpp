// Scratch folders for tests, through std::filesystem so the helpers do not
// depend on the code under test.
#include "support/temp_dir.h"
#include <filesystem>
#include <fstream>
#include <random>
#include <stdlib.h>

namespace fs = std::filesystem;

// Draws random names under the system temp folder until create_directory reports a new folder. A
// name that already exists makes it return false, so a clash simply draws another number.
TempDir::TempDir() {
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("bextest-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      root = candidate.string();
      return;
    }
  }
}

// Errors go into ec and are ignored, so the destructor never throws, even when the folder is
// already gone or its contents cannot be changed.
TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files inside must not keep the folder alive.
  for (auto& entry : fs::recursive_directory_iterator(root, ec))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

std::string TempDir::Path(const std::string& name) const {
  return (fs::path(root) / name).string();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The trunc flag replaces any earlier content. The stream's state afterwards reports whether the
  // open or the write failed.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  return WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void SetTestVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  // The last argument 1 overwrites an existing value, as _putenv_s does on Windows.
  setenv(name, value.c_str(), 1);
#endif
}

std::string GetTestVariable(const char* name) {
  const char* value = getenv(name);
  // An unset variable and one set to an empty string both come back as "".
  return value != nullptr ? value : "";
}
