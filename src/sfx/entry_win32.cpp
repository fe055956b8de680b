// Entry point of the Windows module.
#include <windows.h>
#include "platform/os.h"
#include "sfx/sfx_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a library by name.
  OsRestrictDllSearchPath();
  RunProgram();
}
