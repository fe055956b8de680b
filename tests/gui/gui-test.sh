#!/usr/bin/env bash
# One GUI test of the win64 module under Wine: builds a setup.exe, starts it,
# reads its dialogs with `gui_tool probe`, presses keys with xdotool and checks
# exit code and files. Needs DISPLAY (a live X server); saves a screenshot of
# the whole screen when it fails. Usage: gui-test.sh CASE GUI_TOOL MODULE OUTDIR
set -u
# BEX_GUI_TRACE=1 traces every step with the time, to see where a case waits.
[ -n "${BEX_GUI_TRACE:-}" ] && { PS4='+ $(date +%T.%N | cut -c1-12) '; set -x; }
case=$1 tool=$2 module=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine-run
docs=$here/../../docs
# A prefix of its own: a display-less Wine process of another test run in the
# shared prefix would make every dialog here fail (error 1400).
export WINEPREFIX=${BEX_GUI_WINEPREFIX:-$HOME/.cache/bexsfx/wineprefix-gui}
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set: skipped"; exit 77; }
# Each Wine start would otherwise boot the server and desktop again (5 s).
# The server and the Wine helpers it starts outlive the case: none of them
# may hold ctest's output pipe, or ctest waits for them (60 s).
# The waits below are long because a loaded build machine starts Wine slowly.
WINEDEBUG=-all wineserver -p60 </dev/null >/dev/null 2>&1

Title="Ombrix self-extracting archive"
work=$out/$case
rm -rf "$work"
mkdir -p "$work/dest"
dest_windows="Z:$(echo "$work/dest" | tr / '\\')"
pid=

fail() {
  echo "FAIL ($case): $*"
  import -window root "$out/$case-failure.png" 2>/dev/null && echo "screenshot: $out/$case-failure.png"
  [ -f "$work/probe.txt" ] && { echo "--- last probe"; cat "$work/probe.txt"; }
  [ -f "$work/run.log" ] && { echo "--- module output"; cat "$work/run.log"; }
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

# make [gui_tool make options]: writes $work/setup.exe
make_setup() {
  "$wine_run" "$tool" make "$work/setup.exe" "$module" "$@" </dev/null >"$work/make.log" 2>&1 ||
    fail "cannot build setup.exe: $(cat "$work/make.log")"
}

start_setup() {
  ( cd "$work/dest" && exec "$wine_run" ../setup.exe "$@" </dev/null >"$work/run.log" 2>&1 ) &
  pid=$!
}

# wait_exit EXPECTED_CODE [SECONDS]
wait_exit() {
  local limit=$(( ${2:-60} * 10 ))
  for _ in $(seq "$limit"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "setup.exe still running after ${2:-60} s"
  wait "$pid"; local rc=$?
  pid=
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"
}

# probe TITLE: the window's state into $work/probe.txt
probe() {
  "$wine_run" "$tool" probe "$1" "${2:-60000}" </dev/null 2>/dev/null | tr -d '\r' >"$work/probe.txt"
  grep -q "^window" "$work/probe.txt" || fail "no window \"$1\""
}
item() { grep "^item $1 " "$work/probe.txt" | head -1; }
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
text_of() { item "$1" | sed 's/.* text=//'; }

# find_window REGEX [SECONDS]: the first visible X window whose name matches.
# Polls rather than `search --sync`: a window that goes away while xdotool
# walks the tree ends the search with an X error, not with a later match.
find_window() {
  local w
  for _ in $(seq $(( ${2:-60} * 10 ))); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

xwindow() { find_window "^$1\$"; }

# press TITLE KEY: focuses the window and sends the key
press() {
  local w; w=$(xwindow "$1")
  [ -n "$w" ] || fail "no X window \"$1\""
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key "$2"
}

# click TITLE ID: clicks the middle of a control. While extraction runs the
# window pumps messages one at a time without dialog keys (Esc, Tab, Return
# reach the focused control), so buttons are clicked then, as a user would.
click() {
  probe "$1"
  local rect; rect=$(field "$(item "$2")" rect)
  [ -n "$rect" ] || fail "no control $2 in \"$1\""
  IFS=, read -r l t r b <<<"$rect"
  xdotool mousemove --sync $(( (l + r) / 2 )) $(( (t + b) / 2 )) click 1
}

# reference NAME TITLE: keeps a picture of the window in docs/ when asked to
reference() {
  [ -n "${BEX_UPDATE_SCREENSHOTS:-}" ] || return 0
  local w; w=$(xwindow "$2")
  sleep 0.5
  import -window "$w" "$docs/$1.png" && echo "updated docs/$1.png"
}

# The conformance vectors of the encryption family.
vectors=$here/../../../shared/vectors
json_field() {
  python3 -c 'import json, sys
v = json.load(open(sys.argv[1]))
for k in sys.argv[2:]: v = v[k]
print(v)' "$@"
}

# setup_from_vector NAME: module + the vector's archive as setup.exe
setup_from_vector() {
  [ -f "$vectors/$1/archive.bex" ] || fail "vector $1 not found in $vectors"
  rm -rf "$work/dest"; mkdir -p "$work/dest"
  cat "$module" "$vectors/$1/archive.bex" >"$work/setup.exe"
}

# type_password TEXT: types into the password prompt and confirms
type_password() {
  local w; w=$(xwindow "Enter password")
  [ -n "$w" ] || fail "no X window \"Enter password\""
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool type --delay 30 -- "$1"
  xdotool key Return
}

expect_file() { [ "$(cat "$work/dest/$1" 2>/dev/null)" = "$2" ] || fail "file $1 does not hold \"$2\""; }
expect_no_files() { [ -z "$(ls -A "$work/dest")" ] || fail "files were extracted: $(ls -A "$work/dest")"; }

# translation LINE...: a translation block file with these entry lines
translation() {
  { printf '***messages***\r\n'; printf '%s\r\n' "$@"; } >"$work/messages.txt"
}
# key PREFIX_CONTEXT_TEXT: the translation key of a text
key() { python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(sys.argv[1].encode("latin-1")))' "$1"; }

case $case in
  default_text_then_cancel)
    make_setup --file "readme.txt=hello"
    start_setup
    probe "$Title"
    text=$(text_of 103)
    [[ $text == "Press Install button to start extraction."* ]] || fail "start text: $text"
    [[ $text == *"created automatically before extraction." ]] || fail "start text end: $text"
    [[ $text != *"<"* ]] || fail "markup left in the text: $text"
    [ "$(text_of 101)" = "$dest_windows" ] || fail "destination $(text_of 101), expected $dest_windows"
    [ "$(field "$(item 1)" text)" = "Install" ] || fail "button 1: $(item 1)"
    reference start-dialog "$Title"
    press "$Title" Escape
    wait_exit 255
    expect_no_files
    ;;
  install_extracts_and_closes)
    make_setup --file "readme.txt=hello" --file "docs\\guide.txt=read me"
    start_setup
    probe "$Title"
    press "$Title" Return
    wait_exit 0
    expect_file readme.txt hello
    expect_file docs/guide.txt "read me"
    ;;
  cancel_during_extraction)
    make_setup --many 1500
    start_setup
    probe "$Title"
    press "$Title" Return
    for _ in $(seq 600); do [ -n "$(ls -A "$work/dest/many" 2>/dev/null)" ] && break; sleep 0.1; done
    [ -d "$work/dest/many" ] || fail "extraction did not start"
    click "$Title" 2
    wait_exit 255
    count=$(ls "$work/dest/many" | wc -l)
    (( count < 1500 )) || fail "all $count files were extracted despite Cancel"
    ;;
  close_window_during_extraction)
    # Alt+F4 while a large PPM-packed file is being written, as a user closes
    # the window: the run ends as cancelled, the file being written is gone,
    # and the file finished before it stays whole.
    bexpack=$(dirname "$tool")/../../tools/bexpack/bexpack.exe
    mkdir -p "$work/src"
    printf 'finished first\r\n' >"$work/src/a-first.txt"
    python3 -c 'import random, sys
r = random.Random(3); w = ["alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "]
sys.stdout.write("".join(r.choice(w) for _ in range(5000000)))' >"$work/src/b-large.txt"
    "$wine_run" "$bexpack" create -q -l3 --ppm-order=8 --ppm-memory=64 -m "$module" "$work/setup.exe" -C "$work/src" . \
      </dev/null >"$work/make.log" 2>&1 || fail "bexpack: $(cat "$work/make.log")"
    start_setup
    probe "$Title"
    press "$Title" Return
    for _ in $(seq 600); do [ -s "$work/dest/b-large.txt" ] && break; sleep 0.05; done
    [ -s "$work/dest/b-large.txt" ] || fail "the large file was not started"
    press "$Title" alt+F4
    wait_exit 255
    [ ! -e "$work/dest/b-large.txt" ] || fail "the half-written b-large.txt was left behind"
    cmp -s "$work/src/a-first.txt" "$work/dest/a-first.txt" || fail "a-first.txt is not whole"
    ;;
  silent_switch_shows_no_window)
    make_setup --file "readme.txt=quiet"
    start_setup /s
    while kill -0 "$pid" 2>/dev/null; do
      [ -z "$(xdotool search --onlyvisible --name "^$Title\$" 2>/dev/null)" ] || fail "a window appeared"
      sleep 0.05
    done
    wait_exit 0
    expect_file readme.txt quiet
    ;;
  damaged_entry_leaves_close_and_summary)
    make_setup --file "good.txt=fine" --damaged "bad.txt=this one is damaged"
    start_setup
    probe "$Title"
    press "$Title" Return
    probe Error
    [[ $(text_of 65535) == "Some installation files are corrupt."* ]] || fail "summary: $(cat "$work/probe.txt")"
    press Error Return
    probe "$Title"
    [ "$(field "$(item 1)" text)" = "Close" ] || fail "button 1: $(item 1)"
    [ "$(field "$(item 1)" enabled)" = 1 ] || fail "Close is disabled"
    [[ $(text_of 103) == *"CRC failed in bad.txt"* ]] || fail "log: $(text_of 103)"
    reference error-state "$Title"
    press "$Title" Return
    wait_exit 3
    expect_file good.txt fine
    ;;
  replace_cancel_leaves_close_enabled)
    # Cancel at the replace prompt ends the run mid-extraction; with a script
    # the window stays for reading, and its Close button must work.
    printf '%s\r\n' 'Title=Product Setup' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "a.txt=new a" --file "b.txt=new b"
    printf 'old a' >"$work/dest/a.txt"
    start_setup
    probe "Product Setup"
    press "Product Setup" Return
    probe "Confirm file replace"
    press "Confirm file replace" alt+c
    probe "Product Setup"
    [ "$(field "$(item 1)" text)" = "Close" ] || fail "button 1: $(item 1)"
    [ "$(field "$(item 1)" enabled)" = 1 ] || fail "Close is disabled"
    click "Product Setup" 1
    wait_exit 255
    [ "$(cat "$work/dest/a.txt")" = "old a" ] || fail "a.txt holds $(cat "$work/dest/a.txt")"
    ;;
  translation_renames_and_scales)
    make_setup --file "readme.txt=hello"
    start_setup
    probe "$Title"
    plain_client=$(field "$(sed -n 1p "$work/probe.txt")" client)
    press "$Title" Escape
    wait_exit 255
    translation "$(key '$STARTDLGInstall')=\"Einrichten\"" "$(key '$STARTDLG')=\"120*110\""
    make_setup --translation "$work/messages.txt" --file "readme.txt=hello"
    start_setup
    probe "$Title"
    [ "$(field "$(item 1)" text)" = "Einrichten" ] || fail "button 1: $(item 1)"
    client=$(field "$(sed -n 1p "$work/probe.txt")" client)
    w0=${plain_client%x*} h0=${plain_client#*x} w=${client%x*} h=${client#*x}
    (( w >= w0 * 120 / 100 - 2 && w <= w0 * 120 / 100 + 2 )) || fail "width $w, plain $w0"
    (( h >= h0 * 110 / 100 - 2 && h <= h0 * 110 / 100 + 2 )) || fail "height $h, plain $h0"
    # The buttons keep their places relative to the grown dialog.
    cancel_right=$(field "$(item 2)" rect | cut -d, -f3)
    window_right=$(sed -n '1s/.*rect=[^,]*,[^,]*,\([^,]*\),.*/\1/p' "$work/probe.txt")
    (( window_right - cancel_right < w / 20 )) || fail "Cancel not near the right edge: $(item 2)"
    press "$Title" Return
    wait_exit 0
    ;;
  rtl_mirrors_layout)
    translation "50a17ae8=\"RTL\""
    make_setup --translation "$work/messages.txt" --file "readme.txt=hello"
    start_setup
    probe "$Title"
    exstyle=$(field "$(sed -n 1p "$work/probe.txt")" exstyle)
    (( (exstyle & 0x400000) != 0 )) || fail "dialog not laid out right to left: $exstyle"
    install_left=$(field "$(item 1)" rect | cut -d, -f1)
    cancel_left=$(field "$(item 2)" rect | cut -d, -f1)
    (( install_left > cancel_left )) || fail "Install ($install_left) should be right of Cancel ($cancel_left)"
    reference rtl-start-dialog "$Title"
    press "$Title" Escape
    wait_exit 255
    ;;
  script_title_text_license_accept)
    printf '%s\r\n' 'Title=Product Setup' 'Path=.\Product' 'Text' '{' \
      'Welcome to <b>Product</b>.' 'This installs  two files.' '}' \
      'License=Terms of use' '{' 'You may use Product freely.' '' 'Second paragraph.' '}' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "readme.txt=hello" --file "bin\\tool.txt=tool"
    start_setup
    probe "Terms of use"
    [[ $(text_of 101) == 'You may use Product freely.\r\nSecond paragraph.'* ]] || fail "licence: $(text_of 101)"
    [ "$(field "$(item 1)" text)" = "Accept" ] || fail "button 1: $(item 1)"
    reference license-dialog "Terms of use"
    press "Terms of use" Return
    probe "Product Setup"
    [[ $(text_of 103) == 'Welcome to Product. This installs two files.'* ]] || fail "start text: $(text_of 103)"
    [ "$(text_of 101)" = 'Product' ] || fail "destination: $(text_of 101)"
    press "Product Setup" Return
    wait_exit 0
    expect_file Product/readme.txt hello
    expect_file Product/bin/tool.txt tool
    ;;
  tempmode_question_yes | tempmode_question_no)
    # The temp root of the prefix, with a planted folder of the name the
    # first free number would once have given: it must be neither used nor removed.
    ran=$work/setup-ran.txt
    ran_windows="Z:$(echo "$ran" | tr / '\\')"
    printf 'TempMode=Go on with the test?@Temp question\r\nSetup=after.bat\r\n' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "payload.txt=p" --file "after.bat=@echo %CD%>\"$ran_windows\""
    temp_root=$(ls -d "$WINEPREFIX"/drive_c/users/*/Temp | head -1)
    [ -d "$temp_root" ] || fail "no temp folder in $WINEPREFIX"
    mkdir -p "$temp_root/BexSFX0" && echo planted >"$temp_root/BexSFX0/after.bat"
    before=$(ls -d "$temp_root"/BexSFX* | sort)
    start_setup
    probe "Temp question"
    if [ "$case" = tempmode_question_yes ]; then
      click "Temp question" 6
      wait_exit 0 90
      folder=$(tr -d '\r' <"$ran" | sed 's/ *$//')
      [[ $folder == *'\BexSFX'* && $folder != *'\BexSFX0' ]] || fail "Setup ran in \"$folder\""
    else
      click "Temp question" 7
      wait_exit 255
      [ ! -e "$ran" ] || fail "Setup ran after No"
    fi
    expect_no_files
    [ "$(ls -d "$temp_root"/BexSFX* | sort)" = "$before" ] || fail "temp folders left: $(ls -d "$temp_root"/BexSFX*)"
    [ "$(cat "$temp_root/BexSFX0/after.bat")" = planted ] || fail "the planted folder was touched"
    rm -rf "$temp_root/BexSFX0"
    ;;
  planted_dlls_through_dialog_and_setup)
    # DLLs named like the ones the module and its system libraries load,
    # planted beside setup.exe (a download folder), each writing a marker when
    # loaded, with native DLLs preferred: none may load through the start
    # dialog, the extraction and the Setup launch. version.dll stays out: Wine's
    # own user32 imports it before the program starts (Windows' does not).
    command -v x86_64-w64-mingw32-gcc >/dev/null || { echo "no mingw compiler: skipped"; exit 77; }
    names="riched20 riched32 comctl32 uxtheme dwmapi"
    cat >"$work/planted.c" <<'C'
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD why, LPVOID unused) {
  char path[MAX_PATH + 8];
  (void)unused;
  if (why != DLL_PROCESS_ATTACH) return TRUE;
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  lstrcpyA(path + n, ".loaded");
  CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));
  return TRUE;
}
C
    for n in $names; do
      x86_64-w64-mingw32-gcc -shared -o "$work/$n.dll" "$work/planted.c" || fail "cannot build $n.dll"
    done
    ran=$work/setup-ran.txt
    ran_windows="Z:$(echo "$ran" | tr / '\\')"
    printf 'Setup=after.bat\r\n' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "payload.txt=p" --file "after.bat=@echo ran>\"$ran_windows\""
    export WINEDLLOVERRIDES="${names// /,}=n,b"
    start_setup
    unset WINEDLLOVERRIDES
    probe "$Title"
    press "$Title" Return
    wait_exit 0 90
    expect_file payload.txt p
    [ -f "$ran" ] || fail "Setup was not launched"
    for n in $names; do [ ! -e "$work/$n.dll.loaded" ] || fail "the planted $n.dll was loaded"; done
    ;;
  setup_document_opens_in_its_program)
    # A document goes to the program the shell has for it.
    printf 'Setup=readme.txt\r\n' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "readme.txt=read me first"
    start_setup
    probe "$Title"
    press "$Title" Return
    viewer=$(find_window 'readme')
    [ -n "$viewer" ] || fail "readme.txt was not opened"
    wait_exit 0
    xdotool windowclose "$viewer" 2>/dev/null || xdotool windowkill "$viewer" 2>/dev/null
    expect_file readme.txt "read me first"
    ;;
  setup_missing_is_tried_twice)
    # The second attempt lets the shell say what went wrong.
    printf 'Setup=missing.exe\r\n' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "readme.txt=hello"
    # A viewer another case left open is not the shell's box.
    before=" $(xdotool search --onlyvisible --name . 2>/dev/null | tr '\n' ' ') "
    start_setup
    probe "$Title"
    press "$Title" Return
    shell_box=
    for _ in $(seq 600); do
      for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        name=$(xdotool getwindowname "$w" 2>/dev/null)
        [[ " $before " == *" $w "* ]] && continue
        [ -n "$name" ] && [ "$name" != "$Title" ] && shell_box=$name
      done
      [ -n "$shell_box" ] && break
      sleep 0.1
    done
    [ -n "$shell_box" ] || fail "no error box from the shell"
    probe "$shell_box"
    press "$shell_box" Return
    wait_exit 0
    expect_file readme.txt hello
    ;;
  script_license_decline)
    printf '%s\r\n' 'License' '{' 'Terms.' '}' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "readme.txt=hello"
    start_setup
    probe License
    press License Escape
    wait_exit 255
    expect_no_files
    ;;
  script_silent_starts_by_itself)
    printf '%s\r\n' 'Silent' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "good.txt=fine" --damaged "bad.txt=damaged"
    start_setup
    # Nobody presses Install: the run starts by itself and stops at its summary.
    probe Error
    press Error Return
    probe "$Title"
    [ "$(field "$(item 101)" enabled)" = 0 ] || fail "destination box enabled: $(item 101)"
    [[ $(text_of 103) == *"CRC failed in bad.txt"* ]] || fail "log: $(text_of 103)"
    press "$Title" Return
    wait_exit 3
    expect_file good.txt fine
    ;;
  script_silent_one_shows_no_window)
    printf '%s\r\n' 'Silent=1' 'License' '{' 'Never shown.' '}' >"$work/script.txt"
    make_setup --comment "$work/script.txt" --file "readme.txt=quiet"
    start_setup
    while kill -0 "$pid" 2>/dev/null; do
      [ -z "$(xdotool search --onlyvisible --name "^($Title|License)\$" 2>/dev/null)" ] || fail "a window appeared"
      sleep 0.05
    done
    wait_exit 0
    expect_file readme.txt quiet
    ;;
  password_typed_into_the_prompt)
    for name in enc_headers enc_long_password enc_entries; do
      setup_from_vector "$name"
      start_setup /s
      probe "Enter password"
      shown=$(text_of 102)
      if [ "$name" = enc_headers ]; then
        # Headers are read before the start window shows, which may not own the prompt.
        [[ $shown == *setup.exe ]] || fail "$name: the prompt names \"$shown\", not the archive"
        [ "$(field "$(sed -n 1p "$work/probe.txt")" owned)" = 0 ] || fail "$name: the prompt has an owner"
      else
        [ -n "$shown" ] || fail "$name: the prompt names no file"
        [ "$name" = enc_entries ] && reference password-prompt "Enter password"
      fi
      type_password "$(json_field "$vectors/$name/case.json" password)"
      wait_exit "$(json_field "$vectors/$name/case.json" exit_code with_password)"
      diff -r "$vectors/$name/expected" "$work/dest" >"$work/diff.txt" || fail "$name: $(cat "$work/diff.txt")"
      grep -qF "$(json_field "$vectors/$name/case.json" password)" "$work/run.log" && fail "$name: password in the output"
    done
    ;;
  bexpack_installer_typed_password)
    # Installers made by bexpack (win64, under Wine) from a folder, extracted
    # after the password is typed into the prompt.
    bexpack=$(dirname "$tool")/../../tools/bexpack/bexpack.exe
    mkdir -p "$work/src/app/docs"
    seq 1 20000 >"$work/src/app/numbers.txt"
    printf 'secret notes\r\n' >"$work/src/app/docs/notes.txt"
    : >"$work/src/app/empty.txt"
    printf 'Sesame, open 42!\n' >"$work/password.txt"
    for options in "-l3 -s --encrypt-headers" "-l0 --key-version=29"; do
      rm -rf "$work/dest"; mkdir -p "$work/dest"
      # shellcheck disable=SC2086
      "$wine_run" "$bexpack" create -q $options --password-file "$work/password.txt" -m "$module" \
        "$work/setup.exe" -C "$work/src" app </dev/null >"$work/make.log" 2>&1 ||
        fail "bexpack $options: $(cat "$work/make.log")"
      grep -q "secret notes" "$work/setup.exe" && fail "$options: the data is not encrypted"
      start_setup /s
      probe "Enter password"
      type_password "Sesame, open 42!"
      wait_exit 0
      diff -r "$work/src" "$work/dest" >"$work/diff.txt" || fail "$options: $(cat "$work/diff.txt")"
    done
    ;;
  bexpack_translated_installer)
    # The author's path: a template of the module's texts, translated in
    # UTF-8, checked and turned into a block, built into the installer.
    bexpack=$(dirname "$tool")/../../tools/bexpack/bexpack.exe
    "$wine_run" "$bexpack" translation-template -m "$module" -o "$work/template.txt" </dev/null >"$work/make.log" 2>&1 ||
      fail "template: $(cat "$work/make.log")"
    sed -e 's/="Install"/="Installieren"/' -e 's/="Cancel"/="Abbrechen"/' \
        -e 's/="&Destination folder"/="\&Zielordner für die Dateien"/' \
        -e 's/="Ombrix self-extracting archive"/="Selbstentpackendes Archiv"/' \
        -e 's/^# \(........\)="100\*100"/\1="125*100"/' "$work/template.txt" >"$work/de.txt"
    "$wine_run" "$bexpack" translation-block -m "$module" --codepage=1252 -o "$work/de.block" "$work/de.txt" \
      </dev/null >"$work/make.log" 2>&1 || fail "block: $(cat "$work/make.log")"
    mkdir -p "$work/src" && echo hello >"$work/src/readme.txt"
    "$wine_run" "$bexpack" create -q -t "$work/de.block" -m "$module" "$work/setup.exe" -C "$work/src" . \
      </dev/null >"$work/make.log" 2>&1 || fail "create: $(cat "$work/make.log")"
    start_setup
    probe "Selbstentpackendes Archiv"
    [ "$(field "$(item 1)" text)" = "Installieren" ] || fail "button 1: $(item 1)"
    [ "$(field "$(item 2)" text)" = "Abbrechen" ] || fail "button 2: $(item 2)"
    LC_ALL=C grep -q "text=&Zielordner f.r die Dateien" "$work/probe.txt" || fail "label not translated"
    reference translated-start-dialog "Selbstentpackendes Archiv"
    press "Selbstentpackendes Archiv" Return
    wait_exit 0
    expect_file readme.txt hello
    ;;
  password_prompt_cancelled)
    # Cancelling the header prompt ends the run at once; nothing can be read.
    setup_from_vector enc_headers
    start_setup /s
    probe "Enter password"
    press "Enter password" Escape
    wait_exit 255
    expect_no_files
    ;;
  next_volume_prompt)
    # The vol_new vector as setup.part1.exe with only its second volume
    # beside it: the third is asked for; Browse offers its name; Cancel ends
    # the archive with exit code 1; put in place, OK goes on.
    for answer in cancel ok; do
      rm -rf "$work/dest" "$work"/setup.*; mkdir -p "$work/dest"
      cat "$module" "$vectors/vol_new/archive.part1.bex" >"$work/setup.part1.exe"
      cp "$vectors/vol_new/archive.part2.bex" "$work/setup.part2.bex"
      ( cd "$work/dest" && exec "$wine_run" ../setup.part1.exe /s </dev/null >"$work/run.log" 2>&1 ) &
      pid=$!
      probe "Next volume is required"
      [[ $(text_of 101) == *setup.part3.bex ]] || fail "expected volume: $(text_of 101)"
      if [ "$answer" = cancel ]; then
        reference next-volume-prompt "Next volume is required"
        press "Next volume is required" alt+b
        probe "Next volume"
        grep -q "setup.part3.bex" "$work/probe.txt" || fail "the chooser does not offer setup.part3.bex"
        reference next-volume-browse "Next volume"
        press "Next volume" Escape
        probe "Next volume is required"
        press "Next volume is required" Escape
        # The silent run shows its log when something went wrong.
        probe Error
        press Error Return
        probe "$Title"
        [[ $(text_of 103) == *"The required volume is absent"* ]] || fail "log: $(text_of 103)"
        press "$Title" Return
        wait_exit 1
        expect_file first.txt "$(cat "$vectors/vol_new/expected/first.txt")"
        [ -e "$work/dest/split.txt" ] && fail "the incomplete split.txt was left behind"
      else
        cp "$vectors/vol_new/archive.part3.bex" "$work/setup.part3.bex"
        press "Next volume is required" Return
        wait_exit 0
        diff -r "$vectors/vol_new/expected" "$work/dest" >"$work/diff.txt" || fail "$(cat "$work/diff.txt")"
      fi
    done
    ;;
  replace_prompt_answers)
    # a.txt and b.txt exist already. Each line: the keys pressed in turn,
    # exit code, then the expected contents of a.txt, b.txt and c.txt.
    make_setup --file "a.txt=new a" --repeat "b.txt=1234567*b"
    while IFS='|' read -r keys code a b c; do
      rm -rf "$work/dest"; mkdir -p "$work/dest"
      printf 'old a' >"$work/dest/a.txt"; printf 'old b' >"$work/dest/b.txt"
      start_setup /s
      for k in $keys; do
        case $k in
          rename=*) probe Rename
                    [ "$(text_of 101)" = "$(text_of 102)" ] || fail "rename fields differ: $(cat "$work/probe.txt")"
                    reference rename-prompt Rename
                    w=$(xwindow Rename); xdotool windowfocus --sync "$w" 2>/dev/null
                    xdotool key Home shift+End; xdotool type --delay 30 -- "${k#rename=}"; xdotool key Return ;;
          *) probe "Confirm file replace"
             if [[ $keys == "Return alt+n" && $(text_of 101) == *b.txt ]]; then
               [ "$(text_of 105)" = "1,234,567 bytes" ] || fail "new size: $(text_of 105)"
               [ "$(text_of 104)" = "5 bytes" ] || fail "old size: $(text_of 104)"
               [[ $(text_of 107) == "modified on "* ]] || fail "new date: $(text_of 107)"
               reference replace-prompt "Confirm file replace"
             fi
             press "Confirm file replace" "$k" ;;
        esac
      done
      wait_exit "$code"
      [ "$(cat "$work/dest/a.txt")" = "$a" ] || fail "$keys: a.txt holds $(cat "$work/dest/a.txt")"
      [ "$(head -c 5 "$work/dest/b.txt")" = "$b" ] || fail "$keys: b.txt starts $(head -c 5 "$work/dest/b.txt")"
      [ "$(cat "$work/dest/c.txt" 2>/dev/null)" = "$c" ] || fail "$keys: c.txt"
    done <<'LINES'
Return alt+n|0|new a|old b|
alt+a|0|new a|bbbbb|
alt+l|1|old a|old b|
alt+r rename=b.txt alt+r rename=c.txt alt+n|0|old a|old b|new a
LINES
    ;;
  *)
    echo "unknown case $case"; exit 2 ;;
esac
echo "ok ($case)"
