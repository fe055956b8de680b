// Where bexpack takes a password from: the terminal without echo, or the
// first line of a file. Never the command line or the environment, which
// other users of the machine can read. The text is turned into the ANSI code
// page the installer works in, so the key is the one it will derive.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "crypt/key_derivation.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "sfx/sfx_state.h"
#include "writer/archive_builder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace bexcli {

namespace {

// Typed text (the console's code page on Windows, UTF-8 elsewhere) or file
// text (UTF-8, a byte-order mark allowed) to ANSI bytes; false when a
// character has no ANSI form.
bool ToAnsi(const std::string& text, bool typed, std::string* ansi) {
  std::u16string wide;
#ifdef _WIN32
  if (typed) {
    std::vector<wchar_t> units(text.size() + 1);
    int n = MultiByteToWideChar(GetConsoleCP(), 0, text.data(), static_cast<int>(text.size()), units.data(),
                                static_cast<int>(units.size()));
    wide.assign(units.begin(), units.begin() + n);
    WipeMemory(units.data(), units.size() * sizeof(wchar_t));
  }
#else
  (void)typed;
#endif
  bool nonAscii = false;
  if (wide.empty() && !bexpack::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &wide, &nonAscii))
    return false;
  std::vector<WideChar> units(wide.begin(), wide.end());
  units.push_back(0);
  char narrow[4 * PasswordCapacity];
  WideChar back[4 * PasswordCapacity];
  bool ok = units.size() <= PasswordCapacity && WideToAnsi(units.data(), narrow, sizeof narrow) &&
            AnsiToWide(narrow, back, PasswordCapacity) && memcmp(back, units.data(), units.size() * sizeof(WideChar)) == 0;
  if (ok) ansi->assign(narrow);
  WipeMemory(narrow, sizeof narrow);
  WipeMemory(back, sizeof back);
  WipeMemory(units.data(), units.size() * sizeof(WideChar));
  WipeMemory(&wide[0], wide.size() * sizeof(char16_t));
  return ok;
}

bool Typed(const char* prompt, std::string* text) {
  char line[4 * PasswordCapacity];
  HiddenLineResult got = ReadHiddenLine(prompt, line, sizeof line);
  bool ok = got == HiddenLineRead;
  if (got == HiddenLineNone) Error("no password: there is no terminal to ask on (use --password-file)");
  if (got == HiddenLineTooLong) Error("the password is too long");
  if (ok) text->assign(line);
  WipeMemory(line, sizeof line);
  return ok;
}

bool FromFile(const std::string& path, std::string* text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error("cannot open the password file '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
#ifndef _WIN32
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    Warning("the password file '%s' can be read by other users", path.c_str());
#endif
  char chunk[4 * PasswordCapacity];
  size_t n = fread(chunk, 1, sizeof chunk, f);
  fclose(f);
  size_t start = n >= 3 && memcmp(chunk, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  size_t end = start;
  while (end < n && chunk[end] != '\n' && chunk[end] != '\r') end++;
  text->assign(chunk + start, end - start);
  WipeMemory(chunk, sizeof chunk);
  return true;
}

}  // namespace

bool ObtainPassword(const PasswordSettings& how, bool confirm, std::string* ansi) {
  ansi->clear();
  if (!how.prompt && how.file.empty()) return true;
  std::string text, again;
  bool ok = how.prompt ? Typed("Password: ", &text) : FromFile(how.file, &text);
  if (ok && how.prompt && confirm) {
    ok = Typed("Repeat the password: ", &again);
    if (ok && again != text) {
      Error("the two passwords differ");
      ok = false;
    }
  }
  if (ok && text.empty()) {
    Error("the password is empty");
    ok = false;
  }
  if (ok && !ToAnsi(text, how.prompt, ansi)) {
    Error("the password must be at most %d characters, each with a form in the installer's code page",
          PasswordCapacity - 1);
    ok = false;
  }
  WipeMemory(&text[0], text.size());
  WipeMemory(&again[0], again.size());
  return ok;
}

void UsePasswordForReading(const std::string& ansi) {
  strncpy(sfxState.password, ansi.c_str(), sizeof sfxState.password - 1);
  sfxState.password[sizeof sfxState.password - 1] = 0;
}

void ForgetPasswords() {
  WipeMemory(sfxState.password, sizeof sfxState.password);
  WipeDerivedKeys();
}

}  // namespace bexcli
