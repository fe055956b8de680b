@echo off
rem Runs once the files are in place: writes where it was installed.
echo installed> "%~dp0..\installed.txt"
