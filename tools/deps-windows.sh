#!/usr/bin/env bash
# Installs what the Windows builds and their tests under Wine need, when it
# is missing: Debian's mingw-w64 cross compilers (the -posix variants),
# GoogleTest's sources (built for Windows with them), Wine, zip, and the locales
# package with ja_JP.UTF-8 and en_US.UTF-8 generated in /etc/locale.gen
# (Wine takes a program's ANSI code page from the Unix locale; ja_JP gives
# Shift-JIS, code page 932, en_US one that is not). The 32-bit Wine (wine32:i386) needs the i386 architecture,
# which this adds to dpkg; where the package lists offer no wine32 for it,
# the 32-bit quornel.exe is still built and its test stage says why it does
# not run. Runs apt-get as root, or through sudo when not root, waiting for
# another package manager's lock (tools/apt.sh); exits non-zero, naming the
# package, when one that the lists offer cannot be installed.
set -eu
source "$(dirname "$0")/apt.sh"

# zip makes the .zip packages again in a fixed order, without owners
# (cmake/afterpackage.cmake).
packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 locales zip)
missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_update
  updated=yes
  apt_install -- "${missing[@]}"
fi

if ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${apt_as_root[@]}" dpkg --add-architecture i386 ||
      apt_fail "dpkg cannot add the i386 architecture that wine32 needs"
    updated=no
  fi
  [ "$updated" = yes ] || apt_update
  if apt-cache policy wine32:i386 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    echo "Installing: wine32:i386"
    apt_install -- wine32:i386
  else
    echo "$apt_me: the package lists offer no wine32:i386; the 32-bit quornel.exe will not run here" >&2
  fi
fi

# ja_JP.UTF-8, and en_US.UTF-8, under which Wine gives a program a code
# page that is not Japanese (1252): the /s text must still reach the
# drawing in Shift-JIS.
for loc in ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf-\\?8"; then
    echo "Generating the locale $loc.UTF-8 (enabling it in /etc/locale.gen)"
    "${apt_as_root[@]}" sed -i -E "s/^# *($loc\\.UTF-8 UTF-8)/\\1/" /etc/locale.gen
    grep -qx "$loc.UTF-8 UTF-8" /etc/locale.gen ||
      echo "$loc.UTF-8 UTF-8" | "${apt_as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${apt_as_root[@]}" locale-gen || apt_fail "locale-gen could not make $loc.UTF-8"
  fi
done
