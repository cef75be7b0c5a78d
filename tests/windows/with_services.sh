#!/bin/sh
# Runs a program under Wine once Wine's services are up, started with no output of their
# own: the first program of a prefix otherwise starts them, and they hold its standard output
# open, which keeps a caller that reads it (CTest, a test's listing) waiting for seconds.
#
#   with_services.sh WINE PROGRAM [ARGUMENT...]
wine=$1
shift
"$wine" wineboot </dev/null >/dev/null 2>&1
exec "$wine" "$@"
