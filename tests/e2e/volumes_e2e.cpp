// Volume sets end to end: a set made by the archive builder, its first volume
// appended to the module. Natively the prompts are answered on a
// pseudo-terminal (next volume, replace, rename); runs without a terminal
// (natively) or without a display (the win64 module under Wine) must give up
// on a missing or wrong volume at once, with message and exit code, and
// leave no part of a split file behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/errors.h"
#include "e2e_support.h"
#include "terminal_run.h"
#include "writer/archive_builder.h"

namespace fs = std::filesystem;

namespace {

enum class Module { Native, Win64 };

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

struct Entry {
  std::string name;
  std::string data;
};

// The volumes of a set of 64 KB volumes, stored, in the new naming scheme
// unless `oldNaming`.
std::vector<std::string> BuildSet(const std::vector<Entry>& entries, bool oldNaming, int level = 0) {
  std::vector<std::string> volumes(1);
  bexpack::ArchiveOptions options;
  options.level = level;
  options.volumeSize = 64 * 1024;
  options.oldNaming = oldNaming;
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* data, size_t size) {
    volumes.back().append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  builder.SetVolumeHook([&] {
    volumes.emplace_back();
    return true;
  });
  bool ok = builder.Begin({}, false);
  for (const Entry& e : entries) {
    bexpack::EntryInfo info;
    info.name.assign(e.name.begin(), e.name.end());
    ok = ok && builder.AddFile(info, reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size());
  }
  EXPECT_TRUE(ok && builder.Finish());
  return volumes;
}

class Volumes : public testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    module = GetParam() == Module::Native ? fs::path(BEX_NATIVE_MODULE) : fs::path(BEX_WIN64_MODULE);
    if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module;
    root = FreshCaseFolder("bex-volumes");
    program = root / "module";
    StrippedModule(module, program);
    if (fs::file_size(program) + MarkerSize > MarkerSearchLength)
      GTEST_SKIP() << "module larger than the marker search reaches: " << module;
    // first.txt, then split.bin over three volumes, then last.txt.
    entries = {{"first.txt", "first file\r\n"}, {"split.bin", Noise(150000, 3)}, {"last.txt", "last file\r\n"}};
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty() && !HasFailure()) fs::remove_all(root, ignored);
  }

  // The first volume as `first` (module + volume), the others under `names`.
  fs::path Place(const std::vector<std::string>& volumes, const std::string& first,
                 const std::vector<std::string>& names) {
    fs::path setup = root / first;
    WriteFile(setup, ReadFile(program) + volumes[0]);
    fs::permissions(setup, fs::perms::owner_all);
    for (size_t i = 1; i < volumes.size() && i - 1 < names.size(); i++) WriteFile(root / names[i - 1], volumes[i]);
    return setup;
  }

  // With /s, no terminal (natively) or no display (Wine): nobody can answer.
  TerminalRun RunAlone(const fs::path& setup) {
    std::string runner = GetParam() == Module::Win64 ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " : "setsid -w ";
    int status = std::system(("cd " + Quote(root / "dest") + " && timeout 120 " + runner + Quote(setup) + " /s >" +
                              Quote(root / "run.log") + " 2>&1 </dev/null")
                                 .c_str());
    TerminalRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadFile(root / "run.log");
    return run;
  }

  std::vector<std::string> Extracted() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root / "dest"))
      out.push_back(e.path().lexically_relative(root / "dest").generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Dest(const std::string& name) const { return ReadFile(root / "dest" / name); }

  fs::path module, program, root;
  std::vector<Entry> entries;
};

TEST_P(Volumes, BothNamingSchemesExtractWhole) {
  for (bool oldNaming : {false, true}) {
    SCOPED_TRACE(oldNaming ? "old naming" : "new naming");
    std::vector<std::string> set = BuildSet(entries, oldNaming);
    ASSERT_EQ(set.size(), 3u);
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    fs::path setup = oldNaming ? Place(set, "setup.exe", {"setup.b00", "setup.b01"})
                               : Place(set, "setup.part1.exe", {"setup.part2.bex", "setup.part3.bex"});
    TerminalRun run = RunAlone(setup);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Extracted(), (std::vector<std::string>{"first.txt", "last.txt", "split.bin"})) << run.output;
    EXPECT_EQ(Dest("split.bin"), entries[1].data);
  }
}

// A new-scheme set whose next volume carries the old-scheme name is found
// under that name without asking.
TEST_P(Volumes, OldSchemeNameServesANewSchemeSet) {
  entries[1].data.resize(90000);
  std::vector<std::string> set = BuildSet(entries, false);
  ASSERT_EQ(set.size(), 2u);
  TerminalRun run = RunAlone(Place(set, "setup.part1.exe", {"setup.part1.b00"}));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Extracted(), (std::vector<std::string>{"first.txt", "last.txt", "split.bin"})) << run.output;
  EXPECT_EQ(Dest("split.bin"), entries[1].data);
}

// A damaged byte in the first part of a split file: the switch logs the
// packed-part CRC and extraction goes on; the file then fails its own check.
TEST_P(Volumes, PackedPartCrcMismatchIsLoggedAndExtractionGoesOn) {
  std::vector<std::string> set = BuildSet(entries, false);
  set[0][set[0].size() - 100] ^= 0x10;  // inside split.bin's data, before the end block
  TerminalRun run = RunAlone(Place(set, "setup.part1.exe", {"setup.part2.bex", "setup.part3.bex"}));
  EXPECT_EQ(run.exitCode, ExitCrcFailed) << run.output;
  EXPECT_NE(run.output.find("Packed data CRC failed in split.bin"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CRC failed in split.bin"), std::string::npos) << run.output;
  EXPECT_EQ(Extracted(), (std::vector<std::string>{"first.txt", "last.txt"})) << run.output;
}

// Missing, foreign, truncated and misordered volumes: the run ends with a
// message and its exit code, at once, and no part of the split file stays.
TEST_P(Volumes, BadVolumesEndTheRunCleanly) {
  std::vector<std::string> set = BuildSet(entries, false);
  std::vector<Entry> others = {{"other.bin", Noise(150000, 4)}};
  std::vector<std::string> foreign = BuildSet(others, false);
  std::string truncated = set[1].substr(0, set[1].size() / 2);
  struct Case {
    const char* what;
    std::vector<std::string> second, third;  // contents of part2 and part3 (empty: missing)
    int exitCode;
    const char* message;
    std::vector<std::string> left;
  } cases[] = {
      {"missing", {}, {}, ExitWarning, "The required volume is absent", {"first.txt"}},
      {"another set", {foreign[1]}, {set[2]}, ExitWarning, "does not continue this archive", {"first.txt"}},
      {"truncated", {truncated}, {set[2]}, ExitCrcFailed, "CRC failed in split.bin", {"first.txt", "last.txt"}},
      {"out of order", {set[2]}, {set[1]}, ExitCrcFailed, "CRC failed in split.bin", {"first.txt", "last.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    fs::remove(root / "setup.part2.bex");
    fs::remove(root / "setup.part3.bex");
    std::vector<std::string> volumes = {set[0]};
    std::vector<std::string> names;
    if (!c.second.empty()) volumes.push_back(c.second[0]), names.push_back("setup.part2.bex");
    if (!c.third.empty()) volumes.push_back(c.third[0]), names.push_back("setup.part3.bex");
    TerminalRun run = RunAlone(Place(volumes, "setup.part1.exe", names));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(Extracted(), c.left) << run.output;
  }
  // Old-scheme names end at z99: nothing can follow a volume of that name
  // (natively, where any name can be started).
  if (GetParam() != Module::Native) return;
  fs::remove_all(root / "dest");
  fs::create_directories(root / "dest");
  TerminalRun run = RunAlone(Place(BuildSet(entries, true), "setup.z99", {}));
  EXPECT_EQ(run.exitCode, ExitWarning) << run.output;
  EXPECT_NE(run.output.find("No volume name can follow setup.z99"), std::string::npos) << run.output;
  EXPECT_EQ(Extracted(), std::vector<std::string>{"first.txt"}) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Modules, Volumes, testing::Values(Module::Native, Module::Win64),
                         [](const testing::TestParamInfo<Module>& p) {
                           return p.param == Module::Native ? "Native" : "Win64";
                         });

// At the terminal: the prompts of the native module.
class TerminalPrompts : public Volumes {};

TEST_P(TerminalPrompts, NextVolumeIsAskedForAndCancelled) {
  std::vector<std::string> set = BuildSet(entries, false);
  fs::path setup = Place(set, "setup.part1.exe", {"setup.part2.bex"});
  fs::create_directories(root / "elsewhere");
  WriteFile(root / "elsewhere" / "third.bex", set[2]);
  // The expected name is offered; another one is typed.
  TerminalRun run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {}, "setup.part3.bex]: ",
                                  {(root / "elsewhere" / "third.bex").string()});
  EXPECT_EQ(run.answered, 1) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Dest("split.bin"), entries[1].data);
  EXPECT_EQ(Dest("last.txt"), entries[2].data);

  fs::remove_all(root / "dest");
  fs::create_directories(root / "dest");
  run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {}, "setup.part3.bex]: ", {"\x04"});
  EXPECT_EQ(run.answered, 1) << run.output;
  EXPECT_EQ(run.exitCode, ExitWarning) << run.output;
  EXPECT_NE(run.output.find("The required volume is absent"), std::string::npos) << run.output;
  EXPECT_EQ(Extracted(), std::vector<std::string>{"first.txt"}) << run.output;
}

// The six answers of the replace prompt, and Rename to a name that exists too.
TEST_P(TerminalPrompts, ReplaceAnswers) {
  std::vector<Entry> files = {{"a.txt", "new a"}, {"b.txt", std::string(1234567, 'b')}};
  std::vector<std::string> set = BuildSet(files, false, 1);
  ASSERT_EQ(set.size(), 1u);
  fs::path setup = Place(set, "setup.exe", {});
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int exitCode;
    std::vector<std::pair<std::string, std::string>> after;  // file, content ("" : absent)
  } cases[] = {
      {"yes, no", {"y", "n"}, 0, {{"a.txt", "new a"}, {"b.txt", "old b"}}},
      {"yes to all", {"a"}, 0, {{"a.txt", "new a"}, {"b.txt", files[1].data}}},
      {"no to all", {"l"}, ExitWarning, {{"a.txt", "old a"}, {"b.txt", "old b"}}},
      {"rename to a taken name, then a free one",
       {"r", "b.txt", "r", "c.txt", "n"},
       0,
       {{"a.txt", "old a"}, {"b.txt", "old b"}, {"c.txt", "new a"}}},
      {"cancel", {"c"}, ExitCancelled, {{"a.txt", "old a"}, {"b.txt", "old b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    WriteFile(root / "dest" / "a.txt", "old a");
    WriteFile(root / "dest" / "b.txt", "old b");
    TerminalRun run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {}, ": ", c.answers);
    EXPECT_EQ(run.answered, static_cast<int>(c.answers.size())) << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const auto& f : c.after) EXPECT_EQ(Dest(f.first), f.second) << f.first;
    EXPECT_EQ(Extracted().size(), c.after.size()) << run.output;
  }
  // The new file's size with the thousands separator.
  TerminalRun run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {}, ": ", {"y", "y"});
  EXPECT_NE(run.output.find("1,234,567 bytes"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Native, TerminalPrompts, testing::Values(Module::Native),
                         [](const testing::TestParamInfo<Module>&) { return std::string("Native"); });

}  // namespace
