// bexpack's encryption end to end: the password typed twice on a terminal or
// read from a file, never echoed; encrypted archives listed, tested and
// extracted with the same options; installers that the native module
// extracts after the password is typed at its prompt.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "archive/format.h"
#include "terminal_run.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes through its stream buffer; a file that cannot be opened reads as
// an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent directories are created first, so nested paths such as src/app/bin/tool.dat can be
// written in one call.
void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Files below `root` with their contents, for comparing trees.
std::vector<std::string> Tree(const fs::path& root) {
  // Each entry is "relative/path=contents", so an empty file appears as "app/empty.txt=" and two
  // trees compare equal only with the same names and bytes.
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string() + "=" + ReadAll(e.path()));
  // Sorting removes any dependence on the directory iteration order.
  std::sort(out.begin(), out.end());
  return out;
}

class BexpackEncryption : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and different tests from sharing a
    // directory.
    root = fs::temp_directory_path() /
           ("bexpack-crypt-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier failed run, whose directory TearDown kept.
    fs::remove_all(root);
    std::string text;
    // 3000 lines cycling through 71 numbers make a compressible file in which "confidential line"
    // appears many times.
    for (int i = 0; i < 3000; i++) text += "confidential line " + std::to_string(i % 71) + "\n";
    WriteAll(root / "src" / "app" / "notes.txt", text);
    WriteAll(root / "src" / "app" / "empty.txt", "");
    // 5000 bytes of 0x7f followed by the first 777 bytes of the text.
    WriteAll(root / "src" / "app" / "bin" / "tool.dat", std::string(5000, '\x7f') + text.substr(0, 777));
    WriteAll(root / "password", "correct horse\n");
    // The password file is readable and writable only by its owner.
    fs::permissions(root / "password", fs::perms::owner_read | fs::perms::owner_write);
    WriteAll(root / "wrong", "incorrect horse\n");
  }
  void TearDown() override {
    std::error_code ignored;
    // A failed test keeps its directory for inspection.
    if (!HasFailure()) fs::remove_all(root, ignored);
  }

  TerminalRun Bexpack(const std::string& args) {
    TerminalRun r;
    // No controlling terminal: a prompt would find nobody to answer it.
    int status = std::system(("cd " + Quote(root) + " && setsid -w " + BEX_BEXPACK + " " + args + " >" +
                              Quote(root / "log") + " 2>&1 </dev/null").c_str());
    // A run ended by a signal reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = ReadAll(root / "log");
    return r;
  }

  fs::path root;
};

}  // namespace

TEST_F(BexpackEncryption, PasswordFileOptionsRoundTrip) {
  const char* variants[] = {"-l0", "-l3", "-l3 -s --encrypt-headers", "-l0 --key-version=29 --encrypt-headers",
                            "-l5 -s --key-version=29"};
  for (const char* options : variants) {
    SCOPED_TRACE(options);
    fs::remove(root / "out.bex");
    // Each variant combines a level with the -s, --encrypt-headers and --key-version options; the
    // same password file opens every one.
    TerminalRun made = Bexpack(std::string("create -q --password-file password ") + options + " out.bex -C src app");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string image = ReadAll(root / "out.bex");
    // The text repeats throughout notes.txt, so finding it anywhere in the image would mean the
    // contents were stored readable.
    EXPECT_EQ(image.find("confidential line"), std::string::npos);
    bool hidden = std::string(options).find("--encrypt-headers") != std::string::npos;
    // File names stay visible in the image unless --encrypt-headers was given.
    EXPECT_EQ(image.find("notes.txt") == std::string::npos, hidden);

    TerminalRun listed = Bexpack("list --password-file password out.bex");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("app/bin/tool.dat"), std::string::npos) << listed.output;
    TerminalRun tested = Bexpack("test -q --password-file password out.bex");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    fs::remove_all(root / "x");
    TerminalRun extracted = Bexpack("extract --password-file password -o x out.bex");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Tree(root / "x"), Tree(root / "src"));

    // A wrong password is a checksum failure and leaves nothing with contents.
    fs::remove_all(root / "y");
    TerminalRun wrong = Bexpack("extract --password-file wrong -o y out.bex");
    // Exit code 3 is what a wrong password must produce.
    EXPECT_EQ(wrong.exitCode, 3) << wrong.output;
    for (const std::string& f : Tree(root / "y")) EXPECT_EQ(f, "app/empty.txt=") << "left behind";
  }
}

TEST_F(BexpackEncryption, PromptAsksTwiceWithoutEchoAndTheInstallerAsksAgain) {
  fs::path module = root / "module";
  // Debug sections are stripped so the module is as small as possible before an archive is
  // appended.
  ASSERT_EQ(std::system(("strip --strip-debug -o " + Quote(module) + " " + Quote(BEX_NATIVE_MODULE)).c_str()), 0);
  // A sanitizer build of the module is too large to carry an archive.
  if (fs::file_size(module) + MarkerSize > MarkerSearchLength)
    GTEST_SKIP() << "module larger than the marker search reaches";
  const std::string password = "Open, sesame! 1234";
  // The prompt is matched on "assword: ", so both the first prompt and the confirmation get an
  // answer, and answered counts them.
  TerminalRun made = RunOnTerminal({BEX_BEXPACK, "create", "-q", "-p", "-m", module.string(), "setup.exe", "-C", "src", "app"},
                                   root.string(), {}, "assword: ", {password, password});
  EXPECT_EQ(made.answered, 2) << made.output;
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The typed password must not come back in the terminal output.
  EXPECT_EQ(made.output.find(password), std::string::npos) << "echoed: " << made.output;

  fs::create_directories(root / "dest");
  // The installer runs with /s from an empty dest directory and must prompt exactly once.
  TerminalRun run = RunOnTerminal({(root / "setup.exe").string(), "/s"}, (root / "dest").string(), {},
                                  "Enter password: ", {password});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.answered, 1) << "asked once for every entry: " << run.output;
  EXPECT_EQ(Tree(root / "dest"), Tree(root / "src"));

  // Two different answers make nothing.
  TerminalRun differ = RunOnTerminal({BEX_BEXPACK, "create", "-q", "-p", "other.bex", "-C", "src", "app"}, root.string(),
                                     {}, "assword: ", {password, password + "?"});
  // Mismatched answers give exit code 7, and no archive is written.
  EXPECT_EQ(differ.exitCode, 7) << differ.output;
  EXPECT_FALSE(fs::exists(root / "other.bex"));
}

TEST_F(BexpackEncryption, PasswordNeverComesFromTheCommandLine) {
  // A password on the command line is refused with exit code 7.
  TerminalRun made = Bexpack("create --password=secret out.bex -C src app");
  EXPECT_EQ(made.exitCode, 7) << made.output;
  // Header encryption without any password source is refused.
  TerminalRun headers = Bexpack("create --encrypt-headers out.bex -C src app");
  EXPECT_EQ(headers.exitCode, 7) << headers.output;
  // -p needs a terminal, and Bexpack runs the tool without a controlling terminal, so the prompt
  // has no one to answer it.
  TerminalRun noTerminal = Bexpack("create -p out.bex -C src app");
  EXPECT_EQ(noTerminal.exitCode, 7) << noTerminal.output;
  EXPECT_FALSE(fs::exists(root / "out.bex"));
}
