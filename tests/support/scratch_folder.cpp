// Scratch folders for file-system tests, built on the module's own scan,
// erase and attribute calls and the OS file layer; only folder removal needs
// the system directly.
#include "support/scratch_folder.h"
#include <gtest/gtest.h>
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/os.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// Windows picks the wide or ANSI call by UseWideName; elsewhere the name is first mapped to a
// native path, and both that mapping and rmdir must succeed.
bool RemoveEmptyFolder(const char* narrow, const WideChar* wide) {
#ifdef _WIN32
  return (UseWideName(wide) ? RemoveDirectoryW(wide) : RemoveDirectoryA(narrow)) != 0;
#else
  char native[4096];
  return OsNativePath(narrow, wide, UseWideName(wide), native, sizeof native) && rmdir(native) == 0;
#endif
}

// Removes depth first: attributes are cleared on each entry before it is erased or descended into,
// so read-only entries can go; a missing folder returns at once.
void RemoveTree(const char* narrow, const WideChar* wide) {
  if (!PathExists(narrow, wide)) return;
  {
    EntryScan scan;
    std::u16string widePattern;
    // The wide pattern is built only when the wide name is in use; otherwise it stays empty.
    if (UseWideName(wide)) {
      for (const WideChar* w = wide; *w != 0; w++) widePattern += static_cast<char16_t>(*w);
      widePattern += u"\\*";
    }
    scan.SetPattern((std::string(narrow) + "\\*").c_str(),
                    reinterpret_cast<const WideChar*>(widePattern.c_str()));
    FoundEntry found;
    // The inner block ends the scan before the folder itself is removed.
    while (scan.NextEntry(found)) {
      ClearAttributes(found.narrowPath, found.widePath);
      if (found.isFolder)
        RemoveTree(found.narrowPath, found.widePath);
      else
        EraseFile(found.narrowPath, found.widePath);
    }
  }
  ClearAttributes(narrow, wide);
  RemoveEmptyFolder(narrow, wide);
}
}  // namespace

// Narrow-only entry point for callers outside this file.
void RemoveTree(const char* narrow) { RemoveTree(narrow, nullptr); }

ScratchFolder::ScratchFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The folder is named after the suite and test, relative to the current folder; a leftover from
  // an earlier run is removed before it is created.
  name = std::string("scratch_") + test->test_suite_name() + "_" + test->name();
  RemoveTree(name.c_str());
  CreateFolder(name.c_str(), nullptr, 0);
}

ScratchFolder::~ScratchFolder() { RemoveTree(name.c_str()); }

std::string ScratchFolder::Path(const std::string& relative) const {
  // An empty relative path gives the folder itself; otherwise the parts are joined with a
  // backslash.
  return relative.empty() ? name : name + "\\" + relative;
}

bool WriteTestFile(const char* narrow, const char16_t* wide, const std::string& content) {
  // Straight to the OS layer: DiskFile would bring the fatal-error path into tests.
  const WideChar* w = reinterpret_cast<const WideChar*>(wide);
  // OsCreateAlways creates the file or empties an existing one.
  OsHandle h = OsCreateFile(narrow, w, UseWideName(w), OsRead | OsWrite, OsShareRead, OsCreateAlways, false);
  if (h == InvalidOsHandle) return false;
  uint32_t done = 0;
  // Empty content skips the write, leaving done at 0, which equals the size.
  bool ok = content.empty() || OsWriteFile(h, content.data(), static_cast<uint32_t>(content.size()), &done);
  // Success needs a clean close and every byte written.
  return OsCloseHandle(h) && ok && done == content.size();
}
