// Growable arrays and the name list on top of them.
#include <gtest/gtest.h>
#include "platform/arrays.h"

// Capacity grows to the old capacity plus a quarter plus 32, or to the exact need if that is
// larger: Grow(1) on empty gives 32; needing 33 gives 32+8+32=72; needing 533 beats 72+18+32=122,
// so it is 533.
TEST(GrowArray, GrowsByAQuarterPlus32) {
  ByteArray a;
  a.Grow(1);
  EXPECT_EQ(a.capacity, 32u);
  a.Grow(32);
  EXPECT_EQ(a.capacity, 72u);
  a.Grow(500);
  EXPECT_EQ(a.capacity, 533u);  // the rule's figure would be too small: exactly what is needed
  for (size_t i = 0; i < a.count; i++) ASSERT_EQ(a[i], 0);
  a.Clear();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
}

// A name added without a wide form reads back with an empty wide string, and an empty name still
// counts as an entry. The second round shows that Rewind restarts the iteration.
TEST(NameList, KeepsNamesWithTheirOptionalWideForms) {
  NameList list;
  list.Add("plain");
  list.Add("wide", WIDE("w\x00e9ide"));
  list.Add("");
  list.Add("last", WIDE("l"));
  EXPECT_EQ(list.Count(), 4u);
  const char* narrow;
  const WideChar* wide;
  const char* expectNarrow[] = {"plain", "wide", "", "last"};
  const WideChar* expectWide[] = {WIDE(""), WIDE("w\x00e9ide"), WIDE(""), WIDE("l")};
  for (int round = 0; round < 2; round++) {
    list.Rewind();
    for (int i = 0; i < 4; i++) {
      ASSERT_TRUE(list.Next(&narrow, &wide));
      EXPECT_STREQ(narrow, expectNarrow[i]);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)),
                std::u16string(reinterpret_cast<const char16_t*>(expectWide[i])));
    }
    EXPECT_FALSE(list.Next(&narrow, &wide));
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}
