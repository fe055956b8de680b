// Message texts and dialog lookups from the program's own resources.
#include <windows.h>
#include "platform/messages.h"

void LoadResourceString(int id, char* out, int size) {
  out[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), out, size) <= 0) out[0] = 0;
}

bool HasDialogResource(const char* name) {
  return FindResourceA(GetModuleHandleA(nullptr), name, RT_DIALOG) != nullptr;
}
