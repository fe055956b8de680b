// Translation, re-scaling and mirroring of dialogs as they open. The scale
// entry and the child arithmetic are portable; the hook itself works on
// Windows dialogs (handles passed as void*). Texts are looked up in messages.h.
#pragma once
#include <stdint.h>

struct DialogScale {
  int32_t horizontal;  // percent
  int32_t vertical;
};
// The translated scale entry of a dialog: "H*V" (digits, read up to the first
// non-digit, empty = 0); without '*' the dialog keeps 100 * 100.
DialogScale ParseDialogScale(const char* entry);
inline bool IsScaled(DialogScale scale) {
  return scale.horizontal != 100 || scale.vertical != 100;
}

struct ScreenRect {
  int32_t left, top, right, bottom;
};
struct ChildPlacement {
  int32_t x, y, width, height;
};
// Where a child goes in the scaled dialog: `child` and `dialog` are window
// rectangles taken before the resize; the frames are the dialog's border sizes.
ChildPlacement ScaleChild(const ScreenRect& child, const ScreenRect& dialog, int32_t horizontalFrame,
                          int32_t verticalFrame, DialogScale scale);

// Every dialog procedure calls this first with its template name; it never
// consumes the message.
void DialogTranslationHook(void* dialog, unsigned message, const char* dialogName);
void TranslateDialog(void* dialog, const char* dialogName);
void ApplyLayoutDirection(void* window);
