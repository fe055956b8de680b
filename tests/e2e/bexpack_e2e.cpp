// bexpack end to end: a real folder tree is packed by the bexpack program
// into setup.exe (module + archive), which is started with /s in an empty
// folder, natively and (win64 module) under Wine; the result must equal the
// source tree. Also the command's own promises: test, list, reproducible
// output, exclusions and nothing left behind when it fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Selects which module the installers carry: the one built for this system, or the win64 one,
// whose installers run under Wine.
enum class Module { Native, Win64 };

// Single quotes make the shell take the path literally, spaces and most special characters
// included.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

struct Outcome {
  int exitCode = -1;
  std::string output;
};

Outcome Shell(const std::string& command, const fs::path& log) {
  // Both output streams go to the log, which is read back whole afterwards.
  int status = std::system((command + " >" + Quote(log) + " 2>&1").c_str());
  Outcome r;
  // A run that did not exit normally, such as one ended by a signal, reports -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::ostringstream s;
  s << in.rdbuf();
  r.output = s.str();
  return r;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& data) {
  // Missing parent folders are created first, so a deep path is written in one call.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Every file and folder below root with the size and a hash of its contents.
std::vector<std::string> Snapshot(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).generic_string();
    if (e.is_directory()) {
      // Folders get a trailing slash, so empty ones such as logs are compared too.
      out.push_back(rel + "/");
    } else {
      const std::string data = ReadFile(e.path());
      // std::hash need only agree within one process, which holds because both trees are hashed in
      // the same run.
      out.push_back(rel + " " + std::to_string(data.size()) + " " + std::to_string(std::hash<std::string>()(data)));
    }
  }
  // Sorted, so the order in which the iterator visits entries does not matter.
  std::sort(out.begin(), out.end());
  return out;
}

class BexpackE2e : public testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    // The module paths come from the build; a missing module skips the test instead of failing it.
    module = GetParam() == Module::Native ? fs::path(BEX_NATIVE_MODULE) : fs::path(BEX_WIN64_MODULE);
    if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module;
    root = FreshCaseFolder("bexpack-e2e");
    if (GetParam() == Module::Native) {
      // The debug information would push the archive past the marker search.
      fs::path stripped = root / "bexsfx";
      // If strip fails, the unstripped module is used as it is.
      if (std::system(("strip --strip-debug -o " + Quote(stripped) + " " + Quote(module)).c_str()) == 0)
        module = stripped;
    }
    MakeSourceTree();
  }
  void TearDown() override {
    std::error_code ignored;
    // A failed test keeps its folder, so the files it made remain after the run.
    if (!root.empty() && !HasFailure()) fs::remove_all(root, ignored);
  }

  void MakeSourceTree() {
    const fs::path app = root / "src" / "app";
    std::string text;
    // The text repeats every 313 lines, so it compresses well.
    for (int i = 0; i < 20000; ++i) text += "Line " + std::to_string(i % 313) + " of the application's readme\n";
    std::mt19937 rng(5);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    WriteFile(app / "readme.txt", text);
    // Random bytes, then the text, then the first 5000 random bytes again; that repeat lies past
    // the whole text from its first copy.
    WriteFile(app / "bin" / "tool.bin", noise + text + noise.substr(0, 5000));
    // An empty file must come back empty, not be dropped.
    WriteFile(app / "bin" / "empty.dat", "");
    WriteFile(app / "docs" / "Gr\xC3\xBC\xC3\x9F" "e.txt", "Unicode name");
    // Excluded by -x '*.o' in the runs below, so it is removed before trees are compared.
    WriteFile(app / "build.o", "excluded object file");
    // An empty folder, which the snapshot records by its trailing slash.
    fs::create_directories(app / "logs");
    WriteFile(app / "locked.cfg", "read only");
    // Read-only for owner and group; the installed copy must come back with no write bit.
    fs::permissions(app / "locked.cfg", fs::perms::owner_read | fs::perms::group_read);
    // The script lies outside src, so it is passed with -c and never packed as a file.
    WriteFile(root / "setup.txt", ";The installer script\r\nSilent=1\r\n");
    // Content that level 6 filters: 16-bit sound, a 24-bit bitmap and a
    // table of numbers.
    WriteFile(app / "media" / "tone.wav", Wave(30000));
    WriteFile(app / "media" / "picture.bmp", Bitmap(128, 96));
    WriteFile(app / "media" / "codes.txt", Table(4000));
  }

  static std::string Table(uint32_t lines) {
    std::string text;
    for (uint32_t i = 0; i < lines; i++) {
      char line[64];
      // Codes have five hex digits from 0x10000 on and change by 1 per row, while the weights
      // change slowly.
      snprintf(line, sizeof line, "%05X ; [.%04X.0020.%04X] # ITEM %u\n", 0x10000 + i, 0x2000 + i / 3, 2 + i % 5, i % 77);
      text += line;
    }
    return text;
  }

  static std::string Le(uint32_t value, int bytes) {
    std::string out;
    // Lowest byte first, truncated to the given count: Le(0x1234, 2) gives 34 12.
    for (int i = 0; i < bytes; i++) out += static_cast<char>(value >> (8 * i));
    return out;
  }
  static std::string Wave(uint32_t samples) {
    // A 44-byte header: mono, 22050 samples a second, 2 bytes per frame, 16 bits; the sizes are 36
    // plus the data and the data length.
    std::string w = "RIFF" + Le(36 + samples * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(22050, 4) +
                    Le(44100, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(samples * 2, 4);
    // A sine of amplitude 8000. The int-to-unsigned conversion keeps a negative sample's two's
    // complement, so -1 is written as FF FF.
    for (uint32_t i = 0; i < samples; i++) w += Le(static_cast<uint32_t>(static_cast<int>(8000 * std::sin(i * 0.05))), 2);
    return w;
  }
  static std::string Bitmap(uint32_t width, uint32_t height) {
    // 54 header bytes, 14 of file header and 40 of info header, at 24 bits per pixel. 128 pixels
    // make rows of 384 bytes, a multiple of 4, so no row padding is needed.
    std::string b = "BM" + Le(54 + width * height * 3, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(width, 4) +
                    Le(height, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + std::string(20, '\0');
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) b += Le((x + y) | (2 * x - y) << 8 | (x * y / 64) << 16, 3);
    }
    return b;
  }

  // Every bexpack run shares one log, overwritten each time.
  Outcome Bexpack(const std::string& args) { return Shell(std::string(BEX_BEXPACK) + " " + args, root / "bexpack.log"); }

  Outcome StartSetup(const fs::path& setup) {
    // Win64 installers start through the Wine runner; the setup runs inside dest, so it extracts
    // there.
    std::string runner = GetParam() == Module::Win64 ? Quote(BEX_WINE_RUN) + " " : "";
    return Shell("cd " + Quote(root / "dest") + " && " + runner + Quote(setup) + " /s", root / "setup.log");
  }

  fs::path module;
  fs::path root;
};

TEST_P(BexpackE2e, InstallerFromARealFolderRecreatesIt) {
  // A sanitizer build of the module is too large to carry an archive.
  if (fs::file_size(module) + MarkerSize > MarkerSearchLength)
    GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  // Each round builds setup.exe anew (stored, at level 3, and at level 6 solid) and installs it
  // into an empty dest.
  for (const char* options : {"-l0", "-l3", "-l6 --solid"}) {
    SCOPED_TRACE(options);
    const fs::path setup = root / "setup.exe";
    Outcome made = Bexpack(std::string("create -q ") + options + " -x '*.o' -c " + Quote(root / "setup.txt") +
                       " -m " + Quote(module) + " " + Quote(setup) + " -C " + Quote(root / "src") + " app");
    ASSERT_EQ(0, made.exitCode) << made.output;
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    Outcome run = StartSetup(setup);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(0, Bexpack("test -q " + Quote(setup)).exitCode);
    // build.o was excluded, so it leaves the source tree for the comparison and is put back for
    // the next round.
    fs::remove(root / "src" / "app" / "build.o");
    EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "dest")) << run.output;
    WriteFile(root / "src" / "app" / "build.o", "excluded object file");
    struct stat source {}, copy {};
    ASSERT_EQ(0, stat((root / "src/app/readme.txt").c_str(), &source));
    ASSERT_EQ(0, stat((root / "dest/app/readme.txt").c_str(), &copy));
    EXPECT_EQ(source.st_mtim.tv_sec, copy.st_mtim.tv_sec);
    // Modification times must match to the 100-nanosecond unit: 123456789 ns and 123456700 ns both
    // give 1234567.
    EXPECT_EQ(source.st_mtim.tv_nsec / 100, copy.st_mtim.tv_nsec / 100);
    ASSERT_EQ(0, stat((root / "dest/app/locked.cfg").c_str(), &copy));
    // 0222 masks the owner, group and other write bits, none of which may be set.
    EXPECT_EQ(0u, copy.st_mode & 0222);
  }
  // Level 6 filtered the sound, the picture and the table that came back above.
  if (GetParam() == Module::Native) {
    const std::string media = " -C " + Quote(root / "src" / "app") + " media";
    ASSERT_EQ(0, Bexpack("create -q -l6 " + Quote(root / "filtered.bex") + media).exitCode);
    ASSERT_EQ(0, Bexpack("create -q -l6 --no-filters " + Quote(root / "plain.bex") + media).exitCode);
    // Filtering must make the media archive more than a tenth smaller: filtered * 10 < plain * 9.
    EXPECT_LT(fs::file_size(root / "filtered.bex") * 10, fs::file_size(root / "plain.bex") * 9);
    const std::string table = " -C " + Quote(root / "src" / "app" / "media") + " codes.txt";
    ASSERT_EQ(0, Bexpack("create -q -l6 " + Quote(root / "coded.bex") + table).exitCode);
    ASSERT_EQ(0, Bexpack("create -q -l6 --no-filters " + Quote(root / "text.bex") + table).exitCode);
    // The number columns alone must more than halve the table's archive.
    EXPECT_LT(fs::file_size(root / "coded.bex") * 2, fs::file_size(root / "text.bex"));
  }
}

// Volumes: installers split over three or more files, the first the .exe,
// extract to the source tree; stored, compressed and solid data is split
// across the boundaries, and both naming schemes name the set as the module
// looks for it. Natively list, test and extract follow the set, encrypted too.
TEST_P(BexpackE2e, VolumesSplitAndRejoin) {
  if (fs::file_size(module) + MarkerSize > MarkerSearchLength)
    GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  std::mt19937 rng(11);
  // Three module sizes plus a megabyte, mostly a, b and c with about one byte in seven random, so
  // after compression it still fills several volumes.
  std::string noise(3 * fs::file_size(module) + 1000000, '\0');
  for (char& c : noise) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3);
  WriteFile(root / "src" / "app" / "big.bin", noise);
  fs::remove(root / "src" / "app" / "build.o");
  // Each volume holds the module and about a third of the data at most.
  const uint64_t volumeKb = (fs::file_size(module) + 256 * 1024) / 1024;
  struct Case {
    const char* options;
    std::vector<std::string> names;  // the first three volumes
  } cases[] = {
      {"-l0", {"setup.part1.exe", "setup.part2.bex", "setup.part3.bex"}},
      {"-l3 --old-naming", {"setup.exe", "setup.b00", "setup.b01"}},
      {"-l5 -s", {"setup.part1.exe", "setup.part2.bex", "setup.part3.bex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove_all(root / "set");
    fs::create_directories(root / "set");
    Outcome made = Bexpack(std::string("create -q ") + c.options + " -v " + std::to_string(volumeKb) + "k -c " +
                           Quote(root / "setup.txt") + " -m " + Quote(module) + " " + Quote(root / "set" / "setup.exe") +
                           " -C " + Quote(root / "src") + " app");
    ASSERT_EQ(0, made.exitCode) << made.output;
    size_t count = 0;
    for (auto& e : fs::directory_iterator(root / "set")) {
      count++;
      // No volume may exceed the requested size.
      EXPECT_LE(fs::file_size(e.path()), volumeKb * 1024) << e.path();
    }
    EXPECT_GE(count, 3u);
    // Each scheme gives the first three volumes the names in the case.
    for (const std::string& name : c.names) EXPECT_TRUE(fs::exists(root / "set" / name)) << name;
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    // The installer starts from the first volume and must find the rest.
    Outcome run = StartSetup(root / "set" / c.names[0]);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "dest")) << run.output;
  }
  // The archive commands below run only natively.
  if (GetParam() != Module::Native) return;

  // The archive commands on a set without a module, encrypted.
  WriteFile(root / "secret", "volume password\n");
  const std::string password = " --password-file " + Quote(root / "secret");
  fs::remove_all(root / "set");
  fs::create_directories(root / "set");
  // No module: plain archive volumes, encrypted with the password read from the file.
  ASSERT_EQ(0, Bexpack("create -q -l2 -v 200k" + password + " " + Quote(root / "set" / "data.bex") + " -C " +
                       Quote(root / "src") + " app").exitCode);
  // Volumes of data.bex are named data.part1.bex, data.part2.bex and so on.
  const std::string first = Quote(root / "set" / "data.part1.bex");
  ASSERT_TRUE(fs::exists(root / "set" / "data.part3.bex"));
  Outcome tested = Bexpack("test -q" + password + " " + first);
  EXPECT_EQ(0, tested.exitCode) << tested.output;
  Outcome listed = Bexpack("list --json" + password + " " + first);
  EXPECT_EQ(0, listed.exitCode) << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find("\"name\": \"app/readme.txt\"")) << listed.output;
  // First and last occurrence coincide, so the file that spans volumes is listed once.
  EXPECT_EQ(listed.output.find("big.bin"), listed.output.rfind("big.bin")) << "a split file is listed once";
  Outcome extracted = Bexpack("extract" + password + " -o " + Quote(root / "out") + " " + first);
  EXPECT_EQ(0, extracted.exitCode) << extracted.output;
  EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "out"));
}

TEST_P(BexpackE2e, ArchiveCommandsAndReproducibleOutput) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  const std::string src = " -C " + Quote(root / "src") + " app";
  ASSERT_EQ(0, Bexpack("create -q -l4 -s " + Quote(root / "a.bex") + src).exitCode);
  ASSERT_EQ(0, Bexpack("create -q -l4 -s " + Quote(root / "b.bex") + src).exitCode);
  // Two runs on the same tree must produce identical bytes.
  EXPECT_EQ(ReadFile(root / "a.bex"), ReadFile(root / "b.bex"));

  EXPECT_EQ(0, Bexpack("test -q " + Quote(root / "a.bex")).exitCode);
  Outcome listed = Bexpack("list --json " + Quote(root / "a.bex"));
  EXPECT_EQ(0, listed.exitCode);
  EXPECT_NE(std::string::npos, listed.output.find("\"name\": \"app/docs/Gr\xC3\xBC\xC3\x9F" "e.txt\""));
  EXPECT_NE(std::string::npos, listed.output.find("\"solid\": true"));

  // Not solid, every entry starts with a block header that says its kind.
  ASSERT_EQ(0, Bexpack("create -q -l6 " + Quote(root / "best.bex") + src).exitCode);
  const std::string best = Bexpack("list --json " + Quote(root / "best.bex")).output;
  auto methodOf = [&best](const std::string& name) {
    const size_t line = best.find("\"name\": \"" + name + "\"");
    const size_t at = best.find("\"method\": \"", line);
    // 11 is the length of "method": " up to the value's opening quote. The result is empty when
    // the name or the field is missing.
    return line == std::string::npos || at == std::string::npos ? "" : best.substr(at + 11, best.find('"', at + 11) - at - 11);
  };
  // Level 6 picks a method per entry: ppm for the text, lz for the bitmap, store for the 9-byte
  // file.
  EXPECT_EQ("ppm", methodOf("app/readme.txt")) << best;
  EXPECT_EQ("lz", methodOf("app/media/picture.bmp")) << best;
  EXPECT_EQ("store", methodOf("app/locked.cfg")) << best;

  Outcome extracted = Bexpack("extract -o " + Quote(root / "out") + " " + Quote(root / "a.bex"));
  EXPECT_EQ(0, extracted.exitCode) << extracted.output;
  EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "out"));

  // A damaged archive fails the test with the checksum code.
  std::string bytes = ReadFile(root / "a.bex");
  // Flips one bit in the middle of the archive; test must report it with exit code 3.
  bytes[bytes.size() / 2] ^= 0x40;
  WriteFile(root / "bad.bex", bytes);
  EXPECT_EQ(3, Bexpack("test -q " + Quote(root / "bad.bex")).exitCode);
}

TEST_P(BexpackE2e, FailuresLeaveNothingBehind) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  struct Case {
    const char* name;
    std::string args;
    int exitCode;
  };
  const std::string out = Quote(root / "out.exe");
  // The cases fix the exit codes: 6 for input that cannot be read or is no archive, 7 for bad
  // options, 5 for a missing output folder.
  const Case cases[] = {
      {"missing input", "create " + out + " " + Quote(root / "nothing-here"), 6},
      {"unreadable script", "create -c " + Quote(root / "no-script") + " " + out + " " + Quote(root / "src"), 6},
      {"bad level", "create -l9 " + out + " " + Quote(root / "src"), 7},
      {"unknown option", "create --fast " + out + " " + Quote(root / "src"), 7},
      {"output folder missing", "create " + Quote(root / "no" / "dir" / "out.exe") + " " + Quote(root / "src"), 5},
      {"not an archive", "list " + Quote(root / "setup.txt"), 6},
  };
  for (const Case& c : cases) {
    Outcome r = Bexpack(c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(std::string::npos, r.output.find("bexpack: ")) << c.name << ": " << r.output;
    EXPECT_FALSE(fs::exists(root / "out.exe")) << c.name;
    // Not even a partial file whose name contains out.exe may remain.
    for (auto& e : fs::directory_iterator(root))
      EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.exe")) << c.name << ": " << e.path();
  }
}

// Files and folders planted where bexpack writes: the predictable scratch
// folder of `test`, the old partial name of `create` and links in the
// destination of `extract` never receive output.
TEST_P(BexpackE2e, PlantedPathsReceiveNothing) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  const fs::path victim = root / "victim";
  WriteFile(victim / "precious.txt", "precious");
  WriteFile(root / "tree" / "f.txt", "f");
  WriteFile(root / "tree" / "app" / "x.txt", "x");
  fs::create_directories(root / "tmp");
  // A link to the victim sits under create's partial name. Afterwards it is still a link, so
  // create neither wrote through it nor replaced it.
  fs::create_symlink(victim / "precious.txt", root / "a.bex.part");
  ASSERT_EQ(0, Bexpack("create -q " + Quote(root / "a.bex") + " -C " + Quote(root / "tree") + " f.txt app").exitCode);
  EXPECT_TRUE(fs::is_symlink(root / "a.bex.part"));

  // The test run gets the pid of the shell, which plants a link under the old name first.
  Outcome tested = Shell("TMPDIR=" + Quote(root / "tmp") + " sh -c 'ln -s " + Quote(victim) +
                             " \"$TMPDIR/bexpack-test-$$\" && exec " + BEX_BEXPACK + " test -q " +
                             Quote(root / "a.bex") + "'",
                         root / "test.log");
  EXPECT_EQ(0, tested.exitCode) << tested.output;
  // The scratch folder ends up holding only the planted link.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(root / "tmp"), fs::directory_iterator()));

  fs::create_directories(root / "out");
  // Links stand where a file and a folder will be extracted; extract must write real ones there
  // and leave the victim alone.
  fs::create_symlink(victim / "precious.txt", root / "out" / "f.txt");
  fs::create_directory_symlink(victim, root / "out" / "app");
  Outcome extracted = Bexpack("extract -o " + Quote(root / "out") + " " + Quote(root / "a.bex"));
  EXPECT_EQ(0, extracted.exitCode) << extracted.output;
  EXPECT_EQ(ReadFile(root / "out" / "f.txt"), "f");
  EXPECT_EQ(ReadFile(root / "out" / "app" / "x.txt"), "x");
  EXPECT_FALSE(fs::is_symlink(root / "out" / "f.txt"));
  EXPECT_FALSE(fs::is_symlink(root / "out" / "app"));

  // The victim still holds just its one file with the original 8 bytes.
  EXPECT_EQ(Snapshot(victim), std::vector<std::string>{"precious.txt 8 " + std::to_string(std::hash<std::string>()("precious"))});
}

// Every way a run of `create` is ended from outside removes the partial output.
TEST_P(BexpackE2e, SignalsDuringCreateRemoveThePartialOutput) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  std::mt19937 rng(7);
  // 8 MiB of random bytes keep create busy long enough to be signalled mid-run.
  std::string noise(8 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  WriteFile(root / "big" / "noise.bin", noise);
  const std::string out = (root / "big.bex").string(), folder = (root / "big").string();
  auto partialOrOutput = [&] {
    for (auto& e : fs::directory_iterator(root))
      if (e.path().filename().string().find("big.bex") != std::string::npos) return true;
    return false;
  };
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    // bexpack is started directly, without a shell, so the signal reaches it and not a shell.
    const char* argv[] = {BEX_BEXPACK, "create", "-q", "-l6", out.c_str(), "-C", folder.c_str(), ".", nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execv(BEX_BEXPACK, const_cast<char**>(argv));
      // If execv fails, _exit leaves the child without running the test framework's exit handlers.
      _exit(127);
    }
    while (!partialOrOutput()) usleep(10000);
    // The signal goes out only after output has appeared, so a partial file exists when it
    // arrives.
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Every signal ends the run with exit code 255, and nothing named big.bex may remain.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_FALSE(partialOrOutput());
  }
}

// A name the self-extractor could not create as stored is refused (it would
// land under another name, or nowhere); names close to those are stored.
TEST_P(BexpackE2e, NamesThatCannotBeStoredFaithfully) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  // Refused names exit with 2. In the cases, device names such as con, nul and Com1 are refused in
  // any letter case, with an extension or a space before the dot. console.txt and lpt10.txt are
  // stored, as are names with several dots or a leading dot.
  const struct {
    const char* name;
    int exitCode;
  } cases[] = {
      {"q?.txt", 2},        {"a<b>", 2},     {"pipe|x", 2},   {"quo\"te", 2},    {"tab\there", 2},
      {"dot.", 2},          {"blank ", 2},   {"con", 2},      {"nul.txt", 2},    {"Com1.log", 2},
      {"..\\..\\up.txt", 2}, {"sub\\x", 2},   {"star*", 2},    {"console.txt", 0}, {"lpt10.txt", 0},
      {"con .txt", 2},      {"aux.tar.gz", 2},
      {"a.b.c", 0},         {".hidden", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "names");
    WriteFile(root / "names" / "dir" / c.name, "x");
    Outcome r = Bexpack("create -q " + Quote(root / "n.bex") + " -C " + Quote(root / "names") + " dir");
    EXPECT_EQ(c.exitCode, r.exitCode) << r.output;
    // An archive exists only for names that were accepted.
    EXPECT_EQ(c.exitCode == 0, fs::exists(root / "n.bex"));
    fs::remove(root / "n.bex");
  }
}

// Links that lead nowhere are skipped with a warning; the output never
// becomes one of the inputs; a file swapped for a pipe after the listing
// fails the run instead of waiting for a writer.
TEST_P(BexpackE2e, CreateInputsThatAreNotWhatTheyWere) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  const fs::path tree = root / "tree";
  WriteFile(tree / "ok.txt", "ok");
  // A link to a missing file and a link to itself: both lead nowhere.
  fs::create_symlink(tree / "missing", tree / "dangling");
  fs::create_symlink(tree / "loop", tree / "loop");
  Outcome linked = Bexpack("create -q " + Quote(tree / "old.bex") + " -C " + Quote(tree) + " .");
  // Skipped links give exit code 1. The archive holds the one real file, not old.bex, which is
  // written inside the tree being packed.
  EXPECT_EQ(1, linked.exitCode) << linked.output;
  EXPECT_NE(std::string::npos, Bexpack("list " + Quote(tree / "old.bex")).output.find("1 files")) << linked.output;

  const std::string before = ReadFile(tree / "old.bex");
  Outcome again = Bexpack("create -q " + Quote(tree / "old.bex") + " -C " + Quote(tree) + " .");
  // old.bex now exists inside the tree being packed, so the run is refused with 7 and old.bex
  // keeps its bytes.
  EXPECT_EQ(7, again.exitCode) << again.output;
  EXPECT_EQ(before, ReadFile(tree / "old.bex"));
  Outcome itself = Bexpack("create -q " + Quote(tree / "ok.txt") + " " + Quote(tree / "ok.txt"));
  // An output that is also the only input is refused the same way, and the file stays untouched.
  EXPECT_EQ(7, itself.exitCode) << itself.output;
  EXPECT_EQ("ok", ReadFile(tree / "ok.txt"));

}

// A file changed after the listing, while an earlier large one is being
// packed: swapped for a pipe, gone or turned unreadable, it fails the run
// with code 6 and leaves no archive and no partial file. Cut short, it is
// stored as it was when read (files are read whole), and the archive is sound.
TEST_P(BexpackE2e, CreateInputsThatChangeAfterTheListing) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  std::mt19937 rng(3);
  // 4 MiB of random a.bin is packed before b.txt, leaving time to change b.txt mid-run.
  std::string noise(4 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::string out = Quote(root / "swap.bex"), b = Quote(root / "swap" / "b.txt");
  const struct {
    const char* change;
    std::string command;
    int exitCode;
  } cases[] = {
      {"swapped for a pipe", "rm " + b + " && mkfifo " + b, 6},
      {"vanished", "rm " + b, 6},
      // Permissions do not stop root; a folder in its place cannot be read by anyone.
      {"unreadable", geteuid() == 0 ? "rm " + b + " && mkdir " + b : "chmod 000 " + b, 6},
      {"cut short", "truncate -s 10 " + b, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    fs::remove_all(root / "swap");
    WriteFile(root / "swap" / "a.bin", noise);
    WriteFile(root / "swap" / "b.txt", std::string(100000, 'b'));
    // bexpack runs in the background under a 60-second timeout, so a run stuck on a pipe still
    // ends. Once a .part file appears the change is made, and exit= echoes the status that wait
    // returns.
    Outcome r = Shell("{ timeout 60 " + std::string(BEX_BEXPACK) + " create -q -l3 " + out + " -C " +
                          Quote(root / "swap") + " . & pid=$!; while ! ls " + out + "*.part >/dev/null 2>&1; do " +
                          "sleep 0.01; done; " + c.command + " && wait $pid; echo exit=$?; }",
                      root / "swap.log");
    EXPECT_NE(std::string::npos, r.output.find("exit=" + std::to_string(c.exitCode))) << r.output;
    if (c.exitCode != 0) {
      // A failing run prints an error line and leaves nothing named swap.bex.
      EXPECT_NE(std::string::npos, r.output.find("bexpack: ")) << r.output;
      for (auto& e : fs::directory_iterator(root))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find("swap.bex")) << e.path();
      continue;
    }
    fs::remove_all(root / "unpacked");
    Outcome unpacked = Bexpack("extract -o " + Quote(root / "unpacked") + " " + out);
    EXPECT_EQ(0, unpacked.exitCode) << unpacked.output;
    // b.txt comes back as the 10 bytes left after truncation, and a.bin comes back intact.
    EXPECT_EQ(std::string(10, 'b'), ReadFile(root / "unpacked" / "b.txt"));
    EXPECT_EQ(noise, ReadFile(root / "unpacked" / "a.bin"));
    fs::remove(root / "swap.bex");
  }
}

TEST_P(BexpackE2e, HelpListsEveryExitCode) {
  if (GetParam() != Module::Native) GTEST_SKIP() << "the commands do not depend on the module";
  Outcome help = Bexpack("--help");
  // Takes everything from the exit code list on, with newlines turned to spaces so each code
  // stands between spaces.
  std::string codes = help.output.substr(help.output.find("Exit codes:"));
  std::replace(codes.begin(), codes.end(), '\n', ' ');
  for (const char* code : {" 0 ", " 1 ", " 2 ", " 3 ", " 5 ", " 6 ", " 7 ", " 8 ", " 9 ", " 255 "})
    EXPECT_NE(std::string::npos, codes.find(code)) << "'" << code << "' in " << codes;
}

TEST_P(BexpackE2e, ExtendedAttributesTravelAsStreams) {
  if (fs::file_size(module) + MarkerSize > MarkerSearchLength)
    GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  const fs::path readme = root / "src" / "app" / "readme.txt";
  // Skips where the file system refuses user attributes.
  if (setxattr(readme.c_str(), "user.note", "a note", 6, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  // A colon cannot be part of a stream name; create must name this attribute in its output.
  ASSERT_EQ(0, setxattr(readme.c_str(), "user.bad:name", "x", 1, 0));
  // An empty value still travels, as an empty stream.
  ASSERT_EQ(0, setxattr(readme.c_str(), "user.empty", "", 0, 0));
  const fs::path setup = root / "setup.exe";
  Outcome made = Bexpack("create -q -l3 --streams -x '*.o' -m " + Quote(module) + " " + Quote(setup) + " -C " +
                         Quote(root / "src") + " app");
  ASSERT_EQ(0, made.exitCode) << made.output;
  EXPECT_NE(std::string::npos, made.output.find("user.bad:name")) << made.output;
  Outcome listed = Bexpack("list " + Quote(setup));
  // The user. prefix is dropped: user.note is listed as the stream readme.txt:note.
  EXPECT_NE(std::string::npos, listed.output.find("app/readme.txt:note")) << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find("app/readme.txt:empty")) << listed.output;

  Outcome run = StartSetup(setup);
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(ReadFile(readme), ReadFile(root / "dest" / "app" / "readme.txt"));
  // Only the win64 installer recreates the streams; the native one writes the file without them.
  if (GetParam() == Module::Win64) {
    EXPECT_EQ("a note", ReadFile(root / "dest" / "app" / "readme.txt:note"));
    EXPECT_TRUE(fs::exists(root / "dest" / "app" / "readme.txt:empty"));
  } else {
    EXPECT_FALSE(fs::exists(root / "dest" / "app" / "readme.txt:note"));
  }
}

// A one-image icon: 16 x 16, 32-bit, with its AND mask.
std::string SmallIcon(uint8_t shade) {
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  // A 40-byte info header: width 16, height 32 for the color and mask halves together, one plane,
  // 32 bits.
  std::string image = le(40, 4) + le(16, 4) + le(32, 4) + le(1, 2) + le(32, 2) + std::string(24, '\0');
  // Each pixel has full alpha, the shade in its third byte and its index in the first; i stays
  // below 256.
  for (int i = 0; i < 16 * 16; i++) image += le(0xFF000000u | shade << 16 | static_cast<uint32_t>(i), 4);
  // The AND mask: 16 rows of 4 bytes, each 16-bit row padded to 32 bits.
  image += std::string(16 * 4, '\0');
  // A 6-byte directory (reserved, type 1, one image), then one 16-byte entry: 16 x 16, 32 bits,
  // the image size, and offset 22 = 6 + 16. The image itself is 40 + 1024 + 64 = 1128 bytes.
  return le(0, 2) + le(1, 2) + le(1, 2) + std::string("\x10\x10\0\0", 4) + le(1, 2) + le(32, 2) +
         le(static_cast<uint32_t>(image.size()), 4) + le(22, 4) + image;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  // Each ASCII character is followed by a zero byte, as in UTF-16 little-endian.
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

// The project file stands in for the long command line; its paths are its
// own folder's, wherever bexpack runs, and the command line still wins.
TEST_P(BexpackE2e, ProjectFileBuildsTheInstaller) {
  if (fs::file_size(module) + MarkerSize > MarkerSearchLength)
    GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  fs::copy_file(module, root / "module.exe");
  // Paths in the project are relative to its folder; level, solid and the exclusion come from it
  // too.
  WriteFile(root / "proj" / "setup.bexproj",
            "# The example's installer\n"
            "source = ../src\n"
            "output = ../out/setup.exe\n"
            "script = ../setup.txt\n"
            "module = ../module.exe\n"
            "level = 6\n"
            "solid = yes\n"
            "exclude = *.o\n"
            "quiet = true\n");
  fs::create_directories(root / "out");
  // Run from /, so relative paths can only resolve against the project's folder; -l0 overrides
  // level = 6.
  Outcome made = Shell("cd / && " + std::string(BEX_BEXPACK) + " create --project " +
                           Quote(root / "proj" / "setup.bexproj") + " -l0",
                       root / "bexpack.log");
  ASSERT_EQ(0, made.exitCode) << made.output;
  Outcome listed = Bexpack("list --json " + Quote(root / "out" / "setup.exe"));
  EXPECT_NE(std::string::npos, listed.output.find("\"solid\": true")) << listed.output;
  EXPECT_EQ(std::string::npos, listed.output.find("\"method\": \"lz\"")) << "-l0 on the command line wins";
  Outcome run = StartSetup(root / "out" / "setup.exe");
  EXPECT_EQ(0, run.exitCode) << run.output;
  fs::remove(root / "src" / "app" / "build.o");
  EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "dest")) << run.output;
}

// The installer carries the author's icon and version information, read back
// by an independent reader, and still finds its archive and runs.
TEST_P(BexpackE2e, IconAndVersionInformation) {
  const fs::path setup = root / "setup.exe";
  WriteFile(root / "app.ico", SmallIcon(0x40));
  const std::string identity = " --icon " + Quote(root / "app.ico") +
                               " --file-version 2.5.0.17 --version-string 'ProductName=Example App'"
                               " --version-string 'CompanyName=Example Ltd' -m ";
  if (GetParam() == Module::Native) {
    // The native module is no Windows program, so the icon and version options are refused with
    // exit 2.
    Outcome refused = Bexpack("create -q" + identity + Quote(module) + " " + Quote(setup) + " " + Quote(root / "setup.txt"));
    EXPECT_EQ(2, refused.exitCode) << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("not a Windows program file")) << refused.output;
    return;
  }
  if (std::system("command -v wrestool >/dev/null") != 0) GTEST_SKIP() << "wrestool (icoutils) is missing";
  std::vector<fs::path> modules = {module};
  // The win32 module is checked too when it is built.
  if (fs::exists(BEX_WIN32_MODULE)) modules.push_back(BEX_WIN32_MODULE);
  for (const fs::path& m : modules) {
    SCOPED_TRACE(m.string());
    Outcome made = Bexpack("create -q -l3 -x '*.o'" + identity + Quote(m) + " -c " + Quote(root / "setup.txt") + " " +
                           Quote(setup) + " -C " + Quote(root / "src") + " app");
    ASSERT_EQ(0, made.exitCode) << made.output;
    // Extracts icon group 100 as an icon file into back.ico.
    Shell("wrestool -x --type=14 --name=100 " + Quote(setup) + " -o " + Quote(root / "back.ico"), root / "wrestool.log");
    // wrestool writes as many stray bytes after the icon as the group takes.
    const std::string icon = ReadFile(root / "app.ico");
    EXPECT_EQ(icon, ReadFile(root / "back.ico").substr(0, icon.size())) << ReadFile(root / "wrestool.log");
    Outcome version = Shell("wrestool -x --raw --type=16 " + Quote(setup), root / "version.bin");
    EXPECT_NE(std::string::npos, version.output.find(Utf16("Example App")));
    EXPECT_NE(std::string::npos, version.output.find(Utf16("2.5.0.17")));
    EXPECT_NE(std::string::npos, version.output.find(Utf16("setup.exe")));
    // The fixed part: the signature, then version 2.5.0.17 as two double words.
    EXPECT_NE(std::string::npos, version.output.find(std::string("\xBD\x04\xEF\xFE\0\0\1\0\5\0\2\0\x11\0\0\0", 16)));
    // Every other resource is still there: the dialogs and texts of the module.
    Outcome dialogs = Shell("wrestool -l " + Quote(setup), root / "list.log");
    // The module's own dialog and string resources survive the added icon and version.
    EXPECT_NE(std::string::npos, dialogs.output.find("--name='STARTDLG'")) << dialogs.output;
    EXPECT_NE(std::string::npos, dialogs.output.find("--type=6")) << dialogs.output;
  }
  // The last one built is the win64 module's when the win32 one is absent.
  ASSERT_EQ(0, Bexpack("create -q -l3 -x '*.o'" + identity + Quote(module) + " -c " + Quote(root / "setup.txt") + " " +
                       Quote(setup) + " -C " + Quote(root / "src") + " app").exitCode);
  Outcome run = StartSetup(setup);
  EXPECT_EQ(0, run.exitCode) << run.output;
  fs::remove(root / "src" / "app" / "build.o");
  EXPECT_EQ(Snapshot(root / "src"), Snapshot(root / "dest")) << run.output;
}

TEST_P(BexpackE2e, BadAuthoringOptions) {
  // The checks these cases reach need a Windows module.
  if (GetParam() != Module::Win64) GTEST_SKIP() << "needs a Windows module to get past its checks";
  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    const char* says;
  };
  WriteFile(root / "not.ico", "GIF89a, not an icon");
  WriteFile(root / "unknown.bexproj", "source = .\noutput = x.exe\ncompression = best\n");
  WriteFile(root / "novalue.bexproj", "source = .\noutput = x.exe\nlevel =\n");
  WriteFile(root / "noequals.bexproj", "source .\n");
  WriteFile(root / "nooutput.bexproj", "source = .\n");
  WriteFile(root / "badbool.bexproj", "source = .\noutput = x.exe\nsolid = maybe\n");
  const std::string out = " " + Quote(root / "out.exe") + " " + Quote(root / "setup.txt");
  const std::string m = " -m " + Quote(module);
  // Usage and project errors exit with 7, and icons that are missing or not icons exit with 6.
  // Project errors name the line, e.g. :3: for the third.
  const Case cases[] = {
      {"icon without module", "create --icon " + Quote(root / "not.ico") + out, 7, "need --module"},
      {"five version parts", "create --file-version 1.2.3.4.5" + m + out, 7, "up to four numbers"},
      {"version part too large", "create --product-version 1.65536" + m + out, 7, "up to four numbers"},
      {"version string without name", "create --version-string =x" + m + out, 7, "NAME=TEXT"},
      {"version string not UTF-8", "create --version-string 'Company=\xff'" + m + out, 7, "not UTF-8"},
      {"missing icon", "create --icon " + Quote(root / "none.ico") + m + out, 6, "cannot read icon"},
      {"not an icon", "create --icon " + Quote(root / "not.ico") + m + out, 6, "not an icon file"},
      {"missing project", "create -P " + Quote(root / "none.bexproj"), 7, "cannot read project file"},
      {"unknown project key", "create -P " + Quote(root / "unknown.bexproj"), 7, ":3: unknown setting 'compression'"},
      {"project key without value", "create -P " + Quote(root / "novalue.bexproj"), 7, ":3: 'level' needs a value"},
      {"project line without =", "create -P " + Quote(root / "noequals.bexproj"), 7, ":1: expected 'key = value'"},
      {"project without output", "create -P " + Quote(root / "nooutput.bexproj"), 7, "needs 'output' and 'source'"},
      {"project yes or no", "create -P " + Quote(root / "badbool.bexproj"), 7, "is yes or no"},
  };
  for (const Case& c : cases) {
    Outcome r = Bexpack(c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.name << ": " << r.output;
    // No case may leave an output file.
    EXPECT_FALSE(fs::exists(root / "out.exe")) << c.name;
  }
}

// Template out, block in: every text of the module comes with the key the
// module looks it up by, and the block keeps only what a translator wrote,
// converted to the installer's code page and checked against the module.
TEST_P(BexpackE2e, TranslationTemplateRoundTrip) {
  if (GetParam() != Module::Win64) GTEST_SKIP() << "reads a Windows module's resources";
  const fs::path templ = root / "template.txt";
  // The template lists each text of the module under its key.
  ASSERT_EQ(0, Bexpack("translation-template -m " + Quote(module) + " -o " + Quote(templ)).exitCode);
  const std::string t = ReadFile(templ);
  // An entry is an 8-digit lower-case hex key, then = and the quoted text with \n and \" escapes;
  // a line starting with # is a comment.
  for (const char* entry : {"28968711=\"Close\"",  // the key of message 125
                            "=\"Errors encountered while performing the operation\\nLook at",
                            "=\"The file \\\"%s\\\" header is corrupt\"", "=\"Ombrix self-extracting archive\"",
                            "=\"&Enter password for the encrypted file:\"", "=\"Decline\"", "# 50a17ae8=\"RTL\""})
    EXPECT_NE(std::string::npos, t.find(entry)) << entry;

  // The template is a valid block as it stands; a translation of it converts.
  auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
    // Replaces the first occurrence; a missing one fails the test and leaves the text as it was.
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The two-byte UTF-8 character written here must come out as the single byte 0xDF in code page
  // 1252.
  std::string de = replaced(t, "28968711=\"Close\"", "28968711=\"Schlie\xC3\x9F" "en\"");
  // Escapes are kept in the block as written.
  de = replaced(de, "=\"Extracting %s\"", "=\"Entpacke %s\\n\\\"jetzt\\\"\"");
  WriteFile(root / "de.txt", de);
  Outcome built = Bexpack("translation-block --codepage=1252 -m " + Quote(module) + " -o " + Quote(root / "de.block") +
                          " " + Quote(root / "de.txt"));
  ASSERT_EQ(0, built.exitCode) << built.output;
  const std::string block = ReadFile(root / "de.block");
  // The block begins with its header and ends each line with CR LF.
  EXPECT_EQ(0u, block.find("***messages***\r\n"));
  EXPECT_NE(std::string::npos, block.find("28968711=\"Schlie\xDF" "en\"\r\n"));
  EXPECT_NE(std::string::npos, block.find("=\"Entpacke %s\\n\\\"jetzt\\\"\"\r\n"));
  EXPECT_EQ(std::string::npos, block.find('#')) << "comments stay out of the block";
  // create accepts the built block with -t.
  EXPECT_EQ(0, Bexpack("create -q -t " + Quote(root / "de.block") + " -m " + Quote(module) + " " +
                       Quote(root / "setup.exe") + " " + Quote(root / "setup.txt")).exitCode);

  struct Case {
    const char* name;
    std::string from, to;
    const char* says;
  };
  // Each case makes one bad edit; every one must exit with 2 and name the file and line.
  const Case cases[] = {
      {"conversion dropped", "=\"Extracting %s\"", "=\"Entpacke\"", "keep the conversions '%s'"},
      {"conversion added", "=\"Close\"", "=\"Zu %s\"", "keep the conversions"},
      {"key changed", "28968711=", "28968712=", "names no text of the module"},
      {"key not hex", "28968711=", "2896871X=", "8 lower-case hex digits"},
      {"quote left open", "=\"Close\"", "=\"Close", "closing double quote"},
      {"bare quote inside", "=\"Close\"", "=\"Cl\"ose\"", "must be written \\\""},
      {"emptied text", "=\"Close\"", "=\"\"", "delete the entry"},
      {"not in the code page", "=\"Close\"", "=\"\xD0\x97\xD0\xB0\xD0\xBA\"", "code page 1252 lacks"},
  };
  for (const Case& c : cases) {
    WriteFile(root / "bad.txt", replaced(t, c.from, c.to));
    Outcome r = Bexpack("translation-block --codepage=1252 -m " + Quote(module) + " " + Quote(root / "bad.txt"));
    EXPECT_EQ(2, r.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.name << ": " << r.output;
    EXPECT_NE(std::string::npos, r.output.find("bad.txt:")) << c.name << ": the line is named: " << r.output;
  }
  Outcome ascii = Bexpack("translation-block -m " + Quote(module) + " " + Quote(root / "de.txt"));
  // Without --codepage, a text beyond ASCII is refused with a hint.
  EXPECT_EQ(2, ascii.exitCode);
  EXPECT_NE(std::string::npos, ascii.output.find("give --codepage")) << ascii.output;
}

INSTANTIATE_TEST_SUITE_P(Modules, BexpackE2e, testing::Values(Module::Native, Module::Win64),
                         [](const testing::TestParamInfo<Module>& param) {
                           // Names the instances Native and Win64 instead of numbers.
                           return param.param == Module::Native ? "Native" : "Win64";
                         });

}  // namespace
