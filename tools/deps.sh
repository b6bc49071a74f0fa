#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when they are missing.
#   tools/deps.sh build   what building quornel needs
#   tools/deps.sh test    that, and what every test suite needs
#   tools/deps.sh bench   what building and running the benchmarks needs
# Runs apt-get as root, or through sudo when not root, waiting for another
# package manager's lock (tools/apt.sh); exits non-zero, naming the package,
# when one cannot be installed.
set -eu
source "$(dirname "$0")/apt.sh"

# gettext: msgfmt compiles the message catalogues of po/ (xgettext and
# msgcmp make and check the template in the tests)
packages=(cmake ninja-build g++ gettext)
case "${1:-build}" in
  build) ;;
  # clang and its runtime libraries (libFuzzer, the sanitizers), for the asan
  # and fuzz stages: clang brings them only as a recommendation, which the
  # install below leaves out; libclang-rt-dev names those of Debian's
  # default clang; lintian holds the .deb to Debian's own checks
  # locales: the language tests run under ja_JP.UTF-8 and en_US.UTF-8
  test) packages+=(libgtest-dev groff-base clang libclang-rt-dev libbenchmark-dev lintian locales) ;;
  bench) packages+=(libbenchmark-dev) ;;
  *) echo "usage: tools/deps.sh build|test|bench" >&2; exit 2 ;;
esac

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_update
  apt_install --no-install-recommends -- "${missing[@]}"
fi

# The locales that the language tests run under (Japanese and English,
# and Japanese in EUC-JP for the conversion of a locale's own encoding),
# enabled in /etc/locale.gen and generated.
if [ "${1:-build}" = test ]; then
  wanted=()
  for entry in "ja_JP.UTF-8 UTF-8" "en_US.UTF-8 UTF-8" "ja_JP.EUC-JP EUC-JP"; do
    name=${entry%% *} charset=${entry#* }
    short=${name%%.*}.$(echo "$charset" | tr -d -- - | tr '[:upper:]' '[:lower:]')
    locale -a 2>/dev/null | grep -qix "$short" || wanted+=("$entry")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    for entry in "${wanted[@]}"; do
      echo "Generating the locale ${entry%% *} (enabling it in /etc/locale.gen)"
      "${apt_as_root[@]}" sed -i -E "s/^# *(${entry//./\\.})\$/\1/" /etc/locale.gen
      grep -qx "$entry" /etc/locale.gen ||
        echo "$entry" | "${apt_as_root[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${apt_as_root[@]}" locale-gen || apt_fail "locale-gen could not make ${wanted[*]}"
  fi
fi
