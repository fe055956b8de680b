// A scratch folder per test with the archive beside an empty destination
// that is the current folder while the test runs, plus small file helpers.
// Paths are std::filesystem paths; the module sees them as narrow names.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes the archive image to <root>/setup.exe and returns its name as the
  // module would be given it, relative to the destination.
  std::string PutArchive(const std::vector<uint8_t>& image, const std::string& name = "setup.exe");
  std::filesystem::path Dest(const std::string& relative) const { return dest / relative; }
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const { return std::filesystem::exists(dest / relative); }
  // Every path below the scratch root, relative to it, sorted; the archive included.
  std::vector<std::string> Tree() const;

  std::filesystem::path root;
  std::filesystem::path dest;

 private:
  std::filesystem::path savedCwd;
};

std::vector<uint8_t> BytesOf(const std::string& text);
// Resets what one run of the module leaves behind in the process globals.
void ResetRunState();
