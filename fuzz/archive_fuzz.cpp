// The whole read path on one archive: marker search, main and entry headers,
// names, the comment, service sub-blocks, the decoders with their filters and
// the decryption of headers and data with a fixed password ("fuzz"), as an
// installer extracts it, then the comment read again as the start dialog
// reads it. The input is written to a file in a private scratch folder and
// extracted there; what a run creates is removed before the next. Fatal
// paths come back here through the process-end hook, which leaves their
// heap blocks behind: long runs set -detect_leaks=0.
#include <fcntl.h>
#include <ftw.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include "archive/comment.h"
#include "extract/extract_options.h"
#include "extract/extraction.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "unpack/packed_decoder.h"

namespace {

jmp_buf fatal;
char scratch[200];
char archivePath[256];
char outFolder[256];

[[noreturn]] void BackToHarness(ExitCode) { longjmp(fatal, 1); }

int RemoveOne(const char* path, const struct stat*, int, struct FTW* walk) {
  if (walk->level > 0) remove(path);
  return 0;
}

void RemoveScratch() { nftw(scratch, RemoveOne, 16, FTW_DEPTH | FTW_PHYS), rmdir(scratch); }

// In $TMPDIR when set: every input is written and extracted there, and a
// memory-backed folder takes far less time per run than a disk.
bool Prepare() {
  const char* tmp = getenv("TMPDIR");
  snprintf(scratch, sizeof scratch, "%s/bex-archive-fuzz-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
  if (mkdtemp(scratch) == nullptr) abort();
  snprintf(archivePath, sizeof archivePath, "%s/archive.bex", scratch);
  snprintf(outFolder, sizeof outFolder, "%s/out", scratch);
  mkdir(outFolder, 0700);
  atexit(RemoveScratch);
  SetProcessEndHook(BackToHarness);
  return true;
}

// One decoder for the whole process, as one press of Install has: creating
// one per input zero-fills megabytes of window under the sanitizer each time,
// which made runs fifty times slower. An input that starts with a solid
// entry may see the window of the input before it; replaying it alone
// starts from a fresh one.
// The job lives at one address for the same reason: the decoder reads
// through its pipe. It is built afresh there for every input.
PackedDecoder* decoder;
alignas(ExtractionJob) unsigned char jobPlace[sizeof(ExtractionJob)];

// Kept out of the setjmp frame: nothing here lives across a longjmp.
void Extract() {
  ResetExitStatus();
  ExtractOptions options;
  options.fileMasks.Add("*");
  options.archiveNames.Add(archivePath);
  options.restoreSecurity = true;
  strcpy(options.archivePassword, "fuzz");
  ExtractionJob& job = *new (jobPlace) ExtractionJob();
  job.pipe.Reset();
  if (decoder == nullptr) decoder = CreatePackedDecoder(&job.pipe);
  job.decoder = decoder;
  ProcessArchives(job, options);
}

void ReadComment() {
  char* script = nullptr;
  int length = 0;
  ReadScript(archivePath, &script, &length);
  volatile uint32_t sum = 0;
  for (int i = 0; i < length; i++) sum += static_cast<uint8_t>(script[i]);
  (void)sum;
  MemFree(script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Prepare();
  (void)ready;
  FILE* file = fopen(archivePath, "wb");
  if (file == nullptr) return 0;
  if (size != 0) fwrite(data, 1, size, file);
  fclose(file);
  // Extraction writes into the current folder; the caller's is restored after.
  int caller = open(".", O_RDONLY | O_DIRECTORY);
  if (caller < 0 || chdir(outFolder) != 0) abort();
  if (setjmp(fatal) == 0) Extract();
  if (setjmp(fatal) == 0) ReadComment();
  if (fchdir(caller) != 0) abort();
  close(caller);
  nftw(outFolder, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
