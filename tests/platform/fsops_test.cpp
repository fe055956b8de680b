// File-system operations against the real file system: natively through the
// POSIX backend, in the win64 suite through Wine's Win32 API. Where Wine and
// Windows differ the test says what it can show.
#include <gtest/gtest.h>
#include <string.h>
#include <set>
#include <string>
#include "platform/fsops.h"
#include "platform/paths.h"
#include "support/scratch_folder.h"

namespace {
std::u16string Units(const WideChar* w) {
  std::u16string s;
  for (; *w != 0; w++) s += static_cast<char16_t>(*w);
  return s;
}

const WideChar* W(const std::u16string& s) { return reinterpret_cast<const WideChar*>(s.c_str()); }

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
}  // namespace

TEST(CalendarTimes, DosTimes) {
  CalendarTime zero = FromDosTime(0);
  EXPECT_EQ(zero.year, 1980);
  EXPECT_EQ(zero.month, 0);
  EXPECT_EQ(zero.day, 0);
  EXPECT_EQ(zero.hour + zero.minute + zero.second + zero.subsecond, 0);
  CalendarTime last = FromDosTime(0xFF9FBF7Du);
  EXPECT_EQ(last.year, 2107);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.hour, 23);
  EXPECT_EQ(last.minute, 59);
  EXPECT_EQ(last.second, 58);
}

TEST(CalendarTimes, FileTimesRoundTripTo100Nanoseconds) {
  const FileTimeUtc samples[] = {
      125911584000000000ull + 1234567,  // 2000-01-01 plus a fraction
      132384708001234567ull,            // 2020-07-01, summer time where there is any
      132537600009999999ull,            // 2020-12-25, a fraction just below the second
      116444736000000000ull,            // 1970-01-01
      150000000000000001ull,            // 2076
      94354848000000000ull,             // 1900-01-01
  };
  for (FileTimeUtc t : samples) {
    CalendarTime local = FromFileTime(t);
    EXPECT_NE(local.year, 0);
    EXPECT_EQ(local.subsecond, static_cast<int32_t>(t % 10000000));
    EXPECT_EQ(ToFileTime(local), t) << t;
  }
}

TEST(CalendarTimes, ImpossibleDatesGiveZero) {
  EXPECT_EQ(ToFileTime(FromDosTime(0)), 0u);  // month and day 0
  CalendarTime feb30 = FromDosTime(0);
  feb30.year = 2021;
  feb30.month = 2;
  feb30.day = 30;
  EXPECT_EQ(ToFileTime(feb30), 0u);
}

TEST(FolderCreation, ResultsOfCreateFolder) {
  ScratchFolder scratch;
  std::string folder = scratch.Path("new");
  EXPECT_EQ(CreateFolder(folder.c_str(), nullptr, 0), FolderCreated);
  EXPECT_TRUE(IsFolderAttr(ReadAttributes(folder.c_str(), nullptr)));
  EXPECT_EQ(CreateFolder(folder.c_str(), nullptr, 0), FolderFailed);
  EXPECT_EQ(CreateFolder(scratch.Path("missing\\child").c_str(), nullptr, 0), FolderNoParent);
  ASSERT_TRUE(WriteTestFile(scratch.Path("file").c_str(), nullptr, "x"));
  EXPECT_EQ(CreateFolder(scratch.Path("file").c_str(), nullptr, 0), FolderFailed);
  std::u16string wide = Widen(scratch.Path("")) + u"\\\u00FC\u65E5";
  EXPECT_EQ(CreateFolder(nullptr, W(wide), 0), FolderCreated);
  EXPECT_TRUE(PathExists(nullptr, W(wide)));
}

TEST(FolderCreation, ChainCreatesEveryFolderOnThePath) {
  ScratchFolder scratch;
  CreateFolderChain(scratch.Path("a\\b\\c").c_str(), nullptr, true);
  EXPECT_TRUE(PathExists(scratch.Path("a\\b").c_str(), nullptr));
  EXPECT_FALSE(PathExists(scratch.Path("a\\b\\c").c_str(), nullptr));
  CreateFolderChain(scratch.Path("a\\b\\c").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolderAttr(ReadAttributes(scratch.Path("a\\b\\c").c_str(), nullptr)));
  CreateFolderChain(scratch.Path("x\\y\\").c_str(), nullptr, false);
  EXPECT_TRUE(PathExists(scratch.Path("x\\y").c_str(), nullptr));
  // Slashes are no separators here: 'p/q' is created as one name where '/' is
  // a separator to the system, so only the backslash path is checked.
  std::u16string wide = Widen(scratch.Path("")) + u"\\\u00E9t\u00E9\\\u65E5\u672C\\f.txt";
  CreateFolderChain(nullptr, W(wide), true);
  std::u16string folder = Widen(scratch.Path("")) + u"\\\u00E9t\u00E9\\\u65E5\u672C";
  EXPECT_TRUE(IsFolderAttr(ReadAttributes(nullptr, W(folder))));
}

TEST(FolderScan, WildcardScanSkipsDotEntries) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteTestFile(scratch.Path("a.txt").c_str(), nullptr, "12345"));
  ASSERT_TRUE(WriteTestFile(scratch.Path("b.TXT").c_str(), nullptr, ""));
  ASSERT_TRUE(WriteTestFile(scratch.Path("c.doc").c_str(), nullptr, ""));
  CreateFolder(scratch.Path("s.txt").c_str(), nullptr, 0);
  std::u16string unicodeName = Widen(scratch.Path("")) + u"\\\u00FC\u65E5.txt";
  ASSERT_TRUE(WriteTestFile(nullptr, unicodeName.c_str(), "u"));

  EntryScan scan;
  scan.SetPattern(scratch.Path("*.txt").c_str());
  std::set<std::string> names;
  FoundEntry found;
  while (scan.NextEntry(found)) {
    std::string path = found.narrowPath;
    ASSERT_EQ(path.rfind(scratch.Path("") + "\\", 0), 0u) << path;
    std::string name = LastNamePart(found.narrowPath);
    names.insert(name);
    if (name == "a.txt") {
      EXPECT_EQ(found.size, 5u);
      EXPECT_FALSE(found.isFolder);
      EXPECT_EQ(found.widePath[0], 0);  // plain ASCII: callers use the narrow form
      EXPECT_NE(found.modified.year, 0);
      EXPECT_EQ(ToFileTime(found.modified), found.rawModified);
    }
    if (name == "s.txt") {
      EXPECT_TRUE(found.isFolder);
    }
    if (name == "\xFC?.txt") {
      EXPECT_EQ(Units(found.widePath), unicodeName);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.TXT", "s.txt", "\xFC?.txt"}));

  // A new pattern starts a new scan, with its own wide form.
  scan.SetPattern(scratch.Path("*").c_str());
  int all = 0;
  while (scan.NextEntry(found)) {
    EXPECT_STRNE(LastNamePart(found.narrowPath), ".");
    EXPECT_STRNE(LastNamePart(found.narrowPath), "..");
    all++;
  }
  EXPECT_EQ(all, 5);
  scan.SetPattern(scratch.Path("*.none").c_str());
  EXPECT_FALSE(scan.NextEntry(found));
  scan.SetPattern("");
  EXPECT_FALSE(scan.NextEntry(found));
}

TEST(FolderScan, LookUpEntry) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteTestFile(scratch.Path("f.bin").c_str(), nullptr, "abc"));
  FoundEntry found;
  ASSERT_TRUE(LookUpEntry(scratch.Path("f.bin").c_str(), nullptr, found));
  EXPECT_EQ(found.size, 3u);
  EXPECT_STREQ(found.narrowPath, scratch.Path("f.bin").c_str());
  EXPECT_TRUE(LookUpEntry(scratch.Path("").c_str(), nullptr, found));
  EXPECT_TRUE(found.isFolder);
  EXPECT_FALSE(LookUpEntry(scratch.Path("missing").c_str(), nullptr, found));
  EXPECT_FALSE(LookUpEntry(scratch.Path("f.*").c_str(), nullptr, found));  // wildcards: not even tried
  // Windows (and Wine) may report an 8.3 alias for long names; on volumes
  // without aliases and natively it is empty. Either way it is at most 8.3.
  ASSERT_TRUE(WriteTestFile(scratch.Path("This is a long file name.text").c_str(), nullptr, ""));
  ASSERT_TRUE(LookUpEntry(scratch.Path("This is a long file name.text").c_str(), nullptr, found));
  EXPECT_LE(strlen(found.shortName), 12u);
}

TEST(FolderTimes, AppliedAndAttributesKept) {
  ScratchFolder scratch;
  std::string folder = scratch.Path("timed");
  CreateFolder(folder.c_str(), nullptr, 0);
  // Wine ignores read-only on folders and the native backend leaves folder
  // modes alone (Windows does not stop writes into a read-only folder either),
  // so this shows that the times land and the attributes stay as they were;
  // the clearing and restoring of read-only is seen on Windows only.
  WriteAttributes(folder.c_str(), nullptr, AttrReadOnly);
  uint32_t before = ReadAttributes(folder.c_str(), nullptr);
  CalendarTime modified = FromDosTime((41u << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (9u << 5) | 13u);
  modified.subsecond = 2653589;
  ApplyFolderTimes(folder.c_str(), &modified, nullptr, nullptr);
  FoundEntry found;
  ASSERT_TRUE(LookUpEntry(folder.c_str(), nullptr, found));
  EXPECT_EQ(found.rawModified, ToFileTime(modified));
  EXPECT_EQ(found.modified.year, 2021);
  EXPECT_EQ(found.modified.subsecond, 2653589);
  EXPECT_EQ(ReadAttributes(folder.c_str(), nullptr), before);
  CalendarTime unset;
  ApplyFolderTimes(folder.c_str(), &unset, nullptr, nullptr);  // year 0: left alone
  ASSERT_TRUE(LookUpEntry(folder.c_str(), nullptr, found));
  EXPECT_EQ(found.rawModified, ToFileTime(modified));
}

TEST(FileAttributes, ReadOnlyAndErase) {
  ScratchFolder scratch;
  std::string file = scratch.Path("ro.txt");
  ASSERT_TRUE(WriteTestFile(file.c_str(), nullptr, "x"));
  EXPECT_FALSE(IsFolderAttr(ReadAttributes(file.c_str(), nullptr)));
  EXPECT_TRUE(WriteAttributes(file.c_str(), nullptr, AttrReadOnly));
  EXPECT_NE(ReadAttributes(file.c_str(), nullptr) & AttrReadOnly, 0u);
  // Refused on Windows, under Wine even as root, and by the native backend.
  EXPECT_FALSE(EraseFile(file.c_str(), nullptr));
  EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr) & AttrReadOnly, 0u);
  EXPECT_TRUE(EraseFile(file.c_str(), nullptr));
  EXPECT_FALSE(PathExists(file.c_str(), nullptr));
  EXPECT_FALSE(EraseFile(file.c_str(), nullptr));
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr), InvalidAttributes);
  EXPECT_FALSE(IsFolderAttr(InvalidAttributes));
}

TEST(AbsolutePaths, RelativeNamesGainTheCurrentFolder) {
  char full[NameCapacity];
  AbsolutePath("x.txt", full);
  std::string path = full;
  ASSERT_GT(path.size(), 6u);
  EXPECT_EQ(path.substr(path.size() - 6), "\\x.txt");
  char folder[NameCapacity];
  RootOf(full, folder);
  EXPECT_TRUE(folder[0] != 0 || full[0] == '\\') << full;  // a drive root, or rooted natively
  char dotted[NameCapacity] = "sub\\..\\.\\x.txt";
  AbsolutePath(dotted, dotted);  // in place
  EXPECT_STREQ(dotted, full);
  char parent[NameCapacity];
  AbsolutePath("..", parent);
  char expected[NameCapacity];
  strcpy(expected, full);
  CutLastPart(expected);
  CutLastPart(expected);
  EXPECT_EQ(SameNameIgnoringCase(parent, expected), 0) << parent << " vs " << expected;
}
