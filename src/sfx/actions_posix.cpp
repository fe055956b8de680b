// Native backend of the script's actions. Programs run directly (a shell
// script through /bin/sh, as extracted files carry no execute bit), folders
// are removed without following links, the temp folder goes to $TMPDIR and
// the question is asked on the terminal. This system has no shortcuts, no
// registry and no restart queue: the log says so where one was asked for.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "platform/os.h"
#include "platform/paths.h"
#include "sfx/actions.h"

// Handed to posix_spawn so that the program inherits this process's environment.
extern char** environ;

namespace {
bool NativeName(const char* narrow, char* out, int size) { return OsNativePath(narrow, nullptr, false, out, size); }

// Parameters split at blanks outside double quotes, the quotes dropped.
int SplitArguments(char* text, char** argv, int room) {
  int count = 0;
  char* out = text;
  char* p = text;
  // Works in place: `out` trails `p`, so dropping quotes compacts the text; 'a "b c"' gives "a"
  // and "b c", and words past `room` are ignored.
  while (*p != 0 && count < room) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) break;
    argv[count++] = out;
    bool quoted = false;
    for (; *p != 0 && (quoted || (*p != ' ' && *p != '\t')); p++) {
      if (*p == '"')
        quoted = !quoted;
      else
        *out++ = *p;
    }
    if (*p != 0) p++;
    *out++ = 0;
  }
  return count;
}

bool IsShellScript(const char* path) {
  const char* dot = ExtensionOf(path);
  // A ".sh" name (case counts) or a file starting with "#!" is run through the shell.
  if (dot != nullptr && strcmp(dot, ".sh") == 0) return true;
  char head[2] = {};
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  bool script = read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
  close(fd);
  return script;
}

// With FTW_DEPTH a folder arrives as FTW_DP after its contents; with FTW_PHYS a link is unlinked
// itself; a nonzero return stops nftw.
int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  return kind == FTW_DP ? rmdir(path) : unlink(path);
}
}  // namespace

void StartProgram(const ProgramStart& start) {
  char path[4 * NameCapacity];
  if (!NativeName(start.file, path, sizeof path) || access(path, F_OK) != 0) {
    fprintf(stderr, "Not found, not started: %s\n", start.file);
    return;
  }
  char parameters[2 * NameCapacity];
  strncpy(parameters, start.parameters, sizeof parameters - 1);
  parameters[sizeof parameters - 1] = 0;
  char* argv[66];
  int first = 0;
  char shell[] = "/bin/sh";
  // A file without execute permission runs only as a shell script, with its path as the shell's
  // first argument; documents are refused.
  if (access(path, X_OK) != 0) {
    if (!IsShellScript(path)) {
      fprintf(stderr, "Documents are not opened on this system: %s\n", start.file);
      return;
    }
    argv[first++] = shell;
  }
  argv[first++] = path;
  int count = SplitArguments(parameters, argv + first, 64);
  argv[first + count] = nullptr;
  pid_t child;
  // argv[0] is the shell or the program itself, whichever starts.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
    fprintf(stderr, "Cannot start: %s\n", start.file);
    return;
  }
  int status;
  if (start.wait) waitpid(child, &status, 0);
}

bool RemoveFolderTree(const char* folder) {
  char path[4 * NameCapacity];
  return NativeName(folder, path, sizeof path) && nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool MoveAsideUntilRestart(const char* path, const char* aside) {
  char from[4 * NameCapacity], to[4 * NameCapacity];
  if (!NativeName(path, from, sizeof from) || !NativeName(aside, to, sizeof to)) return false;
  fprintf(stderr, "Cannot delete %s; moved aside, no deletion at restart on this system\n", path);
  return rename(from, to) == 0;
}

void TempRoot(char* out) {
  const char* root = getenv("TMPDIR");
  // Unset, empty or longer than NameCapacity - 64 falls back to "/tmp", leaving room for the
  // prefix and number; "/var/tmp" becomes "/var/tmp/".
  if (root == nullptr || root[0] == 0 || strlen(root) > NameCapacity - 64) root = "/tmp";
  strcpy(out, root);
  if (out[strlen(out) - 1] != '/') strcat(out, "/");
}

bool CreatePrivateFolder(const char* folder) {
  char path[4 * NameCapacity];
  // Mode 0700 gives access to the owner only, and mkdir fails on an existing folder, as
  // PrepareTempFolder expects.
  return NativeName(folder, path, sizeof path) && mkdir(path, 0700) == 0;
}

uint32_t RandomNumber() {
  uint32_t n = static_cast<uint32_t>(getpid()) ^ static_cast<uint32_t>(time(nullptr));
  // If getrandom fails, the process id, time and clock mixed together stand in.
  if (getrandom(&n, sizeof n, 0) != sizeof n) n ^= static_cast<uint32_t>(clock());
  return n;
}

bool AskYesNo(void*, const char* question, const char* caption) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return false;  // nobody to answer: the safe answer
  dprintf(tty, "%s\n%s [y/N] ", caption, question);
  char answer[16] = {};
  // Only an answer starting with 'y' or 'Y' counts as yes; an empty line or end of input is no.
  bool yes = read(tty, answer, sizeof answer - 1) > 0 && (answer[0] == 'y' || answer[0] == 'Y');
  close(tty);
  return yes;
}

void EndStartDialog(void*) {}

// Returning false makes CreateShortcut stop before it creates any folder.
bool ShortcutLocation(char, char* out) {
  out[0] = 0;
  fprintf(stderr, "Shortcut not created: this system has no shortcuts\n");
  return false;
}

void NotifyFolderChanged(const char*) {}

bool CreateShellLink(const char*, const char*, const char*, const char*, const char*) { return false; }

bool ReadRememberedFolder(const char*, char*) { return false; }

void WriteRememberedFolder(const char*, const char* destination) {
  fprintf(stderr, "Destination not remembered: this system has no registry (%s)\n", destination);
}
