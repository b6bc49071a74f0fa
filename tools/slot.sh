#!/usr/bin/env bash
# A compiler or linker launcher (CMAKE_CXX_COMPILER_LAUNCHER) that shares one
# budget of jobs between builds running side by side: tests/run_all.sh
# builds every preset at once, each Ninja with as many jobs as the machine
# has cores, and lets each compile or link start only once it has taken a
# token from the pipe QUORNEL_JOBS_FIFO (filled with one byte per job). The
# token goes back when the command ends. Without that pipe (a build by
# hand in the same tree) the command runs at once.
[ -p "${QUORNEL_JOBS_FIFO:-}" ] || exec "$@"
exec 9<>"$QUORNEL_JOBS_FIFO"
IFS= read -r -n 1 -u 9 token || exec "$@"
"$@" 9>&-
rc=$?
printf %s "$token" >&9
exit "$rc"
