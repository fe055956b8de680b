// SfxState: the one program-wide record of a run, shared by the start dialog,
// the prompts, the script actions and the extraction driver. Zero at start.
#pragma once
#include "platform/base.h"

class HtmlView;

struct SfxState {
  char modulePath[NameCapacity];   // the running program file, which is also the archive
  char switchText[NameCapacity];   // command line after the program name, for the setup program
  void* instanceHandle;            // the program's module
  void* resourceModule;            // always null: texts come from the program itself
  void* iconHandle;                // icon 100
  void* bitmapHandle;              // bitmap 101, may be null
  void* dialogWindow;              // the start dialog while it exists
  void* messageOwner;              // owner of message boxes
  int stopState;                   // 0 running, 1 stop requested, 2 closing
  int skipExisting;                // existing files are skipped without asking
  int overwriteAll;                // existing files are overwritten without asking
  int errorLineCount;              // error lines shown in the log
  int finished;                    // ended with errors; the button reads "Close"
  int extracting;                  // extraction in progress
  int fatalStop;                   // a fatal error ended the work
  char password[128];              // typed password; wiped before exit
  bool logShown;                   // the log has replaced the text view
  char* scriptText;                // the archive comment (installer script), heap
  int scriptLength;
  int silentMode;                  // 0 normal, 1 fully silent, 2 starts by itself
  bool silentFromSwitch;           // /s was given: the script asks no questions
  bool tempMode;                   // destination is a temp folder removed at exit
  HtmlView* startTextView;         // not owned
  HtmlView* licenseTextView;       // not owned
  char* introText;                 // joined Text commands, heap
  char* licenseText;               // the License block, heap
  bool tempDeclined;               // the TempMode question was answered No
  bool savePath;                   // SavePath was given
  char defaultDestination[NameCapacity];
  const char* tempFolderPrefix;    // "BexSFX"
};

extern SfxState sfxState;

// Fills switchText, silentMode and silentFromSwitch from the command line.
void ParseSwitches(const char* commandLine);
[[noreturn]] void RunProgram();
