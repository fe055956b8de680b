// Archives whose files are compressed by the archive builder, extracted by the
// extraction driver through the LZ decoder: plain and solid, and a damaged
// stream that must show as a checksum failure.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "extract/extraction.h"
#include "platform/errors.h"
#include "sfx/sfx_state.h"
#include "support/scratch_dir.h"
#include "writer/archive_builder.h"

namespace {

std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* words[] = {"setup ", "files ", "window ", "the ", "install ", "folder ", "a ", "\r\n"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) & 7];
  }
  text.resize(size);
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct File {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> BuildArchive(const std::vector<File>& files, bool solid) {
  std::vector<uint8_t> image(2000, 0x90);  // stands for the program in front of the archive
  bexpack::ArchiveOptions options;
  options.solid = solid;
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* data, size_t size) {
    image.insert(image.end(), data, data + size);
    return true;
  });
  EXPECT_TRUE(builder.Begin({}, false));
  for (const File& f : files) {
    bexpack::EntryInfo info;
    info.name = std::u16string(f.name.begin(), f.name.end());
    EXPECT_TRUE(builder.AddFile(info, f.data.data(), f.data.size()));
  }
  EXPECT_TRUE(builder.Finish());
  return image;
}

std::vector<File> SomeFiles() {
  std::vector<uint8_t> big = Text(600000, 1);
  std::vector<File> files = {{"readme.txt", Text(5000, 2)}, {"empty.txt", {}}, {"one.bin", {0x42}},
                             {"big.txt", big}, {"again.txt", big}};
  return files;
}

TEST(CompressedExtraction, PlainAndSolidArchives) {
  for (bool solid : {false, true}) {
    ScratchDir dir;
    ResetRunState();
    std::vector<File> files = SomeFiles();
    RunExtraction(dir.PutArchive(BuildArchive(files, solid)).c_str());
    EXPECT_EQ(exitStatus.current, ExitOk) << "solid " << solid;
    EXPECT_EQ(sfxState.errorLineCount, 0) << "solid " << solid;
    for (const File& f : files)
      EXPECT_EQ(dir.Read(f.name), std::string(f.data.begin(), f.data.end())) << f.name << " solid " << solid;
  }
}

TEST(CompressedExtraction, DamagedStreamIsAChecksumFailure) {
  ScratchDir dir;
  ResetRunState();
  std::vector<File> files = {{"big.txt", Text(300000, 4)}};
  std::vector<uint8_t> image = BuildArchive(files, false);
  image[image.size() - 5000] ^= 0x10;  // inside the packed data, well before the end block
  RunExtraction(dir.PutArchive(image).c_str());
  EXPECT_EQ(exitStatus.current, ExitCrcFailed);
  EXPECT_EQ(sfxState.errorLineCount, 1);
  EXPECT_FALSE(dir.Exists("big.txt"));
}

}  // namespace
