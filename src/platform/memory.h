// Memory from the process heap. The checked forms end the program through
// ReportOutOfMemory, so callers never test for null themselves.
#pragma once
#include <stddef.h>

void* MemAlloc(size_t size);               // zero-filled; never null
void* MemRealloc(void* block, size_t size); // never null
void* MemAllocUnchecked(size_t size);      // zero-filled; null on failure
void  MemFree(void* block);                // null does nothing
// Zero-fills through a volatile pointer, so the compiler cannot drop it as a
// dead store: for passwords and key material.
void  WipeMemory(void* block, size_t size);

// Test seam: the nth further request (1 = the next one) fails; 0 disarms.
void  MemFailAfter(unsigned requests);
