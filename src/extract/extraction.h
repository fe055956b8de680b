// The extraction driver: opens each archive of the run, walks its headers and
// extracts the selected entries with their times and attributes. Prompts,
// volume switching and the decoders are reached through their own seams.
#pragma once
#include "extract/data_pipe.h"
#include "extract/extract_options.h"
#include "platform/base.h"

class ArchiveReader;
struct EntryRecord;
struct PackedDecoder;

struct ExtractionJob {
  DataPipe pipe;                            // data path of every entry
  PackedDecoder* decoder = nullptr;         // kept across entries so solid archives decode on
  char filePassword[128] = {};              // password of encrypted entries
  char archiveName[NameCapacity + 1] = {};
  WideChar archiveNameWide[NameCapacity] = {};
  char outName[NameCapacity] = {};          // output path of the current entry
  WideChar outNameWide[NameCapacity] = {};
  bool lastEntryDone = false;               // service sub-blocks apply to that entry
  bool stopBeforeNextEntry = false;         // an authenticity or signature block was met
  int filesDone = 0;                        // folders created and files started
  bool passwordRefused = false;             // a password prompt for an entry was cancelled
};

// Extracts the archive in `path` into the current folder.
void RunExtraction(const char* path);
void ProcessArchives(ExtractionJob& job, ExtractOptions& options);
bool ProcessOneArchive(ExtractionJob& job, ExtractOptions& options);
bool HandleHeader(ExtractionJob& job, ExtractOptions& options, ArchiveReader& archive, int headerSize);
// 0: not selected; else the 1-based number of the mask that matched.
int SelectEntry(ExtractOptions& options, const EntryRecord& entry, bool* exact, int matchMode);
