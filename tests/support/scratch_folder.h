// Test helper: a fresh folder below the current one, named after the running
// test, removed with everything in it afterwards. Paths use backslashes, as
// names do inside the system on every build.
#pragma once
#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // `relative` below the folder, e.g. Path("a\\b.txt").
  std::string Path(const std::string& relative = "") const;
  std::string name;
};

// Writes `content` to a new file (narrow or wide name); false on failure.
bool WriteTestFile(const char* narrow, const char16_t* wide, const std::string& content);
// Removes a folder tree; test clean-up only.
void RemoveTree(const char* narrow);
