// Connects the user interface to the layers below it, which report and ask
// through handlers they own: error lines and the fatal end of a run, the
// break check's window pump, and the prompts of reading and extracting.
#pragma once

void ConnectUserInterface();
