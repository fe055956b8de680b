// Runs a fuzz harness over every file of the folders (or files) given, so the
// committed corpus and crash reproducers are checked by every native build.
// No mutation, no coverage: that is the fuzzer's job.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    data = static_cast<uint8_t*>(realloc(data, size + got));
    memcpy(data + size, chunk, got);
    size += got;
  }
  fclose(file);
  LLVMFuzzerTestOneInput(data, size);
  free(data);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    struct stat info;
    if (stat(argv[i], &info) != 0) {
      fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
      files += RunFile(argv[i]);
      continue;
    }
    DIR* dir = opendir(argv[i]);
    if (dir == nullptr) return 1;
    while (struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char path[4096];
      snprintf(path, sizeof path, "%s/%s", argv[i], entry->d_name);
      if (!RunFile(path)) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
      }
      files++;
    }
    closedir(dir);
  }
  printf("%d inputs replayed\n", files);
  return files > 0 ? 0 : 1;
}
