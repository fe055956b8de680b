// Self-extractors end to end: module + appended stored archive, started with
// /s in an empty destination folder, checked from the outside (tree, bytes,
// modification times, read-only bits, exit code, nothing outside). Each case
// runs on the native module and on the win64 module under Wine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "writer/archive_builder.h"
#include "writer/block_writer.h"

using namespace bexwriter;
namespace fs = std::filesystem;

namespace {

enum class Module { Native, Win64 };

struct RunResult {
  int exitCode = -1;
  std::string log;
};

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

class SelfExtract : public testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    module = GetParam() == Module::Native ? fs::path(BEX_NATIVE_MODULE) : fs::path(BEX_WIN64_MODULE);
    if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module << " (build the win64 preset first)";
    root = fs::temp_directory_path() /
           ("bex-e2e-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string safe = root.filename().string();
    std::replace(safe.begin(), safe.end(), '/', '_');
    root = root.parent_path() / safe;
    fs::remove_all(root);
    fs::create_directories(root / "dest");
    // The native module carries debug information; without it the program
    // part stays well inside the distance the marker search covers.
    program = module;
    if (GetParam() == Module::Native) {
      program = root.string() + ".module";
      std::string strip = "strip --strip-debug -o " + Quote(program) + " " + Quote(module);
      if (std::system(strip.c_str()) != 0) program = module;
    }
    // A sanitizer build of the module is too large to carry an archive.
    if (fs::file_size(program) + MarkerSize > MarkerSearchLength)
      GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  }
  void TearDown() override {
    std::error_code ignored;
    if (program != module) fs::remove(program, ignored);
    if (!root.empty() && !HasFailure()) fs::remove_all(root, ignored);
  }

  // Writes module + archive as setup.exe beside the destination.
  fs::path MakeSetup(const Bytes& archive) {
    fs::path setup = root / "setup.exe";
    fs::copy_file(program, setup, fs::copy_options::overwrite_existing);
    std::ofstream out(setup, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    out.close();
    fs::permissions(setup, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return setup;
  }

  // Starts setup.exe with /s in the destination; `prefix` goes before the command.
  RunResult Run(const fs::path& setup, const std::string& prefix = "") {
    fs::path log = root / "run.log";
    // Without a display the win64 module cannot open its window and installs
    // headless; with one, a silent run that meets errors waits for Close.
    std::string runner = GetParam() == Module::Win64 ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " : "";
    std::string command = "cd " + Quote(root / "dest") + " && " + prefix + runner + Quote(setup) + " /s >" +
                          Quote(log) + " 2>&1";
    int status = std::system(command.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    std::ostringstream s;
    s << in.rdbuf();
    r.log = s.str();
    fs::remove(log);
    return r;
  }

  RunResult RunArchive(const BlockWriter& w) { return Run(MakeSetup(w.bytes())); }

  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (auto& p : fs::recursive_directory_iterator(root)) out.push_back(p.path().lexically_relative(root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root / "dest" / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  struct stat Stat(const std::string& relative) const {
    struct stat st {};
    EXPECT_EQ(stat((root / "dest" / relative).c_str(), &st), 0) << relative;
    return st;
  }

  fs::path module;
  fs::path program;  // the module as it goes in front of the archive
  fs::path root;
};

BlockWriter NewArchive(uint16_t mainFlags = 0) {
  BlockWriter w;
  w.Marker();
  w.MainHeader(mainFlags);
  return w;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return b;
}

// The local time a DOS stamp stands for, as seconds since 1970.
time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

}  // namespace

TEST_P(SelfExtract, ExtractsTreeContentsTimesAndAttributes) {
  BlockWriter w = NewArchive();
  w.Comment(";The installer script travels as the comment\r\nSilent=1\r\n");
  w.Folder("app", DosTime(2020, 1, 2, 3, 4, 6));
  w.Folder("app\\logs", DosTime(2020, 1, 2, 3, 4, 8));
  w.StoredFile("app\\readme.txt", Text("Read me\r\n"), DosTime(2019, 12, 31, 23, 59, 58));
  w.StoredFile("app/bin/tool.dat", Pattern(300000), DosTime(2022, 7, 8, 9, 10, 12));
  w.StoredFile("empty.txt", {}, DosTime(2018, 3, 4, 5, 6, 8));
  EntryHeader precise = StoredFileHeader("precise.txt", Text("p"), DosTime(2021, 6, 15, 12, 34, 56));
  precise.times[0].present = true;
  precise.times[0].oddSecond = true;
  precise.times[0].remainderBytes = 3;
  precise.times[0].remainder = 1234567;
  w.Entry(precise, Text("p"));
  EntryHeader ro = StoredFileHeader("app\\locked.cfg", Text("locked"), DosTime(2020, 5, 5, 5, 5, 4));
  ro.hostAttributes = 0x21;  // read-only + archive
  w.Entry(ro, Text("locked"));
  w.StoredFile("..\\..\\outside.txt", Text("contained"));
  w.StoredFile("C:\\Windows\\abs.txt", Text("contained too"));
  w.EndOfArchive();

  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/Windows", "dest/Windows/abs.txt", "dest/app",
                                              "dest/app/bin", "dest/app/bin/tool.dat", "dest/app/locked.cfg", "dest/app/logs",
                                              "dest/app/readme.txt", "dest/empty.txt", "dest/outside.txt",
                                              "dest/precise.txt", "setup.exe"}))
      << r.log;
  EXPECT_EQ(Read("app/readme.txt"), "Read me\r\n");
  Bytes pattern = Pattern(300000);
  EXPECT_EQ(Read("app/bin/tool.dat"), std::string(pattern.begin(), pattern.end()));
  EXPECT_EQ(Read("empty.txt"), "");
  EXPECT_EQ(Read("outside.txt"), "contained");

  EXPECT_EQ(Stat("app/readme.txt").st_mtim.tv_sec, LocalSeconds(2019, 12, 31, 23, 59, 58));
  EXPECT_EQ(Stat("app/bin/tool.dat").st_mtim.tv_sec, LocalSeconds(2022, 7, 8, 9, 10, 12));
  EXPECT_EQ(Stat("empty.txt").st_mtim.tv_sec, LocalSeconds(2018, 3, 4, 5, 6, 8));
  // A folder keeps its time unless later entries are written into it.
  EXPECT_EQ(Stat("app/logs").st_mtim.tv_sec, LocalSeconds(2020, 1, 2, 3, 4, 8));
  struct stat precise_st = Stat("precise.txt");
  EXPECT_EQ(precise_st.st_mtim.tv_sec, LocalSeconds(2021, 6, 15, 12, 34, 57));
  EXPECT_EQ(precise_st.st_mtim.tv_nsec, 123456700);

  EXPECT_EQ(Stat("app/locked.cfg").st_mode & 0222, 0u);
  EXPECT_NE(Stat("app/readme.txt").st_mode & 0200, 0u);
}

TEST_P(SelfExtract, CompressedSolidArchive) {
  Bytes archive;
  bexpack::ArchiveOptions options;
  options.level = 3;
  options.solid = true;
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* data, size_t size) {
    archive.insert(archive.end(), data, data + size);
    return true;
  });
  std::string text;
  for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i % 97) + " of a repetitive text\r\n";
  ASSERT_TRUE(builder.Begin(Text(";script\r\n"), false));
  bexpack::EntryInfo first;
  first.name = u"text\\first.txt";
  ASSERT_TRUE(builder.AddFile(first, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  bexpack::EntryInfo second;
  second.name = u"text\\second.bin";
  Bytes pattern = Pattern(100000);
  ASSERT_TRUE(builder.AddFile(second, pattern.data(), pattern.size()));
  ASSERT_TRUE(builder.Finish());
  EXPECT_LT(archive.size(), text.size() / 4 + pattern.size());

  RunResult r = Run(MakeSetup(archive));
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("text/first.txt"), text);
  EXPECT_EQ(Read("text/second.bin"), std::string(pattern.begin(), pattern.end()));
}

TEST_P(SelfExtract, DamagedDataExitsWithCrcFailureAndLeavesNoFile) {
  BlockWriter w = NewArchive();
  w.StoredFile("good.txt", Text("good"));
  size_t at = w.StoredFile("bad.bin", Pattern(70000));
  w.bytes()[at + EncodeEntryHeader(StoredFileHeader("bad.bin", {})).size() + 69999] ^= 1;
  w.StoredFile("after.txt", Text("after"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 3) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/after.txt", "dest/good.txt", "setup.exe"}));
  EXPECT_NE(r.log.find("CRC failed in bad.bin"), std::string::npos) << r.log;
}

TEST_P(SelfExtract, UnknownMethodIsAWarning) {
  BlockWriter w = NewArchive();
  EntryHeader old = StoredFileHeader("old.bin", Text("zz"));
  old.packMethod = 0x33;
  old.neededVersion = 20;
  w.Entry(old, Text("zz"));
  w.StoredFile("new.txt", Text("new"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_EQ(Read("new.txt"), "new");
  EXPECT_NE(r.log.find("Unknown method in old.bin"), std::string::npos) << r.log;
}

TEST_P(SelfExtract, ModuleDoesNotContainTheMarker) {
  std::ifstream in(module, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes plain = MarkerBytes();
  std::string marker(plain.begin(), plain.end());
  EXPECT_EQ(image.find(marker), std::string::npos) << "the module would find itself instead of its archive";
}

TEST_P(SelfExtract, ModuleWithoutArchiveIsAWarning) {
  RunResult r = Run(MakeSetup({}));
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "setup.exe"}));
}

TEST_P(SelfExtract, OutputThatCannotBeCreated) {
  fs::create_directories(root / "dest" / "blocked.txt");
  BlockWriter w = NewArchive();
  // Replace what is in the way without asking: nobody is there to answer.
  w.Comment("Overwrite=1\r\n");
  w.StoredFile("blocked.txt", Text("x"));
  w.StoredFile("free.txt", Text("y"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 9) << r.log;
  EXPECT_EQ(Read("free.txt"), "y");
  EXPECT_NE(r.log.find("Cannot create blocked.txt"), std::string::npos) << r.log;
}

TEST_P(SelfExtract, ProgramFileThatCannotBeOpened) {
  if (GetParam() == Module::Win64) GTEST_SKIP() << "Wine must read the program to start it";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the module as another user";
  BlockWriter w = NewArchive();
  w.StoredFile("never.txt", Text("x"));
  w.EndOfArchive();
  fs::path setup = MakeSetup(w.bytes());
  // Executable but unreadable: the program starts and cannot open itself.
  fs::permissions(setup, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root, fs::perms::all);
  fs::permissions(root / "dest", fs::perms::all);
  RunResult r = Run(setup, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(r.exitCode, 6) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "setup.exe"}));
}

// Links planted in the destination before the run: no output is created,
// replaced, made writable or timed through one. A link to a file in the way
// of an entry is replaced like a file; a linked folder, as a parent or in the
// way, refuses the entry. Wine resolves links inside its own path lookup, so
// a link to a file looks like that file and deleting one deletes its target:
// the Win64 run plants only the links Wine shows for what they are.
TEST_P(SelfExtract, LinksInTheDestinationAreNotFollowed) {
  const bool native = GetParam() == Module::Native;
  const fs::path outside = root / "outside", dest = root / "dest";
  auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  fs::create_directories(outside / "folder");
  put(outside / "target.txt", "precious");
  put(outside / "ro.txt", "locked");
  fs::permissions(outside / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (outside / "folder").c_str(), old, 0), 0);
  fs::create_directory_symlink("../outside", dest / "link");
  fs::create_symlink("../outside/made.txt", dest / "dangling.txt");
  fs::create_directory_symlink("../outside/folder", dest / "dirlink");
  if (native) {
    fs::create_symlink("../outside/target.txt", dest / "f.txt");
    fs::create_symlink("../outside/ro.txt", dest / "rolink");
  }

  BlockWriter w = NewArchive();
  // Nobody is there to answer the replace prompt: the script answers it.
  w.Comment("Overwrite=1\r\n");
  w.StoredFile("link\\S1.txt", Text("through the link"));
  EntryHeader ro = StoredFileHeader("f.txt", Text("new"));
  ro.hostAttributes = 0x21;
  w.Entry(ro, Text("new"));
  w.StoredFile("dangling.txt", Text("dangling"));
  w.Folder("dirlink", DosTime(2020, 1, 2, 3, 4, 6));
  w.Folder("rolink", DosTime(2020, 1, 2, 3, 4, 6));
  w.StoredFile("after.txt", Text("after"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);

  EXPECT_EQ(r.exitCode, 9) << r.log;
  std::vector<std::string> outsideTree;
  for (auto& p : fs::recursive_directory_iterator(outside)) outsideTree.push_back(p.path().filename().string());
  std::sort(outsideTree.begin(), outsideTree.end());
  EXPECT_EQ(outsideTree, (std::vector<std::string>{"folder", "ro.txt", "target.txt"})) << r.log;
  std::ifstream target(outside / "target.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(target)), std::istreambuf_iterator<char>()), "precious");
  struct stat st {};
  ASSERT_EQ(stat((outside / "target.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  ASSERT_EQ(stat((outside / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(stat((outside / "folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  EXPECT_TRUE(fs::is_symlink(dest / "link"));
  EXPECT_EQ(fs::is_symlink(dest / "dirlink"), !native);
  EXPECT_EQ(Read("f.txt"), "new");
  EXPECT_EQ(Stat("f.txt").st_mode & 0222, 0u);
  EXPECT_FALSE(fs::is_symlink(dest / "f.txt"));
  EXPECT_TRUE(fs::is_directory(dest / "rolink"));
  EXPECT_FALSE(fs::is_symlink(dest / "rolink"));
  // A dangling link is replaced where the system reports it, else refused.
  if (native) {
    EXPECT_EQ(Read("dangling.txt"), "dangling");
  }
  EXPECT_EQ(Read("after.txt"), "after");
}

// A tiny archive whose comment sizes claim gigabytes: the claim is bounded by
// what the archive holds, nothing near it is allocated, and the run reports
// damage. The native run gets the address space of a 32-bit process.
TEST_P(SelfExtract, CommentClaimingMoreThanTheArchiveHolds) {
  BlockWriter w = NewArchive();
  Bytes script = Text("Silent=1\r\n");
  EntryHeader comment = StoredServiceHeader(ServiceComment, script);
  comment.packedSize = comment.unpackedSize = 0xFFFFFF00u;
  w.Entry(comment, script);
  RunResult r = Run(MakeSetup(w.bytes()), GetParam() == Module::Native ? "ulimit -v 2000000 && " : "");
  EXPECT_EQ(r.exitCode, 3) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "setup.exe"}));
}

// Without a window the script still decides: Path picks the destination
// and Overwrite=2 keeps a file the user has edited.
TEST_P(SelfExtract, ScriptPathAndOverwriteHonouredWithoutAWindow) {
  fs::create_directories(root / "dest" / "inst");
  std::ofstream(root / "dest" / "inst" / "config.ini") << "edited";
  BlockWriter w = NewArchive();
  w.Comment("Path=.\\inst\r\nOverwrite=2\r\nSilent=1\r\n");
  w.StoredFile("config.ini", Text("shipped"));
  w.StoredFile("app\\new.txt", Text("new"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/inst", "dest/inst/app", "dest/inst/app/new.txt",
                                              "dest/inst/config.ini", "setup.exe"}))
      << r.log;
  EXPECT_EQ(Read("inst/config.ini"), "edited");
}

// Names longer than the name buffers hold are skipped with a warning: cut
// short, two entries differing only at the end would land on one file.
TEST_P(SelfExtract, OverLongNamesAreSkippedNotCut) {
  std::string folders;
  for (int i = 0; i < 5; i++) folders += std::string(200, static_cast<char>('a' + i)) + "\\";
  const std::string stem = folders + std::string(20, 'f');  // 1025 characters
  BlockWriter w = NewArchive();
  w.StoredFile(stem + "1.txt", Text("first"));
  w.StoredFile(stem + "2.txt", Text("second"));
  w.StoredFile("short.txt", Text("short"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_EQ(Read("short.txt"), "short");
  for (auto& p : fs::recursive_directory_iterator(root / "dest"))
    EXPECT_FALSE(p.is_regular_file() && p.path().filename() != "short.txt") << p.path();
}

// Names built to leave the destination land inside it; names Windows keeps
// for devices are refused there like any name that cannot be created (and
// are plain files elsewhere). Every leaf carries the run's id, so an escape
// is found wherever it went.
TEST_P(SelfExtract, HostileNamesStayInsideAndDevicesAreRefused) {
  const bool windows = GetParam() == Module::Win64;
  const std::string id = "bexhostile" + std::to_string(getpid());
  struct Case {
    std::string name;
    std::string landsAt;  // empty: a device name, refused on Windows
    bool unicode;
  } cases[] = {
      {"..\\..\\" + id + "1", id + "1", false},
      {"a\\..\\..\\..\\" + id + "2", id + "2", false},
      {"../../" + id + "3", id + "3", false},
      {"C:\\" + id + "4", id + "4", false},
      {"z:" + id + "5", id + "5", false},
      {"\\\\srv\\share\\" + id + "6", id + "6", false},
      {"\\\\?\\C:\\" + id + "7", id + "7", false},
      {"\\\\?\\UNC\\srv\\share\\" + id + "8", "srv/share/" + id + "8", false},
      {"\\" + id + "9", id + "9", true},
      {".. .\\" + id + "10", id + "10", true},
      {"\\\\.\\nul", "", false},
      {"con", "", false},
      {"NUL.txt", "", false},
      {"com1.txt", "", true},
      {"lpt1.tar.gz", "", false},
      {"aux.", "", false},
      {"prn ", "", false},
      {"con .log", "", false},
      {"dir\\lpt3\\inner.txt", "", false},
  };
  BlockWriter w = NewArchive();
  for (const Case& c : cases) {
    EntryHeader e = StoredFileHeader(c.name, Text("payload " + c.name));
    if (c.unicode) e.wideName = std::u16string(c.name.begin(), c.name.end());
    w.Entry(e, Text("payload " + c.name));
  }
  w.StoredFile("after.txt", Text("after"));
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, windows ? 9 : 0) << r.log;
  EXPECT_EQ(Read("after.txt"), "after");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.landsAt.empty()) {
      EXPECT_EQ(Read(c.landsAt), "payload " + c.name) << r.log;
    }
  }
  // Nothing beside the destination, above it, at the file-system root or in
  // the Wine prefix's drive C.
  for (auto& p : fs::recursive_directory_iterator(root)) {
    std::string rel = p.path().lexically_relative(root).generic_string();
    EXPECT_TRUE(rel == "setup.exe" || rel.rfind("dest", 0) == 0) << rel;
  }
  std::vector<fs::path> elsewhere = {root.parent_path(), root.parent_path().parent_path(), "/"};
  if (const char* prefix = getenv("BEX_WINEPREFIX")) elsewhere.push_back(fs::path(prefix) / "drive_c");
  for (const fs::path& place : elsewhere)
    for (int i = 1; i <= 10; i++)
      EXPECT_FALSE(fs::exists(place / (id + std::to_string(i)))) << place;
  if (windows) {
    for (const char* device : {"con", "NUL.txt", "com1.txt", "lpt1.tar.gz", "aux", "prn", "con .log", "dir"})
      EXPECT_FALSE(fs::exists(root / "dest" / device)) << device;
    for (const char* shown : {"Cannot create con", "Cannot create NUL.txt", "Cannot create com1.txt",
                              "Cannot create lpt1.tar.gz", "Cannot create dir\\lpt3\\inner.txt"})
      EXPECT_NE(r.log.find(shown), std::string::npos) << shown << "\n" << r.log;
  }
}

// Archives that ask for much: many entries, a deep tree, long names, sizes
// near 2^63. Each run ends in bounded time with the documented code, and
// nothing is left that the archive did not hold whole.
TEST_P(SelfExtract, ArchivesThatAskForMuch) {
  const bool windows = GetParam() == Module::Win64;
  // Under Wine every file costs a round trip to its server: fewer entries there.
  const int many = windows ? 5000 : 100000;
  BlockWriter w = NewArchive();
  for (int i = 0; i < many; i++) {
    std::string n = std::to_string(i);
    w.StoredFile("many\\" + std::to_string(i % 100) + "\\f" + n, Text(n));
  }
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "d\\";
  w.StoredFile(deep + "bottom.txt", Text("bottom"));
  const std::string past260 = std::string(200, 'p') + "\\" + std::string(100, 'q') + ".txt";
  w.StoredFile(past260, Text("long"));
  const std::string tooLongPart = std::string(300, 'r') + ".txt";  // beyond any file system's part limit
  w.StoredFile(tooLongPart, Text("never"));
  EntryHeader huge = StoredFileHeader("huge.bin", Text("0123456789"));
  huge.unpackedSize = (uint64_t{1} << 63) - 1;
  huge.forceHighSizes = true;
  w.Entry(huge, Text("0123456789"));
  EntryHeader hugePacked = StoredFileHeader("hugepacked.bin", Text("0123456789"));
  hugePacked.packedSize = (uint64_t{1} << 63) - 16;
  hugePacked.forceHighSizes = true;
  w.Entry(hugePacked, Text("0123456789"));
  w.EndOfArchive();

  time_t started = time(nullptr);
  RunResult r = RunArchive(w);
  EXPECT_LT(time(nullptr) - started, 600);
  const std::string tail = r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
  // The packed size that runs past the end of any file is a damaged header,
  // the last problem met: it decides the code.
  EXPECT_EQ(r.exitCode, 3) << tail;
  EXPECT_NE(r.log.find("Cannot create " + tooLongPart), std::string::npos) << tail;
  EXPECT_EQ(Read("many/99/f" + std::to_string(many - 1)), std::to_string(many - 1));
  EXPECT_EQ(Read("many/0/f0"), "0");
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(root / "dest" / "many")) files += e.is_regular_file();
  EXPECT_EQ(files, static_cast<size_t>(many));
  std::string deepPath = deep;
  std::replace(deepPath.begin(), deepPath.end(), '\\', '/');
  // Windows paths end at 260 characters: such entries are refused there.
  const std::string longPath = "p" + std::string(199, 'p') + "/" + std::string(100, 'q') + ".txt";
  EXPECT_EQ(Read(deepPath + "bottom.txt"), windows ? "" : "bottom");
  EXPECT_EQ(Read(longPath), windows ? "" : "long");
  if (windows) {
    EXPECT_NE(r.log.find("Cannot create " + past260), std::string::npos) << tail;
    EXPECT_NE(r.log.find("Cannot create " + deep + "bottom.txt"), std::string::npos) << tail;
  }
  // Stored data shorter than its header's size: what is there is what the CRC vouches for.
  EXPECT_EQ(Read("huge.bin"), "0123456789");
  EXPECT_FALSE(fs::exists(root / "dest" / "hugepacked.bin"));
}

// A PPM block whose model needs more memory than the process may have:
// message 107 and exit 8, and no file left.
TEST_P(SelfExtract, PpmModelLargerThanTheMemoryThereIs) {
  if (GetParam() == Module::Win64) GTEST_SKIP() << "Wine has no address-space limit to set";
  Bytes archive;
  bexpack::ArchiveOptions options;
  options.level = 3;
  options.tryPpm = true;
  options.ppmMemoryMb = 256;
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* data, size_t size) {
    archive.insert(archive.end(), data, data + size);
    return true;
  });
  std::string text;
  for (int i = 0; i < 3000; i++) text += "words " + std::to_string(i % 37) + " for the model\n";
  ASSERT_TRUE(builder.Begin({}, false));
  bexpack::EntryInfo entry;
  entry.name = u"model.txt";
  ASSERT_TRUE(builder.AddFile(entry, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(builder.Finish());
  RunResult r = Run(MakeSetup(archive), "ulimit -v 120000; ");
  EXPECT_EQ(r.exitCode, 8) << r.log;
  EXPECT_NE(r.log.find("Not enough memory"), std::string::npos) << r.log;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "setup.exe"}));
  // The same archive with the memory it needs extracts.
  r = Run(MakeSetup(archive));
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("model.txt"), text);
}

// An installer signed after the archive was appended (the signature goes
// after it, into the certificate table): it still finds its archive and
// extracts, and the signature still verifies.
TEST_P(SelfExtract, SignedInstallerStillExtracts) {
  if (GetParam() == Module::Native) GTEST_SKIP() << "only Windows programs carry a signature";
  if (std::system("command -v osslsigncode >/dev/null && command -v openssl >/dev/null") != 0)
    GTEST_SKIP() << "osslsigncode or openssl missing (scripts/setup.sh installs them)";
  BlockWriter w = NewArchive();
  w.StoredFile("app\\signed.txt", Text("signed and whole"));
  w.EndOfArchive();
  fs::path setup = MakeSetup(w.bytes());
  const std::string key = Quote(root / "key.pem"), cert = Quote(root / "cert.pem");
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                     " -subj '/CN=Bex test signer' -days 2 >/dev/null 2>&1 && osslsigncode sign -certs " + cert +
                     " -key " + key + " -in " + Quote(setup) + " -out " + Quote(root / "signed.exe") + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::rename(root / "signed.exe", setup);
  fs::remove(root / "key.pem");
  fs::permissions(setup, fs::perms::owner_all);
  RunResult r = Run(setup);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("app/signed.txt"), "signed and whole");
  std::string verify = "osslsigncode verify -CAfile " + cert + " -in " + Quote(setup) + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  fs::remove(root / "cert.pem");
}

// DLLs named like the ones the module and its system libraries load, planted
// beside setup.exe (a download folder), with Wine told to prefer native
// DLLs: each writes a marker when loaded, and none ever is. version.dll is
// left out: Wine's own user32 imports it and resolves it, from the program's
// folder too, before the program's first instruction (Windows' user32 does
// not import it); the fake one, lacking its functions, would end the run.
TEST_P(SelfExtract, PlantedDllsAreNeverLoaded) {
  if (GetParam() == Module::Native) GTEST_SKIP() << "DLL search order is a Windows matter";
  if (std::system("command -v x86_64-w64-mingw32-gcc >/dev/null") != 0) GTEST_SKIP() << "no mingw compiler";
  const char* const names[] = {"riched20", "riched32", "comctl32", "uxtheme", "dwmapi"};
  std::ofstream(root / "planted.c") << "#include <windows.h>\n"
                                       "BOOL WINAPI DllMain(HINSTANCE self, DWORD why, LPVOID unused) {\n"
                                       "  char path[MAX_PATH + 8];\n"
                                       "  (void)unused;\n"
                                       "  if (why != DLL_PROCESS_ATTACH) return TRUE;\n"
                                       "  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);\n"
                                       "  lstrcpyA(path + n, \".loaded\");\n"
                                       "  CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));\n"
                                       "  return TRUE;\n"
                                       "}\n";
  std::string overrides;
  for (const char* n : names) {
    std::string build = "x86_64-w64-mingw32-gcc -shared -o " + Quote(root / (std::string(n) + ".dll")) + " " +
                        Quote(root / "planted.c");
    ASSERT_EQ(std::system(build.c_str()), 0) << n;
    overrides += std::string(overrides.empty() ? "" : ",") + n;
  }
  fs::remove(root / "planted.c");
  BlockWriter w = NewArchive();
  w.Comment(";script\r\nSilent=1\r\n");
  w.StoredFile("payload.txt", Text("payload"));
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()), "WINEDLLOVERRIDES='" + overrides + "=n,b' ");
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("payload.txt"), "payload");
  for (const char* n : names) EXPECT_FALSE(fs::exists(root / (std::string(n) + ".dll.loaded"))) << n;
}

// Alternate streams and security descriptors exist only on Windows: the
// native module skips both without a word, Wine writes a stream as a file
// named "file:stream" beside the file.
Bytes StreamHeaderName(const std::u16string& name) {
  Bytes units;
  for (char16_t u : name) {
    units.push_back(static_cast<uint8_t>(u));
    units.push_back(static_cast<uint8_t>(u >> 8));
  }
  return units;
}

size_t AddStream(BlockWriter& w, const std::u16string& name, const std::string& data) {
  EntryHeader e = StoredServiceHeader(ServiceStream, Text(data));
  e.serviceData = StreamHeaderName(name);
  return w.Entry(e, Text(data));
}

TEST_P(SelfExtract, StreamsReachTheirFilesAndLeaveTimesAndReadOnlyAlone) {
  const bool windows = GetParam() == Module::Win64;
  BlockWriter w = NewArchive();
  w.StoredFile("plain.txt", Text("plain"), DosTime(2020, 2, 3, 4, 5, 6));
  AddStream(w, u":note", "stream data");
  EntryHeader ro = StoredFileHeader("locked.txt", Text("locked"), DosTime(2019, 1, 1, 1, 1, 2));
  ro.hostAttributes = 0x21;
  w.Entry(ro, Text("locked"));
  AddStream(w, u":extra", "on a read-only file");
  w.StoredFile("a", Text("one letter"));
  AddStream(w, u":s", "not a drive");
  w.EndOfArchive();
  RunResult r = RunArchive(w);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  std::vector<std::string> expected = {"dest", "dest/a", "dest/locked.txt", "dest/plain.txt", "setup.exe"};
  if (windows)
    expected = {"dest", "dest/a", "dest/a:s", "dest/locked.txt", "dest/locked.txt:extra", "dest/plain.txt",
                "dest/plain.txt:note", "setup.exe"};
  EXPECT_EQ(Tree(), expected) << r.log;
  if (windows) {
    EXPECT_EQ(Read("plain.txt:note"), "stream data");
    EXPECT_EQ(Read("locked.txt:extra"), "on a read-only file");
    EXPECT_EQ(Read("a:s"), "not a drive");
  }
  EXPECT_EQ(Read("plain.txt"), "plain");
  EXPECT_EQ(Stat("plain.txt").st_mtim.tv_sec, LocalSeconds(2020, 2, 3, 4, 5, 6));
  EXPECT_EQ(Stat("locked.txt").st_mtim.tv_sec, LocalSeconds(2019, 1, 1, 1, 1, 2));
  EXPECT_EQ(Stat("locked.txt").st_mode & 0222, 0u);
}

TEST_P(SelfExtract, StreamsThatCannotBeWrittenFailAlone) {
  const bool windows = GetParam() == Module::Win64;
  struct Case {
    const char* what;
    std::u16string name;
    int exitCode;  // on Windows; natively every case is skipped and ends with 0
  } cases[] = {
      {"damaged data", u":damaged", 3},
      {"path of 1026 units", u":" + std::u16string(1017, u'n'), 3},
      {"climbs out", u":x\\..\\..\\evil", 9},
      {"climbs out without a name", u":..\\..\\x", 9},
      {"slash", u":x/y", 9},
      {"makes a folder", u"::$INDEX_ALLOCATION", 9},
      {"further colon", u":a:b", 9},
      {"no colon", u"evil", 9},
      {"empty", u":", 9},
      {"only the type", u"::$DATA", 9},
      {"control character", u":a\x01" u"b", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    BlockWriter w = NewArchive();
    w.StoredFile("file.txt", Text("kept"));
    AddStream(w, c.name, "stream bytes");
    if (c.exitCode == 3 && c.name == u":damaged") w.bytes()[w.bytes().size() - 1] ^= 1;
    w.StoredFile("after.txt", Text("after"));
    w.EndOfArchive();
    RunResult r = RunArchive(w);
    EXPECT_EQ(r.exitCode, windows ? c.exitCode : 0) << r.log;
    EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/after.txt", "dest/file.txt", "setup.exe"})) << r.log;
    EXPECT_EQ(Read("file.txt"), "kept");
    if (windows && c.exitCode == 9) {
      EXPECT_NE(r.log.find("Cannot create file.txt"), std::string::npos) << r.log;
    }
  }
}

// A self-relative descriptor: owner and group S-1-5-32-544, and a
// discretionary list that lets Everyone (S-1-1-0) read and run, but not write.
Bytes ReadOnlyDescriptor() {
  Bytes sid = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  Bytes everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  Bytes ace = {0, 0, 0, 0};
  PutU32(ace, 0x1200A9);
  ace.insert(ace.end(), everyone.begin(), everyone.end());
  ace[2] = static_cast<uint8_t>(ace.size());
  Bytes acl = {2, 0, 0, 0, 1, 0, 0, 0};
  acl[2] = static_cast<uint8_t>(8 + ace.size());
  acl.insert(acl.end(), ace.begin(), ace.end());
  Bytes d = {1, 0, 0x04, 0x80};  // revision, padding, control: self-relative, list present
  PutU32(d, 20);
  PutU32(d, 20 + static_cast<uint32_t>(sid.size()));
  PutU32(d, 0);
  PutU32(d, 20 + 2 * static_cast<uint32_t>(sid.size()));
  d.insert(d.end(), sid.begin(), sid.end());
  d.insert(d.end(), sid.begin(), sid.end());
  d.insert(d.end(), acl.begin(), acl.end());
  return d;
}

TEST_P(SelfExtract, SecurityDescriptorsApplyOrWarn) {
  const bool windows = GetParam() == Module::Win64;
  BlockWriter applied = NewArchive();
  applied.StoredFile("secured.txt", Text("secured"));
  Bytes descriptor = ReadOnlyDescriptor();
  applied.Entry(StoredServiceHeader(ServiceSecurity, descriptor), descriptor);
  applied.EndOfArchive();
  RunResult r = RunArchive(applied);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("secured.txt"), "secured");
  // Wine keeps the descriptor beside the file and shows its list in the
  // permission bits: nobody may write any more.
  if (windows) {
    EXPECT_EQ(Stat("secured.txt").st_mode & 0222, 0u);
  }

  fs::remove_all(root / "dest");
  fs::create_directories(root / "dest");
  // Offsets past the stored bytes: refused before the system could read beyond them.
  Bytes broken = descriptor;
  SetU32(broken, 16, 4000);
  BlockWriter refused = NewArchive();
  refused.StoredFile("kept.txt", Text("kept"));
  refused.Entry(StoredServiceHeader(ServiceSecurity, broken), broken);
  refused.StoredFile("after.txt", Text("after"));
  refused.EndOfArchive();
  r = RunArchive(refused);
  EXPECT_EQ(r.exitCode, windows ? 1 : 0) << r.log;
  EXPECT_EQ(Read("kept.txt"), "kept");
  EXPECT_EQ(Read("after.txt"), "after");
}

// --- The script's actions on the system -------------------------------------

// A script that appends its current folder and its parameters to the file
// named by $BEX_RECORD: a shell script natively, a batch file under Wine.
struct Recorder {
  bool windows;
  std::string Name(const std::string& stem) const { return stem + (windows ? ".bat" : ".sh"); }
  Bytes Script() const {
    return Text(windows ? "@echo %CD% ; %* >>\"%BEX_RECORD%\"\r\n" : "#!/bin/sh\necho \"$(pwd) ; $*\" >>\"$BEX_RECORD\"\n");
  }
};

std::string WindowsPath(const fs::path& p) {
  std::string s = "Z:" + p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

class Actions : public SelfExtract {
 protected:
  bool Windows() const { return GetParam() == Module::Win64; }
  Recorder recorder() const { return Recorder{Windows()}; }
  // The environment that points the recorder at root/record.log.
  std::string RecordTo() const {
    fs::path log = root / "record.log";
    return "BEX_RECORD=" + Quote(Windows() ? fs::path(WindowsPath(log)) : log) + " ";
  }
  // The recorded lines, waiting a while for a program nobody waits for.
  std::string Recorded(int seconds = 15) const {
    for (int i = 0; i < seconds * 10 && !fs::exists(root / "record.log"); i++) usleep(100000);
    usleep(300000);
    std::ifstream in(root / "record.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Wine(const std::string& arguments, std::string* output = nullptr) const {
    fs::path out = root / "wine.out";
    std::string command = "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " + arguments + " >" + Quote(out) + " 2>&1";
    int status = std::system(command.c_str());
    if (output != nullptr) {
      std::ifstream in(out);
      std::ostringstream s;
      s << in.rdbuf();
      *output = s.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Presetup runs before extraction and is waited for: with Overwrite=2 its
// marker keeps the archive's copy out. Setup gets its own parameters and
// then the self-extractor's switch text.
TEST_P(Actions, PresetupWaitedForAndSetupGetsTheSwitchText) {
  Recorder rec = recorder();
  std::ofstream(root / "dest" / rec.Name("prep"), std::ios::binary)
      << (Windows() ? "@echo presetup>>marker.txt\r\n" : "echo presetup >>marker.txt\n");
  BlockWriter w = NewArchive();
  w.Comment("Presetup=" + rec.Name("prep") + "\r\nPresetup=absent\r\nOverwrite=2\r\nSetup=" + rec.Name("record") +
            " /S\r\n");
  w.StoredFile("marker.txt", Text("archive"));
  w.StoredFile(rec.Name("record"), rec.Script());
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()), RecordTo());
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(Read("marker.txt").substr(0, 8), "presetup") << "Presetup was not waited for";
  std::string recorded = Recorded();
  EXPECT_NE(recorded.find("dest ; /S /s"), std::string::npos) << recorded;
}

// Delete: a mask reaches only its own folder and a named folder goes with
// its content. A running program cannot be deleted on Windows: it is moved
// aside and goes at the next restart.
TEST_P(Actions, DeleteMasksFoldersAndAProgramInUse) {
  std::ofstream(root / "dest" / "a.log") << "a";
  std::ofstream(root / "dest" / "keep.txt") << "k";
  fs::create_directories(root / "dest" / "old" / "deeper");
  std::ofstream(root / "dest" / "old" / "deeper" / "b.log") << "b";
  fs::path busy = root / "dest" / "busy.exe";
  pid_t running = -1;
  if (Windows()) {
    if (!fs::exists(BEX_WIN64_GUI_TOOL)) GTEST_SKIP() << "gui_tool not built: " << BEX_WIN64_GUI_TOOL;
    // Waits for a window that never comes: running, it cannot be deleted.
    fs::copy_file(BEX_WIN64_GUI_TOOL, busy);
    running = fork();
    if (running == 0) {
      unsetenv("DISPLAY");
      execl(BEX_WINE_RUN, BEX_WINE_RUN, busy.c_str(), "probe", "no such window", "20000", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(3000000);
  } else {
    std::ofstream(busy) << "busy";
  }
  BlockWriter w = NewArchive();
  w.Comment("Delete=*.log\r\nDelete=old\r\nDelete=busy.exe\r\n");
  w.StoredFile("new.txt", Text("new"));
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()));
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_FALSE(fs::exists(root / "dest" / "a.log"));
  EXPECT_FALSE(fs::exists(root / "dest" / "old"));
  EXPECT_EQ(Read("keep.txt"), "k");
  EXPECT_EQ(Read("new.txt"), "new");
  EXPECT_FALSE(fs::exists(busy));
  if (!Windows()) {
    EXPECT_FALSE(fs::exists(root / "dest" / "busy.exe.0.tmp"));
    return;
  }
  int status;
  waitpid(running, &status, 0);
  ASSERT_TRUE(fs::exists(root / "dest" / "busy.exe.0.tmp")) << r.log;
  EXPECT_EQ(Wine("wineboot -r"), 0);
  EXPECT_FALSE(fs::exists(root / "dest" / "busy.exe.0.tmp")) << "not deleted at the restart";
}

// TempMode: extraction into a new folder in the temp root, Setup run there
// and waited for, then the folder removed; the destination is never touched.
TEST_P(Actions, TempModeRunsSetupInATempFolderAndRemovesIt) {
  Recorder rec = recorder();
  fs::create_directories(root / "tmp");
  BlockWriter w = NewArchive();
  w.Comment("TempMode\r\nSetup=" + rec.Name("record") + "\r\n");
  w.StoredFile(rec.Name("record"), rec.Script());
  w.StoredFile("payload.txt", Text("payload"));
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()), RecordTo() + "TMPDIR=" + Quote(root / "tmp") + " ");
  EXPECT_EQ(r.exitCode, 0) << r.log;
  std::string recorded = Recorded(1);
  size_t at = recorded.find("BexSFX");
  ASSERT_NE(at, std::string::npos) << recorded << r.log;
  EXPECT_TRUE(fs::is_empty(root / "dest"));
  std::string folder = recorded.substr(0, recorded.find(" ;"));
  if (Windows()) {
    // C:\users\NAME\Temp\BexSFX... inside the prefix.
    const char* prefix = getenv("BEX_WINEPREFIX");
    std::string drive = prefix != nullptr ? std::string(prefix) + "/drive_c" : std::string(getenv("HOME")) + "/.cache/bexsfx/wineprefix/drive_c";
    std::string local = folder.substr(2);
    std::replace(local.begin(), local.end(), '\\', '/');
    EXPECT_FALSE(fs::exists(drive + local)) << folder;
  } else {
    EXPECT_EQ(folder.rfind((root / "tmp" / "BexSFX").string(), 0), 0u) << folder;
    EXPECT_TRUE(fs::is_empty(root / "tmp")) << folder;
  }
}

// SavePath: the destination is remembered under the default destination's
// value name and a remembered one replaces the default on the next run.
TEST_P(Actions, SavePathRemembersTheDestination) {
  std::string inst = Windows() ? WindowsPath(root / "inst") : (root / "inst").string();
  BlockWriter w = NewArchive();
  w.Comment("SavePath\r\nPath=" + inst + "\r\n");
  w.StoredFile("a.txt", Text("a"));
  w.EndOfArchive();
  fs::path setup = MakeSetup(w.bytes());
  RunResult r = Run(setup);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(fs::exists(root / "inst" / "a.txt"));
  if (!Windows()) {
    EXPECT_NE(r.log.find("not remembered"), std::string::npos) << r.log;
    return;
  }
  std::string name = inst;
  for (char& c : name)
    if (c == ':' || c == '\\' || c == '/') c = '%';
  std::string key = "'HKCU\\Software\\Ombrix SFX'";
  std::string query;
  EXPECT_EQ(Wine("reg query " + key + " /v " + Quote(name), &query), 0) << query;
  EXPECT_NE(query.find(inst), std::string::npos) << query;
  std::string other = WindowsPath(root / "other");
  ASSERT_EQ(Wine("reg add " + key + " /v " + Quote(name) + " /d " + Quote(other) + " /f"), 0);
  r = Run(setup);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(fs::exists(root / "other" / "a.txt")) << r.log;
  Wine("reg delete " + key + " /v " + Quote(name) + " /f");
}

// Shortcuts in each location, read back through the shell's link object.
TEST_P(Actions, ShortcutsInEveryLocation) {
  std::string tag = "Bex " + std::to_string(getpid());
  BlockWriter w = NewArchive();
  w.Comment("Shortcut=P,app.exe -v,Apps " + tag + ",Starts the app,App,app.exe\r\n"
            "Shortcut=S,app.exe,Menu " + tag + ",,Menu\r\n"
            "Shortcut=T,app.exe/q,,,Start " + tag + "\r\n"
            "Shortcut=D,app.exe,,,Desk " + tag + ".lnk\r\n");
  w.StoredFile("app.exe", Text("not really"));
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()));
  EXPECT_EQ(r.exitCode, 0) << r.log;
  if (!Windows()) {
    EXPECT_NE(r.log.find("Shortcut not created"), std::string::npos) << r.log;
    return;
  }
  if (!fs::exists(BEX_WIN64_GUI_TOOL)) GTEST_SKIP() << "gui_tool not built: " << BEX_WIN64_GUI_TOOL;
  std::string app = WindowsPath(root / "dest" / "app.exe"), folder = WindowsPath(root / "dest");
  struct Case {
    std::string location, name, expected;
  } cases[] = {
      {"P", "Apps " + tag + "\\App.lnk",
       "path=" + app + "\narguments=-v\ndescription=Starts the app\nfolder=" + folder + "\nicon=app.exe,0\n"},
      {"S", "Menu " + tag + "\\Menu.lnk", "path=" + app + "\narguments=\ndescription=\nfolder=" + folder + "\nicon=,0\n"},
      {"T", "Start " + tag + ".lnk", "path=" + app + "\narguments=/q\ndescription=\nfolder=" + folder + "\nicon=,0\n"},
      {"D", "Desk " + tag + ".lnk", "path=" + app + "\narguments=\ndescription=\nfolder=" + folder + "\nicon=,0\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Wine(Quote(BEX_WIN64_GUI_TOOL) + " link " + c.location + " " + Quote(c.name), &out), 0) << out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, c.expected) << c.location;
  }
}

// Setup=install.inf installs the file through the shell's Install verb.
TEST_P(Actions, SetupInfUsesTheInstallVerb) {
  std::string stamp = "yes-" + std::to_string(getpid());
  BlockWriter w = NewArchive();
  w.Comment("Setup=install.inf\r\n");
  w.StoredFile("install.inf", Text("[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n[DefaultInstall]\r\n"
                                   "AddReg=Values\r\n\r\n[Values]\r\nHKCU,\"Software\\Bex Test\",Installed,,\"" +
                                   stamp + "\"\r\n"));
  w.EndOfArchive();
  RunResult r = Run(MakeSetup(w.bytes()));
  EXPECT_EQ(r.exitCode, 0) << r.log;
  if (!Windows()) {
    EXPECT_NE(r.log.find("not opened"), std::string::npos) << r.log;
    return;
  }
  std::string query;
  for (int i = 0; i < 30 && query.find(stamp) == std::string::npos; i++) {
    Wine("reg query 'HKCU\\Software\\Bex Test' /v Installed", &query);
    if (query.find(stamp) == std::string::npos) usleep(300000);
  }
  EXPECT_NE(query.find(stamp), std::string::npos) << query;
  Wine("reg delete 'HKCU\\Software\\Bex Test' /f");
}

INSTANTIATE_TEST_SUITE_P(Modules, Actions, testing::Values(Module::Native, Module::Win64),
                         [](const testing::TestParamInfo<Module>& param) {
                           return std::string(param.param == Module::Native ? "Native" : "Win64");
                         });

INSTANTIATE_TEST_SUITE_P(Modules, SelfExtract, testing::Values(Module::Native, Module::Win64),
                         [](const testing::TestParamInfo<Module>& param) {
                           return std::string(param.param == Module::Native ? "Native" : "Win64");
                         });
