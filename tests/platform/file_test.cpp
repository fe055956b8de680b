// DiskFile: retried writes, device reads, seeking, the table of open files,
// and deletion of files that were created here and not finished.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "platform/errors.h"
#include "platform/file.h"
#include "sfx/sfx_state.h"
#include "support/temp_dir.h"

namespace {
// Fails the first write after a few bytes, then lets every write through.
int writeFailuresLeft = 0;
// Bytes the failed write claims to have written before it failed.
uint32_t partialBytes = 0;
// Returning true lets the write go ahead. Each failure reports partialBytes as written and uses up
// one of writeFailuresLeft.
bool FailFirstWrite(OsHandle, uint32_t, uint32_t* partial) {
  if (writeFailuresLeft == 0) return true;
  writeFailuresLeft--;
  *partial = partialBytes;
  return false;
}
int retryQuestions = 0;
// Counts each retry-or-cancel question; returning true answers retry.
bool AnswerRetry(const char*) {
  retryQuestions++;
  return true;
}
// Answering false cancels the write, which the death test below expects to end the process with
// code 5.
bool AnswerCancel(const char*) { return false; }

class DiskFileTest : public ::testing::Test {
 protected:
  // Hooks, counters and the exit status are globals, so each test resets them. Otherwise a hook
  // left set would fail writes in later tests.
  void TearDown() override {
    osFaultHooks = OsFaultHooks();
    writeFailuresLeft = 0;
    retryQuestions = 0;
    sfxState.errorLineCount = 0;
    ResetExitStatus();
  }
  TempDir dir;
};

// After head: (5 bytes), the 10-byte write fails having written 4. The retry must send only the
// other 6, so 0123 appears once in head:0123456789!.
TEST_F(DiskFileTest, RetriedPartialWriteLeavesTheBufferWrittenOnce) {
  std::string name = dir.Path("out.bin");
  DiskFile file;
  ASSERT_TRUE(file.CreateFresh(name.c_str(), nullptr));
  file.WriteChecked("head:", 5);
  osFaultHooks.beforeWrite = FailFirstWrite;
  osFaultHooks.askRetryCancel = AnswerRetry;
  writeFailuresLeft = 1;
  partialBytes = 4;
  file.WriteChecked("0123456789", 10);
  file.WriteChecked("!", 1);
  ASSERT_TRUE(file.CloseFile());
  std::vector<uint8_t> got = ReadWholeFile(name);
  EXPECT_EQ(std::string(got.begin(), got.end()), "head:0123456789!");
  EXPECT_EQ(retryQuestions, 1);
}

// With reportFailures off, the failure is not asked about, so no retry question is counted.
TEST_F(DiskFileTest, WriteFailureWithoutReportingIsOnlyReturned) {
  std::string name = dir.Path("quiet.bin");
  DiskFile file;
  ASSERT_TRUE(file.CreateFresh(name.c_str(), nullptr));
  file.reportFailures = false;
  osFaultHooks.beforeWrite = FailFirstWrite;
  osFaultHooks.askRetryCancel = AnswerRetry;
  writeFailuresLeft = 1;
  partialBytes = 0;
  file.WriteChecked("abc", 3);
  EXPECT_EQ(retryQuestions, 0);
}

using DiskFileDeathTest = DiskFileTest;

TEST_F(DiskFileDeathTest, CancelledWriteEndsWithCode5AndRemovesTheFile) {
  // The child process takes the folder from BEX_WRITE_DIR, which the parent sets here.
  if (!::testing::internal::InDeathTestChild()) SetTestVariable("BEX_WRITE_DIR", dir.path());
  EXPECT_EXIT(
      {
        std::string name = GetTestVariable("BEX_WRITE_DIR") + PathSeparator + "cancelled.bin";
        DiskFile file;
        file.CreateFresh(name.c_str(), nullptr);
        osFaultHooks.beforeWrite = FailFirstWrite;
        osFaultHooks.askRetryCancel = AnswerCancel;
        writeFailuresLeft = 1;
        file.WriteChecked("data", 4);
      },
      ::testing::ExitedWithCode(5), "Write error in the file .*cancelled.bin. Probably the disk is full");
  // Checked in the parent once the child has exited: the file the child created must be gone.
  EXPECT_FALSE(FileExists(dir.Path("cancelled.bin")));
}

// A pipe that refuses reads above 20000 bytes, as some devices do.
bool RefuseLargeReads(OsHandle, uint32_t count) { return count <= 20000; }
// Reports every handle as a pipe, so ReadOnce treats the disk file as a device.
uint32_t PretendPipe(OsHandle) { return OsTypePipe; }

TEST_F(DiskFileTest, RefusedLargeDeviceReadIsRetriedWith20000Bytes) {
  std::string name = dir.Path("device.bin");
  WriteWholeFile(name, std::vector<uint8_t>(40000, 7));
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  osFaultHooks.beforeRead = RefuseLargeReads;
  std::vector<uint8_t> buffer(30000);
  EXPECT_EQ(file.ReadOnce(buffer.data(), 30000), -1);  // a disk file gets no second try
  osFaultHooks.fileType = PretendPipe;
  // As a device, the refused 30000-byte read is tried again with 20000 bytes, which the hook
  // allows.
  EXPECT_EQ(file.ReadOnce(buffer.data(), 30000), 20000);
}

TEST_F(DiskFileTest, SeekingFollowsTheFileEndAndIgnoresClosedFiles) {
  std::string name = dir.Path("hundred.bin");
  WriteWholeFile(name, std::vector<uint8_t>(100, 1));
  DiskFile file;
  EXPECT_TRUE(file.MoveTo(5, OsFromBegin));  // closed: succeeds, does nothing
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  // From the end of 100 bytes, -10 gives 90; then -30 from the current position gives 60.
  file.MoveToChecked(-10, OsFromEnd);
  EXPECT_EQ(file.CurrentPosition(), 90);
  file.MoveToChecked(-30, OsFromCurrent);
  EXPECT_EQ(file.CurrentPosition(), 60);
  EXPECT_EQ(file.TotalLength(), 100);
  EXPECT_EQ(file.CurrentPosition(), 60);  // TotalLength puts the position back
}

TEST_F(DiskFileTest, PositionIsNotRestoredAfterTheFileWasReopened) {
  std::string name = dir.Path("reopen.bin");
  WriteWholeFile(name, std::vector<uint8_t>(100, 1));
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  file.MoveToChecked(40, OsFromBegin);
  {
    // On leaving its scope, PositionKeeper puts back the position it saw when it was made: 40,
    // after the move to 70.
    PositionKeeper keep(file);
    file.MoveToChecked(70, OsFromBegin);
  }
  EXPECT_EQ(file.CurrentPosition(), 40);
  {
    PositionKeeper keep(file);
    // The keeper does not restore the position after a close and reopen, so the reopened file
    // stays at 0.
    file.CloseFile();
    ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  }
  EXPECT_EQ(file.CurrentPosition(), 0);
}

TEST_F(DiskFileTest, UnfinishedCreatedFileIsDeletedUnlessNotDeletable) {
  std::string gone = dir.Path("gone.bin"), kept = dir.Path("kept.bin"), opened = dir.Path("opened.bin");
  WriteWholeFile(opened, "existing");
  {
    // All three are destroyed at the end of the block. The created deletable file is removed, the
    // not-deletable one and the opened existing one stay, and each leaves its registry slot empty.
    DiskFile a, b, c;
    ASSERT_TRUE(a.CreateFresh(gone.c_str(), nullptr));
    ASSERT_TRUE(b.CreateFresh(kept.c_str(), nullptr));
    b.deletable = false;
    ASSERT_TRUE(c.OpenExisting(opened.c_str(), nullptr, true));
  }
  EXPECT_FALSE(FileExists(gone));
  EXPECT_TRUE(FileExists(kept));
  EXPECT_TRUE(FileExists(opened));
  for (DiskFile* slot : openFileRegistry) EXPECT_EQ(slot, nullptr);
}

TEST_F(DiskFileTest, ReserveLengthSizesTheFileAndRewinds) {
  std::string name = dir.Path("reserved.bin");
  DiskFile file;
  ASSERT_TRUE(file.CreateFresh(name.c_str(), nullptr));
  file.ReserveLength(4096);
  EXPECT_EQ(file.CurrentPosition(), 0);
  EXPECT_EQ(file.TotalLength(), 4096);
  file.WriteChecked("x", 1);
  // CutAtPosition shortens the reserved 4096 bytes to the 1 byte written so far.
  file.CutAtPosition();
  EXPECT_EQ(file.TotalLength(), 1);
  file.deletable = false;
}

TEST_F(DiskFileTest, OnlyTheFirst256OpenFilesAreRegistered) {
  std::string name = dir.Path("shared.bin");
  WriteWholeFile(name, "x");
  std::vector<std::unique_ptr<DiskFile>> files;
  // One file past OpenFileSlots is opened. It gets no slot but still reads, and clearing the
  // vector empties every registered slot.
  for (int i = 0; i < OpenFileSlots + 1; i++) {
    files.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(files.back()->OpenExisting(name.c_str(), nullptr)) << i;
  }
  bool lastRegistered = false;
  for (DiskFile* slot : openFileRegistry) lastRegistered |= slot == files.back().get();
  EXPECT_FALSE(lastRegistered);
  EXPECT_EQ(files.back()->ReadOneByte(), 'x');
  files.clear();
  for (DiskFile* slot : openFileRegistry) EXPECT_EQ(slot, nullptr);
}

TEST_F(DiskFileTest, FailedCreateIsLoggedAndRecordedAsCode9) {
  std::string name = dir.Path("missing-folder") + PathSeparator + "f.bin";
  DiskFile file;
  EXPECT_FALSE(file.CreateFreshOrLog(name.c_str(), nullptr));
  EXPECT_EQ(exitStatus.current, ExitCreateFailed);
  EXPECT_EQ(sfxState.errorLineCount, 1);
  // createdHere stays set after the failed create, and narrowPath keeps the name.
  EXPECT_TRUE(file.createdHere);
  EXPECT_STREQ(file.narrowPath, name.c_str());
}

TEST_F(DiskFileTest, WideNameIsUsedAndGivesTheNarrowOne) {
  std::string narrow = dir.Path("wide-name.txt");
  // The wide name is the narrow ASCII path widened character by character, so the narrow name
  // derived from it must match exactly.
  std::u16string wideText(narrow.begin(), narrow.end());
  std::vector<WideChar> wide(wideText.begin(), wideText.end());
  wide.push_back(0);
  {
    DiskFile file;
    ASSERT_TRUE(file.CreateFresh(nullptr, wide.data()));
    EXPECT_STREQ(file.narrowPath, narrow.c_str());
    file.WriteChecked("w", 1);
    file.deletable = false;
  }
  EXPECT_TRUE(FileExists(narrow));
}
}  // namespace
