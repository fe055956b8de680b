// Conformance archives written by an independent implementation of the
// format: each case is appended to the native module and to the win64 module
// (under Wine), run with /s in an empty destination, and the destination must
// then hold exactly the case's expected tree, byte for byte, with the case's
// exit code. Cases are found at run time; a family joins once this build
// decodes everything it uses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const DecodedFamilies[] = {"ppm"};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

struct VectorCase {
  std::string name;
  bool win64;
};
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name << (c.win64 ? " on win64" : " native"); }

std::vector<VectorCase> FindCases() {
  std::vector<VectorCase> cases;
  std::error_code error;
  for (auto& entry : fs::directory_iterator(BEX_VECTORS_DIR, error)) {
    std::string json = ReadFile(entry.path() / "case.json");
    std::smatch family;
    if (!std::regex_search(json, family, std::regex("\"family\"\\s*:\\s*\"([a-z]+)\""))) continue;
    if (std::find(std::begin(DecodedFamilies), std::end(DecodedFamilies), family[1].str()) == std::end(DecodedFamilies))
      continue;
    std::string name = entry.path().filename().string();
    cases.push_back({name, false});
    cases.push_back({name, true});
  }
  std::sort(cases.begin(), cases.end(), [](const VectorCase& a, const VectorCase& b) {
    return a.name != b.name ? a.name < b.name : a.win64 < b.win64;
  });
  return cases;
}

// Every regular file below root, relative, with its contents.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& p : fs::recursive_directory_iterator(root))
    if (p.is_regular_file())
      out.emplace_back(p.path().lexically_relative(root).generic_string(), ReadFile(p.path()));
  std::sort(out.begin(), out.end());
  return out;
}

class Vector : public testing::TestWithParam<VectorCase> {};

TEST_P(Vector, ExtractsExactly) {
  const VectorCase& c = GetParam();
  fs::path module = c.win64 ? fs::path(BEX_WIN64_MODULE) : fs::path(BEX_NATIVE_MODULE);
  if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module;
  fs::path source = fs::path(BEX_VECTORS_DIR) / c.name;
  std::string json = ReadFile(source / "case.json");
  if (json.find("\"volume_scheme\": null") == std::string::npos || json.find("\"password\": null") == std::string::npos)
    GTEST_SKIP() << "volumes and passwords are run by their own families' tests";
  std::smatch code;
  ASSERT_TRUE(std::regex_search(json, code, std::regex("\"with_password\"\\s*:\\s*([0-9]+)")));

  fs::path root = fs::temp_directory_path() /
                  ("bex-vector-" + std::to_string(getpid()) + "-" + c.name + (c.win64 ? "-win64" : "-native"));
  fs::remove_all(root);
  fs::create_directories(root / "dest");
  fs::path setup = root / "setup.exe";
  // The native module's debug information would push the archive beyond
  // the marker search.
  if (c.win64) {
    fs::copy_file(module, setup);
  } else {
    ASSERT_EQ(std::system(("strip --strip-debug -o " + Quote(setup) + " " + Quote(module)).c_str()), 0);
  }
  {
    std::ofstream out(setup, std::ios::binary | std::ios::app);
    out << ReadFile(source / "archive.bex");
  }
  fs::permissions(setup, fs::perms::owner_all);
  std::string runner = c.win64 ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " : "";
  std::string command = "cd " + Quote(root / "dest") + " && " + runner + Quote(setup) + " /s >" +
                        Quote(root / "run.log") + " 2>&1";
  int status = std::system(command.c_str());
  std::string log = ReadFile(root / "run.log");
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::stoi(code[1].str())) << log;
  auto got = Files(root / "dest");
  auto want = Files(source / "expected");
  ASSERT_EQ(got.size(), want.size()) << log;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].first, want[i].first);
    EXPECT_TRUE(got[i].second == want[i].second) << want[i].first << " differs";
  }
  if (!HasFailure()) fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vector, testing::ValuesIn(FindCases()),
                         [](const testing::TestParamInfo<VectorCase>& param) {
                           return param.param.name + (param.param.win64 ? "_win64" : "_native");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Vector);

}  // namespace
