// Damaged installers: real installers made by bexpack (compressed, solid,
// encrypted, filtered, PPM, multi-volume, with a Setup program) are cut at
// every byte of their archive part (of one volume at a time) and damaged by
// a seeded sample of single-bit flips and overwritten byte runs, and the
// module runs on each. Whatever the damage: the run ends (a wall-clock bound
// per run), with an exit code from the documented set, no crash, nothing
// outside the destination, and every file left behind is complete (its bytes
// are those of one of the packed files). A Setup program runs only from a
// run without errors, and only when it was extracted whole: natively a shell
// script, under Wine a batch file through cmd.
//
// BEX_DAMAGE_SAMPLE=full runs every truncation point and the large flip
// sample; the default samples both. BEX_DAMAGE_VARIANTS=volumes,setup runs
// only the variants named. BEX_DAMAGE_LOG names a file that receives the
// outcome counts.
#include <gtest/gtest.h>
#include <iostream>
#include <fcntl.h>
#include <signal.h>
#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "terminal_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int RunSeconds = 30;  // generous on a loaded machine; a hang never ends
const std::set<int> DocumentedCodes = {0, 1, 2, 3, 5, 6, 8, 9, 255};
const char* const Password = "damaged but tested";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out += static_cast<char>(value >> (8 * i));
  return out;
}

struct Variant {
  const char* name;
  const char* options;
  bool encrypted;
  const char* source = "src";  // under the suite's folder
  int cutEvery = 1;            // a larger archive is cut at fewer points
};

// Small inputs keep the number of truncation points down while every variant
// still goes through its decoder: text for LZ and PPM, noise that stays
// stored, an empty file, a nested folder, and sound and a picture for the
// filters of level 6.
#define WITHOUT_MEDIA " -x '*.wav' -x '*.bmp'"
const Variant Variants[] = {
    {"compressed", "-l3" WITHOUT_MEDIA, false},
    {"solid", "-l5 -s" WITHOUT_MEDIA, false},
    {"encrypted", "-l3 -s --encrypt-headers" WITHOUT_MEDIA, true},
    {"filtered", "-l6 -x '*.txt'", false},
    {"ppm", "-l3 --ppm-order=6 --ppm-memory=4" WITHOUT_MEDIA, false},
    // Stored, the files fill two volumes, and one of them is split.
    {"volumes", "-l0 -v 4k", false, "src", 4},
    {"setup", "-l3" WITHOUT_MEDIA, false, "src-setup"},
    // Under Wine only: each run waits for Wine to wind down, seconds a run.
    {"setup-bat", "-l3" WITHOUT_MEDIA, false, "src-setup-bat", 2},
};
const char* const SetupRan = "setup-ran.txt";

class DamagedInstallers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    base = fs::temp_directory_path() / ("bex-damaged-" + std::to_string(getpid()));
    fs::remove_all(base);
    const fs::path src = base / "src";
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i % 17) + " of the readme, repeated with care\n";
    std::mt19937 rng(7);
    std::string noise(300, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    WriteFile(src / "readme.txt", text);
    WriteFile(src / "noise.bin", noise);
    WriteFile(src / "empty.txt", "");
    WriteFile(src / "sub" / "deeper" / "note.txt", "a short note\n");
    std::string wave = "RIFF" + Le(36 + 1200 * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(22050, 4) +
                       Le(44100, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(1200 * 2, 4);
    for (uint32_t i = 0; i < 1200; i++) wave += Le(static_cast<uint32_t>(static_cast<int>(8000 * std::sin(i * 0.05))), 2);
    WriteFile(src / "media" / "tone.wav", wave);
    std::string bitmap = "BM" + Le(54 + 24 * 16 * 3, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(24, 4) + Le(16, 4) +
                         Le(1, 2) + Le(24, 2) + Le(0, 4) + std::string(20, '\0');
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 24; x++) bitmap += Le((x + y) | (2 * x - y) << 8 | (x * y / 4) << 16, 3);
    WriteFile(src / "media" / "picture.bmp", bitmap);
    WriteFile(base / "script.txt", ";Installer script\r\nSilent=1\r\nOverwrite=1\r\n");
    fs::copy(src, base / "src-setup", fs::copy_options::recursive);
    WriteFile(base / "src-setup" / "install.sh", std::string("echo ran >") + SetupRan + "\n");
    WriteFile(base / "src-setup" / "script.txt", ";Installer script\r\nSilent=1\r\nOverwrite=1\r\nSetup=install.sh\r\n");
    fs::copy(src, base / "src-setup-bat", fs::copy_options::recursive);
    WriteFile(base / "src-setup-bat" / "install.bat", std::string("@echo ran>") + SetupRan + "\r\n");
    WriteFile(base / "src-setup-bat" / "script.txt",
              ";Installer script\r\nSilent=1\r\nOverwrite=1\r\nSetup=install.bat\r\n");
    WriteFile(base / "password", std::string(Password) + "\n");
    for (const char* folder : {"src", "src-setup", "src-setup-bat"})
      for (auto& e : fs::recursive_directory_iterator(base / folder))
        if (e.is_regular_file()) originals.insert(ReadAll(e.path()));

    module = base / "module";
    std::string strip = "strip --strip-debug -o " + Quote(module) + " " + Quote(BEX_NATIVE_MODULE);
    if (std::system(strip.c_str()) != 0) fs::copy_file(BEX_NATIVE_MODULE, module);
    moduleBytes = ReadAll(module);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!keep) fs::remove_all(base, ignored);
  }

  // The archive part bexpack writes for a variant (without the module),
  // one string per volume.
  static std::vector<std::string> MakeVolumes(const Variant& v) {
    const fs::path source = base / v.source, folder = base / (std::string(v.name) + "-volumes");
    fs::path script = fs::exists(source / "script.txt") ? source / "script.txt" : base / "script.txt";
    fs::create_directories(folder);
    std::string command = std::string(BEX_BEXPACK) + " create -q " + v.options + " -c " + Quote(script) +
                          (v.encrypted ? " --password-file " + Quote(base / "password") : std::string()) + " " +
                          Quote(folder / "archive.bex") + " -C " + Quote(source) + " . >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<std::string> volumes;
    if (fs::exists(folder / "archive.bex")) volumes.push_back(ReadAll(folder / "archive.bex"));
    for (int n = 1; fs::exists(folder / ("archive.part" + std::to_string(n) + ".bex")); n++)
      volumes.push_back(ReadAll(folder / ("archive.part" + std::to_string(n) + ".bex")));
    fs::remove_all(folder);
    return volumes;
  }
  static std::string MakeArchive(const Variant& v) {
    std::vector<std::string> volumes = MakeVolumes(v);
    return volumes.size() == 1 ? volumes[0] : std::string();
  }

  struct Outcome {
    int exitCode = -1;  // -1: killed by a signal or by the time bound
    std::string problem;
    bool setupRan = false;
  };

  // Runs module + `archive` in an empty destination and checks what it left.
  // `failAllocation` > 0 makes that heap request of the native module fail;
  // `log`, when given, receives what the module printed.
  Outcome RunDamaged(const std::string& archive, bool encrypted, bool wine, unsigned failAllocation = 0,
                     std::string* log = nullptr) {
    return RunDamaged(std::vector<std::string>{archive}, encrypted, wine, failAllocation, log);
  }
  // With more than one volume the installer is setup.part1.exe, and the
  // others lie beside it as setup.part2.bex, ...
  Outcome RunDamaged(const std::vector<std::string>& volumes, bool encrypted, bool wine, unsigned failAllocation = 0,
                     std::string* log = nullptr) {
    const std::string& archive = volumes[0];
    const fs::path run = base / "run";
    std::error_code ignored;
    fs::remove_all(run, ignored);
    fs::create_directories(run / "dest");
    std::set<std::string> beside = {"dest"};
    for (size_t n = 1; n < volumes.size(); n++) {
      std::string name = "setup.part" + std::to_string(n + 1) + ".bex";
      WriteFile(run / name, volumes[n]);
      beside.insert(name);
    }
    const fs::path setup = run / (volumes.size() > 1 ? "setup.part1.exe" : "setup.exe");
    beside.insert(setup.filename().string());
    {
      int fd = open(setup.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
      const std::string& program = wine ? win64Bytes : moduleBytes;
      bool ok = write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size()) &&
                write(fd, archive.data(), archive.size()) == static_cast<ssize_t>(archive.size());
      close(fd);
      if (!ok) return {-1, "cannot write the installer"};
    }
    Outcome o;
    if (encrypted && !wine) {
      // Enough answers for every prompt a damaged archive may bring up.
      TerminalRun t = RunOnTerminal({setup.string(), "/s"}, (run / "dest").string(), {}, "Enter password: ",
                                    std::vector<std::string>(4, Password), RunSeconds);
      o.exitCode = t.exitCode;
      if (o.exitCode < 0) o.problem = "crashed or hung: " + t.output.substr(0, 400);
    } else {
      pid_t child = fork();
      if (child == 0) {
        if (chdir((run / "dest").c_str()) != 0) _exit(127);
        setsid();  // no terminal to ask on
        int null = open("/dev/null", O_RDWR);
        int out = log != nullptr ? open((base / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (failAllocation != 0) setenv("BEX_FAIL_ALLOCATION", std::to_string(failAllocation).c_str(), 1);
        alarm(wine ? 4 * RunSeconds : RunSeconds);  // survives the exec: the wall-clock bound
        if (wine) {
          unsetenv("DISPLAY");
          // A Setup program outlives the module; the run is over when it is.
          if (waitForStarted) setenv("BEX_WINE_WAIT", "install\\.bat", 1);
          execl(BEX_WINE_RUN, BEX_WINE_RUN, setup.c_str(), "/s", static_cast<char*>(nullptr));
        } else {
          execl(setup.c_str(), setup.c_str(), "/s", static_cast<char*>(nullptr));
        }
        _exit(127);
      }
      int status = 0;
      waitpid(child, &status, 0);
      // A Setup program is not waited for: it is done when nothing is left
      // of the run's session (the child began it).
      for (int i = 0; !wine && i < 5000 && kill(-child, 0) == 0; i++) usleep(1000);
      if (log != nullptr) *log = ReadAll(base / "run.log");
      if (WIFEXITED(status)) {
        o.exitCode = WEXITSTATUS(status);
      } else {
        o.problem = WTERMSIG(status) == SIGALRM ? "hung" : "crashed with signal " + std::to_string(WTERMSIG(status));
      }
    }
    if (o.problem.empty() && DocumentedCodes.count(o.exitCode) == 0)
      o.problem = "exit code " + std::to_string(o.exitCode) + " is not a documented one";
    for (auto& e : fs::directory_iterator(base))
      if (e.path().filename() != "run" && e.path().filename() != "src" && e.path().filename() != "src-setup" &&
          e.path().filename() != "src-setup-bat" &&
          e.path().extension() != ".bex" &&
          e.path().filename() != "module" && e.path().filename() != "script.txt" &&
          e.path().filename() != "password" && e.path().filename() != "run.log")
        o.problem += " left " + e.path().string() + " outside the destination;";
    for (auto& e : fs::directory_iterator(run))
      if (beside.count(e.path().filename().string()) == 0)
        o.problem += " left " + e.path().string() + " beside the destination;";
    for (auto& e : fs::recursive_directory_iterator(run / "dest")) {
      if (e.path().filename() == SetupRan) {
        o.setupRan = true;
        // Only a run that logged no error goes on to Setup, and only a
        // program that passed its CRC may be started.
        if (o.exitCode != 0) o.problem += " Setup ran after exit code " + std::to_string(o.exitCode) + ";";
        const fs::path program = run / "dest" / (wine ? "install.bat" : "install.sh");
        if (originals.count(ReadAll(program)) == 0) o.problem += " Setup ran a damaged program;";
      } else if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) {
        o.problem += " made " + e.path().string() + ", which is neither a file nor a folder;";
      } else if (e.is_regular_file() && originals.count(ReadAll(e.path())) == 0) {
        o.problem += " left the incomplete or wrong " + e.path().lexically_relative(run).string() + ";";
      }
    }
    return o;
  }

  // One kind of damage over one variant: counts outcomes, keeps the first
  // few failing inputs under base/failures for a regression case.
  void Tally(const char* variant, const char* damage, const std::string& input, const Outcome& o) {
    std::string key = std::string(variant) + " " + damage;
    counts[key + (o.setupRan ? ", Setup ran" : "")][o.exitCode]++;
    if (!o.problem.empty()) {
      int& failed = failures[key];
      if (failed++ < 3) {
        keep = true;
        fs::path saved = base / "failures" / (key + " " + std::to_string(failed) + ".bex");
        WriteFile(saved, input);
        ADD_FAILURE() << key << ": " << o.problem << " (input kept as " << saved << ")";
      }
    }
  }

  // Prints (and appends to BEX_DAMAGE_LOG) the counts so far, then clears them.
  static void Report(const char* title) {
    std::ostringstream s;
    s << title << "\n";
    for (auto& [key, byCode] : counts) {
      int total = 0;
      for (auto& [code, n] : byCode) total += n;
      s << "  " << key << ": " << total << " runs;";
      for (auto& [code, n] : byCode) s << " exit " << (code < 0 ? std::string("none") : std::to_string(code)) << ": " << n;
      if (failures.count(key)) s << "; FAILED: " << failures[key];
      s << "\n";
    }
    std::cout << s.str();
    if (const char* log = getenv("BEX_DAMAGE_LOG")) std::ofstream(log, std::ios::app) << s.str();
    counts.clear();
    failures.clear();
  }

  static bool Full() {
    const char* sample = getenv("BEX_DAMAGE_SAMPLE");
    return sample != nullptr && std::string(sample) == "full";
  }

  void DamageAll(bool wine, int truncationStep, int flips, int runs) {
    const char* only = getenv("BEX_DAMAGE_VARIANTS");
    for (const Variant& v : Variants) {
      if (only != nullptr && ("," + std::string(only) + ",").find("," + std::string(v.name) + ",") == std::string::npos)
        continue;
      if (wine && v.encrypted) continue;  // no display: nobody could type the password
      // Setup is a shell script natively, a batch file under Wine.
      const std::string source = v.source;
      if (source == (wine ? "src-setup" : "src-setup-bat")) continue;
      waitForStarted = wine && source == "src-setup-bat";
      SCOPED_TRACE(v.name);
      const std::vector<std::string> volumes = MakeVolumes(v);
      ASSERT_FALSE(volumes.empty()) << "bexpack could not make the " << v.name << " archive";
      ASSERT_EQ(volumes.size() > 1, std::string(v.options).find("-v") != std::string::npos) << volumes.size();
      Outcome whole = RunDamaged(volumes, v.encrypted, wine);
      ASSERT_EQ(whole.exitCode, 0) << whole.problem;
      ASSERT_EQ(whole.problem, "");
      ASSERT_EQ(whole.setupRan, source.rfind("src-setup", 0) == 0);
      size_t total = 0;
      for (const std::string& volume : volumes) total += volume.size();
      std::mt19937_64 rng(0xDA3A6E + total);
      // Damage goes to one volume; the others stay as they were.
      auto run = [&](const char* damage, size_t volume, const std::string& damaged) {
        std::vector<std::string> set = volumes;
        set[volume] = damaged;
        Tally(v.name, damage, damaged, RunDamaged(set, v.encrypted, wine));
      };
      const size_t step = static_cast<size_t>(truncationStep) * v.cutEvery;
      for (size_t n = 0; n < volumes.size(); n++)
        for (size_t cut = rng() % step; cut < volumes[n].size(); cut += step)
          run("truncated", n, volumes[n].substr(0, cut));
      for (int i = 0; i < flips; i++) {
        size_t n = volumes.size() > 1 ? rng() % volumes.size() : 0;
        std::string damaged = volumes[n];
        damaged[rng() % damaged.size()] ^= static_cast<char>(1u << (rng() % 8));
        run("bit flip", n, damaged);
      }
      for (int i = 0; i < runs; i++) {
        size_t n = volumes.size() > 1 ? rng() % volumes.size() : 0;
        std::string damaged = volumes[n];
        size_t at = rng() % damaged.size();
        size_t length = std::min<size_t>(1 + rng() % 48, damaged.size() - at);
        int fill = static_cast<int>(rng() % 3);  // zeros, ones, noise
        for (size_t k = at; k < at + length; k++)
          damaged[k] = fill == 0 ? 0 : fill == 1 ? static_cast<char>(0xFF) : static_cast<char>(rng());
        run("byte run", n, damaged);
      }
      Report((std::string(wine ? "win64 module under Wine, " : "native module, ") + (Full() ? "full" : "quick") +
              " sample, " + v.name).c_str());
    }
  }

  bool waitForStarted = false;  // under Wine: for what the module started, too
  static fs::path base, module;
  static std::string moduleBytes, win64Bytes;
  static std::set<std::string> originals;
  static bool keep;
  static std::map<std::string, std::map<int, int>> counts;
  static std::map<std::string, int> failures;
};

fs::path DamagedInstallers::base, DamagedInstallers::module;
std::string DamagedInstallers::moduleBytes, DamagedInstallers::win64Bytes;
std::set<std::string> DamagedInstallers::originals;
bool DamagedInstallers::keep = false;
std::map<std::string, std::map<int, int>> DamagedInstallers::counts;
std::map<std::string, int> DamagedInstallers::failures;

}  // namespace

TEST_F(DamagedInstallers, Native) {
  if (moduleBytes.size() > 1024 * 1024) GTEST_SKIP() << "module too large to carry an archive: " << module;
  if (Full())
    DamageAll(false, 1, 300, 150);
  else
    DamageAll(false, 23, 60, 30);
}

TEST_F(DamagedInstallers, UnderWine) {
  if (!fs::exists(BEX_WIN64_MODULE)) GTEST_SKIP() << "module not built: " << BEX_WIN64_MODULE;
  win64Bytes = ReadAll(BEX_WIN64_MODULE);
  // A few hundred runs: each start of Wine costs about a second.
  DamageAll(true, Full() ? 40 : 160, Full() ? 30 : 8, Full() ? 15 : 4);
}

// Every heap request of a run of the solid installer failing in turn: the
// run ends with message 107 and exit 8 and leaves nothing half-written, up
// to the first request number that the run never reaches.
TEST_F(DamagedInstallers, OutOfMemoryAtEveryRequest) {
  if (moduleBytes.size() > 1024 * 1024) GTEST_SKIP() << "module too large to carry an archive: " << module;
  std::string archive = MakeArchive(Variants[1]);
  ASSERT_FALSE(archive.empty());
  int failed = 0;
  for (unsigned n = 1; n < 10000; n++) {
    SCOPED_TRACE("request " + std::to_string(n));
    std::string log;
    Outcome o = RunDamaged(archive, false, false, n, &log);
    EXPECT_EQ(o.problem, "") << log;
    if (o.exitCode == 0) break;
    EXPECT_EQ(o.exitCode, 8) << log;
    EXPECT_NE(log.find("Not enough memory"), std::string::npos) << log;
    if (HasFailure() || ++failed > 2000) break;
  }
  EXPECT_GT(failed, 3);
  std::cout << "out of memory at each of the first " << failed << " heap requests\n";
}

// Starts an installer of a small file and a large PPM-packed one (which
// decodes slowly enough to be caught mid-file), calls `act` once the large
// file has begun, and returns the wait status. With `volumeOption` the
// archive is split: setup.part1.exe, then setup.part2.bex, ... With `wine`
// the module bytes are the win64 module's, run under Wine in the same process.
int RunBigInstaller(const fs::path& base, const std::string& moduleBytes, const std::function<void(pid_t)>& act,
                    const std::string& volumeOption = "", bool wine = false) {
  const fs::path big = base / "big";
  static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < (24u << 20)) text += words[rng() % 8];
  WriteFile(big / "a-first.txt", "finished first\n");
  WriteFile(big / "b-large.txt", text);
  std::string command = std::string(BEX_BEXPACK) + " create -q -l3 --ppm-order=4 --ppm-memory=16 " + volumeOption +
                        " " + Quote(base / "big.bex") + " -C " + Quote(big) + " . >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  fs::remove_all(big);
  const fs::path run = base / "run";
  fs::remove_all(run);
  fs::create_directories(run / "dest");
  const std::string setup = volumeOption.empty() ? "setup.exe" : "setup.part1.exe";
  const fs::path first = volumeOption.empty() ? base / "big.bex" : base / "big.part1.bex";
  std::ofstream(run / setup, std::ios::binary) << moduleBytes << ReadAll(first);
  fs::remove(first);
  for (int n = 2; fs::exists(base / ("big.part" + std::to_string(n) + ".bex")); n++)
    fs::rename(base / ("big.part" + std::to_string(n) + ".bex"), run / ("setup.part" + std::to_string(n) + ".bex"));
  fs::permissions(run / setup, fs::perms::owner_all);
  pid_t child = fork();
  if (child == 0) {
    if (chdir((run / "dest").c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    setsid();  // no terminal to ask for a volume on
    if (wine) {
      unsetenv("DISPLAY");
      execl(BEX_WINE_RUN, BEX_WINE_RUN, (run / setup).c_str(), "/s", static_cast<char*>(nullptr));
    } else {
      execl((run / setup).c_str(), setup.c_str(), "/s", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // Wine takes a few seconds to start.
  for (int i = 0; i < (wine ? 15000 : 3000); i++) {
    std::error_code ignored;
    if (fs::file_size(run / "dest" / "b-large.txt", ignored) > 0 && !ignored) break;
    usleep(2000);
  }
  act(child);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Ctrl-C while a large file is being written: exit 255, and what was being
// written is gone; files finished before it stay whole.
TEST_F(DamagedInstallers, InterruptedRunLeavesNoHalfWrittenFile) {
  if (moduleBytes.size() > 1024 * 1024) GTEST_SKIP() << "module too large to carry an archive: " << module;
  int status = RunBigInstaller(base, moduleBytes, [](pid_t child) { kill(child, SIGINT); });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_FALSE(fs::exists(base / "run" / "dest" / "b-large.txt"));
  EXPECT_EQ(ReadAll(base / "run" / "dest" / "a-first.txt"), "finished first\n");
}

// A further volume cut short while the module reads it: the read ends early,
// which the module meets as the end of that volume. The split file fails
// its check and is removed, what was finished stays, and the run ends with
// a documented code. Natively and with the win64 module under Wine (its
// loader keeps the process that the test started).
void CutVolumeWhileRead(const fs::path& base, const std::string& moduleBytes, bool wine) {
  const fs::path second = base / "run" / "setup.part2.bex";
  bool caught = false;
  auto cut = [&](pid_t child) {
    for (int i = 0; i < 30000 && !caught; i++) {
      std::error_code ignored;
      for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ignored))
        if (fs::read_symlink(fd.path(), ignored) == second) caught = true;
      if (!caught) usleep(1000);
    }
    if (caught) fs::resize_file(second, fs::file_size(second) / 2);
  };
  int status = RunBigInstaller(base, moduleBytes, cut, "-v 1m", wine);
  ASSERT_TRUE(caught) << "the second volume was never opened";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(fs::exists(base / "run" / "dest" / "b-large.txt"));
  EXPECT_EQ(ReadAll(base / "run" / "dest" / "a-first.txt"), "finished first\n");
}

TEST_F(DamagedInstallers, VolumeCutShortWhileBeingRead) {
  if (moduleBytes.size() > 1024 * 1024) GTEST_SKIP() << "module too large to carry an archive: " << module;
  CutVolumeWhileRead(base, moduleBytes, false);
}

TEST_F(DamagedInstallers, VolumeCutShortWhileBeingReadUnderWine) {
  if (!fs::exists(BEX_WIN64_MODULE)) GTEST_SKIP() << "module not built: " << BEX_WIN64_MODULE;
  CutVolumeWhileRead(base, ReadAll(BEX_WIN64_MODULE), true);
}

// A destination on a tmpfs of 64 KB: the retry prompt has nobody to answer it,
// which counts as Cancel, so the run ends with exit 5 and message 116, and the
// file that did not fit is gone. bexpack writing its output there ends with
// its write-error code and leaves no partial archive under the output name.
class DiskFull : public DamagedInstallers {
 protected:
  void SetUp() override {
    tiny = base / "tiny";
    fs::create_directories(tiny);
    if (mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    mounted = true;
    std::mt19937 rng(11);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    WriteFile(base / "large" / "a-small.txt", "fits\n");
    WriteFile(base / "large" / "b-large.bin", noise);
  }
  void TearDown() override {
    if (mounted) umount2(tiny.c_str(), MNT_DETACH);
  }
  fs::path tiny;
  bool mounted = false;
};

TEST_F(DiskFull, ModuleEndsWithWriteErrorAndNothingHalfWritten) {
  std::string command = std::string(BEX_BEXPACK) + " create -q -l0 " + Quote(base / "large.bex") + " -C " +
                        Quote(base / "large") + " . >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string archive = ReadAll(base / "large.bex");
  for (bool wine : {false, true}) {
    SCOPED_TRACE(wine ? "win64 under Wine" : "native");
    if (wine && !fs::exists(BEX_WIN64_MODULE)) continue;
    // A sanitizer build of the native module is too large to carry an archive.
    if (!wine && moduleBytes.size() > 1024 * 1024) continue;
    if (wine) win64Bytes = ReadAll(BEX_WIN64_MODULE);
    const std::string& program = wine ? win64Bytes : moduleBytes;
    const fs::path setup = base / "setup.exe";
    std::ofstream(setup, std::ios::binary) << program << archive;
    fs::permissions(setup, fs::perms::owner_all);
    std::string runner = wine ? "env -u DISPLAY " + Quote(BEX_WINE_RUN) + " " : std::string("setsid -w ");
    std::string run = "cd " + Quote(tiny) + " && " + runner + Quote(setup) + " /s >" + Quote(base / "run.log") +
                      " 2>&1 </dev/null";
    int status = std::system(run.c_str());
    std::string log = ReadAll(base / "run.log");
    if (wine && status != 0 && log.empty()) {
      // The module writes its first line before anything can fail, so a run
      // that ends with nothing written is Wine failing to start (seen once,
      // on a loaded machine): it gets one more try.
      std::cerr << "Wine ended with status " << status << " and wrote nothing; running it again\n";
      for (auto& e : fs::directory_iterator(tiny)) fs::remove_all(e.path());
      status = std::system(run.c_str());
      log = ReadAll(base / "run.log");
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status << "\n" << log;
    EXPECT_NE(log.find("Write error in the file b-large.bin"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tiny / "b-large.bin"));
    EXPECT_EQ(ReadAll(tiny / "a-small.txt"), "fits\n");
    for (auto& e : fs::directory_iterator(tiny)) fs::remove_all(e.path());
  }
}

TEST_F(DiskFull, BexpackLeavesNoPartialArchive) {
  std::string command = std::string(BEX_BEXPACK) + " create -q -l0 " + Quote(tiny / "out.bex") + " -C " +
                        Quote(base / "large") + " . >" + Quote(base / "run.log") + " 2>&1";
  int status = std::system(command.c_str());
  std::string log = ReadAll(base / "run.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status << "\n" << log;
  EXPECT_NE(log.find("bexpack: "), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(tiny)) << log;
}
