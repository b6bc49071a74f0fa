# The package manager for tools/deps.sh and tools/deps-windows.sh, which
# source this file. apt-get runs as root, or through sudo when not root,
# and waits up to ten minutes for another package manager to let go of
# its lock (an upgrade that runs by itself, a second install) instead of
# failing at once. A package that cannot be installed ends the caller with
# a message that names it.

apt_as_root=()
[ "$(id -u)" -eq 0 ] || apt_as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_wait_seconds=600

# The name of the calling script, for its messages.
apt_me=$(basename "$0" .sh)

apt_fail() {
  echo "$apt_me: $*" >&2
  exit 1
}

installed() { dpkg -s "$1" >/dev/null 2>&1; }

# apt-get with its arguments, as root, waiting for the dpkg lock.
apt_get() {
  "${apt_as_root[@]}" apt-get -o DPkg::Lock::Timeout="$apt_wait_seconds" "$@"
}

# Reads the package lists. Their lock is not the dpkg lock that the timeout
# waits for, so an update that finds it held is tried again every ten
# seconds, for as long as that timeout; any other failure ends the caller.
apt_update() {
  local waited=0 errors
  errors=$(mktemp)
  until apt_get update -q 2>"$errors"; do
    cat "$errors" >&2
    if ! grep -q -e 'Could not get lock' -e 'Unable to lock' "$errors"; then
      rm -f "$errors"
      apt_fail "cannot read the package lists (apt-get update failed; see its messages above)"
    fi
    if [ "$waited" -ge "$apt_wait_seconds" ]; then
      rm -f "$errors"
      apt_fail "the package lists stayed locked for ${apt_wait_seconds} s"
    fi
    echo "$apt_me: the package lists are locked; trying again in 10 s" >&2
    sleep 10
    waited=$((waited + 10))
  done
  cat "$errors" >&2
  rm -f "$errors"
}

# Installs the packages given after the apt-get options (up to "--") and
# checks that each one is installed afterwards.
#   apt_install [apt-get options] -- package...
apt_install() {
  local options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  apt_get install -y -q "${options[@]}" "$@" ||
    apt_fail "apt-get could not install: $* (see its messages above)"
  local pkg missing=()
  for pkg in "$@"; do
    installed "$pkg" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] || apt_fail "still not installed: ${missing[*]}"
}
