#!/usr/bin/env bash
# wine-run.sh PROGRAM [ARGS...]: runs a Windows program (the cross-built tests)
# under Wine on a virtual X display of its own, 1920x1080 at 96 dpi.
# wine-run.sh --boot [FILE.reg...]: only creates the Wine prefix (Wine's slow
# first start) and imports the registry files given.
#
# WINEPREFIX names the prefix; scripts/test.sh makes one per test run in a
# temporary folder and removes it after. Without it a prefix is made for this
# run alone. .NET and the HTML engine are left out (they are never installed
# here, and Wine would offer to download them).
set -euo pipefail

wine=$(command -v wine64 || true)
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver64 || true)
[[ -n "$wineserver" ]] || wineserver=/usr/lib/wine/wineserver64

own_prefix=""
if [[ -z "${WINEPREFIX:-}" ]]; then
  own_prefix=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wine.XXXXXX")
  export WINEPREFIX=$own_prefix
  trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$own_prefix"' EXIT
fi
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export wine wineserver

# The program's status is the run's; the Wine processes it leaves (the
# desktop, services) are ended with it, before the display goes.
inner='
status=0
if [[ "$1" == --boot ]]; then
  shift
  "$wine" wineboot.exe --init || status=$?
  for reg in "$@"; do
    [[ $status == 0 ]] || break
    "$wine" reg.exe import "Z:${reg//\//\\}" || status=$?
  done
else
  "$wine" "$@" || status=$?
fi
"$wineserver" -k 2>/dev/null || true
exit $status'
exec "$(dirname "$0")/on-xvfb.sh" "-screen 0 1920x1080x24 -dpi 96 -nolisten tcp" bash -c "$inner" wine-run "$@"
