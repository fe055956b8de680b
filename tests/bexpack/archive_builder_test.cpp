// Archives from the builder read back by the module's header reader: flags,
// names, times, attributes, sizes and CRCs, the comment, and the packed data
// of every entry decoded in order by one LZ decoder, as extraction does.
#include <gtest/gtest.h>

#include <math.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "platform/crc32.h"
#include "support/scratch_dir.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_stream.h"
#include "writer/lz_encoder.h"
#include "writer/archive_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SourceFile {
  std::u16string name;
  Bytes data;
  bool folder = false;
  bool readOnly = false;
};

bexpack::LocalTime TimeOf(int second, uint32_t subsecond) {
  bexpack::LocalTime t;
  t.year = 2024, t.month = 2, t.day = 29, t.hour = 13, t.minute = 7, t.second = second, t.subsecond = subsecond;
  return t;
}

Bytes Build(const bexpack::ArchiveOptions& options, const std::vector<SourceFile>& files, const Bytes& script,
            bool utf16 = false) {
  Bytes image;
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* d, size_t n) {
    image.insert(image.end(), d, d + n);
    return true;
  });
  EXPECT_TRUE(builder.Begin(script, utf16));
  int second = 0;
  for (const SourceFile& f : files) {
    bexpack::EntryInfo info;
    info.name = f.name;
    info.folder = f.folder;
    info.readOnly = f.readOnly;
    info.modified = TimeOf(second, second * 1234567u % 10000000u);
    second = (second + 7) % 60;
    EXPECT_TRUE(f.folder ? builder.AddFolder(info) : builder.AddFile(info, f.data.data(), f.data.size()));
  }
  EXPECT_TRUE(builder.Finish());
  return image;
}

std::vector<SourceFile> SampleFiles() {
  std::mt19937 rng(3);
  Bytes random(40000);
  for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i % 97) + " of the installer payload\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return {
      {u"app", {}, true, false},
      {u"app\\readme.txt", text, false, true},
      {u"app\\empty.dat", {}, false, false},
      {u"app\\noise.bin", random, false, false},
      {u"app\\copy.txt", text, false, false},
  };
}

// The fields of a file header the tests look at (EntryRecord itself is not copyable).
struct Seen {
  std::string entryName;
  uint16_t blockFlags;
  uint8_t creatorSystem, packMethod, neededVersion;
  uint32_t hostAttributes, dataCrc32;
  CalendarTime modifiedAt;
  int64_t unpackedTotal;
};

struct ReadBack {
  bool solidArchive = false;
  std::vector<Seen> entries;
  std::vector<Bytes> data;  // decoded or stored bytes, per entry
  std::vector<bool> ppm;    // the entry's data ends in a PPM block
};

// Walks the archive with the module's reader, feeding each entry's packed
// bytes to one decoder in order.
ReadBack ReadArchive(const Bytes& image) {
  ReadBack out;
  ScratchDir scratch;
  const std::string path = scratch.PutArchive(image);
  ArchiveReader archive;
  EXPECT_TRUE(archive.OpenAndVerify(path.c_str(), nullptr));
  out.solidArchive = archive.solidArchive;
  ChunkedPort port{Bytes()};
  LzDecoder decoder(&port);
  while (archive.FetchHeader() > 0 && archive.lastKind != BlockEnd) {
    if (archive.lastKind == BlockFile) {
      EXPECT_EQ(archive.lastHeaderCheck, archive.entryRecord.blockCrc16);
      const EntryRecord& e = archive.entryRecord;
      Bytes packed(static_cast<size_t>(e.packedTotal));
      archive.MoveToChecked(archive.nextBlockStart - e.packedTotal, OsFromBegin);
      if (!packed.empty()) archive.ReadChecked(packed.data(), static_cast<uint32_t>(packed.size()));
      Bytes data = packed;
      bool ppm = false;
      if (e.packMethod != MethodStored && !archive.EntryIsFolder()) {
        port.Feed(packed);
        port.output.clear();
        decoder.expectedSize = e.unpackedTotal;
        decoder.Decode(e.neededVersion, (e.blockFlags & EntrySolid) != 0);
        data = port.output;
        ppm = decoder.InPpmBlock();
      }
      out.ppm.push_back(ppm);
      out.entries.push_back({e.entryName, e.blockFlags, e.creatorSystem, e.packMethod, e.neededVersion,
                             e.hostAttributes, e.dataCrc32, e.modifiedAt, e.unpackedTotal});
      out.data.push_back(data);
    }
    archive.SkipToNextBlock();
  }
  archive.CloseFile();
  return out;
}

TEST(ArchiveBuilder, EntriesReadBackWithEveryField) {
  const std::vector<SourceFile> files = SampleFiles();
  // The top level re-parses every entry, so its solid run also checks that
  // each entry leaves the state of the parse it kept.
  for (int level : {0, 3, bexpack::kMaxLevel}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
      bexpack::ArchiveOptions options;
      options.level = level;
      options.solid = solid;
      ReadBack r = ReadArchive(Build(options, files, {}));
      EXPECT_EQ(solid, r.solidArchive);
      ASSERT_EQ(files.size(), r.entries.size());
      bool seenCompressed = false;
      for (size_t i = 0; i < files.size(); ++i) {
        const Seen& e = r.entries[i];
        SCOPED_TRACE(e.entryName);
        std::string expectedName(files[i].name.begin(), files[i].name.end());
        EXPECT_EQ(expectedName, e.entryName);
        EXPECT_EQ(0, e.blockFlags & EntryUnicodeName);
        EXPECT_EQ(HostWin32, e.creatorSystem);
        // Times: whole seconds (odd ones too) and the sub-second remainder.
        const bexpack::LocalTime t = TimeOf(static_cast<int>(i * 7 % 60), static_cast<uint32_t>(i * 7 % 60) * 1234567u % 10000000u);
        EXPECT_EQ(t.year, e.modifiedAt.year);
        EXPECT_EQ(t.minute, e.modifiedAt.minute);
        EXPECT_EQ(t.second, e.modifiedAt.second);
        EXPECT_EQ(static_cast<int32_t>(t.subsecond), e.modifiedAt.subsecond);
        if (files[i].folder) {
          EXPECT_EQ(EntryDirectory, e.blockFlags & EntryDictionaryMask);
          EXPECT_EQ(HostAttrDirectory, e.hostAttributes);
          continue;
        }
        EXPECT_EQ(HostAttrArchive | (files[i].readOnly ? 1u : 0u), e.hostAttributes);
        EXPECT_EQ(static_cast<int64_t>(files[i].data.size()), e.unpackedTotal);
        EXPECT_EQ(Crc32Of(files[i].data.data(), files[i].data.size()), e.dataCrc32);
        EXPECT_TRUE(r.data[i] == files[i].data);
        const bool stored = e.packMethod == MethodStored;
        // Stored: level 0, empty files, and incompressible data outside a solid stream.
        const bool expectStored = level == 0 || files[i].data.empty() || (!solid && i == 3);
        EXPECT_EQ(expectStored, stored);
        if (!stored) {
          // Levels above "best" write the same format and are named best.
          EXPECT_EQ(std::min(MethodStored + level, +MethodBest), e.packMethod);
          EXPECT_EQ(VersionLz29, e.neededVersion);
          EXPECT_EQ(seenCompressed && solid, (e.blockFlags & EntrySolid) != 0);
          seenCompressed = true;
        }
      }
    }
  }
}

// The best level keeps PPM where it is smaller (prose) and LZ where that is
// (a block that repeats), file by file, also inside one solid stream: there
// the window is shared, LZ matches reach into PPM files and the model goes
// on across LZ files. Every entry decodes either way.
TEST(ArchiveBuilder, BestLevelTriesPpmPerFile) {
  static const char* const words[] = {"the ", "installer ", "copies ", "files ", "into ", "a ", "folder ",
                                      "and ", "then ", "runs ", "setup ", "when ", "asked.\n"};
  std::mt19937 rng(5);
  auto prose = [&rng](size_t size) {
    Bytes text;
    while (text.size() < size) {
      const char* w = words[rng() % 13];
      text.insert(text.end(), w, w + strlen(w));
    }
    return text;
  };
  auto repeats = [&rng](size_t size) {
    Bytes block(3000), out;
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    while (out.size() < size) {
      out.insert(out.end(), block.begin(), block.end());
      block[rng() % block.size()]++;
    }
    return out;
  };
  const Bytes readme = prose(60000);
  Bytes copied = repeats(40000);  // ends with a copy of the readme: a match back into a PPM file
  copied.insert(copied.end(), readme.begin(), readme.begin() + 20000);
  const std::vector<SourceFile> files = {{u"readme.txt", readme, false, false},
                                         {u"table.bin", copied, false, false},
                                         {u"notes.txt", prose(30000), false, false},
                                         {u"more.txt", prose(30000), false, false},
                                         {u"data.bin", repeats(30000), false, false},
                                         {u"last.txt", prose(20000), false, false}};
  const std::vector<bool> ppm = {true, false, true, true, false, true};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    bexpack::ArchiveOptions options;
    options.level = bexpack::kMaxLevel;
    options.solid = solid;
    options.ppmOrder = 4;
    options.ppmMemoryMb = 1;
    ReadBack r = ReadArchive(Build(options, files, {}));
    ASSERT_EQ(files.size(), r.entries.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(r.data[i] == files[i].data) << i;
      // Only in the solid stream can LZ copy the readme's text.
      if (solid || i != 1) {
        EXPECT_EQ(ppm[i], r.ppm[i]) << i;
      }
    }
  }
  // Below the best level PPM is tried only when asked.
  bexpack::ArchiveOptions options;
  options.level = 1;
  EXPECT_FALSE(ReadArchive(Build(options, files, {})).ppm[0]);
  options.tryPpm = true;
  EXPECT_TRUE(ReadArchive(Build(options, files, {})).ppm[0]);
}

TEST(ArchiveBuilder, CommentIsStoredOrCompressedAndReadAsScript) {
  std::string longScript;
  for (int i = 0; i < 200; ++i) longScript += "Text=\"Line " + std::to_string(i % 10) + " of the licence\"\n";
  const std::string shortScript = "Path=%ProgramFiles%\\Demo\nSilent=1\n";
  for (const std::string& script : {shortScript, longScript}) {
    bexpack::ArchiveOptions options;
    options.level = 5;
    Bytes image = Build(options, {}, Bytes(script.begin(), script.end()));
    // The comment sub-block follows marker and main header.
    const size_t at = MarkerSize + MainHeaderSize;
    ASSERT_GT(image.size(), at + 32);
    const bool compressed = image[at + 25] != MethodStored;
    EXPECT_EQ(script.size() > 100, compressed);
    ScratchDir scratch;
    const std::string path = scratch.PutArchive(image);
    ArchiveReader archive;
    ASSERT_TRUE(archive.OpenAndVerify(path.c_str(), nullptr));
    ASSERT_TRUE(archive.commentPresent);
    ASSERT_GT(archive.FindServiceBlock(ServiceComment), 0);
    const EntryRecord& e = archive.serviceRecord;
    EXPECT_EQ(0u, e.hostAttributes & ServiceUtf16Text);
    Bytes packed(e.packedLow);
    archive.MoveToChecked(archive.nextBlockStart - e.packedTotal, OsFromBegin);
    archive.ReadChecked(packed.data(), e.packedLow);
    Bytes text = packed;
    if (compressed) {
      ChunkedPort port(packed);
      LzDecoder decoder(&port);
      decoder.expectedSize = e.unpackedLow;
      decoder.Decode(e.neededVersion, false);
      text = port.output;
    }
    EXPECT_EQ(script, std::string(text.begin(), text.end()));
    EXPECT_EQ(Crc32Of(text.data(), text.size()), e.dataCrc32);
    archive.CloseFile();
  }
}

TEST(ArchiveBuilder, ScriptTextEncodings) {
  struct Case {
    const char* name;
    Bytes raw;
    bool utf16;
    Bytes stored;
  };
  const Case cases[] = {
      {"plain ASCII stays", {'a', '=', '1'}, false, {'a', '=', '1'}},
      {"ASCII after a UTF-8 mark loses the mark", {0xEF, 0xBB, 0xBF, 'a'}, false, {'a'}},
      {"UTF-8 with accents becomes UTF-16", {'T', 0xC3, 0xA9}, true, {'T', 0, 0xE9, 0}},
      {"UTF-16 with its mark is kept without it", {0xFF, 0xFE, 'x', 0, 0x3A, 0x04}, true, {'x', 0, 0x3A, 0x04}},
      {"other 8-bit text is taken as ANSI", {'c', 0xE9, 'z'}, false, {'c', 0xE9, 'z'}},
  };
  for (const Case& c : cases) {
    bool utf16 = !c.utf16;
    EXPECT_TRUE(c.stored == bexpack::PrepareScript(c.raw, &utf16)) << c.name;
    EXPECT_EQ(c.utf16, utf16) << c.name;
  }
}

TEST(ArchiveBuilder, NonAsciiNamesCarryTheirUnicodeForm) {
  bexpack::NameField ascii = bexpack::MakeNameField(u"dir\\file.txt");
  EXPECT_EQ("dir\\file.txt", ascii.oem);
  EXPECT_TRUE(ascii.wide.empty());
  for (const std::u16string& name : {std::u16string(u"Gr\u00FC\u00DFe.txt"), std::u16string(u"\u041F\u0440\u0438\u0432\u0435\u0442\\readme-for-the-installer-folder.txt")}) {
    bexpack::NameField f = bexpack::MakeNameField(name);
    EXPECT_EQ(name, f.wide);
    EXPECT_EQ(name.size(), f.oem.size());  // one byte per unit keeps the compact runs aligned
    EXPECT_EQ(std::string::npos, f.oem.find('\0'));
  }
}

// Tables of numbers at the best level: PPM with the numbers sent as changes,
// the filter program defined once per stream (after a sound file's filter
// in the solid one) and run by the decoder.
TEST(ArchiveBuilder, BestLevelSendsNumberTablesAsChanges) {
  auto table = [](uint32_t lines, uint32_t first) {
    std::string text = "# codes\n";
    static const char* const names[] = {"LETTER", "DIGIT", "SIGN", "MARK", "SYMBOL"};
    for (uint32_t i = 0; i < lines; i++) {
      char line[96];
      snprintf(line, sizeof line, "%05X ; [.%04X.0020.%04X] # %s %u\n", first + i, 0x2000 + i / 3, 2 + i % 5,
               names[(i * 7) % 5], i % 77);
      text += line;
    }
    return Bytes(text.begin(), text.end());
  };
  Bytes wave(44 + 40000 * 4);
  memcpy(wave.data(), "RIFF", 4);
  memcpy(wave.data() + 8, "WAVEfmt ", 8);
  const uint8_t format[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
  memcpy(wave.data() + 16, format, sizeof format);
  memcpy(wave.data() + 36, "data", 4);
  for (uint32_t i = 0; i < 40000 * 2; i++) {
    const int16_t v = static_cast<int16_t>(8000 * sin(i * (i % 2 ? 0.013 : 0.021)));
    wave[44 + 2 * i] = static_cast<uint8_t>(v), wave[45 + 2 * i] = static_cast<uint8_t>(v >> 8);
  }
  const std::vector<SourceFile> files = {{u"sound.wav", wave, false, false},
                                         {u"codes.txt", table(4000, 0x10000), false, false},
                                         {u"more.txt", table(1500, 0x20000), false, false}};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    bexpack::ArchiveOptions options;
    options.level = bexpack::kMaxLevel;
    options.solid = solid;
    options.ppmOrder = 6;
    options.ppmMemoryMb = 16;
    const Bytes image = Build(options, files, {});
    ReadBack r = ReadArchive(image);
    ASSERT_EQ(files.size(), r.entries.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(r.data[i] == files[i].data) << i;
    EXPECT_TRUE(r.ppm[1] && r.ppm[2]);
  }
  // The tables alone: coded, they take a fraction of their plain size.
  const std::vector<SourceFile> tables(files.begin() + 1, files.end());
  bexpack::ArchiveOptions options;
  options.level = bexpack::kMaxLevel;
  options.ppmOrder = 6;
  options.ppmMemoryMb = 16;
  const size_t coded = Build(options, tables, {}).size();
  options.filters = false;
  EXPECT_LT(coded * 3, Build(options, tables, {}).size());
}

}  // namespace
