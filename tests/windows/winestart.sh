#!/bin/sh
# Starts Wine's server for the prefix of $WINEPREFIX (or ~/.wine) afresh,
# kept until a minute after its last program ends, with the services of
# the prefix, before the tests that run under Wine. The server and those
# services are started by whichever program finds none running, and keep
# that program's standard output and error open until they end: ctest,
# which waits for the end of a test's output, charged the test that
# happened to start them (the first) for the whole suite. Started here,
# they hold /dev/null. A server that runs already is ended first: one
# that the listing of the tests started ends three seconds after its last
# program, and the next test would start another.
wineserver -k >/dev/null 2>&1
wineserver -p60 </dev/null >/dev/null 2>&1
exec wine cmd /c exit </dev/null >/dev/null 2>&1
