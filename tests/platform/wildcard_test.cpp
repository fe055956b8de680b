// Mask matching of archived names: the single-mask rules for '*', '?' and
// dots, and the folder rules of extraction masks.
#include <gtest/gtest.h>
#include "platform/wildcard.h"

namespace {
// A mask, a name and whether the mask should match that name.
struct MatchCase {
  const char* mask;
  const char* name;
  bool match;
};
}  // namespace

TEST(WildcardMatch, StarsQuestionMarksAndDots) {
  // '*' matches any run, including an empty one, and '?' exactly one character. A mask ending in
  // '.' matches names without an extension, and "*.*" matches dotless names too. Case is ignored,
  // for the high bytes as well. An empty mask matches only an empty name.
  const MatchCase cases[] = {
      {"*", "anything.txt", true}, {"*", "", true}, {"*.*", "README", true}, {"*.", "README", true},
      {"*.", "a.txt", false}, {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
      {"a?c", "ac", false}, {"abc.", "abc", true}, {"abc.*", "abc", true}, {"*.t?t", "x.txt", true},
      {"a*b", "a", false}, {"a*b", "axxb", true}, {"*.txt", "a.b.txt", true}, {"*x*", "abxcd", true},
      {"\xE4*", "\xC4rger", true}, {"*.TXT", "name.txt", true}, {"*.txt", "name.txtx", false},
      {"?", "", false}, {"", "", true}, {"", "a", false}, {"*", "*odd", true}, {"**", "", true},
      {"*.", "trailing.", true}, {"a*.c", "ab.c", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << "'" << c.mask << "' vs '" << c.name << "'";
}

TEST(MaskSelectsName, FolderRules) {
  // A plain folder mask selects everything below that folder, with either separator, but not
  // "dirx". A folder mask with a wildcard matches at any depth below the folder, while a full file
  // path matches only itself. "*" never selects a part starting with "__bex_" in any case, though
  // it does select a part that merely ends with it.
  const MatchCase cases[] = {
      {"dir", "dir\\file.txt", true}, {"dir", "DIR/sub/x", true}, {"dir", "dir", true},
      {"dir", "dirx\\file", false}, {"dir\\*.txt", "dir\\a.txt", true}, {"dir\\*.txt", "dir\\sub\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false}, {"dir\\a.txt", "dir\\a.txt", true},
      {"dir\\a.txt", "dir\\sub\\a.txt", false}, {"*.txt", "d\\x.txt", true}, {"*\\a.txt", "x\\y\\a.txt", true},
      {"*", "dir\\__BEX_cmt", false}, {"*", "__bex_x", false}, {"*", "dir\\x__bex_", true},
      {"dir\\", "dir\\f", true}, {"longer_mask", "short", false}, {"*", "", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MaskSelectsName(c.mask, c.name), c.match) << "'" << c.mask << "' selects '" << c.name << "'";
}
