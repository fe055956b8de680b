// Conversions between the installer's texts and what the text view shows:
// a style block, <br> and &nbsp; for the browser, and line breaks with tags
// and entities stripped for the plain fallback control.
#include "ui/html_text.h"
#include <string.h>
#include "platform/memory.h"

namespace {
const char StyleBlock[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* FindNoCase(const char* text, const char* word) {
  for (; *text != 0; text++)
    if (StartsWithNoCase(text, word)) return text;
  return nullptr;
}

void Append(char*& out, const char* text) {
  size_t length = strlen(text);
  memcpy(out, text, length);
  out += length;
}
}  // namespace

bool StartsWithNoCase(const char* text, const char* word) {
  for (; *word != 0; text++, word++)
    if (Lower(*text) != *word) return false;
  return true;
}

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int offset = 2; offset <= 19 && p[offset] != 0; offset++)
      if (p[offset] == '>') return true;
  }
  return false;
}

void PlainToHtml(char* buffer) {
  size_t length = strlen(buffer);
  // Worst case every character is a doubled blank: 6 bytes each, plus the style block.
  char* converted = static_cast<char*>(MemAlloc(6 * length + 256));
  char* out = converted;
  Append(out, StyleBlock);
  for (size_t i = 0; i < length;) {
    if (i + 4 <= length && memcmp(buffer + i, "\r\n\r\n", 4) == 0) {
      size_t pairs = 0;
      while (i + 2 <= length && buffer[i] == '\r' && buffer[i + 1] == '\n') {
        pairs++;
        i += 2;
      }
      for (size_t n = 1; n < pairs; n++) Append(out, "<br>");
      continue;
    }
    if (buffer[i] == ' ' && i > 0 && buffer[i - 1] == ' ')
      Append(out, "&nbsp;");
    else
      *out++ = buffer[i];
    i++;
  }
  *out = 0;
  memcpy(buffer, converted, static_cast<size_t>(out - converted) + 1);
  MemFree(converted);
}

char* HtmlToPlain(const char* text) {
  bool isHtml = LooksLikeHtml(text);
  char* plain = static_cast<char*>(MemAlloc(strlen(text) + 1));
  char* out = plain;
  const char* p = text;
  for (;;) {
    while (*p != 0 && *p != '<') {
      char c = *p;
      bool afterBlank = out > plain && out[-1] == ' ';
      if (isHtml && (c == '\r' || c == '\n')) {
        if (out > plain && !afterBlank) *out++ = ' ';
        p++;
        continue;
      }
      if (isHtml && c == '&') {
        const char* end = nullptr;
        for (int k = 1; k <= 19 && p[k] != 0; k++)
          if (p[k] == ';') {
            end = p + k;
            break;
          }
        if (end != nullptr) {
          p = end + 1;
          continue;
        }
      }
      // A browser drops blanks at the start of a line, so the plain form does too.
      bool lineStart = out == plain || out[-1] == '\n';
      if (c == ' ' && (afterBlank || (isHtml && lineStart))) {
        p++;
        continue;
      }
      *out++ = c;
      p++;
    }
    if (*p == 0) break;
    // Both emitted breaks are no longer than the tag they replace.
    if (StartsWithNoCase(p, "</p>"))
      Append(out, "\r\n\r\n");
    else if (StartsWithNoCase(p, "<br>"))
      Append(out, "\r\n");
    const char* after;
    if (StartsWithNoCase(p, "<style>")) {
      const char* close = FindNoCase(p, "</style>");
      after = close != nullptr ? close + 8 : p + strlen(p);
    } else {
      const char* close = strchr(p, '>');
      after = close != nullptr ? close + 1 : p + strlen(p);
    }
    p = after;
  }
  *out = 0;
  return plain;
}
