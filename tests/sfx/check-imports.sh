#!/bin/sh
# Fails when the module imports from a DLL outside the set that Windows always
# loads from the system directory (the KnownDLLs and their like).
objdump=$1; exe=$2
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll shlwapi.dll msvcrt.dll"
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "no import table found in $exe"; exit 1; }
bad=0
for d in $dlls; do
  case " $allowed " in *" $d "*) echo "ok   $d" ;; *) echo "BAD  $d"; bad=1 ;; esac
done
exit $bad
