// Growable arrays on the process heap and the name list built on them.
// Growth adds a quarter plus 32 elements, so appends stay amortised O(1)
// without the doubling that would waste memory on large comment buffers.
#pragma once
#include <string.h>
#include "platform/base.h"
#include "platform/memory.h"

template <typename T>
struct GrowArray {
  T* data = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { Clear(); }

  // Makes room for n more elements; the new ones are zero.
  void Grow(size_t n) {
    size_t want = count + n;
    if (want > capacity) {
      size_t next = capacity + capacity / 4 + 32;
      if (next < want) next = want;
      data = static_cast<T*>(MemRealloc(data, next * sizeof(T)));
      capacity = next;
    }
    memset(static_cast<void*>(data + count), 0, n * sizeof(T));
    count = want;
  }
  // Room for n elements in all, so later growth up to that moves nothing.
  void Reserve(size_t n) {
    if (n <= capacity) return;
    data = static_cast<T*>(MemRealloc(data, n * sizeof(T)));
    capacity = n;
  }
  void Add(const T& item) {
    Grow(1);
    data[count - 1] = item;
  }
  void Append(const T* items, size_t n) {
    if (n == 0) return;  // an empty array has no storage to copy into
    Grow(n);
    memcpy(static_cast<void*>(data + count - n), items, n * sizeof(T));
  }
  void Clear() {
    MemFree(data);
    data = nullptr;
    count = capacity = 0;
  }
  T& operator[](size_t i) { return data[i]; }
  const T& operator[](size_t i) const { return data[i]; }
};

typedef GrowArray<uint8_t> ByteArray;
typedef GrowArray<int32_t> IntArray;
typedef GrowArray<WideChar> WideArray;

// Append-only list of names with optional wide forms. Narrow names lie one
// after another with their terminators; a wide form goes to its own array and
// the offset of its narrow entry to a third, so lookups need no per-entry heap.
class NameList {
 public:
  void Add(const char* narrow, const WideChar* wide = nullptr);
  size_t Count() const { return entries; }
  void Rewind();
  // Next name and its wide form ("" when it has none); false at the end.
  bool Next(const char** narrow, const WideChar** wide);
  void Clear();

 private:
  ByteArray names;
  WideArray wideNames;
  IntArray wideOwners;   // narrow offset of each wide form's entry
  size_t entries = 0;
  size_t readPos = 0;      // next narrow offset
  size_t readWidePos = 0;  // next wide offset
  size_t readWideIndex = 0;
};
