// Shared pieces of the bexpack commands: exit codes (the module's own values,
// so scripts read both the same way), error output and the progress display.
// Argument parsing stays in main.cpp; each command lives in its own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/ppm_encoder.h"

namespace bexcli {

enum Exit : int {
  kExitOk = 0,
  kExitWarning = 1,       // finished, but something was skipped or looked damaged
  kExitFatal = 2,         // an input could not be read, or an internal failure
  kExitDamaged = 3,       // a checksum failed or the archive is damaged
  kExitWriteFailed = 5,   // output could not be written
  kExitOpenFailed = 6,    // an input file, folder or archive could not be opened
  kExitUsage = 7,         // bad command line
  kExitInterrupted = 255,
};

// "bexpack: <text>" on stderr, one line.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Progress bar with rate and time left on stderr, shown only on a terminal.
class Progress {
 public:
  Progress(uint64_t total, bool enabled);
  ~Progress();
  void SetLabel(const std::string& label);
  void Update(uint64_t done);  // bytes done of the whole job
  void Finish();

 private:
  void Draw(bool force);
  uint64_t total_, done_ = 0;
  bool enabled_;
  double start_, lastDraw_ = 0;
  std::string label_;
  bool drawn_ = false;
};

double NowSeconds();
bool StderrIsTerminal();

// Where the password comes from: -p (the terminal) or --password-file.
struct PasswordSettings {
  bool prompt = false;
  std::string file;
};
// Reads the password (typed twice when `confirm`) as ANSI text; an empty
// result without either source. False after an error message.
bool ObtainPassword(const PasswordSettings& how, bool confirm, std::string* ansi);
// The read commands answer the module's password requests with it.
void UsePasswordForReading(const std::string& ansi);
// Wipes every copy of passwords and keys the run made.
void ForgetPasswords();

struct CreateSettings {
  std::string output;
  std::vector<std::string> inputs;
  std::vector<std::string> excludes;
  std::string directory;    // -C: inputs are relative to this folder
  std::string scriptFile;   // installer script for the comment
  std::string moduleFile;   // self-extractor module: output becomes an .exe
  std::string translationFile;
  int level = 3;
  bool solid = false;
  bool filters = true;   // level 6 filters by content
  bool quiet = false;
  bool tryPpm = false;  // a PPM option was given: try PPM at any level
  int ppmOrder = bexpack::kDefaultPpmOrder;
  int ppmMemoryMb = bexpack::kDefaultPpmMemoryMb;
  bool streams = false;     // alternate streams, security (Windows) or user.* attributes
  std::string password;     // ANSI text; empty: no encryption
  int keyVersion = 36;
  bool encryptHeaders = false;
  uint64_t volumeSize = 0;  // 0: one file
  bool oldNaming = false;   // volumes .exe/.bex, .b00, .b01 ... instead of .partN
  // The setup.exe's own identity, set on the copy of the module.
  std::string iconFile;
  std::string fileVersion, productVersion;  // "1.2.3.4"
  std::vector<std::pair<std::string, std::string>> versionStrings;
};

// Gives the module copy the settings' icon and version information; an exit
// code other than kExitOk after an error message.
int DressModule(const CreateSettings& settings, std::vector<uint8_t>* module);
// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0 to 65535.
bool ParseVersionNumber(const std::string& text, uint16_t out[4]);

// One "key = value" line of a project file.
struct ProjectSetting {
  std::string key, value;
  int line;
};
// The settings of a project file in file order, with the paths that it holds
// made relative to the current folder; false after an error message.
bool ReadProjectFile(const std::string& file, std::vector<ProjectSetting>* settings);

int RunCreate(const CreateSettings& settings);
int RunList(const std::string& archive, bool json);
int RunTest(const std::string& archive, bool quiet);
int RunExtract(const std::string& archive, const std::string& destination, bool keepExisting);
// Output "" or "-" is standard output. A code page of 0 takes ASCII only.
int RunTranslationTemplate(const std::string& moduleFile, const std::string& output);
int RunTranslationBlock(const std::string& moduleFile, const std::string& templateFile, int codePage,
                        const std::string& output);

}  // namespace bexcli
