// The program's window: loading the libraries and pictures it needs and
// running it. In the native build the "window" is the console.
#pragma once

void LoadUiModules();
void ReleaseUiModules();
void LoadProgramImages();   // icon 100 and bitmap 101 into SfxState
void FreeProgramImages();
// Runs the start dialog modally; the whole installation happens inside.
void RunStartDialog();
