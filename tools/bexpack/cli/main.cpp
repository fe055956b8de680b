// bexpack: builds Bex archives and self-extracting installers, and lists,
// tests and extracts them. This file only parses the command line (GNU style,
// one subcommand) and dispatches; the commands live beside it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bex_version.h"
#include "cli/cli_common.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "ui/user_interface.h"

using namespace bexcli;

namespace {

// Printed for "help", "--help" or "-h" as the first argument, and for -h anywhere after a command.
// The text is not parsed: which options exist and which commands accept them is decided by
// kOptions and the allowed-letter strings in main.
const char kHelp[] =
    "Usage: bexpack COMMAND [OPTION]... ARGUMENTS\n"
    "Build Bex archives and self-extracting installers.\n"
    "\n"
    "Commands:\n"
    "  create [OPTION]... OUTPUT PATH...   archive files and folders (folders recursively)\n"
    "  create --project=FILE [OPTION]...   the same, its settings read from a project file\n"
    "  list [--json] ARCHIVE               show the entries\n"
    "  test ARCHIVE                        unpack everything and check every CRC\n"
    "  extract [-o DIR] ARCHIVE            unpack into DIR (default: the current folder)\n"
    "  translation-template -m MODULE [-o FILE]\n"
    "                                      write every text of MODULE with its key, to translate\n"
    "  translation-block -m MODULE [--codepage=N] [-o FILE] TEMPLATE\n"
    "                                      check a translated TEMPLATE and write the block that\n"
    "                                      create -t places in the installer\n"
    "\n"
    "Options of create:\n"
    "  -l, --level=N           compression level, 0 (store) to 6 (best); default 3\n"
    "  -s, --solid             one compressed stream for all files (smaller, slower to seek)\n"
    "      --ppm-order=N       order of the PPM model, 2 to 64; default 10. PPM is tried\n"
    "                          against LZ per file at level 6, and at any level with\n"
    "                          this option or the next\n"
    "      --ppm-memory=MB     memory of the PPM model, 1 to 256 MB; default 64 (the\n"
    "                          installer needs this much to extract)\n"
    "  -F, --no-filters        at level 6, never filter executables, images, sound or tables\n"
    "  -x, --exclude=PATTERN   skip names matching PATTERN (* and ?); a PATTERN with '/'\n"
    "                          is matched against the whole path, otherwise the last part\n"
    "  -C, --directory=DIR     take the PATHs relative to DIR\n"
    "  -c, --script=FILE       installer script, stored as the archive comment\n"
    "  -m, --module=FILE       write a self-extractor: the module, then the archive\n"
    "  -t, --translation=FILE  translation block placed between module and archive\n"
    "  -q, --quiet             no progress bar\n"
    "  -X, --streams           keep each file's alternate data streams and security\n"
    "                          descriptor (Windows); on Linux its user.* extended\n"
    "                          attributes, stored as streams (user.NAME as :NAME)\n"
    "      --key-version=N     encryption keys of unpack version 29 or 36 (default 36)\n"
    "      --encrypt-headers   encrypt the headers too: names and the script need the password\n"
    "  -v, --volume-size=SIZE  split into volumes of at most SIZE bytes (suffix k, m or g\n"
    "                          for KiB, MiB, GiB): OUTPUT.part1.exe (or .bex), then\n"
    "                          OUTPUT.part2.bex, ...; an installer is the first volume\n"
    "      --old-naming        name volumes OUTPUT.exe (or .bex), OUTPUT.b00, OUTPUT.b01, ...\n"
    "  -P, --project=FILE      read settings from FILE: 'key = value' lines whose keys are\n"
    "                          the long options above, plus 'source' (the folder whose\n"
    "                          contents are stored) and 'output'; paths are relative to\n"
    "                          FILE; options on the command line win, and an OUTPUT\n"
    "                          (and PATHs) given there replace the file's\n"
    "\n"
    "The installer's own identity (needs --module):\n"
    "      --icon=FILE.ico     the setup.exe's icon\n"
    "      --file-version=N.N.N.N     version numbers of its version information;\n"
    "      --product-version=N.N.N.N  one given alone serves for both\n"
    "      --version-string=NAME=TEXT  a text of its version information, such as\n"
    "                          ProductName, CompanyName, FileDescription, LegalCopyright;\n"
    "                          may be repeated\n"
    "\n"
    "Password (encrypts with create; reads encrypted archives with list, test, extract):\n"
    "  -p, --password          ask for it on the terminal, without echo (twice with create)\n"
    "      --password-file=FILE  take the first line of FILE\n"
    "  A password is never taken from the command line, where others can read it.\n"
    "\n"
    "Options of extract and test:\n"
    "  -o, --output=DIR        destination folder of extract (created when missing)\n"
    "  -k, --keep-existing     extract: leave files that already exist alone\n"
    "  -q, --quiet             test: no summary line\n"
    "\n"
    "Options of the translation commands:\n"
    "  -m, --module=FILE       the module whose texts are translated\n"
    "  -o, --output=FILE       where to write (default: standard output)\n"
    "      --codepage=N        the installer's ANSI code page (1252 Western, 1250 Central\n"
    "                          European, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 1255\n"
    "                          Hebrew, 1256 Arabic, 932 Japanese, 936 Chinese...); the\n"
    "                          template is UTF-8 and is converted to it\n"
    "\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 checksum or archive damage,\n"
    "5 write error, 6 cannot open an input, 7 bad command line, 8 out of memory,\n"
    "9 cannot create an output file, 255 interrupted.\n"
    "\n"
    "Example: bexpack create -l5 -s -c setup.txt -m bexsfx.exe setup.exe -C build app\n";

// Options without a short form are told apart by these codes.
constexpr char kPasswordFile = 1;
// These codes also appear as octal escapes in main's allowed-option strings: \1 to \7 for the
// codes 1 to 7, \10 for kCodePage (8) and \11 for kOldNaming (9). A new code must be added there
// as well.
constexpr char kKeyVersion = 2;
constexpr char kEncryptHeaders = 3;
constexpr char kIcon = 4;
constexpr char kFileVersion = 5;
constexpr char kProductVersion = 6;
constexpr char kVersionString = 7;
constexpr char kCodePage = 8;
constexpr char kOldNaming = 9;

// shortName is the letter or code stored in Parsed::options and switched on in main. takesValue
// decides whether Parse takes a value and whether a project-file key needs one or is read as yes
// or no.
struct OptionSpec {
  char shortName;
  const char* longName;
  bool takesValue;
};

// Parse and ApplyProject search by long name, and Parse and Allowed by letter. Each search runs to
// the end without stopping, so if a name or letter appeared twice the later entry would win.
const OptionSpec kOptions[] = {
    {'l', "level", true},   {'s', "solid", false},       {'x', "exclude", true},
    {'C', "directory", true}, {'c', "script", true},     {'m', "module", true},
    {'t', "translation", true}, {'q', "quiet", false},   {'o', "output", true},
    {'k', "keep-existing", false}, {'j', "json", false}, {'h', "help", false},
    {'V', "version", false}, {'X', "streams", false}, {'p', "password", false},  {kPasswordFile, "password-file", true},
    {kKeyVersion, "key-version", true}, {kEncryptHeaders, "encrypt-headers", false}, {'O', "ppm-order", true},
    {'M', "ppm-memory", true}, {'F', "no-filters", false}, {'v', "volume-size", true},
    {kOldNaming, "old-naming", false}, {'P', "project", true},
    {kIcon, "icon", true}, {kFileVersion, "file-version", true}, {kProductVersion, "product-version", true},
    {kVersionString, "version-string", true}, {kCodePage, "codepage", true},
};
// Options with a long name only; their letters are internal.
const char kLongOnly[] = "jOM";

// options keeps command-line order as pairs of letter or code and value, with an empty value for
// flags. The order matters because main's switch lets a later option overwrite an earlier one,
// which ApplyProject relies on.
struct Parsed {
  std::vector<std::pair<char, std::string>> options;
  std::vector<std::string> operands;
};

// The detail is inserted into format, so callers with fixed text pass "%s". Returning kExitUsage
// lets a caller write `return UsageError(...)`.
int UsageError(const char* format, const char* detail) {
  fprintf(stderr, "bexpack: ");
  fprintf(stderr, format, detail);
  fprintf(stderr, "\nTry 'bexpack --help' for more information.\n");
  return kExitUsage;
}

// GNU rules: options may follow operands; "--" ends options; long options
// take "=value" or the next word, short ones an attached or the next word.
bool Parse(int argc, char** argv, int from, Parsed* out, int* error) {
  // After "--", every later word is an operand, even one starting with '-'.
  bool optionsEnded = false;
  for (int i = from; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" is shorter than two characters, so it counts as an operand, like any word not
    // starting with '-'.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Long option. Names must match in full: "--lev" is reported as unknown, not taken as
    // "--level".
    if (arg[1] == '-') {
      std::string name = arg.substr(2), value;
      size_t eq = name.find('=');
      bool hasValue = eq != std::string::npos;
      // "--level=5" splits into name "level" and value "5". "--level=" gives hasValue with an
      // empty value, which this function accepts and main's range check then rejects.
      if (hasValue) value = name.substr(eq + 1), name = name.substr(0, eq);
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& o : kOptions) {
        if (name == o.longName) spec = &o;
      }
      if (spec == nullptr) return *error = UsageError("unknown option '%s'", arg.c_str()), false;
      if (spec->takesValue && !hasValue) {
        // "--level 5" takes the next word whatever it looks like, so "--exclude -x" stores "-x" as
        // the pattern.
        if (i + 1 >= argc) return *error = UsageError("option '%s' needs a value", arg.c_str()), false;
        value = argv[++i];
      } else if (!spec->takesValue && hasValue) {
        // The message shows the long name without any "=value", so "--solid=1" is reported as
        // '--solid'.
        return *error = UsageError("option '--%s' takes no value", spec->longName), false;
      }
      out->options.emplace_back(spec->shortName, value);
      continue;
    }
    // Short options may be bundled. "-sq" yields s and q. A letter that takes a value uses the
    // rest of the word, so "-sl5" yields s, then l with "5".
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& o : kOptions) {
        // Letters listed in kLongOnly are refused here, so "-j" is unknown even though 'j' is in
        // the table. They can only be reached as --json, --ppm-order and --ppm-memory.
        if (arg[k] == o.shortName && strchr(kLongOnly, o.shortName) == nullptr) spec = &o;
      }
      if (spec == nullptr) {
        std::string bad = std::string("-") + arg[k];
        return *error = UsageError("unknown option '%s'", bad.c_str()), false;
      }
      if (!spec->takesValue) {
        out->options.emplace_back(spec->shortName, "");
        continue;
      }
      // Text attached to the letter is its value: "-l5" gives "5", "-xfoo*" gives "foo*".
      std::string value = arg.substr(k + 1);
      if (value.empty()) {
        if (i + 1 >= argc) {
          std::string bad = std::string("-") + arg[k];
          return *error = UsageError("option '%s' needs a value", bad.c_str()), false;
        }
        // Nothing is attached, as in "-l 5", so the next word is consumed as the value.
        value = argv[++i];
      }
      out->options.emplace_back(spec->shortName, value);
      // The rest of this word was used as the value, so no more letters are read from it.
      break;
    }
  }
  return true;
}

// The password options of any command; false after a usage error.
bool ReadPasswordOptions(const Parsed& p, PasswordSettings* how, int* error) {
  // Any -p sets prompting, and a later --password-file replaces an earlier one.
  for (const auto& o : p.options) {
    if (o.first == 'p') how->prompt = true;
    if (o.first == kPasswordFile) how->file = o.second;
  }
  // Both options are rejected together, whichever of them came first.
  if (how->prompt && !how->file.empty()) {
    *error = UsageError("%s", "--password and --password-file exclude each other");
    return false;
  }
  return true;
}

// Runs a read command with the password, if one is given, and forgets it afterwards.
template <typename Command>
int WithPassword(const Parsed& p, Command command) {
  // Password options are checked first, so a usage error returns before any password is obtained.
  PasswordSettings how;
  int error = kExitUsage;
  if (!ReadPasswordOptions(p, &how, &error)) return error;
  std::string password;
  if (!ObtainPassword(how, false, &password)) return kExitUsage;
  // The password is handed on and then the local copy is overwritten at once. The command itself
  // runs without the text in this frame.
  UsePasswordForReading(password);
  WipeMemory(&password[0], password.size());
  int code = command();
  // Runs whatever code the command returned, so passwords are forgotten on failure too.
  ForgetPasswords();
  return code;
}

// "4096", "64k", "1m", "2G": bytes, KiB, MiB or GiB. Smaller volumes than
// 4 KiB would hold little besides their headers.
bool ParseVolumeSize(const std::string& text, uint64_t* size) {
  char* end = nullptr;
  // strtoull skips leading blanks and accepts a sign, so the digit check below is what rejects "
  // 5", "-1" and "+5".
  unsigned long long value = strtoull(text.c_str(), &end, 10);
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  int shift = 0;
  // OR-ing 0x20 folds ASCII upper case to lower, so "2G" and "2g" both give shift 30. At the end
  // of the text *end is 0, which becomes a blank, falls to default and passes because *end is 0.
  switch (*end | 0x20) {
    case 'k': shift = 10; break;
    case 'm': shift = 20; break;
    case 'g': shift = 30; break;
    default: if (*end != 0) return false;
  }
  // At most one suffix character: "64kb" and "1mm" are refused.
  if (*end != 0 && end[1] != 0) return false;
  // Keeps the shifted value below 2^63. With 'g' the limit is 2^33-1 GiB, and without a suffix it
  // is 2^63-1. An out-of-range number, which strtoull returns as ULLONG_MAX, fails this test too.
  if (value > (~0ull >> (shift + 1))) return false;
  *size = value << shift;
  // "4095" is refused and "4k" (4096 bytes) is the smallest accepted size.
  return *size >= 4096;
}

// Puts a project file's settings before the command line's own options, so
// those win.
bool ApplyProject(Parsed* p, int* error) {
  // The last -P given names the project file.
  std::string file;
  for (const auto& o : p->options) {
    if (o.first == 'P') file = o.second;
  }
  if (file.empty()) return true;
  std::vector<ProjectSetting> settings;
  // Only the exit code is set here.
  if (!ReadProjectFile(file, &settings)) return *error = kExitUsage, false;
  Parsed project;
  std::string output, source;
  for (const ProjectSetting& s : settings) {
    // Messages carry the file and line of the setting, as "proj.txt:12: unknown setting 'x'".
    auto bad = [&](const std::string& why) {
      *error = UsageError("%s", (file + ":" + std::to_string(s.line) + ": " + why).c_str());
      return false;
    };
    if (s.key == "output") {
      output = s.value;
      continue;
    }
    if (s.key == "source") {
      source = s.value;
      continue;
    }
    const OptionSpec* spec = nullptr;
    // "volumes" is accepted as a second name for "volume-size".
    const std::string key = s.key == "volumes" ? "volume-size" : s.key;
    for (const OptionSpec& o : kOptions) {
      // "project" is never matched, so a project file cannot name another project file.
      if (key == o.longName && o.shortName != 'P') spec = &o;
    }
    if (spec == nullptr) return bad("unknown setting '" + s.key + "'");
    // Valued keys need a non-empty value. Flags take yes, true or 1 to be set and no, false or 0
    // to be left out, so "no" cannot cancel a flag given on the command line.
    if (spec->takesValue) {
      if (s.value.empty()) return bad("'" + s.key + "' needs a value");
      project.options.emplace_back(spec->shortName, s.value);
    } else if (s.value == "yes" || s.value == "true" || s.value == "1") {
      project.options.emplace_back(spec->shortName, "");
    } else if (s.value != "no" && s.value != "false" && s.value != "0") {
      return bad("'" + s.key + "' is yes or no, not '" + s.value + "'");
    }
  }
  // An output on the command line replaces the project's; paths after it
  // replace its source.
  if (!p->operands.empty()) output = p->operands[0];
  // With two or more operands, the command line's output and paths are used whole and the file's
  // source is ignored. With one operand, only the output is replaced: for example, source = build
  // and "create -P p.txt setup.exe" give operands {"setup.exe", "."} with -C build.
  if (p->operands.size() > 1) {
    project.operands = p->operands;
  } else {
    if (output.empty() || source.empty())
      return *error = UsageError("project file '%s' needs 'output' and 'source' settings", file.c_str()), false;
    project.operands = {output, "."};
    project.options.emplace_back('C', source);
  }
  // Command-line options follow the project's, so single-valued options given on the command line
  // win in main's switch. Repeatable ones, such as -x and --version-string, collect from both.
  project.options.insert(project.options.end(), p->options.begin(), p->options.end());
  *p = project;
  return true;
}

// allowed lists the letters and codes a command accepts. The message names the long form even when
// the short one was typed, so "-k" with create is reported as '--keep-existing'.
bool Allowed(const Parsed& p, const char* allowed, int* error) {
  for (const auto& o : p.options) {
    if (strchr(allowed, o.first) == nullptr) {
      const char* name = "";
      for (const OptionSpec& spec : kOptions) {
        if (spec.shortName == o.first) name = spec.longName;
      }
      *error = UsageError("option '--%s' does not apply to this command", name);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The CRC table is built before any command can read or write an archive.
  BuildCrc32Table();
  ConnectUserInterface();
  if (argc < 2) return UsageError("%s", "no command given");
  const std::string command = argv[1];
  // These are recognised only as the first argument. A later -h is handled once the options have
  // been parsed.
  if (command == "--help" || command == "-h" || command == "help") {
    fputs(kHelp, stdout);
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    printf("bexpack %s\n", BEX_VERSION_TEXT);
    return kExitOk;
  }
  Parsed p;
  int error = kExitUsage;
  // Parsing starts at index 2, after the program name and the command.
  if (!Parse(argc, argv, 2, &p, &error)) return error;
  // -h wins before the per-command option check, so "list -h" prints help even though 'h' is not
  // in list's allowed set.
  for (const auto& o : p.options) {
    if (o.first == 'h') {
      fputs(kHelp, stdout);
      return kExitOk;
    }
  }
  // Collected once for every command. create and test use it.
  bool quiet = false;
  for (const auto& o : p.options) quiet |= o.first == 'q';

  if (command == "create") {
    // \1 to \7 and \11 are the long-only codes 1 to 7 and 9; \10 (codepage) is left out. Allowed
    // sees only the command line's own options, as it runs before ApplyProject merges the
    // project's in. The switch below ignores letters it has no case for.
    if (!Allowed(p, "lsFxCcmtqXpOMvP\1\2\3\4\5\6\7\11", &error)) return error;
    if (!ApplyProject(&p, &error)) return error;
    CreateSettings s;
    s.quiet = quiet;
    PasswordSettings how;
    // Read after the merge, so a project file can supply password-file.
    if (!ReadPasswordOptions(p, &how, &error)) return error;
    bool keyVersionGiven = false;
    // Options are applied in order, so a later one overwrites an earlier one of the same kind.
    for (const auto& o : p.options) {
      switch (o.first) {
        case 'l': {
          char* end = nullptr;
          long level = strtol(o.second.c_str(), &end, 10);
          // Refuses an empty value, trailing text such as "5x", and anything outside 0 to 6.
          if (o.second.empty() || *end != 0 || level < 0 || level > 6)
            return UsageError("level must be 0 to 6, not '%s'", o.second.c_str());
          s.level = static_cast<int>(level);
          break;
        }
        // Shared range check: order 2 to 64, memory 1 to 256 MB. Giving either one turns on tryPpm
        // at any level.
        case 'O':
        case 'M': {
          char* end = nullptr;
          long value = strtol(o.second.c_str(), &end, 10);
          bool order = o.first == 'O';
          if (o.second.empty() || *end != 0 || value < (order ? 2 : 1) || value > (order ? 64 : 256))
            return UsageError(order ? "PPM order must be 2 to 64, not '%s'" : "PPM memory must be 1 to 256 MB, not '%s'",
                              o.second.c_str());
          (order ? s.ppmOrder : s.ppmMemoryMb) = static_cast<int>(value);
          s.tryPpm = true;
          break;
        }
        case 's': s.solid = true; break;
        case 'X': s.streams = true; break;
        case 'F': s.filters = false; break;
        case 'x': s.excludes.push_back(o.second); break;
        case 'C': s.directory = o.second; break;
        case 'c': s.scriptFile = o.second; break;
        case 'm': s.moduleFile = o.second; break;
        case 't': s.translationFile = o.second; break;
        case kKeyVersion:
          // Only the exact strings "29" and "36" are accepted; "036" is refused.
          if (o.second != "29" && o.second != "36") return UsageError("key version must be 29 or 36, not '%s'", o.second.c_str());
          s.keyVersion = o.second == "29" ? 29 : 36;
          keyVersionGiven = true;
          break;
        case kEncryptHeaders: s.encryptHeaders = true; break;
        case 'v':
          if (!ParseVolumeSize(o.second, &s.volumeSize))
            return UsageError("volume size must be a number of bytes of at least 4k, with k, m or g, not '%s'",
                              o.second.c_str());
          break;
        case kOldNaming: s.oldNaming = true; break;
        case kIcon: s.iconFile = o.second; break;
        case kFileVersion:
        case kProductVersion: {
          // The numbers are parsed only to check the text. The text itself is stored as given.
          uint16_t parts[4];
          if (!ParseVersionNumber(o.second, parts))
            return UsageError("a version is up to four numbers of 0 to 65535 joined by dots, such as 1.2.0.7, not '%s'",
                              o.second.c_str());
          (o.first == kFileVersion ? s.fileVersion : s.productVersion) = o.second;
          break;
        }
        case kVersionString: {
          // Splits at the first '=', so the text may hold more: "ProductName=A=B" gives name
          // "ProductName" and text "A=B".
          const size_t eq = o.second.find('=');
          const std::string name = o.second.substr(0, eq);
          if (eq == std::string::npos || name.empty() ||
              name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
            return UsageError("--version-string takes NAME=TEXT with a NAME of letters and digits, not '%s'", o.second.c_str());
          s.versionStrings.emplace_back(name, o.second.substr(eq + 1));
          break;
        }
        // 'q', 'p', the password file and 'P' were read before this loop.
        default: break;
      }
    }
    // Encryption is wanted exactly when a password source was given, whether on the command line
    // or from the project file.
    bool encrypting = how.prompt || !how.file.empty();
    // The combination checks run after the loop, so they see the final settings whatever order the
    // options came in.
    if ((s.encryptHeaders || keyVersionGiven) && !encrypting)
      return UsageError("%s", "--encrypt-headers and --key-version need --password or --password-file");
    if (s.oldNaming && s.volumeSize == 0) return UsageError("%s", "--old-naming needs --volume-size");
    if (!s.translationFile.empty() && s.moduleFile.empty())
      return UsageError("%s", "--translation needs --module");
    if ((!s.iconFile.empty() || !s.fileVersion.empty() || !s.productVersion.empty() || !s.versionStrings.empty()) &&
        s.moduleFile.empty())
      return UsageError("%s", "--icon and the version options need --module");
    if (p.operands.size() < 2) return UsageError("%s", "create needs an output file and at least one path");
    s.output = p.operands[0];
    s.inputs.assign(p.operands.begin() + 1, p.operands.end());
    // The password is obtained only after every usage check has passed, so a bad command line
    // never prompts.
    if (!ObtainPassword(how, true, &s.password)) return kExitUsage;
    int code = RunCreate(s);
    // The password copy in the settings is wiped whatever RunCreate returned.
    WipeMemory(&s.password[0], s.password.size());
    ForgetPasswords();
    return code;
  }
  if (command == "list") {
    // list accepts --json, --password and --password-file only.
    if (!Allowed(p, "jp\1", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "list needs exactly one archive");
    bool json = false;
    for (const auto& o : p.options) json |= o.first == 'j';
    return WithPassword(p, [&] { return RunList(p.operands[0], json); });
  }
  if (command == "test") {
    if (!Allowed(p, "qp\1", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "test needs exactly one archive");
    // quiet comes from the scan over all options above.
    return WithPassword(p, [&] { return RunTest(p.operands[0], quiet); });
  }
  if (command == "extract") {
    if (!Allowed(p, "okqp\1", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "extract needs exactly one archive");
    // The destination is the current folder unless -o is given; the last -o wins.
    std::string destination = ".";
    bool keep = false;
    for (const auto& o : p.options) {
      if (o.first == 'o') destination = o.second;
      if (o.first == 'k') keep = true;
    }
    return WithPassword(p, [&] { return RunExtract(p.operands[0], destination, keep); });
  }
  if (command == "translation-template" || command == "translation-block") {
    const bool templ = command == "translation-template";
    // \10 is kCodePage, so --codepage is accepted only by translation-block.
    if (!Allowed(p, templ ? "mo" : "mo\10", &error)) return error;
    std::string moduleFile, output;
    int codePage = 0;
    for (const auto& o : p.options) {
      if (o.first == 'm') moduleFile = o.second;
      if (o.first == 'o') output = o.second;
      if (o.first == kCodePage) {
        char* end = nullptr;
        long value = strtol(o.second.c_str(), &end, 10);
        // Outside 37 to 65535 is refused. codePage stays 0 when the option is not given.
        if (o.second.empty() || *end != 0 || value < 37 || value > 65535)
          return UsageError("a code page is a number such as 1252, not '%s'", o.second.c_str());
        codePage = static_cast<int>(value);
      }
    }
    if (moduleFile.empty()) return UsageError("%s needs --module", command.c_str());
    if (templ && !p.operands.empty()) return UsageError("%s", "translation-template takes no operand");
    if (!templ && p.operands.size() != 1) return UsageError("%s", "translation-block needs exactly one template");
    return templ ? RunTranslationTemplate(moduleFile, output) : RunTranslationBlock(moduleFile, p.operands[0], codePage, output);
  }
  // Any other first argument, including an option other than help or version, ends here.
  return UsageError("unknown command '%s'", command.c_str());
}
