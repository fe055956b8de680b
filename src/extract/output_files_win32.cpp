// Renaming for the output-file code on Windows.
#include <windows.h>
#include "extract/output_files.h"

bool RenameFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }
