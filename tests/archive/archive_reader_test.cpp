// The header reader over images built with the block writer: where the
// marker may be, what every field and flag reads as, the CRC rules, and the
// damaged and truncated headers that must end a walk cleanly.
#include <gtest/gtest.h>
#include <cstring>
#include "archive/archive_reader.h"
#include "platform/errors.h"
#include "sfx/sfx_state.h"
#include "support/scratch_dir.h"
#include "writer/block_writer.h"

using namespace bexwriter;

namespace {
// Builds an image with programBytes filler bytes before the marker, so the marker starts at offset
// programBytes and the main header follows it directly. Callers append further blocks to the
// returned writer.
BlockWriter Archive(size_t programBytes = 0, uint16_t mainFlags = 0) {
  BlockWriter w;
  w.Append(Bytes(programBytes, 'P'));
  w.Marker();
  w.MainHeader(mainFlags);
  return w;
}

// The directory is declared before the reader, so the reader is destroyed first, before the
// scratch directory that holds its file. The locate result is stored rather than asserted, so
// tests can expect a failure.
struct Opened {
  ScratchDir dir;
  ArchiveReader archive;
  bool located = false;
  explicit Opened(const Bytes& image, bool acceptDamagedMain = true) {
    std::string name = dir.PutArchive(image);
    EXPECT_TRUE(archive.OpenExisting(name.c_str(), nullptr));
    located = archive.LocateAndCheck(acceptDamagedMain);
  }
};
}  // namespace

TEST(ArchiveReader, MarkerPositions) {
  struct Case {
    size_t prefix;
    bool found;
  } cases[] = {{0, true}, {3, false}, {7, true}, {100 * 1024, true}, {524272, true}, {524273, false}};
  for (const Case& c : cases) {
    BlockWriter w = Archive(c.prefix);
    w.StoredFile("a.txt", BytesOf("a"));
    w.EndOfArchive();
    Opened o(w.bytes());
    EXPECT_EQ(o.located, c.found) << "marker at " << c.prefix;
    if (c.found) {
      // payloadOffset is where the marker begins, which equals the length of the filler prefix.
      EXPECT_EQ(o.archive.payloadOffset, c.prefix);
    }
  }
}

TEST(ArchiveReader, DamagedMainHeaderRefusedForTheCommentAcceptedForExtraction) {
  BlockWriter w = Archive(10);
  // Flips bits in the first byte after the marker, inside the main header, so that header no
  // longer passes its check.
  w.bytes()[10 + MarkerSize] ^= 0x55;
  w.EndOfArchive();
  for (bool accept : {false, true}) {
    Opened o(w.bytes(), accept);
    EXPECT_EQ(o.located, accept);
    // The damage is reported as exactly one error line, whether the reader refuses the header or
    // accepts it.
    EXPECT_EQ(sfxState.errorLineCount, 1);
  }
}

TEST(ArchiveReader, FileHeaderFieldsAndFlags) {
  EntryHeader e = StoredFileHeader("dir/sub\\file.txt", BytesOf("abc"), DosTime(2020, 2, 3, 4, 5, 6));
  e.creatorSystem = HostWin32;
  e.hostAttributes = 0x21;
  e.hasSalt = true;
  e.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  e.forceHighSizes = true;
  // The header's DOS time ends at second 6. This entry adds one second and a three-byte remainder,
  // so the modified time reads back as second 7 with subsecond 0x123456.
  e.times[0] = {true, 0, true, 3, 0x123456};              // +1 s, three-byte remainder
  e.times[1] = {true, DosTime(2001, 1, 1, 0, 0, 0), false, 1, 0xAB0000};  // top byte only
  // times[2] is left unset, so the accessed time reads back with year 0.
  e.times[3] = {true, DosTime(1999, 9, 9, 9, 9, 8), false, 0, 0};
  e.oldComment = BytesOf("old comment, outside the check");
  BlockWriter w = Archive();
  w.Entry(e, BytesOf("abc"));
  w.EndOfArchive();
  Opened o(w.bytes());
  ASSERT_TRUE(o.located);
  ASSERT_GT(o.archive.FetchHeader(), 0);
  const EntryRecord& r = o.archive.entryRecord;
  EXPECT_EQ(o.archive.lastKind, BlockFile);
  // The forward slash in the stored name comes back as a backslash.
  EXPECT_STREQ(r.entryName, "dir\\sub\\file.txt");
  EXPECT_EQ(r.packedTotal, 3);
  EXPECT_EQ(r.unpackedTotal, 3);
  EXPECT_EQ(r.hostAttributes, 0x21u);
  EXPECT_EQ(r.entrySalt[7], 8);
  EXPECT_EQ(r.modifiedAt.year, 2020);
  EXPECT_EQ(r.modifiedAt.second, 7);
  EXPECT_EQ(r.modifiedAt.subsecond, 0x123456);
  EXPECT_EQ(r.createdAt.year, 2001);
  EXPECT_EQ(r.createdAt.subsecond, 0xAB0000);
  EXPECT_EQ(r.accessedAt.year, 0);
  EXPECT_EQ(r.archivedAt.year, 1999);
  // The partial check passes, so nothing is reported.
  EXPECT_EQ(sfxState.errorLineCount, 0);
  EXPECT_EQ(exitStatus.current, ExitOk);
  // After FetchHeader the reader stands at the start of the entry's data, packedTotal bytes before
  // the next block.
  EXPECT_EQ(o.archive.nextBlockStart - r.packedTotal, o.archive.CurrentPosition());
}

TEST(ArchiveReader, SizeRules) {
  EntryHeader unknown = StoredFileHeader("u", {});
  unknown.unknownSize = true;
  EntryHeader big = StoredFileHeader("b", {});
  big.unpackedSize = 0x123456789ull;
  BlockWriter w = Archive();
  w.Entry(unknown, {});
  w.Entry(big, {});
  w.EndOfArchive();
  Opened o(w.bytes());
  ASSERT_GT(o.archive.FetchHeader(), 0);
  EXPECT_EQ(o.archive.entryRecord.unpackedLow, 0u);
  // An unknown size reads as low 0 and high 0x7FFFFFFF, not as a real 64-bit value.
  EXPECT_EQ(o.archive.entryRecord.unpackedHigh, 0x7FFFFFFFu);
  o.archive.SkipToNextBlock();
  ASSERT_GT(o.archive.FetchHeader(), 0);
  // The size 0x123456789 needs the high part, and unpackedTotal joins it with the low part.
  EXPECT_EQ(o.archive.entryRecord.unpackedTotal, 0x123456789ll);
}

TEST(ArchiveReader, LongNamesAreCut) {
  for (size_t length : {1023u, 1024u, 4095u, 5000u}) {
    BlockWriter w = Archive();
    // The next header is still found after a cut name, so skipping follows the header's own size,
    // not the name's length.
    w.StoredFile(std::string(length, 'n'), {});
    w.StoredFile("next", {});
    Opened o(w.bytes());
    ASSERT_GT(o.archive.FetchHeader(), 0) << length;
    EXPECT_EQ(strlen(o.archive.entryRecord.entryName), std::min<size_t>(length, 1023));
    o.archive.SkipToNextBlock();
    ASSERT_GT(o.archive.FetchHeader(), 0) << length;
    EXPECT_STREQ(o.archive.entryRecord.entryName, "next");
  }
}

TEST(ArchiveReader, NameFieldLongerThanTheHeaderIsReadSafely) {
  EntryHeader e = StoredFileHeader("short", {});
  // Even with a name length of 60000, FetchHeader keeps the name inside the header. The Unicode
  // flag then yields an empty wide name.
  e.nameBytesOverride = 60000;   // far beyond the header and the file
  e.flags |= EntryUnicodeName;
  BlockWriter w = Archive();
  w.Entry(e, {});
  Opened o(w.bytes());
  EXPECT_GT(o.archive.FetchHeader(), 0);
  EXPECT_STREQ(o.archive.entryRecord.entryName, "short");
  EXPECT_EQ(o.archive.entryRecord.entryNameWide[0], 0);
  o.archive.SkipToNextBlock();
  // No block follows, so the walk ends here.
  EXPECT_EQ(o.archive.FetchHeader(), 0);
}

TEST(ArchiveReader, UnicodeNamesInBothLayouts) {
  for (NameLayout layout : {NameLayout::Utf8, NameLayout::Compact}) {
    EntryHeader e = StoredFileHeader("Gr??e.txt", {});
    e.wideName = u"Gr\u00FC\u00DFe/\u65E5\u672C.txt";
    e.layout = layout;
    BlockWriter w = Archive();
    w.Entry(e, {});
    Opened o(w.bytes());
    ASSERT_GT(o.archive.FetchHeader(), 0);
    std::u16string wide(reinterpret_cast<const char16_t*>(o.archive.entryRecord.entryNameWide));
    // In both layouts the '/' separator comes back as a backslash.
    EXPECT_EQ(wide, u"Gr\u00FC\u00DFe\\\u65E5\u672C.txt");
    EXPECT_TRUE(o.archive.entryRecord.blockFlags & EntryUnicodeName);
  }
}

TEST(ArchiveReader, DamagedBlocksEndTheWalk) {
  struct Case {
    const char* what;
    Bytes block;
    ExitCode code;
  } cases[] = {
      {"headerBytes below 7", {0, 0, BlockFile, 0, 0, 6, 0}, ExitCrcFailed},
      {"no progress", {}, ExitCrcFailed},
      {"cut inside the head", {0x12, 0x34, BlockFile}, ExitCrcFailed},
  };
  // A header whose packed size is negative enough to point back at itself.
  EntryHeader back = StoredFileHeader("back", {});
  // Read as a signed 64-bit size this is -256, so the next block start would fall back onto this
  // header. The walk must stop rather than loop.
  back.packedSize = 0xFFFFFFFFFFFFFF00ull;
  cases[1].block = EncodeEntryHeader(back);
  for (const Case& c : cases) {
    BlockWriter w = Archive();
    w.Append(c.block);
    Opened o(w.bytes());
    // Each case ends the walk with ExitCrcFailed and sets damagedHeaderSeen. This covers a header
    // length of 6, a size that points backwards, and a head cut after three bytes.
    EXPECT_EQ(o.archive.FetchHeader(), 0) << c.what;
    EXPECT_EQ(exitStatus.current, c.code) << c.what;
    EXPECT_TRUE(o.archive.damagedHeaderSeen) << c.what;
  }
}

TEST(ArchiveReader, EndOfFileAfterABlockThatClaimsMore) {
  BlockWriter w = Archive();
  EntryHeader e = StoredFileHeader("big", BytesOf("12345"));
  // The header claims 1000000 packed bytes, but only 5 follow, so skipping leads past the end of
  // the file.
  e.packedSize = 1000000;
  w.Entry(e, BytesOf("12345"));
  Opened o(w.bytes());
  ASSERT_GT(o.archive.FetchHeader(), 0);
  o.archive.SkipToNextBlock();
  EXPECT_EQ(o.archive.FetchHeader(), 0);
  // Reaching the end of the file this way counts as a warning with one error line, not as a CRC
  // failure.
  EXPECT_EQ(exitStatus.current, ExitWarning);
  EXPECT_EQ(sfxState.errorLineCount, 1);
}

TEST(ArchiveReader, CommentLookAheadStopsAtTheFirstFileHeader) {
  struct Case {
    bool before;
    bool present;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    BlockWriter w = Archive();
    w.Entry(StoredServiceHeader("ACL", BytesOf("sd")), BytesOf("sd"));
    if (c.before) w.Comment("script");
    w.StoredFile("f", {});
    if (!c.before) w.Comment("script");
    w.EndOfArchive();
    Opened o(w.bytes());
    // The comment counts as present only when it comes before the first file header. A service
    // block ahead of it does not stop the search.
    EXPECT_EQ(o.archive.commentPresent, c.present);
    // In both cases the look-ahead puts the reader back just after the main header.
    EXPECT_EQ(o.archive.CurrentPosition(), static_cast<int64_t>(MarkerSize + MainHeaderSize));
  }
}

TEST(ArchiveReader, FindBlocksAndEntryKinds) {
  BlockWriter w = Archive();
  w.RawBlock(BlockOldService, BlockHasDataSize, {}, Bytes(100, 7));
  w.Entry(StoredServiceHeader("STM", BytesOf("stream")), BytesOf("stream"));
  w.Folder("folder");
  EntryHeader label = StoredFileHeader("LABEL", {});
  label.hostAttributes = HostAttrLabel;
  w.Entry(label, {});
  EntryHeader unix = StoredFileHeader("unixdir", {});
  unix.creatorSystem = HostUnix;
  unix.flags = EntryDirectory;
  unix.hostAttributes = 040755;
  w.Entry(unix, {});
  w.EndOfArchive();
  Opened o(w.bytes());
  ArchiveReader& a = o.archive;
  // The search steps over the old-style raw block and stops at the named service block.
  EXPECT_GT(a.FindServiceBlock("STM"), 0);
  EXPECT_EQ(a.serviceRecord.serviceData.count, 0u);
  a.SkipToNextBlock();
  ASSERT_GT(a.FindBlockOfKind(BlockFile), 0);
  EXPECT_TRUE(a.EntryIsFolder());
  EXPECT_FALSE(a.EntryIsLabel());
  a.SkipToNextBlock();
  ASSERT_GT(a.FindBlockOfKind(BlockFile), 0);
  EXPECT_TRUE(a.EntryIsLabel());
  a.SkipToNextBlock();
  ASSERT_GT(a.FindBlockOfKind(BlockFile), 0);
  // HostUnix with a Unix directory mode is converted to the directory attribute.
  a.FixForeignAttributes();
  EXPECT_EQ(a.entryRecord.hostAttributes, HostAttrDirectory);
  a.SkipToNextBlock();
  // FindBlockOfKind returns 0 at the end block and leaves lastKind at BlockEnd, without an error
  // status.
  EXPECT_EQ(a.FindBlockOfKind(BlockFile), 0);  // the end of the archive stops the search
  EXPECT_EQ(a.lastKind, BlockEnd);
  EXPECT_EQ(exitStatus.current, ExitOk);
}
