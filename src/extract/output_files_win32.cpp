// Renaming for the output-file code on Windows.
#include <windows.h>
#include "extract/output_files.h"
#include "platform/paths.h"

bool SystemReservesName(const char* name, const WideChar* wide) { return NamesDevice(name) || NamesDevice(wide); }

bool RenameFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }
