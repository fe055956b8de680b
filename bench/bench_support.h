// What the benchmarks share: the corpus's file names, a corpus file in
// memory, and a decoder port that serves packed bytes from memory (the
// output side is each benchmark's).
#pragma once
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "unpack/data_port.h"

// The corpus's files relative to its folder, sorted, and then its tree.
inline std::vector<std::string> CorpusNames(const std::string& corpus) {
  std::vector<std::string> names;
  if (DIR* dir = opendir((corpus + "/files").c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(std::string("files/") + entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  names.push_back("tree.tar");
  return names;
}

inline std::vector<uint8_t> ReadBenchFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
  fclose(file);
  return data;
}

class MemorySourcePort : public DataPort {
 public:
  explicit MemorySourcePort(const std::vector<uint8_t>& packedData) : packed(packedData) {}
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = std::min(packed.size() - readPos, static_cast<size_t>(count));
    memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return static_cast<int32_t>(n);
  }

  const std::vector<uint8_t>& packed;
  size_t readPos = 0;

 protected:
  ~MemorySourcePort() = default;
};

// Packed bytes from memory in; output counted and, when asked, kept.
class MemoryPort final : public MemorySourcePort {
 public:
  explicit MemoryPort(const std::vector<uint8_t>& packedData) : MemorySourcePort(packedData) {}
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    written += count;
    if (keep != nullptr) keep->insert(keep->end(), data, data + count);
  }
  void Rewind() {
    readPos = 0;
    written = 0;
  }

  uint64_t written = 0;
  std::vector<uint8_t>* keep = nullptr;
};
