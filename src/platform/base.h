// Basic types shared by every part of the module: the UTF-16 unit, name buffer
// sizes and the UTC file-time value. Nothing here touches the operating system.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
// Windows' own wchar_t is a UTF-16 unit, so wide names go to the W API uncast.
typedef wchar_t WideChar;
#define WIDE(s) L##s
#else
typedef char16_t WideChar;
#define WIDE(s) u##s
#endif
static_assert(sizeof(WideChar) == 2, "wide names are UTF-16");

// Every name buffer holds 1023 characters and the terminator.
constexpr int NameCapacity = 1024;

// A point in time as the system keeps it: 100 ns units since 1601-01-01 UTC.
typedef uint64_t FileTimeUtc;
