// The settings of one extraction run. This program always extracts every
// entry with full paths; the fields exist so the archive code can read its
// password and sharing switch from one place. No command-line parsing here.
#pragma once
#include "platform/arrays.h"

struct ExtractOptions {
  const char* commandText = "X";   // the command; its first letter is the command letter
  char archivePassword[128] = {};  // password for encrypted headers
  int overwriteMode = 0;           // 0: an existing output file is decided by prompt
  bool restoreSecurity = false;    // security sub-blocks are applied
  bool archiveWriteShare = false;  // archives are opened granting write sharing
  bool restoreModTime = true;
  bool restoreCreateTime = false;
  bool restoreAccessTime = false;
  NameList fileMasks;              // entries to extract
  NameList excludeMasks;           // entries never to extract
  NameList onlyMasks;              // when not empty, only these may be extracted
  NameList archiveNames;           // archives to process, in order

  char CommandLetter() const { return commandText[0]; }
  ~ExtractOptions() {
    volatile char* p = archivePassword;
    for (size_t i = 0; i < sizeof archivePassword; i++) p[i] = 0;
  }
};
