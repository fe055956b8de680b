// NameList on top of the growable arrays.
#include "platform/arrays.h"

// The offset is taken before the append so that wideOwners can tie a wide form to this entry; an
// empty wide form is recorded as none.
void NameList::Add(const char* narrow, const WideChar* wide) {
  size_t offset = names.count;
  names.Append(reinterpret_cast<const uint8_t*>(narrow), strlen(narrow) + 1);
  if (wide != nullptr && wide[0] != 0) {
    size_t n = 0;
    while (wide[n] != 0) n++;
    wideNames.Append(wide, n + 1);
    wideOwners.Add(static_cast<int32_t>(offset));
  }
  entries++;
}

void NameList::Rewind() { readPos = readWidePos = readWideIndex = 0; }

bool NameList::Next(const char** narrow, const WideChar** wide) {
  static const WideChar empty[1] = {0};
  if (readPos >= names.count) return false;
  const char* name = reinterpret_cast<const char*>(names.data + readPos);
  const WideChar* w = empty;
  // Wide forms are stored in entry order, so the next unread one belongs to this entry only when
  // its owner offset equals readPos.
  if (readWideIndex < wideOwners.count &&
      static_cast<size_t>(wideOwners[readWideIndex]) == readPos) {
    w = wideNames.data + readWidePos;
    size_t n = 0;
    while (w[n] != 0) n++;
    readWidePos += n + 1;
    readWideIndex++;
  }
  readPos += strlen(name) + 1;
  *narrow = name;
  if (wide != nullptr) *wide = w;
  return true;
}

// Frees all three arrays rather than just emptying them, then resets every read position.
void NameList::Clear() {
  names.Clear();
  wideNames.Clear();
  wideOwners.Clear();
  entries = 0;
  Rewind();
}
