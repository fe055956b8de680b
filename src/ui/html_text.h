// Text conversions of the HTML text view: telling HTML from plain text,
// plain text to HTML for the browser, and HTML to plain text for the
// fallback. No entity decoding and no escaping: texts are shown as written.
#pragma once

// True when the text holds a closing tag ("</" and a ">" within 17 name characters).
bool LooksLikeHtml(const char* text);
// In place; the buffer holds 6 * strlen + 256 bytes.
void PlainToHtml(char* buffer);
// A new heap text (MemFree it) no longer than the input.
char* HtmlToPlain(const char* text);
// ASCII case-insensitive prefix test; `word` is lower case, the text may be shorter.
bool StartsWithNoCase(const char* text, const char* word);
