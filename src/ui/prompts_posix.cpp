// Console backend of the volume, replace and rename prompts: the dialogs'
// own texts (translated as the dialogs' are) on the terminal, answered with
// a line. Without a terminal, or at the end of input, nobody can answer:
// that counts as Cancel.
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include "platform/fsops.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "ui/prompts.h"

namespace {
// Room for one translated window text plus its terminator.
constexpr int TextRoom = WindowTextLimit + 1;

// A dialog text translated under the dialog's name at construction. The translation stays in
// `text` for the object's lifetime, and `context` keeps the dialog name it was looked up under.
struct DialogText {
  const char* context;
  char text[TextRoom];
  DialogText(const char* dialog, const char* original) : context(dialog) {
    TranslateText(original, text, dialog, DialogKind);
  }
};

// False only when ReadTerminalLine reports HiddenLineNone. Every caller treats that as Cancel.
bool AskLine(const char* prompt, char* out, int size) {
  return ReadTerminalLine(prompt, out, size) != HiddenLineNone;
}

// "123 bytes, modified on 2020-01-02 03:04"; empty parts are left out.
void DescribeFile(bool withSize, uint32_t size, const CalendarTime* time, char* out, size_t room) {
  // Twenty bytes is the room FormatNumber needs for `out`.
  char number[20];
  out[0] = 0;
  if (withSize) {
    FormatNumber(size, number);
    snprintf(out, room, "%s %s", number, LoadMessage(MsgBytes));
  }
  // A zero year means no time is known, so that part is left out. The comma comes only after a
  // size part.
  if (time != nullptr && time->year != 0) {
    size_t used = strlen(out);
    snprintf(out + used, room - used, "%s%s %04d-%02d-%02d %02d:%02d", used != 0 ? ", " : "", LoadMessage(MsgModifiedOn),
             time->year, time->month, time->day, time->hour, time->minute);
  }
}
}  // namespace

// Looked up once and cached in a static. The first byte of the user locale's numeric thousands
// separator is used, with ',' when the locale cannot be opened or gives an empty separator.
char ThousandsSeparator() {
  static char separator = 0;
  if (separator == 0) {
    locale_t user = newlocale(LC_NUMERIC_MASK, "", nullptr);
    const char* text = user != nullptr ? nl_langinfo_l(THOUSEP, user) : "";
    separator = text[0] != 0 ? text[0] : ',';
    if (user != nullptr) freelocale(user);
  }
  return separator;
}

int RunNextVolumePrompt(char* name) {
  const char* dialog = "ASKNEXTVOL";
  DialogText caption(dialog, "Next volume is required"),
      label(dialog, "You need to have the following volume to continue extraction:"),
      hint(dialog, "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to break extraction");
  char prompt[3 * TextRoom + 2 * NameCapacity + 16];
  // The expected name appears in the label and again in brackets as the default answer.
  snprintf(prompt, sizeof prompt, "%s\n%s %s\n%s\n[%s]: ", caption.text, label.text, name, hint.text, name);
  char typed[NameCapacity];
  if (!AskLine(prompt, typed, sizeof typed)) return 0;
  // An empty line keeps the expected name, and the prompt still counts as confirmed.
  if (typed[0] != 0) strcpy(name, typed);
  return 1;
}

int RunReplacePrompt(const char* path, uint32_t newSize, uint32_t newTime) {
  const char* dialog = "REPLACEFILEDLG";
  // In the dialog's button order, with the choice each one stands for.
  static const struct {
    const char* text;
    ReplaceChoice choice;
  } buttons[] = {{"&Yes", ReplaceYes},        {"Yes to &All", ReplaceYesToAll}, {"&Rename", ReplaceRename},
                 {"&No", ReplaceNo},          {"No to A&ll", ReplaceNoToAll},   {"&Cancel", ReplaceCancel}};
  DialogText caption(dialog, "Confirm file replace"), exists(dialog, "The following file already exists"),
      question(dialog, "Would you like to replace the existing file"), withThis(dialog, "with this one ?");
  FoundEntry found;
  // An existing folder shows no size. A path that cannot be looked up gets neither size nor time.
  bool known = LookUpEntry(path, nullptr, found);
  bool folder = known && found.isFolder;
  char existing[TextRoom], incoming[TextRoom];
  DescribeFile(known && !folder, static_cast<uint32_t>(found.size), known ? &found.modified : nullptr, existing,
               sizeof existing);
  CalendarTime newAt = FromDosTime(newTime);
  // The new file's size is left out only when the existing entry is a folder and the new size is
  // zero.
  DescribeFile(!(folder && newSize == 0), newSize, &newAt, incoming, sizeof incoming);

  char prompt[12 * TextRoom + NameCapacity];
  int used = snprintf(prompt, sizeof prompt, "%s\n%s\n  %s\n%s\n  %s\n%s\n  %s\n", caption.text, exists.text, path,
                      question.text, existing, withThis.text, incoming);
  // One hot key per button, in the order of `buttons`.
  char keys[sizeof buttons / sizeof buttons[0]];
  for (size_t i = 0; i < sizeof buttons / sizeof buttons[0]; i++) {
    DialogText label(dialog, buttons[i].text);
    const char* mark = strchr(label.text, '&');
    // The key is the character after '&' in the translated label, or else its first character. For
    // example, "&Yes" gives key 'Y', shown as "(Y)Yes".
    keys[i] = mark != nullptr ? mark[1] : label.text[0];
    char shown[TextRoom];
    size_t n = 0;
    for (const char* c = label.text; *c != 0 && n + 1 < sizeof shown; c++)
      if (*c != '&') shown[n++] = *c;
    shown[n] = 0;
    used += snprintf(prompt + used, sizeof prompt - static_cast<size_t>(used), "%s(%c)%s", i == 0 ? "" : ", ",
                     keys[i], shown);
  }
  snprintf(prompt + used, sizeof prompt - static_cast<size_t>(used), ": ");
  // Asks again until the first typed character matches a key. The | 0x20 folds ASCII letter case,
  // and the first matching button in order wins.
  for (;;) {
    char typed[16];
    if (!AskLine(prompt, typed, sizeof typed)) return ReplaceCancel;
    for (size_t i = 0; i < sizeof buttons / sizeof buttons[0]; i++) {
      if (typed[0] != 0 && (typed[0] | 0x20) == (keys[i] | 0x20)) return buttons[i].choice;
    }
  }
}

int RunRenamePrompt(char* path) {
  const char* dialog = "RENAMEDLG";
  DialogText caption(dialog, "Rename file"), to(dialog, "to");
  char prompt[2 * TextRoom + NameCapacity + 8];
  snprintf(prompt, sizeof prompt, "%s %s %s: ", caption.text, path, to.text);
  char typed[RenameLimit];
  // A failed read or an empty line returns 0 and leaves `path` unchanged. Input is limited to
  // RenameLimit bytes.
  if (!AskLine(prompt, typed, sizeof typed) || typed[0] == 0) return 0;
  strcpy(path, typed);
  return 1;
}
