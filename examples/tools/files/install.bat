@echo off
rem Runs in the temporary folder the installer extracted everything to.
set target=%ProgramFiles%\Hello Tools
if not exist "%target%" mkdir "%target%"
copy /y readme.txt "%target%" >nul
copy /y tool.txt "%target%" >nul
echo %* >"%target%\installed-with.txt"
