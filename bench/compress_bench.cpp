// Compression ratio and speed of the bexpack LZ compressor per corpus file,
// side by side in one run with gzip -9, xz -9 and zstd -19 (run as programs,
// one thread each, reading the cached file and writing to a pipe). Speeds are
// per second of CPU time (user + system), which a busy shared machine
// disturbs far less than wall time. Every stream is decoded again by the
// module's decoder and compared before it counts. Prints a Markdown table;
// decoding speed is lz_decode_bench's job.
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "unpack/lz_decoder.h"
#include "writer/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds user and system time for `who`; RUSAGE_CHILDREN counts only children already waited for, so
// a tool's time shows up only after pclose.
double CpuSeconds(int who) {
  rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Serves the packed stream from memory and compares each decoded chunk with the expected bytes at
// the running offset instead of keeping it.
class CheckPort final : public MemorySourcePort {
 public:
  explicit CheckPort(const Bytes& packedData, const Bytes& expected) : MemorySourcePort(packedData), want(expected) {}
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    // Once false, `same` stays false; the bound check keeps memcmp inside `want`, e.g. with 10
    // bytes expected, chunks of 6 and 6 fail on the second since 12 > 10.
    same = same && written + count <= want.size() && memcmp(want.data() + written, data, count) == 0;
    written += count;
  }
  const Bytes& want;
  size_t written = 0;
  bool same = true;
};

bool DecodesBack(const Bytes& packed, const Bytes& original) {
  CheckPort port(packed, original);
  LzDecoder decoder(&port);
  decoder.expectedSize = static_cast<int64_t>(original.size());
  decoder.Decode(29, false);
  // Requires the total as well, so output that stops short also fails.
  return port.same && port.written == original.size();
}

struct Result {
  uint64_t size = 0;
  double seconds = 0;
  bool ok = true;
};

// Runs the tool through the shell with the file on stdin and counts its stdout bytes without
// keeping them; ok is false when popen fails or the tool exits nonzero.
Result RunTool(const std::string& command, const std::string& path) {
  Result r;
  std::string line = command + " -c < '" + path + "'";
  double start = CpuSeconds(RUSAGE_CHILDREN);
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return {0, 0, false};
  static char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.size += got;
  r.ok = pclose(pipe) == 0;
  // Read after pclose, since only then has the child been waited for and its CPU time added.
  r.seconds = CpuSeconds(RUSAGE_CHILDREN) - start;
  return r;
}

struct Column {
  std::string name;
  int level;            // 0: external tool
  std::string command;  // external tools only
  Result total;
};

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = "build/corpus";
  std::vector<int> levels = {1, 3, 5, bexpack::kMaxLevel};
  bool tools = true, tree = true, bytes = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--corpus=", 0) == 0) {
      corpus = a.substr(9);
    } else if (a.rfind("--levels=", 0) == 0) {
      levels.clear();
      for (char c : a.substr(9)) {
        // Only digits 1 to 9 are kept, so a bexpack column never gets level 0, which marks a tool;
        // --levels=1356 gives 1, 3, 5 and 6.
        if (c >= '1' && c <= '9') levels.push_back(c - '0');
      }
    } else if (a == "--no-tools") {
      tools = false;
    } else if (a == "--no-tree") {
      tree = false;
    } else if (a == "--bytes") {
      bytes = true;
    } else {
      fprintf(stderr, "usage: compress_bench [--corpus=DIR] [--levels=1356] [--no-tools] [--no-tree] [--bytes]\n");
      return 2;
    }
  }
  std::vector<std::string> paths;
  for (const std::string& name : CorpusNames(corpus)) {
    const std::string path = corpus + "/" + name;
    // CorpusNames always ends with tree.tar; it is dropped with --no-tree or when unreadable.
    if (name == "tree.tar" && (!tree || access(path.c_str(), R_OK) != 0)) continue;
    paths.push_back(path);
  }
  if (paths.empty()) {
    fprintf(stderr, "no corpus in %s (make it with make-corpus.sh)\n", corpus.c_str());
    return 2;
  }

  std::vector<Column> columns;
  // Tools come first, so with tools on columns[1] is xz -9, the reference of the summary lines.
  if (tools) {
    columns.push_back({"gzip -9", 0, "gzip -9", {}});
    columns.push_back({"xz -9", 0, "xz -9 -T1", {}});
    columns.push_back({"zstd -19", 0, "zstd -19 -T1 -q", {}});
  }
  for (int level : levels) columns.push_back({"bex -" + std::to_string(level), level, "", {}});

  printf("| file | size |");
  for (const Column& c : columns) printf(" %s |", c.name.c_str());
  printf("\n|---|---:|");
  for (size_t i = 0; i < columns.size(); ++i) printf("---:|");
  printf("\n");
  uint64_t totalSize = 0;
  int failures = 0;
  for (const std::string& path : paths) {
    Bytes data = ReadBenchFile(path);
    totalSize += data.size();
    std::string name = path.substr(path.find_last_of('/') + 1);
    printf("| %s | %.2f MB |", name.c_str(), data.size() / 1e6);
    fflush(stdout);
    for (Column& c : columns) {
      Result r;
      if (c.level == 0) {
        r = RunTool(c.command, path);
      } else {
        bexpack::LzEncoder encoder(c.level);
        // Only the encoding is timed; the decode check after it stays out of the figure.
        double start = CpuSeconds(RUSAGE_SELF);
        Bytes packed = encoder.EncodeEntry(data.data(), data.size(), false);
        r.seconds = CpuSeconds(RUSAGE_SELF) - start;
        r.size = packed.size();
        r.ok = DecodesBack(packed, data);
      }
      // A failed stream still adds its size and time to the column totals.
      if (!r.ok) failures++;
      c.total.size += r.size;
      c.total.seconds += r.seconds;
      if (bytes) {
        printf(" %llu %.1f MB/s%s |", static_cast<unsigned long long>(r.size), data.size() / 1e6 / r.seconds,
               r.ok ? "" : " FAILED");
      } else {
        // Size as a percentage of the input, e.g. 250000 packed of 1000000 bytes prints 25.00%.
        printf(" %.2f%% %.1f MB/s%s |", 100.0 * r.size / data.size(), data.size() / 1e6 / r.seconds,
               r.ok ? "" : " FAILED");
      }
      fflush(stdout);
    }
    printf("\n");
  }
  printf("| **total** | %.2f MB |", totalSize / 1e6);
  for (const Column& c : columns) {
    // Summed sizes over summed bytes and summed bytes over summed seconds, so large files weigh
    // more than in an average of the rows.
    printf(" **%.2f%%** %.1f MB/s |", 100.0 * c.total.size / totalSize, totalSize / 1e6 / c.total.seconds);
  }
  printf("\n");
  for (const Column& c : columns) {
    printf("%-10s %12llu bytes", c.name.c_str(), static_cast<unsigned long long>(c.total.size));
    // Below 1 means this column's total is smaller than xz -9's.
    if (tools && c.level != 0) printf("  %.3f x xz -9", static_cast<double>(c.total.size) / columns[1].total.size);
    printf("\n");
  }
  if (failures != 0) fprintf(stderr, "%d streams did not decode back\n", failures);
  return failures != 0 ? 1 : 0;
}
