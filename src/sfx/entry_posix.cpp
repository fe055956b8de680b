// Entry point of the native module: the same program with a console for a window.
#include <signal.h>
#include <stdlib.h>
#include "platform/memory.h"
#include "platform/os.h"
#include "sfx/sfx_state.h"

namespace {
// Ctrl-C, a hang-up or a termination request acts as the Cancel button: the
// extraction's next poll ends the run with exit 255 and deletes the file it
// was writing. A second signal ends the process at once.
void RequestStop(int signal) {
  if (sfxState.stopState == 0) {
    sfxState.stopState = 1;
    return;
  }
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}
}  // namespace

int main(int argc, char** argv) {
  OsSetArguments(argc, argv);
  struct sigaction stop = {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // Test seam of this build only: the nth heap request fails, so the
  // out-of-memory path can be followed end to end.
  if (const char* n = getenv("BEX_FAIL_ALLOCATION")) MemFailAfter(static_cast<unsigned>(strtoul(n, nullptr, 10)));
  RunProgram();
}
