// Conformance vectors written by an independent implementation of the
// format, extracted by the native module and by the win64 module under Wine:
// the destination must hold exactly the expected tree, byte for byte, with
// the stored modification times, and the run must end with exit code 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Module { Native, Win64 };

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relative paths of the regular files under root, sorted.
std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& p : fs::recursive_directory_iterator(root)) {
    if (p.is_regular_file()) out.push_back(p.path().lexically_relative(root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "mtime_local" of each "path" in case.json, as written there.
std::string StoredTime(const std::string& json, const std::string& path) {
  size_t at = json.find("\"path\": \"" + path + "\"");
  if (at == std::string::npos) return "";
  at = json.find("\"mtime_local\": \"", at);
  if (at == std::string::npos) return "";
  at += 16;
  return json.substr(at, json.find('"', at) - at);
}

struct VectorCase {
  const char* name;
  Module module;
};

std::string CaseName(const testing::TestParamInfo<VectorCase>& info) {
  return std::string(info.param.name) + (info.param.module == Module::Native ? "_native" : "_win64");
}

class ConformanceVector : public testing::TestWithParam<VectorCase> {};

TEST_P(ConformanceVector, ExtractsExactly) {
  const VectorCase& c = GetParam();
  fs::path vector = fs::path(BEX_VECTORS_DIR) / c.name;
  if (!fs::exists(vector / "archive.bex")) GTEST_SKIP() << "vectors not found: " << vector;
  fs::path module = c.module == Module::Native ? fs::path(BEX_NATIVE_MODULE) : fs::path(BEX_WIN64_MODULE);
  if (!fs::exists(module)) GTEST_SKIP() << "module not built: " << module;

  fs::path root = fs::temp_directory_path() / ("bex-vector-" + std::to_string(getpid()) + "-" + CaseName({c, 0}));
  fs::remove_all(root);
  fs::create_directories(root / "dest");
  fs::path setup = root / "setup.exe";
  if (c.module == Module::Native) {
    std::string strip = "strip --strip-debug -o " + Quote(setup) + " " + Quote(module);
    ASSERT_EQ(std::system(strip.c_str()), 0);
  } else {
    fs::copy_file(module, setup);
  }
  {
    std::ofstream out(setup, std::ios::binary | std::ios::app);
    std::string archive = ReadAll(vector / "archive.bex");
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  }
  fs::permissions(setup, fs::perms::owner_all);

  std::string runner = c.module == Module::Win64 ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " : "";
  std::string command = "cd " + Quote(root / "dest") + " && TZ=UTC " + runner + Quote(setup) + " /s >" +
                        Quote(root / "run.log") + " 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(root / "run.log");

  std::string json = ReadAll(vector / "case.json");
  std::vector<std::string> expected = Files(vector / "expected");
  ASSERT_EQ(Files(root / "dest"), expected);
  for (const std::string& file : expected) {
    EXPECT_TRUE(ReadAll(root / "dest" / file) == ReadAll(vector / "expected" / file)) << file << " differs";
    struct stat st {};
    ASSERT_EQ(stat((root / "dest" / file).c_str(), &st), 0);
    char stamp[32];
    struct tm utc {};
    gmtime_r(&st.st_mtime, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    EXPECT_EQ(stamp, StoredTime(json, file)) << file;
  }
  if (!HasFailure()) fs::remove_all(root);
}

// The filter family: the seven standard filters recognised from their
// bytecode, and programs that only the interpreter can run.
INSTANTIATE_TEST_SUITE_P(Filters, ConformanceVector,
                         testing::Values(VectorCase{"std_filters", Module::Native},
                                         VectorCase{"std_filters", Module::Win64},
                                         VectorCase{"vm_programs", Module::Native},
                                         VectorCase{"vm_programs", Module::Win64}),
                         CaseName);

}  // namespace
