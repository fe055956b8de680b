// The text view's conversions: what counts as HTML, plain text turned into
// HTML for the browser, and HTML turned back into plain text for the fallback.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "platform/memory.h"
#include "ui/html_text.h"

namespace {
const std::string Style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(6 * text.size() + 256, '\x7f');
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  PlainToHtml(buffer.data());
  return buffer.data();
}

std::string ToPlain(const std::string& text) {
  char* plain = HtmlToPlain(text.c_str());
  std::string result = plain;
  MemFree(plain);
  return result;
}

// What the fallback control shows for a text the installer gives.
std::string Fallback(const std::string& text) {
  return ToPlain(LooksLikeHtml(text.c_str()) ? text : ToHtml(text));
}

TEST(HtmlText, LooksLikeHtmlNeedsAShortClosingTag) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"<b>bold</b>", true},
      {"x</>", true},                        // ">" right after "</"
      {"</abcdefghijklmnopq>", true},        // 17 name characters
      {"</abcdefghijklmnopqr>", false},      // 18 are too many
      {"line<br>line", false},               // no closing tag
      {"a </b", false},                      // the text ends first
      {"", false},
      {"1 < 2 and 3 > 2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlBreaksBlankLinesAndKeepsDoubledBlanks) {
  EXPECT_EQ(ToHtml("A\r\nB\r\n\r\nC"), Style + "A\r\nB<br>C");
  EXPECT_EQ(ToHtml("A\r\n\r\n\r\nB"), Style + "A<br><br>B");
  EXPECT_EQ(ToHtml("two  blanks"), Style + "two &nbsp;blanks");
  EXPECT_EQ(ToHtml("  lead"), Style + " &nbsp;lead");
  // Nothing is escaped: the text's own <br> still breaks the line.
  EXPECT_EQ(ToHtml("a<br>b\r\n\r\nc"), Style + "a<br>b<br>c");
  EXPECT_EQ(ToHtml(""), Style);
}

TEST(HtmlText, FallbackOfPlainTextJoinsSingleBreaksAndCollapsesBlanks) {
  EXPECT_EQ(Fallback("A\r\nB\r\n\r\nC"), "A B\r\nC");
  EXPECT_EQ(Fallback("two  blanks"), "two blanks");
  // Without markup of its own a plain text keeps entities as written.
  EXPECT_EQ(ToPlain("fish &amp; chips\r\nnext"), "fish &amp; chips\r\nnext");
}

TEST(HtmlText, HtmlToPlainDropsTagsEntitiesAndStyles) {
  EXPECT_EQ(ToPlain("<p>One &amp; two&nbsp;</p>Three<BR>four</b>"), "One two\r\n\r\nThree\r\nfour");
  EXPECT_EQ(ToPlain("<STYLE>p{color:red}</Style>text</b>"), "text");
  EXPECT_EQ(ToPlain("<style>never closed</b>"), "");
  EXPECT_EQ(ToPlain("a & b</b>"), "a & b");                  // no ';' within 19 characters
  EXPECT_EQ(ToPlain("x<unterminated"), "x");
  EXPECT_EQ(ToPlain("<b>x</b>\r\n\r\n  y"), "x y");          // line ends are blanks in HTML
  EXPECT_EQ(ToPlain("a<br>  b</b>"), "a\r\nb");               // blanks after a break vanish
}

TEST(HtmlText, DefaultStartTextReadsCleanlyInTheFallback) {
  std::string text =
      " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"
      " <li>Use <b>Browse</b> button to select the destination"
      " folder from the folders tree. It can be also entered"
      " manually.</lI><br><br>"
      " <lI>If the destination folder does not exist, it will be"
      " created automatically before extraction.</lI></ul>";
  EXPECT_EQ(Fallback(text),
            "Press Install button to start extraction.\r\n\r\n"
            "Use Browse button to select the destination folder from the folders tree. "
            "It can be also entered manually.\r\n\r\n"
            "If the destination folder does not exist, it will be created automatically "
            "before extraction.");
}

// Random texts over the characters the converters care about: the documented
// buffer is always enough and the plain form never outgrows its input.
TEST(HtmlText, ConvertersStayInsideTheirBuffers) {
  unsigned seed = 20261213;
  std::mt19937 random(seed);
  const char alphabet[] = "  \r\n<>/&;bpBrstyle x";
  for (int round = 0; round < 2000; round++) {
    std::string text(random() % 64, ' ');
    for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    std::string html = ToHtml(text);
    ASSERT_LE(html.size() + 1, 6 * text.size() + 256) << "seed " << seed << " round " << round;
    ASSERT_LE(ToPlain(text).size(), text.size()) << "seed " << seed << " round " << round;
    ASSERT_LE(ToPlain(html).size(), html.size());
  }
}
}  // namespace
