// The password prompt (GETPASSWORD1). The first password typed serves the
// rest of the run: every later request gets it without a prompt.
#pragma once

enum PasswordKind {
  PasswordForEntry = 1,     // an encrypted entry; `name` is the entry
  PasswordForHeaders = 2,   // encrypted headers; `name` is the archive
};

// `out` holds 128 bytes. True when it receives a non-empty password. A
// cancelled prompt empties it and asks the run to stop; a prompt that cannot
// be shown at all only empties it.
bool RequestPassword(int kind, const char* name, char* out);

// Backend: asks for the password into sfxState.password. 1 confirmed,
// 0 cancelled, -1 no prompt could be shown.
int RunPasswordPrompt(int kind, const char* name);
