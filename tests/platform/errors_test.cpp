// Exit codes by the accumulation rule, the failure lines, and the fatal path
// (run in child processes, since it ends the process).
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>
#include "platform/errors.h"
#include "platform/file.h"
#include "sfx/sfx_state.h"
#include "support/temp_dir.h"

namespace {
struct Accumulation {
  std::vector<ExitCode> recorded;
  ExitCode expected;
};

void PrintTo(const Accumulation& a, std::ostream* os) {
  for (ExitCode c : a.recorded) *os << c << ' ';
  *os << "-> " << a.expected;
}

class ExitCodeRule : public ::testing::TestWithParam<Accumulation> {};

TEST_P(ExitCodeRule, KeepsTheCodeThatMatters) {
  ResetExitStatus();
  for (ExitCode c : GetParam().recorded) RecordExitCode(c);
  EXPECT_EQ(exitStatus.current, GetParam().expected);
  ResetExitStatus();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ExitCodeRule,
    ::testing::Values(Accumulation{{ExitWarning, ExitCrcFailed, ExitFatal}, ExitCrcFailed},
                      Accumulation{{ExitFatal, ExitWarning}, ExitFatal},
                      Accumulation{{ExitWarning, ExitCancelled}, ExitWarning},
                      Accumulation{{ExitCancelled, ExitCreateFailed}, ExitCreateFailed},
                      Accumulation{{ExitCreateFailed, ExitCrcFailed}, ExitCrcFailed},
                      Accumulation{{ExitWarning, ExitFatal}, ExitFatal},
                      Accumulation{{ExitCancelled, ExitFatal}, ExitCancelled},
                      Accumulation{{ExitNoMemory, ExitWarning, ExitFatal, ExitCancelled}, ExitNoMemory},
                      Accumulation{{}, ExitOk}));

class FailureLines : public ::testing::Test {
 protected:
  void SetUp() override {
    sfxState.stopState = 0;
    sfxState.errorLineCount = 0;
  }
  void TearDown() override {
    sfxState.stopState = 0;
    sfxState.errorLineCount = 0;
  }
};

TEST_F(FailureLines, CountOnlyLinesThatAreShown) {
  LogFailureLine("Cannot open %s", "a.txt");
  EXPECT_EQ(sfxState.errorLineCount, 1);
  LogFailureLine("");  // a message without text logs nothing
  EXPECT_EQ(sfxState.errorLineCount, 1);
  sfxState.stopState = 1;  // nothing more after a cancel
  LogFailureLine("Cannot open %s", "b.txt");
  EXPECT_EQ(sfxState.errorLineCount, 1);
}

TEST_F(FailureLines, PercentInAFileNameIsNotFormattedAgain) {
  // A name such as "100%s.txt" must reach the log as it is, not be read as a
  // second format with missing arguments.
  ::testing::internal::CaptureStderr();
  LogFailureLine("Cannot open %s", "100%s%n%x.txt");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Cannot open 100%s%n%x.txt"), std::string::npos) << out;
}

TEST_F(FailureLines, KeepTheSystemErrorValue) {
  OsSetLastError(1234);
  LogFailureLine("Read error in the file %s", "x");
  EXPECT_EQ(OsGetLastError(), 1234u);
}

using FatalPathDeathTest = FailureLines;

void WriteTwoFilesThenFail() {
  std::string root = GetTestVariable("BEX_FATAL_DIR");
  DiskFile* partial = new DiskFile;
  DiskFile* kept = new DiskFile;
  partial->CreateFresh((root + PathSeparator + "partial.bin").c_str(), nullptr);
  partial->WriteChecked("half", 4);
  kept->CreateFresh((root + PathSeparator + "kept.bin").c_str(), nullptr);
  kept->deletable = false;
  kept->WriteChecked("kept", 4);
  FatalExit(ExitWriteFailed);
}

TEST_F(FatalPathDeathTest, EndsWithTheGivenCodeNotTheAccumulatedOne) {
  EXPECT_EXIT(
      {
        RecordExitCode(ExitCrcFailed);
        FatalExit(ExitFatal);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(FatalPathDeathTest, DeletesHalfWrittenOutputButKeepsWhatIsNotDeletable) {
  // Under Windows the child re-runs this test from the start, so it takes the
  // folder from the environment rather than making its own.
  TempDir dir;
  if (!::testing::internal::InDeathTestChild()) SetTestVariable("BEX_FATAL_DIR", dir.path());
  EXPECT_EXIT(WriteTwoFilesThenFail(), ::testing::ExitedWithCode(5), "");
  EXPECT_FALSE(FileExists(dir.Path("partial.bin")));
  EXPECT_TRUE(FileExists(dir.Path("kept.bin")));
}

TEST_F(FatalPathDeathTest, OutOfMemoryIsShownEvenAfterCancel) {
  EXPECT_EXIT(
      {
        sfxState.stopState = 1;
        ReportOutOfMemory();
      },
      ::testing::ExitedWithCode(8), "Not enough memory");
}

TEST_F(FatalPathDeathTest, CancelIsHonouredOnlyAfterTheGracePeriod) {
  EXPECT_EXIT(
      {
        sfxState.stopState = 1;
        RestartPollCancelClock();
        PollCancel();  // the first call starts the clock and returns
        PollCancel();
        fprintf(stderr, "still running\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        PollCancel();
        _Exit(0);  // not reached
      },
      ::testing::ExitedWithCode(255), "still running");
}
}  // namespace
