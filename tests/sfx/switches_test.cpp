// The command-line switch scan: which command lines mean a silent run and
// what text is handed on to the setup program.
#include <gtest/gtest.h>
#include "sfx/sfx_state.h"

namespace {
struct SwitchCase {
  const char* commandLine;
  bool silent;
  const char* switchText;
};

// The switch text starts at the first blank after an unquoted program name, at a quote's close, or
// at a '/' after it; silent needs an unquoted s or S after '/' or '-', standing as a whole word;
// an unclosed quote gives no switch text at all.
const SwitchCase switchCases[] = {
    {"setup.exe /s", true, " /s"},
    {"setup.exe -s", true, " -s"},
    {"setup.exe /S", true, " /S"},
    {"setup.exe -S more", true, " -S more"},
    {"\"C:\\Program Files\\setup.exe\" /s", true, " /s"},
    {"setup.exe /x /s", true, " /x /s"},
    {"setup.exe /s/x", false, " /s/x"},
    {"setup.exe -sx", false, " -sx"},
    {"setup.exe a-s", false, " a-s"},
    {"setup.exe \"/s\"", false, " \"/s\""},
    {"setup.exe \"a b\" /s", true, " \"a b\" /s"},
    {"\"C:\\Program Files\\setup.exe\"", false, ""},
    {"C:\\Program Files\\setup.exe", false, " Files\\setup.exe"},
    {"\"C:\\unclosed setup.exe /s", false, ""},
    {"setup.exe    ", false, ""},
    {"setup.exe", false, ""},
    {"", false, ""},
    {"C:/dir/setup.exe", false, "/dir/setup.exe"},
    {"setup.exe/s", true, "/s"},
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << '[' << c.commandLine << ']'; }

class Switches : public ::testing::TestWithParam<SwitchCase> {};

// sfxState is process-wide, so the silent fields are reset before and after each case.
TEST_P(Switches, SilentFlagAndHandedOnText) {
  const SwitchCase& c = GetParam();
  sfxState.silentMode = 0;
  sfxState.silentFromSwitch = false;
  ParseSwitches(c.commandLine);
  EXPECT_EQ(sfxState.silentMode, c.silent ? 1 : 0) << c.commandLine;
  EXPECT_EQ(sfxState.silentFromSwitch, c.silent) << c.commandLine;
  EXPECT_STREQ(sfxState.switchText, c.switchText) << c.commandLine;
  sfxState.silentMode = 0;
  sfxState.silentFromSwitch = false;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Switches, ::testing::ValuesIn(switchCases));

TEST(SwitchesLimits, SwitchTextIsCutAt1023Characters) {
  std::string line = "setup.exe " + std::string(3000, 'x');
  // From 3,010 characters, the switch text keeps 1,023.
  ParseSwitches(line.c_str());
  EXPECT_EQ(strlen(sfxState.switchText), 1023u);
}
}  // namespace
