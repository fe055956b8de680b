// The controlling terminal, opened directly, with echo turned off while the
// line is typed. A signal that ends the process turns echo back on first.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include "platform/terminal.h"

namespace {
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int EndingSignalCount = sizeof endingSignals / sizeof endingSignals[0];

int terminalFd = -1;
struct termios savedMode;

void RestoreAndRaise(int signal) {
  tcsetattr(terminalFd, TCSAFLUSH, &savedMode);
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}
bool ReadTerminalChar(void* context, char* c) {
  for (;;) {
    ssize_t got = read(*static_cast<int*>(context), c, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1;
  }
}
}  // namespace

namespace {
HiddenLineResult ReadFromTerminal(const char* prompt, char* out, int size, bool hidden) {
  out[0] = 0;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return HiddenLineNone;
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) {
    close(fd);
    return HiddenLineNone;
  }
  terminalFd = fd;
  savedMode = mode;
  struct sigaction handler = {}, previous[EndingSignalCount];
  handler.sa_handler = RestoreAndRaise;
  for (int i = 0; i < EndingSignalCount; i++) sigaction(endingSignals[i], &handler, &previous[i]);
  if (hidden) mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  tcsetattr(fd, TCSAFLUSH, &mode);
  if (write(fd, prompt, strlen(prompt)) < 0) {
    // Nothing to do: the prompt is a courtesy, the line can still be read.
  }

  HiddenLineResult result = CollectHiddenLine(ReadTerminalChar, &fd, out, size);

  tcsetattr(fd, TCSAFLUSH, &savedMode);
  for (int i = 0; i < EndingSignalCount; i++) sigaction(endingSignals[i], &previous[i], nullptr);
  if (hidden && write(fd, "\n", 1) < 0) {
    // As above.
  }
  close(fd);
  terminalFd = -1;
  return result;
}
}  // namespace

HiddenLineResult ReadHiddenLine(const char* prompt, char* out, int size) {
  return ReadFromTerminal(prompt, out, size, true);
}

HiddenLineResult ReadTerminalLine(const char* prompt, char* out, int size) {
  return ReadFromTerminal(prompt, out, size, false);
}
