// Loading message texts and translating them (and dialog texts) through the
// translation block placed in the program file ahead of the archive. The block
// is small, so every lookup is a linear walk; no index is built.
#include "platform/messages.h"
#include <string.h>
#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/marker.h"
#include "platform/memory.h"

Translations translations;

namespace {
constexpr int PoolSize = 8;
constexpr int PoolBufferSize = 256;
char messagePool[PoolSize][PoolBufferSize];
int poolIndex = 0;

constexpr int SearchChunk = 8192;
constexpr int SearchOverlap = 16;   // chunks overlap so a marker across a boundary is seen
constexpr int SearchChunkLimit = 64;
constexpr int32_t BlockLimit = 65536;
constexpr char BlockSeparator = 0x0C;

bool IsBlockMarker(const uint8_t* p) {
  return p[0] == '*' && p[1] == '*' && memcmp(p + 2, "*messages**", 11) == 0;
}
// The plain marker must not be in the program, or the program would find itself.
bool IsArchiveMarker(const uint8_t* p) { return MatchesMarker(p, 6); }

// Offset of the block in the file, or -1 when there is none before the archive.
int64_t FindBlock(DiskFile& file) {
  static uint8_t chunk[SearchChunk];
  int64_t chunkStart = 0;
  for (int n = 0; n < SearchChunkLimit; n++) {
    if (!file.MoveTo(chunkStart, OsFromBegin)) return -1;
    int64_t got = file.ReadOnce(chunk, SearchChunk);
    if (got < SearchOverlap) return -1;
    for (int64_t i = 0; i <= got - SearchOverlap; i++) {
      if (IsBlockMarker(chunk + i)) return chunkStart + i;
      if (IsArchiveMarker(chunk + i)) return -1;
    }
    // A short chunk ends the file: the next would only read its last bytes again.
    if (got < SearchChunk) return -1;
    chunkStart += got - SearchOverlap;
  }
  return -1;
}

// Applies the escapes and turns CR and LF into separators, in place.
int32_t Unescape(char* data, int32_t length) {
  int32_t out = 0;
  for (int32_t in = 0; in < length && data[in] != 0; in++) {
    char c = data[in];
    if (c == '\\' && in + 1 < length) {
      char next = data[in + 1];
      char replaced = next == '\\' ? '\\' : next == '"' ? '"' : next == 'r' ? '\r'
                    : next == 'n' ? '\n' : next == 't' ? '\t' : 0;
      if (replaced != 0) {
        data[out++] = replaced;
        in++;
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      c = BlockSeparator;
    }
    data[out++] = c;
  }
  data[out] = 0;
  return out;
}

void CopyText(const char* text, char* dest, int limit) {
  if (dest == text) return;
  size_t n = strlen(text);
  if (n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
  memmove(dest, text, n);
  dest[n] = 0;
}
}  // namespace

void TranslationKey(const char* text, const char* contextName, TextKind kind, char key[9]) {
  char prefix = kind == MessageKind ? 's' : '$';
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
  if (contextName != nullptr) crc = Crc32Update(crc, contextName, strlen(contextName));
  crc = ~Crc32Update(crc, text, strlen(text));
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; i++) key[i] = digits[(crc >> (28 - 4 * i)) & 0xF];
  key[8] = 0;
}

void TranslateText(const char* text, char* dest, const char* contextName, TextKind kind, int limit) {
  if (translations.block == nullptr) {
    CopyText(text, dest, limit);
    return;
  }
  char key[9];
  TranslationKey(text, contextName, kind, key);
  const char* p = translations.block;
  const char* end = p + translations.blockLength;
  while (p < end) {
    while (p < end && *p == BlockSeparator) p++;
    const char* line = p;
    const char* lineEnd = static_cast<const char*>(memchr(line, BlockSeparator, static_cast<size_t>(end - line)));
    if (lineEnd == nullptr) lineEnd = end;
    p = lineEnd;
    if (lineEnd - line < 10 || memcmp(line, key, 8) != 0 || line[8] != '=' || line[9] != '"') continue;
    const char* start = line + 10;
    const char* stop = lineEnd;
    for (const char* q = lineEnd; q > start; q--) {
      if (q[-1] == '"') {
        stop = q - 1;
        break;
      }
    }
    int cut = lineEnd == end && limit > MessageTextLimit ? MessageTextLimit : limit;
    size_t n = static_cast<size_t>(stop - start);
    if (n > static_cast<size_t>(cut)) n = static_cast<size_t>(cut);
    memmove(dest, start, n);
    dest[n] = 0;
    return;
  }
  CopyText(text, dest, limit);
}

const char* LoadMessage(int id) {
  poolIndex = (poolIndex + 1) % PoolSize;
  char* buffer = messagePool[poolIndex];
  memset(buffer, 0, PoolBufferSize);
  LoadResourceString(id, buffer, PoolBufferSize);
  TranslateText(buffer, buffer, nullptr, MessageKind, MessageTextLimit);
  return buffer;
}

void LoadTranslations(const char* fileName, const char* programPath) {
  char path[NameCapacity];
  if (strchr(fileName, '\\') == nullptr && strchr(fileName, '/') == nullptr) {
    // A bare name lives beside the program file.
    const char* folderEnd = programPath;
    for (const char* q = programPath; *q != 0; q++)
      if (*q == '\\' || *q == '/') folderEnd = q + 1;
    size_t folderLength = static_cast<size_t>(folderEnd - programPath);
    if (folderLength + strlen(fileName) >= sizeof path) return;
    memcpy(path, programPath, folderLength);
    strcpy(path + folderLength, fileName);
  } else {
    if (strlen(fileName) >= sizeof path) return;
    strcpy(path, fileName);
  }
  DiskFile file;
  file.reportFailures = false;
  if (file.OpenExisting(path, nullptr)) {
    int64_t start = FindBlock(file);
    char* block = start < 0 ? nullptr : static_cast<char*>(MemAllocUnchecked(BlockLimit + 1024));
    if (block != nullptr && file.MoveTo(start, OsFromBegin)) {
      int64_t got = file.ReadOnce(block, BlockLimit);
      if (got < 0) got = 0;
      block[got] = 0;
      translations.blockLength = Unescape(block, static_cast<int32_t>(got));
      translations.block = block;
    } else {
      MemFree(block);
    }
    file.CloseFile();
  }
  DetectLayoutDirection();
}

void DetectLayoutDirection() {
  if (HasDialogResource("RTL")) {
    translations.rightToLeft = true;
    return;
  }
  char direction[WindowTextLimit + 1];
  TranslateText("LTR", direction, "LTR", DialogKind);
  translations.rightToLeft = strcmp(direction, "RTL") == 0;
}
