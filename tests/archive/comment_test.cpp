// Reading the installer script from the archive comment: stored ANSI and
// UTF-16 text, where the comment may stand, and the damaged or hostile
// comments that must leave the run without a script.
#include <gtest/gtest.h>
#include <string>
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "support/scratch_dir.h"
#include "writer/block_writer.h"

using namespace bexwriter;

namespace {
BlockWriter Archive(uint16_t mainFlags = 0, const Bytes& oldComment = {}) {
  BlockWriter w;
  w.Append(Bytes(2048, 'P'));
  w.Marker();
  w.MainHeader(mainFlags, oldComment);
  return w;
}

struct Script {
  std::string text;
  bool present = false;
  ExitCode code = ExitOk;
};

Script ReadFrom(const BlockWriter& w) {
  ScratchDir dir;
  std::string name = dir.PutArchive(w.bytes());
  char* text = nullptr;
  int length = 0;
  ReadScript(name.c_str(), &text, &length);
  Script s;
  s.code = exitStatus.current;
  if (text != nullptr) {
    s.present = true;
    s.text.assign(text, static_cast<size_t>(length));
    EXPECT_EQ(text[length], 0);
    MemFree(text);
  }
  return s;
}
}  // namespace

TEST(Comment, StoredTextAnsiAndUtf16) {
  BlockWriter ansi = Archive();
  ansi.Comment("Title=Setup\r\nPath=C:\\App\r\n");
  ansi.StoredFile("f", {});
  EXPECT_EQ(ReadFrom(ansi).text, "Title=Setup\r\nPath=C:\\App\r\n");

  BlockWriter wide = Archive();
  wide.Entry(StoredServiceHeader("ACL", BytesOf("x")), BytesOf("x"));  // other sub-blocks may come first
  wide.CommentWide(u"Text=Gr\u00FC\u00DFe \u20AC \u65E5\r\n");
  wide.StoredFile("f", {});
  // Characters without an ANSI form come out as the code page's default character.
  EXPECT_EQ(ReadFrom(wide).text, "Text=Gr\xFC\xDF" "e \x80 ?\r\n");
}

TEST(Comment, ArchivesWithoutAUsableScript) {
  struct Case {
    const char* what;
    BlockWriter image;
    ExitCode code;
  };
  std::vector<Case> cases;
  {
    BlockWriter w = Archive();
    w.StoredFile("f", {});
    w.Comment("after the first file");
    cases.push_back({"comment after a file header", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive(0, BytesOf("\x10\x00 old style comment"));
    w.StoredFile("f", {});
    cases.push_back({"old comment inside the main header", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive();
    w.Comment("");
    cases.push_back({"empty comment", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive();
    size_t at = w.Comment("damaged header");
    w.bytes()[at] ^= 1;
    // Its name is marked as damaged, so it no longer reads as a comment.
    cases.push_back({"damaged comment header", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive();
    size_t at = w.Comment("damaged data");
    w.bytes().back() ^= 1;
    (void)at;
    cases.push_back({"damaged comment data", std::move(w), ExitCrcFailed});
  }
  {
    BlockWriter w = Archive();
    EntryHeader e = StoredServiceHeader("CMT", BytesOf("huge"));
    e.unpackedSize = 0xFFFFFFF0u;  // a stored comment cannot grow; no 4 GB buffer for it
    w.Entry(e, BytesOf("huge"));
    cases.push_back({"size far beyond the data", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive();
    EntryHeader e = StoredServiceHeader("CMT", BytesOf("secret"));
    e.flags |= EntryEncrypted;
    w.Entry(e, BytesOf("secret"));
    cases.push_back({"encrypted without a password", std::move(w), ExitOk});
  }
  {
    BlockWriter w = Archive();
    w.bytes()[2048 + MarkerSize] ^= 1;  // main header check
    w.Comment("script");
    cases.push_back({"damaged main header", std::move(w), ExitOk});
  }
  for (Case& c : cases) {
    Script s = ReadFrom(c.image);
    EXPECT_FALSE(s.present) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
  }
}
