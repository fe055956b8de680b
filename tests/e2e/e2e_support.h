// Scaffolding the end-to-end tests share.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

// The folder of the running test case, empty but for an empty "dest":
// <temp>/<prefix>-<pid>-<test name>.
inline std::filesystem::path FreshCaseFolder(const std::string& prefix) {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  std::filesystem::path root = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "dest");
  return root;
}

// `module` without its debug information as `out` (a plain copy when strip
// fails): the native module carries so much that an archive appended to it
// would start past the marker search.
inline void StrippedModule(const std::filesystem::path& module, const std::filesystem::path& out) {
  std::string command = "strip --strip-debug -o '" + out.string() + "' '" + module.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) std::filesystem::copy_file(module, out);
}
