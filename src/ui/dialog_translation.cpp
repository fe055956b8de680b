// The arithmetic of dialog re-scaling: reading the scale entry and placing a
// child. Signed 32-bit throughout, divisions truncating toward zero, so a
// translation made for one build places controls the same in every build.
#include "ui/dialog_translation.h"

namespace {
// No dialog is usable beyond tenfold; the cap keeps a block's long digit runs
// from overflowing here and the placement products inside 32 bits.
constexpr int32_t ScaleLimit = 1000;

int32_t ReadNumber(const char* text) {
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    if (value > ScaleLimit) value = ScaleLimit;
  }
  return value;
}
}  // namespace

DialogScale ParseDialogScale(const char* entry) {
  for (const char* p = entry; *p != 0; p++)
    if (*p == '*') return DialogScale{ReadNumber(entry), ReadNumber(p + 1)};
  return DialogScale{100, 100};
}

ChildPlacement ScaleChild(const ScreenRect& child, const ScreenRect& dialog, int32_t horizontalFrame,
                          int32_t verticalFrame, DialogScale scale) {
  ChildPlacement place;
  place.x = (child.left - dialog.left - horizontalFrame / 2) * scale.horizontal / 100;
  place.y = (child.top - dialog.top - verticalFrame) * scale.vertical / 100;
  place.width = (child.right - child.left + 1) * scale.horizontal / 100;
  place.height = (child.bottom - child.top + 1) * scale.vertical / 100;
  return place;
}
