// Multi-volume sets: the name of the next volume in either naming scheme, and
// moving an open archive over to that volume, in the middle of an entry's
// packed data or between headers.
#pragma once
#include "archive/archive_reader.h"

// Changes `name` (NameCapacity bytes) into the name of the volume after it.
// An extension "exe", "sfx" or none is first made "bex". False when no next
// name exists: no number to count on, a number past the scheme's range, or
// a name that would not fit.
bool NextVolumeName(char* name, bool oldScheme);
// The last digit of the volume number in the name part of `name`; the first
// character of the name part when it holds no digit.
char* FindVolumeNumber(char* name);
// Closes the current volume and opens the next one (asking the user when it
// is missing or is not the next volume of this set). True: positioned on the
// first header of the new volume, or on the continuation of a split entry's
// data (then `pipe`, when given, is set up to read it). False: the previous
// volume is open again at its old position.
bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);
