// Entry point of the native module: the same program with a console for a window.
#include "platform/os.h"
#include "sfx/sfx_state.h"

int main(int argc, char** argv) {
  OsSetArguments(argc, argv);
  RunProgram();
}
