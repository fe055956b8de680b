// The data pipe between an archive file and its destinations: bounded reads,
// the declared-size rules of stored copies, memory output and test mode.
#include <gtest/gtest.h>
#include <string>
#include <string.h>
#include <algorithm>
#include "archive/archive_reader.h"
#include "crypt/aes.h"
#include "extract/data_pipe.h"
#include "platform/crc32.h"
#include "support/scratch_dir.h"
#include "writer/block_writer.h"

namespace {
// An archive file whose bytes are 0..255 repeated; the pipe reads from offset 0.
struct PipeOverFile {
  ScratchDir dir;
  ArchiveReader archive;
  DataPipe pipe;
  explicit PipeOverFile(size_t size) {
    bexwriter::Bytes bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i);
    std::string name = dir.PutArchive(bytes);
    EXPECT_TRUE(archive.OpenExisting(name.c_str(), nullptr));
    pipe.SetEndpoints(&archive, nullptr);
    pipe.reportProgress = false;
  }
};
}  // namespace

TEST(DataPipe, ReadsStopAtThePackedSize) {
  struct Case {
    int64_t packedLeft;
    int32_t request;
    int32_t first;
  } cases[] = {{0, 64, 0}, {10, 64, 10}, {64, 64, 64}, {100, 64, 64}, {-5, 64, 0}};
  for (const Case& c : cases) {
    PipeOverFile f(1000);
    f.pipe.packedLeft = c.packedLeft;
    uint8_t buffer[64];
    EXPECT_EQ(f.pipe.ReadPacked(buffer, c.request), c.first) << c.packedLeft;
    if (c.first > 0) {
      EXPECT_EQ(buffer[c.first - 1], c.first - 1);
    }
    if (c.packedLeft <= c.request) {
      EXPECT_EQ(f.pipe.ReadPacked(buffer, c.request), 0) << c.packedLeft;
    }
  }
}

TEST(DataPipe, StoredCopyWritesExactlyTheDeclaredSize) {
  struct Case {
    int64_t packed;
    int64_t declared;
    uint64_t written;
  } cases[] = {{70000, 70000, 70000}, {70000, 100, 100}, {100, 70000, 100}, {100, -1, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    PipeOverFile f(70000);
    ByteArray memory;
    f.pipe.SetMemoryOutput(&memory, static_cast<uint32_t>(c.packed));
    f.pipe.packedLeft = c.packed;
    f.pipe.CopyStored(c.declared);
    EXPECT_EQ(f.pipe.unpackedWritten, c.written) << c.packed << " " << c.declared;
    EXPECT_EQ(memory.count, c.written);
    EXPECT_EQ(~f.pipe.unpackedCrc, Crc32Of(memory.data, c.written));
  }
}

TEST(DataPipe, TestModeAndSkippedCrc) {
  PipeOverFile f(5000);
  DiskFile out;  // never opened: test mode must not write to it
  f.pipe.SetEndpoints(nullptr, &out);
  f.pipe.packedLeft = 5000;
  f.pipe.testOnly = true;
  f.pipe.CopyStored(5000);
  EXPECT_EQ(f.pipe.unpackedWritten, 5000u);
  bexwriter::Bytes expected(5000);
  for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(~f.pipe.unpackedCrc, Crc32Of(expected.data(), expected.size()));

  f.pipe.unpackedCrc = 0xFFFFFFFFu;
  f.pipe.skipCrc = true;
  f.pipe.WriteUnpacked(expected.data(), 10);
  EXPECT_EQ(f.pipe.unpackedCrc, 0xFFFFFFFFu);
}

TEST(DataPipe, MemoryOutputDropsWhatDoesNotFit) {
  DataPipe pipe;
  ByteArray room;
  pipe.SetMemoryOutput(&room, 8);
  const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  pipe.WriteUnpacked(data, 5);
  pipe.WriteUnpacked(data, 5);  // only 3 bytes left: dropped, still counted
  pipe.WriteUnpacked(data, 3);
  EXPECT_EQ(pipe.unpackedWritten, 13u);
  EXPECT_EQ(room.count, 8u);
  EXPECT_EQ(room[4], 5);
  EXPECT_EQ(room[5], 1);
  EXPECT_EQ(room[7], 3);
}

TEST(DataPipe, ReadWithoutAnOpenArchiveFails) {
  DataPipe pipe;
  ArchiveReader closed;
  pipe.SetEndpoints(&closed, nullptr);
  pipe.packedLeft = 10;
  uint8_t buffer[16];
  EXPECT_EQ(pipe.ReadPacked(buffer, 16), -1);
}

TEST(DataPipe, DecryptsWholeBlocksAcrossReadsAndNeverPastTheRequest) {
  // The file's bytes as cipher text; the expected plain text comes from one
  // decryptor over the same key, fed all at once.
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PipeOverFile f(200);
  f.pipe.PrepareDecryption(VersionLz36, "pipe password", salt, true);
  AesDecryptor reference;
  reference.Prepare(f.pipe.dataCipher.key, f.pipe.dataCipher.initVector);
  bexwriter::Bytes expected(200);
  for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<uint8_t>(i);
  CbcDecryptInPlace(reference, expected.data(), expected.size());

  // 48 packed bytes read as 32 + 16: the chain carries over between reads.
  f.pipe.packedLeft = 48;
  uint8_t buffer[48];
  ASSERT_EQ(f.pipe.ReadPacked(buffer, 32), 32);
  EXPECT_TRUE(std::equal(buffer, buffer + 32, expected.begin()));
  ASSERT_EQ(f.pipe.ReadPacked(buffer, 32), 16);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, expected.begin() + 32));
  // A short last read (a damaged size) decrypts its whole block and no more.
  f.pipe.packedLeft = 8;
  memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(f.pipe.ReadPacked(buffer, 32), 8);
  EXPECT_EQ(buffer[16], 0xEE);

  // A request that is not a multiple of 16 (a damaged size) decrypts only
  // the whole blocks inside it.
  PipeOverFile g(200);
  g.pipe.PrepareDecryption(VersionLz36, "pipe password", salt, true);
  g.pipe.packedLeft = 200;
  uint8_t guarded[24 + 8];
  memset(guarded + 24, 0xEE, 8);
  ASSERT_EQ(g.pipe.ReadPacked(guarded, 24), 24);
  EXPECT_TRUE(std::equal(guarded, guarded + 16, expected.begin()));
  EXPECT_EQ(guarded[16], 16);  // left as read
  EXPECT_EQ(guarded[24], 0xEE);

  // Not encrypted, or a method below 29: nothing is derived or decrypted.
  PipeOverFile h(64);
  h.pipe.PrepareDecryption(0, "pipe password", salt, true);
  h.pipe.packedLeft = 64;
  ASSERT_EQ(h.pipe.ReadPacked(buffer, 32), 32);
  EXPECT_EQ(buffer[31], 31);
  EXPECT_EQ(h.pipe.decryptMethod, 0u);
}
