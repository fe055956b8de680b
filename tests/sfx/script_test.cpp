// The installer script: line grammar, parameters, text blocks, the commands'
// effects on the run's settings, and which pass runs which command. Window and
// system effects are watched through recording hooks.
#include <gtest/gtest.h>
#include <string>
#include "platform/memory.h"
#include "platform/os.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"

namespace {

// Shared log that every recording hook appends to and Clear empties; tests compare the whole
// string, so its entries keep the order in which the hooks were called.
std::string events;

// Each hook writes one "kind:payload;" entry, so a hook that was never called leaves no trace in
// events.
void RecordTitle(void*, const char* text) { events += "title:" + std::string(text) + ";"; }
void RecordDestination(void*, const char* destination, const char* defaultDestination) {
  events += "dest:" + std::string(destination) + "," + defaultDestination + ";";
}
void RecordLicenseTitle(void*, const char* text) { events += "license:" + std::string(text) + ";"; }
void RecordLaunch(const char* commandLine, bool before) {
  events += "launch:" + std::string(commandLine) + (before ? ",before;" : ",after;");
}
void RecordDelete(const char* mask) { events += "delete:" + std::string(mask) + ";"; }
// Joins all ScriptParameterCount slots with '|', empty ones included, so "a" followed by five
// empty slots reads "a|||||".
std::string Joined(char (*parameters)[ScriptLineSize]) {
  std::string text;
  for (int i = 0; i < ScriptParameterCount; i++) text += (i ? "|" : "") + std::string(parameters[i]);
  return text;
}
// Records the value and the split parameters the temp-folder action was handed.
void RecordTemp(void*, const char* value, char (*parameters)[ScriptLineSize]) {
  events += "temp:" + std::string(value) + "=" + Joined(parameters) + ";";
}
void RecordShortcut(char (*parameters)[ScriptLineSize]) { events += "shortcut:" + Joined(parameters) + ";"; }
// Only the exact text "C:\Program Files\Remembered" is replaced in place by "E:\Chosen"; any other
// destination is left as it is.
void RestoreRemembered(char* destination) {
  if (std::string(destination) == "C:\\Program Files\\Remembered") strcpy(destination, "E:\\Chosen");
}

// Every test starts from a zero SfxState and recording hooks, and leaves no
// heap text behind.
class Script : public ::testing::Test {
 protected:
  // Settings are cleared before the hooks are installed; the program-files folder set below is
  // what relative Path values are placed under in the Paths cases.
  void SetUp() override {
    Clear();
    scriptActions.setDialogTitle = RecordTitle;
    scriptActions.setDestination = RecordDestination;
    scriptActions.setLicenseTitle = RecordLicenseTitle;
    scriptActions.launchProgram = RecordLaunch;
    scriptActions.deleteMatches = RecordDelete;
    scriptActions.prepareTempFolder = RecordTemp;
    scriptActions.createShortcut = RecordShortcut;
    scriptActions.restoreDestination = RestoreRemembered;
    // The native build has no registry; Wine's holds the same folder.
    OsSetEnvironment("BEX_PROGRAM_FILES", "C:\\Program Files");
    // Expansion cases expect %BEXTEST_DRIVE% and %bextest_drive% to become "D:".
    OsSetEnvironment("BEXTEST_DRIVE", "D:");
  }
  // Clears again and puts back the default actions, so no later test runs with these recording
  // hooks.
  void TearDown() override {
    Clear();
    ResetScriptActions();
  }
  static void Clear() {
    ResetScriptSettings();
    events.clear();
  }
  // Maps a null intro or license text to "<null>" so EXPECT_EQ can compare unset text without
  // reading through a null pointer.
  static std::string Intro() { return sfxState.introText ? sfxState.introText : "<null>"; }
  static std::string License() { return sfxState.licenseText ? sfxState.licenseText : "<null>"; }
};

// ---- Lines

// Each line as name, "=value" when it has one, and "<cut>" when it was cut.
std::string ReadLines(const std::string& script) {
  char name[ScriptLineSize], value[ScriptLineSize];
  bool cut, hasValue;
  std::string lines;
  const char* p = script.c_str();
  // NextScriptLine returns the position after the line it read and nullptr at the end, so an empty
  // script gives "" and each blank line adds "|".
  while ((p = NextScriptLine(p, name, value, ScriptLineSize, &cut, &hasValue)) != nullptr) {
    lines += name;
    if (hasValue) lines += "=" + std::string(value);
    if (cut) lines += "<cut>";
    lines += "|";
  }
  return lines;
}

struct LineCase {
  const char* script;
  const char* lines;
};
// Lets gtest name a failing case by its script text.
void PrintTo(const LineCase& c, std::ostream* os) { *os << '[' << c.script << ']'; }

// Deriving from Script gives each case the fixture's environment, which the %BEXTEST_DRIVE% cases
// need.
class Lines : public Script, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, SplitAsWritten) { EXPECT_EQ(ReadLines(GetParam().script), GetParam().lines); }

// The cases show that CR, LF and CR LF each end one line, while CR CR LF and LF CR count as two;
// only the first '=' splits; blanks around the name are kept; known %NAME% references expand
// regardless of case; unknown names, "%%" and an unclosed '%' stay as written.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Lines,
    ::testing::Values(LineCase{"", ""}, LineCase{"a\r\nb", "a|b|"}, LineCase{"a\nb\n", "a|b|"},
                      LineCase{"a\rb\r", "a|b|"}, LineCase{"a\r\r\nb", "a||b|"},
                      LineCase{"a\n\rb", "a||b|"}, LineCase{"\r\n\r\n", "||"},
                      LineCase{"Path=C:\\x=y", "Path=C:\\x=y|"},
                      LineCase{"Path = C:\\Tools", "Path = C:\\Tools|"},
                      LineCase{"=x", "=x|"}, LineCase{"Text=", "Text=|"},
                      LineCase{"Silent", "Silent|"}, LineCase{"  Silent  ", "  Silent  |"},
                      LineCase{"X=%BEXTEST_DRIVE%\\Apps", "X=D:\\Apps|"},
                      LineCase{"X=%bextest_drive%", "X=D:|"},
                      LineCase{"X=%BEXTEST_UNSET_NAME%\\a", "X=%BEXTEST_UNSET_NAME%\\a|"},
                      LineCase{"X=100%% sure", "X=100%% sure|"},
                      LineCase{"X=%%BEXTEST_DRIVE%", "X=%%BEXTEST_DRIVE%|"},
                      LineCase{"X=%BEXTEST_UNSET_NAME%%BEXTEST_DRIVE%", "X=%BEXTEST_UNSET_NAME%D:|"},
                      LineCase{"X=a%BEXTEST_DRIVE", "X=a%BEXTEST_DRIVE|"}));

// The first 4,095 characters come back marked cut and the other 905 as a line of their own, before
// "b".
TEST_F(Script, LongLineContinuesAfter4095Characters) {
  std::string line(5000, 'x');
  EXPECT_EQ(ReadLines(line + "\r\nb"), std::string(4095, 'x') + "<cut>|" + std::string(905, 'x') + "|b|");
  // A line of exactly 4,095 characters reaches its end and is whole.
  EXPECT_EQ(ReadLines(std::string(4095, 'x') + "\r\nb"), std::string(4095, 'x') + "|b|");
}

// Of 5,000 'v' characters, 4,090 fit beside "Text=" and the remaining 910 follow as the next line.
TEST_F(Script, MarkingEqualsCountsAgainstTheCut) {
  std::string line = "Text=" + std::string(5000, 'v');
  // "Text" and '=' take 5 of the 4,095 characters read.
  EXPECT_EQ(ReadLines(line), "Text=" + std::string(4090, 'v') + "<cut>|" + std::string(910, 'v') + "|");
}

// Without a value buffer the whole text, every '=' included, is the name and hasValue is false;
// the returned position is already past the CR LF.
TEST_F(Script, WithoutValueBufferEqualsIsOrdinary) {
  char name[ScriptLineSize];
  bool cut, hasValue;
  const char* next = NextScriptLine("a=b=c\r\nz", name, nullptr, ScriptLineSize, &cut, &hasValue);
  EXPECT_STREQ(name, "a=b=c");
  EXPECT_FALSE(hasValue);
  EXPECT_STREQ(next, "z");
  // A null position ends reading at once.
  EXPECT_EQ(NextScriptLine(nullptr, name, nullptr, ScriptLineSize, &cut, &hasValue), nullptr);
}

// Two 3,000-character expansions make 6,000 characters, but the value keeps only 4,095 of them,
// the same limit as a read line.
TEST_F(Script, ExpansionIsCutToTheValueBuffer) {
  OsSetEnvironment("BEXTEST_LONG", std::string(3000, 'L').c_str());
  EXPECT_EQ(ReadLines("X=%BEXTEST_LONG%%BEXTEST_LONG%"), "X=" + std::string(4095, 'L') + "|");
}

// ---- Parameters

struct ParameterCase {
  const char* value;
  const char* parameters;  // all six, joined with '|'
};
void PrintTo(const ParameterCase& c, std::ostream* os) { *os << '[' << c.value << ']'; }

class Parameters : public Script, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(Parameters, SplitAsWritten) {
  // Each call continues from the position the previous one returned; calls made after the text has
  // run out give empty parameters.
  char parameters[ScriptParameterCount][ScriptLineSize];
  const char* p = GetParam().value;
  for (char* out : parameters) p = NextParameter(p, out, ScriptLineSize);
  EXPECT_EQ(Joined(parameters), GetParam().parameters);
}

// A quoted span keeps its commas and loses its quotes; a doubled quote gives one quote; later
// parameters drop leading blanks and tabs, while the first one keeps them; trailing blanks stay;
// an unclosed quote is kept as text and its comma still splits; a seventh parameter is never read.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Parameters,
    ::testing::Values(ParameterCase{"", "|||||"},
                      ParameterCase{"D,\"my prog.exe\" -x, ,Description", "D|my prog.exe -x||Description||"},
                      ParameterCase{"a\"\"b", "a\"b|||||"},
                      ParameterCase{"\"a\"\"b\",c", "a\"b|c||||"},
                      ParameterCase{"\"\",x", "|x||||"}, ParameterCase{"\"\"", "|||||"},
                      ParameterCase{"\"\"x", "\"x|||||"},
                      ParameterCase{"\"open,x", "\"open|x||||"},
                      ParameterCase{"a,\"b,c\",d", "a|b,c|d|||"},
                      ParameterCase{"x\"y\"z", "xyz|||||"},
                      ParameterCase{" a , b ", " a |b ||||"},
                      ParameterCase{"a,\t  b", "a|b||||"}, ParameterCase{"a,", "a|||||"},
                      ParameterCase{"1,2,3,4,5,6,7", "1|2|3|4|5|6"}));

// With 4 bytes, "abc" is kept, the rest of the parameter is skipped, and the returned position is
// at "g".
TEST_F(Script, ParameterIsCutToItsBuffer) {
  char out[4];
  EXPECT_EQ(NextParameter("abcdef,g", out, sizeof out), std::string("g"));
  EXPECT_STREQ(out, "abc");
}

// ---- Text blocks

std::string Block(const std::string& text) {
  // ReadTextBlock hands back heap text, which is copied before it is released with MemFree.
  char* block = ReadTextBlock(text.c_str());
  std::string result = block;
  MemFree(block);
  return result;
}

struct BlockCase {
  const char* text;
  const char* block;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class Blocks : public Script, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocks, ReadAsWritten) { EXPECT_EQ(Block(GetParam().text), GetParam().block); }

// Every block line comes out ending in CR LF with trailing blanks and tabs dropped, while leading
// tabs are kept; a line starting with '}' ends the block; without one the block runs to the end;
// %NAME% is not expanded inside a block.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Blocks,
    ::testing::Values(BlockCase{"{\r\nline one  \r\nline two\r\n}\r\nafter", "line one\r\nline two\r\n"},
                      BlockCase{"{\n{ more\nA\n}", "A\r\n"}, BlockCase{"A\n{\nB\n}", "A\r\n{\r\nB\r\n"},
                      BlockCase{"} rest\nA", ""}, BlockCase{"{\nA\n}} x\nB", "A\r\n"},
                      BlockCase{"{\nA\nB", "A\r\nB\r\n"}, BlockCase{"{\n\nA \n}", "\r\nA\r\n"},
                      BlockCase{"{\n\tA\t \n}", "\tA\t\r\n"},
                      BlockCase{"{\nx=%BEXTEST_DRIVE%\n}", "x=%BEXTEST_DRIVE%\r\n"},
                      BlockCase{"", ""}));

// The line is cut after 4,095 characters (4,090 'a' and 5 blanks); its continuation is joined back
// with its own 5 blanks, so only the blanks after "b" are dropped.
TEST_F(Script, CutBlockLineJoinsItsContinuationWithItsBlanks) {
  std::string line = std::string(4090, 'a') + std::string(10, ' ') + "b  ";
  EXPECT_EQ(Block("{\n" + line + "\n}"), std::string(4090, 'a') + std::string(10, ' ') + "b\r\n");
}

// Each of the 16 lines becomes 4,002 characters with its CR LF, 64,032 in all; a 1,501-character
// line brings the total to 65,535, and one character more drops that line and everything after it.
TEST_F(Script, BlockStopsAtTheLineThatWouldOverflow) {
  std::string lines;
  for (int i = 0; i < 16; i++) lines += std::string(4000, 'a') + "\n";
  // 16 lines hold 64,030 characters without the last CR LF: 1,501 more fit.
  std::string fits = Block(lines + std::string(1501, 'b') + "\nc\n");
  EXPECT_EQ(fits.size(), 65535u);
  EXPECT_EQ(fits.substr(fits.size() - 3), "b\r\n");
  std::string stops = Block(lines + std::string(1502, 'b') + "\nc\n");
  EXPECT_EQ(stops.size(), 16u * 4002u);
}

// ---- Commands

TEST_F(Script, TextLinesJoinWithBreaks) {
  // Each Text line adds to the intro, with "<br>" between them.
  RunScript(nullptr, "Text=first\r\nText=second", PassDialog);
  EXPECT_EQ(Intro(), "first<br>second");
}

TEST_F(Script, TextBlockLinesAlsoRunAsCommands) {
  // The Text value is expanded ("D:"), and a lowercase bare "text" line appends the block that
  // follows it; the block keeps its lines as written, but those lines are still run as commands,
  // so Title=X reaches the title hook.
  RunScript(nullptr, "Text=%BEXTEST_DRIVE%\r\ntext\r\n{\r\nHello  \r\nTitle=X\r\n}\r\n", PassDialog);
  EXPECT_EQ(Intro(), "D:<br>Hello\r\nTitle=X\r\n");
  EXPECT_EQ(events, "title:X;");
}

// The caption goes to the license hook and the block to licenseText; Silent=3 is also applied
// during the license pass.
TEST_F(Script, LicenseTakesCaptionAndBlock) {
  RunScript(nullptr, "License=Terms\n{\nBe nice.\n}\nSilent=3", PassLicense);
  EXPECT_EQ(License(), "Be nice.\r\n");
  EXPECT_EQ(events, "license:Terms;");
  EXPECT_EQ(sfxState.silentMode, 3);
}

// Without a caption the license hook is not called, and an unclosed block takes every remaining
// line.
TEST_F(Script, LicenseWithoutClosingLineTakesTheRestOfTheScript) {
  RunScript(nullptr, "License\n{\nOne\nTwo", PassLicense);
  EXPECT_EQ(License(), "One\r\nTwo\r\n");
  EXPECT_EQ(events, "");
}

// The later License block replaces the earlier text instead of adding to it.
TEST_F(Script, SecondLicenseReplacesTheFirst) {
  RunScript(nullptr, "License\n{\nOne\n}\nLicense\n{\nTwo\n}", PassLicense);
  EXPECT_EQ(License(), "Two\r\n");
}

struct PathCase {
  const char* line;
  const char* events;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << '[' << c.line << ']'; }

class Paths : public Script, public ::testing::WithParamInterface<PathCase> {};

// Each case runs one line in the dialog pass and compares every hook call it made.
TEST_P(Paths, GiveTheDestination) {
  RunScript(nullptr, GetParam().line, PassDialog);
  EXPECT_EQ(events, GetParam().events);
}

// A direct path value of 1,023 characters ("C:" and 1,021 'n') is taken and one of 1,024 is
// dropped; under the 17-character program-files folder, 1,022 characters in all are taken and
// 1,023 are dropped.
const std::string longName(1010, 'n');
const std::string longestName(1021, 'n');
const std::string overLongPath = "Path=C:" + std::string(1022, 'n');
const std::string longestPath = "Path=C:" + longestName;
const std::string appendedPath = "Path=" + longName.substr(0, 1005);
const std::string notAppendedPath = "Path=" + longName.substr(0, 1006);
const std::string appendedEvent =
    "dest:C:\\Program Files\\" + longName.substr(0, 1005) + ",C:\\Program Files\\" + longName.substr(0, 1005) + ";";
const std::string longestEvent = "dest:C:" + longestName + ",C:" + longestName + ";";

// A lowercase name is accepted, but blanks around the name make the line unknown; a bare name goes
// under the program-files folder; a leading ".\" keeps the name relative; drive and server paths
// are taken as they are; quotes are removed; %NAME% is expanded; the restore hook may change the
// shown destination, while the default keeps the computed one.
INSTANTIATE_TEST_SUITE_P(
    Rules, Paths,
    ::testing::Values(PathCase{"path=C:\\Tools", "dest:C:\\Tools,C:\\Tools;"},
                      PathCase{"Path = C:\\Tools", ""},
                      PathCase{"Path=MyApp", "dest:C:\\Program Files\\MyApp,C:\\Program Files\\MyApp;"},
                      PathCase{"Path=.\\MyApp", "dest:MyApp,MyApp;"},
                      PathCase{"Path=D:\\MyApp", "dest:D:\\MyApp,D:\\MyApp;"},
                      PathCase{"Path=\\\\server\\share", "dest:\\\\server\\share,\\\\server\\share;"},
                      PathCase{"Path=\"C:\\My Apps\"", "dest:C:\\My Apps,C:\\My Apps;"},
                      PathCase{"Path=\"MyApp\"", "dest:C:\\Program Files\\MyApp,C:\\Program Files\\MyApp;"},
                      PathCase{"Path=%BEXTEST_DRIVE%\\Apps", "dest:D:\\Apps,D:\\Apps;"},
                      PathCase{"Path=Remembered", "dest:E:\\Chosen,C:\\Program Files\\Remembered;"},
                      PathCase{overLongPath.c_str(), ""}, PathCase{longestPath.c_str(), longestEvent.c_str()},
                      // "C:\Program Files\" is 17 characters: with 1,005 more the name is 1,022.
                      PathCase{appendedPath.c_str(), appendedEvent.c_str()},
                      PathCase{notAppendedPath.c_str(), ""}));

// The default destination keeps the computed path even though the restore hook changed the shown
// one.
TEST_F(Script, PathKeepsTheDefaultDestination) {
  RunScript(nullptr, "Path=Remembered", PassDialog);
  EXPECT_STREQ(sfxState.defaultDestination, "C:\\Program Files\\Remembered");
}

struct SilentCase {
  int before;
  const char* line;
  int after;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.before << " [" << c.line << ']'; }

class SilentRule : public Script, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRule, SetsTheMode) {
  // The mode is preset first, so the cases show when an existing mode survives the line.
  sfxState.silentMode = GetParam().before;
  RunScript(nullptr, GetParam().line, PassSetup);
  EXPECT_EQ(sfxState.silentMode, GetParam().after);
}

// A bare, empty or non-numeric value gives 2; Silent=0 clears a mode of 2 but keeps a mode of 1;
// any other number, 7 included, is taken as written, whatever the case of the name.
INSTANTIATE_TEST_SUITE_P(Rules, SilentRule,
                         ::testing::Values(SilentCase{0, "Silent", 2}, SilentCase{0, "Silent=1", 1},
                                           SilentCase{1, "Silent=0", 1}, SilentCase{2, "Silent=0", 0},
                                           SilentCase{0, "Silent=x", 2}, SilentCase{3, "SILENT=7", 7},
                                           SilentCase{0, "Silent=", 2}));

struct OverwriteCase {
  const char* line;
  int overwriteAll;
  int skipExisting;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << '[' << c.line << ']'; }

class OverwriteRule : public Script, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteRule, SetsThePolicy) {
  // Both fields start at 7, so a field the line leaves alone still reads 7.
  sfxState.overwriteAll = 7;
  sfxState.skipExisting = 7;
  RunScript(nullptr, GetParam().line, PassShortcut);
  EXPECT_EQ(sfxState.overwriteAll, GetParam().overwriteAll);
  EXPECT_EQ(sfxState.skipExisting, GetParam().skipExisting);
}

// A bare name or 1 means overwrite all, 0 clears both, 2 means skip existing, and 5 changes
// neither field.
INSTANTIATE_TEST_SUITE_P(Rules, OverwriteRule,
                         ::testing::Values(OverwriteCase{"Overwrite", 1, 0}, OverwriteCase{"Overwrite=1", 1, 0},
                                           OverwriteCase{"Overwrite=0", 0, 0}, OverwriteCase{"overwrite=2", 0, 1},
                                           OverwriteCase{"Overwrite=5", 7, 7}));

TEST_F(Script, TempModeStartsByItselfUnlessAlreadySilent) {
  // TempMode sets tempMode and raises silentMode to 2 only while it is still 0; the mode of 1 set
  // afterwards is kept.
  RunScript(nullptr, "TempMode", PassEarly);
  EXPECT_TRUE(sfxState.tempMode);
  EXPECT_EQ(sfxState.silentMode, 2);
  sfxState.silentMode = 1;
  RunScript(nullptr, "TempMode", PassEarly);
  EXPECT_EQ(sfxState.silentMode, 1);
}

// One script with every command; each pass must do exactly its own part.
const char everyCommand[] =
    "; installer\r\n"
    "Delete=*.tmp\r\n"
    "Text=Hi\r\n"
    "Title=T\r\n"
    "Path=C:\\Dest\r\n"
    "Setup=setup.exe /S\r\n"
    "TempMode=Continue?,Setup\r\n"
    "License=Lic\r\n{\r\nL\r\n}\r\n"
    "Presetup=prep.exe\r\n"
    "ExtSign=abc\r\n"
    "Shortcut=P,\"my app.exe\" -x,My App,Starts it,App,app.ico,extra\r\n"
    "SavePath\r\n";

struct PassCase {
  ScriptPass pass;
  const char* events;
  const char* intro;
  const char* license;
  bool early;  // tempMode and savePath set
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << "pass " << c.pass; }

class Passes : public Script, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Passes, RunOnlyTheirCommands) {
  // The same script runs in one pass, and every observable effect is compared for that pass.
  RunScript(nullptr, everyCommand, GetParam().pass);
  EXPECT_EQ(events, GetParam().events);
  EXPECT_EQ(Intro(), GetParam().intro);
  EXPECT_EQ(License(), GetParam().license);
  EXPECT_EQ(sfxState.tempMode, GetParam().early);
  EXPECT_EQ(sfxState.savePath, GetParam().early);
}

// The early pass sets flags only; Presetup launches with before and Setup with after; TempMode's
// value is also split into parameters; the seventh Shortcut parameter "extra" is dropped; the
// comment line and ExtSign cause no hook call in any pass.
INSTANTIATE_TEST_SUITE_P(
    Routing, Passes,
    ::testing::Values(PassCase{PassEarly, "", "<null>", "<null>", true},
                      PassCase{PassDialog, "title:T;dest:C:\\Dest,C:\\Dest;", "Hi", "<null>", false},
                      PassCase{PassLicense, "license:Lic;", "<null>", "L\r\n", false},
                      PassCase{PassTemp, "temp:Continue?,Setup=Continue?|Setup||||;", "<null>", "<null>", false},
                      PassCase{PassPresetup, "launch:prep.exe,before;", "<null>", "<null>", false},
                      PassCase{PassDelete, "delete:*.tmp;", "<null>", "<null>", false},
                      PassCase{PassShortcut, "shortcut:P|my app.exe -x|My App|Starts it|App|app.ico;", "<null>",
                               "<null>", false},
                      PassCase{PassSetup, "launch:setup.exe /S,after;", "<null>", "<null>", false}));

// Both a null and an empty script leave the events, the intro and the silent mode untouched in
// every pass.
TEST_F(Script, NoScriptDoesNothing) {
  for (ScriptPass pass : {PassEarly, PassDialog, PassLicense, PassTemp, PassPresetup, PassDelete,
                          PassShortcut, PassSetup}) {
    RunScript(nullptr, nullptr, pass);
    RunScript(nullptr, "", pass);
  }
  EXPECT_EQ(events, "");
  EXPECT_EQ(sfxState.introText, nullptr);
  EXPECT_EQ(sfxState.silentMode, 0);
}

// With the default actions in place, the script still sets the intro and the default destination,
// so these settings do not depend on the hooks.
TEST_F(Script, DefaultActionsDoNothing) {
  ResetScriptActions();
  for (ScriptPass pass : {PassEarly, PassDialog, PassLicense, PassTemp, PassPresetup, PassDelete,
                          PassShortcut, PassSetup})
    RunScript(nullptr, everyCommand, pass);
  EXPECT_EQ(Intro(), "Hi");
  EXPECT_STREQ(sfxState.defaultDestination, "C:\\Dest");
}

}  // namespace
