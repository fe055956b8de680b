// bexpack: builds Bex archives and self-extracting installers, and lists,
// tests and extracts them. This file only parses the command line (GNU style,
// one subcommand) and dispatches; the commands live beside it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bex_version.h"
#include "cli/cli_common.h"
#include "platform/crc32.h"
#include "ui/user_interface.h"

using namespace bexcli;

namespace {

const char kHelp[] =
    "Usage: bexpack COMMAND [OPTION]... ARGUMENTS\n"
    "Build Bex archives and self-extracting installers.\n"
    "\n"
    "Commands:\n"
    "  create [OPTION]... OUTPUT PATH...   archive files and folders (folders recursively)\n"
    "  list [--json] ARCHIVE               show the entries\n"
    "  test ARCHIVE                        unpack everything and check every CRC\n"
    "  extract [-o DIR] ARCHIVE            unpack into DIR (default: the current folder)\n"
    "\n"
    "Options of create:\n"
    "  -l, --level=N           compression level, 0 (store) to 6 (best); default 3\n"
    "  -s, --solid             one compressed stream for all files (smaller, slower to seek)\n"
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
    "\n"
    "Options of extract and test:\n"
    "  -o, --output=DIR        destination folder of extract (created when missing)\n"
    "  -k, --keep-existing     extract: leave files that already exist alone\n"
    "  -q, --quiet             test: no summary line\n"
    "\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 checksum or archive damage,\n"
    "5 write error, 6 cannot open an input, 7 bad command line, 255 interrupted.\n"
    "\n"
    "Example: bexpack create -l5 -s -c setup.txt -m bexsfx.exe setup.exe -C build app\n";

struct OptionSpec {
  char shortName;
  const char* longName;
  bool takesValue;
};

const OptionSpec kOptions[] = {
    {'l', "level", true},   {'s', "solid", false},       {'x', "exclude", true},
    {'C', "directory", true}, {'c', "script", true},     {'m', "module", true},
    {'t', "translation", true}, {'q', "quiet", false},   {'o', "output", true},
    {'k', "keep-existing", false}, {'j', "json", false}, {'h', "help", false},
    {'V', "version", false}, {'X', "streams", false},  {'F', "no-filters", false},
};

struct Parsed {
  std::vector<std::pair<char, std::string>> options;
  std::vector<std::string> operands;
};

int UsageError(const char* format, const char* detail) {
  fprintf(stderr, "bexpack: ");
  fprintf(stderr, format, detail);
  fprintf(stderr, "\nTry 'bexpack --help' for more information.\n");
  return kExitUsage;
}

// GNU rules: options may follow operands; "--" ends options; long options
// take "=value" or the next word, short ones an attached or the next word.
bool Parse(int argc, char** argv, int from, Parsed* out, int* error) {
  bool optionsEnded = false;
  for (int i = from; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      std::string name = arg.substr(2), value;
      size_t eq = name.find('=');
      bool hasValue = eq != std::string::npos;
      if (hasValue) value = name.substr(eq + 1), name = name.substr(0, eq);
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& o : kOptions) {
        if (name == o.longName) spec = &o;
      }
      if (spec == nullptr) return *error = UsageError("unknown option '%s'", arg.c_str()), false;
      if (spec->takesValue && !hasValue) {
        if (i + 1 >= argc) return *error = UsageError("option '%s' needs a value", arg.c_str()), false;
        value = argv[++i];
      } else if (!spec->takesValue && hasValue) {
        return *error = UsageError("option '--%s' takes no value", spec->longName), false;
      }
      out->options.emplace_back(spec->shortName, value);
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& o : kOptions) {
        if (arg[k] == o.shortName && o.shortName != 'j') spec = &o;
      }
      if (spec == nullptr) {
        std::string bad = std::string("-") + arg[k];
        return *error = UsageError("unknown option '%s'", bad.c_str()), false;
      }
      if (!spec->takesValue) {
        out->options.emplace_back(spec->shortName, "");
        continue;
      }
      std::string value = arg.substr(k + 1);
      if (value.empty()) {
        if (i + 1 >= argc) {
          std::string bad = std::string("-") + arg[k];
          return *error = UsageError("option '%s' needs a value", bad.c_str()), false;
        }
        value = argv[++i];
      }
      out->options.emplace_back(spec->shortName, value);
      break;
    }
  }
  return true;
}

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
  BuildCrc32Table();
  ConnectUserInterface();
  if (argc < 2) return UsageError("%s", "no command given");
  const std::string command = argv[1];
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
  if (!Parse(argc, argv, 2, &p, &error)) return error;
  for (const auto& o : p.options) {
    if (o.first == 'h') {
      fputs(kHelp, stdout);
      return kExitOk;
    }
  }
  bool quiet = false;
  for (const auto& o : p.options) quiet |= o.first == 'q';

  if (command == "create") {
    if (!Allowed(p, "lsFxCcmtqX", &error)) return error;
    CreateSettings s;
    s.quiet = quiet;
    for (const auto& o : p.options) {
      switch (o.first) {
        case 'l': {
          char* end = nullptr;
          long level = strtol(o.second.c_str(), &end, 10);
          if (o.second.empty() || *end != 0 || level < 0 || level > 6)
            return UsageError("level must be 0 to 6, not '%s'", o.second.c_str());
          s.level = static_cast<int>(level);
          break;
        }
        case 's': s.solid = true; break;
        case 'F': s.filters = false; break;
        case 'X': s.streams = true; break;
        case 'x': s.excludes.push_back(o.second); break;
        case 'C': s.directory = o.second; break;
        case 'c': s.scriptFile = o.second; break;
        case 'm': s.moduleFile = o.second; break;
        case 't': s.translationFile = o.second; break;
        default: break;
      }
    }
    if (!s.translationFile.empty() && s.moduleFile.empty())
      return UsageError("%s", "--translation needs --module");
    if (p.operands.size() < 2) return UsageError("%s", "create needs an output file and at least one path");
    s.output = p.operands[0];
    s.inputs.assign(p.operands.begin() + 1, p.operands.end());
    return RunCreate(s);
  }
  if (command == "list") {
    if (!Allowed(p, "j", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "list needs exactly one archive");
    return RunList(p.operands[0], !p.options.empty());
  }
  if (command == "test") {
    if (!Allowed(p, "q", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "test needs exactly one archive");
    return RunTest(p.operands[0], quiet);
  }
  if (command == "extract") {
    if (!Allowed(p, "okq", &error)) return error;
    if (p.operands.size() != 1) return UsageError("%s", "extract needs exactly one archive");
    std::string destination = ".";
    bool keep = false;
    for (const auto& o : p.options) {
      if (o.first == 'o') destination = o.second;
      if (o.first == 'k') keep = true;
    }
    return RunExtract(p.operands[0], destination, keep);
  }
  return UsageError("unknown command '%s'", command.c_str());
}
