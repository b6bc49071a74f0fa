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

packages=(cmake ninja-build g++)
case "${1:-build}" in
  build) ;;
  # clang and its runtime libraries (libFuzzer, the sanitizers), for the asan
  # and fuzz stages: clang brings them only as a recommendation, which the
  # install below leaves out; libclang-rt-dev names those of Debian's
  # default clang; lintian holds the .deb to Debian's own checks
  test) packages+=(libgtest-dev groff-base clang libclang-rt-dev libbenchmark-dev lintian) ;;
  bench) packages+=(libbenchmark-dev) ;;
  *) echo "usage: tools/deps.sh build|test|bench" >&2; exit 2 ;;
esac

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
apt_update
apt_install --no-install-recommends -- "${missing[@]}"
