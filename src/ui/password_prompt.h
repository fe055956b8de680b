// The password prompt (GETPASSWORD1): RequestPassword (ui/prompts.h) asks
// through the backend of the system it runs on.
#pragma once

enum PasswordKind {
  PasswordForEntry = 1,     // an encrypted entry; `name` is the entry
  PasswordForHeaders = 2,   // encrypted headers; `name` is the archive
};

// Backend: asks for the password into sfxState.password. 1 confirmed,
// 0 cancelled, -1 no prompt could be shown.
int RunPasswordPrompt(int kind, const char* name);
