// The translation tools: `translation-template` writes every text of a
// module (its messages and every dialog's texts) with the key the module
// looks it up by; `translation-block` checks a filled-in template against
// the module and turns it into the block that `create -t` places before the
// archive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cli/cli_common.h"
#include "platform/crc32.h"
#include "writer/pe_resources.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace bexcli {

namespace {

// The first line of every template and of every block; the block parser skips it when it appears
// as a line of the template.
const char kMarker[] = "***messages***";
// The block is read up to this many bytes.
constexpr size_t kBlockLimit = 65536;

// One translatable entry: key and text are what a template line carries, and where becomes the
// comment above it and decides its section.
struct Text {
  std::string key;
  std::string text;     // the module's own text, ANSI as the module sees it
  std::string where;    // "message 125", "STARTDLG caption", ...
};

// Module texts are plain ASCII; anything else is taken as Latin-1, the
// module's own code page.
std::string Narrow(const std::u16string& wide) {
  std::string out;
  // UTF-16 units below 0x100 map byte for byte; any other unit becomes '?', so its key is computed
  // over the '?'.
  for (char16_t c : wide) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

std::string Key(char prefix, const std::string& context, const std::string& text) {
  // The hashed string is the prefix, then the context, then the text: Key('s', "", "Cancel")
  // hashes "sCancel", and a control "OK" of dialog STARTDLG hashes "$STARTDLGOK".
  const std::string all = prefix + context + text;
  char key[9];
  // Eight lower-case hex digits, zero-padded, which is the key form the block parser accepts.
  snprintf(key, sizeof key, "%08x", Crc32Of(all.data(), all.size()));
  return key;
}

bool ReadBytes(const std::string& file, const char* what, std::vector<uint8_t>* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Error("cannot read %s '%s': %s", what, file.c_str(), strerror(errno));
    return false;
  }
  // The whole file goes into memory at once.
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Every text of the module in the order a translator meets them: messages,
// then each dialog's caption and controls.
int ModuleTexts(const std::string& moduleFile, std::vector<Text>* texts) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(moduleFile, "module", &bytes)) return kExitOpenFailed;
  bexpack::PeImage image;
  std::string why;
  if (!image.Load(bytes, &why)) {
    Error("module '%s': %s", moduleFile.c_str(), why.c_str());
    return kExitFatal;
  }
  // Keys already listed; an entry whose key repeats is dropped and the first keeps its place and
  // where.
  std::map<std::string, bool> seen;
  auto add = [&](const std::string& key, const std::string& text, const std::string& where) {
    if (seen.emplace(key, true).second) texts->push_back({key, text, where});
  };
  std::map<uint32_t, std::string> messages;
  for (const bexpack::Resource& r : image.resources) {
    // Only string tables with a numeric type and a numeric name are read.
    if (r.type.text.empty() && r.type.number == bexpack::kRtString && r.name.text.empty()) {
      // The map sorts the messages by id, whatever the order of the blocks in the module.
      for (const auto& m : bexpack::ReadStringBlock(r.name.number, r.data)) messages[m.first] = Narrow(m.second);
    }
  }
  // A message's key covers its text only, so two messages with the same text share the entry of
  // the lower id.
  for (const auto& m : messages) add(Key('s', "", m.second), m.second, "message " + std::to_string(m.first));
  // The layout entry has a fixed key and the sample text "LTR"; the template writes it commented
  // out.
  add("50a17ae8", "LTR", "layout");
  for (const bexpack::Resource& r : image.resources) {
    bexpack::DialogTexts dialog;
    // Only dialogs named by a string are listed; numbered dialogs and dialogs whose texts cannot
    // be read are skipped.
    if (!r.type.text.empty() || r.type.number != bexpack::kRtDialog || r.name.text.empty()) continue;
    if (!bexpack::ReadDialogTexts(r.data, &dialog)) continue;
    const std::string name = Narrow(r.name.text);
    // The scale entry hashes the dialog name with an empty text, so its text is empty.
    add(Key('$', name, ""), "", name + " scale");
    // An empty caption gives the same key as the scale entry and is therefore dropped.
    add(Key('$', name, Narrow(dialog.caption)), Narrow(dialog.caption), name + " caption");
    for (const std::u16string& control : dialog.controls) {
      // Controls with the same text in one dialog share one key and one entry.
      if (!control.empty()) add(Key('$', name, Narrow(control)), Narrow(control), name);
    }
  }
  // Texts found in dialogs are already in `texts`, but a module without messages still fails.
  if (messages.empty()) {
    Error("module '%s' holds no message texts", moduleFile.c_str());
    return kExitFatal;
  }
  return kExitOk;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out;
}

bool WriteOutput(const std::string& file, const std::string& data) {
  // An empty name or "-" writes to standard output; a short write fails without a message.
  if (file.empty() || file == "-") return fwrite(data.data(), 1, data.size(), stdout) == data.size();
  std::ofstream out(file, std::ios::binary);
  out << data;
  // Closing first makes a failed flush show in the stream state tested next.
  out.close();
  if (!out) {
    Error("cannot write '%s': %s", file.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// The printf conversions of a text, in order: a translation must keep them,
// or the module would format with arguments that are not there.
std::string Conversions(const std::string& text) {
  std::string out;
  // A '%' as the last character starts no conversion.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && strchr("-+ #0123456789.lhI", text[j]) != nullptr) ++j;
    // A conversion runs from the '%' through the first character outside the flag, width and
    // length set: "Copied %d of %5.2lf" gives "%d %5.2lf", and "%%" is kept as "%%".
    if (j < text.size()) out += (out.empty() ? "" : " ") + text.substr(i, j - i + 1);
    // With the ++i of the loop, the scan resumes after the conversion character.
    i = j;
  }
  return out;
}

// UTF-8 to the installer's ANSI code page; false with the offending line.
bool ToCodePage(const std::string& utf8, int codePage, std::string* out) {
#ifdef _WIN32
  // Measuring with MB_ERR_INVALID_CHARS gives 0 for invalid UTF-8; an empty input is not an error.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0 && !utf8.empty()) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS keeps characters from being replaced by look-alikes, so lossy is set for
  // any character the code page lacks.
  int m = WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr, &lossy);
  out->assign(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, wide.data(), n, &(*out)[0], m, nullptr, &lossy);
  return !lossy;
#else
  // The code page is named for iconv as "CP" and its number, e.g. 1252 gives "CP1252".
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  // Four output bytes per input byte, plus four, leave room for any single-byte or double-byte
  // code page.
  out->assign(in.size() * 4 + 4, '\0');
  char* src = &in[0];
  char* dst = &(*out)[0];
  size_t left = in.size(), room = out->size();
  // iconv returns -1 on invalid UTF-8 and on a character it cannot convert.
  const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1);
  iconv_close(cd);
  // Only the converted bytes remain.
  out->resize(out->size() - room);
  return ok;
#endif
}

bool KnownCodePage(int codePage) {
  std::string ignored;
  // Converting one ASCII letter probes whether the platform can convert to the code page at all.
  return ToCodePage("a", codePage, &ignored);
}

}  // namespace

int RunTranslationTemplate(const std::string& moduleFile, const std::string& output) {
  std::vector<Text> texts;
  // Any nonzero exit code from reading the module is passed up unchanged.
  if (int code = ModuleTexts(moduleFile, &texts)) return code;
  std::string t = std::string(kMarker) +
                  "\n"
                  "# Translation of the installer's texts. Each entry is KEY=\"text\": change only the\n"
                  "# text between the quotes and keep the key, which is how the installer finds it.\n"
                  "# Escapes: \\n line feed, \\\" quote, \\\\ backslash, \\t tab. Keep every %s and %d\n"
                  "# of a message, in the same order. An entry deleted keeps the English text.\n"
                  "# Write in UTF-8, then: bexpack translation-block -m MODULE --codepage=N THIS_FILE\n"
                  "# Entries after '#' are not active; remove the '#' to use them.\n";
  std::string section;
  for (const Text& x : texts) {
    // The section is "Messages", "Layout" or the dialog name, which is where up to its first space
    // ("STARTDLG caption" gives "STARTDLG").
    const std::string heading = x.where.compare(0, 8, "message ") == 0 ? "Messages" : x.where == "layout" ? "Layout"
                                : x.where.substr(0, x.where.find(' '));
    // Texts come grouped in ModuleTexts order, so each heading is written once.
    if (heading != section) {
      section = heading;
      t += "\n# ---- " + (heading == "Messages" || heading == "Layout" ? heading : "Dialog " + heading) + " ----\n";
    }
    if (x.where == "layout") {
      // Written commented out with a sample value, so the entry stays inactive until the
      // translator removes the '#'.
      t += "# \"RTL\" lays every dialog out right to left (Arabic, Hebrew):\n# " + x.key + "=\"RTL\"\n";
    } else if (x.where.size() > 6 && x.where.compare(x.where.size() - 6, 6, " scale") == 0) {
      t += "# Size in percent, width*height, when the translation needs more room:\n# " + x.key + "=\"100*100\"\n";
    } else {
      // The module's text, escaped, is the starting value, so an untouched template reproduces the
      // English texts.
      t += "# " + x.where + "\n" + x.key + "=\"" + Escape(x.text) + "\"\n";
    }
  }
  return WriteOutput(output, t) ? kExitOk : kExitWriteFailed;
}

int RunTranslationBlock(const std::string& moduleFile, const std::string& templateFile, int codePage,
                        const std::string& output) {
  std::vector<Text> texts;
  if (int code = ModuleTexts(moduleFile, &texts)) return code;
  std::map<std::string, const Text*> byKey;
  // The pointers stay valid because `texts` is not changed after this.
  for (const Text& x : texts) byKey[x.key] = &x;
  // Code page 0 means ASCII-only translations; any non-ASCII entry then fails.
  if (codePage != 0 && !KnownCodePage(codePage)) {
    Error("code page %d is not known here", codePage);
    return kExitUsage;
  }
  std::vector<uint8_t> raw;
  if (!ReadBytes(templateFile, "template", &raw)) return kExitOpenFailed;
  std::string text(raw.begin(), raw.end());
  // A leading UTF-8 byte order mark is dropped.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Block lines end in CR LF, whatever line endings the template used.
  std::string block = std::string(kMarker) + "\r\n";
  std::map<std::string, int> used;
  int line = 0, entries = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    auto bad = [&](const std::string& why) {
      Error("%s:%d: %s", templateFile.c_str(), line, why.c_str());
      return kExitFatal;
    };
    // Blank lines, comments and the marker line are skipped; a blank line returns before l[0] is
    // read.
    if (l.find_first_not_of(" \t") == std::string::npos || l[0] == '#' || l == kMarker) continue;
    // At least 11 characters: eight hex digits, '=', the opening quote and a closing quote.
    if (l.size() < 11 || l[8] != '=' || l[9] != '"' || l.find_first_not_of("0123456789abcdef") < 8)
      return bad("expected KEY=\"text\" with a key of 8 lower-case hex digits, or a comment starting with '#'");
    const std::string key = l.substr(0, 8);
    // The text ends at the last quote of the line; only spaces and tabs may follow it.
    const size_t close = l.find_last_of('"');
    if (close < 10 || l.find_first_not_of(" \t", close + 1) != std::string::npos)
      return bad("the text must end with a closing double quote");
    // The raw text still holds its escapes.
    const std::string translated = l.substr(10, close - 10);
    auto known = byKey.find(key);
    if (known == byKey.end()) return bad("key " + key + " names no text of the module (changed by hand?)");
    // A key may be translated only once; the message names the line of the first translation.
    if (used.count(key) != 0) return bad("key " + key + " already translated on line " + std::to_string(used[key]));
    used[key] = line;
    std::string unescaped;
    for (size_t i = 0; i < translated.size(); ++i) {
      const char c = translated[i];
      // A bare quote inside the text is rejected.
      if (c == '"' && (i == 0 || translated[i - 1] != '\\')) return bad("a double quote inside the text must be written \\\"");
      if (c == '\\' && i + 1 < translated.size() && strchr("\\\"rnt", translated[i + 1]) != nullptr) {
        const char e = translated[++i];
        // Only \\, \", \r, \n and \t are decoded; any other backslash is kept as written.
        unescaped += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      } else {
        unescaped += c;
      }
    }
    const Text& original = *known->second;
    // An empty text is accepted only where the module's own text is empty, as for the scale
    // entries.
    if (unescaped.empty() && !original.text.empty()) return bad("empty text; delete the entry to keep the English one");
    // Layout and scale entries carry no printf conversions and are exempt from the check.
    if (original.where != "layout" && original.where.find(" scale") == std::string::npos &&
        Conversions(unescaped) != Conversions(original.text))
      return bad("the text must keep the conversions '" + Conversions(original.text) + "' of \"" +
                 Escape(original.text) + "\" in their order");
    // The block carries the text still escaped; the unescaped form only serves the checks above.
    std::string converted = translated;
    bool ascii = true;
    // The ASCII test looks at the raw UTF-8 bytes.
    for (char c : translated) ascii &= static_cast<uint8_t>(c) < 0x80;
    if (!ascii && codePage == 0) return bad("non-ASCII text: give --codepage, the ANSI code page of the installer's users");
    if (!ascii && !ToCodePage(translated, codePage, &converted))
      return bad("the text is not UTF-8, or holds characters that code page " + std::to_string(codePage) + " lacks");
    // Entries go into the block in template order, not module order.
    block += key + "=\"" + converted + "\"\r\n";
    ++entries;
  }
  if (entries == 0) {
    Error("%s: no translated entry", templateFile.c_str());
    return kExitFatal;
  }
  // The installer reads at most kBlockLimit - 1 bytes, so a block of exactly kBlockLimit bytes is
  // rejected too.
  if (block.size() >= kBlockLimit) {
    Error("the block takes %llu bytes; the installer reads at most %llu", static_cast<unsigned long long>(block.size()),
          static_cast<unsigned long long>(kBlockLimit - 1));
    return kExitFatal;
  }
  // The installer stops reading at a NUL and stops looking at the archive marker.
  if (block.find(std::string("Bex!\x1A\x07", 6)) != std::string::npos || block.find('\0') != std::string::npos) {
    // The check runs after conversion, so it covers the bytes the code page produced.
    Error("%s: the text holds a NUL byte or the archive marker", templateFile.c_str());
    return kExitFatal;
  }
  return WriteOutput(output, block) ? kExitOk : kExitWriteFailed;
}

}  // namespace bexcli
