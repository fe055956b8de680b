// The installation without a window: what a silent run does between the
// start dialog opening and closing.
#pragma once

// Extraction of the module's archive into the current folder.
void RunHeadlessInstall();
// The whole run where no window can be shown: the script's passes (its
// destination, overwrite setting and actions) around the extraction.
void RunWindowlessInstall();
