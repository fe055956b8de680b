// Message texts from the string table and their replacement through a
// translation block in the program file.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "platform/messages.h"

namespace {
// Each test starts from the built-in texts. TearDown frees the global translation block, so a
// block loaded here cannot change what LoadMessage returns in a later test.
class MessageTexts : public ::testing::Test {
 protected:
  void TearDown() override { Forget(); }

  // The block is freed before the global is reset, because the reset drops the only pointer to it.
  // After the reset, LoadMessage falls back to the string table and rightToLeft is false.
  static void Forget() {
    MemFree(translations.block);
    translations = Translations();
  }

  // Writes `before`, the block, `after` into a file and loads translations from it.
  void Load(const std::string& block, const std::string& before = "MZ stub bytes\n",
            const std::string& after = "") {
    // Freeing first lets one test call Load several times. The layout test loads three files, and
    // its last one has no block, so it must see the earlier state cleared.
    Forget();
    std::string name = dir.Path("setup.exe");
    WriteWholeFile(name, before + block + after);
    LoadTranslations(name.c_str(), name.c_str());
  }

  TempDir dir;
};

const std::string marker = ";***messages***\n";
// The length is given explicitly so the embedded zero byte stays in the string.
const std::string archive = std::string("Bex!\x1a\x07\x00", 7) + "archive data";

TEST_F(MessageTexts, ComeFromTheStringTable) {
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
  EXPECT_STREQ(LoadMessage(MsgFileHeaderCorrupt), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(MsgErrorsSummary),
               "Errors encountered while performing the operation\nLook at the information window for more details");
  // An id with no text and an id outside the table both yield an empty string, never a null
  // pointer.
  EXPECT_STREQ(LoadMessage(MsgService1135), "");
  EXPECT_STREQ(LoadMessage(99999), "");
}

// LoadMessage hands out one of eight rotating buffers. The first call and the seven after it each
// get a different one, and the ninth call gets the first buffer again, so a caller must copy a
// message before eight more loads.
TEST_F(MessageTexts, NinthLoadReusesTheFirstBuffer) {
  const char* first = LoadMessage(MsgClose);
  for (int i = 0; i < 7; i++) EXPECT_NE(LoadMessage(MsgError), first);
  EXPECT_EQ(LoadMessage(MsgError), first);
}

TEST_F(MessageTexts, KeysAreTheChecksumOfPrefixContextAndText) {
  // The buffer holds eight hex digits and a terminator.
  char key[9];
  TranslationKey("Close", nullptr, MessageKind, key);
  EXPECT_STREQ(key, "28968711");
  TranslationKey("LTR", "LTR", DialogKind, key);
  EXPECT_STREQ(key, "50a17ae8");
}

TEST_F(MessageTexts, BlockReplacesTextsWithEscapesApplied) {
  Load(marker + "; a comment line\r\n28968711=\"Schlie\\\"\\\\en\\nzwei\\xy\" trailing junk\n", "MZ", archive);
  EXPECT_STREQ(LoadMessage(MsgClose), "Schlie\"\\en\nzwei\\xy");
  EXPECT_STREQ(LoadMessage(MsgError), "Error");
}

TEST_F(MessageTexts, FirstMatchingLineWinsAndOpenQuoteRunsToLineEnd) {
  Load(marker + "28968711=\"first\n28968711=\"second\"\n");
  EXPECT_STREQ(LoadMessage(MsgClose), "first");
}

TEST_F(MessageTexts, BlockAfterTheArchiveIsNeverFound) {
  Load(marker + "28968711=\"Zu\"\n", "MZ" + archive);
  EXPECT_EQ(translations.block, nullptr);
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
}

TEST_F(MessageTexts, BlockIsFoundAcrossSearchChunks) {
  // Far enough in that the marker straddles the 8 KB chunk boundary.
  Load(marker + "28968711=\"Zu\"\n", std::string(8192 - 5, 'x'));
  EXPECT_STREQ(LoadMessage(MsgClose), "Zu");
}

TEST_F(MessageTexts, TranslationsAreCutToTheirBuffer) {
  std::string longText(400, 'a');
  // The following line gives the long entry a line end. LoadMessage still cuts it to 255
  // characters, while TranslateText with WindowTextLimit returns all 400.
  Load(marker + "28968711=\"" + longText + "\"\nffffffff=\"x\"\n");
  EXPECT_EQ(strlen(LoadMessage(MsgClose)), 255u);
  char window[1024];
  TranslateText("Close", window, nullptr, MessageKind, WindowTextLimit);
  EXPECT_EQ(strlen(window), 400u);
  // On the block's last line, with no line end after it, the cut is 255 for every caller.
  Load(marker + "28968711=\"" + longText + "\"");
  TranslateText("Close", window, nullptr, MessageKind, WindowTextLimit);
  EXPECT_EQ(strlen(window), 255u);
}

TEST_F(MessageTexts, LayoutDirectionFollowsTheLtrEntry) {
  // Only the exact upper-case value "RTL" sets the flag. Lower case, or a file without a block,
  // leaves it false.
  Load(marker + "50a17ae8=\"RTL\"\n");
  EXPECT_TRUE(translations.rightToLeft);
  Load(marker + "50a17ae8=\"rtl\"\n");
  EXPECT_FALSE(translations.rightToLeft);
  Load("no block here");
  EXPECT_FALSE(translations.rightToLeft);
}

TEST_F(MessageTexts, TranslatesInPlace) {
  Load(marker + "28968711=\"Zu\"\n");
  char text[256] = "Close";
  // Source and destination may be the same buffer. Text with no entry is left as it was.
  TranslateText(text, text, nullptr, MessageKind, MessageTextLimit);
  EXPECT_STREQ(text, "Zu");
  char other[256] = "Other";
  TranslateText(other, other, nullptr, MessageKind, MessageTextLimit);
  EXPECT_STREQ(other, "Other");
}
}  // namespace
