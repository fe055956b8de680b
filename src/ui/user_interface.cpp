/*
 * Fills the error sink and prompt handler tables with the user interface's functions. The sink
 * gets pointers, not copies, to the shared stop state and message owner, so the layers below
 * always see their current values.
 */
#include "ui/user_interface.h"
#include "archive/prompts.h"
#include "platform/errors.h"
#include "sfx/sfx_state.h"
#include "ui/message_log.h"
#include "ui/prompts.h"

void ConnectUserInterface() {
  errorSink.logErrorLine = LogErrorLine;
  errorSink.pumpOneMessage = PumpOneMessage;
  errorSink.fatalEndOfRun = FatalEndOfRun;
  errorSink.stopState = &sfxState.stopState;
  errorSink.messageOwner = &sfxState.messageOwner;
  promptHandlers.requestPassword = RequestPassword;
  promptHandlers.confirmReplace = ConfirmReplace;
  promptHandlers.requestNextVolume = RequestNextVolume;
  promptHandlers.logText = LogText;
}
