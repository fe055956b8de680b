// Message texts by id from the program's string table, and the translation
// block that can replace them (and the dialog texts) at run time.
#pragma once
#include <stdint.h>

enum MessageId : int {
  MsgSelectFolder = 100, MsgExtracting = 101, MsgSkipping = 102, MsgUnexpectedEnd = 103,
  MsgFileHeaderCorrupt = 104, MsgCommentHeaderCorrupt = 105, MsgCommentCorrupt = 106,
  MsgNoMemory = 107, MsgUnknownMethod = 108, MsgCannotOpen = 109, MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111, MsgCrcFailedEncrypted = 112, MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114, MsgWrongPassword = 115, MsgWriteError = 116, MsgReadError = 117,
  MsgCloseError = 118, MsgVolumeAbsent = 119, MsgUnknownFormat = 120, MsgExtractingFrom = 121,
  MsgNextVolume = 123, MsgArchiveHeaderCorrupt = 124, MsgClose = 125, MsgError = 126,
  MsgErrorsSummary = 127, MsgBytes = 128, MsgModifiedOn = 129, MsgFolderNotAccessible = 130,
  MsgCreateFailedSummary = 131, MsgCrcFailedSummary = 132, MsgAllFiles = 133,
  MsgNotNextVolume = 134, MsgNoVolumeName = 135,
  MsgDefaultText1 = 150, MsgDefaultText6 = 155,
  // Asked for by the code but without a text: they load as "" and log nothing.
  MsgSeekFailed = 516, MsgVolumeSwitchInTest = 523, MsgNoEntryExtracted = 835,
  MsgSecurityNotApplied = 996, MsgDriver1030 = 1030, MsgDriver1110 = 1110,
  MsgService1135 = 1135, MsgService1136 = 1136, MsgService1137 = 1137,
};

enum TextKind { MessageKind = 0, DialogKind = 1 };

struct Translations {
  char* block = nullptr;    // unescaped block, lines separated by 0x0C; null when none
  int32_t blockLength = 0;
  bool rightToLeft = false;
};
extern Translations translations;

// Capacities of translated texts, terminator excluded.
constexpr int MessageTextLimit = 255;
constexpr int WindowTextLimit = 1023;

const char* LoadMessage(int id);
// A bare file name is looked for beside `programPath`.
void LoadTranslations(const char* fileName, const char* programPath);
void DetectLayoutDirection();
// dest may be text; `limit` is dest's capacity in characters without the terminator.
void TranslateText(const char* text, char* dest, const char* contextName, TextKind kind,
                   int limit = WindowTextLimit);
// The key of a text: CRC-32 of prefix + context + text as 8 lowercase hex digits.
void TranslationKey(const char* text, const char* contextName, TextKind kind, char key[9]);

// Backend: the untranslated string-table text (empty when the id has none)
// and whether the program carries a dialog resource of the given name.
void LoadResourceString(int id, char* out, int size);
bool HasDialogResource(const char* name);
