#!/usr/bin/env bash
# Installs what the Windows builds and their tests under Wine need, when it
# is missing: Debian's mingw-w64 cross compilers (the -posix variants),
# GoogleTest's sources (built for Windows with them), Wine, and the locales
# package with ja_JP.UTF-8 generated (Wine takes a program's ANSI code page
# from the Unix locale; ja_JP gives Shift-JIS, code page 932). The 32-bit
# Wine needs the i386 architecture; where it cannot be installed the 32-bit
# quornel.exe is still built, and its test stage says why it does not run.
# Runs apt-get as root, or through sudo when not root.
set -eu

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg -s "$1" >/dev/null 2>&1; }

packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 locales)
missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  updated=yes
  "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi

if ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
    updated=no
  fi
  [ "$updated" = yes ] || "${as_root[@]}" apt-get update -q || true
  echo "Installing: wine32:i386"
  "${as_root[@]}" apt-get install -y -q wine32:i386 ||
    echo "deps-windows: wine32 could not be installed; the 32-bit quornel.exe will not run here" >&2
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  echo "Generating the locale ja_JP.UTF-8"
  "${as_root[@]}" sed -i -E 's/^# *(ja_JP\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen
fi
