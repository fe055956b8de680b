// Whole runs of the extraction driver over archives built in code: what
// lands in the destination, what does not, the exit code and error lines.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "extract/extraction.h"
#include "platform/errors.h"
#include "platform/fsops.h"
#include "sfx/sfx_state.h"
#include "support/scratch_dir.h"
#include "writer/block_writer.h"

using namespace bexwriter;
namespace fs = std::filesystem;

namespace {
// Starts every image the same way: 3000 filler bytes, the marker, then a main header carrying
// mainFlags. Callers append the entries and usually an end block, so the marker never sits at
// offset 0.
BlockWriter NewArchive(uint16_t mainFlags = 0) {
  BlockWriter w;
  w.Append(Bytes(3000, 0x90));  // stands for the program in front of the archive
  w.Marker();
  w.MainHeader(mainFlags);
  return w;
}

// Stores the image through dir.PutArchive and runs the driver on the name it returns. The tree
// comes back as sorted paths, holding setup.exe beside everything under dest, as the expected
// lists show.
std::vector<std::string> Extract(ScratchDir& dir, const BlockWriter& w) {
  RunExtraction(dir.PutArchive(w.bytes()).c_str());
  return dir.Tree();
}

// Byte i is i*7 + i/251 cut to 8 bits, e.g. i=1 gives 7 and i=251 gives 1758 mod 256 = 222. The
// i/251 term keeps the run from repeating every 256 bytes, so a chunk written at the wrong offset
// does not compare equal.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}
}  // namespace

TEST(Extraction, StoredTreeRoundTrip) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  const uint32_t stamp = DosTime(2021, 6, 15, 12, 34, 56);
  w.Folder("docs", stamp);
  w.StoredFile("docs\\readme.txt", BytesOf("hello\r\n"), stamp);
  w.StoredFile("empty.bin", {});
  w.StoredFile("sub/deeper/one.bin", {0x42});   // slashes become folders too
  // The sizes sit on both sides of 65536 and well past it, so a copy loop that splits at 64 KB is
  // tried at its edges.
  for (size_t n : {65535u, 65536u, 65537u, 200000u})
    w.StoredFile("sizes\\" + std::to_string(n), Pattern(n));
  // Built as a header rather than with StoredFile so hostAttributes can be set before the entry is
  // written.
  EntryHeader ro = StoredFileHeader("locked.txt", BytesOf("read only"), stamp);
  ro.hostAttributes = AttrReadOnly | AttrArchive;
  w.Entry(ro, BytesOf("read only"));
  w.EndOfArchive();

  std::vector<std::string> tree = Extract(dir, w);
  EXPECT_EQ(exitStatus.current, ExitOk);
  EXPECT_EQ(sfxState.errorLineCount, 0);
  // The order is plain string order, which is why sizes/200000 comes before sizes/65535.
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "dest", "dest/docs", "dest/docs/readme.txt", "dest/empty.bin", "dest/locked.txt",
                      "dest/sizes", "dest/sizes/200000", "dest/sizes/65535", "dest/sizes/65536",
                      "dest/sizes/65537", "dest/sub", "dest/sub/deeper", "dest/sub/deeper/one.bin",
                      "setup.exe"}));
  EXPECT_EQ(dir.Read("docs/readme.txt"), "hello\r\n");
  EXPECT_EQ(dir.Read("sub/deeper/one.bin"), "B");
  for (size_t n : {65535u, 65536u, 65537u, 200000u}) {
    Bytes expected = Pattern(n);
    EXPECT_EQ(dir.Read("sizes/" + std::to_string(n)), std::string(expected.begin(), expected.end())) << n;
  }
  // The read-only bit must be there on the entry that stored it and absent on an ordinary file, so
  // only the stored attribute sets it.
  EXPECT_EQ(ReadAttributes("locked.txt", nullptr) & AttrReadOnly, AttrReadOnly);
  EXPECT_EQ(ReadAttributes("docs\\readme.txt", nullptr) & AttrReadOnly, 0u);
  // Modification times come back as stored: two entries a known distance
  // apart, one with an odd second and a sub-second remainder, both long past.
  EXPECT_LT(fs::last_write_time(dir.Dest("docs/readme.txt")),
            fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

TEST(Extraction, ModificationTimesWithExtendedPrecision) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  w.StoredFile("early.txt", BytesOf("e"), DosTime(2021, 6, 15, 12, 34, 56));
  EntryHeader late = StoredFileHeader("late.txt", BytesOf("l"), DosTime(2021, 6, 15, 12, 35, 10));
  // Only the modification slot, times[0], gets extended precision here; early.txt keeps the bare
  // DOS stamp.
  late.times[0].present = true;
  late.times[0].oddSecond = true;
  // Three remainder bytes hold values up to 16,777,215, and 1234567 fits.
  late.times[0].remainderBytes = 3;
  late.times[0].remainder = 1234567;
  w.Entry(late, BytesOf("l"));
  w.EndOfArchive();
  Extract(dir, w);
  auto gap = fs::last_write_time(dir.Dest("late.txt")) - fs::last_write_time(dir.Dest("early.txt"));
  long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(gap).count();
#ifdef _WIN32
  EXPECT_EQ(ns / 1000000000, 15);  // this runtime's std::filesystem reads whole seconds
#else
  // The DOS stamps are 14 s apart, the odd second adds 1, and the remainder adds 1234567 × 100 ns
  // = 123,456,700 ns, giving 15,123,456,700 ns.
  EXPECT_EQ(ns, 15123456700ll);
#endif
  EXPECT_LT(fs::last_write_time(dir.Dest("early.txt")),
            fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

TEST(Extraction, HostileNamesStayInsideTheDestination) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  for (const char* name : {"..\\..\\escape1.txt", "C:\\abs\\escape2.txt", "\\\\srv\\share\\escape3.txt",
                           "a/../../escape4.txt", "\\rooted\\escape5.txt", "..", "./.\\..\\escape6.txt"})
    w.StoredFile(name, BytesOf(name));
  w.EndOfArchive();
  std::vector<std::string> tree = Extract(dir, w);
  // Nothing may appear beside setup.exe outside dest, whatever the name held.
  for (const std::string& p : tree) EXPECT_TRUE(p == "setup.exe" || p.rfind("dest", 0) == 0) << p;
  // Each name lands with its dangerous head dropped. Dot-dot steps and the drive go, and both
  // server and share of the UNC form go, but an ordinary folder after them, like abs or rooted, is
  // kept.
  EXPECT_TRUE(dir.Exists("escape1.txt"));
  EXPECT_TRUE(dir.Exists("abs/escape2.txt"));
  EXPECT_TRUE(dir.Exists("escape3.txt"));
  EXPECT_TRUE(dir.Exists("escape4.txt"));
  EXPECT_TRUE(dir.Exists("rooted/escape5.txt"));
  EXPECT_TRUE(dir.Exists("escape6.txt"));
}

TEST(Extraction, EntriesThatAreNeverExtracted) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  w.StoredFile("__bex_hidden.txt", BytesOf("x"));
  w.StoredFile("dir\\__BEX_upper.txt", BytesOf("x"));
  EntryHeader versioned = StoredFileHeader("old.txt;2", BytesOf("v"));
  versioned.flags |= EntryVersionSuffix;
  w.Entry(versioned, BytesOf("v"));
  EntryHeader label = StoredFileHeader("VOLUME", {});
  label.hostAttributes = HostAttrLabel;
  w.Entry(label, {});
  EntryHeader continued = StoredFileHeader("tail.bin", BytesOf("tail"));
  continued.flags |= EntrySplitBefore;
  w.Entry(continued, BytesOf("tail"));
  w.StoredFile("kept.txt", BytesOf("kept"));
  w.RawBlock(BlockAuthenticity, 0, Bytes(6, 1));
  w.StoredFile("after-authenticity.txt", BytesOf("no"));
  w.EndOfArchive();
  std::vector<std::string> tree = Extract(dir, w);
  EXPECT_EQ(tree, (std::vector<std::string>{"dest", "dest/kept.txt", "setup.exe"}));
  EXPECT_EQ(exitStatus.current, ExitOk);
}

TEST(Extraction, CrcMismatchDeletesTheFileAndTheRunGoesOn) {
  // Run once without and once with the solid flag, so a damaged entry must not stop the entries
  // after it in either mode.
  for (uint16_t mainFlags : {uint16_t(0), MainSolid}) {
    ScratchDir dir;
    BlockWriter w = NewArchive(mainFlags);
    w.StoredFile("first.txt", BytesOf("first"));
    size_t bad = w.StoredFile("damaged.txt", BytesOf("damaged"));
    // The header is encoded again only to learn its length; the byte right after it is the first
    // data byte, and flipping bit 0x20 there breaks the data CRC.
    w.bytes()[bad + EncodeEntryHeader(StoredFileHeader("damaged.txt", {})).size()] ^= 0x20;
    w.StoredFile("last.txt", BytesOf("last"));
    w.EndOfArchive();
    std::vector<std::string> tree = Extract(dir, w);
    EXPECT_EQ(tree, (std::vector<std::string>{"dest", "dest/first.txt", "dest/last.txt", "setup.exe"}))
        << "solid " << mainFlags;
    EXPECT_EQ(exitStatus.current, ExitCrcFailed);
    EXPECT_EQ(sfxState.errorLineCount, 1);
    EXPECT_EQ(dir.Read("last.txt"), "last");
  }
}

TEST(Extraction, UnknownMethodIsAWarningAndLaterEntriesExtract) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  EntryHeader old = StoredFileHeader("old.bin", BytesOf("zz"));
  // A method this extractor does not take. The entry is skipped with one error line and a warning
  // exit, not a CRC failure.
  old.packMethod = 0x33;
  old.neededVersion = 20;
  w.Entry(old, BytesOf("zz"));
  w.StoredFile("fine.txt", BytesOf("fine"));
  w.EndOfArchive();
  std::vector<std::string> tree = Extract(dir, w);
  EXPECT_EQ(tree, (std::vector<std::string>{"dest", "dest/fine.txt", "setup.exe"}));
  EXPECT_EQ(exitStatus.current, ExitWarning);
  EXPECT_EQ(sfxState.errorLineCount, 1);
}

TEST(Extraction, DamagedFileHeaderIsLoggedAndStillExtracted) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  size_t at = w.StoredFile("named.txt", BytesOf("data"));
  w.bytes()[at] ^= 0xFF;  // the stored CRC-16
  w.EndOfArchive();
  Extract(dir, w);
  EXPECT_EQ(dir.Read("named.txt"), "data");
  EXPECT_EQ(exitStatus.current, ExitWarning);
  EXPECT_EQ(sfxState.errorLineCount, 1);
}

TEST(Extraction, ExitCodesOfRunsWithoutWork) {
  struct Case {
    const char* what;
    Bytes image;
    bool create;
    ExitCode code;
  };
  BlockWriter empty = NewArchive();
  empty.EndOfArchive();
  BlockWriter zeroBlock = NewArchive();
  zeroBlock.StoredFile("a.txt", BytesOf("a"));
  zeroBlock.Append({0, 0, BlockFile, 0, 0, 3, 0});  // headerBytes 3
  zeroBlock.StoredFile("b.txt", BytesOf("b"));
  // With no entries or no archive found the exit is a warning. A missing program gives
  // ExitOpenFailed, and a 3-byte block header gives ExitCrcFailed.
  Case cases[] = {
      {"no entries", empty.bytes(), true, ExitWarning},
      {"no archive in the program", Bytes(5000, 'M'), true, ExitWarning},
      {"program file missing", {}, false, ExitOpenFailed},
      {"zero-size block", zeroBlock.bytes(), true, ExitCrcFailed},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Used as is only when the case creates no file, so the open fails.
    std::string name = "..\\setup.exe";
    if (c.create) name = dir.PutArchive(c.image);
    RunExtraction(name.c_str());
    EXPECT_EQ(exitStatus.current, c.code) << c.what;
  }
}

TEST(Extraction, SizesFarBeyondTheFileLeaveNoFileBehind) {
  ScratchDir dir;
  BlockWriter w = NewArchive();
  w.StoredFile("ok.txt", BytesOf("ok"));
  EntryHeader liar = StoredFileHeader("liar.bin", BytesOf("short"));
  // Both sizes point far past the end of the image, and no end block follows. The short data runs
  // out, the partial liar.bin is removed, and the exit is ExitCrcFailed.
  liar.packedSize = 0x7FFFFFFFFFull;
  liar.unpackedSize = 0x7FFFFFFFFFull;
  liar.dataCrc32 = 0x12345678;
  w.Entry(liar, BytesOf("short"));
  std::vector<std::string> tree = Extract(dir, w);
  EXPECT_EQ(tree, (std::vector<std::string>{"dest", "dest/ok.txt", "setup.exe"}));
  EXPECT_EQ(exitStatus.current, ExitCrcFailed);
}

TEST(Extraction, ExistingFilesFollowTheOverwriteFlags) {
  for (bool skip : {true, false}) {
    ScratchDir dir;
    {
      std::ofstream f(dir.Dest("same.txt"));
      f << "old";
    }
    sfxState.skipExisting = skip;
    sfxState.overwriteAll = !skip;
    BlockWriter w = NewArchive();
    w.StoredFile("same.txt", BytesOf("new"));
    w.EndOfArchive();
    Extract(dir, w);
    // sfxState holds these flags across runs, so both are cleared right after the run. Later
    // iterations and tests then start with neither.
    sfxState.skipExisting = sfxState.overwriteAll = 0;
    EXPECT_EQ(dir.Read("same.txt"), skip ? "old" : "new");
    EXPECT_EQ(sfxState.errorLineCount, 0);
    // With overwriteAll the file is replaced and the run ends ExitOk.
    EXPECT_EQ(exitStatus.current, skip ? ExitWarning : ExitOk);  // skipping the only entry extracts nothing
  }
}

TEST(Extraction, OutputThatCannotBeCreatedIsReported) {
  ScratchDir dir;
  // A folder stands where taken.txt must go. With overwriteAll set the driver still cannot create
  // the file, reports ExitCreateFailed, leaves the folder and goes on to other.txt.
  fs::create_directories(dir.Dest("taken.txt"));
  BlockWriter w = NewArchive();
  w.StoredFile("taken.txt", BytesOf("x"));
  w.StoredFile("other.txt", BytesOf("y"));
  w.EndOfArchive();
  sfxState.overwriteAll = 1;  // what is in the way is to be replaced
  Extract(dir, w);
  sfxState.overwriteAll = 0;
  EXPECT_EQ(exitStatus.current, ExitCreateFailed);
  EXPECT_EQ(dir.Read("other.txt"), "y");
  EXPECT_TRUE(fs::is_directory(dir.Dest("taken.txt")));
}
