@echo off
rem The package's work happens here, in the temporary folder.
echo Hello from %~dp0
