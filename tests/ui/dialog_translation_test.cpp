// Dialog re-scaling from the translation block: reading the scale entry and
// placing each child, with the signed, truncating arithmetic translations rely on.
#include <gtest/gtest.h>
#include "ui/dialog_translation.h"

namespace {
TEST(DialogScale, EntryNeedsAnAsterisk) {
  struct Case {
    const char* entry;
    int32_t horizontal, vertical;
  } cases[] = {
      {"120*110", 120, 110}, {"", 100, 100},    {"120", 100, 100}, {"100*100", 100, 100},
      {"*", 0, 0},           {"90x*75px", 90, 75}, {"x*5", 0, 5},
      // Digits past any sensible scale stop at tenfold instead of overflowing.
      {"12000006000*80", 1000, 80}, {"1000*1001", 1000, 1000}, {"999*99999999999999999999", 999, 1000},
  };
  for (const Case& c : cases) {
    DialogScale scale = ParseDialogScale(c.entry);
    EXPECT_EQ(scale.horizontal, c.horizontal) << c.entry;
    EXPECT_EQ(scale.vertical, c.vertical) << c.entry;
  }
  EXPECT_TRUE(IsScaled(ParseDialogScale("120*110")));
  EXPECT_FALSE(IsScaled(ParseDialogScale("100*100")));
  EXPECT_TRUE(IsScaled(ParseDialogScale("100*99")));
}

TEST(DialogScale, ChildMovesAndGrowsByTheFactors) {
  ScreenRect dialog = {100, 50, 627, 411};
  // A button at client (300, 320) in a dialog with a 4-pixel border and a
  // 24-pixel caption: frames as the dialog computes them (+1 each).
  ScreenRect button = {100 + 4 + 300, 50 + 24 + 4 + 320, 100 + 4 + 300 + 90, 50 + 24 + 4 + 320 + 23};
  ChildPlacement place = ScaleChild(button, dialog, 9, 24 + 4 + 4 + 1 - 4, DialogScale{120, 110});
  EXPECT_EQ(place.x, (304 - 4) * 120 / 100);
  EXPECT_EQ(place.y, (348 - 29) * 110 / 100);
  EXPECT_EQ(place.width, 91 * 120 / 100);
  EXPECT_EQ(place.height, 24 * 110 / 100);
}

TEST(DialogScale, NegativeOffsetsTruncateTowardZero) {
  ScreenRect dialog = {0, 0, 100, 100};
  ScreenRect child = {0, 0, 10, 10};
  ChildPlacement place = ScaleChild(child, dialog, 3, 3, DialogScale{150, 150});
  EXPECT_EQ(place.x, -1);  // (0 - 3/2) * 150 / 100 = -1.5 → -1
  EXPECT_EQ(place.y, -4);  // (0 - 3) * 150 / 100 = -4.5 → -4
}
}  // namespace
