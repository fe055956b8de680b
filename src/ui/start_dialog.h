// The program's window: loading the libraries and pictures it needs and
// running it. In the native build the "window" is the console.
#pragma once

void LoadUiModules();
void ReleaseUiModules();
void LoadProgramImages();   // icon 100 and bitmap 101 into SfxState
void FreeProgramImages();
// Runs the start dialog modally; the whole installation happens inside.
void RunStartDialog();

// The folder browser; `out` receives the chosen folder (260 bytes).
bool BrowseForFolder(void* owner, const char* title, char* out);
// File-system completion in the destination box, where the system offers it.
void EnableAutoComplete(void* box);

// What the installer script changes in the windows: the start dialog's
// caption, the destination box (text and list) and the licence caption.
void SetDialogTitle(void* window, const char* title);
void SetDestinationBox(void* window, const char* destination, const char* defaultDestination);
void SetLicenseCaption(void* window, const char* caption);
