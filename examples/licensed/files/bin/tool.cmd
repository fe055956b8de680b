@echo off
echo The example tool ran.
