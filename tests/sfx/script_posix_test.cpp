// The native stand-ins of the script's system backend: the program-files
// folder from $BEX_PROGRAM_FILES, and variable names looked up as Windows does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include "sfx/script.h"

namespace {

std::string ProgramFilesPath(const char* folder, const char* value) {
  if (folder == nullptr) {
    unsetenv("BEX_PROGRAM_FILES");
  } else {
    setenv("BEX_PROGRAM_FILES", folder, 1);
  }
  static std::string destination;
  destination = "<none>";
  scriptActions.setDestination = [](void*, const char* result, const char*) { destination = result; };
  RunScript(nullptr, (std::string("Path=") + value).c_str(), PassDialog);
  ResetScriptActions();
  unsetenv("BEX_PROGRAM_FILES");
  return destination;
}

TEST(ScriptNative, ProgramFilesFolderComesFromTheEnvironment) {
  EXPECT_EQ(ProgramFilesPath("C:\\Apps", "Tool"), "C:\\Apps\\Tool");
  EXPECT_EQ(ProgramFilesPath("C:\\Apps\\", "Tool"), "C:\\Apps\\Tool");
  EXPECT_EQ(ProgramFilesPath("/opt/apps", "Tool"), "/opt/apps\\Tool");
  // Unknown: the name stays relative to the current folder, not the root.
  EXPECT_EQ(ProgramFilesPath(nullptr, "Tool"), "Tool");
  EXPECT_EQ(ProgramFilesPath("", "Tool"), "Tool");
}

TEST(ScriptNative, ExactVariableNameWinsOverOtherCase) {
  setenv("BEXTEST_CASE", "upper", 1);
  setenv("bextest_case", "lower", 1);
  char out[64];
  ExpandEnvironmentText("%bextest_case%,%BEXTEST_CASE%,%Bextest_Case%", out, sizeof out);
  std::string text = out;
  EXPECT_EQ(text.substr(0, 12), "lower,upper,");
  EXPECT_TRUE(text.substr(12) == "upper" || text.substr(12) == "lower") << text;
  unsetenv("BEXTEST_CASE");
  unsetenv("bextest_case");
}

TEST(ScriptNative, ExpansionStopsAtTheBuffer) {
  setenv("BEXTEST_WORD", "abcdef", 1);
  char out[5];
  ExpandEnvironmentText("%BEXTEST_WORD%", out, sizeof out);
  EXPECT_STREQ(out, "abcd");
  unsetenv("BEXTEST_WORD");
}

}  // namespace
