// Encrypted archives from the builder, extracted by the module's driver:
// stored, compressed and solid data, both key modes, encrypted headers with
// the comment inside them, and what a wrong password leaves behind.
#include <gtest/gtest.h>
#include <string.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include "archive/comment.h"
#include "crypt/aes.h"
#include "extract/extraction.h"
#include "platform/errors.h"
#include "sfx/sfx_state.h"
#include "support/scratch_dir.h"
#include "writer/aes_encryptor.h"
#include "writer/archive_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One entry to put in the archive. The name uses a backslash as the folder separator, as the
// builder receives it, and data holds the exact bytes expected back after extraction.
struct File {
  std::string name;
  Bytes data;
};

std::vector<File> SampleFiles() {
  std::string text;
  // There are 4000 lines, and their numbers cycle through 89 values, so the text repeats and
  // compresses well. Every line carries the phrase that the test later searches the image for.
  for (int i = 0; i < 4000; i++) text += "entry " + std::to_string(i % 89) + " of a secret text\r\n";
  // The generator is seeded, so the noise is the same on every run. It also compresses poorly, and
  // its 20011 bytes are not a whole number of 16-byte blocks.
  std::mt19937 rng(7);
  Bytes noise(20011);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  // The sizes cover zero bytes, one byte, exactly one 16-byte block, and larger text and noise.
  // The first name has a folder part, which extraction has to create.
  return {{"docs\\secret.txt", Bytes(text.begin(), text.end())},
          {"empty.dat", {}},
          {"one.bin", {0x5A}},
          {"block.bin", Bytes(16, 0x11)},
          {"noise.bin", noise}};
}

// Salts from a fixed sequence, so every run writes the same bytes.
bexpack::RandomSource CountingRandom() {
  // Copies of the returned function share this counter through the pointer, so together they
  // continue one sequence instead of each starting again at 0. As a uint8_t the counter wraps
  // after 255.
  auto next = std::make_shared<uint8_t>(0);
  return [next](uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; i++) out[i] = (*next)++;
    return true;
  };
}

// Builds an archive in memory. The builder's callback appends each written chunk after 3000 filler
// bytes, so the archive proper starts at offset 3000 of the returned image.
Bytes Build(const bexpack::ArchiveOptions& options, const std::vector<File>& files, const std::string& script) {
  Bytes image(3000, 0x90);  // stands for the program in front of the archive
  bexpack::ArchiveBuilder builder(options, [&](const uint8_t* d, size_t n) {
    image.insert(image.end(), d, d + n);
    return true;
  });
  // Begin takes the script before any entry is added, and Finish is called only after the last
  // AddFile.
  EXPECT_TRUE(builder.Begin(Bytes(script.begin(), script.end()), false));
  for (const File& f : files) {
    bexpack::EntryInfo info;
    // Widens the name one char at a time, which keeps the ASCII names used here unchanged.
    info.name = std::u16string(f.name.begin(), f.name.end());
    EXPECT_TRUE(builder.AddFile(info, f.data.data(), f.data.size()));
  }
  EXPECT_TRUE(builder.Finish());
  return image;
}

// Searches the whole image, filler included, to see whether some text was left readable.
bool Contains(const Bytes& image, const std::string& text) {
  return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
}

// This 100-character password is used with key version 29 only, while the cases using version 36
// take the short password.
const std::string LongPassword = std::string(60, 'k') + std::string(40, 'z');  // keys differ by mode

}  // namespace

TEST(EncryptedArchive, EncryptorAgreesWithThePublishedVectorAndTheDecryptor) {
  // With a zero IV, CBC on a single block is just the block cipher, so the output can be compared
  // with a fixed expected ciphertext.
  Bytes key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, zero(16, 0);
  Bytes block = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  bexwriter::AesEncryptor(key.data(), zero.data()).EncryptCbc(block.data(), block.size());
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  EXPECT_EQ(memcmp(block.data(), expected, 16), 0);

  // Encrypts 37 random blocks under a random IV with the writer's encryptor, then decrypts them in
  // place with the module's decryptor. Getting the data back shows that both sides chain the
  // blocks the same way.
  std::mt19937 rng(11);
  Bytes data(16 * 37), iv(16);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (uint8_t& b : iv) b = static_cast<uint8_t>(rng());
  Bytes sealed = data;
  bexwriter::AesEncryptor(key.data(), iv.data()).EncryptCbc(sealed.data(), sealed.size());
  AesDecryptor aes;
  aes.Prepare(key.data(), iv.data());
  CbcDecryptInPlace(aes, sealed.data(), sealed.size());
  EXPECT_EQ(sealed, data);
}

TEST(EncryptedArchive, RoundTripsThroughTheModule) {
  struct Case {
    int level;
    bool solid;
    int keyVersion;
    bool encryptHeaders;
    std::string password;
  } cases[] = {
      {0, false, 29, false, LongPassword},
      {3, false, 36, false, "short one"},
      {3, true, 36, true, "short one"},
      {0, false, 29, true, LongPassword},
      {3, true, 29, false, "short one"},
  };
  // The script goes in as the archive comment. With encrypted headers, ReadScript can only return
  // it once the password is set, so this also checks header decryption.
  const std::string script = ";hidden script\r\nSilent=1\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.solid ? " solid" : "") + " key " +
                 std::to_string(c.keyVersion) + (c.encryptHeaders ? " encrypted headers" : ""));
    bexpack::ArchiveOptions options;
    options.level = c.level;
    options.solid = c.solid;
    options.keyVersion = c.keyVersion;
    options.encryptHeaders = c.encryptHeaders;
    options.password = c.password;
    options.random = CountingRandom();
    std::vector<File> files = SampleFiles();
    Bytes image = Build(options, files, script);
    // No line of the text may show in plain form. File names may be readable only when the headers
    // are not encrypted.
    EXPECT_FALSE(Contains(image, "of a secret text"));
    EXPECT_EQ(Contains(image, "secret.txt"), !c.encryptHeaders);

    ScratchDir dir;
    // The driver takes the password from the global sfxState, so it must be set before ReadScript
    // and RunExtraction run.
    strcpy(sfxState.password, c.password.c_str());
    std::string archive = dir.PutArchive(image);
    char* text = nullptr;
    int length = 0;
    ReadScript(archive.c_str(), &text, &length);
    EXPECT_EQ(std::string(text != nullptr ? text : "", static_cast<size_t>(length)), script);
    if (length > 0) MemFree(text);

    RunExtraction(archive.c_str());
    EXPECT_EQ(exitStatus.current, ExitOk);
    for (const File& f : files) {
      std::string name = f.name;
      // Names are stored with backslashes, and the files on disk are read back through
      // forward-slash paths.
      std::replace(name.begin(), name.end(), '\\', '/');
      EXPECT_EQ(dir.Read(name), std::string(f.data.begin(), f.data.end())) << name;
    }
    // Global run state would otherwise carry into the next case, including its exit status.
    ResetRunState();
  }
}

TEST(EncryptedArchive, WrongPasswordLeavesNothingBehind) {
  for (bool encryptHeaders : {false, true}) {
    SCOPED_TRACE(encryptHeaders ? "encrypted headers" : "encrypted data");
    bexpack::ArchiveOptions options;
    options.password = "right";
    options.encryptHeaders = encryptHeaders;
    options.random = CountingRandom();
    std::vector<File> files = SampleFiles();
    ScratchDir dir;
    strcpy(sfxState.password, "wrong");
    RunExtraction(dir.PutArchive(Build(options, files, "")).c_str());
    // A wrong password must end the run with a CRC failure.
    EXPECT_EQ(exitStatus.current, ExitCrcFailed);
    // Only the empty file has nothing that could fail its check.
    std::vector<std::string> left;
    // Lists only regular files, as relative forward-slash paths, so the folder created for
    // docs\secret.txt is not counted.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.dest))
      if (e.is_regular_file()) left.push_back(e.path().lexically_relative(dir.dest).generic_string());
    EXPECT_EQ(left, encryptHeaders ? std::vector<std::string>{} : std::vector<std::string>{"empty.dat"});
    ResetRunState();
  }
}
