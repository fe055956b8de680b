// Console stand-in for the start dialog: there is nothing to load or show,
// and the run goes straight to the installation as a silent run would.
#include "sfx/install.h"
#include "ui/start_dialog.h"

void LoadUiModules() {}
void ReleaseUiModules() {}
void LoadProgramImages() {}
void FreeProgramImages() {}
void RunStartDialog() { RunWindowlessInstall(); }
bool BrowseForFolder(void*, const char*, char*) { return false; }
void EnableAutoComplete(void*) {}
void SetDialogTitle(void*, const char*) {}
void SetDestinationBox(void*, const char*, const char*) {}
void SetLicenseCaption(void*, const char*) {}
