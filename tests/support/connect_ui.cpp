// Every test runs with the user interface connected, as the module does from
// its first step: error lines reach the log and prompts reach their handlers.
#include "ui/user_interface.h"

namespace {
const bool connected = (ConnectUserInterface(), true);
}  // namespace
