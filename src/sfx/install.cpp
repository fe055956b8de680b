// The installation steps that do not need the window.
#include "sfx/install.h"

void RunHeadlessInstall() {}
