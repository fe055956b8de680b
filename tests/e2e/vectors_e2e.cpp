// The conformance vectors: archives written by an independent implementation,
// appended to the module and extracted with /s in an empty folder, with the
// password typed at the prompt and with the prompt cancelled. The native
// module is answered on a pseudo-terminal; the win64 module runs under Wine
// without a display, where no prompt can be shown (the GUI tests type the
// password into the real dialog).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "archive/format.h"
#include "platform/errors.h"
#include "e2e_support.h"
#include "terminal_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path VectorsRoot = fs::path(BEX_SOURCE_DIR) / ".." / "shared" / "vectors";
// Families whose decoders are built; cases of other families wait for theirs.
const std::set<std::string> Families = {"crypto", "ppm", "filters", "volumes"};

enum class Module { Native, Win64 };
enum class Password { Typed, Cancelled };

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The raw value of `"name":` at or after `from`: a string's contents, or the bare word.
std::string JsonValue(const std::string& text, const std::string& name, size_t from = 0, size_t* end = nullptr) {
  size_t at = text.find("\"" + name + "\"", from);
  if (at == std::string::npos) return "";
  at = text.find(':', at) + 1;
  while (text[at] == ' ' || text[at] == '\n') at++;
  size_t stop = text[at] == '"' ? text.find('"', at + 1) + 1 : text.find_first_of(",\n}]", at);
  if (end != nullptr) *end = stop;
  return text[at] == '"' ? text.substr(at + 1, stop - at - 2) : text.substr(at, stop - at);
}

// Every string of the array `"name": [...]` (for files: their "path").
std::vector<std::string> JsonPaths(const std::string& text, const std::string& name, const std::string& key) {
  std::vector<std::string> out;
  // The key, not the same word as a value ("family": "volumes").
  size_t open = text.find("\"" + name + "\":");
  if (open == std::string::npos) return out;
  open = text.find('[', open);
  size_t close = open;
  for (int depth = 0; close < text.size(); close++) {
    if (text[close] == '[') depth++;
    if (text[close] == ']' && --depth == 0) break;
  }
  std::string body = text.substr(open + 1, close - open - 1);
  if (key.empty()) {
    for (size_t at = body.find('"'); at != std::string::npos; at = body.find('"', body.find('"', at + 1) + 1))
      out.push_back(body.substr(at + 1, body.find('"', at + 1) - at - 1));
  } else {
    size_t end = 0;
    for (std::string v = JsonValue(body, key, 0, &end); !v.empty(); v = JsonValue(body, key, end, &end)) out.push_back(v);
  }
  return out;
}

struct VectorCase {
  std::string name;
  std::string password;  // empty: none needed
  int withPassword = 0, withoutPassword = 0;
  std::string scheme;    // "old", "new" or "null"
  std::vector<std::string> volumes, files, mtimes, dirs, absent;
};

VectorCase LoadCase(const std::string& name) {
  std::string json = ReadAll(VectorsRoot / name / "case.json");
  VectorCase c;
  c.name = name;
  std::string password = JsonValue(json, "password");
  c.password = password == "null" ? "" : password;
  c.withPassword = std::stoi(JsonValue(json, "with_password"));
  c.withoutPassword = std::stoi(JsonValue(json, "without_password"));
  c.scheme = JsonValue(json, "volume_scheme");
  c.volumes = JsonPaths(json, "volumes", "");
  c.files = JsonPaths(json, "files", "path");
  c.mtimes = JsonPaths(json, "files", "mtime_local");
  c.dirs = JsonPaths(json, "dirs", "");
  c.absent = JsonPaths(json, "absent", "");
  return c;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& d : fs::directory_iterator(VectorsRoot, ec)) {
    std::string json = ReadAll(d.path() / "case.json");
    if (!json.empty() && Families.count(JsonValue(json, "family")) != 0) names.push_back(d.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Names of the encrypted file entries, read from the plain headers (empty when
// the headers themselves are encrypted: then nothing may come out at all).
std::set<std::string> EncryptedEntries(const std::string& archive, bool* headersEncrypted) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(uint8_t(archive[at]) | uint8_t(archive[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::set<std::string> names;
  *headersEncrypted = (u16(MarkerSize + 3) & MainEncryptedHeaders) != 0;
  if (*headersEncrypted) return names;
  for (size_t at = MarkerSize; at + BlockHeadSize <= archive.size();) {
    uint32_t kind = uint8_t(archive[at + 2]), flags = u16(at + 3), size = u16(at + 5);
    uint64_t data = 0;
    if (kind == BlockFile || kind == BlockService) {
      data = u32(at + 7) | ((flags & EntryHighSizes) ? uint64_t{u32(at + 32)} << 32 : 0);
      std::string name = archive.substr(at + ((flags & EntryHighSizes) ? 40 : 32), u16(at + 26));
      name = name.substr(0, name.find('\0'));
      std::replace(name.begin(), name.end(), '\\', '/');
      if (kind == BlockFile && (flags & EntryEncrypted)) names.insert(name);
    } else if (flags & BlockHasDataSize) {
      data = u32(at + BlockHeadSize);
    }
    if (size < BlockHeadSize || kind == BlockEnd) break;
    at += size + data;
  }
  return names;
}

time_t UtcSeconds(const std::string& text) {
  struct tm t {};
  sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return timegm(&t);
}

using Param = std::tuple<std::string, Module, Password>;

class ConformanceVector : public testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    vector = LoadCase(std::get<0>(GetParam()));
    module = std::get<1>(GetParam()) == Module::Native ? fs::path(BEX_NATIVE_MODULE) : fs::path(BEX_WIN64_MODULE);
    if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module;
    root = FreshCaseFolder("bex-vector");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty() && !HasFailure()) fs::remove_all(root, ignored);
  }

  // setup.exe (or setup.part1.exe) with the further volumes beside it, named
  // as the module looks for them: setup.b00 ..., or setup.part2.bex ...
  fs::path MakeSetup() {
    fs::path program = root / "module";
    StrippedModule(module, program);
    fs::path first;
    // A sanitizer build of the module is too large to carry an archive.
    if (fs::file_size(program) + MarkerSize > MarkerSearchLength) return first;
    for (const std::string& volume : vector.volumes) {
      std::string target = "setup.exe";
      if (vector.scheme == "new") {
        size_t part = volume.find(".part");
        target = "setup" + volume.substr(part, volume.rfind('.') - part) + (first.empty() ? ".exe" : ".bex");
      } else if (volume != vector.volumes.front()) {
        target = "setup" + volume.substr(volume.rfind('.'));
      }
      if (vector.scheme == "new" && volume == "archive.bex") continue;  // a copy of part 1
      fs::path out = root / target;
      if (first.empty()) {
        first = out;
        std::ofstream(out, std::ios::binary) << ReadAll(program) << ReadAll(VectorsRoot / vector.name / volume);
        fs::permissions(out, fs::perms::owner_all);
      } else {
        fs::copy_file(VectorsRoot / vector.name / volume, out);
      }
    }
    return first;
  }

  VectorCase vector;
  fs::path module, root;
};

TEST_P(ConformanceVector, ExtractsTheExpectedTree) {
  Password password = std::get<2>(GetParam());
  bool typed = password == Password::Typed;
  if (std::get<1>(GetParam()) == Module::Win64 && typed && !vector.password.empty())
    GTEST_SKIP() << "under Wine the password is typed into the real dialog by the GUI tests";
  if (!typed && vector.password.empty()) GTEST_SKIP() << "no password is asked for";
  fs::path setup = MakeSetup();
  if (setup.empty()) GTEST_SKIP() << "module larger than the marker search reaches: " << module;

  TerminalRun run;
  if (std::get<1>(GetParam()) == Module::Native && typed && !vector.password.empty()) {
    run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {{"TZ", "UTC"}}, "Enter password: ",
                        {vector.password});
    EXPECT_EQ(run.output.find(vector.password), std::string::npos) << "the password was echoed";
  } else {
    // No terminal (native) or no display (Wine): nobody can answer a prompt,
    // and an archive without a password asks nothing.
    std::string runner = std::get<1>(GetParam()) == Module::Win64 ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " "
                                                                    : std::string("setsid -w ");
    std::string command = "cd " + Quote(root / "dest") + " && TZ=UTC " + runner + Quote(setup) + " /s >" +
                          Quote(root / "run.log") + " 2>&1 </dev/null";
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadAll(root / "run.log");
  }
  EXPECT_EQ(run.exitCode, typed ? vector.withPassword : vector.withoutPassword) << run.output;

  std::set<std::string> found;
  for (auto& e : fs::recursive_directory_iterator(root / "dest"))
    if (!e.is_directory()) found.insert(e.path().lexically_relative(root / "dest").generic_string());
  // Whatever comes out is exactly what a correct extractor writes.
  for (const std::string& f : found) {
    EXPECT_EQ(ReadAll(root / "dest" / f), ReadAll(VectorsRoot / vector.name / "expected" / f)) << f;
  }
  for (const std::string& a : vector.absent) EXPECT_FALSE(fs::exists(root / "dest" / a)) << a;
  if (typed) {
    EXPECT_EQ(found, std::set<std::string>(vector.files.begin(), vector.files.end())) << run.output;
    for (size_t i = 0; i < vector.files.size() && i < vector.mtimes.size(); i++) {
      struct stat st {};
      if (stat((root / "dest" / vector.files[i]).c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mtime, UtcSeconds(vector.mtimes[i])) << vector.files[i];
      }
    }
    for (const std::string& d : vector.dirs) EXPECT_TRUE(fs::is_directory(root / "dest" / d)) << d;
  } else {
    bool headersEncrypted = false;
    std::set<std::string> encrypted = EncryptedEntries(ReadAll(VectorsRoot / vector.name / vector.volumes.front()),
                                                       &headersEncrypted);
    if (headersEncrypted) {
      EXPECT_TRUE(found.empty()) << run.output;
    }
    for (const std::string& f : found) EXPECT_EQ(encrypted.count(f), 0u) << "encrypted entry left behind: " << f;
  }
}

// At the native terminal: a wrong password fails every encrypted entry's check
// (or the first encrypted header's) and leaves no file of them but empty ones,
// which have nothing to check; an end of input at the prompt is a cancel.
class WrongPassword : public ConformanceVector {};

TEST_P(WrongPassword, OrEndOfInputAtTheTerminal) {
  if (vector.password.empty()) GTEST_SKIP() << "no password is asked for";
  fs::path setup = MakeSetup();
  if (setup.empty()) GTEST_SKIP() << "module larger than the marker search reaches: " << module;
  bool headersEncrypted = false;
  std::set<std::string> encrypted =
      EncryptedEntries(ReadAll(VectorsRoot / vector.name / vector.volumes.front()), &headersEncrypted);
  struct Attempt {
    const char* typed;
    int exitCode;
  } attempts[] = {{"not the password", ExitCrcFailed}, {"\x04", vector.withoutPassword}};
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.exitCode == ExitCrcFailed ? "wrong password" : "end of input");
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    TerminalRun run = RunOnTerminal({setup.string(), "/s"}, (root / "dest").string(), {}, "Enter password: ", {a.typed});
    EXPECT_EQ(run.answered, 1) << run.output;
    EXPECT_EQ(run.exitCode, a.exitCode) << run.output;
    if (a.exitCode == ExitCrcFailed) {
      EXPECT_NE(run.output.find("(wrong password ?)"), std::string::npos) << run.output;
    }
    for (auto& e : fs::recursive_directory_iterator(root / "dest")) {
      std::string f = e.path().lexically_relative(root / "dest").generic_string();
      bool secret = headersEncrypted || (encrypted.count(f) != 0 && fs::file_size(e.path()) != 0);
      EXPECT_FALSE(secret) << "left behind: " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, WrongPassword,
                         testing::Combine(testing::ValuesIn(CaseNames()), testing::Values(Module::Native),
                                          testing::Values(Password::Typed)),
                         [](const testing::TestParamInfo<Param>& p) { return std::get<0>(p.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WrongPassword);

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return std::get<0>(info.param) + (std::get<1>(info.param) == Module::Native ? "_Native" : "_Win64") +
         (std::get<2>(info.param) == Password::Typed ? "_Password" : "_NoPassword");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceVector,
                         testing::Combine(testing::ValuesIn(CaseNames()), testing::Values(Module::Native, Module::Win64),
                                          testing::Values(Password::Typed, Password::Cancelled)),
                         ParamName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceVector);

}  // namespace
