// A scratch folder per test, removed with everything in it afterwards, and
// small file helpers that work the same natively and under Wine.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return root; }
  // The full name of a file in the folder, with the system's separator.
  std::string Path(const std::string& name) const;

 private:
  std::string root;
};

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteWholeFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif
// Environment variables that survive into death-test children.
void SetTestVariable(const char* name, const std::string& value);
std::string GetTestVariable(const char* name);
