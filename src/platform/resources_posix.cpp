// The native build has no resource section: message texts come from the
// same list that the Windows string table is made from.
#include <string.h>
#include "platform/messages.h"

namespace {
struct MessageText {
  int id;
  const char* text;
};
const MessageText messageTexts[] = {
#include "message_table.inc"
};
}  // namespace

void LoadResourceString(int id, char* out, int size) {
  out[0] = 0;
  for (const MessageText& m : messageTexts) {
    if (m.id != id) continue;
    size_t n = strlen(m.text);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    memcpy(out, m.text, n);
    out[n] = 0;
    return;
  }
}

bool HasDialogResource(const char*) { return false; }
