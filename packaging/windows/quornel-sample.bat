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

rem What the exit status means, in Japanese where the console shows
rem Shift-JIS (code page 932, as on a Japanese system), else in English: this
rem file is Shift-JIS, and cmd reads and writes it in the console's code
rem page. chcp names that code page after the colon of its line, in every
rem language ("Active code page: 437", some with a full stop after it);
rem where there is no console to ask (output redirected under Wine, which
rem says 0), the system's OEM code page, the one its consoles start with,
rem stands in.
set cp=
for /f "tokens=2 delims=:" %%a in ('chcp') do set cp=%%a
if defined cp set cp=%cp: =%
if defined cp set cp=%cp:.=%
if "%cp%"=="0" set cp=
if not defined cp for /f "tokens=3" %%c in ('reg query "HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage" /v OEMCP 2^>nul') do set cp=%%c
if "%cp%"=="932" goto japanese

if %status% equ 0 echo Rewritten: jwc_temp.txt holds the new drawing.
if %status% equ 1 echo Not rewritten: jwc_temp.txt is as it was; the message above says why.
if %status% equ 255 echo Not replaced: jwc_temp.txt is as it was; the new drawing is in temp.txt.
rem Any other status: the run was interrupted (Ctrl+C) before the replacement.
if %status% neq 0 if %status% neq 1 if %status% neq 255 echo Stopped, exit status %status%: jwc_temp.txt is as it was.
exit /b %status%

:japanese
if %status% equ 0 echo 書き換えました: jwc_temp.txt は新しい図面です。
if %status% equ 1 echo 書き換えていません: jwc_temp.txt は元のままです。理由は上のメッセージのとおりです。
if %status% equ 255 echo 置き換えていません: jwc_temp.txt は元のままです。新しい図面は temp.txt にあります。
if %status% neq 0 if %status% neq 1 if %status% neq 255 echo 中断しました (終了ステータス %status%): jwc_temp.txt は元のままです。
exit /b %status%
