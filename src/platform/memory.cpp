// Checked heap requests: a failure ends the program through ReportOutOfMemory.
#include "platform/memory.h"
#include <stdint.h>
#include "platform/errors.h"
#include "platform/os.h"

namespace {
// Requests left until the injected failure, with 0 meaning disarmed. With MemFailAfter(2), the
// first request brings it to 1 and passes, and the second brings it to 0 and fails. Later requests
// pass because it stays 0.
unsigned failCountdown = 0;

bool InjectedFailure() {
  if (failCountdown == 0) return false;
  return --failCountdown == 0;
}
}  // namespace

void MemFailAfter(unsigned requests) { failCountdown = requests; }

void* MemAllocUnchecked(size_t size) {
  if (InjectedFailure()) return nullptr;
  return OsHeapAlloc(size);
}

void* MemAlloc(size_t size) {
  void* block = MemAllocUnchecked(size);
  if (block == nullptr) ReportOutOfMemory();
  return block;
}

void* MemRealloc(void* block, size_t size) {
  // Reallocation uses the same countdown, so an injected failure here also ends the program
  // through ReportOutOfMemory.
  void* grown = InjectedFailure() ? nullptr : OsHeapRealloc(block, size);
  if (grown == nullptr) ReportOutOfMemory();
  return grown;
}

void MemFree(void* block) { OsHeapFree(block); }

void WipeMemory(void* block, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(block);
  for (size_t i = 0; i < size; i++) p[i] = 0;
}
