// The script's actions against each system's backend: how a command line is
// split into program and parameters, which names a Delete removes and where
// it stops, the TempMode question, a shortcut's source and arguments, the
// remembered destination's value name, and the temp folder's life.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <string>
#include <vector>
#include "platform/fsops.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "sfx/actions.h"
#include "sfx/sfx_state.h"
#include "support/scratch_folder.h"

namespace {

struct SplitCase {
  const char* line;
  const char* file;
  const char* parameters;
};

TEST(Actions, ProgramLineSplitsIntoProgramAndParameters) {
  const SplitCase cases[] = {
      {"setup.exe", "setup.exe", ""},
      {"setup.exe /S -s", "setup.exe", "/S -s"},
      {"\"C:\\My Apps\\setup.exe\" /q", "C:\\My Apps\\setup.exe", " /q"},
      {"\"C:\\My Apps\\setup.exe\"/q", "C:\\My Apps\\setup.exe", "/q"},
      // An unmatched quote: all of it is the program.
      {"\"C:\\My Apps\\setup.exe /q", "C:\\My Apps\\setup.exe /q", ""},
      // A '/' straight after the name starts the parameters but cuts nothing.
      {"setup.exe/S", "setup.exe/S", "/S"},
      {"readme.txt", "readme.txt", ""},
  };
  for (const SplitCase& c : cases) {
    char line[256];
    strcpy(line, c.line);
    char* file;
    const char* parameters;
    SplitProgramLine(line, &file, &parameters);
    EXPECT_STREQ(file, c.file) << c.line;
    EXPECT_STREQ(parameters, c.parameters) << c.line;
  }
}

TEST(Actions, DriveAndShareRootsAreRecognised) {
  EXPECT_TRUE(IsDriveOrShareRoot("C:\\"));
  EXPECT_TRUE(IsDriveOrShareRoot("C:"));
  EXPECT_TRUE(IsDriveOrShareRoot("\\\\server\\share"));
  EXPECT_TRUE(IsDriveOrShareRoot("\\\\server\\share\\"));
  EXPECT_FALSE(IsDriveOrShareRoot("C:\\Apps"));
  EXPECT_FALSE(IsDriveOrShareRoot("\\\\server\\share\\Apps"));
}

TEST(Actions, RememberedValueNameReplacesSeparators) {
  char name[NameCapacity];
  RememberedValueName("C:\\Apps\\Tool", name);
  EXPECT_STREQ(name, "C%%Apps%Tool");
  RememberedValueName("\\\\srv/share", name);
  EXPECT_STREQ(name, "%%srv%share");
}

TEST(Actions, TempQuestionAndCaption) {
  struct Case {
    const char* value;
    const char* first;
    const char* second;
    const char* question;
    const char* caption;
  } cases[] = {
      {"Continue?@Setup", "Continue?@Setup", "", "Continue?", "Setup"},
      {"Continue?,Setup", "Continue?", "Setup", "Continue?", "Setup"},
      // A comma puts the at sign back into the text.
      {"Mail a@b,Setup", "Mail a@b", "Setup", "Mail a@b", "Setup"},
      {"Line one\\nC:\\\\Temp@T", "", "", "Line one\nC:\\Temp", "T"},
      // An at sign with nothing after it: the parameters decide.
      {"Go on?@", "Go on?@", "", "Go on?@", ""},
  };
  for (const Case& c : cases) {
    char parameters[ScriptParameterCount][ScriptLineSize] = {};
    strcpy(parameters[0], c.first);
    strcpy(parameters[1], c.second);
    char question[2049], caption[512];
    SplitTempQuestion(c.value, parameters, question, sizeof question, caption, sizeof caption);
    EXPECT_STREQ(question, c.question) << c.value;
    EXPECT_STREQ(caption, c.caption) << c.value;
  }
}

// Runs `body` with the scratch folder as the current folder.
class InFolder : public testing::Test {
 protected:
  void SetUp() override {
    AbsolutePath(".", previous);
    ASSERT_TRUE(OsSetCurrentFolder(scratch.name.c_str()));
  }
  void TearDown() override { OsSetCurrentFolder(previous); }
  static void Make(const char* name) { ASSERT_TRUE(WriteTestFile(name, nullptr, "x")); }
  static bool Exists(const char* name) { return PathExists(name, nullptr); }
  ScratchFolder scratch;
  char previous[NameCapacity];
};

TEST_F(InFolder, ShortcutSourceAndArguments) {
  CreateFolder("My Tools", nullptr, 0);
  Make("My Tools\\run.exe");
  Make("app.exe");
  struct Case {
    const char* parameter;
    const char* source;
    const char* arguments;
    bool hasArguments;
  } cases[] = {
      {"\"my prog.exe\" -x", "my prog.exe", " -x", true},
      {"\"my prog.exe", "my prog.exe", "", false},
      {"app.exe", "app.exe", "", false},
      {"My Tools\\run.exe --fast", "My Tools\\run.exe", "--fast", true},
      {"app.exe/q", "app.exe", "/q", true},
      // Nothing of it exists: the whole text is the source.
      {"missing.exe -x", "missing.exe -x", "", false},
  };
  for (const Case& c : cases) {
    char source[NameCapacity], arguments[NameCapacity];
    bool hasArguments;
    SplitShortcutSource(c.parameter, source, arguments, &hasArguments);
    EXPECT_STREQ(source, c.source) << c.parameter;
    EXPECT_STREQ(arguments, c.arguments) << c.parameter;
    EXPECT_EQ(hasArguments, c.hasArguments) << c.parameter;
  }
}

TEST_F(InFolder, DeleteRemovesMatchesOfItsMaskInThisFolderOnly) {
  Make("a.log");
  Make("b.log");
  Make("keep.txt");
  CreateFolder("old", nullptr, 0);
  Make("old\\inner.log");
  Make("old\\inner.txt");
  ASSERT_TRUE(WriteAttributes("b.log", nullptr, AttrReadOnly));
  DeleteMatches("*.log");
  EXPECT_FALSE(Exists("a.log"));
  EXPECT_FALSE(Exists("b.log")) << "read-only files go too";
  EXPECT_TRUE(Exists("keep.txt"));
  EXPECT_TRUE(Exists("old\\inner.log")) << "a mask reaches no deeper than its folder";
  DeleteMatches("old");
  EXPECT_FALSE(Exists("old"));
  DeleteMatches("nothing*");
  EXPECT_TRUE(Exists("keep.txt"));
}

TEST_F(InFolder, TempFolderIsNewPrivateAndRemovedAtTheEnd) {
  // The temp root is pointed at the scratch folder through the environment.
  char here[NameCapacity];
  AbsolutePath(".", here);
#ifdef _WIN32
  char saved[NameCapacity];
  DWORD had = GetEnvironmentVariableA("TMP", saved, sizeof saved);
  SetEnvironmentVariableA("TMP", here);
#else
  char nativeHere[4 * NameCapacity];
  ASSERT_TRUE(OsNativePath(here, nullptr, false, nativeHere, sizeof nativeHere));
  const char* had = getenv("TMPDIR");
  std::string saved = had != nullptr ? had : "";
  setenv("TMPDIR", nativeHere, 1);
#endif
  // A folder of the old, predictable name is neither used nor removed.
  CreateFolder("BexSFX0", nullptr, 0);
  Make("BexSFX0\\planted.exe");

  static std::string shown;
  scriptActions.setDestination = [](void*, const char* destination, const char*) { shown = destination; };
  char parameters[ScriptParameterCount][ScriptLineSize] = {};
  sfxState.tempFolderPrefix = "BexSFX";
  PrepareTempFolder(nullptr, "", parameters);
  ResetScriptActions();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.find("BexSFX"), std::string::npos);
  EXPECT_NE(strcmp(LastNamePart(shown.c_str()), "BexSFX0"), 0);
  ASSERT_TRUE(IsFolderAttr(ReadAttributes(shown.c_str(), nullptr))) << "created when chosen";
  ASSERT_TRUE(OsSetCurrentFolder(shown.c_str()));
  ASSERT_TRUE(WriteTestFile("extracted.txt", nullptr, "x"));
  RemoveTempFolder();
  EXPECT_FALSE(PathExists(shown.c_str(), nullptr));
  EXPECT_TRUE(PathExists((std::string(here) + "\\BexSFX0\\planted.exe").c_str(), nullptr));
  OsSetCurrentFolder(here);
#ifdef _WIN32
  SetEnvironmentVariableA("TMP", had != 0 ? saved : nullptr);
#else
  if (had != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
#endif
}

}  // namespace
