@echo off
rem quornel-sample.bat, for quornel @PROJECT_VERSION@: runs quornel.exe the way a
rem CAD host does, in the folder that holds jwc_temp.txt, and says what its
rem exit status means.
rem
rem   quornel-sample.bat [folder]
rem
rem The folder is the current one when none is given. Try it on a copy:
rem copy examples\jwc_temp.txt to an empty folder and give that folder.
setlocal
if "%~1"=="" goto run
cd /d "%~1"
if errorlevel 1 exit /b 1
:run

rem The new text follows /s in the same argument; a text with blanks is
rem quoted as a whole. /h2 keeps the end of each text where the old text's
rem end was (/h0 its start, /h1 its middle). There is no undo; to keep the
rem drawing as it was as jwc_temp.txt~, add -b:
rem   "%~dp0quornel.exe" -b "/sROOM 2" /h2
rem and to see first what a run would change, without changing anything:
rem   "%~dp0quornel.exe" -n "/sROOM 2" /h2
"%~dp0quornel.exe" "/sROOM 2" /h2
set status=%ERRORLEVEL%
rem The banner and the message end without a line end.
echo.

if %status% equ 0 echo Rewritten: jwc_temp.txt holds the new drawing.
if %status% equ 1 echo Not rewritten: jwc_temp.txt is as it was; the message above says why.
if %status% equ 255 echo Not replaced: jwc_temp.txt is as it was; the new drawing is in temp.txt.
rem Any other status: the run was interrupted (Ctrl+C) before the replacement.
if %status% neq 0 if %status% neq 1 if %status% neq 255 echo Stopped, exit status %status%: jwc_temp.txt is as it was.
exit /b %status%
