#!/usr/bin/env bash
# Builds one example installer from its project file and runs it as its users
# would, silently, in an empty folder; then checks what it leaves there.
# Usage: run-example.sh NAME BEXPACK MODULE OUTDIR [wine]
#   MODULE: the native module, or the win64 module with "wine" (run under Wine)
set -u
name=$1 bexpack=$2 module=$3 out=$4 runner=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$out/$name
rm -rf "$work" && mkdir -p "$work/dest"
fail() { echo "FAIL ($name): $*"; exit 1; }

if [ -z "$runner" ]; then
  # The native module's debug information would push the archive past the
  # reach of the marker search.
  strip --strip-debug -o "$work/module" "$module" || fail "cannot strip $module"
  module=$work/module
  launch=()
else
  [ -f "$module" ] || { echo "module not built: $module: skipped"; exit 77; }
  launch=("$here/../scripts/wine-run")
fi
project=$here/$name/setup.bexproj
if [ -z "$runner" ]; then
  # The native module is no Windows program: no icon or version information.
  grep -Ev '^(icon|file-version|product-version|version-string) ' "$project" |
    sed -E "s|^(source\|script) = |&$here/$name/|" >"$work/native.bexproj"
  project=$work/native.bexproj
fi
# The project's own module and output are replaced on the command line.
"$bexpack" create -P "$project" -m "$module" "$work/setup.exe" >"$work/make.log" 2>&1 ||
  fail "bexpack: $(cat "$work/make.log")"
"$bexpack" test -q "$work/setup.exe" || fail "the archive does not test clean"
# Installers are signed after bexpack; the signature goes after the archive,
# and the signed installer must still find and extract it.
if [ -n "$runner" ] && command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bex SFX example" \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "cannot make a test certificate"
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "$name example" \
    -in "$work/setup.exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 || fail "signing: $(cat "$work/sign.log")"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.log" 2>&1 ||
    fail "signature does not verify: $(tail -3 "$work/verify.log")"
  mv "$work/signed.exe" "$work/setup.exe"
fi
( cd "$work/dest" && "${launch[@]}" "$work/setup.exe" /s </dev/null >"$work/run.log" 2>&1 )
rc=$?
[ "$rc" = 0 ] || fail "exit code $rc: $(cat "$work/run.log")"
while IFS= read -r file; do
  [ -n "$file" ] || continue
  cmp -s "$work/dest/$file" "$here/$name/files/${file#*/}" || fail "$file is missing or differs"
done <"$here/$name/expect.txt"
echo "ok ($name)"
